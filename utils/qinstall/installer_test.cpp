/*
 * Runs real installations and upgrades in a temporary tree and reads the files back from disk, so
 * the checks hold for what was written and not just for what Run reports. The fixture lays out a
 * small distribution, and RunIt passes a request to Run and keeps its progress lines. The tests
 * then compare directories, the fixed-width paths record, copied files, compiled prompts and the
 * user files with that distribution. Several tests run more than once on the same directory, so
 * the order of their steps matters. Failure cases spoil one thing at a time and look for its name
 * in the failures.
 */
#include "utils/qinstall/installer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/files.h"
#include "common/records/user_index.h"
#include "common/terminal/prompt_file.h"
#include "common/records/user_record.h"
#include "platform/record.h"
#include "testing/temp_tree.h"

namespace quorim::install {
namespace {
namespace fs = std::filesystem;
using quorim::testing::TempTree;

class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // notes.md is the file here that no copy group takes.
    for (const char* f : {"dist/ARCS.CFG", "dist/START.T", "dist/MAIN.FB",
                          "dist/WELCOME.TXT", "dist/IRC.MNU", "dist/IRC-S.CFG", "dist/X.DOC",
                          "dist/notes.md"})
      tree.Write(f, std::string("content of ") + f);
    tree.Write("dist/prompts/DEFAULT.S", PromptSource("Welcome!"));
    // Later tests look for these values: 77 credits in the sysop's record, and security 10, which
    // the sysop must not get.
    tree.Write("dist/quorim.conf",
               "[main]\nsystemName = Test\nnewUserCredits = 77\nnewUserSecurity = 10\n"
               "[network 1]\nletter = -\n");
    // Just the path: BBS is not created here, so a test can tell whether Run made it.
    main = tree.Path("BBS").string();
  }
  Request NewRequest() {
    Request r;
    r.distDir = tree.Path("dist").string();
    r.target = main;
    r.sysopName = "Ada Sysop";
    r.sysopPassword = "secret";
    r.cost = PasswordHashCost::Minimum();
    return r;
  }
  Result RunIt(const Request& r) {
    lines.clear();
    // The install:: is needed. Inside the fixture a plain Run finds the member of testing::Test
    // first.
    return install::Run(r, [this](const std::string& l) { lines.push_back(l); });
  }
  // A prompt source whose first prompt is first.
  static std::string PromptSource(const std::string& first) {
    return "English\n~1 first\n" + first + "<\n~2 second\nName: <\n";
  }
  // The first prompt of a compiled prompt file; "" when it cannot be read.
  std::string FirstPrompt(const std::string& file) {
    // A missing, unreadable or empty prompt file gives "", so a comparison with real text fails
    // cleanly instead of indexing an empty list.
    if (!tree.Exists(file)) return "";
    PromptFileContents c;
    std::string error;
    if (!DecodePromptFile(tree.Read(file), &c, &error) || c.prompts.empty()) return "";
    return c.prompts[0];
  }
  bool Shown(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // substr throws when off is past the end, so callers assert the record's 400 bytes first.
  std::string Field(const std::string& bytes, size_t off) { return bytes.substr(off, 40); }
  // s must not exceed 40 characters: the subtraction is unsigned and would wrap to a huge count.
  static std::string Padded(std::string s) { return s.append(40 - s.size(), ' '); }

  TempTree tree;
  std::string main;
  std::vector<std::string> lines;
};

TEST_F(InstallerTest, NewInstallationLaysOutTheTree) {
  // The longest sub-folder is "/CONTROL", 8 characters, so 32 + 8 just fills a field of 40. A
  // longer temporary path would make the test meaningless, hence the assert.
  ASSERT_LE(main.size(), kMaxMainPath);
  Result r = RunIt(NewRequest());
  ASSERT_TRUE(r.ok) << (r.failures.empty() ? "" : r.failures[0]);
  for (const char* d : {"", "/T", "/DATA", "/TXT", "/CONTROL", "/TEMP", "/DB", "/SYSOP", "/FDX"})
    EXPECT_TRUE(fs::is_directory(main + d)) << d;

  const std::string paths = tree.Read("BBS/syspaths.cfg");
  ASSERT_EQ(paths.size(), 400u);
  // Ten fields of 40 bytes make the 400. Offset 120 is left out here and checked by itself below.
  const std::pair<size_t, const char*> fields[] = {
      {0, ""},       {40, "/T"},        {80, "/DATA"},  {160, "/TXT"},   {200, "/CONTROL"},
      {240, "/TEMP"}, {280, "/DB"},     {320, "/SYSOP"}, {360, "/FDX"}};
  for (auto [off, sub] : fields) EXPECT_EQ(Field(paths, off), Padded(main + sub)) << off;
  EXPECT_EQ(Field(paths, 120), std::string(40, ' '));  // net: blanks, never NULs

  // Copy groups: each file where its group puts it; upgrade-only files stay.
  EXPECT_EQ(tree.Read("BBS/ARCS.CFG"), "content of dist/ARCS.CFG");
  EXPECT_TRUE(tree.Exists("BBS/quorim.conf"));
  EXPECT_TRUE(tree.Exists("BBS/T/START.T"));
  EXPECT_TRUE(tree.Exists("BBS/T/MAIN.FB"));
  EXPECT_TRUE(tree.Exists("BBS/TXT/WELCOME.TXT"));
  EXPECT_TRUE(tree.Exists("BBS/TXT/DEFAULT.S"));  // from the prompts sub-folder
  EXPECT_TRUE(tree.Exists("BBS/X.DOC"));
  EXPECT_TRUE(tree.Exists("BBS/TXT/IRC.MNU"));  // "*.MNU" takes it
  EXPECT_FALSE(tree.Exists("BBS/notes.md"));
  EXPECT_TRUE(tree.Exists("BBS/IRC-S.CFG"));  // "*.CFG" takes it on a new installation
  // The configuration source is compiled in place; it holds passwords.
  EXPECT_EQ(tree.Read("BBS/MAIN.CFG").substr(0, 4), "Test");
  EXPECT_EQ(tree.Read("BBS/DATA/NETWORKS.LST"), "1,1,TaveloNET,-\n");
  // Compared for equality, so a single permission bit for group or others fails the test.
  EXPECT_EQ(fs::status(tree.Path("BBS/quorim.conf")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // Each group says what it copied; the groups with nothing are named.
  EXPECT_TRUE(Shown("Default String Files DEFAULT.* --> " + main + "/TXT: 1 copied"));
  EXPECT_TRUE(Shown("Default Text Files *.TXT --> " + main + "/TXT: 1 copied"));
  EXPECT_TRUE(Shown("Special BAT Files *.BAT --> " + main + ": nothing to copy"));
  // Nine is the ten files of the distribution less notes.md: seven plain files, DEFAULT.S and
  // quorim.conf.
  EXPECT_TRUE(Shown("copied 9 files; nothing to copy for Executables, Special BAT Files, "
                    "Networks Master List, Default RIP Menus, Default TWC Menus, "
                    "Table Of Contents"));
  // DATA/NETWORKS.LST exists by now, but the distribution holds none, so the copy group must not
  // claim it.
  EXPECT_FALSE(Shown("Networks Master List NETWORKS.LST --> " + main + "/DATA: 1 copied"));
  // The prompts are compiled as they were copied: the node can start.
  EXPECT_EQ(FirstPrompt("BBS/TXT/DEFAULT.STR"), "Welcome!");
  EXPECT_TRUE(Shown("compiled " + main + "/TXT/DEFAULT.S"));
}

// decision: installer (docs/DECISIONS.md).
TEST_F(InstallerTest, SysopAccountIsUserOneWithAHashedPassword) {
  ASSERT_TRUE(RunIt(NewRequest()).ok);
  const std::string data = main + "/DATA/";
  rec::RecordFile users, index;
  int64_t count = 0;
  ASSERT_TRUE(OpenUserFile(data, users, &count));
  ASSERT_EQ(count, 1);
  UserRecord u;
  ASSERT_TRUE(users.Read(1, u));
  EXPECT_EQ(u.handle, "Ada Sysop");
  // The sysop's own level, not the newUserSecurity = 10 of the configuration.
  EXPECT_EQ(u.securityLevel, 255);
  EXPECT_EQ(u.pageLength, 24);
  // The node's new-user values, from the configuration compiled at
  // installation, with the sysop's own.
  EXPECT_EQ(u.credits, 77);
  EXPECT_EQ(u.dailyTimeLimit, 1440);
  EXPECT_EQ(u.ratioEnforced, 0);
  EXPECT_EQ(u.emulation, 1);
  EXPECT_TRUE(u.HasFlagLetter('F'));
  EXPECT_EQ(u.password, "");  // blanks in the record
  ASSERT_TRUE(OpenUserIndex(data, index));
  UserIndexEntry e;
  ASSERT_TRUE(index.Read(1, e));
  EXPECT_EQ(e.handle, "Ada Sysop");
  EXPECT_EQ(e.userNumber, 1);
  PasswordStore store(data, PasswordHashCost::Minimum());
  EXPECT_EQ(store.Check(1, "secret"), PasswordCheck::kMatch);
  EXPECT_EQ(store.Check(1, "other"), PasswordCheck::kMismatch);
  // Both files are searched in capitals and small letters, so a password stored with its case
  // changed would be found too.
  const std::string all = tree.Read("BBS/DATA/USERFILE.DAT") + tree.Read("BBS/DATA/USERFILE.PWD");
  EXPECT_EQ(all.find("SECRET"), std::string::npos);
  EXPECT_EQ(all.find("secret"), std::string::npos);
}

TEST_F(InstallerTest, APasswordLongerThanTheLoginReadsIsItsFirstEight) {
  Request r = NewRequest();
  r.sysopPassword = "board-password";
  ASSERT_TRUE(RunIt(r).ok);
  PasswordStore store(main + "/DATA/", PasswordHashCost::Minimum());
  EXPECT_EQ(store.Check(1, "board-pa"), PasswordCheck::kMatch);  // what an 8-key field takes
  // The store does not shorten what it is asked to check. Cutting to 8 is up to whoever reads the
  // password.
  EXPECT_EQ(store.Check(1, "board-password"), PasswordCheck::kMismatch);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "the login reads 8 characters: the sysop's password is its first 8"),
            lines.end());
}

TEST_F(InstallerTest, UpgradeTable) {
  ASSERT_TRUE(RunIt(NewRequest()).ok);
  const std::string before = tree.Read("BBS/syspaths.cfg");
  // Removed so that finding it again proves the upgrade copied it. The changed START.T below works
  // the other way: its old text must survive.
  fs::remove(tree.Path("BBS/IRC-S.CFG"));
  tree.Write("dist/START.T", "new start script");
  tree.Write("dist/prompts/DEFAULT.S", PromptSource("new prompts"));
  Request up = NewRequest();
  up.mode = Mode::kUpgrade;

  // An index directory that exists stays where the index files are.
  ASSERT_TRUE(RunIt(up).ok);
  EXPECT_EQ(tree.Read("BBS/syspaths.cfg"), before);
  EXPECT_EQ(tree.Read("BBS/TXT/DEFAULT.S"), PromptSource("new prompts"));  // always
  EXPECT_EQ(FirstPrompt("BBS/TXT/DEFAULT.STR"), "new prompts");  // never the old .STR
  EXPECT_TRUE(tree.Exists("BBS/IRC-S.CFG"));                 // upgrade group
  EXPECT_TRUE(tree.Exists("BBS/TXT/IRC.MNU"));
  EXPECT_NE(tree.Read("BBS/T/START.T"), "new start script");  // new-installation group

  // An older installation without one: every field kept but fileIndex,
  // which becomes the database directory.
  fs::remove(tree.Path("BBS/FDX"));
  ASSERT_TRUE(RunIt(up).ok);
  const std::string after = tree.Read("BBS/syspaths.cfg");
  ASSERT_EQ(after.size(), 400u);
  // The first 360 bytes are the nine fields before fileIndex. The tenth, at 360, must now equal
  // the database field at 280.
  EXPECT_EQ(after.substr(0, 360), before.substr(0, 360));
  EXPECT_EQ(Field(after, 360), Field(before, 280));

  // No installation: nothing written.
  Request none = up;
  none.target = tree.Path("EMPTY").string();
  tree.MakeDir("EMPTY");
  Result r = RunIt(none);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.noSystemPaths);
  EXPECT_TRUE(fs::is_empty(tree.Path("EMPTY")));
}

