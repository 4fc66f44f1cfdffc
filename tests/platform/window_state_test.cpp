/*
 * Checks that a window state written to a file reads back field by field, and that a file without
 * a usable size gives no state at all. Each test has its own temporary directory and reuses one
 * file name in it, so a case reads what was written just before it.
 */
#include "platform/window_state.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace halvorine::platform {
namespace {

TEST(WindowStateTest, WrittenStateReadsBack) {
  testing::TempDir dir;
  const auto file = dir / kWindowStateFileName;
  // The cases include a negative x and a state with no position, which must come back empty and
  // not as 0.
  const WindowState states[] = {
      {.width = 1060, .height = 720, .x = 270, .y = 140, .maximized = false, .fullscreen = false},
      {.width = 800, .height = 600, .x = -20, .y = 0, .maximized = true, .fullscreen = false},
      {.width = 500, .height = 900, .x = {}, .y = {}, .maximized = false, .fullscreen = true},
  };
  for (const auto& state : states) {
    ASSERT_TRUE(write_window_state(file, state));
    const auto read = read_window_state(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->width, state.width);
    EXPECT_EQ(read->height, state.height);
    EXPECT_EQ(read->x, state.x);
    EXPECT_EQ(read->y, state.y);
    EXPECT_EQ(read->maximized, state.maximized);
    EXPECT_EQ(read->fullscreen, state.fullscreen);
  }
}

TEST(WindowStateTest, DamagedOrForeignFilesAreIgnored) {
  testing::TempDir dir;
  const auto file = dir / kWindowStateFileName;
  // This has to run before the loop writes anything, while the file does not exist yet.
  EXPECT_FALSE(read_window_state(file)) << "missing";
  // The last five are valid JSON objects that each fail at one point: no `main`, a width given as
  // text, a zero width, a negative height, and a height beyond the 32-bit range.
  const char* contents[] = {
      "",
      "not json",
      "[]",
      R"({"other":{"width":10,"height":10}})",
      R"({"main":{"width":"1060","height":720}})",
      R"({"main":{"width":0,"height":720}})",
      R"({"main":{"width":1060,"height":-5}})",
      R"({"main":{"width":1060,"height":99999999999}})",
  };
  for (const char* content : contents) {
    testing::write_text_file(file, content);
    EXPECT_FALSE(read_window_state(file)) << content;
  }
  // A position needs both coordinates; odd flags read as false.
  testing::write_text_file(file, R"({"main":{"width":900,"height":700,"x":5,"maximized":"yes"}})");
  const auto read = read_window_state(file);
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->x);
  EXPECT_FALSE(read->y);
  EXPECT_FALSE(read->maximized);
}

}  // namespace
}  // namespace halvorine::platform
