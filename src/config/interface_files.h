#pragma once

#include "config/embedded_file_table.h"

namespace halvorine {

// The web interface's build output, embedded by the build (generated source).
const EmbeddedFileTable& interface_files();

}  // namespace halvorine
