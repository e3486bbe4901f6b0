// Script text of any shape: reading its lines, splitting statements and
// arguments, evaluating every argument and condition and resolving names
// must neither crash nor hang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "node/script_expression.h"
#include "node/script_parser.h"
#include "node/script_text.h"

namespace {

using namespace quorim::node::script;

// Holds real variables, so that values computed on one line feed the expressions of later lines.
class Store : public ValueSource {
 public:
  Value VariableAt(int index) override {
    if (index < 0 || index >= kVariableCount) return {};
    return vars[static_cast<size_t>(index)];
  }
  // Even registers count as caller text, so both the filtered and the unfiltered path get
  // exercised.
  Value RegisterAt(int n) override { return Value{std::to_string(n), n % 2 == 0}; }
  // Gives zero to six nines: built-in 13 yields "999999" and built-in 14 an empty text.
  Value BuiltinAt(int n) override { return Value{std::string(static_cast<size_t>(n % 7), '9'), false}; }
  std::vector<Value> vars = std::vector<Value>(kVariableCount);
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckScript(bytes);
  Store store;
  // Script positions start at 1, not 0.
  int64_t pos = 1, next = 1;
  std::string line;
  int stored = 0;
  while (ReadScriptLine(bytes, pos, line, next)) {
    if (next <= pos) return 0;  // a line must move the position on
    pos = next;
    const Statement st = SplitStatement(line);
    for (const RawArgument& a : SplitArguments(st.argumentText)) {
      const Value v = Evaluate(a.raw, CompareMode::kNumeric, store, [](const std::string& t) { return "'" + t + "'"; });
      const NameRef n = ResolveName(a.raw, store);
      if (n.kind == NameRef::kVariable && n.index >= 0) store.vars[static_cast<size_t>(n.index)] = v;
      // The remainder keeps the width between -199 and 199, so a huge number in the input cannot
      // ask for a huge padded text.
      JustifyCenter(v.text, RoundedOf(a.raw) % 200);
      MidOf(v.text, RoundedOf(v.text), 3, false);
      MatchFileMask(a.raw, v.text);
      ++stored;
    }
    // The unsplit argument text, commas included, also goes through the evaluator as a single
    // expression.
    Evaluate(st.argumentText, CompareMode::kText, store);
  }
  return stored >= 0 ? 0 : 1;
}
