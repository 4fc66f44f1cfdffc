#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace halvorine::json {

// Takes a writer's text piece by piece while it is being written (a sealed store streams its
// payload to the file this way instead of holding all of it).
class Sink {
 public:
  virtual ~Sink() = default;
  // The writer's piece, which the sink may change in place (it is cleared afterwards).
  virtual void consume(std::string& text) = 0;
};

// Streams JSON with keys in the order they are given: compact, or pretty with a two-space
// indent, ": " after keys, "[]" and "{}" for empty containers and no final newline.
class Writer {
 public:
  enum class Style { compact, pretty };
  explicit Writer(Style style = Style::compact) : style_(style) {}
  // Hands the text to `sink` whenever about `piece_size` bytes are ready; finish() hands the rest.
  Writer(Style style, Sink& sink, std::size_t piece_size)
      : style_(style), sink_(&sink), piece_size_(piece_size) {
    out_.reserve(piece_size + piece_size / 4);
  }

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
  void finish();

 private:
  void before_value();
  void begin_container(char open);
  void end_container(char close);
  void new_line();
  void hand_over_if_full() {
    if (sink_ != nullptr && out_.size() >= piece_size_) {
      finish();
    }
  }

  Style style_;
  Sink* sink_ = nullptr;
  std::size_t piece_size_ = 0;
  std::string out_;
  std::vector<bool> has_entries_;
  bool after_key_ = false;
};

// Appends `value` as a quoted JSON string; invalid UTF-8 becomes U+FFFD. Plain ASCII is copied
// in runs; only bytes above 0x7F are checked as UTF-8.
void append_quoted(std::string& out, std::string_view value);

}  // namespace halvorine::json
