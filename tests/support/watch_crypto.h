#pragma once

#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace halvorine::test_support {

// Runs one command of the Python watch helper (tests/support/watch_crypto.py): `request` goes to
// its standard input, its JSON reply comes back. A reply carrying "error" is a failure.
Result<json::Json> run_watch_crypto(std::string_view command, const json::Json& request);

}  // namespace halvorine::test_support
