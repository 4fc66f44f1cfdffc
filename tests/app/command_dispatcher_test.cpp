/*
 * Checks the command table and dispatch_command against an application on a temporary directory
 * with secrets in memory. call() turns the callback into a plain return value with two layers: an
 * empty optional means the name is unknown, and a Result inside it holds the command's JSON text
 * or its error. The tests cover exact name matching, the wording of argument errors, an answer
 * from each command in the table and the records of a fresh installation.
 */
#include "app/command_dispatcher.h"

#include <gtest/gtest.h>

#include <future>

#include "app/command_table.h"
#include "data/settings_record.h"
#include "support/memory_secret_store.h"
#include "support/temp_dir.h"

namespace halvorine {
namespace {

class CommandDispatcherTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::shared_ptr<testing::MemorySecretStore> secrets =
      std::make_shared<testing::MemorySecretStore>();
  Application app{std::make_unique<LocalData>(dir.path(), secrets)};

  // Dispatches and waits for the answer; nullopt when the name is not a command.
  std::optional<Result<std::string>> call(std::string_view name, const json::Json& args) {
    // The callback shares ownership of the promise, so the promise lives as long as the callback
    // does, whichever thread answers.
    auto answer = std::make_shared<std::promise<Result<std::string>>>();
    auto future = answer->get_future();
    if (!dispatch_command(app, name, args,
                          [answer](Result<std::string> result) { answer->set_value(result); })) {
      // Returns without touching the future, since no answer will come for an unknown name and
      // get() would block for good.
      return std::nullopt;
    }
    return future.get();
  }
};

TEST_F(CommandDispatcherTest, KnowsExactlyTheTwentySixNames) {
  EXPECT_EQ(command_table().size(), 26u);
  int synchronous = 0;
  for (const auto& command : command_table()) {
    // The comparison adds 1 or 0, so this counts the synchronous commands; the other 16 of the 26
    // run in another mode.
    synchronous += command.mode == CommandMode::synchronous;
  }
  EXPECT_EQ(synchronous, 10);
  // Names must match exactly: a capital letter, a trailing space, an empty name and a missing last
  // letter are all unknown.
  for (const char* name : {"Load_settings", "load_settings ", "", "quit", "load_setting"}) {
    EXPECT_FALSE(call(name, json::Json::object())) << name;
  }
}

TEST_F(CommandDispatcherTest, InvalidArgumentsNameKeyAndCommand) {
  struct Case {
    const char* command;
    json::Json args;
    std::string error;
  };
  // One case for each kind of error: a wrong type, a number out of range, a missing argument, a
  // missing field inside an argument, and null in place of a string.
  const Case cases[] = {
      {"set_paused",
       {{"paused", "true"}},
       "invalid args `paused` for command `set_paused`: invalid type: string \"true\", expected a "
       "boolean"},
      {"sync_clocks",
       {{"cursor", -1}},
       "invalid args `cursor` for command `sync_clocks`: invalid value: integer `-1`, expected "
       "u64"},
      {"rename_conversation",
       {{"id", "x"}},
       "invalid args `title` for command `rename_conversation`: command rename_conversation "
       "missing required key title"},
      {"save_settings",
       {{"settings", json::Json::object()}},
       "invalid args `settings` for command `save_settings`: missing field `relayUrl`"},
      {"start_codex_job",
       {{"prompt", nullptr}, {"workspace", "/"}},
       "invalid args `prompt` for command `start_codex_job`: invalid type: null, expected a "
       "string"},
  };
  for (const auto& c : cases) {
    auto answer = call(c.command, c.args);
    // Bad arguments still count as an answer: the name was known, so the optional is filled and
    // the Result carries the error.
    ASSERT_TRUE(answer) << c.command;
    ASSERT_FALSE(*answer) << c.command;
    EXPECT_EQ(answer->error(), c.error);
  }
  // The refused `set_paused` must not have run: the text "true" is not taken for a boolean.
  EXPECT_FALSE(app.state.paused.load());
}

TEST_F(CommandDispatcherTest, EveryCommandAnswers) {
  // One object serves the whole table, so each command finds its arguments here and has to ignore
  // the others, "unknown" included. The relay URL names this machine, so the test needs no outside
  // host.
  const json::Json args = {
      {"actions", json::Json::array()},
      {"settings", json::parse(json::write_compact(AppSettings::make_default())).value()},
      {"messages", json::Json::array()},
      {"id", "x"},
      {"title", "t"},
      {"conversation", json::Json{{"id", "c"},
                                  {"title", "t"},
                                  {"createdAt", 1},
                                  {"updatedAt", 1},
                                  {"messages", json::Json::array()}}},
      {"memory", ""},
      {"prompt", "p"},
      {"workspace", "/"},
      {"paused", true},
      {"relayUrl", "http://127.0.0.1:9"},
      {"linkCode", "ABCD1234"},
      {"pairingId", "p"},
      {"pairingCode", "c"},
      {"cursor", 0},
      {"mutations", json::Json::array()},
      {"unknown", "ignored"},
  };
  // The commands run one after another on the same application, so one may fail because of what an
  // earlier one did, such as pausing. Hence an error is accepted, as long as it has a text.
  for (const auto& command : command_table()) {
    // Each answers, with its result or its own error text, never as an unknown command.
    auto answer = call(command.name, args);
    ASSERT_TRUE(answer) << command.name;
    if (!*answer) {
      EXPECT_FALSE(answer->error().empty()) << command.name;
    }
  }
}

TEST_F(CommandDispatcherTest, LoadSettingsAnswersTheRecord) {
  auto answer = call("load_settings", json::Json::object());
  ASSERT_TRUE(answer && *answer);
  // Nothing was saved in the new directory, so the defaults come back, in the exact text that
  // write_compact gives.
  EXPECT_EQ(**answer, json::write_compact(AppSettings::make_default()));
  auto status = call("account_link_status", json::Json::object());
  EXPECT_EQ(**status, R"({"accountReady":false,"watchCount":0,"watches":[]})");
}

}  // namespace
}  // namespace halvorine
