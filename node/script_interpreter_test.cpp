#include "node/script_interpreter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "common/base/dates.h"
#include "node/account_settings_fixture.h"
#include "node/start_script.h"

namespace quorim::node {
namespace {

namespace fs = std::filesystem;

class ScriptTest : public AccountFixture {
 protected:
  ScriptTest() {
    ctx_.scriptDir = inst_.script.string() + "/";
    seams_.runCommand = [this](const std::string& c) {
      commands_.push_back(c);
      if (onCommand_) onCommand_();
      return 0;
    };
    seams_.setActivity = [this](const std::string& t) { activity_ = t; };
  }
  void Script(const std::string& name, const std::string& text) {
    std::ofstream(inst_.script / (name + ".T"), std::ios::binary) << text;
  }
  ScriptInterpreter& Interp() {
    if (!interp_) interp_ = std::make_unique<ScriptInterpreter>(session(), seams_);
    return *interp_;
  }
  // Runs the script text as T1 and returns what the caller saw.
  std::string Run(const std::string& text) {
    Script("T1", text);
    Interp().RunScript("T1");
    return Sent();
  }
  std::string Var(const char* name) {
    return Interp().VariableAt(script::VariableIndexOf(name[0], name[1])).text;
  }
  std::vector<std::string> Trace() const {
    std::vector<std::string> out;
    for (const std::string& l : log_) {
      if (l.size() > 2 && l[1] == ' ' && std::string("AUDRL").find(l[0]) != std::string::npos) out.push_back(l);
    }
    return out;
  }

