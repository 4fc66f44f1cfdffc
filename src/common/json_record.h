/*
 * Converts between JSON and C++ values by choosing a Codec for each type at compile time. A
 * record's Codec walks its field table and calls the function pointers there, which lead to the
 * Codec of each member's type, so nested types recurse through the same four operations. In the
 * tree path a mismatch throws ReadFailure, which read_node turns into an error result. The direct
 * path only answers false and may leave its target half filled, so the caller must discard it.
 * Whatever the direct path accepts is final, so it must never accept a text that the tree path
 * would refuse.
 */
#pragma once

// Records read from and written as JSON through one declarative field table per record.
//
// Reading follows one set of rules everywhere: unknown keys are skipped; a required key that is
// missing is named ("missing field `relayUrl`"); a defaulted key keeps the record's initial value;
// null is a type error except for std::optional fields; a known key given twice is refused
// ("duplicate field `provider`"); a record may also be given as an array of its values in field
// order, where missing trailing values count as missing keys. Errors from text input end with the
// line and column. Writing puts every field, in declaration order.
//
// Text is first read straight into the record (read_direct, no tree); at anything that path does
// not take as it stands (an error, a key given twice, the array form) the text is read again
// through the tree, which alone decides the result and the error.

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/json_node.h"
#include "common/json_scan.h"
#include "common/json_writer.h"
#include "common/result.h"

namespace halvorine::json {

// Specialised for each record with `name` ("AppSettings") and `fields` (a std::array of Field);
// may add `static Record initial()` when the values of missing keys are not those of `Record{}`.
template <class Record>
struct Schema;

// False for a type without a Schema specialisation, because the primary template is only declared.
// This is what selects the record Codec below, also for records nested in fields, vectors or
// optionals.
template <class T>
concept HasSchema = requires { Schema<T>::fields; };

enum class Presence {
  required,            // missing: "missing field" / "invalid length"
  defaulted,           // missing (object or array form): the initial value
  optional_in_object,  // missing in object form: the initial value; in array form: an error
};

// Thrown by ReadContext::fail and caught by type in read_node. It does not derive from
// std::exception, so a handler for that would miss it. The message holds no position text yet.
struct ReadFailure {
  std::string message;
  Position position;
};

// Passed down through every tree read. Its failing methods do not return, and the codecs rely on
// that: the code after a kind check runs only when the kind was right.
class ReadContext {
 public:
  explicit ReadContext(bool with_positions) : with_positions_(with_positions) {}
  bool with_positions() const { return with_positions_; }
  [[noreturn]] void fail(std::string message, Position position) const {
    throw ReadFailure{std::move(message), position};
  }
  [[noreturn]] void invalid_type(const Node& node, std::string_view expected) const;
  [[noreturn]] void invalid_value(const Node& node, std::string_view expected) const;

