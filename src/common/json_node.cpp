/*
 * Turns JSON text into a tree of nodes and converts such trees to and from nlohmann values. The
 * parser walks the text once by recursive descent: a step that fails stores a message with its
 * position and returns false, and its callers pass that false straight up. A cursor runs the same
 * steps one at a time, for callers that pick values out of a text themselves. Parsing to a
 * nlohmann value goes through the node tree first, so both routes share one grammar, one nesting
 * limit and one set of error messages.
 */
#include "common/json_node.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "common/json_scan.h"

namespace halvorine::json {
namespace detail {

// Where the string whose text starts at `from` ends: its first quote that no backslash escapes, or
// text.size() when it is not closed.
std::size_t closing_quote(std::string_view text, std::size_t from) {
  // Looks only for quotes and then checks what stands before each, so text between quotes is not
  // examined character by character here.
  for (std::size_t quote = text.find('"', from); quote != std::string_view::npos;
       quote = text.find('"', quote + 1)) {
    // The count stops at `from`, so a backslash before the string's own text is never taken for
    // part of it.
    std::size_t backslashes = 0;
    while (quote - backslashes > from && text[quote - backslashes - 1] == '\\') {
      ++backslashes;
    }
    // An even run is made of escaped backslashes and leaves the quote free: two backslashes before
    // it close the string, while one or three escape the quote and the search goes on.
    if (backslashes % 2 == 0) {
      return quote;
    }
  }
  return text.size();
}

// Whether a number literal that does not fit a double is too small rather than too large: the
// decimal exponent of its first significant digit is negative.
bool is_below_smallest_double(std::string_view literal) {
  const auto exponent_mark = literal.find_first_of("eE");
  const std::string_view mantissa = literal.substr(0, exponent_mark);
  long long exponent = 0;
  if (exponent_mark != std::string_view::npos) {
    std::string_view digits = literal.substr(exponent_mark + 1);
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
      digits.remove_prefix(1);
    }
    // Capped at a billion so that an exponent of any length cannot overflow; only its sign against
    // the number of digits matters below.
    for (const char digit : digits) {
      exponent = std::min<long long>(exponent * 10 + (digit - '0'), 1'000'000'000);
    }
    exponent = negative ? -exponent : exponent;
  }
  const auto point = mantissa.find('.');
  const auto integer_digits = mantissa.substr(0, point);
  const auto first = integer_digits.find_first_of("123456789");
  if (first != std::string_view::npos) {
    // For "123e-400" this is -400 + 3 - 0 - 1 = -398, the power of ten of the leading 1, so the
    // literal is too small.
    return exponent + static_cast<long long>(integer_digits.size() - first) - 1 < 0;
  }
  // No digit other than zero and no fraction: the value is zero, which counts as small.
  if (point == std::string_view::npos) {
    return true;
  }
  const auto fraction = mantissa.substr(point + 1);
  const auto first_in_fraction = fraction.find_first_of("123456789");
  // For "0.001e-400" the 1 has two zeros before it, giving -400 - 2 - 1 = -403.
  return exponent - static_cast<long long>(first_in_fraction) - 1 < 0;
}

// Holds a view of the text, so the text must outlive the parser. Line and column always describe
// what has been consumed up to `offset_`, and the column counts bytes. Steps therefore consume an
// offending character before they fail, which makes the reported column point at it, counted from
// 1.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::expected<Node, ParseError> parse_document() {
    skip_white_space();
    // Empty text, or white space alone, is an error and not a null value.
    if (at_end()) {
      return fail_here("EOF while parsing a value");
    }
    Node root;
    if (!parse_value(root, 0)) {
      return std::unexpected(error_);
    }
    // Only white space may follow the root. In "1 x" the x is consumed first, so the error names
    // column 3.
    skip_white_space();
    if (!at_end()) {
      advance_for_error();
      return fail_here("trailing characters");
    }
    return root;
  }

 private:
  bool at_end() const { return offset_ >= text_.size(); }
  // Needs a character to be left; callers check at_end() first. The same holds for both advance
  // functions.
  char peek() const { return text_[offset_]; }

