/*
 * Unpacks a gzip-compressed tar through libarchive, entry by entry, below the resolved
 * destination. place_entry() checks an entry's path, type and link target and puts the destination
 * in front of its path before its header and data are written. Symbolic links are first judged by
 * their text alone; once the writer is closed, check_unpacked_links() follows them on disk,
 * because only then are the links they pass through in place. The first failure ends the work and
 * leaves on disk what was already written.
 */
#include "platform/update_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/os_error.h"

namespace halvorine::platform {
namespace {

struct ReadFree {
  void operator()(archive* handle) const { archive_read_free(handle); }
};
struct WriteFree {
  void operator()(archive* handle) const { archive_write_free(handle); }
};
using ArchiveReader = std::unique_ptr<archive, ReadFree>;
using ArchiveWriter = std::unique_ptr<archive, WriteFree>;

constexpr std::size_t kBlockSize = 1 << 16;

// Drops empty and "." parts, so "./bin//halvorine" gives "bin" and "halvorine", but keeps ".." for
// the callers to judge. The parts are views into the text behind `path`, which must outlive them.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const auto end = path.find('/');
    const auto part = path.substr(0, end);
    if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    path = end == std::string_view::npos ? std::string_view() : path.substr(end + 1);
  }
  return parts;
}

std::string archive_text(archive* handle) {
  const char* text = archive_error_string(handle);
  return text != nullptr ? text : "unknown error";
}

// Each block is written at the offset the reader reports, since the blocks of a sparse file need
// not follow one another. A mere warning from libarchive ends the copy as well.
Status copy_data(archive* reader, archive* writer) {
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  while (true) {
    const int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) {
      return {};
    }
    if (status != ARCHIVE_OK) {
      return fail("the update archive is damaged: " + archive_text(reader));
    }
    if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) {
      return fail("cannot unpack the update: " + archive_text(writer));
    }
  }
}

// `path`, already resolved, is `root` or inside it.
bool resolves_within(const std::filesystem::path& path, const std::filesystem::path& root) {
  // Compares whole components, not characters: below the root /a/tree, /a/tree/x gives "x", while
  // /a/tree2 gives "../tree2" and is refused. The root itself gives "." and passes.
  const auto relative = path.lexically_relative(root);
  return !relative.empty() && *relative.begin() != "..";
}

// Where `path` leads through every link on the way; nothing when it cannot be resolved (a loop).
std::optional<std::filesystem::path> resolved(const std::filesystem::path& path) {
  std::error_code error;
  // The weak form resolves the part that exists and keeps the rest as text, so a path that is not
  // there yet is no error.
  auto real = std::filesystem::weakly_canonical(path, error);
  if (error) {
    return std::nullopt;
  }
  return real;
}

// Checks one entry and points it into `destination` (a real path).
Status place_entry(archive_entry* entry, const std::filesystem::path& destination) {
  const char* raw_path = archive_entry_pathname(entry);
  // A missing path becomes an empty one, which the next check refuses.
  const std::string path = raw_path != nullptr ? raw_path : "";
  if (!is_safe_member_path(path)) {
    return fail("the update archive holds an unsafe path `" + path + "`");
  }
  const auto type = archive_entry_filetype(entry);
  if (const char* hardlink = archive_entry_hardlink(entry); hardlink != nullptr) {
    // The text alone is not enough: a link unpacked earlier may lead out on the way.
    const auto target = resolved(destination / hardlink);
    if (!is_safe_member_path(hardlink) || !target || !resolves_within(*target, destination)) {
      return fail("the update archive links `" + path + "` outside the install tree");
    }
    // A hard link names another member from the top of the archive, so it needs the destination in
    // front like the entry's own path; otherwise it would be looked up from the current directory.
    archive_entry_set_hardlink(entry, (destination / hardlink).c_str());
  } else if (type == AE_IFLNK) {
    const char* target = archive_entry_symlink(entry);
    // The target stays as written, because the system reads a symbolic link from the folder that
    // holds it.
    if (target == nullptr || !is_safe_link_target(path, target)) {
      return fail("the update archive links `" + path + "` outside the install tree");
    }
  } else if (type != AE_IFREG && type != AE_IFDIR) {
    return fail("the update archive holds `" + path + "`, which is not a file or a folder");
  }
  archive_entry_set_pathname(entry, (destination / path).c_str());
  // No set-id bits and nothing writable by others.
  archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
  return {};
}

