/*
 * Checks path conversion, name order, lookup without regard to case, wildcards, listings and
 * base-name reduction, mostly through tables of input and expected result. Tests that touch the
 * disk or the drive table use a fixture that gives each one a fresh temporary directory and
 * afterwards puts the process-wide drive settings back. The other tests are pure string checks and
 * need no fixture. Table loops attach the input to each check, so a failure names its row.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quorim {
namespace {

namespace fs = std::filesystem;

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/quorim-paths-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    fs::remove_all(dir_);
    // The drive table outlives the test, so a mapping left here would change the results of later
    // tests in the same process.
    SetMainDirectory(".");
    ClearDriveDirectories();
  }
  // Creates missing parent directories, so a test can name a nested file directly. The temporary
  // stream closes at the end of its statement, which puts the file on disk before the helper
  // returns.
  void Touch(const std::string& rel) const {
    fs::path p = fs::path(dir_) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p.string()) << "x";
  }
  void MakeDir(const std::string& rel) const { fs::create_directories(fs::path(dir_) / rel); }
  std::string P(const std::string& rel) const { return dir_ + "/" + rel; }

  std::string dir_;
};

TEST_F(PathsTest, OutsideTextBackslashesAndDriveLetters) {
  SetMainDirectory("/srv/qrm");
  // The trailing slash is deliberate input: a joined path must not double it, while a bare "d:"
  // returns the directory exactly as stored.
  SetDriveDirectory('d', "/mnt/cdrom/");
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"FILES\\UPLOAD\\NEW.ZIP", "FILES/UPLOAD/NEW.ZIP"},
      {"C:\\QRM\\USERFILE.DAT", "/srv/qrm/QRM/USERFILE.DAT"},
      {"c:\\", "/srv/qrm"},
      {"C:", "/srv/qrm"},
      {"C:NODE1.LOG", "/srv/qrm/NODE1.LOG"},
      {"D:\\PCSIG\\DISK1", "/mnt/cdrom/PCSIG/DISK1"},
      {"d:", "/mnt/cdrom/"},
      {"/already/linux", "/already/linux"},
      {"\\\\SERVER\\SHARE", "//SERVER/SHARE"},
      {"1:\\X", "1:/X"},  // not a drive letter
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FromOutsidePath(c.in), c.out) << c.in;
  // Upper and lower case share one table slot, so clearing 'D' undoes the mapping made with 'd'
  // and the letter falls back to the main directory.
  SetDriveDirectory('D', "");
  EXPECT_EQ(FromOutsidePath("D:\\X"), "/srv/qrm/X");
  EXPECT_EQ(DriveDirectory('?'), "/srv/qrm");
}

TEST(Paths, NameOrder) {
  EXPECT_LT(CompareNames("USERFILE.DAT", "userfile.dat"), 0);
  // By raw bytes 'a' (97) would follow 'B' (66); folded to 'A' (65) it comes first.
  EXPECT_LT(CompareNames("a.txt", "B.TXT"), 0);  // case folded before bytes
  EXPECT_LT(CompareNames("A", "AB"), 0);
  EXPECT_EQ(CompareNames("x", "x"), 0);
  EXPECT_TRUE(SameNameIgnoringCase("Default.Str", "DEFAULT.STR"));
  // The two bytes differ by 0x20, just as the two cases of an ASCII letter do, but they lie
  // outside a-z and so are not folded.
  EXPECT_FALSE(SameNameIgnoringCase("\xE9", "\xC9"));  // only ASCII folds
}

TEST_F(PathsTest, CaseInsensitiveResolution) {
  Touch("userfile.dat");
  // Three separate files that differ only in case, so the temporary directory must be on a
  // case-sensitive file system.
  Touch("Both.txt");
  Touch("BOTH.TXT");
  Touch("both.txt");
  Touch("Data/Msgs/Base1.MSG");
  Touch("exact.CFG");
  Touch("EXACT.cfg");
  // "Both.TXT" has no exact match and three candidates that are equal when folded; the raw bytes
  // decide, and "BOTH.TXT" wins because capitals sort before small letters. "NOPE/USERFILE.DAT"
  // keeps its spelling although userfile.dat exists one level up, since lookup stops at the first
  // missing component.
  struct Case {
    const char* ask;
    const char* found;    // FindExisting, "" = nullopt
    const char* resolve;  // ResolvePath
  } cases[] = {
      {"USERFILE.DAT", "userfile.dat", "userfile.dat"},
      {"userfile.dat", "userfile.dat", "userfile.dat"},
      {"both.txt", "both.txt", "both.txt"},        // exact spelling wins
      {"Both.TXT", "BOTH.TXT", "BOTH.TXT"},        // else name-order first
      {"exact.CFG", "exact.CFG", "exact.CFG"},
      {"DATA/MSGS/BASE1.msg", "Data/Msgs/Base1.MSG", "Data/Msgs/Base1.MSG"},
      {"data//msgs/./base1.msg", "Data/Msgs/./Base1.MSG", "Data/Msgs/./Base1.MSG"},
      {"DATA/MSGS/NewFile.Msg", "", "Data/Msgs/NewFile.Msg"},  // new file keeps its spelling
      {"DATA/NEWDIR/NEW.TXT", "", "Data/NEWDIR/NEW.TXT"},
      {"NOPE/USERFILE.DAT", "", "NOPE/USERFILE.DAT"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> f = FindExisting(P(c.ask));
    if (*c.found) {
      ASSERT_TRUE(f.has_value()) << c.ask;
      EXPECT_EQ(*f, P(c.found)) << c.ask;
    } else {
      EXPECT_FALSE(f.has_value()) << c.ask;
    }
    // Checked for found and missing paths alike: ResolvePath gives a result either way, where
    // FindExisting gives nullopt.
    EXPECT_EQ(ResolvePath(P(c.ask)), P(c.resolve)) << c.ask;
  }
  EXPECT_EQ(FindExisting(""), std::nullopt);
  // "/" splits into no components, so none can be missing and the existence check alone decides.
  EXPECT_EQ(FindExisting("/"), std::optional<std::string>("/"));
}

TEST(Paths, WildcardTable) {
  // Rows follow from splitting both sides at the last dot. "*.TAR.GZ" becomes "*.TAR" and "GZ",
  // matched against "x.tar" and "gz". "A?B" fails on "AB" because '?' takes the B and the
  // pattern's own B has nothing left. "*.*" matches ".profile" as an empty base with the extension
  // "profile", since only a pattern that itself starts with a dot has the leading dots removed.
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README", true},  // no dot still matches
      {"*.*", "FILE.TXT", true},
      {"*.*", "a.b.c", true},
      {"*", "FILE.TXT", true},
      {"*", "README", true},
      {"*.", "README", true},
      {"*.", "FILE.TXT", false},
      {"README", "readme", true},
      {"READ*", "README.TXT", false},  // no dot in the pattern: extension must be empty
      {"*.MO?", "JAN.MON", true},
      {"*.MO?", "jan.mo", true},  // '?' matches nothing at the end of the part
      {"*.MO?", "JAN.MOD1", false},
      {"*.MO?", "JAN", false},
      {"A?.TXT", "A.TXT", true},
      {"A?.TXT", "AB.TXT", true},
      {"A?.TXT", "ABC.TXT", false},
      {"A?B.TXT", "AB.TXT", false},  // only trailing '?' may match nothing
      {"?", "", true},
      {"??", "X", true},
      {"BT*.FLG", "bt12.flg", true},
      {"BT*.FLG", "BT.FLG", true},
      {"BT*.FLG", "XBT1.FLG", false},
      {"*1.TXT", "FILE1.TXT", true},
      {"*1.TXT", "FILE2.TXT", false},
      {"*.TAR.GZ", "x.tar.gz", true},
      {"*.GZ", "x.tar.gz", true},
      {"F*E*.T*", "FILE.TXT", true},
      {"F*E*.T*", "FOO.TXT", false},
      {"A*B", "AXXBXXB", true},
      {"A*B", "AXXBXXC", false},
      {"\xE9*.TXT", "\xC9T.TXT", false},
      {".*.TMP", ".q12.tmp", true},
      {".*", ".profile", true},
      {"*.*", ".profile", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
  }
}

TEST_F(PathsTest, ListingInNameOrder) {
  for (const char* n : {"b.txt", "A.TXT", "c.Txt", "readme", "D.DOC", ".hidden.txt", ".q12.tmp"}) {
    Touch(n);
  }
  // A directory whose name fits "*.TXT": it must stay out of the default listing, which takes
  // regular files only, and appear for kDirectories and kAll.
  MakeDir("SUB.TXT");
  MakeDir("Area");
  EXPECT_EQ(ListDirectory(dir_, "*.TXT"), (std::vector<std::string>{"A.TXT", "b.txt", "c.Txt"}));
  EXPECT_EQ(ListDirectory(dir_, "*.*"),
            (std::vector<std::string>{"A.TXT", "b.txt", "c.Txt", "D.DOC", "readme"}));
  EXPECT_EQ(ListDirectory(dir_, "*.*", EntryKind::kDirectories),
            (std::vector<std::string>{"Area", "SUB.TXT"}));
  EXPECT_EQ(ListDirectory(dir_, "*.TXT", EntryKind::kAll),
            (std::vector<std::string>{"A.TXT", "b.txt", "c.Txt", "SUB.TXT"}));
  // With the leading dots dropped the pattern is "*", so every dot name matches, while "." and
  // ".." were already left out when the directory was read.
  EXPECT_EQ(ListDirectory(dir_, ".*"), (std::vector<std::string>{".hidden.txt", ".q12.tmp"}));
  EXPECT_TRUE(ListDirectory(P("missing"), "*.*").empty());
  // The directory itself is found without regard to case.
  MakeDir("Files/Upload");
  Touch("Files/Upload/NEW.ZIP");
  EXPECT_EQ(ListDirectory(P("FILES/UPLOAD"), "*.zip"), (std::vector<std::string>{"NEW.ZIP"}));
}

TEST(Paths, SafeBaseNameTable) {
  // "-C:..-D:y" takes several rounds: '-' goes, then "C:", then "..-", then "D:", leaving "y". In
  // the escape-sequence row only the control byte is removed; the printable "[2J" behind it stays.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"GAME.ZIP", "GAME.ZIP"},
      {"../../etc/passwd", "passwd"},
      {"..\\..\\AUTOEXEC.BAT", "AUTOEXEC.BAT"},
      {"C:\\DOS\\COMMAND.COM", "COMMAND.COM"},
      {"C:EVIL.EXE", "EVIL.EXE"},
      {"..", "NONAME"},
      {".", "NONAME"},
      {"", "NONAME"},
      {"/", "NONAME"},
      {"dir/", "NONAME"},
      {"-rf", "rf"},
      {"--help.txt", "help.txt"},
      {" .-x", "x"},
      {".profile", "profile"},
      {"a\x1b[2Jb.txt", "a[2Jb.txt"},
      {"bell\x07\x7f.txt", "bell.txt"},
      {"new\nline", "newline"},
      {"  spaced.txt  ", "spaced.txt"},
      {"a..b", "a..b"},
      {".g:x", "x"},
      {"-C:..-D:y", "y"},
      {"$(rm -rf x).zip", "$(rm -rf x).zip"},  // harmless as a name; never given to a shell
      {"\xC3\xA9t\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SafeBaseName(c.in), c.out) << c.in;
    // Reducing a result again must change nothing, and this includes the default fallback.
    EXPECT_TRUE(IsSafeBaseName(SafeBaseName(c.in))) << c.in;
  }
  EXPECT_EQ(SafeBaseName("..", "UPLOAD.001"), "UPLOAD.001");
  EXPECT_EQ(SafeBaseName(std::string(300, 'x')).size(), 255u);
  // A name is refused when reduction would alter it in any way: here a directory part, a leading
  // '-', and a name of dots only. The empty name is refused by a test of its own.
  EXPECT_FALSE(IsSafeBaseName("a/b"));
  EXPECT_FALSE(IsSafeBaseName("-x"));
  EXPECT_FALSE(IsSafeBaseName(""));
  EXPECT_FALSE(IsSafeBaseName(".."));
  EXPECT_TRUE(IsSafeBaseName("OK.TXT"));
}

}  // namespace
}  // namespace quorim
