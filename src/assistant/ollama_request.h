#pragma once

#include <string>
#include <vector>

#include "assistant/chat_records.h"
#include "common/json.h"
#include "common/result.h"
#include "data/settings_record.h"
#include "platform/http_client.h"

namespace halvorine {

inline constexpr const char* kOllamaEmptyReply = "Ollama returned an empty reply";

// The body of one non-streaming chat request to the local Ollama server, keys sorted.
json::Json ollama_chat_body(const std::string& model, const std::vector<ChatInput>& messages,
                            double temperature);

// POSTs a chat body to the `ollamaUrl` setting's /api/chat, with no time limit. A failure to send
// or receive is "Ollama is unavailable: " and the client's error.
Result<platform::HttpResponse> send_ollama_chat(const AppSettings& settings,
                                                const json::Json& body);

// The answer at /message/content, trimmed; missing, not text or blank is an error.
Result<std::string> parse_ollama_reply(const json::Json& reply);

}  // namespace halvorine
