#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"
#include "data/agent_job.h"
#include "data/conversation_record.h"
#include "data/local_data.h"

namespace halvorine {

inline constexpr const char* kConversationStoreFile = "conversations.v1.enc";
inline constexpr const char* kJobStoreFile = "jobs.v1.enc";
// A damaged job store is moved here (then ".1", ".2"…) before a save writes a new one.
inline constexpr const char* kUnreadableJobStoreFile = "jobs.v1.enc.unreadable";

using JobMap = std::map<std::string, AgentJob>;

// The 32-byte store key from the keychain; made and saved once when the keychain has no item.
Result<SecretBytes> private_store_key(LocalData& data);

// Opens a sealed envelope (the JSON text of a store file) into the payload's JSON text.
Result<std::string> decrypt_private_json(std::string_view envelope_text, ByteView key);

Result<ConversationStore> load_conversation_store(LocalData& data);
Status save_conversation_store(LocalData& data, const ConversationStore& store);
Result<std::vector<AgentJob>> load_saved_jobs(LocalData& data);
// Whether a load failed because of the file's content (not a store, or one that does not open
// with the key), rather than because the key or the file could not be reached.
bool is_damaged_store_error(std::string_view error);
// Callers hold the job table's lock, which orders the saves.
Status save_jobs(LocalData& data, const JobMap& jobs);

}  // namespace halvorine
