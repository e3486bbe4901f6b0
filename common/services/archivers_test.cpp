/*
 * Checks how an archiver table is parsed, how a file's first bytes choose a group, and how a
 * template and its values become a shell command, then runs real archivers with such commands. The
 * table and command tests work on literal text alone. The ArchiverTest fixture gives each test a
 * scratch directory with its own table and collects the log lines. Commands are judged in two
 * forms: script and values show what the shell parses and what is handed over beside it, while
 * Display shows one line with the values quoted in place.
 */
#include "common/services/archivers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/process.h"

namespace quorim {
namespace {

// A file that cannot be opened reads as an empty string, so a missing result shows up as a failed
// comparison in the test.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces what the file held. The temporary stream closes at the end of the statement, so the
// bytes can be read back at once.
void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(ArchiverTable, ParsesGroupsOfSevenLines) {
  auto table = ParseArchiverTable(
      "504B03\r\nzip1 %1\r\nzip2\r\nzip3\r\nzip4\r\nzip5\r\nzip6\r\n"
      "60EA arj\nA1\nA2\n");  // LF only, cut short
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].id, (std::array<uint8_t, 3>{0x50, 0x4B, 0x03}));
  EXPECT_EQ(table[0].templates[0], "zip1 %1");
  EXPECT_EQ(table[0].templates[5], "zip6");
  // The id line is "60EA arj": 60 and EA are hex pairs, but the third pair is " a", so the last
  // byte stays 0.
  EXPECT_EQ(table[1].id, (std::array<uint8_t, 3>{0x60, 0xEA, 0x00}));
  EXPECT_EQ(table[1].templates[1], "A2");
  EXPECT_EQ(table[1].templates[2], "");
  EXPECT_TRUE(ParseArchiverTable("").empty());
  // Trailing blank lines make no group that would match every file.
  auto trailing = ParseArchiverTable("504B03\nz1\nz2\nz3\nz4\nz5\nz6\n\r\n\n  \n");
  EXPECT_EQ(trailing.size(), 1u);
  // Groups count from 1, so 0 means that no group matched.
  EXPECT_EQ(DetectArchiver(trailing, "abc"), 0);
}

// Up to three hex pairs are read, in either case, and a fourth is ignored. The first bad pair ends
// the reading: "ZZ4B" gives all zeros although 4B is a good pair, and a lone digit gives nothing.
TEST(ArchiverTable, IdentificationPairs) {
  struct Case {
    const char* line;
    std::array<uint8_t, 3> want;
  } cases[] = {
      {"504B03", {0x50, 0x4B, 0x03}}, {"504b0399", {0x50, 0x4B, 0x03}},
      {"60EA", {0x60, 0xEA, 0}},      {"1F", {0x1F, 0, 0}},
      {"5", {0, 0, 0}},               {"ZZ4B", {0, 0, 0}},
      {"00002D", {0, 0, 0x2D}},       {"1FG0", {0x1F, 0, 0}},
      {"", {0, 0, 0}},
  };
  for (auto c : cases) EXPECT_EQ(ParseArchiverId(c.line), c.want) << c.line;
}

// "PK\x03" fits groups 1 and 2 and gives 1; "PK\x05" gives 2, because the missing third byte of
// "504B" is 0 and accepts any byte. "PK" alone gives 0: it is too short and reads as three blanks,
// which fit none of the three ids.
TEST(ArchiverTable, FirstMatchingGroupWinsAndZeroMatchesAnything) {
  auto table = ParseArchiverTable(
      "504B03\n\n\n\n\n\n\n"
      "504B\n\n\n\n\n\n\n"
      "00002D\n\n\n\n\n\n\n");
  struct Case {
    std::string head;
    int want;
  } cases[] = {
      {"PK\x03", 1}, {"PK\x05", 2}, {"ab-", 3}, {"PK", 0},
      {"", 0},       {"xyz", 0},    {"  -", 3},
  };
  for (auto c : cases) EXPECT_EQ(DetectArchiver(table, c.head), c.want) << c.head;
  // A file shorter than three bytes reads as three blanks.
  auto blanks = ParseArchiverTable("202020\n");
  // The "P" is dropped, not padded: 50 20 20 would not match the id 20 20 20.
  EXPECT_EQ(DetectArchiver(blanks, "P"), 1);
}

