/*
 * Turns a web build's output folder into a plan for the embedded table: the files are read and
 * sorted by path, then each distinct content is compressed once and every file is recorded against
 * its stream. On the way, script files and the inline scripts of HTML pages are hashed from their
 * uncompressed bytes. The small tag scanner exists for those inline scripts, since a hash has to
 * cover exactly the text between the tags. Failures to read, list or compress come back as a
 * Result, and no partial plan is handed out.
 */
#include "file_table_plan.h"

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <unordered_map>

namespace halvorine::embed {
namespace {

char lower(char c) {
  // std::tolower is undefined for negative values other than EOF, and a plain char above 0x7f can
  // be negative, so the cast to unsigned char comes first.
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Position of `needle` (lower case) in `text` at or after `from`, ignoring case.
std::size_t find_ignoring_case(std::string_view text, std::string_view needle, std::size_t from) {
  // Adding on the left instead of subtracting on the right keeps a text shorter than the needle
  // from wrapping the unsigned size; the loop then simply doesn't run.
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    bool same = true;
    for (std::size_t j = 0; j < needle.size() && same; ++j) {
      same = lower(text[i + j]) == needle[j];
    }
    if (same) {
      return i;
    }
  }
  return std::string_view::npos;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Where the script element's text ends: "</script" followed by a space, '/' or '>' (so that
// "</scripts>" inside the text does not end it).
std::size_t find_script_end(std::string_view html, std::size_t from) {
  for (auto end = find_ignoring_case(html, "</script", from); end != std::string_view::npos;
       end = find_ignoring_case(html, "</script", end + 1)) {
    // 8 is the length of "</script". A page that ends right there also counts as closed.
    const std::size_t after = end + 8;
    if (after >= html.size() || is_space(html[after]) || html[after] == '/' || html[after] == '>') {
      return end;
    }
  }
  return std::string_view::npos;
}

// Scans a start tag's attributes from just after its name; answers the position after '>' and
// whether a `src` attribute is present.
std::pair<std::size_t, bool> scan_start_tag(std::string_view html, std::size_t position) {
  // Attributes are walked one by one, so that a '>' or the text "src" inside a quoted value is not
  // taken for markup: in <script data-x="a>src"> the tag ends at the last '>' and has_src stays
  // false.
  bool has_src = false;
  while (position < html.size()) {
    const char c = html[position];
    if (c == '>') {
      return {position + 1, has_src};
    }
    if (is_space(c) || c == '/') {
      ++position;
      continue;
    }
    const std::size_t name_start = position;
    while (position < html.size() && !is_space(html[position]) && html[position] != '=' &&
           html[position] != '>' && html[position] != '/') {
      ++position;
    }
    std::string name(html.substr(name_start, position - name_start));
    std::transform(name.begin(), name.end(), name.begin(), lower);
    has_src = has_src || name == "src";
    while (position < html.size() && is_space(html[position])) {
      ++position;
    }
    if (position < html.size() && html[position] == '=') {
      ++position;
      while (position < html.size() && is_space(html[position])) {
        ++position;
      }
      if (position < html.size() && (html[position] == '"' || html[position] == '\'')) {
        // The value ends at the same kind of quote that opened it. Without a closing one the rest
        // of the page is consumed, and the caller then finds no end tag.
        const auto closing = html.find(html[position], position + 1);
        position = closing == std::string_view::npos ? html.size() : closing + 1;
      } else {
        // A '/' does not end an unquoted value, so src=/a/b.js is skipped as one piece.
        while (position < html.size() && !is_space(html[position]) && html[position] != '>') {
          ++position;
        }
      }
    }
  }
  return {html.size(), has_src};
}

std::string base64(const unsigned char* data, std::size_t size) {
  // Four characters for every three bytes begun: a 32-byte digest gives 4 * (34 / 3) = 44.
  // EVP_EncodeBlock also writes a NUL after them, which lands on the string's own terminator.
  std::string encoded(4 * ((size + 2) / 3), '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), data, static_cast<int>(size));
  return encoded;
}

Result<std::string> compress(std::string_view content) {
  std::string compressed(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
  // In and out: the buffer's capacity going in, the stream's real length coming back, to which the
  // buffer is then cut.
  std::size_t size = compressed.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             content.size(), reinterpret_cast<const uint8_t*>(content.data()),
                             &size, reinterpret_cast<uint8_t*>(compressed.data()))) {
    return fail("brotli could not compress a file");
  }
  compressed.resize(size);
  return compressed;
}

bool is_script_file(std::string_view path) {
  return path.ends_with(".js") || path.ends_with(".mjs");
}

}  // namespace

Result<std::vector<SourceFile>> read_build_output(const std::filesystem::path& root) {
  std::error_code error;
  if (!std::filesystem::is_directory(root, error)) {
    return fail("not a folder: " + root.string());
  }
  std::vector<SourceFile> files;
  // A failed increment sets the error and ends the walk, so the error has to be checked after the
  // loop to tell a failure from a finished listing.
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file()) {
      continue;
    }
    std::ifstream stream(it->path(), std::ios::binary);
    std::ostringstream content;
    content << stream.rdbuf();
    // This tests the input stream and not `content`: inserting an empty file sets the failure bit
    // on `content` only, so empty files are kept.
    if (!stream) {
      return fail("cannot read " + it->path().string());
    }
    files.push_back({"/" + it->path().lexically_relative(root).generic_string(), content.str()});
  }
  if (error) {
    return fail("cannot list " + root.string() + ": " + error.message());
  }
  // Directory order is unspecified; sorting makes the stream numbers and the order of the hashes
  // repeatable from run to run.
  std::sort(files.begin(), files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
  return files;
}

// The results are views into `html`, which must outlive them. A script with no end tag stops the
// scan, and those found before it are still returned.
std::vector<std::string_view> inline_scripts(std::string_view html) {
  std::vector<std::string_view> scripts;
  std::size_t position = 0;
  while (position < html.size()) {
    const auto tag = find_ignoring_case(html, "<script", position);
    const auto comment = html.find("<!--", position);
    // npos is the largest size, so this also holds when a comment remains but no script tag does.
    // Comments are only looked for between elements: a "<!--" within a script's text is passed
    // over with that text.
    if (comment != std::string_view::npos && comment < tag) {
      const auto comment_end = html.find("-->", comment + 4);
      position = comment_end == std::string_view::npos ? html.size() : comment_end + 3;
      continue;
    }
    if (tag == std::string_view::npos) {
      break;
    }
    const std::size_t after_name = tag + 7;
    if (after_name < html.size() && !is_space(html[after_name]) && html[after_name] != '>' &&
        html[after_name] != '/') {
      position = after_name;  // another element, such as <scripts>
      continue;
    }
    const auto [body_start, has_src] = scan_start_tag(html, after_name);
    const auto body_end = find_script_end(html, body_start);
    if (body_end == std::string_view::npos) {
      break;
    }
    if (!has_src) {
      scripts.push_back(html.substr(body_start, body_end - body_start));
    }
    position = body_end + 8;
  }
  return scripts;
}

std::string policy_hash(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &digest_size, EVP_sha256(), nullptr);
  return "'sha256-" + base64(digest, digest_size) + "'";
}

