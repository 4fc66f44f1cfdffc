#include "common/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "common/json_scan.h"
#include "common/unicode.h"

namespace halvorine::json {
namespace {

// Input is escaped in blocks of this many bytes, each into room for its worst case (every byte
// as "\u00XX") plus one word, so that the loop below writes through a plain pointer and a long
// text never asks for six times its size at once.
constexpr std::size_t kEscapeBlock = 4096;
constexpr std::size_t kWord = sizeof(std::uint64_t);
constexpr std::size_t kVector = 16;
constexpr std::size_t kLongestEscape = 6;

// Writes the escaped form of text[from, block_end) at `out` and answers where it ended, with
// `from` moved past what was read (a UTF-8 sequence may run past block_end). Null on invalid
// UTF-8. Plain words are stored before they are looked at: only the plain part is kept.
char* escape_block(std::string_view text, std::size_t& from, std::size_t block_end, char* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t i = from;
  while (i < block_end) {
    if (block_end - i >= kVector) {
      std::memcpy(out, text.data() + i, kVector);
      const std::size_t plain = plain_prefix_of_16(text.data() + i);
      i += plain;
      out += plain;
      if (plain == kVector) {
        continue;
      }
    } else if (block_end - i >= kWord) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + i, kWord);
      std::memcpy(out, &word, kWord);
      const std::uint64_t mask = special_byte_mask(word);
      if (mask == 0) {
        i += kWord;
        out += kWord;
        continue;
      }
      const std::size_t plain = plain_bytes_before(mask);
      i += plain;
      out += plain;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (!is_special_byte(static_cast<char>(c))) {
      *out++ = static_cast<char>(c);
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const std::size_t length = unicode::valid_sequence_length(text, i);
      if (length == 0) {
        return nullptr;
      }
      std::memcpy(out, text.data() + i, length);
      out += length;
      i += length;
      continue;
    }
    ++i;
    *out++ = '\\';
    switch (c) {
      case '"':
        *out++ = '"';
        break;
      case '\\':
        *out++ = '\\';
        break;
      case '\n':
        *out++ = 'n';
        break;
      case '\r':
        *out++ = 'r';
        break;
      case '\t':
        *out++ = 't';
        break;
      case '\b':
        *out++ = 'b';
        break;
      case '\f':
        *out++ = 'f';
        break;
      default:
        std::memcpy(out, "u00", 3);
        out[3] = kHex[(c >> 4) & 0xF];
        out[4] = kHex[c & 0xF];
        out += 5;
    }
  }
  from = i;
  return out;
}

}  // namespace

Writer::Writer(Style style, Sink& sink, std::size_t piece_size)
    : style_(style), sink_(&sink), piece_size_(piece_size) {
  out_.reserve(piece_size + piece_size / 4);
  open_room();
}

void Writer::open_room() {
  // Every byte of the room is written before it is part of the text.
  out_.resize_and_overwrite(out_.capacity(), [](char*, std::size_t size) { return size; });
}

void Writer::grow(std::size_t bytes) {
  const std::size_t wanted = std::max(used_ + bytes, out_.size() * 2);
  out_.resize(used_);
  out_.reserve(wanted);
  open_room();
}

void Writer::reserve(std::size_t bytes) {
  if (out_.size() < bytes) {
    grow(bytes - used_);
  }
}

std::string Writer::take() {
  out_.resize(used_);
  used_ = 0;
  return std::move(out_);
}

void Writer::finish() {
  if (sink_ != nullptr && used_ != 0) {
    out_.resize(used_);
    sink_->consume(out_);
    out_.clear();
    used_ = 0;
    open_room();
  }
}

// Writes `text` quoted and escaped, false when it holds invalid UTF-8 (nothing sensible was
// written then).
bool Writer::put_quoted_if_valid(std::string_view text) {
  put('"');
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t block_end = std::min(text.size(), from + kEscapeBlock);
    // A UTF-8 sequence that starts at the block's last byte adds at most three bytes: within the
    // room its one byte was given.
    char* begin = room_for((block_end - from) * kLongestEscape + kWord);
    char* end = escape_block(text, from, block_end, begin);
    if (end == nullptr) {
      return false;
    }
    used_ += static_cast<std::size_t>(end - begin);
  }
  put('"');
  return true;
}

void append_quoted(std::string& out, std::string_view value) {
  Writer writer;
  writer.string(value);
  out += writer.take();
}

void Writer::new_line() {
  const std::size_t indent = has_entries_.size() * 2;
  char* at = room_for(1 + indent);
  *at = '\n';
  std::memset(at + 1, ' ', indent);
  used_ += 1 + indent;
}

void Writer::begin_container(char open) {
  before_value();
  put(open);
  has_entries_.push_back(0);
}

void Writer::end_container(char close) {
  const bool had_entries = has_entries_.back() != 0;
  has_entries_.pop_back();
  if (style_ == Style::pretty && had_entries) {
    new_line();
  }
  put(close);
  hand_over_if_full();
}

void Writer::key(std::string_view name) {
  before_value();
  const std::size_t start = used_;
  if (!put_quoted_if_valid(name)) {
    used_ = start;
    put_quoted_if_valid(unicode::lossy(name));
  }
  put(style_ == Style::pretty ? ": " : ":");
  after_key_ = true;
}

void Writer::plain_key(std::string_view name) {
  before_value();
  const std::string_view after = style_ == Style::pretty ? "\": " : "\":";
  char* at = room_for(1 + name.size() + after.size());
  *at = '"';
  std::memcpy(at + 1, name.data(), name.size());
  std::memcpy(at + 1 + name.size(), after.data(), after.size());
  used_ += 1 + name.size() + after.size();
  after_key_ = true;
}

void Writer::string(std::string_view value) {
  before_value();
  const std::size_t start = used_;
  if (!put_quoted_if_valid(value)) {
    used_ = start;
    put_quoted_if_valid(unicode::lossy(value));
  }
  hand_over_if_full();
}

void Writer::boolean(bool value) {
  before_value();
  put(value ? "true" : "false");
}

void Writer::unsigned_integer(std::uint64_t value) {
  before_value();
  char* at = room_for(std::numeric_limits<std::uint64_t>::digits10 + 1);
  used_ += static_cast<std::size_t>(
      std::to_chars(at, at + std::numeric_limits<std::uint64_t>::digits10 + 1, value).ptr - at);
}

void Writer::null() {
  before_value();
  put("null");
}

void Writer::value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object:
      begin_object();
      for (const auto& [name, item] : value.items()) {
        key(name);
        this->value(item);
      }
      end_object();
      return;
    case Json::value_t::array:
      begin_array();
      for (const auto& item : value) {
        this->value(item);
      }
      end_array();
      return;
    case Json::value_t::string:
      string(value.get_ref<const std::string&>());
      return;
    default:
      before_value();
      put(dump(value));
  }
}

}  // namespace halvorine::json
