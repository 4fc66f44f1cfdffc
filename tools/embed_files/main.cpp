// Turns a web build's output folder into the embedded file table: a source file defining the
// table and a blob of brotli streams beside it.
//
//   embed_files <build output folder> <output .cpp> <function name>

#include <cstdio>
#include <fstream>
#include <string>

#include "file_table_plan.h"
#include "table_source.h"

namespace {

// Whole or not at all: a half-written table must not reach the compiler.
bool write_file(const std::string& path, const std::string& content) {
  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) {
      return false;
    }
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: embed_files <build output folder> <output .cpp> <function>\n");
    return 2;
  }
  auto files = halvorine::embed::read_build_output(argv[1]);
  if (!files) {
    std::fprintf(stderr, "embed_files: %s\n", files.error().c_str());
    return 1;
  }
  if (files->empty()) {
    std::fprintf(stderr, "embed_files: %s holds no files\n", argv[1]);
    return 1;
  }
  auto plan = halvorine::embed::plan_file_table(*files);
  if (!plan) {
    std::fprintf(stderr, "embed_files: %s\n", plan.error().c_str());
    return 1;
  }
  const std::string source_path = argv[2];
  const std::string blob_path = source_path + ".bin";
  // The blob goes first: the source names it, and a changed blob must change the source too.
  const std::string blob = halvorine::embed::table_blob(*plan);
  std::string source = halvorine::embed::table_source(*plan, argv[3], blob_path);
  source += "// streams: " + halvorine::embed::policy_hash(blob) + "\n";
  if (!write_file(blob_path, blob) || !write_file(source_path, source)) {
    std::fprintf(stderr, "embed_files: cannot write %s\n", source_path.c_str());
    return 1;
  }
  return 0;
}
