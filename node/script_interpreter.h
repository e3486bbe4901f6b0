// The script interpreter: runs <name>.T from the script directory with its
// call stack, label cache, GOSUB and DO stacks, and dispatches each
// statement line through one keyword table. The statements of control,
// input, output, text and files are added by the constructor; other
// statement groups add theirs with AddStatement without touching the
// interpreter.
//
// State lives as long as the interpreter (one per node process): variables
// and registers keep their values across scripts and calls; BeginCall
// closes the data file, empties the call stack and clears what masked
// input (RX) left, so one caller's password never reaches the next
// caller's scripts.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/file_util.h"
#include "node/caller_session.h"
#include "node/script_expression.h"
#include "node/script_parser.h"
#include "platform/files.h"

namespace quorim::node {

inline constexpr int kMaxCallDepth = 20;
inline constexpr int kMaxLabels = 100;
inline constexpr int kMaxGosubs = 10;
inline constexpr int kMaxDoLoops = 10;
// Scripts running at once (nested CALLs and "!" prompt lines).
inline constexpr int kMaxActiveScripts = 100;

// Where scripts reach outside the caller's session. Empty members get the
// real thing noted.
struct ScriptSeams {
  // The bytes of script name + ".T" in the script directory, found without
  // regard to case; nullopt or "" when missing or empty.
  std::function<std::optional<std::string>(const std::string& name)> readScript;
  // Runs command text through /bin/sh and waits (default: the output's
  // RunCommand).
  std::function<int(const std::string& command)> runCommand;
  // The channel's activity text (default: its control.dat record).
  std::function<void(const std::string& text)> setActivity;
  // The bell of the node's own console (default: nothing).
  std::function<void()> beep;
  // The control panel at the local console until ESC (default: nothing).
  std::function<void()> localControlPanel;
};

class ScriptInterpreter;

// The statement work area of one line.
struct ScriptArgs {
  std::string keyword;
  std::vector<script::Value> values;     // argument 1..n at [0..n-1]
  std::vector<script::RawArgument> raw;  // as split
  bool noNewLine = false;
  script::NameRef target;                // from the raw text of argument 1

  size_t count() const { return values.size(); }
  // Argument k (1-based) as text; "" when absent.
  const std::string& Text(size_t k) const;
  const script::Value& At(size_t k) const;
  // The raw (upper-cased, unevaluated) text of argument k; "" when quoted
  // or absent.
  const std::string& Raw(size_t k) const;
};

using ScriptStatement = std::function<void(ScriptInterpreter&, ScriptArgs&)>;

class ScriptInterpreter : public script::ValueSource {
 public:
  explicit ScriptInterpreter(CallerSession& s, ScriptSeams seams = {});
  ~ScriptInterpreter() override;

  // The keyword table: keyword (upper case) -> statement. A later entry
  // replaces an earlier one.
  void AddStatement(const std::string& keyword, ScriptStatement statement);

  // Runs name's script to its end, to EXIT or END, or until the carrier
  // is lost. Nested calls (CALL, a "!" prompt line) use the call stack.
  void RunScript(const std::string& name);
  // Parses and executes one statement line.
  void ExecuteScriptLine(std::string_view line);
  // The start of a call: the call stack emptied, the data file closed, the
  // values that masked input stored cleared.
  void BeginCall();

  // --- for statements ---
  CallerSession& session() { return s_; }
  ScriptSeams& seams() { return seams_; }
  bool running() const { return open_; }
  // Stores value into a name (drops it for a name that refers to nothing).
  void Store(const script::NameRef& name, const script::Value& value);
  void Store(const script::NameRef& name, const std::string& text, bool fromCaller = false);
  // Evaluates an expression (numeric comparisons), filtering caller text.
  script::Value EvaluateFiltered(const std::string& expression, const script::CallerTextFilter& filter);
  // Argument k with caller text passed through filter: an expression is
  // evaluated again from its raw text, a literal is taken as written.
  std::string ArgumentFiltered(const ScriptArgs& a, size_t k, const script::CallerTextFilter& filter);
  void Log(const std::string& text) { s_.Log(text); }

  // Flow (no effect outside a running script where noted).
  void JumpTo(const std::string& label);  // running only
  void Gosub(const std::string& label);   // running only
  void Return();                          // running only
  void BeginDo(const script::NameRef& name, const std::string& from, const std::string& to,
               const std::string& step, bool hasStep);  // running only
  void Loop();                            // running only
  void Link(const std::string& name);     // running only
  void Call(const std::string& name);
  void Stop() { stop_ = true; }
  void ClearValues();

  // The statement status text (built-in 22).
  std::string& status() { return status_; }
  // Caps the statements a script and the scripts it calls run (0: no cap);
  // for tests of scripts that loop for ever.
  void SetStatementBudget(int64_t n) { budget_ = n; }

  // The script data file.
  enum class DataMode { kClosed, kInput, kOutput, kAppend };
  DataMode dataMode() const { return dataMode_; }
  void OpenData(const std::string& path, char mode);
  void CloseData();
  void ReadData(const script::NameRef& target);
  void WriteData(const std::string& text);
  FileSearch& fileSearch() { return search_; }

  // script::ValueSource
  script::Value VariableAt(int index) override;
  script::Value RegisterAt(int n) override;
  script::Value BuiltinAt(int n) override;
  // Masked input stored into name (cleared at the next call).
  void MarkMasked(const script::NameRef& name);

  // Read-only views for tests.
  int callDepth() const { return depth_; }
  int gosubDepth() const { return static_cast<int>(gosubs_.size()); }
  int doDepth() const { return static_cast<int>(loops_.size()); }

 private:
  struct Frame {
    std::string name;
    int64_t position = 1;
  };
  struct DoFrame {
    int64_t position = 1;
    int variable = -1;
    int32_t step = 1;
    int32_t limit = 0;
  };
  struct Label {
    std::string name;
    int64_t position = 1;
  };

  std::optional<std::string> ReadScriptBytes(const std::string& name);
  std::string ScriptPath(const std::string& name) const;
  void RunLoop();
  void Let(const std::string& text);
  void If(const std::string& keyword, const std::string& text);
  void StoreBuiltin(int n, const std::string& text);
  std::string BuiltinText(int n);

  CallerSession& s_;
  ScriptSeams seams_;
  std::map<std::string, ScriptStatement> table_;

  std::vector<script::Value> variables_;
  std::vector<script::Value> registers_;
  std::vector<bool> maskedVariables_;
  std::vector<bool> maskedRegisters_;

  std::array<Frame, kMaxCallDepth> frames_{};
  int depth_ = 0;
  std::vector<Label> labels_;
  int labelNext_ = 0;  // slot written last, 1..100 (0: none yet)
  std::string pendingLabel_;
  std::vector<int64_t> gosubs_;
  std::vector<DoFrame> loops_;
  bool stop_ = false;

  bool open_ = false;
  std::string openBytes_;
  int64_t pos_ = 1;

  int64_t budget_ = 0;
  int64_t spent_ = 0;
  int active_ = 0;
  std::string status_;

  DataMode dataMode_ = DataMode::kClosed;
  TextLineReader dataIn_;
  File dataOut_;
  std::string dataPath_;
  FileSearch search_;
  float lastRandom_ = 0;
};

// The control, input, output, text and file statements.
void AddCoreStatements(ScriptInterpreter& interp);

}  // namespace quorim::node
