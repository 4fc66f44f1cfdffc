#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "assistant/chat_records.h"
#include "common/result.h"

namespace halvorine {

inline constexpr const char* kUserMessageRequired = "A user message is required";
inline constexpr std::size_t kChatHistoryLimit = 24;
inline constexpr std::size_t kChatContentLimit = 16000;  // characters

// The newest 24 non-blank user and assistant messages, trimmed and cut, oldest first; the last
// one must be the user's.
Result<std::vector<ChatInput>> validated_chat(const std::vector<ChatInput>& messages);

// The validated chat flattened into the one prompt that the cloud assistant takes.
Result<std::string> conversation_prompt(const std::vector<ChatInput>& messages,
                                        std::string_view response_style);

}  // namespace halvorine
