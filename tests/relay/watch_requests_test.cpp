/*
 * Sends watch requests as JSON through the answering function and checks the replies, along with
 * what they leave behind in the application: jobs, fired cancellers and stored conversations.
 * Status, cancel and stop requests are answered from shared state, codex requests pass a series of
 * checks first, and requests without a usable kind are treated as questions for the model. The
 * pause flag is shared state that blocks some kinds and not others. Smaller tests cover the
 * helpers for prompts, request ids and pinned quick actions.
 */
#include "relay/watch_requests.h"

#include <gtest/gtest.h>

#include "app/app_contexts.h"
#include "data/settings_file.h"
#include "support/fake_ollama.h"
#include "support/memory_secret_store.h"
#include "support/temp_dir.h"

namespace halvorine::relay {
namespace {

// Each test gets its own application on a temporary directory with secrets held in memory, so
// settings and jobs do not carry over from one test to the next.
class WatchRequestsTest : public ::testing::Test {
 protected:
  json::Json answer(const json::Json& request) {
    return answer_watch_request(context, watch, request);
  }

  // ASSERT_TRUE needs a function returning void and leaves only this helper, so a failed save is
  // reported while the calling test runs on.
  void save(const AppSettings& settings) { ASSERT_TRUE(save_settings(*app.data, settings)); }

  // These settings get through the codex checks up to the last one. The action names no workspace,
  // so the default applies, and that lies outside the only allowed root. No case can therefore
  // start a real agent.
  AppSettings codex_ready_settings() {
    auto settings = AppSettings::make_default();
    settings.workspaceRoots = {dir.path().string()};
    settings.agentPolicies["terminal"] = "allow";
    settings.agentPolicies["edit"] = "allow";
    settings.quickActions.push_back({"fix", "Fix", "codex", "Fix it", "", 0, false, true});
    settings.defaultRemoteWorkspace = "/somewhere/else";
    return settings;
  }

  // The job goes straight into the shared table without a process behind it; an existing id is
  // overwritten.
  void add_job(const std::string& id, const std::string& status) {
    (*app.state.jobs.lock())[id] = AgentJob{id, "p", "/w", status, "", 1, std::nullopt};
  }