 private:
  // Changes only the final text in failure_text; failures carry a position either way.
  bool with_positions_;
};

// Only declared, so using a type that has no specialisation stops the build. A new one needs read,
// read_direct, write and to_json, and also `expected` if its own read names it in errors.
template <class T>
struct Codec;

template <>
struct Codec<std::string> {
  static constexpr std::string_view expected = "a string";
  static void read(const ReadContext& context, const Node& node, std::string& out) {
    if (node.kind != Node::Kind::string) {
      context.invalid_type(node, expected);
    }
    out = node.text;
  }
  static bool read_direct(Cursor& cursor, std::string& out) {
    // The cursor appends, so without this a member whose initial value is "dark" would read
    // "light" as "darklight".
    out.clear();
    return cursor.string(out);
  }
  static void write(Writer& writer, const std::string& value) { writer.string(value); }
  static Json to_json(const std::string& value) { return value; }
};

template <>
struct Codec<bool> {
  static constexpr std::string_view expected = "a boolean";
  static void read(const ReadContext& context, const Node& node, bool& out) {
    if (node.kind != Node::Kind::boolean) {
      context.invalid_type(node, expected);
    }
    out = node.boolean;
  }
  static bool read_direct(Cursor& cursor, bool& out) {
    Node node;
    if (!cursor.value(node) || node.kind != Node::Kind::boolean) {
      return false;
    }
    out = node.boolean;
    return true;
  }
  static void write(Writer& writer, bool value) { writer.boolean(value); }
  static Json to_json(bool value) { return value; }
};

// `Name` is a template argument and so cannot be a string literal; it has to point at a named
// array with static storage, such as the constants below.
template <class Unsigned, const char* Name>
struct UnsignedCodec {
  static constexpr std::string_view expected = Name;
  static void read(const ReadContext& context, const Node& node, Unsigned& out) {
    // A negative number is an integer of the wrong value, not of the wrong type, so -1 gives
    // "invalid value", while 1.5 or a string falls through to "invalid type".
    if (node.kind == Node::Kind::negative_integer) {
      context.invalid_value(node, expected);
    }
    if (node.kind != Node::Kind::unsigned_integer) {
      context.invalid_type(node, expected);
    }
    // Compared at full 64-bit width before the cast: for u8, 300 is refused here, where casting
    // first would have turned it into 44. For u64 the test is never true.
    if (node.unsigned_value > std::numeric_limits<Unsigned>::max()) {
      context.invalid_value(node, expected);
    }
    out = static_cast<Unsigned>(node.unsigned_value);
  }
  static bool read_direct(Cursor& cursor, Unsigned& out) {
    Node node;
    if (!cursor.value(node) || node.kind != Node::Kind::unsigned_integer ||
        node.unsigned_value > std::numeric_limits<Unsigned>::max()) {
      return false;
    }
    out = static_cast<Unsigned>(node.unsigned_value);
    return true;
  }
  static void write(Writer& writer, Unsigned value) { writer.unsigned_integer(value); }
  static Json to_json(Unsigned value) { return static_cast<std::uint64_t>(value); }
};

inline constexpr char kU8Name[] = "u8";
inline constexpr char kU32Name[] = "u32";
inline constexpr char kU64Name[] = "u64";
template <>
struct Codec<std::uint8_t> : UnsignedCodec<std::uint8_t, kU8Name> {};
template <>
struct Codec<std::uint32_t> : UnsignedCodec<std::uint32_t, kU32Name> {};
template <>
struct Codec<std::uint64_t> : UnsignedCodec<std::uint64_t, kU64Name> {};

// Any JSON value, passed through as it is.
template <>
struct Codec<Json> {
  static constexpr std::string_view expected = "any valid JSON value";
  static void read(const ReadContext&, const Node& node, Json& out) { out = json_from_node(node); }
  static bool read_direct(Cursor& cursor, Json& out) {
    Node node;
    if (!cursor.value(node)) {
      return false;
    }
    out = json_from_node(node);
    return true;
  }
  static void write(Writer& writer, const Json& value) { writer.value(value); }
  static Json to_json(const Json& value) { return value; }
};

template <class T>
struct Codec<std::optional<T>> {
  // Null is handled here and never reaches the inner codec. Other values are read into a local
  // first, so `out` keeps its old value if the inner read throws.
  static void read(const ReadContext& context, const Node& node, std::optional<T>& out) {
    if (node.kind == Node::Kind::null) {
      out.reset();
      return;
    }
    T value{};
    Codec<T>::read(context, node, value);
    out = std::move(value);
  }
  static bool read_direct(Cursor& cursor, std::optional<T>& out) {
    // No other JSON value starts with n, so one character decides the case. A misspelt null still
    // fails, in value().
    if (cursor.next() == 'n') {
      Node node;
      out.reset();
      return cursor.value(node) && node.kind == Node::Kind::null;
    }
    T value{};
    if (!Codec<T>::read_direct(cursor, value)) {
      return false;
    }
    out = std::move(value);
    return true;
  }
  static void write(Writer& writer, const std::optional<T>& value) {
    if (value) {
      Codec<T>::write(writer, *value);
    } else {
      writer.null();
    }
  }
  static Json to_json(const std::optional<T>& value) {
    return value ? Codec<T>::to_json(*value) : Json(nullptr);
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static constexpr std::string_view expected = "a sequence";
  static void read(const ReadContext& context, const Node& node, std::vector<T>& out) {
    if (node.kind != Node::Kind::array) {
      context.invalid_type(node, expected);
    }
    // Filled apart from `out`, so an element that throws halfway leaves the caller's vector as it
    // was.
    std::vector<T> items;
    items.reserve(node.items.size());
    for (const auto& item : node.items) {
      T value{};
      Codec<T>::read(context, item, value);
      items.push_back(std::move(value));
    }
    out = std::move(items);
  }
  static bool read_direct(Cursor& cursor, std::vector<T>& out) {
    // The depth test comes before the bracket is taken and before enter(), so nesting is refused
    // at the limit before recursing any further.
    if (cursor.too_deep() || !cursor.take('[')) {
      return false;
    }
    cursor.enter();
    out.clear();
    // An empty array is settled here, because the loop reads an element before it looks for a
    // comma. After a comma another element must follow, so `[1,]` fails in the element's codec.
    if (!cursor.take(']')) {
      do {
        if (!Codec<T>::read_direct(cursor, out.emplace_back())) {
          return false;
        }
      } while (cursor.take(','));
      if (!cursor.take(']')) {
        return false;
      }
    }
    // Only a successful read gets here. A false return leaves the depth raised, so the cursor must
    // not be used for further reading after a failure.
    cursor.leave();
    return true;
  }
  static void write(Writer& writer, const std::vector<T>& value) {
    writer.begin_array();
    for (const auto& item : value) {
      Codec<T>::write(writer, item);
    }
    writer.end_array();
  }
  static Json to_json(const std::vector<T>& value) {
    Json array = Json::array();
    for (const auto& item : value) {
      array.push_back(Codec<T>::to_json(item));
    }
    return array;
  }
};

// A plain map: a key given twice keeps its last value.
template <>
struct Codec<std::map<std::string, std::string>> {
  using Map = std::map<std::string, std::string>;
  static constexpr std::string_view expected = "a map";
  static void read(const ReadContext& context, const Node& node, Map& out) {
    if (node.kind != Node::Kind::object) {
      context.invalid_type(node, expected);
    }
    Map map;
    for (const auto& member : node.members) {
      // `map[member.key]` finds the existing entry when a key repeats, and the read overwrites it.
      Codec<std::string>::read(context, member.value, map[member.key]);
    }
    out = std::move(map);
  }
  static bool read_direct(Cursor& cursor, Map& out) {
    if (cursor.too_deep() || !cursor.take('{')) {
      return false;
    }
    cursor.enter();
    out.clear();
    if (!cursor.take('}')) {
      do {
        std::string key;
        // The entry is created only once the key and colon have been read. For a repeated key
        // `out[key]` is the earlier string, which the string codec clears first, so
        // `{"a":"1","a":"2"}` gives "2", as the tree path does.
        if (!cursor.string(key) || !cursor.take(':') ||
            !Codec<std::string>::read_direct(cursor, out[key])) {
          return false;
        }
      } while (cursor.take(','));
      if (!cursor.take('}')) {
        return false;
      }
    }
    cursor.leave();
    return true;
  }
  static void write(Writer& writer, const Map& value) {
    writer.begin_object();
    for (const auto& [key, item] : value) {
      // These keys are data rather than names checked at build time, so they go through the
      // escaping key() and not plain_key().
      writer.key(key);
      writer.string(item);
    }
    writer.end_object();
  }
  static Json to_json(const Map& value) {
    Json object = Json::object();
    for (const auto& [key, item] : value) {
      object[key] = item;
    }
    return object;
  }
};

// One row of a record's table. The member's type is hidden behind plain function pointers, so
// fields of different types fit in one array. `key` is only a view: its characters must live as
// long as the table, as a string literal's do.
template <class Record>
struct Field {
  std::string_view key;
  Presence presence;
  void (*read)(const ReadContext&, const Node&, Record&);
  bool (*read_direct)(Cursor&, Record&);
  void (*write)(Writer&, const Record&);
  Json (*to_json)(const Record&);
};

namespace detail {
template <class M>
struct MemberTraits;
// Splits the type of a pointer to member into the record and the member's type, so field() needs
// only the pointer itself to work out both.
template <class R, class T>
struct MemberTraits<T R::*> {
  using Record = R;
  using Type = T;
};
}  // namespace detail

// Field keys are written without escaping, so they must be plain text; a key that is not stops
// the build here.
template <auto Member>
consteval auto field(std::string_view key, Presence presence = Presence::required) {
  if (!is_plain_text(key)) {
    throw "a field's key must be plain text";
  }
  using Traits = detail::MemberTraits<decltype(Member)>;
  using Record = typename Traits::Record;
  using Type = typename Traits::Type;
  // The lambdas capture nothing, because `Member` is a template argument; that is what lets them
  // convert to the function pointers of Field.
  return Field<Record>{
      key,
      presence,
      [](const ReadContext& context, const Node& node, Record& record) {
        Codec<Type>::read(context, node, record.*Member);
      },
      [](Cursor& cursor, Record& record) {
        return Codec<Type>::read_direct(cursor, record.*Member);
      },
      [](Writer& writer, const Record& record) { Codec<Type>::write(writer, record.*Member); },
      [](const Record& record) { return Codec<Type>::to_json(record.*Member); },
  };
}

// Both reading paths start from this value, so a key that is absent and not required leaves its
// member exactly as set here.
template <class Record>
Record initial_record() {
  if constexpr (requires { Schema<Record>::initial(); }) {
    return Schema<Record>::initial();
  } else {
    return Record{};
  }
}

template <HasSchema Record>
struct Codec<Record> {
  static constexpr std::string_view name = Schema<Record>::name;

