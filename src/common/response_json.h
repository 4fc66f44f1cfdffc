#pragma once

#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace halvorine {

// A peer's reply body read as JSON; the error names the body and says where the reading stopped.
Result<json::Json> decode_response_json(std::string_view body);

}  // namespace halvorine
