/*
 * Gives a command's body typed access to the JSON arguments of one call. The body asks for each
 * value by key and type, and a failed read throws a text naming the key and the command.
 */
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/json_record.h"

namespace halvorine {

// Thrown when a key of a command's arguments is missing or has the wrong type; the body does not
// run.
struct InvalidArguments : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class CommandArguments {
 public:
  // Copies neither the name nor the JSON, so both must outlive this object.
  CommandArguments(std::string_view command, const json::Json& arguments)
      : command_(command), arguments_(arguments) {}

  template <class T>
  T get(std::string_view key) const {
    const auto* value = find(key);
    if (value == nullptr) {
      throw InvalidArguments(prefix(key) + "command " + std::string(command_) +
                             " missing required key " + std::string(key));
    }
    auto read = json::read_value<T>(*value);
    if (!read) {
      throw InvalidArguments(prefix(key) + read.error());
    }
    return std::move(*read);
  }

 private:
  // Null also when the arguments are not a JSON object, which `get` then reports as a missing key.
  const json::Json* find(std::string_view key) const;
  std::string prefix(std::string_view key) const {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: ";
  }

  std::string_view command_;
  const json::Json& arguments_;
};

}  // namespace halvorine
