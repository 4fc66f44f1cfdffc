// The JSON reader and the record readers on top of it: any text gives a value or an error.
#include "common/json_node.h"
#include "common/json_record.h"
#include "data/agent_job.h"
#include "data/settings_record.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvorine;
  const auto text = fuzz::as_text(data, size);
  auto node = json::parse_node(text);
  if (node) {
    // What was read can be written and read again to the same value.
    const auto value = json::json_from_node(*node);
    auto again = json::parse(json::dump(value));
    if (!again || *again != value) {
      fuzz::found("a parsed value does not survive writing and reading again");
    }
    (void)json::read_value<AppSettings>(value);
  }
  (void)json::read_text<AppSettings>(text);
  (void)json::read_text<std::vector<AgentJob>>(text);
  return 0;
}