  static std::string expected() { return "struct " + std::string(name); }

  // Works on a local record and assigns `out` last, so a failure anywhere leaves `out` unchanged.
  static void read(const ReadContext& context, const Node& node, Record& out) {
    const auto& fields = Schema<Record>::fields;
    // Taken from the type alone, which makes it a constant usable as an array size; the reference
    // has to be stripped because tuple_size does not accept one.
    constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
    Record record = initial_record<Record>();
    if (node.kind == Node::Kind::object) {
      std::array<bool, count> seen{};
      for (const auto& member : node.members) {
        for (std::size_t i = 0; i < count; ++i) {
          if (fields[i].key != member.key) {
            continue;
          }
          // Tested before the value is read, so a repeated key is reported even when its second
          // value has a wrong type. Repeated unknown keys never get here.
          if (seen[i]) {
            context.fail("duplicate field `" + member.key + "`", member.key_end);
          }
          seen[i] = true;
          fields[i].read(context, member.value, record);
          break;
        }
      }
      // Runs after all members, since keys may come in any order. With several required keys
      // missing, the first in table order is the one named.
      for (std::size_t i = 0; i < count; ++i) {
        if (!seen[i] && fields[i].presence == Presence::required) {
          context.fail("missing field `" + std::string(fields[i].key) + "`", node.end);
        }
      }
    } else if (node.kind == Node::Kind::array) {
      for (std::size_t i = 0; i < count; ++i) {
        if (i < node.items.size()) {
          fields[i].read(context, node.items[i], record);
        } else if (fields[i].presence != Presence::defaulted) {
          // With three fields and one item, the loop gets here at i = 1 if the second field is not
          // defaulted, and reports "invalid length 1" with "3 elements" expected. A defaulted
          // field is passed over, and the loop goes on to check the next one.
          context.fail("invalid length " + std::to_string(i) + ", expected " + expected() +
                           " with " + std::to_string(count) + " elements",
                       node.end);
        }
      }
      // Checked after the fields, so a bad value among the first `count` items is reported before
      // the surplus ones.
      if (node.items.size() > count) {
        context.fail("invalid length " + std::to_string(node.items.size()) +
                         ", expected fewer elements in array",
                     node.end);
      }
    } else {
      context.invalid_type(node, expected());
    }
    out = std::move(record);
  }

