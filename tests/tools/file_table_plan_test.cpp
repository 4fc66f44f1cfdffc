/*
 * Checks which parts of a page count as inline scripts, and how a set of files is planned into
 * streams and per-page script hashes. Both tests work on literal text, so no files are needed.
 */
#include "file_table_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvorine::embed {
namespace {

TEST(InlineScriptsTest, FindsTheTextOfInlineScriptElementsOnly) {
  using Scripts = std::vector<std::string_view>;
  // Some rows test where a tag name ends: </scripts> closes nothing and <scripts> opens nothing.
  // An empty element still gives one empty text, an unterminated one gives none.
  const struct {
    std::string_view html;
    Scripts scripts;
  } cases[] = {
      {"<script>a()</script>", {"a()"}},
      {"<SCRIPT type=module>b()</Script >", {"b()"}},
      {"<script src=x.js></script><script>c()</script>", {"c()"}},
      {"<script data-src=\"x\">d()</script>", {"d()"}},
      {"<script type=\"a>b\">e()</script>", {"e()"}},  // '>' inside a quoted value
      {"<script>f('</scripts>')</script>", {"f('</scripts>')"}},
      {"<!-- <script>g()</script> --><script>h()</script>", {"h()"}},
      {"<scripts>i()</scripts>", {}},
      {"<script>\n  j();\n</script>", {"\n  j();\n"}},
      {"<script></script>", {""}},
      {"<script>unterminated()", {}},
  };
  for (const auto& [html, scripts] : cases) {
    EXPECT_EQ(inline_scripts(html), scripts) << html;
  }
}

TEST(PlanFileTableTest, SharesStreamsAndSkipsPagesWithoutInlineScripts) {
  const std::vector<SourceFile> files = {
      {"/a.js", "same"},
      {"/b.js", "same"},
      {"/index.html", "<script src=a.js></script>"},
      {"/other.html", "<script>x</script>"},
  };
  const auto plan = plan_file_table(files);
  ASSERT_TRUE(plan) << plan.error();
  // Four files, but /a.js and /b.js have the same content and share a stream.
  EXPECT_EQ(plan->streams.size(), 3u);
  EXPECT_EQ(plan->entries[0].stream, plan->entries[1].stream);
  EXPECT_EQ(plan->script_hashes.size(), 2u);
  // Its only script has a src, so the page gets no entry at all.
  EXPECT_EQ(plan->page_hashes.count("/index.html"), 0u);
  EXPECT_EQ(plan->page_hashes.at("/other.html"), std::vector<std::string>{policy_hash("x")});
}

}  // namespace
}  // namespace halvorine::embed
