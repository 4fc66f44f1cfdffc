/*
 * Gives a test its own scratch directory and small helpers to read, write and list files. A
 * TempDir makes its folder when constructed and deletes the whole tree when destroyed, so paths
 * taken from it are good only while the object lives. Reading and writing report no error: a file
 * that cannot be opened reads as an empty string.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/uuid.h"

namespace halvorine::testing {

// A fresh directory that is removed with everything in it when the test ends.
class TempDir {
 public:
  TempDir() : path_(std::filesystem::temp_directory_path() / ("halvorine-test-" + new_uuid_v4())) {
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    // With an error_code, a failed removal cannot throw out of the destructor and end the test
    // program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Names of the files in `directory` that end with `suffix` (left-over temporary files, say).
inline std::vector<std::string> file_names_ending_with(const std::filesystem::path& directory,
                                                       const std::string& suffix) {
  std::vector<std::string> names;
  // Looks at this one level only, in no particular order, and throws if the directory cannot be
  // opened.
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const auto name = entry.path().filename().string();
    if (name.ends_with(suffix)) {
      names.push_back(name);
    }
  }
  return names;
}

inline void write_text_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace halvorine::testing
