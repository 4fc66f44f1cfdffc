#pragma once

#include <vector>

#include "assistant/chat_records.h"
#include "common/result.h"
#include "data/local_data.h"
#include "data/settings_record.h"

namespace halvorine {

inline constexpr const char* kCloudEmptyReply = "Halvorine cloud returned an empty reply";

// Asks the maker's cloud assistant through the relay with the flattened conversation; the cloud
// may add a proposed memory update. Needs a relay link. Blocks until the relay answers.
Result<AssistantReply> ask_openrouter(const LocalData& data, const std::vector<ChatInput>& messages,
                                      const AppSettings& settings);

}  // namespace halvorine