  void advance() {
    if (text_[offset_] == '\n') {
      ++line_;
      column_ = 0;
    } else {
      ++column_;
    }
    ++offset_;
  }

  // Consumes one character, but stays on its line when it is a line break, so that an error
  // about it points at the line it ends.
  void advance_for_error() {
    // The line count stays behind the offset after a line break, so this is for characters about
    // to be reported, or for ones already known to be no line break once matched.
    if (text_[offset_] == '\n') {
      ++column_;
      ++offset_;
    } else {
      advance();
    }
  }

  Position here() const { return {line_, column_}; }

  // The form for parse_document(), which returns the error itself; the inner steps use fail(),
  // whose false lets them fail in one return statement.
  std::unexpected<ParseError> fail_here(std::string message) {
    error_ = ParseError{std::move(message), here()};
    return std::unexpected(error_);
  }

  // Takes the position at the moment of the call, so whatever should be included in the column has
  // to be consumed before.
  bool fail(std::string message) {
    error_ = ParseError{std::move(message), here()};
    return false;
  }

  void skip_white_space() {
    while (!at_end()) {
      const char c = peek();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
        return;
      }
      advance();
    }
  }

  // `depth` is the number of arrays and objects around this value; only a nested array or object
  // raises it. When this fails, `node` may be partly filled and should be dropped.
  bool parse_value(Node& node, int depth) {
    if (at_end()) {
      return fail("EOF while parsing a value");
    }
    const char c = peek();
    // The first character alone decides the kind of value, so no step ever has to go back.
    switch (c) {
      case 'n':
        return parse_literal("null", node, Node::Kind::null, false);
      case 't':
        return parse_literal("true", node, Node::Kind::boolean, true);
      case 'f':
        return parse_literal("false", node, Node::Kind::boolean, false);
      case '"':
        node.kind = Node::Kind::string;
        if (!parse_string(node.text)) {
          return false;
        }
        node.end = here();
        return true;
      case '[':
        return parse_array(node, depth + 1);
      case '{':
        return parse_object(node, depth + 1);
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          return parse_number(node);
        }
        advance_for_error();
        return fail("expected value");
    }
  }

  // Each character is consumed before it is compared, so "nul1" fails at column 4. Whatever
  // follows a complete word is left for the caller to judge.
  bool parse_literal(std::string_view word, Node& node, Node::Kind kind, bool value) {
    for (char expected : word) {
      if (at_end()) {
        return fail("EOF while parsing a value");
      }
      const char c = peek();
      advance_for_error();
      if (c != expected) {
        return fail("expected ident");
      }
    }
    node.kind = kind;
    node.boolean = value;
    node.end = here();
    return true;
  }

  // Checks the JSON grammar by hand and only then converts, because std::from_chars is laxer: it
  // would accept "01", for one.
  bool parse_number(Node& node) {
    const std::size_t start = offset_;
    bool negative = false;
    if (peek() == '-') {
      negative = true;
      advance();
    }
    if (at_end()) {
      return fail("EOF while parsing a value");
    }
    // A leading zero must stand alone: "0" and "0.5" pass, "01" fails at its second digit.
    if (peek() == '0') {
      advance();
      if (!at_end() && peek() >= '0' && peek() <= '9') {
        advance_for_error();
        return fail("invalid number");
      }
    } else if (peek() >= '1' && peek() <= '9') {
      while (!at_end() && peek() >= '0' && peek() <= '9') {
        advance();
      }
    } else {
      advance_for_error();
      return fail("invalid number");
    }
    bool is_integer = true;
    // A point needs at least one digit after it, and so does an exponent mark with its optional
    // sign; "1." and "1e+" are errors.
    if (!at_end() && peek() == '.') {
      is_integer = false;
      advance();
      if (at_end()) {
        return fail("EOF while parsing a value");
      }
      if (!(peek() >= '0' && peek() <= '9')) {
        advance_for_error();
        return fail("invalid number");
      }
      while (!at_end() && peek() >= '0' && peek() <= '9') {
        advance();
      }
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_integer = false;
      advance();
      if (!at_end() && (peek() == '+' || peek() == '-')) {
        advance();
      }
      if (at_end()) {
        return fail("EOF while parsing a value");
      }
      if (!(peek() >= '0' && peek() <= '9')) {
        advance_for_error();
        return fail("invalid number");
      }
      while (!at_end() && peek() >= '0' && peek() <= '9') {
        advance();
      }
    }
    const std::string_view literal = text_.substr(start, offset_ - start);
    node.end = here();
    // Integers stay exact while they fit 64 bits: 18446744073709551615 is kept as unsigned, and
    // one more falls through to the double below. On the negative side -9223372036854775808 is the
    // last exact one.
    if (is_integer) {
      if (!negative) {
        std::uint64_t value = 0;
        auto [ptr, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
        if (ec == std::errc() && ptr == literal.data() + literal.size()) {
          node.kind = Node::Kind::unsigned_integer;
          node.unsigned_value = value;
          return true;
        }
      } else {
        std::int64_t value = 0;
        auto [ptr, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
        if (ec == std::errc() && ptr == literal.data() + literal.size()) {
          // An integer cannot hold the sign of "-0", so it becomes a floating -0.0. A
          // negative_integer node from here is therefore always below zero.
          if (value == 0) {
            node.kind = Node::Kind::floating;
            node.floating_value = -0.0;
          } else {
            node.kind = Node::Kind::negative_integer;
            node.negative_value = value;
          }
          return true;
        }
      }
    }
    // Fractions, exponents and integers beyond 64 bits are kept as floating point.
    double value = 0;
    auto [ptr, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
    // std::from_chars reports the same error for both ends of the range and leaves `value` alone,
    // so the literal has to tell them apart: 1e-400 becomes 0.0 and -1e-400 becomes -0.0, while
    // 1e400 stays an error.
    if (ec == std::errc::result_out_of_range && is_below_smallest_double(literal)) {
      // Too small to tell from zero, as every other JSON reader takes it.
      ec = std::errc();
      value = negative ? -0.0 : 0.0;
    }
    if (ec == std::errc::result_out_of_range || !std::isfinite(value)) {
      return fail("number out of range");
    }
    if (ec != std::errc()) {
      return fail("invalid number");
    }
    node.kind = Node::Kind::floating;
    node.floating_value = value;
    return true;
  }

  // The lead byte carries the top bits and each further byte six more: U+00E9 becomes C3 A9,
  // U+20AC becomes E2 82 AC. Surrogates are not checked here; parse_escape() rejects or joins them
  // first.
  static void append_utf8(std::string& out, std::uint32_t code_point) {
    if (code_point < 0x80) {
      out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
      out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
  }

  // Reads exactly four digits of either case, most significant first: "00e9" gives 14 * 16 + 9 =
  // 233.
  bool parse_hex4(std::uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) {
        return fail("EOF while parsing a string");
      }
      const char c = peek();
      advance();
      std::uint32_t digit = 0;
      if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return fail("invalid escape");
      }
      value = value * 16 + digit;
    }
    return true;
  }

  // Length of the valid UTF-8 sequence starting at offset_, or 0.
  std::size_t utf8_sequence_length() const {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text_[offset_ + i]); };
    const std::size_t left = text_.size() - offset_;
    const unsigned char b0 = byte(0);
    // Tests the bound before reading the byte, so a sequence cut off by the end of the text is
    // invalid and not read past.
    const auto continuation = [&](std::size_t i) { return i < left && (byte(i) & 0xC0) == 0x80; };
    // C0 and C1 are left out because they could only begin an overlong form of an ASCII character.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      return continuation(1) ? 2 : 0;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
      if (!continuation(1) || !continuation(2)) {
        return 0;
      }
      const unsigned char b1 = byte(1);
      // After E0 a second byte below A0 would be an overlong form; after ED one above 9F would
      // encode a surrogate.
      if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 > 0x9F)) {
        return 0;
      }
      return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
      if (!continuation(1) || !continuation(2) || !continuation(3)) {
        return 0;
      }
      const unsigned char b1 = byte(1);
      // After F0 a second byte below 90 would be overlong; after F4 one above 8F would go beyond
      // U+10FFFF.
      if ((b0 == 0xF0 && b1 < 0x90) || (b0 == 0xF4 && b1 > 0x8F)) {
        return 0;
      }
      return 4;
    }
    // ASCII bytes end up here too, so the caller must deal with them before asking.
    return 0;
  }

  // Must be called at the opening quote. Appends to `out` without clearing it, and on failure
  // leaves there what was decoded so far.
  bool parse_string(std::string& out) {
    advance();  // opening quote
    bool sized = false;
    while (true) {
      // Plain ASCII runs (no quote, escape, control character or UTF-8) are copied in one piece.
      // A text that is not one run is sized once, to its escaped length (which escapes only
      // shrink), so that it never grows to twice its size by doubling.
      const std::size_t run_end = end_of_plain_run(text_, offset_);
      // Can only first hold in the first round, when `offset_` is still at the start of the
      // string's text. For a\nb in its escaped form that reserves 4 bytes for the 3 decoded ones.
      // A string that is one plain run skips the search for its closing quote.
      if (!sized && run_end < text_.size() && text_[run_end] != '"') {
        sized = true;
        out.reserve(out.size() + closing_quote(text_, offset_) - offset_);
      }
      out.append(text_.substr(offset_, run_end - offset_));
      // A plain run has no line break in it, so the column can move by the whole length without
      // going through advance().
      column_ += static_cast<std::uint32_t>(run_end - offset_);
      offset_ = run_end;
      if (at_end()) {
        return fail("EOF while parsing a string");
      }
      const unsigned char c = static_cast<unsigned char>(peek());
      if (c == '"') {
        advance();
        return true;
      }
      // A raw line break or tab inside a string has to be escaped in JSON; the error stays on the
      // line where the string was broken.
      if (c < 0x20) {
        advance_for_error();
        return fail("control character (\\u0000-\\u001F) found while parsing a string");
      }
      if (c == '\\') {
        advance();
        if (!parse_escape(out)) {
          return false;
        }
        continue;
      }
      const std::size_t length = utf8_sequence_length();
      if (length == 0) {
        advance_for_error();
        return fail("invalid unicode code point");
      }
      out.append(text_.substr(offset_, length));
      column_ += static_cast<std::uint32_t>(length);
      offset_ += length;
    }
  }

  // Starts just after the backslash and appends the one character the escape stands for.
  bool parse_escape(std::string& out) {
    if (at_end()) {
      return fail("EOF while parsing a string");
    }
    const char c = peek();
    advance();
    switch (c) {
      case '"': out.push_back('"'); return true;
      case '\\': out.push_back('\\'); return true;
      case '/': out.push_back('/'); return true;
      case 'b': out.push_back('\b'); return true;
      case 'f': out.push_back('\f'); return true;
      case 'n': out.push_back('\n'); return true;
      case 'r': out.push_back('\r'); return true;
      case 't': out.push_back('\t'); return true;
      case 'u': break;
      default: return fail("invalid escape");
    }
    std::uint32_t unit = 0;
    if (!parse_hex4(unit)) {
      return false;
    }
    // Escapes are UTF-16 units, so a character beyond U+FFFF comes as two: a leading unit and then
    // a trailing one. A trailing unit with nothing before it has no meaning.
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return fail("lone trailing surrogate in hex escape");
    }
    // The second escape must follow at once, with nothing between the two.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (at_end() || peek() != '\\') {
        return fail("unexpected end of hex escape");
      }
      advance();
      if (at_end() || peek() != 'u') {
        return fail("unexpected end of hex escape");
      }
      advance();
      std::uint32_t low = 0;
      if (!parse_hex4(low)) {
        return false;
      }
      if (low < 0xDC00 || low > 0xDFFF) {
        return fail("lone leading surrogate in hex escape");
      }
      // Each unit gives ten bits: D83D and DE00 make 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, unit);
    return true;
  }

  bool parse_array(Node& node, int depth) {
    // `depth` already counts this array, so 128 nested ones pass and the 129th fails at its
    // bracket. The limit also bounds the recursion, and so the stack that hostile nesting could
    // use.
    if (depth > kMaxDepth) {
      advance_for_error();
      return fail("recursion limit exceeded");
    }
    node.kind = Node::Kind::array;
    advance();  // '['
    skip_white_space();
    if (at_end()) {
      return fail("EOF while parsing a list");
    }
    if (peek() == ']') {
      advance();
      node.end = here();
      return true;
    }
    while (true) {
      Node item;
      if (!parse_value(item, depth)) {
        return false;
      }
      node.items.push_back(std::move(item));
      skip_white_space();
      if (at_end()) {
        return fail("EOF while parsing a list");
      }
      // Consumed before it is checked, so "[1 2]" fails at column 4, on the 2.
      const char c = peek();
      advance();
      if (c == ']') {
        node.end = here();
        return true;
      }
      if (c != ',') {
        return fail("expected `,` or `]`");
      }
      // A bracket here would otherwise be reported as a missing value. If the text ends after the
      // comma, parse_value() reports that in the next round.
      skip_white_space();
      if (!at_end() && peek() == ']') {
        advance_for_error();
        return fail("trailing comma");
      }
    }
  }

  // Same shape and same depth rule as parse_array(), with a key and a colon before each value.
  bool parse_object(Node& node, int depth) {
    if (depth > kMaxDepth) {
      advance_for_error();
      return fail("recursion limit exceeded");
    }
    node.kind = Node::Kind::object;
    advance();  // '{'
    skip_white_space();
    if (at_end()) {
      return fail("EOF while parsing an object");
    }
    if (peek() == '}') {
      advance();
      node.end = here();
      return true;
    }
    while (true) {
      // Reached when the text ends right after a comma; the first round has been checked above.
      if (at_end()) {
        return fail("EOF while parsing an object");
      }
      if (peek() != '"') {
        advance_for_error();
        // The character was just consumed, hence the look back. An empty object has already
        // returned, so a closing brace here always follows a comma.
        return fail(peek_was_close_brace() ? "trailing comma" : "key must be a string");
      }
      Member member;
      if (!parse_string(member.key)) {
        return false;
      }
      // Taken before white space is skipped, so it is the position right behind the key's closing
      // quote.
      member.key_end = here();
      skip_white_space();
      if (at_end()) {
        return fail("EOF while parsing an object");
      }
      if (peek() != ':') {
        advance_for_error();
        return fail("expected `:`");
      }
      advance();
      skip_white_space();
      if (!parse_value(member.value, depth)) {
        return false;
      }
      // Repeated keys are all kept, in the order of the text; json_from_node() is where the last
      // one wins.
      node.members.push_back(std::move(member));
      skip_white_space();
      if (at_end()) {
        return fail("EOF while parsing an object");
      }
      const char c = peek();
      advance();
      if (c == '}') {
        node.end = here();
        return true;
      }
      if (c != ',') {
        return fail("expected `,` or `}`");
      }
      skip_white_space();
    }
  }

  bool peek_was_close_brace() const { return offset_ > 0 && text_[offset_ - 1] == '}'; }

  // Cursor calls the private steps directly and keeps its place in this parser's state.
  friend class json::Cursor;

  std::string_view text_;
  std::size_t offset_ = 0;
  std::uint32_t line_ = 1;
  // Number of bytes consumed on the current line, hence 0 before the first one.
  std::uint32_t column_ = 0;
  ParseError error_;
};

}  // namespace detail

