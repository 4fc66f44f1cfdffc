#pragma once

#include <filesystem>

namespace halvorine {

// A sibling of `path` for one write: its extension replaced by a random part and "tmp"
// ("jobs.v1.enc" -> "jobs.v1.5f0c9a1e.tmp"), so that two writers never write through one
// temporary file.
std::filesystem::path temporary_sibling(const std::filesystem::path& path);

}  // namespace halvorine