  ScriptSeams seams_;
  std::unique_ptr<ScriptInterpreter> interp_;
  std::vector<std::string> commands_;
  std::function<void()> onCommand_;
  std::string activity_;
};

// An argument that does not begin with a double quote (a blank after the
// comma) is an expression and upper-cased, literal and all.
TEST_F(ScriptTest, PrintJoinsItsArgumentsAndEndsTheLine) {
  EXPECT_EQ(Run("PRINT\nPRINT \"a\",1 + 1,\"b\"\nPRINT \"a\", \"b\"\nLET A1 = \"x\"\nPRINT A1;\nPRINT \"y\"\n"),
            "\r\na2b\r\naB\r\nxy\r\n");
}

struct DoCase {
  const char* script;
  const char* output;
  const char* after;
};

TEST_F(ScriptTest, DoLoopsCountAndLeaveTheVariablePastTheLimit) {
  const DoCase cases[] = {
      {"DO I,1,3\nPRINT I;\nLOOP\n", "123", "4"},
      {"DO I,3,1,-1\nPRINT I;\nLOOP\n", "321", "0"},
      {"DO I,5,1\nPRINT I;\nLOOP\n", "5", "6"},
      {"DO I,1,6,2\nPRINT I;\nLOOP\n", "135", "7"},
      // Nested loops on two variables.
      {"DO I,1,2\nDO J,1,2\nPRINT I;\nPRINT J;\nLOOP\nLOOP\n", "11122122", "3"},
      // A register as the loop name loops on the plain variable 5.
      {"LET $5 = 9\nDO $5,1,2\nPRINT \"x\";\nLOOP\n", "xxx", ""},
  };
  for (const DoCase& c : cases) {
    EXPECT_EQ(Run(c.script), c.output) << c.script;
    EXPECT_EQ(Var("I"), c.after) << c.script;
    Interp().ClearValues();
  }
  // The register loop: the store went to $5, the count to variable index 5.
  Run("LET $5 = 9\nDO $5,1,2\nLOOP\n");
  EXPECT_EQ(Interp().RegisterAt(5).text, "1");
  EXPECT_EQ(Interp().VariableAt(5).text, "3");  // counted from "" (0)
}

TEST_F(ScriptTest, AnEleventhGosubAndDoDoNothing) {
  std::string s = "LET N = 0\nGOSUB DEEP\nPRINT \"done \", N\nEND\nDEEP:\nLET N = N + 1\n"
                  "IFN N < 12 GOTO MORE\nRETURN\nMORE:\nGOSUB DEEP\nPRINT \"back\";\nRETURN\n";
  const std::string out = Run(s);
  // 10 GOSUBs open; the 11th does not jump (the line after it runs), so the
  // count stops at 10 and the RETURNs unwind the 10.
  EXPECT_NE(out.find("done 10"), std::string::npos) << out;
  EXPECT_EQ(Interp().gosubDepth(), 0);

  std::string d;
  for (int i = 0; i < 11; ++i) d += "DO V" + std::to_string(i % 10) + ",1,1\n";
  Run(d + "PRINT \"in\"\n");
  EXPECT_EQ(Interp().doDepth(), 10);
}

TEST_F(ScriptTest, IfComparesTextAndLongerFormsCompareNumbers) {
  const std::string s =
      "LET A1 = \"10\"\nIF A1 > 9 GOTO TEXT\nPRINT \"t-no\";\nTEXT:\n"
      "IFN A1 > 9 GOTO NUM\nPRINT \"n-no\";\nNUM:\nPRINT \"end\"\n"
      "IF A1 = 10\nIF \"abc\" = \"ABC\" GOTO SAME\nPRINT \"differ\"\nSAME:\n";
  EXPECT_EQ(Run(s), "t-no" "end\r\n");
}

TEST_F(ScriptTest, LabelsAreFoundBackwardWrappedAndMissingOnesLogged) {
  // A backward GOTO to a label never cached: searched from the top.
  EXPECT_EQ(Run("GOTO START\nTOP:\nPRINT \"top\"\nEND\nSTART:\nGOTO TOP\n"), "top\r\n");
  // 120 labels: the cache wraps and the jumps still land.
  std::string many = "LET K = 0\n";
  for (int i = 0; i < 120; ++i) many += "L" + std::to_string(i) + ":\n";
  many += "LET K = K + 1\nIF K < 3 GOTO L5\nIF K < 4 GOTO L110\nPRINT K\n";
  EXPECT_EQ(Run(many), "4\r\n");
  // A missing label ends the script at the end of the file with a log line.
  log_.clear();
  EXPECT_EQ(Run("PRINT \"a\"\nGOTO NOWHERE\nPRINT \"b\"\n"), "a\r\n");
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_.back(), "Label NOWHERE not found");
  // GOTO with a quoted label does nothing.
  EXPECT_EQ(Run("GOTO \"X\"\nPRINT \"next\"\nX:\n"), "next\r\n");
}

TEST_F(ScriptTest, CallsNestWithTheirTraceAndEndStopsEveryScript) {
  Script("INNER", "PRINT \"in\"\nEND\nPRINT \"never\"\n");
  Script("MID", "PRINT \"mid\"\nCALL \"INNER\"\nPRINT \"mid-after\"\n");
  const std::string out = Run("PRINT \"one\"\nCALL \"MID\"\nPRINT \"after\"\n");
  EXPECT_EQ(out, "one\r\nmid\r\nin\r\n");
  const std::vector<std::string> trace = Trace();
  const std::vector<std::string> want{"A T1 1", "U T1 24", "A MID 1", "U MID 26", "A INNER 1",
                                      "D INNER 1", "R MID 26", "D MID 26", "R T1 24", "D T1 24"};
  EXPECT_EQ(trace, want);
  EXPECT_EQ(Interp().callDepth(), 0);
}

TEST_F(ScriptTest, ACallReturnsToTheByteAfterItAndDropsTheCallersGosub) {
  Script("SUB", "PRINT \"sub\"\n");
  EXPECT_EQ(Run("CALL \"SUB\"\nPRINT \"after\"\nCALL \"NONE\"\nPRINT \"still\"\n"),
            "sub\r\nafter\r\nstill\r\n");
  // A GOSUB open across a CALL: the caller resumes with empty stacks, so
  // RETURN does nothing and the lines after it run.
  EXPECT_EQ(Run("GOSUB S\nPRINT \"no\"\nEND\nS:\nCALL \"SUB\"\nRETURN\nPRINT \"fell\"\n"),
            "sub\r\nfell\r\n");
}

TEST_F(ScriptTest, TheTwentyFirstCallTakesThePlaceOfFrameTwenty) {
  // C1 calls C2 ... C21; each prints its number after its call returns.
  for (int i = 1; i <= 21; ++i) {
    std::string t = "PRINT \"+" + std::to_string(i) + "\";\n";
    if (i < 21) t += "CALL \"C" + std::to_string(i + 1) + "\"\n";
    t += "PRINT \"-" + std::to_string(i) + "\";\n";
    Script("C" + std::to_string(i), t);
  }
  Interp().RunScript("C1");
  const std::string out = Sent();
  // C20 made the 21st call: it never resumes; C19 and the rest do.
  EXPECT_NE(out.find("+21-21-19"), std::string::npos) << out;
  EXPECT_EQ(out.find("-20"), std::string::npos) << out;
  EXPECT_NE(out.find("-2-1"), std::string::npos) << out;
  EXPECT_EQ(Interp().callDepth(), 0);
}

// A script that calls itself: frame 20 is reused, and the nesting stops at
// the interpreter's limit instead of exhausting the stack.
TEST_F(ScriptTest, ASelfCallingScriptStopsAtTheNestingLimit) {
  log_.clear();
  Run("PRINT \"x\";\nCALL \"T1\"\n");
  EXPECT_EQ(Interp().callDepth(), 0);
  EXPECT_NE(std::find(log_.begin(), log_.end(), "Calls nested too deeply: T1 not run"), log_.end());
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "A T1 1"), kMaxActiveScripts);
}