std::string ParseError::text() const {
  return message + " at line " + std::to_string(position.line) + " column " +
         std::to_string(position.column);
}

// Only the view is passed on, so the text must stay alive as long as the cursor is used.
Cursor::Cursor(std::string_view text) : parser_(std::make_unique<detail::Parser>(text)) {}
// Defined here because destroying the parser needs its complete type.
Cursor::~Cursor() = default;

// Skips white space for good but leaves the character itself in place; '\0' stands for the end of
// the text.
char Cursor::next() {
  parser_->skip_white_space();
  return parser_->at_end() ? '\0' : parser_->peek();
}

// On a mismatch only white space has been consumed, so another character can be tried next.
bool Cursor::take(char expected) {
  if (next() != expected) {
    return false;
  }
  parser_->advance();
  return true;
}

// False means either that no string comes next or that it is malformed; only the second case
// records an error. The text is appended to `out`.
bool Cursor::string(std::string& out) {
  return next() == '"' && parser_->parse_string(out);
}

// Starts at `depth_` and not at 0, so that the nesting limit is counted from there.
bool Cursor::value(Node& out) {
  return next() != '\0' && parser_->parse_value(out, depth_);
}

bool Cursor::at_end() {
  return next() == '\0';
}

std::expected<Node, ParseError> parse_node(std::string_view text) {
  return detail::Parser(text).parse_document();
}

