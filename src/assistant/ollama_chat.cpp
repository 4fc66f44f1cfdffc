/*
 * Answers a chat through the Ollama server named in the settings. The memory text is fetched from
 * the relay first, then placed with the response style in a system message ahead of the checked
 * turns. Relay trouble only leaves the memory empty, while a refused chat or trouble with Ollama
 * ends the call with an error.
 */
#include "assistant/ollama_chat.h"

#include "assistant/chat_prompt.h"
#include "assistant/ollama_request.h"
#include "common/http_status.h"
#include "common/response_json.h"
#include "data/relay_link.h"
#include "data/relay_request.h"

namespace halvorine {
namespace {

// The chat goes on without memory whenever the document cannot be had; nothing is reported, and
// the status is not looked at (a failure reply that still carries the text is used).
std::string memory_for_prompt(const LocalData& data) {
  auto link = relay_link(data);
  if (!link) {
    return {};
  }
  auto response = send_relay_request(*link, "GET", "/v1/memory");
  if (!response) {
    return {};
  }
  auto reply = json::parse(response->body);
  if (!reply || !reply->is_object()) {
    return {};
  }
  const auto memory = reply->find("memory");
  if (memory == reply->end() || !memory->is_string()) {
    return {};
  }
  return memory->get<std::string>();
}

}  // namespace

std::string ollama_system_prompt(std::string_view response_style, std::string_view memory) {
  std::string prompt =
      "You are Halvorine, a clear, capable assistant running privately on the user's Mac. Lead "
      "with the answer, preserve context from earlier turns, use plain language, and be honest "
      "about tool access. Preferred response style: ";
  prompt += response_style;
  // The heading stays when there is no memory; the prompt then ends right after its line break.
  prompt += ".\n\nCompact user memory:\n";
  prompt += memory;
  return prompt;
}

Result<json::Json> ollama_payload(const std::vector<ChatInput>& messages, std::string_view memory,
                                  const AppSettings& settings) {
  ChatInput system{"system", ollama_system_prompt(settings.responseStyle, memory)};
  auto chat = validated_chat(messages);
  if (!chat) {
    return fail(chat.error());
  }
  // Added after the check, so validated_chat sees only the caller's turns and not the system
  // message.
  chat->insert(chat->begin(), std::move(system));
  return ollama_chat_body(settings.ollamaModel, *chat, kOllamaChatTemperature);
}

Result<std::string> ask_ollama(const LocalData& data, const std::vector<ChatInput>& messages,
                               const AppSettings& settings) {
  const std::string memory = memory_for_prompt(data);
  auto body = ollama_payload(messages, memory, settings);
  if (!body) {
    return fail(body.error());
  }
  auto response = send_ollama_chat(settings, *body);
  if (!response) {
    return fail(response.error());
  }
  // Decoded before the status is looked at, because a failure reply may carry its own explanation.
  // A body that does not decode therefore gives the decoding error, even with status 500.
  auto reply = decode_response_json(response->body);
  if (!reply) {
    return fail(reply.error());
  }
  if (is_success_status(response->status)) {
    return parse_ollama_reply(*reply);
  }
  // A reply like {"error": "model not found"} fails with just that text; without a string there,
  // the status is reported instead.
  if (reply->is_object()) {
    if (const auto error = reply->find("error"); error != reply->end() && error->is_string()) {
      return fail(error->get<std::string>());
    }
  }
  return fail("Ollama returned " + http_status_text(response->status));
}

}  // namespace halvorine
