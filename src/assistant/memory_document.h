#pragma once

#include <cstddef>
#include <string>

#include "assistant/chat_records.h"
#include "common/result.h"
#include "data/local_data.h"

namespace halvorine {

inline constexpr const char* kMemoryNeedsPairing =
    "Pair this computer with your Halvorine account to use memory.md";
inline constexpr std::size_t kMemoryByteLimit = 16000;

// The document as the relay holds it; fields it lacks or gives with the wrong type read as empty,
// false and 0.
Result<MemoryDocument> fetch_memory_document(const LocalData& data);

// Replaces the document with `memory`, sent exactly as given, and returns the relay's copy.
Result<MemoryDocument> save_memory(const LocalData& data, const std::string& memory);

}  // namespace halvorine
