#pragma once

#include <cstdint>
#include <memory>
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
  enum class Kind {
    null,
    boolean,
    unsigned_integer,
    negative_integer,
    floating,
    string,
    array,
    object
  };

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

namespace detail {
class Parser;
}

// Reads a document step by step, for readers that fill records straight from the text instead of
// from a tree. Each step skips white space first and answers false at anything it does not
// expect, with nothing said about why: such a reader then reads the text again with parse_node,
// whose error is the one to show.
class Cursor {
 public:
  explicit Cursor(std::string_view text);
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;
  ~Cursor();

  char next();  // the next character, '\0' at the end
  bool take(char expected);
  bool string(std::string& out);  // appends to `out`
  bool value(Node& out);
  bool at_end();
  // Containers read by the caller count towards the nesting limit of values read after them.
  void enter() { ++depth_; }
  void leave() { --depth_; }
  bool too_deep() const { return depth_ >= kMaxDepth; }

 private:
  std::unique_ptr<detail::Parser> parser_;
  int depth_ = 0;
};

// Parses one JSON document; white space may follow it, anything else is "trailing characters".
std::expected<Node, ParseError> parse_node(std::string_view text);

// A value that arrived already parsed (duplicates are already gone; positions are unknown). Nested
// no deeper than the reader allows ("recursion limit exceeded"), so that the conversions back
// and forth stay as shallow as the reader.
Result<Node> node_from_json(const Json& value);
Json json_from_node(const Node& node);

}  // namespace halvorine::json
