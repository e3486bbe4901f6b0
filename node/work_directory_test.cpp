/*
 * Checks the work directory helpers against a real temporary tree: building and making the path,
 * then emptying a directory that holds awkward names, a subdirectory and a symbolic link.
 */
#include "node/work_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/temp_tree.h"

namespace quorim::node {
namespace {

namespace fs = std::filesystem;

TEST(WorkDirectory, PathAndMake) {
  quorim::testing::TempTree tree;
  const std::string temp = tree.root().string() + "/TEMP/";
  const std::string dir = WorkDirectoryPath(temp, 3);
  EXPECT_EQ(dir, temp + "N3");
  ASSERT_TRUE(MakeWorkDirectory(dir));
  ASSERT_TRUE(MakeWorkDirectory(dir));  // already there
  EXPECT_TRUE(fs::is_directory(dir));
}

// decision: work directory emptied in-process (docs/DECISIONS.md).
TEST(WorkDirectory, EmptiedWithoutRunningNames) {
  quorim::testing::TempTree tree;
  const fs::path dir = tree.root() / "N1";
  fs::create_directories(dir / "sub");
  const fs::path outside = tree.root() / "keep.txt";
  std::ofstream(outside) << "x";
  // A shell would run or split most of these names, and a command could read "-rf" as options;
  // unlinkat takes each as plain bytes.
  for (const char* name : {"x;touch PWNED", "a & b", "-rf", "$(touch PWNED2)", "plain.zip"}) {
    std::ofstream(dir / name) << "data";
  }
  fs::create_symlink(outside, dir / "link");
  int removed = 0;
  ASSERT_TRUE(EmptyWorkDirectory(dir.string(), &removed));
  // Five files and the link itself make 6; sub is not counted.
  EXPECT_EQ(removed, 6);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"sub"});
  EXPECT_TRUE(fs::exists(outside));  // the link went, not its target
  EXPECT_FALSE(fs::exists("PWNED"));
  EXPECT_FALSE(fs::exists(tree.root() / "PWNED"));
  // Covers both the missing directory, which counts as success, and the call without a counter.
  EXPECT_TRUE(EmptyWorkDirectory((tree.root() / "missing").string()));
}

}  // namespace
}  // namespace quorim::node
