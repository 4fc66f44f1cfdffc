#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvorine {

// The arguments of one non-interactive Codex run: JSON events, no colour, a workspace-write
// sandbox, the local Ollama provider when a model is given, and the prompt last, after "--" so
// that a prompt beginning with "-" is never read as options.
std::vector<std::string> codex_arguments(std::string_view prompt,
                                         const std::optional<std::string>& model);

// The progress line that one of Codex's JSON event lines gives, or nothing for lines that are
// not events or events that do not matter to the user.
std::optional<std::string> codex_event_text(std::string_view line);

}  // namespace halvorine
