/*
 * Answers one chat request: it checks the pause flag, the settings and the chat, in that order,
 * then hands the messages to the cloud or the local model. On the local path, a trigger phrase in
 * the last message starts a further model call that proposes a rewritten memory document. Any
 * error result in that step just means no suggestion, and the answer still goes out. The proposal
 * is not saved here; it travels in the reply.
 */
#include "assistant/assistant_command.h"

#include <array>
#include <string_view>

#include "assistant/chat_prompt.h"
#include "assistant/cloud_assistant.h"
#include "assistant/memory_document.h"
#include "assistant/ollama_chat.h"
#include "assistant/ollama_request.h"
#include "common/http_status.h"
#include "common/response_json.h"
#include "common/unicode.h"
#include "data/settings_file.h"

namespace halvorine {
namespace {

// The trailing spaces of "always " and "never " are part of the phrases.
constexpr std::array<std::string_view, 9> kMemoryTriggers = {
    "remember", "my name", "i prefer",   "i like",     "i dislike",
    "always ",  "never ",  "working on", "my project",
};

// The model's output is later checked only for its heading, its size and being different, so the
// demands on its content rest on this wording.
constexpr std::string_view kMemoryUpdateInstruction =
    "Update the supplied Halvorine memory Markdown using only durable identity, preferences, "
    "ongoing work, facts, and instructions from the new message. Never include secrets, "
    "credentials, weather, or transient requests. Preserve the existing headings and return the "
    "complete Markdown only.";

// Lower-cases `text` as far as matching the ASCII trigger phrases can tell. Under full Unicode
// case mapping only two non-ASCII characters lower-case to something with ASCII in it: KELVIN
// SIGN to "k", and CAPITAL I WITH DOT ABOVE to "i" plus a combining dot. Every other character
// stays non-ASCII either way, so it is left as it is.
std::string lowercase_for_triggers(std::string_view text) {
  constexpr std::string_view kKelvinSign = "\xE2\x84\xAA";
  constexpr std::string_view kCapitalIWithDot = "\xC4\xB0";
  std::string lowered;
  lowered.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::string_view rest = text.substr(i);
    if (rest.starts_with(kKelvinSign)) {
      lowered += 'k';
      i += kKelvinSign.size();
    } else if (rest.starts_with(kCapitalIWithDot)) {
      lowered += "i\xCC\x87";
      i += kCapitalIWithDot.size();
    } else {
      // In UTF-8 the bytes of non-ASCII characters lie outside A to Z, so copying them one by one
      // leaves the characters whole.
      const char c = text[i];
      lowered += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      ++i;
    }
  }
  return lowered;
}

// The heading must be the very first bytes, and the limit counts bytes, not characters. Both texts
// are trimmed for the comparison, so a copy that differs only in its outer white space is not
// offered.
bool is_plausible_memory(std::string_view proposal, std::string_view current) {
  return proposal.starts_with("# Memory") && proposal.size() <= kMemoryByteLimit &&
         unicode::trim(proposal) != unicode::trim(current);
}

}  // namespace

bool should_suggest_memory(const std::vector<ChatInput>& messages) {
  const std::string lowered =
      lowercase_for_triggers(messages.empty() ? std::string_view() : messages.back().content);
  for (const auto phrase : kMemoryTriggers) {
    // Phrases match anywhere in the text, also inside a word: "Remembered" matches "remember". A
    // message that ends in "always" does not match, as the space is missing.
    if (lowered.find(phrase) != std::string::npos) {
      return true;
    }
  }
  return false;
}

json::Json memory_update_request(const AppSettings& settings, const std::string& memory,
                                 const std::string& message) {
  const std::vector<ChatInput> messages = {
      {"system", std::string(kMemoryUpdateInstruction)},
      {"user", "Existing memory:\n" + memory + "\n\nNew message:\n" + message},
  };
  return ollama_chat_body(settings.ollamaModel, messages, kMemoryUpdateTemperature);
}

std::optional<MemorySuggestion> ollama_memory_suggestion(const LocalData& data,
                                                         const std::vector<ChatInput>& messages,
                                                         const AppSettings& settings) {
  if (messages.empty()) {
    return std::nullopt;
  }
  auto document = fetch_memory_document(data);
  if (!document) {
    return std::nullopt;
  }
  // Taken from the messages as received, so the length cut of the validated chat does not apply
  // here.
  const std::string message(unicode::trim(messages.back().content));
  auto response =
      send_ollama_chat(settings, memory_update_request(settings, document->memory, message));
  if (!response || !is_success_status(response->status)) {
    return std::nullopt;
  }
  auto reply = decode_response_json(response->body);
  if (!reply) {
    return std::nullopt;
  }
  auto proposal = parse_ollama_reply(*reply);
  if (!proposal || !is_plausible_memory(*proposal, document->memory)) {
    return std::nullopt;
  }
  return MemorySuggestion{std::move(*proposal), kMemorySuggestionSummary};
}

Result<AssistantReply> ask_assistant(const LocalData& data, const std::atomic<bool>& paused,
                                     const std::vector<ChatInput>& messages) {
  // The flag is read once, on its own, so relaxed order is enough. Pausing later does not stop a
  // request that has passed this point.
  if (paused.load(std::memory_order_relaxed)) {
    return fail("All agents are paused");
  }
  auto settings = load_settings(data);
  if (!settings) {
    return fail(settings.error());
  }
  // Serves only as a gate before a model is called: the validated copy is dropped and the messages
  // go on as received.
  if (auto checked = validated_chat(messages); !checked) {
    return fail(checked.error());
  }
  // Any value other than exactly "ollama" selects the cloud. Its reply can bring its own
  // suggestion, so the memory step below is skipped.
  if (settings->provider != "ollama") {
    return ask_openrouter(data, messages, *settings);
  }
  auto answer = ask_ollama(data, messages, *settings);
  if (!answer) {
    return fail(answer.error());
  }
  AssistantReply reply{std::move(*answer), "completed", std::nullopt};
  if (should_suggest_memory(messages)) {
    reply.memorySuggestion = ollama_memory_suggestion(data, messages, *settings);
  }
  return reply;
}

}  // namespace halvorine