TEST_F(ScriptTest, LinkReplacesTheScriptInItsFrame) {
  Script("NEXT", "PRINT \"next\"\n");
  Script("OUTER", "CALL \"T1\"\nPRINT \"outer\"\n");
  Script("T1", "LINK \"NEXT\"\nPRINT \"never\"\n");
  Interp().RunScript("OUTER");
  EXPECT_EQ(Sent(), "next\r\nouter\r\n");
  const std::vector<std::string> trace = Trace();
  EXPECT_NE(std::find(trace.begin(), trace.end(), "L NEXT 1"), trace.end());
  EXPECT_NE(std::find(trace.begin(), trace.end(), "D NEXT 1"), trace.end());
}

TEST_F(ScriptTest, FlowOutsideARunningScriptDoesNothing) {
  for (const char* line : {"GOTO X", "GOSUB X", "RETURN", "LOOP", "LINK \"T1\"", "DO I,1,2"}) {
    Interp().ExecuteScriptLine(line);
  }
  EXPECT_EQ(Interp().callDepth(), 0);
  EXPECT_EQ(Interp().doDepth(), 0);
  EXPECT_EQ(Var("I"), "");
  Interp().ExecuteScriptLine("PRINT \"type 1\"");
  EXPECT_EQ(Sent(), "type 1\r\n");
}

TEST_F(ScriptTest, TextStatementsCutAndJustify) {
  Run("JC A1,10,\"AB\"\nJR A2,5,\"ABCDEFG\"\nJL A3,3,\"ABCDEFG\"\n"
      "MID B1,\"ABCDEF\",2,3\nMID B2,\"ABCDEF\",3\nMID B3,\"ABCDEF\"\n"
      "LEFT C1,\"ABCDEF\",2\nLEFT C2,\"ABCDEF\"\nRIGHT C3,\"ABCDEF\",2\nRIGHT C4,\"AB\",1,2\n");
  EXPECT_EQ(Var("A1"), "    AB    ");
  EXPECT_EQ(Var("A2"), "CDEFG");
  EXPECT_EQ(Var("A3"), "ABC");
  EXPECT_EQ(Var("B1"), "BCD");
  EXPECT_EQ(Var("B2"), "CDEF");
  EXPECT_EQ(Var("B3"), "");
  EXPECT_EQ(Var("C1"), "AB");
  EXPECT_EQ(Var("C2"), "");
  EXPECT_EQ(Var("C3"), "EF");
  EXPECT_EQ(Var("C4"), "");
}

TEST_F(ScriptTest, InputStatementsStoreTheAnswers) {
  Type("hello there\rq\r");
  const std::string out = Run("INPUT \"Name? \", N1\nRR K1,\"abq\",\"Key: \"\nINPUT N2\n");
  EXPECT_EQ(Var("N1"), "hello there");
  EXPECT_EQ(Var("K1"), "Q");
  EXPECT_EQ(Var("N2"), "");
  EXPECT_NE(out.find("Name? "), std::string::npos);
  EXPECT_NE(out.find("Key: "), std::string::npos);
}

TEST_F(ScriptTest, RhReturnsAtOnceWhenNothingWasTyped) {
  Run("RH A1\n");
  EXPECT_EQ(Var("A1"), "");
  Type("z");
  Run("RH A1\n");
  EXPECT_EQ(Var("A1"), "z");
}

