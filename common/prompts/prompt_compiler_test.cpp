/*
 * Tests the prompt compiler at three levels: the name rules alone, whole compilations against a
 * recording screen with real or failing files, and the built tstring program run through the
 * shell. Compilations that touch the disk work in their own temporary directory and compare the
 * .STR file byte for byte, or check that an old one survived. The screen's recorded lines show
 * which outcome the user was told.
 */
#include "common/prompts/prompt_compiler.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "common/terminal/prompt_file.h"

namespace quorim::prompts {
namespace {

namespace fs = std::filesystem;

// Keeps cleared screens, printed lines and prompts in order. Positioned text is dropped, so
// progress output cannot be checked here; Shows() needs a whole line to match, not a part of it.
class RecordingScreen : public CompilerScreen {
 public:
  void Clear() override { lines.push_back("<clear>"); }
  void PrintLine(std::string_view text) override { lines.emplace_back(text); }
  void PrintAt(int, int, std::string_view) override {}
  std::string ReadLine(std::string_view prompt) override {
    lines.emplace_back(prompt);
    return answer;
  }
  bool Shows(const std::string& text) const {
    for (const std::string& l : lines) {
      if (l == text) return true;
    }
    return false;
  }
  std::vector<std::string> lines;
  std::string answer;
};

class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the X's in place, so the template must be a writable string.
    std::string t = (fs::temp_directory_path() / "tstring.XXXXXX").string();
    path_ = mkdtemp(t.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void WriteFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  // The stream is a temporary and closes at the end of the statement, so the bytes are on file
  // before the compiler reads them.
  std::ofstream(p, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// decision: prompt compiler output name (docs/DECISIONS.md).
TEST(PromptCompilerNames, ReplaceOnlyTheLastComponentsExtension) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"DEFAULT", "DEFAULT.S", "DEFAULT.STR"},
      {"DEFAULT.S", "DEFAULT.S", "DEFAULT.STR"},
      {"./text/DEFAULT.S", "./text/DEFAULT.S", "./text/DEFAULT.STR"},
      {"/srv/bbs.v2/text/DEFAULT.S", "/srv/bbs.v2/text/DEFAULT.S", "/srv/bbs.v2/text/DEFAULT.STR"},
      {"/srv/bbs.v2/text/GERMAN", "/srv/bbs.v2/text/GERMAN.S", "/srv/bbs.v2/text/GERMAN.STR"},
      {"C\\TEXT\\FRENCH.TXT", "C/TEXT/FRENCH.TXT", "C/TEXT/FRENCH.STR"},
      {"my.lang.s", "my.lang.s", "my.STR"},
  };
  for (const auto& [name, source, output] : cases) {
    PromptFileNames n = NamesForPromptSource(name);
    EXPECT_EQ(n.source, source) << name;
    EXPECT_EQ(n.output, output) << name;
  }
}

TEST(PromptCompiler, CompilesNextToTheSourceUnderADottedDirectory) {
  TempDir tmp;
  fs::path dir = tmp.path() / "bbs.v2" / "text";
  WriteFile(dir / "DEFAULT.S", "English (Default)\r\n~1\r\nHello\r\n~2\r\nBye<\r\n");
  RecordingScreen screen;
  EXPECT_EQ(CompilePromptFile((dir / "DEFAULT").string(), screen), CompileResult::kCompiled);
  EXPECT_TRUE(screen.Shows("TLBO String Compiler 1.00"));
  EXPECT_TRUE(screen.Shows("Compilation Complete."));
  // The title is 17 characters and is padded with blanks to 32. Each prompt ends in a NUL; a line
  // end is stored as "\r", and the "<" closing "Bye" suppresses it. The explicit length 11 keeps
  // the NULs in the expected string.
  EXPECT_EQ(ReadFile(dir / "DEFAULT.STR"),
            "English (Default)" + std::string(15, ' ') + std::string("Hello\r\0Bye\0", 11));
  // Cutting the path at its very first dot would have put the output here.
  EXPECT_FALSE(fs::exists(tmp.path() / "bbs.STR"));
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST(PromptCompiler, MissingOrEmptySourceWritesNothing) {
  TempDir tmp;
  // The first pass has no file at all, the second an empty one; both must give the same result and
  // message.
  for (bool create_empty : {false, true}) {
    fs::path src = tmp.path() / "lang.s";
    if (create_empty) WriteFile(src, "");
    RecordingScreen screen;
    EXPECT_EQ(CompilePromptFile(src.string(), screen), CompileResult::kNotFound);
    std::string upper = src.string();
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(screen.Shows(upper + " not found."));
    EXPECT_FALSE(screen.Shows("Compilation Complete."));
    EXPECT_FALSE(fs::exists(tmp.path() / "lang.STR"));
  }
}

TEST(PromptCompiler, AsksForANameWhenNoneIsGiven) {
  RecordingScreen screen;
  EXPECT_EQ(CompilePromptFile("", screen), CompileResult::kNoName);
  // The full list is compared, so this also proves that the screen is not cleared and no banner
  // appears before a name is known.
  EXPECT_EQ(screen.lines, (std::vector<std::string>{"String File to Compile: ",
                                                    "Must give name of .S file to compile."}));

  TempDir tmp;
  WriteFile(tmp.path() / "X.S", "T\r\n~1\r\nA\r\n");
  screen.lines.clear();
  screen.answer = (tmp.path() / "X").string();
  EXPECT_EQ(CompilePromptFile("", screen), CompileResult::kCompiled);
  EXPECT_TRUE(fs::exists(tmp.path() / "X.STR"));
}

TEST(PromptCompiler, SourceErrorKeepsTheOldFile) {
  TempDir tmp;
  WriteFile(tmp.path() / "X.STR", "old");
  // The length 11 is needed because the text holds a NUL: 3 bytes of title line, 4 of "~1" line,
  // then "A", NUL and the line end.
  WriteFile(tmp.path() / "X.S", std::string("T\r\n~1\r\nA\0\r\n", 11));
  RecordingScreen screen;
  EXPECT_EQ(CompilePromptFile((tmp.path() / "X").string(), screen),
            CompileResult::kSourceError);
  EXPECT_TRUE(screen.Shows("Error, line 3: NUL byte in prompt text"));
  EXPECT_EQ(ReadFile(tmp.path() / "X.STR"), "old");
}

// Random bytes hold no block: nothing is written, the old file stays, and
// the compiler says why instead of "Compilation Complete.".
TEST(PromptCompiler, ASourceWithoutBlocksWritesNothing) {
  TempDir tmp;
  WriteFile(tmp.path() / "X.STR", "old");
  // Again an explicit length: 8, 6 and 5 bytes make three lines. The "~" sits in the middle of the
  // second, so it starts no block, and the error is reported at the last line.
  WriteFile(tmp.path() / "X.S", std::string("\x8f\x13zz\x01\xff\r\n'\x7f~\xe0\r\nplain", 19));
  RecordingScreen screen;
  EXPECT_EQ(CompilePromptFile((tmp.path() / "X").string(), screen), CompileResult::kSourceError);
  EXPECT_FALSE(screen.Shows("Compilation Complete."));
  EXPECT_TRUE(screen.Shows("Error, line 3: no prompt blocks (a line \"~1\" starts the first); "
                           "nothing to compile"));
  EXPECT_EQ(ReadFile(tmp.path() / "X.STR"), "old");
}

// The output goes through the platform's rewrite: the old file's mode is
// kept, and no temporary remains.
TEST(PromptCompiler, TheOutputKeepsItsModeAndLeavesNoTemporary) {
  TempDir tmp;
  WriteFile(tmp.path() / "X.STR", "old");
  // An unusual mode, so that a replacement file with default permissions would be noticed.
  ASSERT_EQ(chmod((tmp.path() / "X.STR").c_str(), 0640), 0);
  WriteFile(tmp.path() / "X.S", "T\r\n~1\r\nA\r\n");
  RecordingScreen screen;
  EXPECT_EQ(CompilePromptFile((tmp.path() / "X").string(), screen), CompileResult::kCompiled);
  struct stat st {};
  ASSERT_EQ(stat((tmp.path() / "X.STR").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Just X.S and X.STR may be left.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 2);
}

// Gives a valid source for any name, so the compilation gets as far as the write and fails there.
class FailingFiles : public CompilerFiles {
 public:
  std::optional<std::string> Read(const std::string&) override { return "T\r\n~1\r\nA\r\n"; }
  bool Replace(const std::string&, std::string_view, std::string* error) override {
    *error = "disk full";
    return false;
  }
};

TEST(PromptCompiler, FailedWriteIsReportedNotCompleted) {
  FailingFiles files;
  RecordingScreen screen;
  EXPECT_EQ(CompilePromptFile("X", screen, files), CompileResult::kWriteError);
  EXPECT_TRUE(screen.Shows("disk full"));
  EXPECT_FALSE(screen.Shows("Compilation Complete."));
}

TEST(PromptCompiler, RealReplaceFailsCleanlyWithoutADirectory) {
  TempDir tmp;
  std::string error;
  // The parent directory is not created on demand; the caller gets false and a message.
  EXPECT_FALSE(RealCompilerFiles().Replace((tmp.path() / "none" / "X.STR").string(), "x", &error));
  EXPECT_FALSE(error.empty());
  std::string old = (tmp.path() / "X.STR").string();
  WriteFile(old, "old");
  EXPECT_TRUE(RealCompilerFiles().Replace(old, "new", &error));
  EXPECT_EQ(ReadFile(old), "new");
}

TEST(PromptCompiler, ProgramCompilesFromTheCommandLine) {
  TempDir tmp;
  WriteFile(tmp.path() / "L.S", "Lang\r\n~1\r\nA\r\n");
  // Runs the installed binary, so the exit status is under test: zero for a compiled file, nonzero
  // for the missing source further down.
  std::string cmd = std::string(QUORIM_BIN_DIR) + "/tstring " + (tmp.path() / "L.S").string() +
                    " >/dev/null";
  EXPECT_EQ(system(cmd.c_str()), 0);
  PromptFileContents c;
  std::string error;
  ASSERT_TRUE(DecodePromptFile(ReadFile(tmp.path() / "L.STR"), &c, &error));
  // The line end after "A" is stored as a lone "\r", and decoding drops the closing NUL.
  EXPECT_EQ(c.prompts, (std::vector<std::string>{"A\r"}));
  cmd = std::string(QUORIM_BIN_DIR) + "/tstring " + (tmp.path() / "none").string() + " >/dev/null";
  EXPECT_NE(system(cmd.c_str()), 0);

  // Without a name and without a terminal the name comes from standard
  // input; the source is found whatever its case.
  WriteFile(tmp.path() / "Other.s", "Lang\r\n~1\r\nB\r\n");
  cmd = "echo " + (tmp.path() / "OTHER.S").string() + " | " + std::string(QUORIM_BIN_DIR) +
        "/tstring >" + (tmp.path() / "out.txt").string();
  EXPECT_EQ(system(cmd.c_str()), 0);
  EXPECT_NE(ReadFile(tmp.path() / "out.txt").find("Compilation Complete."), std::string::npos);
  // The source was found as "Other.s", yet the output takes its spelling from the name as typed,
  // because no output of another case existed.
  EXPECT_TRUE(fs::exists(tmp.path() / "OTHER.STR"));
}

}  // namespace
}  // namespace quorim::prompts