// An escaped "\%1" stays as it is and does not count as the first, so the next %1 is replaced.
// Quotes that a template puts around a placeholder are closed before the value and opened again
// after it: 'pre%1' with it's becomes 'pre', then 'it'\''s', then an empty ''. A value with a
// leading "-" gets "./" so that the archiver cannot take it for an option.
TEST(ArchiverCommand, SubstitutesTheFirstOfEachPlaceholderQuoted) {
  struct Case {
    std::string templ;
    std::string path;
    std::vector<std::string> a2, a3;
    std::string want;
  } cases[] = {
      {"unzip %1 %2 -d %3", "/in/A.ZIP", {"x.txt"}, {"/tmp/w/"}, "unzip /in/A.ZIP x.txt -d /tmp/w/"},
      {"zip %1 %1", "a.zip", {}, {}, "zip a.zip %1"},  // only the first
      {"unzip %1 %2", "a.zip", {}, {}, "unzip a.zip "},
      {"zip %1 %2", "a.zip", {"SUBS.NET", "ORIGIN.ID"}, {}, "zip a.zip SUBS.NET ORIGIN.ID"},
      {"zip %1 %2", "a b.zip", {"$(touch x);#'.txt"}, {},
       "zip 'a b.zip' '$(touch x);#'\\''.txt'"},
      {"zip %1 %2", "-rf.zip", {"-x"}, {}, "zip ./-rf.zip ./-x"},
      {"zip \"%1\" %2", "a b", {}, {}, "zip 'a b' "},
      {"zip '%1'", "a b", {}, {}, "zip 'a b'"},
      {"zip \"pre%1post\"", "$(x)", {}, {}, "zip \"pre\"'$(x)'\"post\""},
      {"zip 'pre%1'", "it's", {}, {}, "zip 'pre''it'\\''s'''"},
      {"echo \\%1 %1", "a", {}, {}, "echo \\%1 a"},
      {"x %2 %1", "%2", {"%1"}, {}, "x %1 %2"},  // values are never substituted again
      {"arj c %1 -z%2", "a.arj", {"c m.txt"}, {}, "arj c a.arj -z'c m.txt'"},
      {"7z e %1 -o%3", "a.7z", {}, {"/o"}, "7z e a.7z -o/o"},
  };
  for (const auto& c : cases) {
    ArchiverCommand cmd = BuildArchiverCommand(c.templ, c.path, c.a2, c.a3);
    EXPECT_EQ(cmd.Display(), c.want) << c.templ;
    // No value's text is in what the shell parses.
    if (c.path.size() > 2) {
      // Paths of one or two characters are left out, since text that short could also occur in the
      // template's own words.
      EXPECT_EQ(cmd.script.find(c.path), std::string::npos) << cmd.script;
    }
  }
}

// The path is value 1 and the names follow, so two names for %2 become "${2}" "${3}". An empty
// list adds neither a reference nor a value, which leaves "-d " bare. Single quotes in a template
// must be closed around the reference, because the shell expands nothing inside them.
TEST(ArchiverCommand, ValuesArePositionalParametersNeverShellText) {
  struct Case {
    std::string templ;
    std::vector<std::string> a2;
    std::string script;
    std::vector<std::string> values;
  } cases[] = {
      {"unzip %1 %2 -d %3", {"x"}, R"(unzip "${1}" "${2}" -d )", {"a.zip", "x"}},
      {"zip %1 %2", {"-x", "b c"}, R"(zip "${1}" "${2}" "${3}")", {"a.zip", "./-x", "b c"}},
      {"zip \"%1\"", {}, R"(zip "${1}")", {"a.zip"}},
      {"zip 'a%1b'", {}, R"(zip 'a'"${1}"'b')", {"a.zip"}},
      {"x $(basename %1) `echo %2`", {"`id`"}, R"(x $(basename "${1}") `echo "${2}"`)",
       {"a.zip", "`id`"}},
  };
  for (const auto& c : cases) {
    ArchiverCommand cmd = BuildArchiverCommand(c.templ, "a.zip", c.a2, {});
    EXPECT_EQ(cmd.script, c.script) << c.templ;
    EXPECT_EQ(cmd.values, c.values) << c.templ;
  }
  // Arithmetic would evaluate the value: such a template is refused.
  ArchiverCommand arith = BuildArchiverCommand("x $((%1 + 1))", "a[$(id)]", {}, {});
  // Quoting is no help here: a shell such as bash expands the subscript while it evaluates the
  // expression, so the $(id) inside the value would run.
  EXPECT_FALSE(arith.runnable());
  EXPECT_FALSE(arith.error.empty());
  // Only a placeholder inside the arithmetic is refused; one after the closing parentheses is
  // accepted.
  EXPECT_TRUE(BuildArchiverCommand("x $((1 + 1)) %1", "a", {}, {}).runnable());
}