TEST_F(ScriptTest, TheDataFileOpensReadsWritesAndStaysOpenAcrossScripts) {
  const std::string path = (inst_.data / "QUIZ.DAT").string();
  log_.clear();
  Run("OPEN \"" + path + "\",\"I\"\nREAD A1\n");
  EXPECT_EQ(log_, (std::vector<std::string>{"A T1 1", "File or Path OPEN/INPUT does not exist.",
                                            "File not OPEN.", "D T1 1"}));
  Run("OPEN \"" + path + "\",\"O\"\nWRITE \"first line\"\nREAD A1\nWRITE 1 + 1\n");
  // Still open in the next script.
  Run("WRITE \"third\"\nCLOSE\nOPEN \"" + path + "\",\"I\"\nREAD A1\nREAD A2\nREAD A3\nREAD A4\n"
      "WRITE \"x\"\n");
  EXPECT_EQ(Var("A1"), "first line");
  EXPECT_EQ(Var("A2"), "2");
  EXPECT_EQ(Var("A3"), "third");
  EXPECT_EQ(Var("A4"), "!EOF!");
  EXPECT_NE(std::find(log_.begin(), log_.end(), "Bad File Mode."), log_.end());
  log_.clear();
  Run("OPEN \"" + path + "\",\"A\"\n");
  EXPECT_EQ(log_.at(1), "File already OPEN.");
  // The next call closes it.
  Interp().BeginCall();
  Run("OPEN \"" + path + "\",\"A\"\nWRITE \"fourth\"\n");
  Interp().CloseData();
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "first line\r\n2\r\nthird\r\nfourth\r\n");
}

TEST_F(ScriptTest, ExitNamesTheNextBlockAndStopsTheScript) {
  ctx_.functionBlockName = "START";
  EXPECT_EQ(Run("EXIT\nPRINT \"no\"\n"), "");
  EXPECT_EQ(ctx_.functionBlockName, "START");
  EXPECT_EQ(Run("PRINT \"a\"\nEXIT \"MAIN\"\nPRINT \"no\"\n"), "a\r\n");
  EXPECT_EQ(ctx_.functionBlockName, "MAIN");
  EXPECT_EQ(session().resumeName, "MAIN");
  Run("RETURNFB \"GAMES\"\n");
  EXPECT_EQ(session().resumeKind, 1);
  EXPECT_EQ(session().resumeName, "GAMES");
  Run("RETURNSCRIPT\n");
  EXPECT_EQ(session().resumeKind, 0);
  EXPECT_EQ(session().resumeName, "GAMES");
}

TEST_F(ScriptTest, BuiltinStoresRewriteTheCallersRecord) {
  AddUsers({{"Sysop", 255}, {"Ann", 10}});
  // Nobody on: nothing is written.
  Run("LET !58 = 100\n");
  EXPECT_EQ(Record(2).credits, 0);
  LogOn(2);
  Run("LET !58 = 100\nLET !81 = \"A city name far longer than thirty-two\"\nLET !69 = 9\n"
      "LET !55 = 45.6\nPRINT !51, \"/\", !58, \"/\", !69\n");
  const UserRecord u = Record(2);
  EXPECT_EQ(u.credits, 100);
  EXPECT_EQ(u.city, "A city name far longer than thir");
  EXPECT_EQ(u.dailyTimeLimit, 46);
  EXPECT_EQ(u.totalCalls, 0);  // read-only: written back unchanged
  EXPECT_EQ(ctx_.currentUser.credits, 100);
}

TEST_F(ScriptTest, BuiltinsReadTextFunctionsAndSystemValues) {
  ctx_.mainConfig.systemName = "The Board";
  const LocalTime now = Clock().NowLocal();
  char date[16], time[16];
  std::snprintf(date, sizeof date, "%02d-%02d-%04d", now.month, now.day, now.year);
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", now.hour, now.minute, now.second);
  Run("LET X = \"Hello\"\nLET Y = 2\nLET Z = 3\nLET A1 = !5 % \"|\" % !7 % \"|\" % !9 % \"|\" % !10 % \"|\" % !11\n"
      "LET X = 65\nLET A2 = !0 % !1\nLET X = \"AB\"\nLET Y = \"B\"\nLET A3 = !8 % !27 % !1\n"
      "LET X = 16\nLET A4 = !2 % \"|\" % !4\nLET A5 = !14 % \" \" % !16\nLET A6 = !19 % !21 % !200\n");
  EXPECT_EQ(Var("A1"), "HELLO|5|He|ell|lo");
  EXPECT_EQ(Var("A2"), "A54");  // !1 of "65" is the code of "6"
  EXPECT_EQ(Var("A3"), "2ab65");
  EXPECT_EQ(Var("A4"), "4|16");
  EXPECT_EQ(Var("A5"), std::string(date) + " " + time);
  EXPECT_EQ(Var("A6"), "The BoardYN\r");
}

