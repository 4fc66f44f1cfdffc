#pragma once

#include <mutex>
#include <utility>

#include "common/result.h"
#include "data/local_data.h"
#include "data/private_store.h"

namespace halvorine {

// Every writer of the conversation store (the conversation commands and the watches' chat
// records) reads, changes and writes the whole file inside one hold of the store mutex, so that a
// write made between another writer's read and write is never lost. `change` answers a Status; a
// refusal leaves the file as it was.
template <class Change>
Status update_conversation_store(LocalData& data, Change&& change) {
  std::lock_guard lock(data.conversation_store_mutex());
  auto store = load_conversation_store(data);
  if (!store) {
    return fail(store.error());
  }
  if (Status changed = std::forward<Change>(change)(*store); !changed) {
    return changed;
  }
  return save_conversation_store(data, *store);
}

// Writes `store` over the file without reading it, in turn with the other writers.
inline Status overwrite_conversation_store(LocalData& data, const ConversationStore& store) {
  std::lock_guard lock(data.conversation_store_mutex());
  return save_conversation_store(data, store);
}

// Readers take no lock: the file is only ever replaced whole by one rename, so a reader sees the
// old or the new store, never a mix, and never waits for a writer.
inline Result<ConversationStore> read_conversation_store(LocalData& data) {
  return load_conversation_store(data);
}

}  // namespace halvorine