// A scratch directory holding the real ARCS.CFG of the installation.
class ArchiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/quorim-arcs-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // A copy, because tests rename and overwrite the table.
    WriteAll(dir_ + "/ARCS.CFG", ReadAll(std::string(QUORIM_TESTDATA_DIR) + "/ARCS.CFG"));
    setting_.table_path = dir_ + "/ARCS.CFG";
    // Each line is copied into log_, as a string_view does not own its text.
    setting_.log = [this](std::string_view s) { log_.emplace_back(s); };
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  // The command runs inside dir_, so a "touch x" that got executed would leave a file x there,
  // which is what the tests look for.
  int Run(const ArchiverCommand& command) {
    ProcessOptions opt;
    opt.cwd = dir_;
    return RunArchiverCommand(command, opt);
  }
  // Packs files named like shell attacks with template 1, finds the
  // archive's kind from its bytes, unpacks it (template 3) and lists it
  // (template 4) into a file with a hostile name.
  void PackAndUnpack(int archiver, const std::string& archive);
  std::string dir_;
  ArchiverSetting setting_;
  std::vector<std::string> log_;
};

// decision: missing archiver group (docs/DECISIONS.md).
TEST_F(ArchiverTest, UnknownFilesAndMissingGroupsGiveRem) {
  WriteAll(dir_ + "/plain.txt", "just text");
  int archiver = 0;
  // Archiver 0 asks for detection from the file's bytes. With no match it stays 0 and nothing is
  // logged.
  EXPECT_FALSE(GetArchiverCommand(3, archiver, dir_ + "/plain.txt", "", dir_, setting_).runnable());
  EXPECT_EQ(archiver, 0);
  EXPECT_TRUE(log_.empty());

  archiver = 9;  // the table has 5 groups: no other archiver's command
  EXPECT_FALSE(GetArchiverCommand(1, archiver, "a", "b", "", setting_).runnable());
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], "ARC-CMD: archiver 9 is not in " + setting_.table_path);

  archiver = 3;  // 7-Zip has no comment command
  EXPECT_EQ(GetArchiverCommand(6, archiver, "a", "b", "", setting_).script, "REM");
  EXPECT_EQ(log_.back(), "ARC-CMD: archiver 3 has no command 6");

  ArchiverSetting missing = setting_;
  missing.table_path = dir_ + "/none/ARCS.CFG";
  archiver = 0;
  EXPECT_FALSE(GetArchiverCommand(3, archiver, dir_ + "/plain.txt", "", "", missing).runnable());
}

// table_path still has the upper-case spelling while only the lower-case file exists.
TEST_F(ArchiverTest, ATableFoundInAnyCase) {
  rename((dir_ + "/ARCS.CFG").c_str(), (dir_ + "/arcs.cfg").c_str());
  int archiver = 1;
  EXPECT_EQ(GetArchiverCommand(2, archiver, "q.zip", "m", "", setting_).Display(), "zip -q -j q.zip m");
}

void ArchiverTest::PackAndUnpack(int archiver, const std::string& archive) {
  const std::string& dir = dir_;
  const ArchiverSetting& setting = setting_;
  std::vector<std::string>& log = log_;
  auto run = [this](const ArchiverCommand& c) { return Run(c); };
  // If the shell parsed this name, "$(touch x)" would create x, "#" could start a comment and the
  // single quote would upset the quoting.
  const std::string hostile = "$(touch x);#'.txt";
  const std::string spaced = "two words `id`.txt";
  WriteAll(dir + "/" + hostile, "hostile body\r\n");
  WriteAll(dir + "/" + spaced, "spaced body\r\n");
  int a = archiver;
  ArchiverCommand pack = GetArchiverCommand(1, a, dir + "/" + archive,
                                        std::vector<std::string>{dir + "/" + hostile, dir + "/" + spaced},
                                        {}, setting);
  ASSERT_TRUE(pack.runnable());
  ASSERT_EQ(run(pack), 0) << pack.Display();
  mkdir((dir + "/out").c_str(), 0755);
  // Drops the lines from packing, so that the two counted below come from the unpack call alone.
  log.clear();
  // Starting from 0 forces detection, which must lead back to the archiver that packed the file.
  int found = 0;
  ArchiverCommand unpack = GetArchiverCommand(3, found, dir + "/" + archive, "", dir + "/out/", setting);
  ASSERT_EQ(found, archiver);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "ID " + std::to_string(archiver));
  EXPECT_EQ(log[1], "ARC-CMD: " + unpack.Display());
  ASSERT_EQ(run(unpack), 0) << unpack.Display();
  EXPECT_EQ(ReadAll(dir + "/out/" + hostile), "hostile body\r\n");
  EXPECT_EQ(ReadAll(dir + "/out/" + spaced), "spaced body\r\n");
  int listed = found;
  // The list file's name holds "; touch x", which would run as a second command if the name were
  // parsed as shell text.
  ArchiverCommand list = GetArchiverCommand(4, listed, dir + "/" + archive, dir + "/list; touch x", "", setting);
  ASSERT_EQ(run(list), 0) << list.Display();
  EXPECT_NE(ReadAll(dir + "/list; touch x").find(hostile), std::string::npos);
  // Nothing the names held was run.
  EXPECT_NE(access((dir + "/x").c_str(), F_OK), 0);
  EXPECT_NE(access((dir + "/out/x").c_str(), F_OK), 0);
}