TEST_F(ScriptTest, AccountStatementsChangeTimeFlagsAndTheNewFilesDate) {
  AddUsers({{"Sysop", 255}, {"Ann", 10}});
  LogOn(2);
  const int before = keys_->UpdateTimeLeft();
  log_.clear();
  Run("ADDTIME 10\nLET T1 = !72\nSETFLAGS \"a\",\"FF\"\nLET F1 = !57\nSETFLAGS \"a\",\"FF\"\n"
      "SETNEWFILESSCAN 7\n");
  EXPECT_EQ(Var("T1"), std::to_string(before + 10));
  EXPECT_EQ(Var("F1").substr(0, 1), "A");
  EXPECT_EQ(Record(2).flagLetters.find('A'), std::string::npos);
  EXPECT_EQ(Record(2).newFilesSince, GetUnixTime() - 7 * 86400);
  EXPECT_EQ(log_.at(1), "Granted 10");
  Run("ACTION \"Playing\"\n");
  EXPECT_EQ(activity_, "Playing");
}

// The command and path statements keep caller text from changing what they
// do: caller values are one quoted shell word, or a plain file name.
TEST_F(ScriptTest, CallerTextCannotAddCommandsOrLeaveADirectory) {
  Type("x; touch PWNED\r../../DATA/USERFILE.DAT\r");
  Run("INPUT A1\nINPUT P1\nSHELL \"echo \" % A1\nSHELL \"echo\", A1\nLET C1 = \"echo \" % A1\nSHELL C1\n"
      "SHELL \"echo plain; echo two\"\n");
  ASSERT_EQ(commands_.size(), 4u);
  EXPECT_EQ(commands_[0], "echo  'x; touch PWNED'");
  EXPECT_EQ(commands_[1], "echo 'x; touch PWNED'");
  EXPECT_EQ(commands_[2], "'echo x; touch PWNED'");  // a whole value built from caller text
  EXPECT_EQ(commands_[3], "echo plain; echo two");
  std::ofstream(inst_.data / "USERFILE.DAT") << "secret";
  std::ofstream(inst_.text / "USERFILE.DAT") << "harmless";
  const std::string out = Run("EF !25 % P1\n");
  EXPECT_EQ(out.find("secret"), std::string::npos) << out;
  EXPECT_NE(out.find("harmless"), std::string::npos) << out;
  Run("KILL !25 % P1\n");
  EXPECT_TRUE(fs::exists(inst_.data / "USERFILE.DAT"));
  EXPECT_FALSE(fs::exists(inst_.text / "USERFILE.DAT"));
  // An empty answer stays empty.
  Type("\r");
  Run("INPUT E1\nCHECKFILE S1,!25 % E1 % \"NEWS.TXT\"\nKILL !25 % E1 % \"NOTHERE.TXT\"\n");
  EXPECT_EQ(log_.at(log_.size() - 2), "Deleted file " + ctx_.textDir + "NOTHERE.TXT");
  // The sysop's own paths are taken as written.
  std::ofstream(inst_.data / "OLD.TMP") << "x";
  log_.clear();
  Run("KILL \"" + (inst_.data / "OLD.TMP").string() + "\"\n");
  EXPECT_FALSE(fs::exists(inst_.data / "OLD.TMP"));
  EXPECT_EQ(log_.at(1), "Deleted file " + (inst_.data / "OLD.TMP").string());
}

TEST_F(ScriptTest, ShellRunsARealCommandAndWaits) {
  seams_.runCommand = nullptr;  // the output's RunCommand
  const fs::path mark = inst_.temp / "ran";
  Run("SHELL \"sleep 0.2; echo done > " + mark.string() + "\"\n");
  std::ifstream in(mark);
  std::string word;
  in >> word;
  EXPECT_EQ(word, "done");
}

TEST_F(ScriptTest, MaskedInputIsClearedAtTheNextCall) {
  Type("secret\rvisible\r");
  Run("RX P1,\"Password: \"\nRS N1,\"Name: \"\n");
  EXPECT_EQ(Var("P1"), "secret");
  EXPECT_EQ(Sent().find("secret"), std::string::npos);
  Interp().BeginCall();
  EXPECT_EQ(Var("P1"), "");
  EXPECT_EQ(Var("N1"), "visible");  // other values outlive the call
}