namespace {

// `depth` is the number of containers around the value, so one with 128 around it still passes and
// one with 129 does not. Positions are not set, as there is no text they could refer to.
bool fill_node(const Json& value, Node& node, int depth) {
  if (depth > kMaxDepth) {
    return false;
  }
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      node.kind = Node::Kind::null;
      break;
    case Json::value_t::boolean:
      node.kind = Node::Kind::boolean;
      node.boolean = value.get<bool>();
      break;
    case Json::value_t::number_unsigned:
      node.kind = Node::Kind::unsigned_integer;
      node.unsigned_value = value.get<std::uint64_t>();
      break;
    // nlohmann may hold a positive number as signed, for example one built from an int. Storing it
    // as unsigned gives 5 the same kind as a parsed "5" and keeps negative_integer for values
    // below zero.
    case Json::value_t::number_integer: {
      const auto integer = value.get<std::int64_t>();
      if (integer >= 0) {
        node.kind = Node::Kind::unsigned_integer;
        node.unsigned_value = static_cast<std::uint64_t>(integer);
      } else {
        node.kind = Node::Kind::negative_integer;
        node.negative_value = integer;
      }
      break;
    }
    case Json::value_t::number_float:
      node.kind = Node::Kind::floating;
      node.floating_value = value.get<double>();
      break;
    case Json::value_t::string:
      node.kind = Node::Kind::string;
      node.text = value.get_ref<const std::string&>();
      break;
    case Json::value_t::array:
      node.kind = Node::Kind::array;
      // Sized up front so that each child is filled in place and not copied in afterwards.
      node.items.resize(value.size());
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (!fill_node(value[i], node.items[i], depth + 1)) {
          return false;
        }
      }
      break;
    case Json::value_t::object:
      node.kind = Node::Kind::object;
      node.members.reserve(value.size());
      for (const auto& [key, item] : value.items()) {
        // The member goes in with an empty value that is then filled through back(); the recursion
        // adds only to that child, never to this list.
        node.members.push_back(Member{key, {}, {}});
        if (!fill_node(item, node.members.back().value, depth + 1)) {
          return false;
        }
      }
      break;
    // Binary data has no JSON form, so it becomes null, as a discarded value does above.
    case Json::value_t::binary:
      node.kind = Node::Kind::null;
      break;
  }
  return true;
}

}  // namespace