TEST_F(ArchiverTest, ZipMadeByZipIsRecognisedAndExtracted) {
  if (system("command -v zip >/dev/null && command -v unzip >/dev/null") != 0) {
    GTEST_SKIP() << "zip/unzip not installed";
  }
  PackAndUnpack(1, "up load.zip");
}

// A sysop template that puts the name inside "$( )" and backticks: an
// uploaded name holding a backtick or "$(" runs nothing, and real zip
// still gets the name whole.
TEST_F(ArchiverTest, PlaceholderInsideCommandSubstitutionRunsNothing) {
  if (system("command -v zip >/dev/null && command -v unzip >/dev/null") != 0) {
    GTEST_SKIP() << "zip/unzip not installed";
  }
  // Templates 1 and 2 differ in whether the placeholders carry their own quotes inside the
  // substitution. Template 3 unpacks, and 4 to 6 are empty.
  WriteAll(dir_ + "/ARCS.CFG",
           "504B03\n"
           "zip -q -j \"$(echo %1)\" \"`echo %2`\"\n"
           "zip -q -j \"$(echo \"%1\")\" \"`echo '%2'`\"\n"
           "unzip -o -qq %1 -d $(echo %3)\n\n\n\n");
  const std::string names[] = {"a`touch x`.txt", "$(touch x).txt", "b'`touch x`'.txt"};
  for (int templ : {1, 2}) {
    for (const std::string& name : names) {
      WriteAll(dir_ + "/" + name, "body of " + name);
      const std::string archive = dir_ + "/up`touch x`" + std::to_string(templ) + ".zip";
      int a = 1;
      // The name is passed without a directory and is found because the command runs in dir_.
      ArchiverCommand pack = GetArchiverCommand(templ, a, archive, name, "", setting_);
      ASSERT_TRUE(pack.runnable());
      EXPECT_EQ(Run(pack), 0) << pack.script;
      EXPECT_NE(access((dir_ + "/x").c_str(), F_OK), 0) << pack.script << " with " << name;
      // Emptied in each round, so that a file from an earlier one cannot satisfy the check below.
      std::system(("rm -rf '" + dir_ + "/out'").c_str());
      mkdir((dir_ + "/out").c_str(), 0755);
      a = 0;
      // The template leaves $(echo %3) unquoted, so its output is split into words; this
      // directory's path has no blanks and stays one word.
      ArchiverCommand unpack = GetArchiverCommand(3, a, archive, "", dir_ + "/out", setting_);
      ASSERT_EQ(Run(unpack), 0) << unpack.script;
      EXPECT_EQ(ReadAll(dir_ + "/out/" + name), "body of " + name) << pack.script;
      EXPECT_NE(access((dir_ + "/x").c_str(), F_OK), 0);
      // zip adds to an archive that already exists, so without this the next name would join the
      // earlier ones.
      unlink(archive.c_str());
    }
  }
}

TEST_F(ArchiverTest, ArjMadeByArjIsRecognisedAndExtracted) {
  if (system("command -v arj >/dev/null") != 0) GTEST_SKIP() << "arj not installed";
  // The 2 is both the group that packs and the one detection must report from the archive's bytes.
  PackAndUnpack(2, "-bundle.arj");
}

}  // namespace
}  // namespace quorim