TEST_F(ScriptTest, LosingTheCarrierStopsTheScriptBeforeTheNextStatement) {
  onCommand_ = [this] { pair_.b->SetDtr(false); };
  Run("DO I,1,50\nSHELL \"true\"\nLOOP\n");
  EXPECT_EQ(commands_.size(), 1u);
}

TEST_F(ScriptTest, AMissingScriptIsLogged) {
  log_.clear();
  Interp().RunScript("NOPE");
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], ctx_.scriptDir + "NOPE.T not found");
}

TEST_F(ScriptTest, StatementsPlugIntoTheTable) {
  Interp().AddStatement("HELLO", [](ScriptInterpreter& i, ScriptArgs& a) {
    i.Store(a.target, "hi " + a.Text(2));
  });
  Run("HELLO G1,\"you\"\nUNKNOWN 1,2\n");
  EXPECT_EQ(Var("G1"), "hi you");
}

// The session body: the start script runs once, then the menus from the
// block it named; a resumed session (resumeKind 1) goes to the menus
// without the script.
TEST_F(ScriptTest, TheStartScriptRunsOnceThenTheMenus) {
  std::ofstream(inst_.text / "MAIN.MNU") << "main menu\r\n";
  std::ofstream(inst_.script / "MAIN.FB") << "^MAIN\r\n\r\nG 0 1 LOGOFF\r\n";
  Script("START", "PRINT \"script\"\nEXIT \"MAIN\"\n");
  ctx_.functionBlockName = "START";
  session().resumeKind = 0;
  CallerMenus menus(session(), Interp());
  Type("G");
  EXPECT_EQ(RunStartScriptAndMenus(session(), Interp(), menus), "");
  const std::string seen = Sent();
  EXPECT_EQ(seen.find("script\r\n"), 0u);
  EXPECT_NE(seen.find("main menu"), std::string::npos);
  EXPECT_EQ(session().resumeKind, 1);
  EXPECT_EQ(session().resumeName, "MAIN");
  EXPECT_FALSE(keys_->CheckCarrier());  // LOGOFF ended the call
}

TEST_F(ScriptTest, AResumedSessionGoesToItsBlockWithoutTheScript) {
  std::ofstream(inst_.text / "MAIN.MNU") << "main menu\r\n";
  std::ofstream(inst_.script / "MAIN.FB") << "^MAIN\r\n\r\nG 0 1 LOGOFF\r\n";
  Script("START", "PRINT \"script\"\n");
  ctx_.functionBlockName = "MAIN";
  session().resumeKind = 1;
  CallerMenus menus(session(), Interp());
  Type("G");
  EXPECT_EQ(RunStartScriptAndMenus(session(), Interp(), menus), "");
  const std::string seen = Sent();
  EXPECT_EQ(seen.find("script"), std::string::npos);
  EXPECT_NE(seen.find("main menu"), std::string::npos);
}

// Random script text never crashes the interpreter (a statement budget
// ends scripts that loop for ever).
TEST_F(ScriptTest, RandomScriptsNeverCrash) {
  const char* words[] = {"PRINT", "LET", "IF", "IFN", "GOTO", "GOSUB", "RETURN", "DO", "LOOP", "CALL",
                         "LINK", "END", "MID", "LEFT", "JC", "JR", "READ", "WRITE", "CLOSE", "INPUT",
                         "RH", "SHELL", "A1", "$3", "!7", "!58", "\"", ",", "=", "+", "/", "&", "%",
                         "0", "-1", "99999999999", "L1:", "L1", "GOTO L1", ";", "T1", "\"T1\"", "X"};
  std::mt19937 rng(12345);
  AddUsers({{"Sysop", 255}});
  LogOn(1);
  Interp().SetStatementBudget(500);
  for (int round = 0; round < 200; ++round) {
    std::string text;
    const int lines = static_cast<int>(rng() % 12) + 1;
    for (int l = 0; l < lines; ++l) {
      const int n = static_cast<int>(rng() % 6) + 1;
      for (int w = 0; w < n; ++w) {
        text += words[rng() % (sizeof words / sizeof words[0])];
        text += (rng() % 3 == 0) ? "" : " ";
      }
      text += (rng() % 5 == 0) ? "\r\n" : "\n";
    }
    for (int k = 0; k < 15; ++k) Type("answer\r");
    Run(text);
    Interp().BeginCall();
  }
  // Every round ran with the caller there (no input ran dry).
  EXPECT_TRUE(keys_->CheckCarrier());
}

}  // namespace
}  // namespace quorim::node