// decision: installer (docs/DECISIONS.md).
TEST_F(InstallerTest, FailedStepsAreNamedNeverComplete) {
  {  // a directory that cannot be made
    // Writing the file also creates BBS, so the main directory exists and the step that fails is
    // TXT.
    tree.Write("BBS/TXT", "a file where a directory goes");
    Result r = RunIt(NewRequest());
    EXPECT_FALSE(r.ok);
    ASSERT_FALSE(r.failures.empty());
    EXPECT_NE(r.failures[0].find(main + "/TXT"), std::string::npos);
    EXPECT_FALSE(tree.Exists("BBS/syspaths.cfg"));
  }
  // Each block needs a fresh BBS. The file left at TXT would otherwise fail the next run as well.
  fs::remove_all(tree.Path("BBS"));
  {  // a configuration source with a fault
    const std::string good = tree.Read("dist/quorim.conf");
    tree.Write("dist/quorim.conf", "[main]\nanswerRings = many\n");
    Result r = RunIt(NewRequest());
    // Put back before the checks, because the blocks below expect exactly one failure, their own.
    tree.Write("dist/quorim.conf", good);
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_NE(r.failures[0].find("quorim.conf: line 2: answerRings"), std::string::npos)
        << r.failures[0];
  }
  fs::remove_all(tree.Path("BBS"));
  {  // a prompt source with a fault: named, and no .STR claims to match it
    // The length is given because the text holds a NUL. Without it the string would end at "Wel".
    tree.Write("dist/prompts/DEFAULT.S", std::string("English\n~1 first\nWel\0come\n", 24));
    Result r = RunIt(NewRequest());
    tree.Write("dist/prompts/DEFAULT.S", PromptSource("Welcome!"));
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_NE(r.failures[0].find("compile " + main + "/TXT/DEFAULT.S: Error, line 3"),
              std::string::npos)
        << r.failures[0];
    EXPECT_FALSE(tree.Exists("BBS/TXT/DEFAULT.STR"));
  }
  fs::remove_all(tree.Path("BBS"));
  {  // a copy that cannot land
    // The inner x makes ARCS.CFG a directory with something in it, so no file can take its place.
    // The single failure expected below shows that the other steps still ran without error.
    tree.MakeDir("BBS/ARCS.CFG/x");
    Result r = RunIt(NewRequest());
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_NE(r.failures[0].find("ARCS.CFG"), std::string::npos);
  }
  if (geteuid() != 0) {  // root writes anywhere
    fs::remove_all(tree.Path("BBS"));
    tree.MakeDir("BBS");
    fs::permissions(tree.Path("BBS"), fs::perms::owner_read | fs::perms::owner_exec);
    Result r = RunIt(NewRequest());
    // Write permission comes back before the checks, so the folder can be changed and removed
    // whatever they find.
    fs::permissions(tree.Path("BBS"), fs::perms::owner_all);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.failures.empty());
  }
}

