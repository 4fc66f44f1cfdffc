/*
 * Turns a command name into the path of a program that really runs. The name is expanded into an
 * ordered list of candidate paths, and the list is walked until one names a regular file that
 * answers `--version` with success. Callers may pass a shared table of earlier successes; a
 * candidate whose file still has the identity stored there is accepted without starting a process.
 * That table is the only state that outlives a call.
 */
#include "agents/codex_locator.h"

#include <sys/stat.h>

#include <cstdlib>

#include "agents/path_components.h"
#include "platform/process.h"

namespace halvorine {
namespace {

// An empty directory gives the bare name, which stat() then looks up in the current directory.
// "/usr/bin" and "/usr/bin/" both give "/usr/bin/codex".
std::string joined(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!path.empty() && !path.ends_with('/')) {
    path += '/';
  }
  path += name;
  return path;
}

bool same_time(const timespec& left, const timespec& right) {
  return left.tv_sec == right.tv_sec && left.tv_nsec == right.tv_nsec;
}

// The identity of the file at `path` (following links) when it is a regular file.
std::optional<FileIdentity> regular_file_identity(const std::string& path) {
  struct stat metadata {};
  if (::stat(path.c_str(), &metadata) != 0 || !S_ISREG(metadata.st_mode)) {
    return std::nullopt;
  }
  return FileIdentity{
      .device = metadata.st_dev,
      .inode = metadata.st_ino,
      .size = metadata.st_size,
      .mode = metadata.st_mode,
      .modified = metadata.st_mtim,
      .changed = metadata.st_ctim,
  };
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

bool checked_before(Guarded<CheckedPrograms>& checked, const std::string& path,
                    const FileIdentity& file) {
  // The path alone is not enough: an update in place keeps the path but changes the file, so the
  // whole identity must match.
  const auto programs = checked.lock();
  const auto found = programs->find(path);
  return found != programs->end() && found->second == file;
}

// The lock is not held during a run, so a slow program holds up no other look-up.
std::optional<std::string> find_working_candidate(const std::vector<std::string>& candidates,
                                                  Guarded<CheckedPrograms>* checked) {
  for (const auto& candidate : candidates) {
    // Taken before the run: if the file is replaced while `--version` runs, the old identity is
    // stored, the next look-up finds a mismatch and the new file is run in its turn.
    const auto file = regular_file_identity(candidate);
    if (!file) {
      continue;
    }
    if (checked != nullptr && checked_before(*checked, candidate, *file)) {
      return candidate;
    }
    const bool answers = answers_version(candidate);
    if (checked != nullptr) {
      auto programs = checked->lock();
      if (answers) {
        programs->insert_or_assign(candidate, *file);
      } else {
        // An entry still here described an earlier state of the file, and that success says
        // nothing about the file that just failed.
        programs->erase(candidate);
      }
    }
    if (answers) {
      return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> command_candidates(std::string_view name,
                                            const EnvironmentReader& read_variable) {
  std::vector<std::string> candidates;
  if (name == kCodexProgram) {
    // The explicit path goes first but does not shut out the others: when it does not work, the
    // search goes on. An empty value is harmless here, since stat() fails on an empty path.
    if (auto explicit_path = read_variable(kCodexBinaryVariable)) {
      candidates.push_back(std::move(*explicit_path));
    }
  }
  if (const auto path = read_variable("PATH")) {
    std::string_view rest = *path;
    while (true) {
      const auto separator = rest.find(':');
      // For the last entry `separator` is npos, and substr() then takes all that is left. "/a::/b"
      // gives the directories "/a", "" and "/b".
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

  // Only neighbours are compared, so A, A, B, A becomes A, B, A. A repeat further on may cost
  // another check, but the order of preference stays.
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

bool FileIdentity::operator==(const FileIdentity& other) const {
  // The change time matters beside the modification time: a tool can set the latter back after a
  // rewrite of the same size, but doing so moves the former.
  return device == other.device && inode == other.inode && size == other.size &&
         mode == other.mode && same_time(modified, other.modified) &&
         same_time(changed, other.changed);
}

std::optional<std::string> first_working_candidate(const std::vector<std::string>& candidates) {
  return find_working_candidate(candidates, nullptr);
}

std::optional<std::string> first_working_candidate(const std::vector<std::string>& candidates,
                                                   Guarded<CheckedPrograms>& checked) {
  return find_working_candidate(candidates, &checked);
}

std::optional<std::string> resolve_command(std::string_view name) {
  return first_working_candidate(command_candidates(name));
}

std::optional<std::string> resolve_command(std::string_view name,
                                           Guarded<CheckedPrograms>& checked) {
  return first_working_candidate(command_candidates(name), checked);
}

bool command_available(std::string_view name) {
  return resolve_command(name).has_value();
}

bool command_available(std::string_view name, Guarded<CheckedPrograms>& checked) {
  return resolve_command(name, checked).has_value();
}

}  // namespace halvorine
