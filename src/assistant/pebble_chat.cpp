/*
 * Adds a watch's question and its reply to the conversation kept for that device, within one
 * update of the store. The conversation's id is made from the device id, so later exchanges of the
 * same watch find it again.
 */
#include "assistant/pebble_chat.h"

#include <algorithm>

#include "assistant/chat_prompt.h"
#include "assistant/conversation_store_cycle.h"
#include "assistant/conversations.h"
#include "common/clock.h"
#include "common/unicode.h"
#include "platform/uuid.h"

namespace halvorine {
namespace {

// Trimmed and cut to 16000 characters; also kept within the byte limit of a saved message, so
// that the interface can always store the watch's conversation again.
std::string watch_message_content(std::string_view text) {
  // Both cuts are needed: 16000 characters of four bytes each make 64000 bytes, twice what a saved
  // message may hold.
  const auto cut = unicode::first_scalars(unicode::trim(text), kChatContentLimit);
  return std::string(unicode::first_bytes_at_boundary(cut, kConversationContentByteLimit));
}

}  // namespace

Status append_pebble_exchange(LocalData& data, const std::string& device_id,
                              const std::string& user_text, const std::string& reply_text,
                              const std::string& origin, const std::optional<std::string>& job_id,
                              const std::string& status) {
  return update_conversation_store(data, [&](ConversationStore& store) -> Status {
    const std::string id = "pebble-" + device_id;
    // Read once, so that both messages and the conversation carry the same time.
    const auto time = now();
    auto found = std::ranges::find(store.conversations, id, &Conversation::id);
    if (found == store.conversations.end()) {
      store.conversations.push_back({id, kPebbleChatTitle, time, time, {}});
      // push_back may move the vector's storage, so the iterator must be taken again.
      found = std::prev(store.conversations.end());
    }
    auto& messages = found->messages;
    if (!unicode::is_blank(user_text)) {
      messages.push_back({new_uuid_v4(), "user", watch_message_content(user_text), time, status,
                          "pebble", job_id});
    }
    if (!unicode::is_blank(reply_text)) {
      messages.push_back({new_uuid_v4(), "assistant", watch_message_content(reply_text), time,
                          status, origin, job_id});
    }
    // The oldest messages go first: with 200 stored and two added, the first two are erased.
    if (messages.size() > kConversationMessageLimit) {
      messages.erase(messages.begin(),
                     messages.end() - static_cast<std::ptrdiff_t>(kConversationMessageLimit));
    }
    found->updatedAt = time;
    return {};
  });
}

}  // namespace halvorine