Result<FileTablePlan> plan_file_table(const std::vector<SourceFile>& files) {
  FileTablePlan plan;
  std::unordered_map<std::string_view, std::size_t> stream_of_content;
  for (const auto& file : files) {
    // The index is taken before the stream is appended, so a new content gets the slot it is about
    // to fill. Contents A, B, A give streams 0, 1, 0. The keys are views into `files`, which stays
    // unchanged during the call.
    auto [found, inserted] = stream_of_content.try_emplace(file.content, plan.streams.size());
    if (inserted) {
      auto compressed = compress(file.content);
      if (!compressed) {
        return fail(compressed.error() + ": " + file.path);
      }
      plan.streams.push_back(std::move(*compressed));
    }
    plan.entries.push_back({file.path, found->second, file.content.size()});
    if (is_script_file(file.path)) {
      // Added in the order of `files`, and not sorted later as the entries are, so these follow
      // the paths only when the input does.
      plan.script_hashes.push_back(policy_hash(file.content));
    }
    if (file.path.ends_with(".html")) {
      auto& hashes = plan.page_hashes[file.path];
      for (const auto script : inline_scripts(file.content)) {
        hashes.push_back(policy_hash(script));
      }
      // operator[] above has already created the page's entry; dropping it leaves only pages with
      // inline scripts in the map. `hashes` dangles from here on.
      if (hashes.empty()) {
        plan.page_hashes.erase(file.path);
      }
    }
  }
  std::sort(plan.entries.begin(), plan.entries.end(),
            [](const auto& a, const auto& b) { return a.path < b.path; });
  return plan;
}

}  // namespace halvorine::embed
