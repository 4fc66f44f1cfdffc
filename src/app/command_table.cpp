/*
 * Ties each command name to its handler and to the way it runs. The dispatcher searches the rows
 * by name, and the mode of the row found decides whether the handler runs inside the dispatch call
 * or as a task on the command pool.
 */
#include "app/command_table.h"

#include <array>

#include "app/command_handlers.h"

namespace halvorine {
namespace {

constexpr auto sync = CommandMode::synchronous;
constexpr auto async = CommandMode::asynchronous;

// A new command needs a row here and a declaration in the handlers' header; the array's size
// follows from the rows. Names must differ, since the search stops at the first match. A `sync`
// row holds up the calling thread until its handler is done.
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

// The span views an array with static storage, so a pointer to a row stays valid after the lookup,
// which queued tasks depend on.
std::span<const Command> command_table() {
  return kCommands;
}

}  // namespace halvorine
