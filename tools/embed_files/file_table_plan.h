#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace halvorine::embed {

struct SourceFile {
  std::string path;  // below the root, beginning with '/'
  std::string content;
};

// What the generated table will hold: one brotli stream per distinct content.
struct FileTablePlan {
  struct Entry {
    std::string path;
    std::size_t stream;
    std::size_t size;
  };
  std::vector<std::string> streams;
  std::vector<Entry> entries;                                   // sorted by path
  std::vector<std::string> script_hashes;                       // script files, by path
  std::map<std::string, std::vector<std::string>> page_hashes;  // HTML page -> inline scripts
};

// Every regular file below `root`, with '/'-rooted paths, sorted.
Result<std::vector<SourceFile>> read_build_output(const std::filesystem::path& root);

// The texts of the inline script elements of an HTML page, exactly as written between their
// tags, in document order. Elements that load a file by address and commented-out ones are left
// out.
std::vector<std::string_view> inline_scripts(std::string_view html);

// 'sha256-<base64 of the digest>', quotes included, as a policy writes it.
std::string policy_hash(std::string_view bytes);

Result<FileTablePlan> plan_file_table(const std::vector<SourceFile>& files);

}  // namespace halvorine::embed
