#include "app/command_table.h"

#include <array>
#include <vector>

#include "assistant/chat_records.h"
#include "data/conversation_record.h"
#include "data/relay_link.h"
#include "data/settings_file.h"

namespace halvorine {
namespace {

using Arguments = CommandArguments;

template <class T>
Result<std::string> record_result(Result<T> result) {
  if (!result) {
    return fail(result.error());
  }
  return json::write_compact(*result);
}

Result<std::string> null_result(Status status) {
  if (!status) {
    return fail(status.error());
  }
  return std::string("null");
}

// The answer of a command whose operation this build does not have yet.
Result<std::string> not_available(std::string_view command) {
  return fail(std::string(command) + " is not available yet");
}

Result<std::string> load_settings_command(Application& app, const Arguments&) {
  return record_result(load_settings(*app.data));
}

Result<std::string> save_settings_command(Application& app, const Arguments& args) {
  auto settings = args.get<AppSettings>("settings");
  return null_result(save_settings(*app.data, std::move(settings)));
}

Result<std::string> save_quick_actions_command(Application&, const Arguments& args) {
  (void)args.get<std::vector<QuickAction>>("actions");
  return not_available("save_quick_actions");
}

Result<std::string> get_update_status_command(Application&, const Arguments&) {
  return not_available("get_update_status");
}

Result<std::string> check_and_install_update_command(Application&, const Arguments&) {
  return not_available("check_and_install_update");
}

Result<std::string> runtime_status_command(Application&, const Arguments& args) {
  (void)args.get<AppSettings>("settings");
  return not_available("runtime_status");
}

Result<std::string> ask_assistant_command(Application&, const Arguments& args) {
  (void)args.get<std::vector<ChatInput>>("messages");
  return not_available("ask_assistant");
}

Result<std::string> list_conversations_command(Application&, const Arguments&) {
  return not_available("list_conversations");
}

Result<std::string> load_conversation_command(Application&, const Arguments& args) {
  (void)args.get<std::string>("id");
  return not_available("load_conversation");
}

Result<std::string> save_conversation_command(Application&, const Arguments& args) {
  (void)args.get<Conversation>("conversation");
  return not_available("save_conversation");
}

Result<std::string> rename_conversation_command(Application&, const Arguments& args) {
  (void)args.get<std::string>("id");
  (void)args.get<std::string>("title");
  return not_available("rename_conversation");
}

Result<std::string> delete_conversation_command(Application&, const Arguments& args) {
  (void)args.get<std::string>("id");
  return not_available("delete_conversation");
}

Result<std::string> clear_conversations_command(Application&, const Arguments&) {
  return not_available("clear_conversations");
}

Result<std::string> get_memory_command(Application&, const Arguments&) {
  return not_available("get_memory");
}

Result<std::string> save_memory_command(Application&, const Arguments& args) {
  (void)args.get<std::string>("memory");
  return not_available("save_memory");
}

Result<std::string> start_codex_job_command(Application&, const Arguments& args) {
  (void)args.get<std::string>("prompt");
  (void)args.get<std::string>("workspace");
  return not_available("start_codex_job");
}

Result<std::string> list_jobs_command(Application&, const Arguments&) {
  return not_available("list_jobs");
}

Result<std::string> cancel_job_command(Application&, const Arguments& args) {
  (void)args.get<std::string>("id");
  return not_available("cancel_job");
}

Result<std::string> retry_job_command(Application&, const Arguments& args) {
  (void)args.get<std::string>("id");
  return not_available("retry_job");
}

Result<std::string> set_paused_command(Application&, const Arguments& args) {
  (void)args.get<bool>("paused");
  return not_available("set_paused");
}

Result<std::string> account_link_status_command(Application& app, const Arguments&) {
  return json::write_compact(account_link_status(*app.data));
}

Result<std::string> link_pebble_code_command(Application&, const Arguments& args) {
  (void)args.get<std::string>("relayUrl");
  (void)args.get<std::string>("linkCode");
  return not_available("link_pebble_code");
}

Result<std::string> create_pairing_command(Application&, const Arguments& args) {
  (void)args.get<std::string>("relayUrl");
  return not_available("create_pairing");
}

Result<std::string> claim_account_pairing_command(Application&, const Arguments& args) {
  (void)args.get<std::string>("relayUrl");
  (void)args.get<std::string>("pairingId");
  (void)args.get<std::string>("pairingCode");
  return not_available("claim_account_pairing");
}

Result<std::string> sync_clocks_command(Application&, const Arguments& args) {
  (void)args.get<std::uint64_t>("cursor");
  return not_available("sync_clocks");
}

Result<std::string> mutate_clocks_command(Application&, const Arguments& args) {
  (void)args.get<std::vector<json::Json>>("mutations");
  (void)args.get<std::uint64_t>("cursor");
  return not_available("mutate_clocks");
}

constexpr auto sync = CommandMode::synchronous;
constexpr auto async = CommandMode::asynchronous;

constexpr std::array kCommands{
    Command{"load_settings", sync, load_settings_command},
    Command{"save_settings", sync, save_settings_command},
    Command{"save_quick_actions", async, save_quick_actions_command},
    Command{"get_update_status", sync, get_update_status_command},
    Command{"check_and_install_update", async, check_and_install_update_command},
    Command{"runtime_status", async, runtime_status_command},
    Command{"ask_assistant", async, ask_assistant_command},
    Command{"list_conversations", sync, list_conversations_command},
    Command{"load_conversation", sync, load_conversation_command},
    Command{"save_conversation", sync, save_conversation_command},
    Command{"rename_conversation", sync, rename_conversation_command},
    Command{"delete_conversation", sync, delete_conversation_command},
    Command{"clear_conversations", sync, clear_conversations_command},
    Command{"get_memory", async, get_memory_command},
    Command{"save_memory", async, save_memory_command},
    Command{"start_codex_job", async, start_codex_job_command},
    Command{"list_jobs", async, list_jobs_command},
    Command{"cancel_job", async, cancel_job_command},
    Command{"retry_job", async, retry_job_command},
    Command{"set_paused", async, set_paused_command},
    Command{"account_link_status", sync, account_link_status_command},
    Command{"link_pebble_code", async, link_pebble_code_command},
    Command{"create_pairing", async, create_pairing_command},
    Command{"claim_account_pairing", async, claim_account_pairing_command},
    Command{"sync_clocks", async, sync_clocks_command},
    Command{"mutate_clocks", async, mutate_clocks_command},
};

}  // namespace

std::span<const Command> command_table() { return kCommands; }

}  // namespace halvorine
