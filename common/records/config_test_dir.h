// A scratch directory per test, removed afterwards (tests only).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace quorim::testfix {

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Short, so directory texts fit the 40-byte fields of the formats.
    std::string tmpl = (std::filesystem::temp_directory_path() / "q.XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    d_ = dir_.string() + "/";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void Write(const std::string& name, const std::string& bytes) {
    std::filesystem::path p = dir_ / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  std::filesystem::path dir_;
  std::string d_;  // dir_ with a trailing "/"
};

}  // namespace quorim::testfix
