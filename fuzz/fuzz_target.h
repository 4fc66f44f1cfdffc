#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Every target defines this one entry point; libFuzzer (clang) or the mutation driver (g++)
// calls it with each input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace halvorine::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A finding: ends the run under the sanitizers' usual report.
[[noreturn]] void found(const char* what);

}  // namespace halvorine::fuzz
