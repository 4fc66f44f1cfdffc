#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace halvorine::json {

// Generic JSON values (bodies built key by key, replies read from peers). nlohmann's default
// object keeps its keys sorted, which is the order every key-by-key body is written in.
using Json = nlohmann::json;

// Deepest nesting accepted from any input; deeper input is an ordinary parse error.
inline constexpr int kMaxDepth = 128;

// Parses one JSON document (white space may follow it). A key given twice keeps its last value.
// Errors name the line and column: "expected value at line 1 column 1".
Result<Json> parse(std::string_view text);

// Compact JSON; never throws: invalid UTF-8 in a string is written as U+FFFD.
std::string dump(const Json& value);

}  // namespace halvorine::json
