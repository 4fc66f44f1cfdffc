// Lines of Codex's event stream: any line gives a text or nothing.
#include "agents/codex_invocation.h"
#include "common/unicode.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvorine;
  const auto line = fuzz::as_text(data, size);
  const auto text = codex_event_text(line);
  if (text && !unicode::is_valid(*text)) {
    fuzz::found("an event text is not UTF-8");
  }
  return 0;
}