// Every symbolic link in `tree` (a real path), by where it leads through the links before it.
Status check_unpacked_links(const std::filesystem::path& tree) {
  std::error_code error;
  // By default the iterator does not enter linked folders, so the walk stays in `tree` and a loop
  // of links cannot keep it going.
  std::filesystem::recursive_directory_iterator entries(tree, error);
  for (; !error && entries != std::filesystem::recursive_directory_iterator();
       entries.increment(error)) {
    if (!entries->is_symlink(error)) {
      continue;
    }
    const auto target = resolved(entries->path());
    if (!target || !resolves_within(*target, tree)) {
      return fail("the update archive links `" + entries->path().lexically_relative(tree).string() +
                  "` outside the install tree");
    }
  }
  // A failed step ends the loop too; the error tells a broken walk from a finished one.
  if (error) {
    return fail("cannot check the unpacked update: " + os_error_text(error));
  }
  return {};
}

}  // namespace

// Refuses ".." anywhere, even in "a/../b", which would stay inside by its text. A path without a
// real component, such as "./", is refused too.
bool is_safe_member_path(std::string_view path) {
  if (path.empty() || path.front() == '/') {
    return false;
  }
  const auto parts = components(path);
  if (parts.empty()) {
    return false;
  }
  for (const auto part : parts) {
    if (part == "..") {
      return false;
    }
  }
  return true;
}

bool is_safe_link_target(std::string_view member, std::string_view target) {
  if (target.empty() || target.front() == '/') {
    return false;
  }
  // Depth of the folder holding the link, then walk the target from there.
  auto depth = static_cast<long>(components(member).size()) - 1;
  for (const auto part : components(target)) {
    depth += part == ".." ? -1 : 1;
    if (depth < 0) {
      return false;
    }
  }
  return true;
}

Status unpack_update_archive(const std::filesystem::path& archive,
                             const std::filesystem::path& destination) {
  // Resolved up front, because place_entry() and the final check compare fully resolved paths with
  // it; a link in the destination's own path would make them look outside.
  const auto real_destination = resolved(destination);
  if (!real_destination) {
    return fail("cannot unpack the update into " + destination.string());
  }
  const ArchiveReader reader(archive_read_new());
  const ArchiveWriter writer(archive_write_disk_new());
  if (!reader || !writer) {
    return fail("cannot unpack the update: out of memory");
  }
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  // With the permission flag the modes left by place_entry() are applied without the umask. The
  // symlink flag stops the writer from going through a link unpacked earlier, which the text check
  // of a member path cannot notice.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_filename(reader.get(), archive.c_str(), kBlockSize) != ARCHIVE_OK) {
    return fail("the update archive cannot be read: " + archive_text(reader.get()));
  }
  bool any_entry = false;
  while (true) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) {
      break;
    }
    if (status != ARCHIVE_OK) {
      return fail("the update archive is damaged: " + archive_text(reader.get()));
    }
    const char* raw_path = archive_entry_pathname(entry);
    // The test for a slash keeps "/" out of this exception, so that place_entry() refuses it. A
    // skipped entry does not set `any_entry`, so an archive with nothing but "./" counts as empty.
    if (raw_path != nullptr && components(raw_path).empty() && raw_path[0] != '/') {
      continue;  // the archive's own "./" folder
    }
    if (auto placed = place_entry(entry, *real_destination); !placed) {
      return placed;
    }
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      return fail("cannot unpack the update: " + archive_text(writer.get()));
    }
    if (archive_entry_size(entry) > 0) {
      if (auto copied = copy_data(reader.get(), writer.get()); !copied) {
        return copied;
      }
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
      return fail("cannot unpack the update: " + archive_text(writer.get()));
    }
    any_entry = true;
  }
  if (!any_entry) {
    return fail("the update archive is empty");
  }
  // Closing applies what libarchive puts off to the end, such as the times of folders. Freeing the
  // handle would do it as well, but its result is dropped there.
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    return fail("cannot unpack the update: " + archive_text(writer.get()));
  }
  return check_unpacked_links(*real_destination);
}

}  // namespace halvorine::platform
