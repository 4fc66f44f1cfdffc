#pragma once

#include <filesystem>
#include <string_view>

namespace halvorine {

// A sibling of `path` for one write: its extension replaced by a random part and "tmp"
// ("jobs.v1.enc" -> "jobs.v1.5f0c9a1e.tmp"), so that two writers never write through one
// temporary file.
std::filesystem::path temporary_sibling(const std::filesystem::path& path);

// `file_name` has the form temporary_sibling gives ("<name>.<8 hex digits>.tmp").
bool is_temporary_name(std::string_view file_name);

// Removes the files of `folder` (not below it) that temporary_sibling named: writes that a crash
// cut short. Only for a folder no other process writes meanwhile (held under the data folder's
// lock).
void remove_stale_temporaries(const std::filesystem::path& folder);

}  // namespace halvorine
