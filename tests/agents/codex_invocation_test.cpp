/*
 * Checks the two pure ends of a Codex run: the argument list built from a prompt and an optional
 * model, and the progress text taken from one line of the JSON event output. Both are table tests
 * without a process or shared state. An event that has nothing to show gives nullopt, which
 * differs from an empty text. Finished commands have a table of their own, because their text
 * combines the output with the exit code.
 */
#include "agents/codex_invocation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace halvorine {
namespace {

const std::vector<std::string> kBase = {
    "exec", "--json", "--color", "never", "--skip-git-repo-check", "--sandbox", "workspace-write"};

// Takes the tail of the expected list and puts the fixed arguments before it, working on a copy so
// that kBase stays the same for the next case.
std::vector<std::string> with_base(std::vector<std::string> rest) {
  auto arguments = kBase;
  arguments.insert(arguments.end(), rest.begin(), rest.end());
  return arguments;
}

TEST(CodexArgumentsTest, BuildsTheExecRunWithThePromptLast) {
  struct Case {
    std::string prompt;
    std::optional<std::string> model;
    std::vector<std::string> expected;
  };
  // The "--" ends option parsing, so prompts such as "--version" or "- fix X" stay plain text. A
  // model is trimmed before use, and one that is blank after trimming counts as no model, which
  // also leaves out the "--oss" arguments.
  const std::vector<Case> cases = {
      {"fix it", std::nullopt, with_base({"--", "fix it"})},
      {"fix it", " qwen3:8b ",
       with_base({"--oss", "--local-provider", "ollama", "--model", "qwen3:8b", "--", "fix it"})},
      {"fix it", "   ", with_base({"--", "fix it"})},
      {"fix it", "", with_base({"--", "fix it"})},
      {"- fix X\n- add Y", std::nullopt, with_base({"--", "- fix X\n- add Y"})},
      {"--version", std::nullopt, with_base({"--", "--version"})},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(codex_arguments(test.prompt, test.model), test.expected) << test.prompt;
  }
}

TEST(CodexEventTextTest, GivesTheProgressLineOfEachEvent) {
  struct Case {
    std::string line;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      // Not events.
      {"plain text", std::nullopt},
      {"[1]", std::nullopt},
      {R"({"type":"turn.started"} x)", std::nullopt},
      {R"({"type":5})", std::nullopt},
      {R"({"kind":"turn.started"})", std::nullopt},
      {R"({"type":"Turn.Started"})", std::nullopt},
      {R"({"type":"turn.completed","usage":{}})", std::nullopt},
      // Errors and turns.
      {R"(  {"type":"turn.started","extra":[1,2]}  )", "Planning and working\u2026"},
      {R"({"type":"error","message":"rate limited"})", "Codex error: rate limited"},
      {R"({"type":"error","message":5})", std::nullopt},
      // A repeated key counts with its last value.
      {R"({"type":"turn.started","message":"a","type":"error","message":"b"})", "Codex error: b"},
      {R"({"type":"turn.failed","error":{"message":"bad"}})", "Codex failed: bad"},
      {R"({"type":"turn.failed","error":"bad"})", std::nullopt},
      {R"({"type":"thread.started","thread_id":"0123456789ab-cdef-0123-4567-89abcdef0123"})",
       "Codex session 0123456789ab"},
      {R"({"type":"thread.started","thread_id":"\u00e9t\u00e9-\u00e9t\u00e9-\u00e9t\u00e9-x"})",
       "Codex session \u00e9t\u00e9-\u00e9t\u00e9-\u00e9t\u00e9-"},
      {R"({"type":"thread.started","thread_id":"short"})", "Codex session short"},
      {R"({"type":"thread.started"})", std::nullopt},
      // Items that start.
      {R"({"type":"item.started","item":{"type":"command_execution","command":"ls -la"}})",
       "Running: ls -la"},
      {R"({"type":"item.started","item":{"type":"command_execution"}})", std::nullopt},
      {R"({"type":"item.started","item":{"type":"mcp_tool_call","tool":"search"}})",
       "Using tool: search"},
      {R"({"type":"item.started","item":{"type":"mcp_tool_call"}})", "Using tool: external tool"},
      {R"({"type":"item.started","item":{"type":"agent_message","text":"x"}})", std::nullopt},
      {R"({"type":"item.started","item":"command_execution"})", std::nullopt},
      {R"({"type":"item.started"})", std::nullopt},
      // Items that complete.
      {R"({"type":"item.completed","item":{"type":"agent_message","text":"All set.\nBye"}})",
       "All set.\nBye"},
      {R"({"type":"item.completed","item":{"type":"mcp_tool_call","result":" done "}})", " done "},
      {R"({"type":"item.completed","item":{"type":"mcp_tool_call","result":"   "}})", std::nullopt},
      {R"({"type":"item.completed","item":{"type":"mcp_tool_call","result":{"content":[)"
       R"({"type":"text","text":"one"},{"type":"image","data":"x"},{"type":"text","text":"two"}]}}})",
       "one\ntwo"},
      {R"({"type":"item.completed","item":{"type":"mcp_tool_call","result":{"content":[)"
       R"({"type":"text","text":" "}]}}})",
       std::nullopt},
      {R"({"type":"item.completed","item":{"type":"mcp_tool_call","result":{"structured":1}}})",
       std::nullopt},
      {R"({"type":"item.completed","item":{"type":"mcp_tool_call","result":7}})", std::nullopt},
      {R"({"type":"item.completed","item":{"type":"file_change","text":"x"}})", std::nullopt},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(codex_event_text(test.line), test.expected) << test.line;
  }
}

TEST(CodexEventTextTest, SummarisesFinishedCommands) {
  // The members are spliced in right after the item's type, so each case starts with its own
  // comma, and the two closing braces end the item and the event.
  const auto command = [](const std::string& members) {
    return codex_event_text(R"({"type":"item.completed","item":{"type":"command_execution")" +
                            members + "}}");
  };
  struct Case {
    std::string members;
    std::optional<std::string> expected;
  };
  // Output is trimmed, and a non-zero code is added on a line of its own, while a zero code is
  // mentioned when there is no output. The code must be an integer that fits 64 signed bits: 2.5,
  // 2.0 and "2" are ignored, and so is 9223372036854775808, one above the maximum, while
  // -9223372036854775808 is the minimum and still counts.
  const std::vector<Case> cases = {
      {R"(,"aggregated_output":"  ok \n","exit_code":0)", "ok"},
      {R"(,"aggregated_output":"  ok \n","exit_code":2)", "ok\nCommand exited with code 2"},
      {R"(,"aggregated_output":"ok","exit_code":-1)", "ok\nCommand exited with code -1"},
      {R"(,"aggregated_output":"","exit_code":0)", "Command finished with exit code 0"},
      {R"(,"exit_code":3)", "Command finished with exit code 3"},
      {R"(,"aggregated_output":"")", std::nullopt},
      {R"(,"aggregated_output":"","exit_code":null)", std::nullopt},
      {R"(,"aggregated_output":"","exit_code":2.5)", std::nullopt},
      {R"(,"aggregated_output":"","exit_code":2.0)", std::nullopt},
      {R"(,"aggregated_output":"ok","exit_code":"2")", "ok"},
      {R"(,"aggregated_output":"ok","exit_code":9223372036854775808)", "ok"},
      {R"(,"aggregated_output":"ok","exit_code":-9223372036854775808)",
       "ok\nCommand exited with code -9223372036854775808"},
      {R"(,"aggregated_output":5,"exit_code":1)", "Command finished with exit code 1"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(command(test.members), test.expected) << test.members;
  }
}

}  // namespace
}  // namespace halvorine
