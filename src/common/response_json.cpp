/*
 * Parses a reply body and puts a fixed prefix before the parser's error text.
 */
#include "common/response_json.h"

namespace halvorine {

Result<json::Json> decode_response_json(std::string_view body) {
  auto value = json::parse(body);
  if (!value) {
    return fail("error decoding response body: " + value.error());
  }
  return value;
}

}  // namespace halvorine
