#pragma once

#include <sys/stat.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/guarded.h"

namespace halvorine {

inline constexpr const char* kCodexProgram = "codex";
inline constexpr const char* kCodexBinaryVariable = "HALVORINE_CODEX_BINARY";
inline constexpr const char* kCodexNotFoundError =
    "Codex CLI was not found. Install Codex or set HALVORINE_CODEX_BINARY to its full path.";

// Reads one environment variable as raw bytes; std::nullopt when it is not set.
using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;

// Where to look for `name`, in order: the explicit variable (for "codex" only), every PATH
// directory, ~/.local/bin and ~/.cargo/bin, then the fixed system directories. A candidate equal
// to the one right before it is dropped.
std::vector<std::string> command_candidates(std::string_view name,
                                            const EnvironmentReader& read_variable);
// The same, from the application's own environment.
std::vector<std::string> command_candidates(std::string_view name);

// What tells one file from another and from its own earlier state: replacing, rewriting or
// re-permitting a file (or pointing a link elsewhere) changes it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  mode_t mode = 0;
  timespec modified{};
  timespec changed{};

  bool operator==(const FileIdentity& other) const;
};

// Programs whose `--version` run succeeded, by the path they were run by, with the identity their
// file had then. Only successes are kept: a failed run may have failed for a passing reason.
using CheckedPrograms = std::map<std::string, FileIdentity, std::less<>>;

// The first candidate that is a regular file (following links) and whose `--version` run exits
// with code 0, as it was given; std::nullopt when none is. Waits for each run without a limit.
// With `checked`, a candidate whose file is the same as at its last successful run is taken
// without running it again.
std::optional<std::string> first_working_candidate(const std::vector<std::string>& candidates);
std::optional<std::string> first_working_candidate(const std::vector<std::string>& candidates,
                                                   Guarded<CheckedPrograms>& checked);

std::optional<std::string> resolve_command(std::string_view name);
std::optional<std::string> resolve_command(std::string_view name,
                                           Guarded<CheckedPrograms>& checked);
bool command_available(std::string_view name);
bool command_available(std::string_view name, Guarded<CheckedPrograms>& checked);

}  // namespace halvorine
