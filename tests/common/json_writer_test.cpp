/*
 * Checks the lower layer of JSON writing: append_quoted for single strings, and a Writer that
 * passes its output to a sink piece by piece. Edge cases have their expected text in a table,
 * while long and mixed texts are compared with the Json library's own dump. The pieces a sink
 * receives must join to exactly what write_compact returns, and they are compared only after
 * finish(), since the end of the text may be held back until then.
 */
#include "common/json_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json_record.h"
#include "data/conversation_record.h"

namespace halvorine::json {
namespace {

// append_quoted adds to the string it is given, so each call here starts with an empty one.
std::string as_quoted(std::string_view text) {
  std::string out;
  append_quoted(out, text);
  return out;
}

TEST(AppendQuoted, EscapesWhatJsonNeedsAndRepairsInvalidText) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // Eight letters place the specials at offsets 8, 17 and 23, which are the first, second and last
  // places of an eight-byte word.
  const std::string eight = "abcdefgh";
  // The string with \x00 needs its explicit length, or it would end at the first byte. A sequence
  // cut short, E2 82, becomes one U+FFFD as a whole. ED A0 cannot begin any character, so each of
  // the three surrogate bytes gets its own.
  const Case cases[] = {
      {"empty", "", R"("")"},
      {"plain", "plain text", R"("plain text")"},
      {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
      {"named controls", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"other controls", std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"delete stays", "\x7f", "\"\x7f\""},
      {"specials at every place of a word", eight + "\"" + eight + "\n" + eight.substr(3) + "\\",
       "\"" + eight + "\\\"" + eight + "\\n" + eight.substr(3) + "\\\\\""},
      {"valid multi-byte text", "caf\u00e9 \u20ac \U0001F600", "\"caf\u00e9 \u20ac \U0001F600\""},
      {"stray continuation byte",
       "ab\x80"
       "cd",
       "\"ab\uFFFDcd\""},
      {"cut sequence at the end", eight + "\xE2\x82", "\"" + eight + "\uFFFD\""},
      {"surrogate in UTF-8", "\xED\xA0\x80", "\"\uFFFD\uFFFD\uFFFD\""},
      {"invalid text with escapes", "\"\xff\n",
       R"("\")"
       "\uFFFD"
       R"(\n")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(as_quoted(c.text), c.expected) << c.name;
  }
}

TEST(AppendQuoted, AgreesWithAnotherWriterOnValidText) {
  std::string text;
  for (int code = 1; code < 0x80; ++code) {
    text.push_back(static_cast<char>(code));
    text += "\u00e9\u4e2d";
  }
  for (std::size_t start = 0; start < 40; ++start) {
    // Each group is 1 + 2 + 3 = 6 bytes, so a start at a multiple of 3 falls between characters.
    // The end does not: 200 bytes from 0 are 33 groups and 2 bytes, which cuts the é in half. That
    // is why the dump below uses replace, as strict would throw.
    const std::string piece = text.substr(start * 3, 200);
    const std::string valid = Json(piece).dump(-1, ' ', false, Json::error_handler_t::replace);
    EXPECT_EQ(as_quoted(piece), valid) << start;
  }
}

TEST(AppendQuoted, LongTextsAreEscapedWholeAcrossBlocks) {
  // Long text is escaped a few thousand bytes at a time: sequences and escapes that fall on the
  // seams must come out as if it were one piece.
  const std::string unit = "plain run of text \"quoted\" caf\u00e9 \u20ac \U0001F600\n\t";
  std::string text;
  while (text.size() < 20000) {
    text += unit;
  }
  // Each extra dash moves the text by one byte, so over the loop a seam meets every position of
  // the repeating unit.
  for (std::size_t shift = 0; shift < unit.size(); ++shift) {
    const std::string piece = std::string(shift, '-') + text;
    const std::string valid = Json(piece).dump(-1, ' ', false, Json::error_handler_t::strict);
    EXPECT_EQ(as_quoted(piece), valid) << shift;
  }
  // Invalid text far into a long text is repaired from the start, with nothing written twice.
  const std::string long_plain(5000, 'a');
  EXPECT_EQ(as_quoted(long_plain + "\xff\"" + long_plain),
            "\"" + long_plain + "\uFFFD\\\"" + long_plain + "\"");
}

class CollectingSink final : public Sink {
 public:
  // The string is left as it was received, so clearing it is up to the writer; otherwise earlier
  // text would turn up again in whole.
  void consume(std::string& text) override {
    pieces.emplace_back(text);
    whole += text;
  }
  std::vector<std::string> pieces;
  std::string whole;
};

TEST(WriterSink, HandsOverPiecesThatAddUpToTheWholeText) {
  ConversationStore store;
  for (int c = 0; c < 5; ++c) {
    Conversation conversation{
        "c" + std::to_string(c), "Title \"" + std::to_string(c) + "\"", 1, 2, {}};
    for (int m = 0; m < 20; ++m) {
      conversation.messages.push_back({"m", "user", std::string(50 + m, 'x') + "\n\u00e9", 3,
                                       "completed", "mac", std::nullopt});
    }
    store.conversations.push_back(conversation);
  }
  CollectingSink sink;
  // The x's alone make 5950 bytes, so pieces of about 256 bytes number more than 20, and the check
  // for over 10 leaves some slack.
  Writer writer(Writer::Style::compact, sink, 256);
  Codec<ConversationStore>::write(writer, store);
  writer.finish();
  EXPECT_EQ(sink.whole, write_compact(store));
  EXPECT_GT(sink.pieces.size(), 10u);
  // Everything has gone to the sink, so nothing may remain in the writer's own buffer.
  EXPECT_TRUE(writer.take().empty());
}

}  // namespace
}  // namespace halvorine::json
