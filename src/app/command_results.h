#pragma once

#include <string>
#include <string_view>

#include "common/json_record.h"
#include "common/result.h"

namespace halvorine {

// A record result written compactly in declaration order.
template <class T>
Result<std::string> record_result(Result<T> result) {
  if (!result) {
    return fail(result.error());
  }
  return json::write_compact(*result);
}

// A result of "nothing": JSON null.
inline Result<std::string> null_result(const Status& status) {
  if (!status) {
    return fail(status.error());
  }
  return std::string("null");
}

// The answer of a command whose operation this build does not have yet.
inline Result<std::string> not_available(std::string_view command) {
  return fail(std::string(command) + " is not available yet");
}

}  // namespace halvorine
