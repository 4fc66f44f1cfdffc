/*
 * Reads and replaces the user's memory document through the relay. Both calls first ask for the
 * relay link, so without one the pairing message comes back and nothing is sent. Later failures
 * keep their stage apart: no answer, a status outside success, or a body that does not decode.
 * Saving ends with a fetch, so both return a document built by the same lenient reader.
 */
#include "assistant/memory_document.h"

#include "common/http_status.h"
#include "common/response_json.h"
#include "common/unicode.h"
#include "data/relay_link.h"
#include "data/relay_request.h"

namespace halvorine {
namespace {

constexpr const char* kMemoryPath = "/v1/memory";

MemoryDocument document_from_reply(const json::Json& reply) {
  MemoryDocument document;
  // A reply that is valid JSON but no object, such as a list, gives the default document and not
  // an error.
  if (!reply.is_object()) {
    return document;
  }
  if (const auto memory = reply.find("memory"); memory != reply.end() && memory->is_string()) {
    document.memory = memory->get<std::string>();
  }
  if (const auto enabled = reply.find("enabled"); enabled != reply.end() && enabled->is_boolean()) {
    document.enabled = enabled->get<bool>();
  }
  // Only a JSON integer that fits: negative numbers, fractions and exponents read as 0.
  if (const auto updated = reply.find("updated_at");
      updated != reply.end() && updated->is_number_unsigned()) {
    document.updatedAt = updated->get<std::uint64_t>();
  }
  return document;
}

}  // namespace

Result<MemoryDocument> fetch_memory_document(const LocalData& data) {
  auto link = relay_link(data);
  if (!link) {
    return fail(kMemoryNeedsPairing);
  }
  auto response = send_relay_request(*link, "GET", kMemoryPath);
  if (!response) {
    return fail("Memory is unavailable: " + response.error());
  }
  if (!is_success_status(response->status)) {
    return fail("Memory returned " + http_status_text(response->status));
  }
  auto reply = decode_response_json(response->body);
  if (!reply) {
    return fail(reply.error());
  }
  return document_from_reply(*reply);
}

Result<MemoryDocument> save_memory(const LocalData& data, const std::string& memory) {
  // The limit counts bytes: 8000 two-byte letters make exactly 16000 and pass. White space alone
  // is refused too.
  if (memory.size() > kMemoryByteLimit || unicode::is_blank(memory)) {
    return fail("Memory must contain 1 to 16000 UTF-8 bytes");
  }
  auto link = relay_link(data);
  if (!link) {
    return fail(kMemoryNeedsPairing);
  }
  const json::Json body = {{"memory", memory}};
  auto response = send_relay_request(*link, "PUT", kMemoryPath, json::dump(body));
  if (!response) {
    return fail("Memory could not be saved: " + response.error());
  }
  if (!is_success_status(response->status)) {
    return fail("Memory could not be saved (" + http_status_text(response->status) + ")");
  }
  // The body of the PUT reply is not used. If this second request fails, the caller gets an error
  // although the relay has already accepted the new text.
  return fetch_memory_document(data);
}

}  // namespace halvorine
