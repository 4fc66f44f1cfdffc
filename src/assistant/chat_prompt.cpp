/*
 * Turns raw chat messages into a bounded list, and that list into a single prompt text. The prompt
 * is built from the validated list, so the same limits and errors apply to both.
 */
#include "assistant/chat_prompt.h"

#include <algorithm>

#include "common/unicode.h"

namespace halvorine {

Result<std::vector<ChatInput>> validated_chat(const std::vector<ChatInput>& messages) {
  std::vector<ChatInput> kept;
  // Walking backwards gives the places to the newest messages, and skipped ones use none: of 30
  // valid messages, the first 6 are dropped.
  for (auto message = messages.rbegin();
       message != messages.rend() && kept.size() < kChatHistoryLimit; ++message) {
    const auto content = unicode::trim(message->content);
    if (content.empty() || (message->role != "user" && message->role != "assistant")) {
      continue;
    }
    kept.push_back(
        {message->role, std::string(unicode::first_scalars(content, kChatContentLimit))});
  }
  std::ranges::reverse(kept);
  // Checked after filtering, so a trailing blank or system message does not hide the user message
  // before it, while a trailing assistant message is refused.
  if (kept.empty() || kept.back().role != "user") {
    return fail(kUserMessageRequired);
  }
  return kept;
}

Result<std::string> conversation_prompt(const std::vector<ChatInput>& messages,
                                        std::string_view response_style) {
  auto chat = validated_chat(messages);
  if (!chat) {
    return fail(chat.error());
  }
  std::string transcript;
  for (const auto& message : *chat) {
    if (!transcript.empty()) {
      transcript += "\n\n";
    }
    transcript += message.role == "user" ? "User: " : "Halvorine: ";
    transcript += message.content;
  }
  std::string prompt = "Continue this conversation and answer the last user message.\n\n";
  prompt += transcript;
  prompt += "\n\nResponse preference: ";
  prompt += response_style;
  prompt += ". Lead with the direct answer and avoid filler.";
  return prompt;
}

}  // namespace halvorine