  // The object form only.
  static bool read_direct(Cursor& cursor, Record& out) {
    const auto& fields = Schema<Record>::fields;
    constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
    if (cursor.too_deep() || !cursor.take('{')) {
      return false;
    }
    cursor.enter();
    // Fills `out` in place rather than a local, and replaces whatever it held even if the read
    // then fails.
    out = initial_record<Record>();
    std::array<bool, count> seen{};
    std::string key;
    if (!cursor.take('}')) {
      do {
        key.clear();
        if (!cursor.string(key) || !cursor.take(':')) {
          return false;
        }
        std::size_t index = 0;
        // A linear search over the table; ending at `count` means the key is unknown.
        while (index < count && fields[index].key != key) {
          ++index;
        }
        if (index == count) {
          // The value must still be parsed to find where it ends, so malformed JSON under an
          // unknown key makes the read fail too.
          Node skipped;
          if (!cursor.value(skipped)) {
            return false;
          }
          // In a do-while loop this jumps to the condition, so the comma after the skipped value
          // is still taken.
          continue;
        }
        // A repeated known key gives up before its value is read; the tree path then words the
        // error.
        if (seen[index] || !fields[index].read_direct(cursor, out)) {
          return false;
        }
        seen[index] = true;
      } while (cursor.take(','));
      if (!cursor.take('}')) {
        return false;
      }
    }
    cursor.leave();
    // Only required keys matter here, since this path takes just the object form, in which the
    // other two kinds of presence behave alike.
    for (std::size_t i = 0; i < count; ++i) {
      if (!seen[i] && fields[i].presence == Presence::required) {
        return false;
      }
    }
    return true;
  }

