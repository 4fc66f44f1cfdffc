/*
 * Adapts the assistant, conversation and memory operations to the common handler signature. Each
 * handler reads its arguments, passes them on with the local data, and turns the outcome into JSON
 * text. All arguments are read before the operation is called, so a missing or mistyped key stops
 * the command before it has any effect.
 */
#include "app/command_handlers.h"

#include "app/command_results.h"
#include "assistant/assistant_command.h"
#include "assistant/chat_records.h"
#include "assistant/conversations.h"
#include "assistant/memory_document.h"
#include "data/conversation_record.h"

namespace halvorine {

Result<std::string> ask_assistant_command(Application& app, const CommandArguments& args) {
  const auto messages = args.get<std::vector<ChatInput>>("messages");
  return record_result(ask_assistant(*app.data, app.state.paused, messages));
}

Result<std::string> list_conversations_command(Application& app, const CommandArguments& /*args*/) {
  return record_result(list_conversations(*app.data));
}

Result<std::string> load_conversation_command(Application& app, const CommandArguments& args) {
  const auto id = args.get<std::string>("id");
  return record_result(load_conversation(*app.data, id));
}

Result<std::string> save_conversation_command(Application& app, const CommandArguments& args) {
  // Not const, unlike the other arguments, so that the record can be moved into the save; from a
  // const one, std::move would end in a copy.
  auto conversation = args.get<Conversation>("conversation");
  return record_result(save_conversation(*app.data, std::move(conversation)));
}

Result<std::string> rename_conversation_command(Application& app, const CommandArguments& args) {
  // Both keys must be there. An empty title is still a string, so it passes here and is left to
  // the operation.
  const auto id = args.get<std::string>("id");
  const auto title = args.get<std::string>("title");
  return record_result(rename_conversation(*app.data, id, title));
}

Result<std::string> delete_conversation_command(Application& app, const CommandArguments& args) {
  const auto id = args.get<std::string>("id");
  // There is no record to give back, so success is answered with JSON null.
  return null_result(delete_conversation(*app.data, id));
}

Result<std::string> clear_conversations_command(Application& app,
                                                const CommandArguments& /*args*/) {
  return null_result(clear_conversations(*app.data));
}

Result<std::string> get_memory_command(Application& app, const CommandArguments& /*args*/) {
  return record_result(fetch_memory_document(*app.data));
}

Result<std::string> save_memory_command(Application& app, const CommandArguments& args) {
  const auto memory = args.get<std::string>("memory");
  return record_result(save_memory(*app.data, memory));
}

}  // namespace halvorine
