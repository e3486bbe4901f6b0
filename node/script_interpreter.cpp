/*
 * Executes script text line by line. RunScript loads a script and hands it to RunLoop, which reads
 * the line at pos_, moves pos_ on and passes the line to ExecuteScriptLine; flow statements work
 * by changing pos_ before the next read. Only one script's text is held at a time, so a nested run
 * saves its caller's position in a frame and reads the caller's text again afterwards. BeginCall
 * belongs before the first script of a new call. The data file at the end keeps its own state,
 * apart from the scripts.
 */
#include "node/script_interpreter.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "common/base/dates.h"
#include "common/base/numbers.h"
#include "common/base/text_util.h"
#include "common/terminal/who.h"
#include "node/script_text.h"
#include "platform/clock.h"
#include "platform/paths.h"

namespace quorim::node {

using script::NameRef;
using script::Value;

namespace {

// Shared empty results let the ScriptArgs accessors return references even when the argument is
// absent.
const std::string kEmpty;
const Value kEmptyValue;

std::string Position(int64_t pos) { return FormatIntegerSigned(pos); }

}  // namespace

const std::string& ScriptArgs::Text(size_t k) const {
  return k >= 1 && k <= values.size() ? values[k - 1].text : kEmpty;
}

const Value& ScriptArgs::At(size_t k) const {
  return k >= 1 && k <= values.size() ? values[k - 1] : kEmptyValue;
}

const std::string& ScriptArgs::Raw(size_t k) const {
  return k >= 1 && k <= raw.size() ? raw[k - 1].raw : kEmpty;
}

// Fills in the reading, command and activity functions the caller left empty. Those defaults
// capture this, so the interpreter must stay at its address. The beep and localControlPanel
// members may remain empty, and calling an empty std::function throws.
ScriptInterpreter::ScriptInterpreter(CallerSession& s, ScriptSeams seams)
    : s_(s),
      seams_(std::move(seams)),
      variables_(script::kVariableCount),
      registers_(script::kRegisterCount),
      maskedVariables_(script::kVariableCount, false),
      maskedRegisters_(script::kRegisterCount, false) {
  if (!seams_.readScript) {
    seams_.readScript = [this](const std::string& name) -> std::optional<std::string> {
      const std::string path = ResolvePath(ScriptPath(name));
      if (GetFileSize(path) <= 0) return std::nullopt;
      std::string bytes;
      if (!ReadFile(path, bytes)) return std::nullopt;
      return bytes;
    };
  }
  if (!seams_.runCommand) {
    seams_.runCommand = [this](const std::string& command) { return s_.out.RunCommand(command); };
  }
  if (!seams_.setActivity) {
    seams_.setActivity = [this](const std::string& text) {
      const ChannelContext& ctx = s_.ctx;
      // The channel count is raised to at least this channel's number: with 4 channels configured,
      // channel 6 passes 6.
      SetChannelActivity(ctx.controlDir, std::max<int>(ctx.mainConfig.channels, ctx.channel),
                         ctx.channel, text);
    };
  }
  AddCoreStatements(*this);
}

ScriptInterpreter::~ScriptInterpreter() = default;

void ScriptInterpreter::AddStatement(const std::string& keyword, ScriptStatement statement) {
  // Stored in upper case because ExecuteScriptLine looks keywords up in the form SplitStatement
  // returns, which is upper case.
  table_[ToUpperAscii(keyword)] = std::move(statement);
}

std::string ScriptInterpreter::ScriptPath(const std::string& name) const {
  return s_.ctx.scriptDir + name + ".T";
}

// Turns an empty script into a missing one, so callers have a single condition to test.
std::optional<std::string> ScriptInterpreter::ReadScriptBytes(const std::string& name) {
  std::optional<std::string> bytes = seams_.readScript(name);
  if (bytes && bytes->empty()) return std::nullopt;
  return bytes;
}

void ScriptInterpreter::BeginCall() {
  depth_ = 0;
  open_ = false;
  openBytes_.clear();
  CloseData();
  // The values go before the flags are reset, since the flags are the only record of which slots
  // held masked input. Unflagged values survive into the next call.
  for (int i = 0; i < script::kVariableCount; ++i) {
    if (maskedVariables_[static_cast<size_t>(i)]) variables_[static_cast<size_t>(i)] = {};
  }
  for (int i = 0; i < script::kRegisterCount; ++i) {
    if (maskedRegisters_[static_cast<size_t>(i)]) registers_[static_cast<size_t>(i)] = {};
  }
  std::fill(maskedVariables_.begin(), maskedVariables_.end(), false);
  std::fill(maskedRegisters_.begin(), maskedRegisters_.end(), false);
}

void ScriptInterpreter::RunScript(const std::string& name) {
  // Not cleared again on return: a Stop raised in a called script is still set when control comes
  // back, so the calling RunLoops end as well.
  stop_ = false;
  labels_.clear();
  labelNext_ = 0;
  pendingLabel_.clear();
  loops_.clear();
  gosubs_.clear();
  std::optional<std::string> bytes = ReadScriptBytes(name);
  if (!bytes) {
    Log(ScriptPath(name) + " not found");
    return;
  }
  // Past 20 frames each call takes the place of the deepest, but it still
  // nests here: a script that calls itself for ever must not exhaust the
  // stack.
  if (active_ >= kMaxActiveScripts) {
    Log("Calls nested too deeply: " + name + " not run");
    return;
  }
  // Only the outermost run resets the count, so nested scripts draw on the same budget.
  if (active_ == 0) spent_ = 0;
  ++active_;
  // depth_ counts frames from 1, so the current one is at depth_ - 1. RunLoop has already moved
  // pos_ past the calling line, and the saved position therefore resumes after it.
  if (depth_ != 0) {
    Frame& f = frames_[static_cast<size_t>(depth_ - 1)];
    f.position = pos_;
    open_ = false;
    Log("U " + f.name + Position(f.position));
  }
  // At depth 20 the count stays put and the new script overwrites the last slot, which keeps the
  // index inside frames_.
  if (depth_ < kMaxCallDepth) ++depth_;
  Frame& frame = frames_[static_cast<size_t>(depth_ - 1)];
  // The frame keeps at most 12 characters of the name, without trailing blanks. This shortened
  // name is the one used to read the script again after a nested call.
  frame.name = std::string(TrimRight(name.substr(0, 12)));
  frame.position = 1;
  Log("A " + name + " 1");
  openBytes_ = std::move(*bytes);
  pos_ = 1;
  open_ = true;

  RunLoop();
  --active_;

  open_ = false;
  openBytes_.clear();
  // Tested again because a BeginCall made while the script ran sets the depth to 0.
  if (depth_ != 0) {
    const Frame& f = frames_[static_cast<size_t>(depth_ - 1)];
    Log("D " + f.name + Position(f.position));
    --depth_;
  }
  if (depth_ != 0) {
    const Frame& f = frames_[static_cast<size_t>(depth_ - 1)];
    // The caller's text was replaced by the nested script, so it is loaded anew. If that fails,
    // open_ stays false and the calling RunLoop ends at its loop condition.
    std::optional<std::string> caller = ReadScriptBytes(f.name);
    if (caller) {
      openBytes_ = std::move(*caller);
      pos_ = f.position;
      open_ = true;
      Log("R " + f.name + Position(f.position));
    } else {
      Log(ScriptPath(f.name) + " not found");
    }
  }
  // Still set here when a jump searched to the end of the text without meeting its label.
  if (!pendingLabel_.empty()) {
    Log("Label " + pendingLabel_ + " not found");
    // The calling script carries on after its CALL instead of searching
    // its own text for the called script's label.
    pendingLabel_.clear();
  }
}

void ScriptInterpreter::RunLoop() {
  std::string line;
  int64_t next = 1;
  while (open_ && script::ReadScriptLine(openBytes_, pos_, line, next)) {
    // Moved on before the line runs, so that a jump can overwrite it and GOSUB, DO and CALL record
    // the line that follows them.
    pos_ = next;
    // Skipping empty lines here also guards line.back() below, which needs at least one character.
    if (line.empty() || line[0] == '\'') continue;
    const bool isLabel = line.back() == ':';
    // While a label is being searched for, nothing is executed and no label is cached, not even
    // the one found. Execution resumes on the line after it.
    if (!pendingLabel_.empty()) {
      if (isLabel && ToUpperAscii(line.substr(0, line.size() - 1)) == pendingLabel_) {
        pendingLabel_.clear();
      }
      continue;
    }
    if (isLabel) {
      const std::string label = ToUpperAscii(line.substr(0, line.size() - 1));
      const bool known = std::any_of(labels_.begin(), labels_.end(),
                                     [&](const Label& l) { return l.name == label; });
      // A name already cached keeps its first position, so a later duplicate label does not move
      // the target.
      if (!known) {
        // Slots are used in turn from 1 to 100 and then again from 1. The 101st new label finds
        // labelNext_ at 100, wraps to 1 and replaces the oldest entry, so the vector never grows
        // past 100.
        labelNext_ = labelNext_ >= kMaxLabels ? 1 : labelNext_ + 1;
        const Label entry{label, pos_};
        if (static_cast<int>(labels_.size()) < labelNext_) {
          labels_.push_back(entry);
        } else {
          labels_[static_cast<size_t>(labelNext_ - 1)] = entry;
        }
      }
      continue;
    }
    // Checked before each statement, but not for comments, labels or lines passed over in a
    // search.
    if (!s_.keys.CheckCarrier()) break;
    // Counted before the statement runs: with a budget of 3, the fourth statement sets stop_ and
    // is not executed.
    if (budget_ > 0 && ++spent_ > budget_) {
      stop_ = true;
      break;
    }
    ExecuteScriptLine(line);
    if (stop_) break;
  }
}

// LET and IF are taken first because they need their argument text unsplit; a table entry for LET,
// or for a keyword that starts with IF, is therefore not reached from here. A keyword missing from
// the table is ignored without a log line.
void ScriptInterpreter::ExecuteScriptLine(std::string_view line) {
  script::Statement st = script::SplitStatement(line);
  if (st.keyword == "LET") {
    Let(st.argumentText);
    return;
  }
  if (st.keyword.size() >= 2 && st.keyword.compare(0, 2, "IF") == 0) {
    If(st.keyword, st.argumentText);
    return;
  }
  auto it = table_.find(st.keyword);
  if (it == table_.end()) return;
  ScriptArgs a;
  a.keyword = st.keyword;
  a.noNewLine = st.noNewLine;
  a.raw = script::SplitArguments(st.argumentText);
  for (const script::RawArgument& r : a.raw) {
    // A quoted literal comes from the script itself, so it carries no caller mark and is not
    // evaluated.
    a.values.push_back(r.quoted ? Value{r.literal, false}
                                : script::Evaluate(r.raw, script::CompareMode::kNumeric, *this));
  }
  // Resolved before the handler runs, so "$A1" refers to the register A1 named at that moment,
  // even if the handler then changes A1.
  if (!a.raw.empty()) a.target = script::ResolveName(a.raw[0].raw, *this);
  // The handler may add statements to the table; keep it alive.
  ScriptStatement handler = it->second;
  handler(*this, a);
}

void ScriptInterpreter::Let(const std::string& text) {
  // Only the first '=' separates the name. "LET A = B = 5" stores the result of the comparison "B
  // = 5" in A, which is -1 when B holds 5.
  const size_t eq = text.find('=');
  if (eq == std::string::npos) return;
  const std::string name = ToUpperAscii(Trim(std::string_view(text).substr(0, eq)));
  const Value v = script::Evaluate(std::string_view(text).substr(eq + 1), script::CompareMode::kNumeric, *this);
  Store(script::ResolveName(name, *this), v);
}

void ScriptInterpreter::If(const std::string& keyword, const std::string& text) {
  // Upper-casing ASCII letters keeps the length, so an offset found in this copy is valid in the
  // original text too.
  const std::string upper = ToUpperAscii(text);
  const size_t g = upper.find("GOTO");
  if (g == std::string::npos) return;
  // Plain IF compares as text; a longer keyword that starts with IF compares as numbers.
  const script::CompareMode mode =
      keyword == "IF" ? script::CompareMode::kText : script::CompareMode::kNumeric;
  const Value v = script::Evaluate(std::string_view(text).substr(0, g), mode, *this);
  // Anything but zero counts as true, the -1 of a comparison as well as a bare "IF A GOTO X" with
  // A holding 3.
  if (script::NumberOf(v.text) == 0) return;
  JumpTo(std::string(Trim(std::string_view(upper).substr(g + 4))));
}

Value ScriptInterpreter::EvaluateFiltered(const std::string& expression,
                                          const script::CallerTextFilter& filter) {
  return script::Evaluate(expression, script::CompareMode::kNumeric, *this, filter);
}

// Evaluates again because the values in a.values were computed without a filter, and caller text
// already joined with script text can no longer be told apart. The second evaluation reads the
// variables as they are now, so call this before storing into a name the argument uses.
std::string ScriptInterpreter::ArgumentFiltered(const ScriptArgs& a, size_t k,
                                                const script::CallerTextFilter& filter) {
  if (k < 1 || k > a.raw.size()) return "";
  const script::RawArgument& r = a.raw[k - 1];
  if (r.quoted) return r.literal;
  return EvaluateFiltered(r.raw, filter).text;
}

// --- names ----------------------------------------------------------------

Value ScriptInterpreter::VariableAt(int index) {
  if (index < 0 || index >= script::kVariableCount) return {};
  return variables_[static_cast<size_t>(index)];
}

Value ScriptInterpreter::RegisterAt(int n) {
  if (n < 0 || n >= script::kRegisterCount) return {};
  return registers_[static_cast<size_t>(n)];
}

// Storing drops the masked flag of a variable or register, since the new value replaces the masked
// input. MarkMasked must therefore come after the Store of that input; the other way round the
// flag is lost and BeginCall leaves the value in place.
void ScriptInterpreter::Store(const NameRef& name, const Value& value) {
  switch (name.kind) {
    case NameRef::kVariable:
      if (name.index >= 0 && name.index < script::kVariableCount) {
        variables_[static_cast<size_t>(name.index)] = value;
        maskedVariables_[static_cast<size_t>(name.index)] = false;
      }
      break;
    case NameRef::kRegister:
      if (name.index >= 0 && name.index < script::kRegisterCount) {
        registers_[static_cast<size_t>(name.index)] = value;
        maskedRegisters_[static_cast<size_t>(name.index)] = false;
      }
      break;
    case NameRef::kBuiltin:
      StoreBuiltin(name.index, value.text);
      break;
    case NameRef::kNothing:
      break;
  }
}

void ScriptInterpreter::Store(const NameRef& name, const std::string& text, bool fromCaller) {
  Store(name, Value{text, fromCaller});
}

void ScriptInterpreter::MarkMasked(const NameRef& name) {
  if (name.kind == NameRef::kVariable && name.index >= 0 && name.index < script::kVariableCount) {
    maskedVariables_[static_cast<size_t>(name.index)] = true;
  }
  if (name.kind == NameRef::kRegister && name.index >= 0 && name.index < script::kRegisterCount) {
    maskedRegisters_[static_cast<size_t>(name.index)] = true;
  }
}

// Unlike BeginCall this empties every variable and register, masked or not, and leaves the call
// stack and the data file alone.
void ScriptInterpreter::ClearValues() {
  std::fill(variables_.begin(), variables_.end(), Value{});
  std::fill(registers_.begin(), registers_.end(), Value{});
  std::fill(maskedVariables_.begin(), maskedVariables_.end(), false);
  std::fill(maskedRegisters_.begin(), maskedRegisters_.end(), false);
}

// --- flow -----------------------------------------------------------------

void ScriptInterpreter::JumpTo(const std::string& label) {
  if (!open_) return;
  const std::string l = ToUpperAscii(Trim(label));
  if (l.empty()) return;
  for (const Label& c : labels_) {
    if (c.name == l) {
      pos_ = c.position;
      return;
    }
  }
  pendingLabel_ = l;
  pos_ = 1;
}

void ScriptInterpreter::Gosub(const std::string& label) {
  // With ten returns already waiting, the GOSUB is dropped and the script carries on with its next
  // line.
  if (!open_ || static_cast<int>(gosubs_.size()) >= kMaxGosubs) return;
  // Pushed before JumpTo changes pos_, so Return comes back to the line after the GOSUB.
  gosubs_.push_back(pos_);
  JumpTo(label);
}

void ScriptInterpreter::Return() {
  if (!open_ || gosubs_.empty()) return;
  pos_ = gosubs_.back();
  gosubs_.pop_back();
}

void ScriptInterpreter::BeginDo(const NameRef& name, const std::string& from, const std::string& to,
                                const std::string& step, bool hasStep) {
  if (!open_ || static_cast<int>(loops_.size()) >= kMaxDoLoops) return;
  Store(name, from);
  DoFrame f;
  // The body starts on the line after the DO. The limit is not tested until Loop, so the body runs
  // at least once.
  f.position = pos_;
  f.variable = name.kind == NameRef::kNothing ? -1 : name.index;
  // A missing or empty step counts as 1. Step and limit are rounded to integers and fixed here;
  // changing the variables they came from does not affect the running loop.
  f.step = hasStep && !step.empty() ? script::RoundedOf(step) : 1;
  f.limit = script::RoundedOf(to);
  loops_.push_back(f);
}

void ScriptInterpreter::Loop() {
  if (!open_ || loops_.empty()) return;
  const DoFrame f = loops_.back();
  // Summed in 64 bits, so adding a 32-bit step to a 32-bit counter cannot overflow.
  int64_t value = f.step;
  if (f.variable >= 0 && f.variable < script::kVariableCount) {
    Value& v = variables_[static_cast<size_t>(f.variable)];
    value += script::RoundedOf(v.text);
    v = Value{FormatInteger(value), false};
  }
  // A negative step counts down to the limit; any other step uses the upward test. From 1 to 3 the
  // counter becomes 2 and 3 and jumps back, then reaches 4 and the loop ends with 4 left in the
  // variable.
  const bool more = f.step < 0 ? value >= f.limit : value <= f.limit;
  if (more) {
    pos_ = f.position;
  } else {
    loops_.pop_back();
  }
}

// Replaces the running text within the same frame, so nothing returns to the old script. RunLoop
// reads the new text from position 1 on its next pass. If the script is missing, the old one goes
// on unchanged.
void ScriptInterpreter::Link(const std::string& name) {
  if (!open_ || depth_ == 0) return;
  std::optional<std::string> bytes = ReadScriptBytes(name);
  if (!bytes) return;
  openBytes_ = std::move(*bytes);
  pos_ = 1;
  Frame& f = frames_[static_cast<size_t>(depth_ - 1)];
  f.name = std::string(TrimRight(name.substr(0, 12)));
  f.position = 1;
  // These hold positions in the replaced text and would point at arbitrary places in the new one.
  labels_.clear();
  labelNext_ = 0;
  pendingLabel_.clear();
  loops_.clear();
  gosubs_.clear();
  Log("L " + name + " 1");
}

void ScriptInterpreter::Call(const std::string& name) {
  // Tried first because RunScript clears the labels, loops and GOSUB returns before it finds a
  // script missing. This way a CALL to a missing script leaves the caller's state intact.
  if (!ReadScriptBytes(name)) return;
  RunScript(name);
}

// --- the script data file ---------------------------------------------------

void ScriptInterpreter::OpenData(const std::string& path, char mode) {
  if (dataMode_ != DataMode::kClosed) {
    Log("File already OPEN.");
    return;
  }
  if (path.empty()) return;
  const std::string real = ResolvePath(FromOutsidePath(path));
  switch (mode) {
    case 'I':
      // An empty file is refused for input just like a missing one.
      if (GetFileSize(real) <= 0 || !dataIn_.Open(real)) {
        Log("File or Path OPEN/INPUT does not exist.");
        return;
      }
      dataMode_ = DataMode::kInput;
      break;
    case 'O': {
      File f;
      // The first handle only creates the file and cuts it to zero length. Writing then goes
      // through a separate append handle, so output and append modes share WriteData.
      if (!OpenShared(real, Access::kWrite, Create::kIfMissing, f) || ftruncate(f.fd(), 0) != 0 ||
          !OpenForAppend(real, dataOut_)) {
        Log("File or Path OPEN/OUTPUT failed.");
        return;
      }
      dataMode_ = DataMode::kOutput;
      break;
    }
    case 'A':
      if (!OpenForAppend(real, dataOut_)) {
        Log("File or Path OPEN/APPEND failed.");
        return;
      }
      dataMode_ = DataMode::kAppend;
      break;
    default:
      return;
  }
  dataPath_ = real;
}

void ScriptInterpreter::CloseData() {
  dataIn_ = TextLineReader();
  dataOut_.Close();
  dataMode_ = DataMode::kClosed;
  dataPath_.clear();
}

void ScriptInterpreter::ReadData(const NameRef& target) {
  if (dataMode_ == DataMode::kClosed) {
    Log("File not OPEN.");
    return;
  }
  if (dataMode_ != DataMode::kInput) {
    Log("Bad File Mode.");
    return;
  }
  std::string line;
  // The end of the file is reported as the text "!EOF!", which a script has to compare for; a line
  // holding the same text looks no different.
  Store(target, dataIn_.Next(line) ? line : std::string("!EOF!"));
}

void ScriptInterpreter::WriteData(const std::string& text) {
  if (dataMode_ == DataMode::kClosed) {
    Log("File not OPEN.");
    return;
  }
  if (dataMode_ == DataMode::kInput) {
    Log("Bad File Mode.");
    return;
  }
  // The line end is joined on first, so text and CR LF go out in one append call.
  const std::string line = text + "\r\n";
  if (!AppendOnce(dataOut_.fd(), {reinterpret_cast<const uint8_t*>(line.data()), line.size()}, dataPath_)) {
    Log("Write to " + dataPath_ + " failed.");
  }
}

}  // namespace quorim::node
