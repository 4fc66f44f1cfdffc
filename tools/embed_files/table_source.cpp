#include "table_source.h"

#include <cstdio>

namespace halvorine::embed {
namespace {

// A C++ string literal; octal escapes, since a hex escape would swallow a following digit.
std::string literal(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte < 0x7f && c != '?') {
      out += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
      out += escaped;
    }
  }
  return out + "\"";
}

void append_hash_array(std::string& out, std::string_view name,
                       const std::vector<std::string>& hashes) {
  if (hashes.empty()) {
    return;
  }
  out += "constexpr std::string_view " + std::string(name) + "[] = {\n";
  for (const auto& hash : hashes) {
    out += "    " + literal(hash) + ",\n";
  }
  out += "};\n";
}

std::string span_of(std::string_view name, bool empty) {
  return empty ? "{}" : std::string(name);
}

}  // namespace

std::string table_blob(const FileTablePlan& plan) {
  std::string blob;
  for (const auto& stream : plan.streams) {
    blob += stream;
  }
  return blob;
}

std::string table_source(const FileTablePlan& plan, std::string_view function_name,
                         std::string_view blob_path) {
  const std::string blob_symbol = std::string(function_name) + "_streams";
  std::vector<std::size_t> offsets;
  std::size_t offset = 0;
  for (const auto& stream : plan.streams) {
    offsets.push_back(offset);
    offset += stream.size();
  }

  std::string out =
      "// Generated from the web build's output by tools/embed_files. Do not edit.\n"
      "#include \"config/embedded_file_table.h\"\n\n";
  out += "asm(\".section .rodata\\n\"\n    \".balign 16\\n\"\n    \".global " + blob_symbol +
         "\\n\"\n    \".hidden " + blob_symbol + "\\n\"\n    \"" + blob_symbol +
         ":\\n\"\n    \".incbin \" " + literal(literal(blob_path)) +
         " \"\\n\"\n    \".byte 0\\n\"\n    \".previous\\n\");\n";
  out += "extern \"C\" const char " + blob_symbol + "[" + std::to_string(offset + 1) + "];\n\n";
  out += "namespace halvorine {\nnamespace {\n\n";
  out += "const EmbeddedFile kFiles[] = {\n";
  for (const auto& entry : plan.entries) {
    out += "    {" + literal(entry.path) + ", {" + blob_symbol + " + " +
           std::to_string(offsets[entry.stream]) + ", " +
           std::to_string(plan.streams[entry.stream].size()) + "}, " + std::to_string(entry.size) +
           "},\n";
  }
  if (plan.entries.empty()) {
    out += "    {\"\", {}, 0},\n";
  }
  out += "};\n";
  append_hash_array(out, "kScriptHashes", plan.script_hashes);
  std::size_t page_index = 0;
  for (const auto& [page, hashes] : plan.page_hashes) {
    append_hash_array(out, "kPage" + std::to_string(page_index++), hashes);
  }
  if (!plan.page_hashes.empty()) {
    out += "const EmbeddedPageHashes kPages[] = {\n";
    page_index = 0;
    for (const auto& [page, hashes] : plan.page_hashes) {
      out += "    {" + literal(page) + ", kPage" + std::to_string(page_index++) + "},\n";
    }
    out += "};\n";
  }
  out += "\n}  // namespace\n\nconst EmbeddedFileTable& " + std::string(function_name) +
         "() {\n  static const EmbeddedFileTable table{\n      std::span<const "
         "EmbeddedFile>(kFiles, " +
         std::to_string(plan.entries.size()) + "),\n      " +
         span_of("kScriptHashes", plan.script_hashes.empty()) + ",\n      " +
         span_of("kPages", plan.page_hashes.empty()) +
         "};\n  return table;\n}\n\n}  // namespace halvorine\n";
  return out;
}

}  // namespace halvorine::embed
