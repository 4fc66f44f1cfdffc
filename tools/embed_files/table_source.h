#pragma once

#include <string>
#include <string_view>

#include "file_table_plan.h"

namespace halvorine::embed {

// The C++ source that defines `const EmbeddedFileTable& <function_name>()` over `plan`. The
// streams are read from `blob_path` (written beside it) by the assembler, not as a byte array.
std::string table_source(const FileTablePlan& plan, std::string_view function_name,
                         std::string_view blob_path);

// The streams of `plan`, back to back, in the order table_source expects.
std::string table_blob(const FileTablePlan& plan);

}  // namespace halvorine::embed
