#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "assistant/chat_records.h"
#include "common/json.h"
#include "common/result.h"
#include "data/local_data.h"
#include "data/settings_record.h"

namespace halvorine {

inline constexpr double kMemoryUpdateTemperature = 0.1;
inline constexpr const char* kMemorySuggestionSummary =
    "Review durable details from this conversation before saving them.";

// Whether the last message as received sounds like something worth remembering.
bool should_suggest_memory(const std::vector<ChatInput>& messages);

// The chat body that asks the local model to fold `message` into the memory document.
json::Json memory_update_request(const AppSettings& settings, const std::string& memory,
                                 const std::string& message);

// A rewrite of the memory document by the local model, when it looks like one; never fails.
std::optional<MemorySuggestion> ollama_memory_suggestion(const LocalData& data,
                                                         const std::vector<ChatInput>& messages,
                                                         const AppSettings& settings);

// The desktop chat: refused while paused; answered by the local model or the cloud assistant as
// the `provider` setting says. Blocks until the answer (and a memory suggestion) is in.
Result<AssistantReply> ask_assistant(const LocalData& data, const std::atomic<bool>& paused,
                                     const std::vector<ChatInput>& messages);

}  // namespace halvorine
