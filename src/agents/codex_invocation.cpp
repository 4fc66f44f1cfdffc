/*
 * Builds the argument list for a Codex run and turns lines of its JSON event stream into short
 * progress texts. Each line is parsed on its own, with no state kept between lines; the event's
 * type picks the wording, and item events are passed on to helpers for started and completed
 * items. The member lookups return pointers into the parsed tree, and a missing or wrongly typed
 * member mostly ends in no text rather than an error.
 */
#include "agents/codex_invocation.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <ranges>

#include "common/json_node.h"
#include "common/unicode.h"

namespace halvorine {
namespace {

using json::Node;

constexpr std::size_t kSessionIdScalars = 12;

// The value of `key` in an object (the last one when the key is repeated); read from the parsed
// tree as it is, since an event line is read once and most of its members never.
const Node* member(const Node& object, std::string_view key) {
  // Callers may pass a node of any kind; a non-object simply has no members.
  if (object.kind != Node::Kind::object) {
    return nullptr;
  }
  // Searching backwards makes the last duplicate win: {"type":"a","type":"b"} gives "b". The
  // returned pointer is valid only while the parsed tree lives.
  const auto found =
      std::ranges::find(object.members | std::views::reverse, key, &json::Member::key);
  return found == object.members.rend() ? nullptr : &found->value;
}

// Null covers both a missing key and a value that isn't a string, so callers need one check.
const std::string* string_member(const Node& object, std::string_view key) {
  const Node* value = member(object, key);
  return value != nullptr && value->kind == Node::Kind::string ? &value->text : nullptr;
}

std::optional<std::int64_t> integer_member(const Node& object, std::string_view key) {
  const Node* value = member(object, key);
  if (value == nullptr) {
    return std::nullopt;
  }
  if (value->kind == Node::Kind::unsigned_integer) {
    // An unsigned value above the signed maximum, such as 9223372036854775808, would not fit the
    // result, so it counts as absent.
    if (value->unsigned_value >
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(value->unsigned_value);
  }
  if (value->kind == Node::Kind::negative_integer) {
    return value->negative_value;
  }
  return std::nullopt;
}

// A tool result given as an object: the texts of its text content items, one per line.
std::string tool_result_text(const Node& result) {
  std::string text;
  const Node* content = member(result, "content");
  if (content == nullptr || content->kind != Node::Kind::array) {
    return text;
  }
  // A flag rather than a test for empty text, so an empty first item still gets its line break: ""
  // and "b" give "\nb".
  bool first = true;
  for (const auto& item : content->items) {
    const std::string* type = string_member(item, "type");
    const std::string* item_text = string_member(item, "text");
    if (type == nullptr || *type != "text" || item_text == nullptr) {
      continue;
    }
    if (!first) {
      text += '\n';
    }
    text += *item_text;
    first = false;
  }
  return text;
}

std::optional<std::string> started_item_text(const Node& item) {
  const std::string* type = string_member(item, "type");
  if (type == nullptr) {
    return std::nullopt;
  }
  if (*type == "command_execution") {
    if (const std::string* command = string_member(item, "command")) {
      return "Running: " + *command;
    }
    return std::nullopt;
  }
  if (*type == "mcp_tool_call") {
    const std::string* tool = string_member(item, "tool");
    // A call without a tool name is still announced, unlike a command without its text.
    return "Using tool: " + (tool != nullptr ? *tool : std::string("external tool"));
  }
  return std::nullopt;
}

// Exit code 0 with output "ok" gives just "ok"; code 2 adds a line naming the code; any code
// without output gives only the finished message. With neither code nor output there is no text.
std::optional<std::string> command_result_text(const Node& item) {
  const std::string* aggregated = string_member(item, "aggregated_output");
  // Copied into a string within this statement, because the trimmed view may point into a
  // temporary that dies at its end.
  const std::string output(unicode::trim(aggregated != nullptr ? *aggregated : std::string()));
  const auto code = integer_member(item, "exit_code");
  if (code && output.empty()) {
    return "Command finished with exit code " + std::to_string(*code);
  }
  if (code && *code != 0) {
    return output + "\nCommand exited with code " + std::to_string(*code);
  }
  if (!output.empty()) {
    return output;
  }
  return std::nullopt;
}

std::optional<std::string> completed_item_text(const Node& item) {
  const std::string* type = string_member(item, "type");
  if (type == nullptr) {
    return std::nullopt;
  }
  if (*type == "agent_message") {
    if (const std::string* text = string_member(item, "text")) {
      return *text;
    }
    return std::nullopt;
  }
  if (*type == "mcp_tool_call") {
    const Node* result = member(item, "result");
    if (result == nullptr) {
      return std::nullopt;
    }
    // A result may be a plain string or an object with content items; other kinds come out empty
    // and are dropped by the blank check below.
    std::string text =
        result->kind == Node::Kind::string ? result->text : tool_result_text(*result);
    // The blank check only decides whether to show the text; its surrounding whitespace is kept.
    if (unicode::is_blank(text)) {
      return std::nullopt;
    }
    return text;
  }
  if (*type == "command_execution") {
    return command_result_text(item);
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> codex_arguments(std::string_view prompt,
                                         const std::optional<std::string>& model) {
  std::vector<std::string> arguments = {
      "exec", "--json", "--color", "never", "--skip-git-repo-check", "--sandbox", "workspace-write",
  };
  if (model) {
    const std::string_view trimmed = unicode::trim(*model);
    // A blank model counts as none, leaving the local provider options out altogether. " m " is
    // passed as "m".
    if (!trimmed.empty()) {
      arguments.insert(arguments.end(),
                       {"--oss", "--local-provider", "ollama", "--model", std::string(trimmed)});
    }
  }
  // Ends the options, so a prompt that starts with "-" is still taken as the prompt. It must stay
  // directly before the prompt, after the options.
  arguments.emplace_back("--");
  arguments.emplace_back(prompt);
  return arguments;
}

std::optional<std::string> codex_event_text(std::string_view line) {
  const auto event = json::parse_node(line);
  // A line that isn't valid JSON is skipped like an event without a type.
  if (!event) {
    return std::nullopt;
  }
  const std::string* type = string_member(*event, "type");
  if (type == nullptr) {
    return std::nullopt;
  }
  if (*type == "error") {
    if (const std::string* message = string_member(*event, "message")) {
      return "Codex error: " + *message;
    }
    return std::nullopt;
  }
  if (*type == "turn.failed") {
    const Node* error = member(*event, "error");
    // The message sits one level down, inside "error"; the null test comes first because
    // string_member needs a node to look in.
    if (const std::string* message =
            error != nullptr ? string_member(*error, "message") : nullptr) {
      return "Codex failed: " + *message;
    }
    return std::nullopt;
  }
  if (*type == "turn.started") {
    return std::string("Planning and working\u2026");
  }
  if (*type == "thread.started") {
    if (const std::string* thread = string_member(*event, "thread_id")) {
      // Keeps the first 12 scalars: "0199a213-81c0-7800" is shown as "0199a213-81c".
      return "Codex session " + std::string(unicode::first_scalars(*thread, kSessionIdScalars));
    }
    return std::nullopt;
  }
  if (*type == "item.started" || *type == "item.completed") {
    const Node* item = member(*event, "item");
    if (item == nullptr) {
      return std::nullopt;
    }
    return *type == "item.started" ? started_item_text(*item) : completed_item_text(*item);
  }
  // Event types not handled above yield no text, so new ones pass without an error.
  return std::nullopt;
}

}  // namespace halvorine