TEST_F(InstallerTest, BadRequestsWriteNothing) {
  struct Case {
    // A std::function, since the last case captures this and a plain function pointer could not
    // hold it.
    std::function<void(Request&)> change;
    const char* says;
  } cases[] = {
      {[](Request& r) { r.target = "/" + std::string(40, 'x'); }, "too long"},
      {[](Request& r) { r.sysopPassword.clear(); }, "password is missing"},
      {[](Request& r) { r.sysopPassword = "ab"; }, "at least 3 characters"},
      {[](Request& r) { r.sysopPassword = "ab   "; }, "at least 3 characters"},
      {[](Request& r) { r.sysopPassword = "abc\tdef"; }, "control characters"},
      {[](Request& r) { r.sysopName = "1st"; }, "digit"},
      {[](Request& r) { r.sysopName = std::string(41, 'n'); }, "longer than 40"},
      {[this](Request& r) { r.distDir = tree.Path("nodist").string(); }, "no distribution"},
  };
  for (auto& c : cases) {
    // Each case starts from a good request, so the one change is the only thing to complain about.
    // "ab   " has five characters but is still refused as under 3: trailing blanks do not count.
    Request r = NewRequest();
    c.change(r);
    Result res = RunIt(r);
    EXPECT_FALSE(res.ok);
    ASSERT_EQ(res.failures.size(), 1u);
    EXPECT_NE(res.failures[0].find(c.says), std::string::npos) << res.failures[0];
    EXPECT_FALSE(tree.Exists("BBS"));
  }
  ASSERT_TRUE(RunIt(NewRequest()).ok);
  // The same request succeeds once and is refused the second time, because a new installation does
  // not run over an existing one.
  Result again = RunIt(NewRequest());
  EXPECT_FALSE(again.ok);
  EXPECT_NE(again.failures[0].find("already installed"), std::string::npos);
}

// decision: installer (docs/DECISIONS.md).
TEST(InstallerPaths, MainDirectoryKeepsCaseAndIsAbsolute) {
  EXPECT_EQ(MainDirectory("/srv/Bbs/"), "/srv/Bbs");
  // Repeated slashes, "." and ".." are resolved in the text: x need not exist.
  EXPECT_EQ(MainDirectory("/srv//bbs/./x/.."), "/srv/bbs");
  EXPECT_EQ(MainDirectory(""), "");
  // The rest of the path depends on the working directory, so only the leading "/" is checked.
  EXPECT_EQ(MainDirectory("demo").front(), '/');
  SystemPaths s = NewSystemPaths("/srv/bbs");
  EXPECT_EQ(s.script, "/srv/bbs/T");
  // Empty in the structure; the 40 blanks appear when the record is written.
  EXPECT_EQ(s.net, "");
}

}  // namespace
}  // namespace quorim::install
