// Scratch file trees for tests: a temporary directory removed at the end,
// and a minimal installation laid out in one.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace quorim::testing {

// A fresh directory under $TMPDIR (else /tmp), removed with everything in
// it when the object goes. Relative names are taken under the root.
class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path Path(std::string_view rel) const;

  // Writes bytes exactly (no line-end change), making parent directories.
  std::filesystem::path Write(std::string_view rel, std::string_view bytes);
  // Writes an executable script (mode 0755), e.g. a stand-in program.
  std::filesystem::path WriteExecutable(std::string_view rel, std::string_view script);
  // The file's bytes; empty when it is missing.
  std::string Read(std::string_view rel) const;
  bool Exists(std::string_view rel) const;
  std::filesystem::path MakeDir(std::string_view rel);

 private:
  std::filesystem::path root_;
};

class TestInstallation;
// Runs after an installation's directories exist; code that owns a
// configuration record registers one to write it (syspaths.cfg, MAIN.CFG...).
using InstallationHook = std::function<void(TestInstallation&)>;

// Hooks run, in the order added, for every TestInstallation made later.
void AddInstallationHook(InstallationHook hook);
void ClearInstallationHooks();

// The standard directory set of a new installation under <tree>/<main>,
// with the installer's names: home (the main directory), script "T", data
// "DATA", network "NET", text "TXT", control "CONTROL", temp "TEMP",
// database "DB", sysop "SYSOP", file index "FDX". Directories only: the
// configuration records are the hooks' work.
class TestInstallation {
 public:
  explicit TestInstallation(TempTree& tree, std::string_view main = "BBS");

  TempTree& tree() { return tree_; }
  std::filesystem::path home, script, data, network, text, control, temp, database, sysop, file_index;

 private:
  TempTree& tree_;
};

}  // namespace quorim::testing