  testing::TempDir dir;
  // Members are built in this order and destroyed in reverse: the data needs the directory, and
  // the context below is made from the application.
  Application app{std::make_unique<LocalData>(dir.path() / "data",
                                              std::make_shared<testing::MemorySecretStore>())};
  RelayContext context = relay_context(app);
  LinkedWatch watch{"watch-1", "Wrist", "secret", 1};
};

TEST_F(WatchRequestsTest, StatusCountsRunningJobsOnlyEvenWhilePaused) {
  // Comparing the whole object also shows that a status reply carries no requestId and no state.
  EXPECT_EQ(answer({{"kind", "status"}}),
            json::Json({{"reply", "0 agent jobs running."}, {"status", "Mac connected"}}));
  add_job("a", "running");
  EXPECT_EQ(answer({{"kind", "status"}})["reply"], "1 agent job running.");
  add_job("b", "running");
  add_job("c", "queued");
  // Two jobs run and one is queued, so the count must be 2, and the pause must not block the
  // answer.
  app.state.paused = true;
  EXPECT_EQ(answer({{"kind", "status"}})["reply"], "2 agent jobs running.");
}

TEST_F(WatchRequestsTest, CancelCurrentFiresOneCanceller) {
  const json::Json nothing = answer({{"kind", "cancel_current"}, {"requestId", "x"}});
  EXPECT_EQ(nothing, json::Json({{"reply", "There is no Codex task to cancel."},
                                 {"requestId", "x"},
                                 {"state", "completed"},
                                 {"status", "Nothing running"}}));
  // The test keeps its own reference to the signal, so it can still ask whether it fired after the
  // request has been handled.
  auto signal = std::make_shared<CancelSignal>();
  (*app.state.cancellers.lock())["job"] = signal;
  const json::Json cancelled = answer({{"kind", "cancel_current"}});
  EXPECT_EQ(cancelled["status"], "Task cancelled");
  EXPECT_EQ(cancelled["state"], "cancelled");
  // A request without an id gets null back, not a missing field.
  EXPECT_EQ(cancelled["requestId"], nullptr);
  EXPECT_TRUE(signal->fired());
}

TEST_F(WatchRequestsTest, CodexChecksComeInOrder) {
  struct Case {
    const char* name;
    std::function<void(AppSettings&)> change;
    const char* status;
    const char* state;
  };
  // Each case before the last spoils one setting. Apart from the one without a workspace, they
  // also keep the default outside the roots, so their own check has to answer before that one
  // does.
  const Case cases[] = {
      {"chat template", [](AppSettings& s) { s.quickActions.back().kind = "chat"; },
       "Template unavailable", "failed"},
      {"not pinned", [](AppSettings& s) { s.quickActions.back().showOnPebble = false; },
       "Template unavailable", "failed"},
      {"not autonomous", [](AppSettings& s) { s.autonomous = false; }, "Remote work disabled",
       "failed"},
      {"edit asks", [](AppSettings& s) { s.agentPolicies["edit"] = "ask"; },
       "Approval needed on Mac", "approval_required"},
      {"terminal missing", [](AppSettings& s) { s.agentPolicies.erase("terminal"); },
       "Approval needed on Mac", "approval_required"},
      {"no workspace",
       [](AppSettings& s) {
         // A workspace of blanks counts as none, and with the default cleared as well there is
         // nothing left to fall back on.
         s.quickActions.back().workspace = "   ";
         s.defaultRemoteWorkspace.clear();
       },
       "Choose a workspace", "approval_required"},
      {"outside the roots", [](AppSettings&) {}, "Could not start Codex", "failed"},
  };
  for (const auto& c : cases) {
    auto settings = codex_ready_settings();
    c.change(settings);
    save(settings);
    const auto reply = answer({{"kind", "codex"}, {"templateId", "fix"}, {"requestId", 5}});
    EXPECT_EQ(reply["status"], c.status) << c.name;
    EXPECT_EQ(reply["state"], c.state) << c.name;
    EXPECT_EQ(reply["requestId"], 5) << c.name;
  }
  // None of the refusals may leave a job entry behind.
  EXPECT_TRUE(app.state.jobs.lock()->empty());
}

TEST_F(WatchRequestsTest, PausedRefusesCodexAndAsk) {
  app.state.paused = true;
  // "Status" with a capital is not the status kind, so it is refused during a pause like the
  // others.
  for (const char* kind : {"codex", "ask", "Status"}) {
    EXPECT_EQ(answer({{"kind", kind}}),
              json::Json({{"reply", "Open Halvorine on your Mac to resume agents."},
                          {"status", "Paused"}}));
  }
  // stop_all is still answered while paused, and its reply leaves out the requestId it was given.
  EXPECT_EQ(answer({{"kind", "stop_all"}, {"requestId", 7}}),
            json::Json({{"reply", "All agent execution is paused on your Mac."},
                        {"status", "Agents paused"}}));
}

TEST_F(WatchRequestsTest, AskUsesTheDefaultQuestionAndRecordsTheExchange) {
  test_support::FakeOllama ollama;
  ollama.set_chat_reply(test_support::OllamaReply::answer("All quiet."));
  auto settings = AppSettings::make_default();
  settings.ollamaUrl = ollama.url();
  save(settings);

  // A null, an array and an object with a numeric kind all end up as questions, and the missing or
  // empty prompt is replaced by the default one.
  for (const json::Json& request :
       {json::Json(nullptr), json::Json::array(), json::Json({{"kind", 3}, {"prompt", ""}})}) {
    const auto reply = answer(request);
    EXPECT_EQ(reply, json::Json({{"reply", "All quiet."},
                                 {"requestId", nullptr},
                                 {"state", "completed"},
                                 {"status", "Answered"}}));
  }
  const auto body = json::parse(ollama.chat_bodies().back());
  ASSERT_TRUE(body);
  // The model receives the question with the length instruction added, while the conversation
  // checked below stores the question alone.
  const std::string sent = (*body)["messages"].back()["content"];
  EXPECT_EQ(sent,
            "What is happening with my agents?\n\n(Answer in under 450 characters, plain text, "
            "no markdown \u2014 this is read on a small watch screen.)");

  auto store = load_conversation_store(*app.data);
  ASSERT_TRUE(store);
  // The three exchanges share one conversation instead of opening a new one each.
  ASSERT_EQ(store->conversations.size(), 1u);
  const auto& messages = store->conversations[0].messages;
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[0].content, "What is happening with my agents?");
  EXPECT_EQ(messages[1].content, "All quiet.");
  EXPECT_EQ(messages[1].origin, "ollama");

