/*
 * Builds, sends and unpacks one chat request to Ollama, a function for each step. The HTTP status
 * is not judged at any of them, so the caller has to look at it between sending and parsing.
 */
#include "assistant/ollama_request.h"

#include "common/unicode.h"
#include "common/url.h"

namespace halvorine {

json::Json ollama_chat_body(const std::string& model, const std::vector<ChatInput>& messages,
                            double temperature) {
  json::Json list = json::Json::array();
  for (const auto& message : messages) {
    list.push_back({{"content", message.content}, {"role", message.role}});
  }
  // With streaming off the answer comes as a single JSON object, the shape parse_ollama_reply
  // expects.
  return {
      {"messages", std::move(list)},
      {"model", model},
      {"options", {{"temperature", temperature}}},
      {"stream", false},
  };
}

Result<platform::HttpResponse> send_ollama_chat(const AppSettings& settings,
                                                const json::Json& body) {
  platform::HttpClient client;
  // Slashes at the end of the setting are cut, or the path would begin with "//api".
  auto response = client.send({
      .method = "POST",
      .url = std::string(trim_trailing_slashes(settings.ollamaUrl)) + "/api/chat",
      .headers = {},
      .json_body = json::dump(body),
  });
  if (!response) {
    return fail("Ollama is unavailable: " + response.error());
  }
  return response;
}

Result<std::string> parse_ollama_reply(const json::Json& reply) {
  if (reply.is_object()) {
    const auto message = reply.find("message");
    if (message != reply.end() && message->is_object()) {
      const auto content = message->find("content");
      if (content != message->end() && content->is_string()) {
        // Trimmed before the test, so "\n" counts as empty and " Hi\n" gives "Hi".
        const auto answer = unicode::trim(content->get_ref<const std::string&>());
        if (!answer.empty()) {
          return std::string(answer);
        }
      }
    }
  }
  return fail(kOllamaEmptyReply);
}

}  // namespace halvorine
