#include "common/json_writer.h"

#include "common/json_scan.h"
#include "common/unicode.h"

namespace halvorine::json {
namespace {

// The escaped form of `text`, false when it holds invalid UTF-8 (nothing sensible was written).
bool append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t plain_start = 0;
  std::size_t i = 0;
  while (true) {
    i = end_of_plain_run(text, i);
    if (i == text.size()) {
      break;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t length = unicode::valid_sequence_length(text, i);
      if (length == 0) {
        return false;
      }
      i += length;
      continue;
    }
    out.append(text.data() + plain_start, i - plain_start);
    plain_start = ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[(c >> 4) & 0xF]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(text.data() + plain_start, text.size() - plain_start);
  return true;
}

}  // namespace

void append_quoted(std::string& out, std::string_view value) {
  const std::size_t start = out.size();
  out.push_back('"');
  if (!append_escaped(out, value)) {
    out.resize(start + 1);
    append_escaped(out, unicode::lossy(value));
  }
  out.push_back('"');
}

void Writer::finish() {
  if (sink_ != nullptr && !out_.empty()) {
    sink_->consume(out_);
    out_.clear();
  }
}

void Writer::new_line() {
  out_.push_back('\n');
  out_.append(has_entries_.size() * 2, ' ');
}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_entries_.empty()) {
    return;
  }
  if (has_entries_.back()) {
    out_.push_back(',');
  }
  has_entries_.back() = true;
  if (style_ == Style::pretty) {
    new_line();
  }
}

void Writer::begin_container(char open) {
  before_value();
  out_.push_back(open);
  has_entries_.push_back(false);
}

void Writer::end_container(char close) {
  const bool had_entries = has_entries_.back();
  has_entries_.pop_back();
  if (style_ == Style::pretty && had_entries) {
    new_line();
  }
  out_.push_back(close);
  hand_over_if_full();
}

void Writer::begin_object() { begin_container('{'); }
void Writer::end_object() { end_container('}'); }
void Writer::begin_array() { begin_container('['); }
void Writer::end_array() { end_container(']'); }

void Writer::key(std::string_view name) {
  before_value();
  append_quoted(out_, name);
  out_ += style_ == Style::pretty ? ": " : ":";
  after_key_ = true;
}

void Writer::string(std::string_view value) {
  before_value();
  append_quoted(out_, value);
  hand_over_if_full();
}

void Writer::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void Writer::unsigned_integer(std::uint64_t value) {
  before_value();
  out_ += std::to_string(value);
}

void Writer::null() {
  before_value();
  out_ += "null";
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
      out_ += dump(value);
  }
}

}  // namespace halvorine::json
