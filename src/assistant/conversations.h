#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/result.h"
#include "data/conversation_record.h"
#include "data/local_data.h"

namespace halvorine {

inline constexpr std::size_t kConversationTitleLimit = 80;  // characters
inline constexpr std::size_t kConversationMessageLimit = 200;
inline constexpr std::size_t kConversationContentByteLimit = 32000;
inline constexpr const char* kConversationNotFound = "Conversation not found";

// Every conversation, the most recently updated first; equal times keep their stored order.
Result<std::vector<Conversation>> list_conversations(LocalData& data);
Result<Conversation> load_conversation(LocalData& data, const std::string& id);
// Normalises the conversation (id, title, first 200 messages, times), checks its messages and
// stores it in place of the one with its id, or at the end. Returns it as stored.
Result<Conversation> save_conversation(LocalData& data, Conversation conversation);
Result<Conversation> rename_conversation(LocalData& data, const std::string& id,
                                         const std::string& title);
// Removes every conversation with this id; none is no error.
Status delete_conversation(LocalData& data, const std::string& id);
// Writes an empty store over the old one, readable or not.
Status clear_conversations(LocalData& data);

}  // namespace halvorine
