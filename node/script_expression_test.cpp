/*
 * Pins down the exact results of the expression evaluator, the name resolver, the text helpers and
 * the line parser, mostly as tables of input and expected output. The evaluator and resolver read
 * through a small in-memory value source, so a test sets variables first and then evaluates. Its
 * registers and built-ins echo their own number, which lets a result show which slot was read.
 * Existing scripts depend on these results, so a changed expectation means changed script
 * behaviour.
 */
#include "node/script_expression.h"

#include <gtest/gtest.h>

#include <map>

#include "node/script_parser.h"
#include "node/script_text.h"

namespace quorim::node::script {
namespace {

class Values : public ValueSource {
 public:
  // Looks before indexing, because operator[] on the map would insert an entry for a variable that
  // was never set.
  Value VariableAt(int index) override { return vars.count(index) ? vars[index] : Value{}; }
  Value RegisterAt(int n) override { return Value{"reg" + std::to_string(n), false}; }
  Value BuiltinAt(int n) override { return Value{"bi" + std::to_string(n), false}; }
  void Set(const char* name, std::string text, bool caller = false) {
    // For a one-letter name, name[1] is the closing '\0', which VariableIndexOf takes as no digit,
    // so "A" and "A0" land in the same slot.
    vars[VariableIndexOf(name[0], name[1])] = Value{std::move(text), caller};
  }
  std::map<int, Value> vars;
};

struct Row {
  const char* expression;
  const char* result;
};

// The evaluator's quirks sysops' scripts rely on: no precedence, numbers kept
// as text up to 8 characters, 0 leaving / \ # | & alone.
TEST(ScriptExpression, EvaluatesLeftToRightWithTheLanguagesQuirks) {
  // "5-3" is a single number because '-' belongs to the number characters; only the blanks make it
  // a subtraction. "1 + 2 * 3" is (1 + 2) * 3 = 9, and "1 % 2 + 1" joins to "12" before adding 1.
  // A true comparison gives -1. A register or built-in number above 255 yields the number itself,
  // so "!C1" with C1 = 300 gives "300". An unknown operator ends with the left operand, as in "5 @
  // 7".
  const Row rows[] = {
      {"5-3", "5-3"},
      {"5 - 3", "2"},
      {"1 + 2 * 3", "9"},
      {"3 / 0", "3"},
      {"6 & 0", "6"},
      {"6 | 0", "6"},
      {"7 \\ 0", "7"},
      {"7 # 0", "7"},
      {"7 # 2", "1"},
      {"7 \\ 2", "3"},
      {"6 & 3", "2"},
      {"4 | 1", "5"},
      {"2 ^ 10", "1024"},
      {"1 / 4", ".25"},
      {"0 - 1 / 2", "-.5"},
      {"123456789", "12345678"},
      {"123456789 + 1", "12345679"},
      {".1 + .2", ".3"},
      {"\"AB\" % \"cd\"", "ABcd"},
      {"1 % 2 + 1", "13"},
      {"3 > 2", "-1"},
      {"3 < 2", "0"},
      {"2 >= 2", "-1"},
      {"2 <> 2", "0"},
      {"A1 = 5", "-1"},
      {"A1 > 9", "0"},
      {"B1 > 9", "-1"},
      {"A1", "5"},
      {"A", "x"},
      {"A0", "x"},
      {"$A1", "reg5"},
      {"$7", "reg7"},
      {"!C1", "300"},
      {"!12", "bi12"},
      {"$256", "256"},
      {"\"unterminated", "unterminated"},
      {"5 @ 7", "5"},
      {"", ""},
  };
  Values v;
  v.Set("A1", "5");
  v.Set("B1", "10");
  v.Set("C1", "300");
  v.Set("A", "x");
  for (const Row& r : rows) {
    EXPECT_EQ(Evaluate(r.expression, CompareMode::kNumeric, v).text, r.result) << r.expression;
  }
}

// IF compares text, the longer IF forms numbers: "10" > "9" only as numbers.
TEST(ScriptExpression, TextModeComparesUpperCasedText) {
  Values v;
  v.Set("A1", "10");
  v.Set("N1", "yes");
  // As text "10" sorts before "9" because '1' is below '9', so the condition is false here and
  // true in the numeric line below.
  EXPECT_EQ(Evaluate("A1 > 9", CompareMode::kText, v).text, "0");
  EXPECT_EQ(Evaluate("A1 > 9", CompareMode::kNumeric, v).text, "-1");
  EXPECT_EQ(Evaluate("N1 = \"YES\"", CompareMode::kText, v).text, "-1");
  EXPECT_EQ(Evaluate("N1 = \"YES\"", CompareMode::kNumeric, v).text, "-1");  // both 0
  // Only text mode can tell these two words apart; as numbers both would count as 0 and be equal.
  EXPECT_EQ(Evaluate("N1 = \"no\"", CompareMode::kText, v).text, "0");
}

TEST(ScriptExpression, CallerTextIsMarkedAndFiltered) {
  Values v;
  v.Set("A1", "a;b", true);
  v.Set("B1", "ok");
  const Value plain = Evaluate("B1 % \"x\"", CompareMode::kNumeric, v);
  EXPECT_FALSE(plain.fromCaller);
  // The filter must touch only the operand that holds caller text. Filtering the joined result
  // would give "[ls a;b]" and quote the script's own command along with the input.
  const Value mixed = Evaluate("\"ls \" % A1", CompareMode::kNumeric, v,
                               [](const std::string& t) { return "[" + t + "]"; });
  EXPECT_TRUE(mixed.fromCaller);
  EXPECT_EQ(mixed.text, "ls [a;b]");
}

TEST(ScriptExpression, NamesResolveToVariablesRegistersAndBuiltins) {
  Values v;
  v.Set("A1", "7");
  v.Set("B1", "300");
  struct N {
    const char* raw;
    NameRef::Kind kind;
    int index;
  } rows[] = {
      {"A", NameRef::kVariable, 10},     {"A0", NameRef::kVariable, 10},
      {"AB", NameRef::kVariable, 10},    {"Z9", NameRef::kVariable, 269},
      {" B3 ", NameRef::kVariable, 23},  {"$A1", NameRef::kRegister, 7},
      {"!58", NameRef::kBuiltin, 58},    {"!B1", NameRef::kNothing, -1},
      {"$256", NameRef::kNothing, -1},   {"1A", NameRef::kNothing, -1},
      {"", NameRef::kNothing, -1},       {"$-1", NameRef::kNothing, -1},
  };
  for (const N& r : rows) {
    const NameRef n = ResolveName(r.raw, v);
    EXPECT_EQ(n.kind, r.kind) << r.raw;
    // For a name that refers to nothing, only the kind is compared.
    if (r.kind != NameRef::kNothing) {
      EXPECT_EQ(n.index, r.index) << r.raw;
    }
  }
}

TEST(ScriptText, NumbersJustificationAndCuts) {
  EXPECT_EQ(FormatNumber(0.25), ".25");
  EXPECT_EQ(FormatNumber(-0.25), "-.25");
  EXPECT_EQ(FormatNumber(1024), "1024");
  EXPECT_EQ(FormatNumber(0), "0");
  EXPECT_EQ(FormatNumber(-3), "-3");
  EXPECT_EQ(FormatNumber(1.0 / 3), ".3333333333333333");
  EXPECT_EQ(JustifyCenter("AB", 10), "    AB    ");
  // An odd blank goes to the right: width 6 leaves one blank before ABC and two after it.
  EXPECT_EQ(JustifyCenter(" ABC ", 6), " ABC  ");
  EXPECT_EQ(JustifyCenter("ABCDEFG", 3), "ABC");
  // Right justification cuts from the front and keeps the tail; the left and centred forms keep
  // the head.
  EXPECT_EQ(JustifyRight("ABCDEFG", 5), "CDEFG");
  EXPECT_EQ(JustifyRight("AB", 5), "   AB");
  EXPECT_EQ(JustifyLeft("ABCDEFG", 3), "ABC");
  EXPECT_EQ(JustifyLeft("AB", 4), "AB  ");
  EXPECT_EQ(JustifyLeft("AB", -4), "");
  EXPECT_EQ(LeftOf("ABC", -1), "");
  EXPECT_EQ(RightOf("ABC", 2), "BC");
  EXPECT_EQ(MidOf("ABCDEF", 2, 3, false), "BCD");
  // A start of 0 counts as 1. In the next line the flag asks for the rest of the text, so the
  // length of 0 is not used.
  EXPECT_EQ(MidOf("ABCDEF", 0, 2, false), "AB");
  EXPECT_EQ(MidOf("ABCDEF", 4, 0, true), "DEF");
  EXPECT_EQ(MidOf("ABC", 9, 2, false), "");
}

TEST(ScriptText, FileMaskMatchesTheExpandedName) {
  struct M {
    const char* mask;
    const char* name;
    bool match;
  } rows[] = {
      {"????????.ZIP", "A.ZIP", true},   {"A???????.???", "AB", true},
      {"A???????.???", "ab", false},     {"????????.ZIP", "A.zip", false},
      {"*.ZIP", "A.ZIP", false},         {"????????.???", "LONGNAME.TXT", true},
      {"B???????.???", "A.ZIP", false},  {"????????.ZI", "A.ZIP", false},
      {"????????.???", "", true},
  };
  for (const M& r : rows) EXPECT_EQ(MatchFileMask(r.mask, r.name), r.match) << r.mask << " " << r.name;
}

TEST(ScriptParser, SplitsLinesStatementsAndArguments) {
  const std::string text = "  PRINT \"a\"  \r\n\nLET A=1\nlast";
  std::string line;
  int64_t next = 0;
  ASSERT_TRUE(ReadScriptLine(text, 1, line, next));
  EXPECT_EQ(line, "PRINT \"a\"");
  // Positions count from 1. The first line takes 13 characters with its blanks plus CR and LF, 15
  // in all, so the next line starts at 16.
  EXPECT_EQ(next, 16);
  ASSERT_TRUE(ReadScriptLine(text, next, line, next));
  EXPECT_EQ(line, "");
  ASSERT_TRUE(ReadScriptLine(text, next, line, next));
  EXPECT_EQ(line, "LET A=1");
  ASSERT_TRUE(ReadScriptLine(text, next, line, next));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(ReadScriptLine(text, next, line, next));

  const Statement s = SplitStatement("print \"Hi, you\", a1 % \"x\";");
  EXPECT_EQ(s.keyword, "PRINT");
  EXPECT_TRUE(s.noNewLine);
  const std::vector<RawArgument> a = SplitArguments(s.argumentText);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_TRUE(a[0].quoted);
  EXPECT_EQ(a[0].literal, "Hi, you");
  EXPECT_EQ(a[1].raw, " A1 % \"X\"");  // the literal inside is upper-cased too
  // A quoted literal followed by more text: the rest is the next argument.
  EXPECT_EQ(SplitArguments("\"ab\" % C1").size(), 2u);
  std::string many;
  for (int i = 0; i < 40; ++i) many += "1,";
  // Forty arguments are cut to the limit of 32.
  EXPECT_EQ(SplitArguments(many).size(), 32u);
}

TEST(ScriptParser, CheckFindsMissingLabelsAndOpenLiterals) {
  const auto issues = CheckScript("GOTO THERE\nPRINT \"open\nHERE:\nIF A GOTO HERE\nIF A = 1\n");
  ASSERT_EQ(issues.size(), 3u);
  EXPECT_EQ(issues[0].line, 2);
  EXPECT_EQ(issues[0].text, "unterminated literal");
  EXPECT_EQ(issues[1].text, "IF without GOTO");
  EXPECT_EQ(issues[2].text, "label THERE not found");
}

}  // namespace
}  // namespace quorim::node::script
