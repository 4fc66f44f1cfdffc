#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "assistant/chat_records.h"
#include "common/json.h"
#include "common/result.h"
#include "data/local_data.h"
#include "data/settings_record.h"

namespace halvorine {

inline constexpr double kOllamaChatTemperature = 0.35;

// The system message: who the assistant is, the preferred style and the user's memory document.
std::string ollama_system_prompt(std::string_view response_style, std::string_view memory);

// The /api/chat body: the system message, then the validated chat.
Result<json::Json> ollama_payload(const std::vector<ChatInput>& messages, std::string_view memory,
                                  const AppSettings& settings);

// Asks the local Ollama server, with the memory document from the relay in the system prompt
// when this Mac is paired. Blocks until both answer.
Result<std::string> ask_ollama(const LocalData& data, const std::vector<ChatInput>& messages,
                               const AppSettings& settings);

}  // namespace halvorine
