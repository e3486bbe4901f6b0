/*
 * Checks the prompt source parser and writer on small in-memory sources, with no files involved.
 * The table tests fix how lines, joins, quotes and dropped blocks turn into prompts; the
 * diagnostic tests fix which problems are errors, and on which line they are reported. A round
 * trip then ties the writer to the parser, so a change to the syntax of one has to be matched in
 * the other.
 */
#include "common/prompts/prompt_source.h"

#include <climits>

#include <gtest/gtest.h>

namespace quorim::prompts {
namespace {

struct SourceCase {
  const char* name;
  std::string source;
  std::string title;
  std::vector<std::string> prompts;
};

// Every case must also be ok(), so dropped text and a header without a number may warn but must
// not be errors.
TEST(PromptSource, CompilesEachCase) {
  const std::vector<SourceCase> cases = {
      {"three blocks, no line end after the last", "Title\r\n~1\r\nA\r\n~2\r\nB\r\n~3\r\nC",
       "Title", {"A\r", "B\r", "C\r"}},
      {"LF-only lines", "T\n~1\nA\n~2\nB\n", "T", {"A\r", "B\r"}},
      {"lone CR lines", "T\r~1\rA\r", "T", {"A\r"}},
      {"empty block is an empty prompt", "T\r\n~1\r\n~2\r\nB\r\n", "T", {"", "B\r"}},
      {"< joins to the next line", "T\r\n~1\r\nOne <\r\ntwo\r\n", "T", {"One two\r"}},
      {"< on the last line leaves no line end", "T\r\n~1\r\nEnter: <\r\n", "T", {"Enter: "}},
      {"quotes removed, even inside words", "T\r\n~1\r\n\"Say\" it\"s \"\"\r\n", "T",
       {"Say its \r"}},
      {"quote after < keeps the <", "T\r\n~1\r\na<\"\r\n", "T", {"a<\r"}},
      {"block 0 in the middle is dropped", "T\r\n~1\r\nA\r\n~0 old\r\nX\r\n~2\r\nB\r\n", "T",
       {"A\r", "B\r"}},
      {"lines before the first block dropped", "T\r\nstray\r\n~1\r\nA\r\n", "T", {"A\r"}},
      {"comments skipped", "T\r\n~1\r\n' note\r\nA\r\n'x\r\n", "T", {"A\r"}},
      {"description after the number", "T\r\n~1 Welcome banner\r\nHi\r\n", "T", {"Hi\r"}},
      {"~ without a number starts a dropped block", "T\r\n~1\r\nA\r\n~abc\r\nX\r\n", "T",
       {"A\r"}},
      {"empty text line is a bare CR", "T\r\n~1\r\n\r\nA\r\n", "T", {"\rA\r"}},
      {"colour codes and CP437 kept", "T\r\n~1\r\n\x03" "1\xb3\xc4\r\n", "T",
       {"\x03" "1\xb3\xc4\r"}},
      {"DOS end-of-file mark", "T\r\n~1\r\nA\r\n\x1a", "T", {"A\r"}},
  };
  for (const SourceCase& c : cases) {
    // Adds the case name to a failure message, as the loop runs all cases through the same lines.
    SCOPED_TRACE(c.name);
    PromptSource src = ParsePromptSource(c.source);
    EXPECT_TRUE(src.ok());
    EXPECT_EQ(src.title, c.title);
    EXPECT_EQ(src.prompts, c.prompts);
  }
}

// A source without a single block would compile to a file that stops
// every node: an error, whatever else it holds.
TEST(PromptSource, ASourceWithoutBlocksIsAnError) {
  struct Case {
    const char* name;
    std::string source;
    std::string title;
  } cases[] = {
      {"title only", "English\r\n", "English"},
      {"empty source", "", "English (Default)"},
      {"only dropped blocks", "T\r\n~0\r\nA\r\n~abc\r\nB\r\n", "T"},
      {"random bytes", std::string("\x8f\x13~~\x01\xff\x00zz\r'\x7f~\xe0", 14), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PromptSource src = ParsePromptSource(c.source);
    EXPECT_FALSE(src.ok());
    EXPECT_TRUE(src.prompts.empty());
    ASSERT_FALSE(src.diagnostics.empty());
    // This error is added after the last line has been read, so it follows the warnings about
    // headers.
    EXPECT_TRUE(src.diagnostics.back().error);
    EXPECT_EQ(src.diagnostics.back().message.rfind("no prompt blocks", 0), 0u);
  }
}

// "~abc" drops its block, as a number 0 would, and says so with its line.
TEST(PromptSource, ABlockHeaderWithoutANumberIsAWarning) {
  PromptSource src = ParsePromptSource("T\r\n~1\r\nA\r\n~abc\r\nX\r\n~ -2x\r\n~2\r\nB\r\n");
  EXPECT_TRUE(src.ok());
  // The middle prompt is the block numbered -2: only 0 drops a block, so it is kept, empty. That
  // makes "~2" the third prompt, which draws a position warning but no error.
  EXPECT_EQ(src.prompts, (std::vector<std::string>{"A\r", "", "B\r"}));
  ASSERT_GE(src.diagnostics.size(), 1u);
  EXPECT_EQ(src.diagnostics[0].line, 4);
  EXPECT_FALSE(src.diagnostics[0].error);
  EXPECT_EQ(src.diagnostics[0].message, "block header \"~abc\" has no number; its text is dropped");
  // Column 20 is where "has" starts: 13 characters of "block header ", 6 of the quoted "~abc" and
  // a space.
  for (const auto& d : src.diagnostics)  // "~ -2x" is -2, a number
    EXPECT_EQ(d.message.find("has no number"), d.line == 4 ? 20u : std::string::npos) << d.message;
}

TEST(PromptSource, ErrorsAndWarningsCarryLineNumbers) {
  PromptSource src =
      ParsePromptSource(std::string("T\r\n~1\r\nA\r\n~3\r\nB\0C\r\n", 17));
  EXPECT_FALSE(src.ok());
  ASSERT_EQ(src.diagnostics.size(), 2u);
  EXPECT_EQ(src.diagnostics[0].line, 4);
  EXPECT_FALSE(src.diagnostics[0].error);
  EXPECT_EQ(src.diagnostics[0].message, "block ~3 is prompt 2 by its position");
  EXPECT_EQ(src.diagnostics[1].line, 5);
  EXPECT_TRUE(src.diagnostics[1].error);

  std::string many = "T\r\n";
  for (int i = 1; i <= 501; ++i) many += "~" + std::to_string(i) + "\r\nx\r\n";
  src = ParsePromptSource(many);
  EXPECT_TRUE(src.ok());
  ASSERT_EQ(src.diagnostics.size(), 1u);
  EXPECT_EQ(src.diagnostics[0].line, 1002);

  src = ParsePromptSource("T\r\n~1\r\n" + std::string(1100, 'x') + "\r\n");
  ASSERT_EQ(src.diagnostics.size(), 1u);
  EXPECT_EQ(src.diagnostics[0].line, 2);
}

TEST(PromptSource, WriteThenParseGivesThePromptsBack) {
  // Covers each way the writer ends or protects a line: no text at all, a bare CR, a missing final
  // CR, a leading "'" or "~", and a "<" both before a CR and at the very end.
  const std::vector<std::string> prompts = {
      "", "Plain\r", "No line end", "\r", "Two\rlines\r", "'looks like a comment\r",
      "~looks like a block\r", "ends in <\r", "join<", "\x03" "2Colour %handle\r@MENU\r!x"};
  std::string text, error;
  ASSERT_TRUE(WritePromptSource("English", prompts, &text, &error)) << error;
  PromptSource src = ParsePromptSource(text);
  EXPECT_TRUE(src.ok());
  // Blocks are written with their positions as numbers, so not even a warning may appear.
  EXPECT_TRUE(src.diagnostics.empty());
  EXPECT_EQ(src.title, "English");
  EXPECT_EQ(src.prompts, prompts);
}

TEST(PromptSource, WriteRefusesWhatTheFormCannotHold) {
  std::string text, error;
  EXPECT_FALSE(WritePromptSource("T", {"a\"b"}, &text, &error));
  EXPECT_FALSE(WritePromptSource("T", {"a\nb"}, &text, &error));
  // Built with a length, because from a plain literal the prompt would be just "a" and be
  // accepted.
  EXPECT_FALSE(WritePromptSource("T", {std::string("a\0b", 3)}, &text, &error));
  EXPECT_FALSE(WritePromptSource("T\r", {}, &text, &error));
  EXPECT_FALSE(error.empty());
}

TEST(PromptSource, LeadingNumberReadsLikeVal) {
  const std::vector<std::pair<std::string, long>> cases = {
      {"12", 12}, {" 7 desc", 7}, {"-3", -3}, {"+4", 4}, {"abc", 0}, {"", 0},
      {"99999999999999999999999", LONG_MAX}};
  for (const auto& [text, want] : cases) EXPECT_EQ(LeadingNumber(text), want) << text;
}

}  // namespace
}  // namespace quorim::prompts
