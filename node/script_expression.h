// The script language's expressions and names. An expression is read
// strictly left to right with no precedence and no parentheses; operands
// are registers ($n), built-ins (!n), literals, numbers (a run of
// "0123456789.-" cut to 8 characters, kept as text) and variables (A..Z
// with an optional digit). Values carry a mark when they hold text a caller
// typed, so statements that build commands and paths can keep that text
// from changing what they do.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quorim::node::script {

inline constexpr int kVariableCount = 271;  // A0..Z9 are 10..269
inline constexpr int kRegisterCount = 256;

struct Value {
  std::string text;
  bool fromCaller = false;  // holds caller input
};

// What operands read.
class ValueSource {
 public:
  virtual ~ValueSource() = default;
  virtual Value VariableAt(int index) = 0;  // 0..270
  virtual Value RegisterAt(int n) = 0;      // 0..255
  virtual Value BuiltinAt(int n) = 0;       // 0..255
};

enum class CompareMode { kNumeric, kText };

// Applied to the text of every operand that holds caller input, before the
// operator uses it (for example shell quoting).
using CallerTextFilter = std::function<std::string(const std::string&)>;

Value Evaluate(std::string_view expression, CompareMode mode, ValueSource& source,
               const CallerTextFilter& filter = {});

// The variable index of letter (A..Z, either case) and digit (0..9; '\0'
// for none); -1 for anything else.
int VariableIndexOf(char letter, char digit);

// A target name: "$n"/"!n" (n a number or a variable holding it, 0..255),
// or a variable (a letter and an optional digit; more characters are
// ignored). Leading and trailing blanks are ignored.
struct NameRef {
  enum Kind { kNothing, kVariable, kRegister, kBuiltin };
  Kind kind = kNothing;
  int index = -1;
};
NameRef ResolveName(std::string_view raw, ValueSource& source);

}  // namespace quorim::node::script
