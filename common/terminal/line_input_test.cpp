#include "common/terminal/line_input.h"

#include <gtest/gtest.h>

#include "common/terminal/caller_fixture.h"
#include "platform/memory_line.h"

namespace quorim {
namespace {


class LineInputTest : public CallerFixture {
 protected:
  std::string Run(const std::string& keys, std::string& mode, const std::string& prompt = "~") {
    pair_.b->Write(keys);
    std::string r = InputLine(*keys_, mode, prompt);
    line_->PurgeInput();
    return r;
  }
};

// decision: optional pattern fields (docs/DECISIONS.md).
TEST_F(LineInputTest, ModesTable) {
  struct Case {
    const char* mode;
    const char* keys;
    const char* result;
    const char* echo;
    const char* mode_after;
  } cases[] = {
      {"", "hello\r", "hello", "hello\r\n", ""},
      {"###-###-####", "555\r1234567890\r", "555-123-4567", "555-123-4567\r\n", "###-###-####"},
      // Enter on an untouched field leaves an optional number empty.
      {"###-###-####", "\r", "", "\r\n", "###-###-####"},
      {"###-###-####", "5551\b\b99912345\r", "559-991-2345",
       "555-1\b \b\b \b\b \b9-991-2345\r\n", "###-###-####"},
      {"F", "ab/c.d.e\r", "ABC.DE", "ABC.DE\r\n", "F"},
      {"F", ".abc\r", "ABC.", "ABC\r\n", "F"},
      {"F", "abcdefghij.txtx\r", "ABCDEFGH.TXT", "ABCDEFGH.TXT\r\n", "F"},
      {"G", "a*.b*\r", "A???????.B??", "A*.B*\r\n", "G"},
      {"G", "a*b.c\r", "A???????.C??", "A*.C\r\n", "G"},
      {"G", "abc.def\r", "ABC?????.DEF", "ABC.DEF\r\n", "G"},
      {"X", "secret\r", "secret", "XXXXXX\r\n", "X"},
      {"X8", "123456789\r", "12345678", "XXXXXXXX\r\n", "X"},
      {"N", "1a2.-3%\r", "12.-3", "12.-3\r\n", "N"},
      {"Z", "12a3456789\r", "12345678", "12345678\r\n", "Z"},
      {"Z", "a1b\r", "a1b", "a1b\r\n", "Z"},
      {"5", "abcdefg\r", "abcde", "abcde\r\n", ""},
      {"", "ab\x18xy\r", "xy", "ab\b \b\b \bxy\r\n", ""},
      {"", "ab\tc\r", "ab   c", "ab   c\r\n", ""},
      {"", "a\x03" "bc\r", "a\x03" "Bc", "ac\r\n", ""},
      {"F", "a\x03" "bc\r", "ABC.", "ABC\r\n", "F"},
      {"M", "a\rb\x1a", "a\rb", "a\r\nb", "M"},
      // "%" and "&" only in free text, masked and message lines.
      {"", "50%&\r", "50%&", "50%&\r\n", ""},
      {"10", "a%&b\r", "a%&b", "a%&b\r\n", ""},
      {"X8", "p%&\r", "p%&", "XXX\r\n", "X"},
      {"W", "5% & 6\r", "5% & 6", "5% & 6\r\n", "W"},
      {"Z", "a%b&c\r", "abc", "abc\r\n", "Z"},
      {"M", "a%&b\x1a", "ab", "ab", "M"},
      {"N", "1%&2\r", "12", "12\r\n", "N"},
  };
  for (const Case& c : cases) {
    std::string mode = c.mode;
    EXPECT_EQ(Run(c.keys, mode), c.result) << c.mode << " " << c.keys;
    EXPECT_EQ(Sent(), c.echo) << c.mode << " " << c.keys;
    EXPECT_EQ(mode, c.mode_after);
  }
}

// Clients send Enter as CR, CR LF, CR NUL or a bare LF (raw TCP, nc): each
// ends exactly one line, so a name question never swallows the password
// typed next.
// decision: Enter in any form (docs/DECISIONS.md).
TEST_F(LineInputTest, EveryFormOfEnterEndsOneLine) {
  ctx_.mainConfig.inactivitySeconds = 90;  // a line that never ends times out
  using namespace std::string_literals;
  struct Case {
    std::string keys;
    std::vector<std::string> lines;
  } cases[] = {
      {"alice\nsecret\n", {"alice", "secret"}},
      {"\n\nx\n", {"", "", "x"}},
      {"alice\r\nsecret\r\n", {"alice", "secret"}},
      {"\r\n\r\nx\r\n", {"", "", "x"}},
      {"alice\r\0secret\r\0"s, {"alice", "secret"}},
      {"alice\rsecret\r", {"alice", "secret"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    pair_.b->Write(c.keys);
    for (const std::string& want : c.lines) {
      std::string mode = want == "secret" ? "X8" : "";
      EXPECT_EQ(InputLine(*keys_, mode, "~"), want);
    }
    line_->PurgeInput();
    Sent();
  }
}

// What a caller types at a password question never reaches a log, even
// when typed again later where text is logged (a name, a handle).
// decision: typed passwords never logged (docs/DECISIONS.md).
TEST_F(LineInputTest, AnswersToMaskedQuestionsAreHiddenFromLogs) {
  std::string mode = "X8";
  EXPECT_EQ(Run("Hunter2\r", mode), "Hunter2");
  mode = "X";
  EXPECT_EQ(Run("ab\r", mode), "ab");  // too short to hide
  mode = "";
  EXPECT_EQ(Run("hunter2 the name\r", mode), "hunter2 the name");
  EXPECT_EQ(HideTypedSecrets(ctx_, "NEW USER 5 hunter2 the name / HUNTER2"),
            "NEW USER 5 ******** the name / ********");
  EXPECT_EQ(HideTypedSecrets(ctx_, "ab cd"), "ab cd");
  for (const char* more : {"pass1\r", "pass2\r", "pass3\r", "pass4\r"}) {
    mode = "X";
    Run(more, mode);
  }
  EXPECT_EQ(ctx_.typedSecrets.size(), 4u);  // only the last few are kept
  EXPECT_EQ(HideTypedSecrets(ctx_, "Hunter2 pass4"), "Hunter2 ********");
}

TEST_F(LineInputTest, NumberModeDrawsTheFieldInTheInputColour) {
  ctx_.mainConfig.drawInputFields = 1;
  ctx_.emulation = kEmulationAnsi;
  std::string mode = "4";
  EXPECT_EQ(Run("hi\r", mode, "Name: "), "hi");
  std::string sent = Sent();
  EXPECT_NE(sent.find("Name: "), std::string::npos);
  EXPECT_NE(sent.find("    \b\b\b\bhi"), std::string::npos) << sent;
  EXPECT_EQ(ctx_.lastPrompt, "Name: ");
  mode = "4";
  ctx_.emulation = kEmulationRip;
  Run("hi\r", mode);
  EXPECT_EQ(Sent().find("    \b\b\b\b"), std::string::npos);
}

TEST_F(LineInputTest, WordWrapCarriesTheWordIntoTheNextLine) {
  std::string first(70, 'a');
  first += " wrapping";  // the word starts at column 71 and crosses 78
  std::string mode = "W";
  std::string line = Run(first, mode);
  EXPECT_EQ(line, std::string(70, 'a'));
  EXPECT_EQ(ctx_.wrapCarry, "wrapping");
  Sent();
  EXPECT_EQ(Run(" more\r", mode), "wrapping more");
  EXPECT_EQ(Sent(), "wrapping more\r\n");
  EXPECT_EQ(ctx_.wrapCarry, "");

  // No blank past column 40: only the key carries.
  EXPECT_EQ(Run(std::string(78, 'b') + "c", mode), std::string(78, 'b'));
  EXPECT_EQ(ctx_.wrapCarry, "c");
  std::string other = "";
  Run("\r", other);
  EXPECT_EQ(ctx_.wrapCarry, "");  // other modes drop the carry

  // Less than 5 minutes left: one warning.
  ctx_.minutesAllowed = 3;
  Run("\r", mode);
  EXPECT_NE(Sent().find("***Warning: 3 min(s). left"), std::string::npos);
  Run("\r", mode);
  EXPECT_EQ(Sent().find("Warning"), std::string::npos);
}

TEST_F(LineInputTest, HangUpEndsTheLineWithWhatWasTyped) {
  ctx_.minutesAllowed = 1;  // the call is hung up when the minute is over
  pair_.b->Write("abc");
  std::string mode;
  EXPECT_EQ(InputLine(*keys_, mode, "~"), "abc");
  EXPECT_FALSE(pair_.b->Carrier());
}

TEST(ExpandFilePatternTest, FillsToTwelve) {
  EXPECT_EQ(ExpandFilePattern("A*.B*"), "A???????.B??");
  EXPECT_EQ(ExpandFilePattern("ABC.DEF"), "ABC?????.DEF");
  EXPECT_EQ(ExpandFilePattern("*.*"), "????????.???");
  EXPECT_EQ(ExpandFilePattern("ABCDEFGH.TXT"), "ABCDEFGH.TXT");
}

}  // namespace
}  // namespace quorim