  ollama.set_chat_reply(test_support::OllamaReply::error(500, "model not found"));
  // A prompt of blanks with no kind is still a question; the model's error turns into a failed
  // reply that keeps the request id.
  const auto failed = answer({{"prompt", "   "}, {"requestId", 9}});
  EXPECT_EQ(failed["status"], "Error");
  EXPECT_EQ(failed["state"], "failed");
  EXPECT_EQ(failed["requestId"], 9);
}

TEST(WatchAgentPromptTest, DetailsAreTrimmedAndCut) {
  const QuickAction action{"id", "L", "codex", "Base", "", 0, false, true};
  // Details made only of whitespace add neither text nor heading.
  EXPECT_EQ(watch_agent_prompt(action, " \n\t "), "Base");
  EXPECT_EQ(watch_agent_prompt(action, "  more  "),
            "Base\n\nAdditional details from Pebble dictation:\nmore");
  std::string long_details;
  // Each "ü" takes two bytes in UTF-8, so 1500 of them make 3000 bytes. The expected cut at 2000
  // bytes keeps 1000 whole letters and splits none.
  for (int i = 0; i < 1500; ++i) {
    long_details += "ü";
  }
  const auto prompt = watch_agent_prompt(action, long_details);
  EXPECT_EQ(prompt,
            "Base\n\nAdditional details from Pebble dictation:\n" + long_details.substr(0, 2000));
}

TEST(FollowerRequestIdTest, OnlyNonNegativeIntegers) {
  EXPECT_EQ(follower_request_id(*json::parse("42")), 42u);
  // The largest unsigned 64-bit value must come through exactly.
  EXPECT_EQ(follower_request_id(*json::parse("18446744073709551615")), 18446744073709551615u);
  // 1.0 and 1e2 are whole in value but parse as floating-point numbers, so they give 0 like the
  // negative number and the other types.
  for (const char* text : {"\"abc\"", "-1", "1.0", "1e2", "null", "[]"}) {
    EXPECT_EQ(follower_request_id(*json::parse(text)), 0u) << text;
  }
}

TEST_F(WatchRequestsTest, AtMostFivePinnedQuickActionsInListOrder) {
  auto settings = AppSettings::make_default();
  // The default actions are removed first, since pinned ones among them would take up places.
  settings.quickActions.clear();
  // Only a1 is not pinned, which leaves six candidates. The first five are a0, a2, a3, a4 and a5,
  // and a6 falls off the end.
  for (int i = 0; i < 7; ++i) {
    settings.quickActions.push_back(
        {"a" + std::to_string(i), "A", "chat", "", "", 0, false, i != 1});
  }
  save(settings);
  json::Json reply = json::Json::object();
  attach_quick_actions(*app.data, reply);
  ASSERT_EQ(reply["quickActions"].size(), 5u);
  EXPECT_EQ(reply["quickActions"][0]["id"], "a0");
  EXPECT_EQ(reply["quickActions"][1]["id"], "a2");
  // The dumped text fixes the field names, their sorted order and the presence of empty fields.
  EXPECT_EQ(json::dump(reply["quickActions"][0]),
            R"({"confirm":false,"durationSeconds":0,"id":"a0","kind":"chat","label":"A",)"
            R"("prompt":"","showOnPebble":true,"workspace":""})");
}

}  // namespace
}  // namespace halvorine::relay
