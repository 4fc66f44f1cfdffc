/*
 * Lists, loads, saves, renames and deletes conversations in one store that is loaded whole. Reads
 * work on their own copy without a lock. Saving, renaming and deleting run a lambda inside the
 * locked read-change-write cycle, where an error from the lambda keeps the file from being
 * written. Clearing writes an empty store under the same lock.
 */
#include "assistant/conversations.h"

#include <algorithm>

#include "assistant/conversation_store_cycle.h"
#include "common/clock.h"
#include "common/unicode.h"
#include "platform/uuid.h"

namespace halvorine {
namespace {

// Trimming comes before the cut, so leading blanks do not use up the limit. A blank title comes
// out empty: saving then puts in a default, while renaming refuses it.
std::string normalised_title(std::string_view title) {
  return std::string(unicode::first_scalars(unicode::trim(title), kConversationTitleLimit));
}

// The limit counts bytes, so non-ASCII text reaches it with fewer characters.
bool is_storable(const ConversationMessage& message) {
  return message.content.size() <= kConversationContentByteLimit &&
         (message.role == "user" || message.role == "system" || message.role == "assistant");
}

// The pointer leads into the store's own vector, so it must not be used after conversations are
// added or removed, or after the store is gone.
Conversation* find_conversation(ConversationStore& store, const std::string& id) {
  const auto found = std::ranges::find(store.conversations, id, &Conversation::id);
  return found == store.conversations.end() ? nullptr : &*found;
}

}  // namespace

Result<std::vector<Conversation>> list_conversations(LocalData& data) {
  auto store = read_conversation_store(data);
  if (!store) {
    return fail(store.error());
  }
  auto conversations = std::move(store->conversations);
  // Newest first; conversations with equal times keep their order from the file.
  std::ranges::stable_sort(conversations, std::ranges::greater(), &Conversation::updatedAt);
  return conversations;
}

Result<Conversation> load_conversation(LocalData& data, const std::string& id) {
  auto store = read_conversation_store(data);
  if (!store) {
    return fail(store.error());
  }
  auto* conversation = find_conversation(*store, id);
  if (conversation == nullptr) {
    return fail(kConversationNotFound);
  }
  return std::move(*conversation);
}

Result<Conversation> save_conversation(LocalData& data, Conversation conversation) {
  if (conversation.id.empty()) {
    conversation.id = new_uuid_v4();
  }
  conversation.title = normalised_title(conversation.title);
  if (conversation.title.empty()) {
    conversation.title = "New conversation";
  }
  // The oldest messages are kept: the list is cut in its own order.
  if (conversation.messages.size() > kConversationMessageLimit) {
    conversation.messages.resize(kConversationMessageLimit);
  }
  // Runs after the cut, so an invalid message beyond the limit is dropped without harm, while one
  // within it refuses the whole conversation.
  if (!std::ranges::all_of(conversation.messages, is_storable)) {
    return fail("Conversation contains an invalid message");
  }
  // One clock reading serves both fields, so a new conversation starts with equal times. A
  // creation time of 0 means not set; any other is kept as the caller gave it.
  const auto time = now();
  if (conversation.createdAt == 0) {
    conversation.createdAt = time;
  }
  conversation.updatedAt = time;

  // The whole record is replaced, so the last save wins. An id that is not in the store is added,
  // which also brings back a conversation deleted in the meantime.
  auto stored = update_conversation_store(data, [&](ConversationStore& store) -> Status {
    if (auto* existing = find_conversation(store, conversation.id)) {
      *existing = conversation;
    } else {
      store.conversations.push_back(conversation);
    }
    return {};
  });
  if (!stored) {
    return fail(stored.error());
  }
  return conversation;
}

Result<Conversation> rename_conversation(LocalData& data, const std::string& id,
                                         const std::string& title) {
  // Filled inside the change, but answered only once the store has been written.
  Conversation renamed;
  auto stored = update_conversation_store(data, [&](ConversationStore& store) -> Status {
    auto* conversation = find_conversation(store, id);
    if (conversation == nullptr) {
      return fail(kConversationNotFound);
    }
    auto new_title = normalised_title(title);
    if (new_title.empty()) {
      return fail("Conversation title cannot be empty");
    }
    conversation->title = std::move(new_title);
    conversation->updatedAt = now();
    renamed = *conversation;
    return {};
  });
  if (!stored) {
    return fail(stored.error());
  }
  return renamed;
}

Status delete_conversation(LocalData& data, const std::string& id) {
  return update_conversation_store(data, [&](ConversationStore& store) -> Status {
    // An unknown id is no error: nothing is erased and the store is written back as it was.
    std::erase_if(store.conversations,
                  [&](const Conversation& conversation) { return conversation.id == id; });
    return {};
  });
}

Status clear_conversations(LocalData& data) {
  // Without a read first, even a store that cannot be loaded can be cleared.
  return overwrite_conversation_store(data, ConversationStore{});
}

}  // namespace halvorine
