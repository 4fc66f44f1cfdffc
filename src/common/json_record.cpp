/*
 * Builds the error texts for record reading: describe puts the offending node into words,
 * invalid_type and invalid_value wrap those words in a message and throw it through fail, and
 * failure_text later adds the position if the context has positions.
 */
#include "common/json_record.h"

namespace halvorine::json {
namespace {

// A string's contents are shown quoted and escaped, so control characters in the input cannot
// break up the message; an array or object is named by its kind alone, however large it is.
std::string describe(const Node& node) {
  switch (node.kind) {
    case Node::Kind::null:
      return "null";
    case Node::Kind::boolean:
      return node.boolean ? "boolean `true`" : "boolean `false`";
    case Node::Kind::unsigned_integer:
      return "integer `" + std::to_string(node.unsigned_value) + "`";
    case Node::Kind::negative_integer:
      return "integer `" + std::to_string(node.negative_value) + "`";
    case Node::Kind::floating:
      return "floating point `" + dump(Json(node.floating_value)) + "`";
    case Node::Kind::string: {
      std::string text = "string ";
      append_quoted(text, node.text);
      return text;
    }
    case Node::Kind::array:
      return "sequence";
    case Node::Kind::object:
      return "map";
  }
  // Reached only for a kind outside the enumerators, since each of them returns above.
  return "value";
}

}  // namespace

void ReadContext::invalid_type(const Node& node, std::string_view expected) const {
  fail("invalid type: " + describe(node) + ", expected " + std::string(expected), node.end);
}

void ReadContext::invalid_value(const Node& node, std::string_view expected) const {
  fail("invalid value: " + describe(node) + ", expected " + std::string(expected), node.end);
}

std::string failure_text(const ReadFailure& failure, const ReadContext& context) {
  if (!context.with_positions()) {
    return failure.message;
  }
  return failure.message + " at line " + std::to_string(failure.position.line) + " column " +
         std::to_string(failure.position.column);
}

}  // namespace halvorine::json
