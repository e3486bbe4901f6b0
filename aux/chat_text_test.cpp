/*
 * Drives the line editor with strings of keys and checks the filter and action functions against
 * tables of input and expected output. TypeAll plays the part of the caller: it feeds the keys one
 * at a time, gathers echo and sent lines, and takes the carried word after a send. The editor
 * stays with the test, which can then look at what is left on the line.
 */
#include "aux/chat_text.h"

#include <gtest/gtest.h>

namespace quorim::aux {
namespace {

struct Typed {
  std::vector<std::string> sent;
  std::string echo;
};

Typed TypeAll(ChatLineEditor& e, const std::string& keys) {
  Typed t;
  // The unsigned loop variable makes byte 0x80 arrive as key 128; as a signed char it would be
  // negative.
  for (unsigned char k : keys) {
    EditResult r = e.Key(k);
    t.echo += r.echo;
    if (r.send) {
      t.sent.push_back(r.sent);
      // Without this a carried word would not start the next line, and the carry case would end
      // with "rdy" instead of "wordy".
      e.TakeCarry();
    }
  }
  return t;
}

TEST(ChatLineEditor, WrapsLikeTheTable) {
  struct Case {
    const char* name;
    int width;
    std::string keys;
    std::vector<std::string> sent;
    std::string left;  // the typed line afterwards
  };
  // In the carry case the "o" of "wordy" is key 21: blank is 18, "wo" moves over and the last
  // three keys complete the word.
  const Case cases[] = {
      {"enter sends", 20, "hello\r", {"hello"}, ""},
      {"exact width then blank: no carry", 10, "abcdefghij x", {"abcdefghij"}, "x"},
      {"long word after a blank at 10 or later carries over", 20,
       "one two three four wordy", {"one two three four"}, "wordy"},
      {"no blank at 10 or later: whole line", 20, "a bcdefghijklmnopqrstuv",
       {"a bcdefghijklmnopqrst"}, "uv"},
      {"ctrl-x empties", 20, "abc\x18" "d\r", {"d"}, ""},
      {"backspace and del", 20, "abcd\b\x7f" "e\r", {"abe"}, ""},
      {"control keys and bell ignored", 20, std::string("a\x07\x01\x1b" "b\r"), {"ab"}, ""},
      {"keys above 127 ignored", 20, "a\x80\xff" "b\r", {"ab"}, ""},
      {"a bare LF ends the line, the LF of CR LF does not", 20, "a\nb\r\nc\r\n\n",
       {"a", "b", "c", ""}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChatLineEditor e(c.width);
    Typed t = TypeAll(e, c.keys);
    EXPECT_EQ(t.sent, c.sent);
    EXPECT_EQ(e.line(), c.left);
  }
}

// Neither key is stored on an empty line, so the second check still finds it empty; after "a" both
// are text.
TEST(ChatLineEditor, SlashAndQuestionMarkOnlyOnAnEmptyLine) {
  ChatLineEditor e(20);
  EXPECT_TRUE(e.Key('/').command);
  EXPECT_TRUE(e.Key('?').help);
  e.Key('a');
  EXPECT_FALSE(e.Key('/').command);
  EXPECT_FALSE(e.Key('?').help);
  EXPECT_EQ(e.line(), "a/?");
}

TEST(ChatLineEditor, CarriedWordIsRubbedOutOnScreen) {
  ChatLineEditor e(16);
  Typed t = TypeAll(e, "aaaa bbbb cccc ddd");
  ASSERT_EQ(t.sent, std::vector<std::string>{"aaaa bbbb cccc"});
  EXPECT_NE(t.echo.find("d\b \b"), std::string::npos);
}

TEST(ChatLineWidth, SeventyFiveLessTheHandleUpToTwentyFour) {
  EXPECT_EQ(ChatLineWidth("Nora"), 71);
  EXPECT_EQ(ChatLineWidth(std::string(40, 'x')), 51);
}

TEST(WordFilter, MarksTheFirstWordFoundEvenInsideAWord) {
  struct Case {
    const char* line;
    std::optional<std::string> marked;
  };
  // The literals are split after \x03 because a hex escape would also swallow the digit that
  // follows.
  const Case cases[] = {
      {"hello there", std::nullopt},
      {"what a SHITTY day", "what a \x03" "6SHIT\x03" "0TY day"},
      {"Scunthorpe", "S\x03" "6cunt\x03" "0horpe"},
      // The table's order decides, not the place in the line.
      {"shit and cock", "shit and \x03" "6cock\x03" "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(FilteredLine(c.line), c.marked);
  }
}

TEST(Actions, TemplatesFromActionCfg) {
  // Two lines share a keyword in different case, so "hug bob" has to give two results.
  const std::vector<std::string> cfg = {"HUG %u hugs %s and %s.", "hug %u squeezes %s",
                                        "WAVE %u waves at %s (%u)", "POKE %s? %u pokes %s"};
  struct Case {
    const char* typed;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"hug bob", {"\x03UNora hugs Bob and %s.", "\x03UNora squeezes Bob"}},
      {"Wave all", {"\x03UNora waves at All (%u)"}},
      // %s first in the template, %u after it.
      {"poke amy", {"\x03UAmy? Nora pokes %s"}},
      // A target holding %u is not taken for one.
      {"wave %u", {"\x03UNora waves at %u (%u)"}},
      {"hug", {}},
      {"hug ", {}},
      {"smile bob", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(ActionLines(cfg, c.typed, "Nora"), c.lines);
  }
  EXPECT_EQ(ActionKeywords(cfg), (std::vector<std::string>{"HUG", "hug", "WAVE", "POKE"}));
}

}  // namespace
}  // namespace quorim::aux
