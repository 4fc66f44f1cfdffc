#pragma once

#include <cstdint>
#include <cstring>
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
  Writer(Style style, Sink& sink, std::size_t piece_size);
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void begin_object() { begin_container('{'); }
  void end_object() { end_container('}'); }
  void begin_array() { begin_container('['); }
  void end_array() { end_container(']'); }
  void key(std::string_view name);
  // A key known to need no escaping: plain ASCII without quotes, backslashes or control
  // characters (record field names, checked where they are declared).
  void plain_key(std::string_view name);

  void string(std::string_view value);
  void boolean(bool value);
  void unsigned_integer(std::uint64_t value);
  void null();
  void value(const Json& value);  // any JSON value, nested keys sorted

  // Room for `bytes` of output in all, when the caller can tell.
  void reserve(std::size_t bytes);
  std::string take();
  void finish();

 private:
  // Where at least `bytes` more may be written; the text so far is out_[0, used_).
  char* room_for(std::size_t bytes) {
    if (out_.size() - used_ < bytes) {
      grow(bytes);
    }
    return out_.data() + used_;
  }
  void grow(std::size_t bytes);
  void open_room();
  void put(char c) {
    *room_for(1) = c;
    ++used_;
  }
  void put(std::string_view text) {
    std::memcpy(room_for(text.size()), text.data(), text.size());
    used_ += text.size();
  }
  bool put_quoted_if_valid(std::string_view text);

  void before_value() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (has_entries_.empty()) {
      return;
    }
    if (has_entries_.back() != 0) {
      put(',');
    }
    has_entries_.back() = 1;
    if (style_ == Style::pretty) {
      new_line();
    }
  }
  void begin_container(char open);
  void end_container(char close);
  void new_line();
  void hand_over_if_full() {
    if (sink_ != nullptr && used_ >= piece_size_) {
      finish();
    }
  }

  Style style_;
  Sink* sink_ = nullptr;
  std::size_t piece_size_ = 0;
  // Its size is the room it has: only out_[0, used_) is written, so that appending is one check
  // and a copy.
  std::string out_;
  std::size_t used_ = 0;
  std::vector<std::uint8_t> has_entries_;  // one per open container: 1 once it has an entry
  bool after_key_ = false;
};

// Appends `value` as a quoted JSON string; invalid UTF-8 becomes U+FFFD. Plain ASCII is copied
// in runs; only bytes above 0x7F are checked as UTF-8.
void append_quoted(std::string& out, std::string_view value);

}  // namespace halvorine::json
