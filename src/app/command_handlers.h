/*
 * Declares the handlers that the command table points to, all with one signature so that a plain
 * function pointer can hold any of them. The dispatcher calls them on its caller's thread or on
 * the command pool, as the table says, and turns what they throw into error replies.
 */
#pragma once

#include "app/application.h"
#include "app/command_arguments.h"
#include "common/result.h"

namespace halvorine {

// The body of each interface command: reads its arguments (throwing InvalidArguments) and runs
// the owning operation, answering its result as JSON text.

Result<std::string> load_settings_command(Application& app, const CommandArguments& args);
Result<std::string> save_settings_command(Application& app, const CommandArguments& args);

// Answers on the calling thread, while the update run below goes to the pool, so a status can be
// asked for during a run.
Result<std::string> get_update_status_command(Application& app, const CommandArguments& args);
Result<std::string> check_and_install_update_command(Application& app,
                                                     const CommandArguments& args);
Result<std::string> runtime_status_command(Application& app, const CommandArguments& args);

// The assistant and the two memory commands run on the pool; the conversation commands between
// them finish before the dispatch call returns.
Result<std::string> ask_assistant_command(Application& app, const CommandArguments& args);
Result<std::string> list_conversations_command(Application& app, const CommandArguments& args);
Result<std::string> load_conversation_command(Application& app, const CommandArguments& args);
Result<std::string> save_conversation_command(Application& app, const CommandArguments& args);
Result<std::string> rename_conversation_command(Application& app, const CommandArguments& args);
Result<std::string> delete_conversation_command(Application& app, const CommandArguments& args);
Result<std::string> clear_conversations_command(Application& app, const CommandArguments& args);
Result<std::string> get_memory_command(Application& app, const CommandArguments& args);
Result<std::string> save_memory_command(Application& app, const CommandArguments& args);

// The job commands all run on the pool, so one may overlap a synchronous command and must reach
// shared state in a way that allows it.
Result<std::string> start_codex_job_command(Application& app, const CommandArguments& args);
Result<std::string> list_jobs_command(Application& app, const CommandArguments& args);
Result<std::string> cancel_job_command(Application& app, const CommandArguments& args);
Result<std::string> retry_job_command(Application& app, const CommandArguments& args);
Result<std::string> set_paused_command(Application& app, const CommandArguments& args);

// Runs on the pool, unlike save_settings, so the two can be under way at the same time.
Result<std::string> save_quick_actions_command(Application& app, const CommandArguments& args);
Result<std::string> account_link_status_command(Application& app, const CommandArguments& args);
Result<std::string> link_pebble_code_command(Application& app, const CommandArguments& args);
Result<std::string> create_pairing_command(Application& app, const CommandArguments& args);
Result<std::string> claim_account_pairing_command(Application& app, const CommandArguments& args);
Result<std::string> sync_clocks_command(Application& app, const CommandArguments& args);
Result<std::string> mutate_clocks_command(Application& app, const CommandArguments& args);

}  // namespace halvorine
