#pragma once

#include <string>

#include "common/json_record.h"

namespace halvorine {

// One chat message as a caller hands it in.
struct ChatInput {
  std::string role;
  std::string content;

  bool operator==(const ChatInput&) const = default;
};

}  // namespace halvorine

namespace halvorine::json {

template <>
struct Schema<ChatInput> {
  static constexpr std::string_view name = "ChatInput";
  static constexpr std::array fields{
      field<&ChatInput::role>("role"),
      field<&ChatInput::content>("content"),
  };
};

}  // namespace halvorine::json
