#include "common/terminal/caller_output.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "common/terminal/prompt_file.h"
#include "platform/memory_line.h"

namespace quorim {
namespace {

// An in-memory text directory keyed by exact, case-sensitive path.
class MapFiles : public TextFiles {
 public:
  int64_t Size(const std::string& path) override {
    // Paths under /nodir/ play the part of a directory that does not exist, which must stay
    // distinct from a missing file (0).
    if (path.rfind("/nodir/", 0) == 0) return -1;
    auto it = files.find(path);
    return it == files.end() ? 0 : static_cast<int64_t>(it->second.size());
  }
  std::optional<std::string> Read(const std::string& path) override {
    // Logged before the lookup, so failed reads count too; a test can then prove that no read was
    // even tried.
    reads.push_back(path);
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second;
  }
  std::map<std::string, std::string> files;
  std::vector<std::string> reads;
};

// Prompts 1..19 with prompt 19 the "more" pause.
std::vector<std::string> WithMore() {
  std::vector<std::string> p(19, "");
  // Prompt n is stored at index n - 1.
  p[18] = "(More)";
  return p;
}

// The bytes that erase n characters: back, blank over, back again. "(More)" therefore takes
// Rub(6), 18 bytes.
std::string Rub(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\b \b";
  return s;
}

class CallerOutputTest : public ::testing::Test {
 protected:
  // Hooks are set after construction because hooks() hands out a reference to the live set. With
  // no keys queued the wait returns 13 (Enter), so a test that does not care about keys never
  // blocks in a pause.
  CallerOutputTest() : pair_(MemoryLinePair::Make()) {
    ctx_.serialHandle = std::move(pair_.a);
    ctx_.emulation = kEmulationAnsiEnhanced;
    ctx_.textDir = "/bbs/text/";
    // Entries are intensity, foreground, background: code 1 is bright yellow, 2 green and 5 cyan.
    // The expected escape sequences below are built from these three.
    ctx_.colorTable.SetEntry(1, {1, 3, 0});
    ctx_.colorTable.SetEntry(2, {0, 2, 0});
    ctx_.colorTable.SetEntry(5, {0, 6, 0});
    ctx_.baseColor = MakeColorCode(0);
    ctx_.promptColor = MakeColorCode(1);
    ctx_.currentUser.headerColorCode = 2;
    ctx_.currentUser.lineColorCode = 5;
    out_ = std::make_unique<CallerOutput>(ctx_, &console_, files_);
    out_->hooks().wait_for_key = [this] {
      ++keys_waited_;
      return keys_.empty() ? 13 : Next();
    };
  }
  // Takes the oldest queued key; the queue must not be empty, which the hook checks first.
  int Next() {
    int k = keys_.front();
    keys_.erase(keys_.begin());
    return k;
  }
  // What the caller received since the last call.
  std::string Sent() { return pair_.b->TakeAllReceived(); }
  // Round-trips the prompts through the real encoder and loader. It returns void because
  // ASSERT_TRUE leaves the function with a plain return.
  void LoadPrompts(const std::vector<std::string>& prompts) {
    std::string bytes;
    ASSERT_TRUE(EncodePromptFile("English", prompts, &bytes));
    files_.files["/bbs/text/DEFAULT.STR"] = bytes;
    ASSERT_TRUE(out_->LoadPromptFile("DEFAULT.STR"));
  }

