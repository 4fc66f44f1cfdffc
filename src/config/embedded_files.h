#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/embedded_file_table.h"
#include "platform/web_resource.h"

namespace halvorine {

// The file's bytes, decompressed anew; nothing when the path is not in the table or its stream is
// damaged.
std::optional<std::string> embedded_file(const EmbeddedFileTable& table, std::string_view path);

// The hashes of every script file followed by the page's own inline-script hashes.
std::vector<std::string_view> page_script_hashes(const EmbeddedFileTable& table,
                                                 std::string_view page);

// Answers a request path of the application's own scheme: the path itself, then with ".html",
// then with "/index.html", then "/index.html". HTML answers carry `base_policy` with the page's
// script hashes. Nothing only when even "/index.html" is missing.
std::optional<platform::WebResource> serve_embedded_file(const EmbeddedFileTable& table,
                                                         std::string_view base_policy,
                                                         std::string_view request_path);

}  // namespace halvorine
