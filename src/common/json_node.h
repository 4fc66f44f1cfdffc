#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace halvorine::json {

// Where a reader met something: line and column (bytes) of the last character it consumed.
struct Position {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

struct Member;

// A parsed JSON value that keeps every object key in order, repeated keys included, so that the
// record readers can refuse a key given twice, and the position where each value ended.
struct Node {
  enum class Kind { null, boolean, unsigned_integer, negative_integer, floating, string, array, object };

  Kind kind = Kind::null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t negative_value = 0;
  double floating_value = 0;
  std::string text;
  std::vector<Node> items;
  std::vector<Member> members;
  Position end;
};

struct Member {
  std::string key;
  Position key_end;
  Node value;
};

struct ParseError {
  std::string message;
  Position position;

  std::string text() const;  // "<message> at line L column C"
};

// Parses one JSON document; white space may follow it, anything else is "trailing characters".
std::expected<Node, ParseError> parse_node(std::string_view text);

// A value that arrived already parsed (duplicates are already gone; positions are unknown). Nested
// no deeper than the reader allows ("recursion limit exceeded"), so that the conversions back
// and forth stay as shallow as the reader.
Result<Node> node_from_json(const Json& value);
Json json_from_node(const Node& node);

}  // namespace halvorine::json
