#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace halvorine::platform {

// The archive member path `path` is safe to unpack: relative, without "..", not empty.
bool is_safe_member_path(std::string_view path);
// A symbolic link at `member` pointing to `target` stays inside the unpacked tree.
bool is_safe_link_target(std::string_view member, std::string_view target);

// Unpacks the .tar.gz `archive` into the existing empty folder `destination`, members at their
// paths below it ("bin/halvorine" or "./bin/halvorine"). Refuses absolute paths, "..", anything
// but files, folders and links, and, once all is unpacked, any link that leads outside through
// the links before it; on refusal some entries may already be written.
Status unpack_update_archive(const std::filesystem::path& archive,
                             const std::filesystem::path& destination);

}  // namespace halvorine::platform
