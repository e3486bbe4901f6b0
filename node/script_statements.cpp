// The statements of control, input, output, text values, the data file and
// the caller's account and system. Statements that build a shell command or
// a path from script values keep caller text (INPUT answers and the like)
// from changing what they do: in a SHELL command each caller value is one
// quoted word, and further SHELL arguments are passed as quoted words; in
// the paths of EF, OPEN and KILL a caller value is reduced to a plain file
// name (no directories).
#include <algorithm>

#include "common/base/dates.h"
#include "common/base/file_util.h"
#include "common/base/numbers.h"
#include "common/base/text_util.h"
#include "common/terminal/line_input.h"
#include "node/script_interpreter.h"
#include "node/script_text.h"
#include "node/user_flags.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace quorim::node {

using script::NameRef;

namespace {

using Args = ScriptArgs;
using I = ScriptInterpreter;

std::string Upper(const std::string& s) { return ToUpperAscii(s); }

int32_t R(const std::string& s) { return script::RoundedOf(s); }

// The filter SHELL hands to ArgumentFiltered: the answer x; touch PWNED becomes 'x; touch PWNED',
// which the shell reads as one word and not as two commands.
std::string CallerWord(const std::string& text) { return ShellQuote(text); }

// The answer ../../DATA/USERFILE.DAT comes back as USERFILE.DAT, so the directory is decided by
// what the script itself put in front of it.
std::string CallerFileName(const std::string& text) { return SafeBaseName(text, ""); }

std::string LocalPath(const std::string& path) { return ResolvePath(FromOutsidePath(path)); }

// Argument 1 as a path, caller values reduced to plain file names.
std::string PathArgument(I& in, const Args& a) { return in.ArgumentFiltered(a, 1, CallerFileName); }

// An input statement's answer, stored as caller text.
void StoreAnswer(I& in, const Args& a, const std::string& text) { in.Store(a.target, text, true); }

// InputLine works on a copy of the mode, so the caller's string stays as it was.
std::string ReadLine(I& in, const std::string& mode, const std::string& prompt) {
  std::string m = mode;
  return InputLine(in.session().keys, m, prompt);
}

void AddFlow(I& in) {
  in.AddStatement("GOTO", [](I& i, Args& a) {
    // A jump takes the raw argument text, not its value, so the label is a name and not an
    // expression. A quoted or absent label leaves the script on its next line.
    if (!a.raw.empty() && !a.raw[0].quoted) i.JumpTo(a.Raw(1));
  });
  in.AddStatement("GOSUB", [](I& i, Args& a) {
    if (!a.raw.empty() && !a.raw[0].quoted) i.Gosub(a.Raw(1));
  });
  in.AddStatement("RETURN", [](I& i, Args&) { i.Return(); });
  in.AddStatement("DO", [](I& i, Args& a) {
    // The last argument tells a step that was written from one left out: DO I,1,3 has three
    // arguments and passes false, DO I,3,1,-1 has four and passes true.
    i.BeginDo(a.target, a.Text(2), a.Text(3), a.Text(4), a.count() >= 4);
  });
  in.AddStatement("LOOP", [](I& i, Args&) { i.Loop(); });
  in.AddStatement("CLEAR", [](I& i, Args&) { i.ClearValues(); });
  in.AddStatement("CALL", [](I& i, Args& a) { i.Call(a.Text(1)); });
  in.AddStatement("LINK", [](I& i, Args& a) { i.Link(a.Text(1)); });
  // Shared by EXIT and END. The names are set only when an argument is given, so a bare EXIT stops
  // the script and leaves the next block as it was.
  auto exit = [](I& i, Args& a) {
    i.Stop();
    if (!a.Text(1).empty()) {
      i.session().ctx.functionBlockName = a.Text(1);
      i.session().resumeName = a.Text(1);
    }
  };
  in.AddStatement("EXIT", exit);
  in.AddStatement("END", exit);
  // RETURNSCRIPT and RETURNFB only set how a session resumes; neither stops the running script.
  // Kind 1 goes to the menus without the start script. With no argument the earlier resumeName
  // stays.
  in.AddStatement("RETURNSCRIPT", [](I& i, Args& a) {
    i.session().resumeKind = 0;
    if (!a.Text(1).empty()) i.session().resumeName = a.Text(1);
  });
  in.AddStatement("RETURNFB", [](I& i, Args& a) {
    i.session().resumeKind = 1;
    if (!a.Text(1).empty()) i.session().resumeName = a.Text(1);
  });
  // The seconds are widened to 64 bits before the multiplication, since 3000000 seconds is
  // 3000000000 ms, too large for 32 bits. Negative values wait 0.
  in.AddStatement("DELAY", [](I&, Args& a) { Clock().SleepMs(int64_t{std::max(0, R(a.Text(1)))} * 1000); });
}

void AddOutput(I& in) {
  auto print = [](I& i, Args& a) {
    // Values are printed with nothing between them, so "a",1 + 1,"b" gives a2b.
    for (const script::Value& v : a.values) i.session().out.PrintText(v.text);
    if (!a.noNewLine) i.session().out.PrintNewLine();
  };
  in.AddStatement("PRINT", print);
  in.AddStatement("?", print);
  in.AddStatement("CLS", [](I& i, Args&) { i.session().out.ClearScreen(); });
  in.AddStatement("ANSIC", [](I& i, Args& a) { i.session().out.SetColor(R(a.Text(1))); });
  in.AddStatement("LOC", [](I& i, Args& a) {
    const int row = R(a.Text(1)), col = R(a.Text(2));
    // A position outside 24 rows by 80 columns is ignored, not moved to the nearest edge.
    if (row >= 1 && row <= 24 && col >= 1 && col <= 80) i.session().out.MoveCursor(row, col);
  });
  in.AddStatement("BEEP", [](I& i, Args&) {
    if (i.seams().beep) i.seams().beep();
  });
  in.AddStatement("NEWPAGE", [](I& i, Args&) { i.session().ctx.linesSincePause = 0; });
  in.AddStatement("PAUSE", [](I& i, Args& a) { i.session().out.PauseForMore(a.Text(1)); });
  in.AddStatement("SUSPENDPAGEBREAK", [](I& i, Args&) { i.session().ctx.linesPerPage = 0; });
  in.AddStatement("RESUMEPAGEBREAK", [](I& i, Args&) {
    // The length comes from the caller's record, not from a value saved by SUSPENDPAGEBREAK, so
    // the two statements need not be paired.
    i.session().ctx.linesPerPage = i.session().ctx.currentUser.pageLength;
  });
  in.AddStatement("EF", [](I& i, Args& a) {
    // Upper-casing comes after the caller values are filtered and before the path is resolved, so
    // it applies to the script's own part of the path too.
    const std::string path = Upper(PathArgument(i, a));
    if (!path.empty()) i.session().out.ShowTextFile(LocalPath(path));
  });
  in.AddStatement("MENU", [](I& i, Args& a) { i.session().out.ShowMenuFile(a.Text(1)); });
  in.AddStatement("STACK", [](I& i, Args& a) { i.session().ctx.typeAhead = a.Text(1); });
}

void AddInput(I& in) {
  auto input = [](I& i, Args& a) {
    // The last argument is the variable and those before it are the prompt, unlike RS and its kin,
    // where the variable comes first. INPUT with no arguments must leave here, because raw.back()
    // needs an element.
    if (a.raw.empty()) return;
    for (size_t k = 1; k < a.count(); ++k) i.session().out.PrintText(a.Text(k));
    const NameRef target = script::ResolveName(a.raw.back().raw, i);
    i.Store(target, ReadLine(i, "", ""), true);
  };
  in.AddStatement("INPUT", input);
  in.AddStatement("LINEINPUT", input);
  // Builds one handler per input mode. The handler keeps only the pointer, so mode must outlive
  // the table; the string literals passed below do.
  auto line = [](const char* mode) {
    return [mode](I& i, Args& a) { StoreAnswer(i, a, ReadLine(i, mode, a.Text(2))); };
  };
  in.AddStatement("RS", line(""));
  in.AddStatement("RW", line("W"));
  in.AddStatement("RF", line("F"));
  in.AddStatement("RI", line("F"));
  in.AddStatement("RN", line("N"));
  in.AddStatement("RX", [](I& i, Args& a) {
    StoreAnswer(i, a, ReadLine(i, "X", a.Text(2)));
    // The mark makes BeginCall clear this value, so a typed password does not last into the next
    // call as other variables do.
    i.MarkMasked(a.target);
  });
  in.AddStatement("GETYN", [](I& i, Args& a) {
    StoreAnswer(i, a, i.session().keys.AskYesNoDefaultYes(a.Text(2)));
  });
  in.AddStatement("GETNY", [](I& i, Args& a) {
    StoreAnswer(i, a, i.session().keys.AskYesNoDefaultNo(a.Text(2)));
  });
  in.AddStatement("RR", [](I& i, Args& a) {
    // Both the allowed keys and the answer are upper-cased, so a script can compare against one
    // case: with "abq" allowed, a typed q is stored as Q.
    StoreAnswer(i, a, Upper(i.session().keys.InputHotkey(Upper(a.Text(2)), a.Text(3))));
  });
  in.AddStatement("RL", [](I& i, Args& a) {
    StoreAnswer(i, a, i.session().keys.InputNumber(Upper(a.Text(2)), R(a.Text(3)), a.Text(4)));
  });
  in.AddStatement("RC", [](I& i, Args& a) {
    CallerSession& s = i.session();
    if (s.ctx.emulation != 2 && s.ctx.localMode == 0) s.out.DrawStatusLine();
    s.out.PrintText(s.ctx.promptColor + a.Text(2) + s.ctx.inputColor);
    const int key = s.keys.WaitForKey();
    // A lost carrier or no key leaves the variable with its old value, while RH stores an empty
    // text when there is no key.
    if (!s.keys.CheckCarrier() || key <= 0) return;
    const std::string text(1, static_cast<char>(key));
    StoreAnswer(i, a, text);
    s.out.PrintText(text + s.ctx.baseColor);
    s.ctx.lastPrompt.clear();
  });
  in.AddStatement("RH", [](I& i, Args& a) {
    const int key = i.session().keys.GetKey();
    // GetKey does not wait, so a script can poll with RH. Only codes 1 to 255 fit one character;
    // anything else is stored as empty.
    StoreAnswer(i, a, key > 0 && key < 256 ? std::string(1, static_cast<char>(key)) : std::string());
  });
}

void AddText(I& in) {
  in.AddStatement("MID", [](I& i, Args& a) {
    std::string v;
    // Three arguments take the rest of the text and four take a length: from ABCDEF, start 3 gives
    // CDEF, and start 2 with length 3 gives BCD. Any other number of arguments stores an empty
    // text.
    if (a.count() == 3) v = script::MidOf(a.Text(2), std::max(0, R(a.Text(3))), 0, true);
    if (a.count() == 4) v = script::MidOf(a.Text(2), std::max(0, R(a.Text(3))), std::max(0, R(a.Text(4))), false);
    // The caller mark goes along with the cut text. Without it, a piece of an answer would reach
    // SHELL or a path unfiltered. LEFT, RIGHT and the justify statements keep the same rule.
    i.Store(a.target, script::Value{v, a.At(2).fromCaller});
  });
  in.AddStatement("LEFT", [](I& i, Args& a) {
    const std::string v = a.count() == 3 ? script::LeftOf(a.Text(2), R(a.Text(3))) : "";
    i.Store(a.target, script::Value{v, a.At(2).fromCaller});
  });
  in.AddStatement("RIGHT", [](I& i, Args& a) {
    const std::string v = a.count() == 3 ? script::RightOf(a.Text(2), R(a.Text(3))) : "";
    i.Store(a.target, script::Value{v, a.At(2).fromCaller});
  });
  in.AddStatement("JR", [](I& i, Args& a) {
    // The width comes before the text, the reverse of LEFT and RIGHT, so the caller mark is read
    // from argument 3. Width 5 on ABCDEFG keeps the right end, CDEFG.
    i.Store(a.target, script::Value{script::JustifyRight(a.Text(3), R(a.Text(2))), a.At(3).fromCaller});
  });
  in.AddStatement("JL", [](I& i, Args& a) {
    i.Store(a.target, script::Value{script::JustifyLeft(a.Text(3), R(a.Text(2))), a.At(3).fromCaller});
  });
  in.AddStatement("JC", [](I& i, Args& a) {
    i.Store(a.target, script::Value{script::JustifyCenter(a.Text(3), R(a.Text(2))), a.At(3).fromCaller});
  });
  in.AddStatement("FINDFIRST", [](I& i, Args& a) {
    i.Store(a.target, i.fileSearch().First(a.Text(2)));
  });
  in.AddStatement("FINDNEXT", [](I& i, Args& a) { i.Store(a.target, i.fileSearch().Next()); });
  in.AddStatement("XFERTIME", [](I& i, Args& a) {
    // Minutes at the connect speed's characters per second, rounded up;
    // nothing to wait for on the local console.
    const double bytes = std::max(0.0, script::NumberOf(a.Text(2)));
    const int32_t speed = i.session().ctx.connectSpeed;
    // Ten line bits are counted per character: at speed 9600 that is 960 a second, so 100000 bytes
    // take about 104 seconds and give 2. The test on speed also keeps the division from running
    // with 0.
    const int64_t minutes = speed > 0 ? static_cast<int64_t>(std::ceil(bytes / (speed / 10.0) / 60.0)) : 0;
    i.Store(a.target, FormatInteger(minutes));
  });
  in.AddStatement("CHECKFILE", [](I& i, Args& a) {
    i.Store(a.target, FormatInteger(GetFileSize(LocalPath(a.Text(2)))));
  });
}

void AddDataFile(I& in) {
  in.AddStatement("OPEN", [](I& i, Args& a) {
    const std::string mode = Upper(a.Text(2));
    const std::string path = PathArgument(i, a);
    // There is one data file for all scripts, and it stays open from one script to the next until
    // CLOSE or the next BeginCall. A second OPEN is logged and leaves the open file alone.
    if (i.dataMode() != I::DataMode::kClosed) {
      i.Log("File already OPEN.");
      return;
    }
    if (path.empty() || mode.empty()) return;
    i.OpenData(path, mode[0]);
  });
  in.AddStatement("CLOSE", [](I& i, Args&) { i.CloseData(); });
  in.AddStatement("READ", [](I& i, Args& a) { i.ReadData(a.target); });
  in.AddStatement("WRITE", [](I& i, Args& a) { i.WriteData(a.Text(1)); });
}

void AddSystem(I& in) {
  in.AddStatement("SETFLAGS", [](I& i, Args& a) { SetUserFlag(i.session(), a.Text(1), a.Text(2)); });
  in.AddStatement("ADDTIME", [](I& i, Args& a) {
    ChannelContext& ctx = i.session().ctx;
    const double sum = ctx.timeAdjustment + script::NumberOf(a.Text(1));
    // The sum is clamped before it is narrowed to 16 bits, where a larger value would not fit:
    // 32760 plus 10 is held at 32767.
    ctx.timeAdjustment = static_cast<int16_t>(std::clamp<int32_t>(script::Rounded(sum), -32768, 32767));
    i.Log("Granted " + a.Text(1));
  });
  in.AddStatement("SETNEWFILESSCAN", [](I& i, Args& a) {
    CallerSession& s = i.session();
    std::string days = a.Text(1);
    if (days.empty()) {
      s.out.ShowPrompt(9);
      days = ReadLine(i, "N", "");
      // An empty answer or a lost carrier leaves the stored date unchanged.
      if (days.empty() || !s.keys.CheckCarrier()) return;
    }
    // The limit bounds how far back the date can go; 7 days gives 7 * 86400 = 604800 seconds
    // before now.
    const int64_t d = std::clamp<int32_t>(R(days), 0, 9999);
    if (s.ctx.userNumber <= 0) return;
    const int64_t since = GetUnixTime() - d * 86400;
    UpdateUserRecord(s, 0, [&](UserRecord& u) { u.newFilesSince = static_cast<int32_t>(since); });
  });
  in.AddStatement("ACTION", [](I& i, Args& a) {
    if (!a.Text(1).empty()) i.seams().setActivity(a.Text(1));
  });
  in.AddStatement("LOG", [](I& i, Args& a) { i.Log(a.Text(1)); });
  in.AddStatement("KILL", [](I& i, Args& a) {
    // Trailing blanks are cut first, so the deletion and the log line use the same name.
    const std::string path(TrimRight(PathArgument(i, a)));
    if (!path.empty()) DeleteFileIfPresent(LocalPath(path));
    i.Log("Deleted file " + path);
  });
  in.AddStatement("SHELL", [](I& i, Args& a) {
    std::string command = i.ArgumentFiltered(a, 1, CallerWord);
    // Each further argument becomes its own quoted word, whether it came from the caller or the
    // script: SHELL "echo", A1 runs echo with A1 as a single word.
    for (size_t k = 2; k <= a.count(); ++k) command += " " + ShellQuote(a.Text(k));
    if (!Trim(command).empty()) i.seams().runCommand(command);
  });
  in.AddStatement("LOCALWFC", [](I& i, Args&) {
    if (i.session().ctx.localMode != 0 && i.seams().localControlPanel) i.seams().localControlPanel();
  });
}

}  // namespace

// Fills the statement table by name. The handlers receive the interpreter when they run and hold
// no reference to in. No name is added twice here, so the order of the groups does not matter.
void AddCoreStatements(ScriptInterpreter& in) {
  AddFlow(in);
  AddOutput(in);
  AddInput(in);
  AddText(in);
  AddDataFile(in);
  AddSystem(in);
}

}  // namespace quorim::node