  MemoryLinePair pair_;
  FakeConsole console_;
  MapFiles files_;
  ChannelContext ctx_;
  // Declared after the line, console, files and context it works on, so it is destroyed before
  // them.
  std::unique_ptr<CallerOutput> out_;
  std::vector<int> keys_;
  int keys_waited_ = 0;
};

// decision: unknown colour codes ignored (docs/DECISIONS.md).
TEST_F(CallerOutputTest, ColourCodesBecomeTheShortestSgrAndReachTheConsoleToo) {
  // From white on black, code 2 changes only the foreground (32) and code 1 adds intensity (1;33).
  // The repeated code 1 changes nothing and the lone byte 3 at the end is dropped. The literals
  // are split because a hex escape would otherwise swallow the digit after it.
  out_->PrintText("\x03" "2Hi \x03" "1there\x03" "1!\x03");
  EXPECT_EQ(Sent(), "\x1b[32mHi \x1b[1;33mthere!");
  EXPECT_EQ(console_.Output(), "\x1b[32mHi \x1b[1;33mthere!");
  out_->SetColor(5);  // intensity down: "0;" resets to white, then cyan
  EXPECT_EQ(Sent(), "\x1b[0;36m");
  out_->SetColor(0);
  EXPECT_EQ(Sent(), "\x1b[0m");
  // "z" is 122 - 48 - 7 = 67, above 43, so the code and its character both vanish.
  out_->PrintText("\x03" "zignored");
  EXPECT_EQ(Sent(), "ignored");
}

// decision: ASCII callers get no escape bytes (docs/DECISIONS.md).
TEST_F(CallerOutputTest, PlainTextCallersGetNoEscapeAtAll) {
  ctx_.emulation = kEmulationAscii;
  // %p, %h and %b yield nothing here, while %handle is still replaced although it begins with %h.
  LoadPrompts({"%pName: %h%handle%b"});
  ctx_.currentUser.handle = "Ann";
  out_->PrintText("\x03" "2green \x1b[1mbold\x1b[0m");
  out_->SetColor(3);
  out_->ClearScreen();
  out_->MoveCursor(3, 4);
  out_->PrintSeparator(10);
  out_->ShowPrompt(1);
  std::string sent = Sent();
  EXPECT_EQ(sent.find('\x1b'), std::string::npos) << sent;
  EXPECT_EQ(sent, "green bold\x0c\r\nName: Ann");
}

// Decision: a clear homes the cursor too (ESC[2J then ESC[H), for the
// terminals that do not home on ESC[2J.
TEST_F(CallerOutputTest, AnsiClearScreenHomesTheCursor) {
  ctx_.emulation = kEmulationAnsi;
  out_->PrintText("text");
  Sent();
  out_->ClearScreen();
  std::string sent = Sent();
  ASSERT_GE(sent.size(), 7u) << sent;
  // Compares just the last seven bytes (four for the clear, three for the home), so whatever
  // precedes the clear does not matter.
  EXPECT_EQ(sent.substr(sent.size() - 7), "\x1b[2J\x1b[H") << sent;
}

TEST_F(CallerOutputTest, LocalModeAndCarrierLossSendNothingToTheLine) {
  ctx_.localMode = 1;
  out_->PrintLine("console only");
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(console_.Output(), "console only\r\n");
  // Local mode has to be off again, since a local session counts as having carrier even when the
  // far end is closed. With the carrier gone the console copy stops as well.
  ctx_.localMode = 0;
  pair_.b->Close();
  console_.ClearOutput();
  out_->PrintLine("gone");
  EXPECT_EQ(console_.Output(), "");
}

TEST_F(CallerOutputTest, PagePauseAfterLinesPerPage) {
  LoadPrompts(WithMore());
  ctx_.linesPerPage = 3;
  for (int i = 1; i <= 7; ++i) out_->PrintLine("L" + std::to_string(i));
  EXPECT_EQ(keys_waited_, 2);
  const std::string rub = Rub(6);
  EXPECT_EQ(Sent(), "L1\r\nL2\r\nL3\r\n(More)" + rub + "L4\r\nL5\r\nL6\r\n(More)" + rub +
                        "L7\r\n");
  EXPECT_EQ(ctx_.linesSincePause, 1);
}

TEST_F(CallerOutputTest, PauseWithOwnTextAndRipReplacement) {
  LoadPrompts(WithMore());
  out_->PauseForMore("Press a key");
  EXPECT_EQ(Sent(), "Press a key" + Rub(11));

  // A RIP caller with R19.RIP never sees prompt 19's own text; Ctrl-X does
  // not end the wait.
  std::vector<std::string> prompts = WithMore();
  // The file's placeholder receives this prompt without its colour macro and without the final
  // full stop.
  prompts[18] = "%pPress any key.";
  LoadPrompts(prompts);
  ctx_.emulation = kEmulationRip;
  ctx_.ripResetLine = "!|*";
  files_.files["/bbs/text/R19.RIP"] = "!|1B%%text%%\r\n*\r\n";
  // 24 is Ctrl-X. An empty queue afterwards shows that the wait went on to take "x".
  keys_ = {24, 'x'};
  out_->PauseForMore("");
  std::string sent = Sent();
  // Only the prompt's own text has the full stop, so its absence shows the prompt was replaced by
  // the file.
  EXPECT_EQ(sent.find("key."), std::string::npos);
  EXPECT_NE(sent.find("!|1BPress any key\r\n"), std::string::npos) << sent;
  EXPECT_TRUE(keys_.empty());
  EXPECT_NE(sent.find("!|*\r\n"), std::string::npos);

  // Every line of the file gets the text, each at its first "%%text%%".
  files_.files["/bbs/text/R19.RIP"] = "!|1B%%text%%\r\n!|@%%text%% %%text%%\r\n";
  keys_ = {'x'};
  out_->PauseForMore("");
  sent = Sent();
  EXPECT_NE(sent.find("!|1BPress any key\r\n!|@Press any key %%text%%\r\n"), std::string::npos)
      << sent;
}

// decision: macros in one pass (docs/DECISIONS.md).
TEST_F(CallerOutputTest, PromptsWithMacrosFilesAndScripts) {
  // In prompt 1 the blanks around the handle are trimmed, the first %s takes the argument and the
  // second stays as it is. CR becomes CR LF.
  LoadPrompts({"Hello %handle, %s and %s\r", "Top\r@NEWS.TXT\r@MAIN\r!DOIT\rEnd: "});
  ctx_.currentUser.handle = " Bob ";
  ctx_.promptArgument = "one";
  out_->ShowPrompt(1);
  EXPECT_EQ(Sent(), "Hello Bob, one and %s\r\n");
  // The argument serves one prompt only. lastPrompt is empty because the prompt ended with CR,
  // leaving no open line.
  EXPECT_EQ(ctx_.promptArgument, "");
  EXPECT_EQ(ctx_.lastPrompt, "");

  files_.files["/bbs/text/NEWS.TXT"] = "news\r\n";
  files_.files["/bbs/text/MAIN.ANS"] = "menu";
  std::vector<std::string> scripts;
  out_->hooks().run_script = [&](const std::string& s) { scripts.push_back(s); };
  // "@NEWS.TXT" names a file outright, while "@MAIN" has no extension and is resolved by terminal
  // type to MAIN.ANS.
  out_->ShowPrompt(2);
  // Every file is framed by a colour reset, which is always sent.
  EXPECT_EQ(Sent(), "Top\r\n\x1b[0mnews\r\n\x1b[0m\x1b[0mmenu\r\n\x1b[0mEnd: ");
  EXPECT_EQ(scripts, std::vector<std::string>{"DOIT"});
  EXPECT_EQ(ctx_.lastPrompt, "End: ");

  // An argument holding CR and "@" is shown as text, never as a file.
  ctx_.promptArgument = "x\r@/etc/passwd";
  // Earlier prompts and files have filled the log, so it is emptied to make the check below
  // meaningful.
  files_.reads.clear();
  out_->ShowPrompt(1);
  EXPECT_EQ(Sent(), "Hello Bob, x@/etc/passwd and %s\r\n");
  EXPECT_TRUE(files_.reads.empty());

  // Both numbers lie just outside 1..500.
  out_->ShowPrompt(501);
  out_->ShowPrompt(0);
  EXPECT_EQ(Sent(), "");
}

TEST_F(CallerOutputTest, RotatingPromptStartsAt423) {
  // 425 entries put prompts 422..425 at indexes 421..424. Starting at 423 gives b, c, d, then
  // wraps to a and b.
  std::vector<std::string> prompts(425, "");
  prompts[421] = "a";
  prompts[422] = "b";
  prompts[423] = "c";
  prompts[424] = "d";
  LoadPrompts(prompts);
  for (int i = 0; i < 5; ++i) out_->ShowRotatingPrompt();
  EXPECT_EQ(Sent(), "bcdab");
}

TEST_F(CallerOutputTest, MenuFilePerTerminalType) {
  files_.files["/bbs/text/M.TWC"] = "twc";
  files_.files["/bbs/text/M.RIP"] = "rip";
  files_.files["/bbs/text/M.ANS"] = "ans";
  files_.files["/bbs/text/M.ASC"] = "asc";
  std::vector<std::string> client_files;
  out_->hooks().send_client_file = [&](const std::string& p) { client_files.push_back(p); };
  const std::vector<std::pair<int, std::string>> cases = {
      {kEmulationAscii, "asc\r\n"},
      {kEmulationAnsi, "\x1b[0mans\r\n\x1b[0m"},
      {kEmulationAnsiEnhanced, "\x1b[0mans\r\n\x1b[0m"},
      {kEmulationRip, "\x1b[0mrip\r\n\x1b[0m"},
      {kEmulationClient, ""},
  };
  for (const auto& [emulation, want] : cases) {
    ctx_.emulation = emulation;
    out_->ShowMenuFile("M");
    EXPECT_EQ(Sent(), want) << "emulation " << emulation;
  }
  // The client receives the path through the hook and no bytes on the line.
  EXPECT_EQ(client_files, std::vector<std::string>{"/bbs/text/M.TWC"});
  // A .MNU file serves every terminal that has no file of its own.
  files_.files["/bbs/text/M.MNU"] = "mnu";
  ctx_.emulation = kEmulationAscii;
  // M.ASC is still in the map, so this also shows that .MNU is chosen ahead of .ASC.
  out_->ShowMenuFile("M");
  EXPECT_EQ(Sent(), "mnu\r\n");
}

TEST_F(CallerOutputTest, SecurityLinesInMenus) {
  ctx_.emulation = kEmulationAscii;
  files_.files["/bbs/text/S.ASC"] = "all\r\n!100sysop only\r\n!050half\r\n";
  // Level 99 is one short of "!100" but passes "!050"; level 100 is just enough. The
  // four-character prefix is never sent.
  ctx_.currentUser.securityLevel = 99;
  out_->ShowMenuFile("S");
  EXPECT_EQ(Sent(), "all\r\nhalf\r\n");
  ctx_.currentUser.securityLevel = 100;
  out_->ShowMenuFile("S");
  EXPECT_EQ(Sent(), "all\r\nsysop only\r\nhalf\r\n");
}

TEST_F(CallerOutputTest, ListingsStopOnAbort) {
  ctx_.emulation = kEmulationAscii;
  files_.files["/bbs/text/LONG.TXT"] = "1\n2\n3\n4\n";
  int lines = 0;
  out_->hooks().check_abort_key = [&] { ctx_.abortFlag = ++lines >= 2 ? 1 : 0; };
  out_->ShowTextFile("/bbs/text/LONG.TXT");
  EXPECT_EQ(Sent(), "1\r\n2\r\n");
}

TEST_F(CallerOutputTest, MissingTextFileIsReportedAndLogged) {
  ctx_.emulation = kEmulationAscii;
  std::vector<std::string> log;
  out_->hooks().system_log = [&](const std::string& l) { log.push_back(l); };
  out_->ShowTextFile("/bbs/text/NONE.TXT");
  // Size is -1 here, not 0, and such a path is neither reported nor logged.
  out_->ShowTextFile("/nodir/NONE.TXT");
  EXPECT_EQ(Sent(), "File: /bbs/text/NONE.TXT missing. \r\n");
  EXPECT_EQ(log, std::vector<std::string>{"File: /bbs/text/NONE.TXT missing. "});
}

TEST_F(CallerOutputTest, LoadPromptFileKeepsOldPromptsWhenMissing) {
  LoadPrompts({"first"});
  // Added after the first load, so the reset line checked below can only come from the failing
  // load: it is read even when the prompt file is missing.
  files_.files["/bbs/text/CLRSCRN.RIP"] = "!|reset\r\nmore\r\n";
  ctx_.promptArgument = "arg";
  EXPECT_FALSE(out_->LoadPromptFile("GERMAN.STR"));
  EXPECT_EQ(ctx_.promptArgument, "");
  EXPECT_EQ(ctx_.ripResetLine, "!|reset");
  out_->ShowPrompt(1);
  EXPECT_EQ(Sent(), "first");
}

TEST_F(CallerOutputTest, SmallOutputs) {
  out_->SendBackspaces(2);
  EXPECT_EQ(Sent(), "\b \b\b \b");
  out_->SendBackspaces(0);
  // The two bytes of the colour code do not count towards the width, and the padding goes out
  // before the colour change.
  out_->PrintCentered("\x03" "1abcd");
  EXPECT_EQ(Sent(), std::string(37, ' ') + "\x1b[1;33mabcd\r\n");
  // Bright yellow is still current, so going to the line colour (code 5) needs "0;" to drop the
  // intensity before 36.
  out_->PrintSeparator(3);
  EXPECT_EQ(Sent(), "\x1b[0;36m\xc4\xc4\xc4\x1b[0m\r\n");
  ctx_.textLines = {"one", std::string(80, 'x'), "not counted"};
  ctx_.textLineCount = 2;
  out_->ListTextBuffer(true);
  EXPECT_EQ(Sent(), "1:one\r\n2:" + std::string(73, 'x') + "\r\n");
  console_.ClearOutput();
  ctx_.userNumber = 12;
  ctx_.currentUser.handle = "Bob";
  ctx_.currentUser.phone1 = "555-1234";
  ctx_.currentUser.securityLevel = 100;
  ctx_.currentUser.dailyTimeLimit = 60;
  ctx_.timeLeft = 45;
  ctx_.connectSpeed = 2400;
  out_->DrawStatusLine();
  // The bar saves the cursor, draws in reverse video on row 1, then restores the cursor. Fields
  // are padded to fixed widths: 5 for the user number, 24 for the handle, 12 for the phone, then
  // 3, 4, 4 and 6.
  EXPECT_EQ(console_.Output(),
            "\x1b[s\x1b[1;1H\x1b[7m\xb3   12\xb3" "Bob" + std::string(21, ' ') + "\xb3" "555-1234    \xb3" "100\xb3  60\xb3  45\xb3  2400\xb3" +
                std::string(12, ' ') + "\xb3\x1b[u\x1b[0m");
  EXPECT_EQ(Sent(), "");
}

TEST_F(CallerOutputTest, ListNetworksForSelection) {
  ctx_.emulation = kEmulationAscii;
  // Names and types are indexed by network number with entry 0 unused, but the letters start at
  // network 1: "F" belongs to network 2, "I" to 4 and "S" to 5.
  ctx_.networkNames = {"", "TaveloNET", "FidoNet", "Local", "Internet", "Secret"};
  ctx_.networkTypes = {0, 1, 3, 2, 4, 1};
  ctx_.networkLetters = "-F-IS";
  ctx_.networkCount = 5;
  ctx_.dataDir = "/bbs/data/";
  files_.files["/bbs/data/NET.1"] = "name=x\r\nSYSTEMID=1234\r\n";
  files_.files["/bbs/data/NET.2"] = "systemid=1:2/3\x1b[2J\r\n";
  files_.files["/bbs/data/NET.3"] = "systemid=9\r\n";  // type 2: never offered
  files_.files["/bbs/data/GATEWAY.4"] = "uucp*1\r\n";
  files_.files["/bbs/data/NET.5"] = "systemid=7\r\n";
  ctx_.currentUser.securityLevel = 10;
  ctx_.currentUser.SetFlagLetter('F', true);
  // Network 1 is open to all and 2 matches the caller's flag. Network 3 is hidden by its type, 4
  // and 5 by their letters. The clear-screen sequence in NET.2 must not reach the caller.
  EXPECT_EQ(out_->ListNetworks(true, true), 2);
  EXPECT_EQ(Sent(),
            "  1. TaveloNET    (@1234)\r\n"
            "  2. FidoNet      (@1:2/3)\r\n");
  ctx_.currentUser.securityLevel = 255;
  ctx_.currentUser.SetFlagLetter('F', false);
  // Level 255 bypasses the letters, which adds 4 and 5, but not the type rule. Numbers count the
  // listed entries, so network 4 appears as 3, with its gateway's "*1" shown as network 1's name.
  EXPECT_EQ(out_->ListNetworks(true, true), 4);
  EXPECT_NE(Sent().find("  3. Internet     (Gateway uucp TaveloNET)"), std::string::npos);
  // Not for selection: every network with a system id, no gateways.
  EXPECT_EQ(out_->ListNetworks(false, false), 4);
}

TEST(RealTextFiles, FindsFilesWhateverTheirCase) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("textfiles." + std::to_string(getpid()));
  fs::create_directories(dir / "Text");
  std::ofstream(dir / "Text" / "Main.Ans", std::ios::binary) << "menu";
  TextFiles& files = RealTextFiles();
  // The directory's case differs from the one on disk too, so the lookup must ignore case in more
  // than the file name.
  std::string base = dir.string() + "/TEXT/";
  EXPECT_EQ(files.Size(base + "MAIN.ANS"), 4);
  EXPECT_EQ(files.Read(base + "main.ans").value_or(""), "menu");
  EXPECT_EQ(files.Size(base + "NONE.ANS"), 0);
  EXPECT_EQ(files.Size(dir.string() + "/nodir/NONE.ANS"), -1);
  EXPECT_FALSE(files.Read(base + "NONE.ANS").has_value());
  fs::remove_all(dir);
}

TEST(NetworkNames, FormatNetworkName) {
  std::vector<std::string> names = {"", "TaveloNET", "FidoNet"};
  // Colours are (0 + 6) mod 8 = 6, then 7, 0, and (9 + 6) mod 8 = 7. Padding counts name
  // characters only: 10 + 2, 9 + 3 and 7 + 5 all give 12.
  EXPECT_EQ(FormatNetworkName(0, names), "\x03" "6DIRECTlink\x03" "0  ");
  EXPECT_EQ(FormatNetworkName(1, names), "\x03" "7TaveloNET\x03" "0   ");
  EXPECT_EQ(FormatNetworkName(2, names), "\x03" "0FidoNet\x03" "0     ");
  EXPECT_EQ(FormatNetworkName(9, names), "\x03" "7DIRECTlink\x03" "0  ");
}

}  // namespace
}  // namespace quorim