// Too deep a value is an error as a whole; the part already converted is dropped.
Result<Node> node_from_json(const Json& value) {
  Node node;
  if (!fill_node(value, node, 0)) {
    return fail("recursion limit exceeded");
  }
  return node;
}

// Recurses once per level without a limit of its own, relying on the one applied when the tree was
// built. Positions are lost on the way.
Json json_from_node(const Node& node) {
  switch (node.kind) {
    case Node::Kind::null:
      return nullptr;
    case Node::Kind::boolean:
      return node.boolean;
    case Node::Kind::unsigned_integer:
      return node.unsigned_value;
    case Node::Kind::negative_integer:
      return node.negative_value;
    case Node::Kind::floating:
      return node.floating_value;
    case Node::Kind::string:
      return node.text;
    case Node::Kind::array: {
      // Made an array explicitly, since a default Json is null and an empty list would come out as
      // null; the object below needs the same.
      Json array = Json::array();
      for (const auto& item : node.items) {
        array.push_back(json_from_node(item));
      }
      return array;
    }
    case Node::Kind::object: {
      Json object = Json::object();
      for (const auto& member : node.members) {
        object[member.key] = json_from_node(member.value);  // a repeated key keeps its last value
      }
      return object;
    }
  }
  return nullptr;
}

// A syntax error becomes one line of text with its position at the end.
Result<Json> parse(std::string_view text) {
  auto node = parse_node(text);
  if (!node) {
    return fail(node.error().text());
  }
  return json_from_node(*node);
}

std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace halvorine::json
