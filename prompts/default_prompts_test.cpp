// The default prompts a new installation starts with.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <unistd.h>

#include <gtest/gtest.h>

#include "common/terminal/prompt_file.h"
#include "common/prompts/prompt_compiler.h"
#include "common/prompts/prompt_source.h"

namespace quorim::prompts {
namespace {

namespace fs = std::filesystem;

const fs::path kDefaultSource = fs::path(QUORIM_SOURCE_DIR) / "dist" / "prompts" / "DEFAULT.S";

// Binary mode keeps each CR as stored; a file that cannot be opened gives an empty string, not an
// error.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Numbers no program shows; every other prompt up to 466 is in use, and
// 500 (the node's "wrong system password").
const std::set<int> kUnused = {53, 56, 106, 108, 109, 111, 131, 187, 189, 323, 360};
constexpr int kHighestUsed = 466;
const std::set<int> kUsedAbove = {500};

// Parses the shipped source itself and reports each diagnostic as a separate failure, so one run
// shows them together.
TEST(DefaultPrompts, SourceIsCleanAndHoldsEveryUsedPrompt) {
  PromptSource src = ParsePromptSource(ReadAll(kDefaultSource));
  EXPECT_EQ(src.title, "English (Default)");
  for (const SourceDiagnostic& d : src.diagnostics) {
    ADD_FAILURE() << "line " << d.line << ": " << d.message;
  }
  ASSERT_EQ(src.prompts.size(), static_cast<size_t>(kMaxPrompts));
  for (int n = 1; n <= kMaxPrompts; ++n) {
    const std::string& text = src.prompts[static_cast<size_t>(n - 1)];
    // Checks both directions: 53 must be empty because it is listed as unused, 467 to 499 because
    // they lie past the highest used number, while 466 and 500 must hold text.
    bool used = (n <= kHighestUsed && kUnused.count(n) == 0) || kUsedAbove.count(n) != 0;
    EXPECT_EQ(!text.empty(), used) << "prompt " << n;
    // A line of a prompt that starts with "@" or "!" would show a file or run
    // a script; the defaults do neither.
    size_t start = 0;
    while (start < text.size()) {
      EXPECT_NE(text[start], '@') << "prompt " << n;
      EXPECT_NE(text[start], '!') << "prompt " << n;
      // Lines inside a prompt end in CR alone, so the next one starts right after it.
      size_t cr = text.find('\r', start);
      if (cr == std::string::npos) break;
      start = cr + 1;
    }
  }
  // The vector counts from 0 and prompts from 1: index 18 is prompt 19.
  EXPECT_EQ(src.prompts[18], "%p(More)");
  EXPECT_EQ(src.prompts[1], "%pEnter your handle, real name or user number: ");
}

// Swallows the compiler's messages and answers its questions with an empty line, so the compile
// runs without a console.
class QuietScreen : public CompilerScreen {
 public:
  void Clear() override {}
  void PrintLine(std::string_view) override {}
  void PrintAt(int, int, std::string_view) override {}
  std::string ReadLine(std::string_view) override { return ""; }
};

TEST(DefaultPrompts, CompiledFileHoldsFiveHundredPrompts) {
  // The compiled file is read back from beside its source, so the test works on a copy; the
  // process id keeps parallel runs apart.
  fs::path dir = fs::temp_directory_path() / ("defprompts." + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::copy_file(kDefaultSource, dir / "DEFAULT.S", fs::copy_options::overwrite_existing);
  QuietScreen screen;
  ASSERT_EQ(CompilePromptFile((dir / "DEFAULT").string(), screen), CompileResult::kCompiled);
  PromptFileContents c;
  std::string error;
  ASSERT_TRUE(DecodePromptFile(ReadAll(dir / "DEFAULT.STR"), &c, &error)) << error;
  EXPECT_EQ(c.title, "English (Default)");
  EXPECT_EQ(c.prompts.size(), static_cast<size_t>(kMaxPrompts));
  EXPECT_FALSE(c.truncated);
  EXPECT_EQ(c.prompts[0], "\r%hWelcome!%b\r");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quorim::prompts