  static void write(Writer& writer, const Record& record) {
    writer.begin_object();
    for (const auto& field : Schema<Record>::fields) {
      // Needs no escaping: field() has already refused, at build time, any key that would.
      writer.plain_key(field.key);
      field.write(writer, record);
    }
    writer.end_object();
  }

  static Json to_json(const Record& record) {
    Json object = Json::object();
    for (const auto& field : Schema<Record>::fields) {
      object[std::string(field.key)] = field.to_json(record);
    }
    return object;
  }
};

std::string failure_text(const ReadFailure& failure, const ReadContext& context);

// Catches ReadFailure only; any other exception, such as a failed allocation, passes through to
// the caller.
template <class T>
Result<T> read_node(const Node& node, bool with_positions) {
  const ReadContext context(with_positions);
  try {
    T value{};
    Codec<T>::read(context, node, value);
    return value;
  } catch (const ReadFailure& failure) {
    return fail(failure_text(failure, context));
  }
}

// A JSON text (a file, a keychain item, a decrypted store): errors carry line and column.
template <class T>
Result<T> read_text(std::string_view text) {
  {
    // The inner block ends the cursor and the half-filled value before the text is parsed again,
    // so nothing from the failed attempt carries over.
    Cursor cursor(text);
    T value{};
    // Without at_end(), a valid record followed by other characters would be accepted here, and
    // the tree path would never get to refuse it.
    if (Codec<T>::read_direct(cursor, value) && cursor.at_end()) {
      return value;
    }
  }
  auto node = parse_node(text);
  if (!node) {
    return fail(node.error().text());
  }
  // Reached with valid JSON that the direct path turned down: it may still succeed, as the array
  // form does, or fail with a precise message.
  return read_node<T>(*node, true);
}

// A value that arrived already parsed (a command argument).
template <class T>
Result<T> read_value(const Json& value) {
  auto node = node_from_json(value);
  if (!node) {
    return fail(node.error());
  }
  return read_node<T>(*node, false);
}

// `expected_size` only sets aside room in advance. Zero reserves nothing extra, and a guess that
// is too small still gives the full text, as the writer grows.
template <class T>
std::string write_compact(const T& value, std::size_t expected_size = 0) {
  Writer writer(Writer::Style::compact);
  writer.reserve(expected_size);
  Codec<T>::write(writer, value);
  return writer.take();
}

template <class T>
std::string write_pretty(const T& value) {
  Writer writer(Writer::Style::pretty);
  Codec<T>::write(writer, value);
  return writer.take();
}

// For JSON built key by key, whose keys come out sorted.
template <class T>
Json to_json(const T& value) {
  return Codec<T>::to_json(value);
}

}  // namespace halvorine::json
