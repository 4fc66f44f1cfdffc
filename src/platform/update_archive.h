#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace halvorine::platform {

// The archive member path `path` is safe to unpack: relative, without "..", not empty.
bool is_safe_member_path(std::string_view path);
// A symbolic link at `member` pointing to `target` stays inside the unpacked tree.
bool is_safe_link_target(std::string_view member, std::string_view target);

// Unpacks the .tar.gz `archive` into the existing empty folder `destination`. Refuses absolute
// paths, "..", links that point outside, and anything but files, folders and links; on refusal
// some entries may already be written.
Status unpack_update_archive(const std::filesystem::path& archive,
                             const std::filesystem::path& destination);

}  // namespace halvorine::platform
