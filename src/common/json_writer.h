#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace halvorine::json {

// Streams JSON with keys in the order they are given: compact, or pretty with a two-space
// indent, ": " after keys, "[]" and "{}" for empty containers and no final newline.
class Writer {
 public:
  enum class Style { compact, pretty };
  explicit Writer(Style style = Style::compact) : style_(style) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);

  void string(std::string_view value);
  void boolean(bool value);
  void unsigned_integer(std::uint64_t value);
  void null();
  void value(const Json& value);  // any JSON value, nested keys sorted

  // Room for `bytes` of output ahead, when the caller can tell.
  void reserve(std::size_t bytes) { out_.reserve(bytes); }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void begin_container(char open);
  void end_container(char close);
  void new_line();

  Style style_;
  std::string out_;
  std::vector<bool> has_entries_;
  bool after_key_ = false;
};

// Appends `value` as a quoted JSON string; invalid UTF-8 becomes U+FFFD.
void append_quoted(std::string& out, std::string_view value);

}  // namespace halvorine::json
