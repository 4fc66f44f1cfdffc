#include "agents/codex_locator.h"

#include <sys/stat.h>

#include <cstdlib>

#include "agents/path_components.h"
#include "platform/process.h"

namespace halvorine {
namespace {

std::string joined(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!path.empty() && !path.ends_with('/')) {
    path += '/';
  }
  path += name;
  return path;
}

bool is_regular_file(const std::string& path) {
  struct stat metadata {};
  return ::stat(path.c_str(), &metadata) == 0 && S_ISREG(metadata.st_mode);
}

bool answers_version(const std::string& program) {
  platform::LaunchOptions options;
  options.program = program;
  options.arguments = {"--version"};
  auto process = platform::Process::start(options);
  if (!process) {
    return false;
  }
  const auto status = process->wait();
  return status && status->success();
}

}  // namespace

std::vector<std::string> command_candidates(std::string_view name,
                                            const EnvironmentReader& read_variable) {
  std::vector<std::string> candidates;
  if (name == kCodexProgram) {
    if (auto explicit_path = read_variable(kCodexBinaryVariable)) {
      candidates.push_back(std::move(*explicit_path));
    }
  }
  if (const auto path = read_variable("PATH")) {
    std::string_view rest = *path;
    while (true) {
      const auto separator = rest.find(':');
      candidates.push_back(joined(rest.substr(0, separator), name));
      if (separator == std::string_view::npos) {
        break;
      }
      rest.remove_prefix(separator + 1);
    }
  }
  if (const auto home = read_variable("HOME")) {
    candidates.push_back(joined(joined(*home, ".local/bin"), name));
    candidates.push_back(joined(joined(*home, ".cargo/bin"), name));
  }
  for (const char* directory : {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin"}) {
    candidates.push_back(joined(directory, name));
  }

  std::vector<std::string> kept;
  kept.reserve(candidates.size());
  for (auto& candidate : candidates) {
    if (kept.empty() || !same_path(kept.back(), candidate)) {
      kept.push_back(std::move(candidate));
    }
  }
  return kept;
}

std::vector<std::string> command_candidates(std::string_view name) {
  return command_candidates(name, [](const char* variable) -> std::optional<std::string> {
    const char* value = std::getenv(variable);
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
  });
}

std::optional<std::string> first_working_candidate(const std::vector<std::string>& candidates) {
  for (const auto& candidate : candidates) {
    if (is_regular_file(candidate) && answers_version(candidate)) {
      return candidate;
    }
  }
  return std::nullopt;
}

std::optional<std::string> resolve_command(std::string_view name) {
  return first_working_candidate(command_candidates(name));
}

bool command_available(std::string_view name) {
  return resolve_command(name).has_value();
}

}  // namespace halvorine
