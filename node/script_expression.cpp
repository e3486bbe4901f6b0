/*
 * Evaluates script expressions in one pass from left to right, without precedence or parentheses,
 * so 2+3*4 gives 20. Evaluate alternates operands and operators, while Reader keeps the position
 * and fetches variables, registers and built-ins through ValueSource. Values stay text between
 * steps: an arithmetic step parses both sides and formats its result. A mark for caller text
 * travels with them. ResolveName reads the same kinds of name but returns where a value lives
 * instead of the value.
 */
#include "node/script_expression.h"

#include <cctype>
#include <cmath>
#include <cstdint>

#include "common/base/numbers.h"
#include "common/base/text_util.h"
#include "node/script_text.h"

namespace quorim::node::script {

namespace {

// The minus sign belongs to number text, so "5 -3" subtracts but "5-3" is a single run.
bool IsNumberChar(char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-'; }

char UpperChar(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool IsLetter(char c) {
  const char u = UpperChar(c);
  return u >= 'A' && u <= 'Z';
}

class Reader {
 public:
  Reader(std::string_view text, ValueSource& source) : t_(text), src_(source) {}

  bool AtEnd() const { return i_ >= t_.size(); }
  void SkipBlanks() {
    while (i_ < t_.size() && t_[i_] == ' ') ++i_;
  }
  char Peek() const { return i_ < t_.size() ? t_[i_] : '\0'; }
  // Has no bounds check, so callers make sure first that a character is left.
  char Take() { return t_[i_++]; }
  size_t pos() const { return i_; }

  // The number run: the longest run of number characters, first 8 kept.
  std::string NumberRun() {
    const size_t start = i_;
    while (i_ < t_.size() && IsNumberChar(t_[i_])) ++i_;
    // The whole run is passed over, so digits past the eighth are not mistaken for an operator:
    // 1234567890 gives "12345678".
    return std::string(t_.substr(start, std::min<size_t>(i_ - start, 8)));
  }

  // A variable at the reader (the caller checked the letter).
  Value VariableHere() {
    const char letter = Take();
    char digit = '\0';
    // At most one digit belongs to the name: A12 reads A1 and leaves the 2.
    if (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') digit = Take();
    return src_.VariableAt(VariableIndexOf(letter, digit));
  }

  // The number after "$" or "!": digits or a variable holding them.
  Value NumberOrVariable() {
    if (i_ < t_.size() && IsLetter(t_[i_])) return VariableHere();
    return Value{NumberRun(), false};
  }

  Value Operand() {
    const char c = UpperChar(Peek());
    if (AtEnd()) return {};
    if (c == '$' || c == '!') {
      Take();
      const Value n = NumberOrVariable();
      const double v = NumberOf(n.text);
      const double r = std::round(v);
      if (r >= 0 && r <= 255) {
        const int k = static_cast<int>(r);
        return c == '$' ? src_.RegisterAt(k) : src_.BuiltinAt(k);
      }
      // An index out of range yields the number itself: $300 gives "300".
      return n;
    }
    if (c == '"') {
      Take();
      const size_t start = i_;
      const size_t end = t_.find('"', start);
      if (end == std::string_view::npos) {
        i_ = t_.size();
        return Value{std::string(t_.substr(start)), false};
      }
      i_ = end + 1;
      return Value{std::string(t_.substr(start, end - start)), false};
    }
    if (IsNumberChar(c)) return Value{NumberRun(), false};
    if (c >= 'A' && c <= 'Z') return VariableHere();
    // Nothing is consumed here; Evaluate still advances, since it takes an operator character each
    // round.
    return {};
  }

 private:
  std::string_view t_;
  size_t i_ = 0;
  ValueSource& src_;
};

bool IsCompareChar(char c) { return c == '<' || c == '>' || c == '='; }

int32_t Int32Of(const std::string& text) { return RoundedOf(text); }

}  // namespace

int VariableIndexOf(char letter, char digit) {
  const char u = UpperChar(letter);
  if (u < 'A' || u > 'Z') return -1;
  int d = 0;
  if (digit != '\0') {
    if (digit < '0' || digit > '9') return -1;
    d = digit - '0';
  }
  // Ten slots a letter: A gives 10, A5 gives 15 and Z9 gives 269. A and A0 share a slot.
  return (u - 64) * 10 + d;
}

Value Evaluate(std::string_view expression, CompareMode mode, ValueSource& source,
               const CallerTextFilter& filter) {
  Reader r(expression, source);
  auto operand = [&]() {
    r.SkipBlanks();
    Value v = r.Operand();
    // Operands are filtered before they are combined, so the script's own literals stay untouched.
    // The mark stays on.
    if (v.fromCaller && filter) v.text = filter(v.text);
    return v;
  };
  Value result = operand();
  for (;;) {
    r.SkipBlanks();
    if (r.AtEnd()) break;
    std::string op(1, r.Take());
    // Pairs in either order are joined, so => works like >=. A pair such as == matches no case
    // below and is ignored.
    if (IsCompareChar(op[0]) && IsCompareChar(r.Peek())) op += r.Take();
    const Value rhs = operand();
    // One marked side marks the result, even that of a comparison.
    const bool caller = result.fromCaller || rhs.fromCaller;
    const double a = NumberOf(result.text);
    const double b = NumberOf(rhs.text);
    auto numeric = [&](double v) { result.text = FormatNumber(v); };
    if (op == "%") {
      result.text += rhs.text;
    } else if (op == "+") {
      numeric(a + b);
    } else if (op == "-") {
      numeric(a - b);
    } else if (op == "*") {
      numeric(a * b);
    } else if (op == "/") {
      // Dividing by zero leaves the left side as it was.
      if (b != 0) numeric(a / b);
    } else if (op == "^") {
      numeric(std::pow(a, b));
    } else if (op == "\\" || op == "#" || op == "|" || op == "&") {
      // 64-bit operands keep the lowest 32-bit value divided by -1 from overflowing.
      const int64_t x = Int32Of(result.text);
      const int64_t y = Int32Of(rhs.text);
      if (y != 0) {
        int64_t v = 0;
        if (op == "\\") v = x / y;
        if (op == "#") v = x % y;
        if (op == "|") v = static_cast<int32_t>(x) | static_cast<int32_t>(y);
        if (op == "&") v = static_cast<int32_t>(x) & static_cast<int32_t>(y);
        result.text = FormatInteger(v);
      }
    } else if (op == ">" || op == ">=" || op == "<" || op == "<=" || op == "=" || op == "<>" ||
               op == "=<" || op == "=>" || op == "><") {
      int c = 0;
      // Only comparisons depend on the mode: 10 < 9 is false as numbers but true as text, where
      // case is also ignored.
      if (mode == CompareMode::kNumeric) {
        c = a < b ? -1 : (a > b ? 1 : 0);
      } else {
        const std::string x = ToUpperAscii(result.text), y = ToUpperAscii(rhs.text);
        c = x < y ? -1 : (x > y ? 1 : 0);
      }
      bool t = false;
      if (op == ">") t = c > 0;
      if (op == ">=" || op == "=>") t = c >= 0;
      if (op == "<") t = c < 0;
      if (op == "<=" || op == "=<") t = c <= 0;
      if (op == "=") t = c == 0;
      if (op == "<>" || op == "><") t = c != 0;
      result.text = t ? "-1" : "0";
    } else {
      continue;  // an unknown operator reads its operand and changes nothing
    }
    result.fromCaller = caller;
  }
  return result;
}

// Text after the name is ignored, and what names nothing, including an index outside 0 to 255,
// gives a default NameRef. B7 gives variable 27; $A must read A to learn the register number.
NameRef ResolveName(std::string_view raw, ValueSource& source) {
  std::string_view t = Trim(raw);
  if (t.empty()) return {};
  const char c = UpperChar(t[0]);
  if (c == '$' || c == '!') {
    std::string_view rest = Trim(t.substr(1));
    std::string number;
    if (!rest.empty() && IsLetter(rest[0])) {
      const char digit = rest.size() > 1 && rest[1] >= '0' && rest[1] <= '9' ? rest[1] : '\0';
      number = source.VariableAt(VariableIndexOf(rest[0], digit)).text;
    } else {
      size_t n = 0;
      while (n < rest.size() && IsNumberChar(rest[n])) ++n;
      number = std::string(rest.substr(0, std::min<size_t>(n, 8)));
    }
    const double r = std::round(NumberOf(number));
    if (r < 0 || r > 255) return {};
    return {c == '$' ? NameRef::kRegister : NameRef::kBuiltin, static_cast<int>(r)};
  }
  if (IsLetter(c)) {
    const char digit = t.size() > 1 && t[1] >= '0' && t[1] <= '9' ? t[1] : '\0';
    return {NameRef::kVariable, VariableIndexOf(c, digit)};
  }
  return {};
}

}  // namespace quorim::node::script
