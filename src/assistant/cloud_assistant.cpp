/*
 * Sends the chat as one prompt through the relay and turns the response into a reply or an error
 * text. A missing link or an invalid chat ends the call before a request goes out. The body is
 * decoded before the HTTP status is looked at, so that an error response can supply its own text.
 */
#include "assistant/cloud_assistant.h"

#include "assistant/chat_prompt.h"
#include "common/http_status.h"
#include "common/response_json.h"
#include "common/unicode.h"
#include "data/relay_link.h"
#include "data/relay_request.h"

namespace halvorine {
namespace {

// A suggestion that cannot be read is no suggestion: the answer still counts.
std::optional<MemorySuggestion> suggestion_from_reply(const json::Json& reply) {
  const auto suggestion = reply.find("memory_suggestion");
  // A null or any other value that is not an object counts like a missing key.
  if (suggestion == reply.end() || !suggestion->is_object()) {
    return std::nullopt;
  }
  auto read = json::read_value<MemorySuggestion>(*suggestion);
  if (!read) {
    return std::nullopt;
  }
  return std::move(*read);
}

}  // namespace

Result<AssistantReply> ask_openrouter(const LocalData& data, const std::vector<ChatInput>& messages,
                                      const AppSettings& settings) {
  auto link = relay_link(data);
  if (!link) {
    return fail(link.error());
  }
  auto prompt = conversation_prompt(messages, settings.responseStyle);
  if (!prompt) {
    return fail(prompt.error());
  }
  const json::Json body = {{"prompt", *prompt}};
  auto response = send_relay_request(*link, "POST", "/v1/assistant", json::dump(body));
  if (!response) {
    return fail("Halvorine cloud is unavailable: " + response.error());
  }
  // A body that cannot be decoded gives the decoding error, whatever the HTTP status was.
  auto reply = decode_response_json(response->body);
  if (!reply) {
    return fail(reply.error());
  }
  const bool is_object = reply->is_object();
  if (!is_success_status(response->status)) {
    // The response's own `error` text is preferred, but only if it is a string; a body such as
    // {"error": 5} gets the general text below.
    if (is_object) {
      if (const auto error = reply->find("error"); error != reply->end() && error->is_string()) {
        return fail(error->get<std::string>());
      }
    }
    return fail("Halvorine cloud request failed");
  }
  if (!is_object) {
    return fail(kCloudEmptyReply);
  }
  const auto answer = reply->find("reply");
  // A blank answer is refused as the local model's is; a non-blank one is kept as sent.
  if (answer == reply->end() || !answer->is_string() ||
      unicode::is_blank(answer->get_ref<const std::string&>())) {
    return fail(kCloudEmptyReply);
  }
  return AssistantReply{answer->get<std::string>(), "completed", suggestion_from_reply(*reply)};
}

}  // namespace halvorine
