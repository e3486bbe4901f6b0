/*
 * Checks prompt numbering and the two ways a prompt's text is expanded. The expansion tests are
 * tables run against the fixed values of TestMacros, and Flatten turns a list of lines into one
 * string so that a whole result can be compared at once. Each table row builds its own macros,
 * because an expansion may clear the argument.
 */
#include "common/terminal/prompt_text.h"

#include <gtest/gtest.h>

#include "common/terminal/prompt_file.h"

namespace quorim {
namespace {

TEST(PromptStore, NumbersPromptsByPositionAndCutsLongOnes) {
  std::string bytes;
  // The third prompt is longer than the 1024-byte limit; the store keeps it whole and Text cuts it
  // on reading.
  ASSERT_TRUE(EncodePromptFile("English", {"one", "", std::string(1100, 'x')}, &bytes));
  PromptStore store;
  ASSERT_TRUE(store.Load(bytes));
  EXPECT_EQ(store.Title(), "English");
  EXPECT_EQ(store.Count(), 3);
  EXPECT_EQ(store.Text(1), "one");
  EXPECT_EQ(store.Text(2), "");
  EXPECT_EQ(store.Text(3).size(), kMaxPromptLength);
  EXPECT_EQ(store.Text(0), "");
  EXPECT_EQ(store.Text(4), "");
  EXPECT_FALSE(store.Load("short"));
  EXPECT_EQ(store.Text(1), "one");
}

// The values are chosen to make each treatment visible: blanks around the handle for trimming, a
// lower-case function block for upper-casing, and bracketed marks in place of real colour codes.
PromptMacros TestMacros() {
  PromptMacros m;
  m.handle = "  Bob ";
  m.topic = "Topic";
  m.subtopic = "Sub";
  m.function_block = "main";
  m.time_left = [] { return 42; };
  m.prompt_color = "[P]";
  m.base_color = "[B]";
  m.highlight_color = "[H]";
  m.line_color = "[L]";
  return m;
}

// Joins the lines of an expansion: text as is, "@x" and "!x" kept visible,
// "|" for each line end.
std::string Flatten(const std::vector<PromptLine>& lines) {
  std::string out;
  for (const PromptLine& l : lines) {
    if (l.kind == PromptLineKind::kShowFile) out += "@";
    if (l.kind == PromptLineKind::kRunScript) out += "!";
    out += l.text;
    if (l.line_end) out += "|";
  }
  return out;
}

TEST(PromptText, MacroTable) {
  struct Case {
    const char* prompt;
    const char* argument;
    const char* want;
    const char* argument_after;
  };
  // In the last row %s is refused on the "@" line, so it stays in the text and the argument
  // survives. %handle on the "!" line is refused too, and with colours off there it does not fall
  // back to %h.
  const std::vector<Case> cases = {
      {"%s and %s", "X", "X and %s", ""},
      {"%s stays without an argument", "", "%s stays without an argument", ""},
      {"Hi %handle, %h!", "", "Hi Bob, [H]!", ""},
      {"%handle %handle", "", "Bob [H]andle", ""},
      {"%topic/%subtopic", "", "Topic/Sub", ""},
      {"[%ftopic][%fsubtopic]", "",
       "[Topic                   ][Sub                     ]", ""},
      {"%subtopic %s", "A", "Sub A", ""},
      {"%fb %tl min", "", "MAIN 42 min", ""},
      {"%p%b%h%l%p", "", "[P][B][H][L][P]", ""},
      {"100%", "", "100%", ""},
      {"Two\rlines\r", "", "Two|lines|", ""},
      {"Show\r@NEWS.TXT\r!SCRIPT", "", "Show|@NEWS.TXT|!SCRIPT", ""},
      // A value never starts a line of its own, nor a file or a script.
      {"Hello %s.", "x\r@/etc/passwd\r!RUN", "Hello x@/etc/passwd!RUN.", ""},
      // "@" and "!" lines take only the sysop's own values.
      {"@%s%fb\r!%handle", "ARG", "@%sMAIN|!%handle", "ARG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt);
    PromptMacros m = TestMacros();
    m.argument = c.argument;
    EXPECT_EQ(Flatten(ExpandPrompt(c.prompt, m)), c.want);
    EXPECT_EQ(m.argument, c.argument_after);
  }
}

TEST(PromptText, LineStructure) {
  PromptMacros m = TestMacros();
  std::vector<PromptLine> lines = ExpandPrompt("a\rb", m);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].line_end);
  EXPECT_FALSE(lines[1].line_end);
  // A prompt ending in CR leaves an empty last line: the cursor is on a new line.
  lines = ExpandPrompt("a\r", m);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].text, "");
  // The number of lines is the number of CRs plus one, so an empty prompt still gives one empty
  // line.
  EXPECT_EQ(ExpandPrompt("", m).size(), 1u);
}

TEST(PromptText, PlainLineForReplacementFiles) {
  // The Done row needs the second trim: cutting at the CR leaves blanks after the full stop, which
  // would otherwise hide it from the last step. The colour codes are separate literals so that the
  // digits after them are not read as part of the hex escape.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"%pEnter your name: ", "Enter your name"},
      {"\r\r%h(More)%b", "(More)"},
      {"  Done.  \rsecond line", "Done"},
      {"\x03" "1Colour\x03" "2 codes:", "Colour codes"},
      {"Ends in dot.:", "Ends in dot"},
      {"Hi %handle:", "Hi Bob"},
  };
  for (const auto& [prompt, want] : cases) {
    PromptMacros m = TestMacros();
    EXPECT_EQ(PlainPromptLine(prompt, m), want) << prompt;
  }
}

}  // namespace
}  // namespace quorim
