/*
 * Checks that a temporary tree keeps bytes exactly and vanishes with its object, and that an
 * installation has its directories and runs its hooks.
 */
#include "testing/temp_tree.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace quorim::testing {
namespace {

namespace fs = std::filesystem;

TEST(TempTree, WritesReadsAndCleansUp) {
  // Declared outside the block so that the path can still be checked once the tree is gone.
  fs::path root;
  {
    TempTree t;
    root = t.root();
    EXPECT_TRUE(fs::is_directory(root));
    // The explicit length carries the text past its inner NUL; 11 also takes in the literal's
    // closing NUL.
    t.Write("a/b/C.TXT", std::string("line\r\n\0end", 11));
    EXPECT_EQ(t.Read("a/b/C.TXT"), std::string("line\r\n\0end", 11));
    EXPECT_TRUE(t.Exists("a/b"));
    EXPECT_EQ(t.Read("missing"), "");
    struct stat st {};
    ASSERT_EQ(stat(t.WriteExecutable("bin/tme", "#!/bin/sh\n").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(t.Path("x/y"), root / "x/y");
  }
  EXPECT_FALSE(fs::exists(root));
}

TEST(TestInstallation, LaysOutTheDirectoriesThenRunsHooks) {
  std::vector<std::string> seen;
  // The hook refers to seen, so it must be cleared before this test returns.
  AddInstallationHook([&](TestInstallation& inst) {
    seen.push_back(inst.home.filename());
    inst.tree().Write("BBS/syspaths.cfg", "x");
  });
  {
    TempTree t;
    TestInstallation inst(t);
    EXPECT_EQ(inst.home, t.root() / "BBS");
    const std::pair<fs::path, const char*> dirs[] = {
        {inst.script, "T"},      {inst.data, "DATA"},     {inst.network, "NET"},  {inst.text, "TXT"},
        {inst.control, "CONTROL"}, {inst.temp, "TEMP"},   {inst.database, "DB"},  {inst.sysop, "SYSOP"},
        {inst.file_index, "FDX"}};
    for (const auto& [path, name] : dirs) {
      EXPECT_EQ(path, inst.home / name);
      EXPECT_TRUE(fs::is_directory(path)) << name;
    }
    EXPECT_TRUE(t.Exists("BBS/syspaths.cfg"));
  }
  // Once cleared, the second installation below runs no hook, and seen stays at one entry.
  ClearInstallationHooks();
  EXPECT_EQ(seen, std::vector<std::string>{"BBS"});
  TempTree t;
  TestInstallation plain(t, "other");
  EXPECT_EQ(seen.size(), 1u);
}

}  // namespace
}  // namespace quorim::testing
