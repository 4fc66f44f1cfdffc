#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvorine {

inline constexpr const char* kCodexProgram = "codex";
inline constexpr const char* kCodexBinaryVariable = "HALVORINE_CODEX_BINARY";

// Reads one environment variable as raw bytes; std::nullopt when it is not set.
using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;

// Where to look for `name`, in order: the explicit variable (for "codex" only), every PATH
// directory, ~/.local/bin and ~/.cargo/bin, then the fixed system directories. A candidate equal
// to the one right before it is dropped.
std::vector<std::string> command_candidates(std::string_view name,
                                            const EnvironmentReader& read_variable);
// The same, from the application's own environment.
std::vector<std::string> command_candidates(std::string_view name);

// The first candidate that is a regular file (following links) and whose `--version` run exits
// with code 0, as it was given; std::nullopt when none is. Waits for each run without a limit.
std::optional<std::string> first_working_candidate(const std::vector<std::string>& candidates);

std::optional<std::string> resolve_command(std::string_view name);
bool command_available(std::string_view name);

}  // namespace halvorine
