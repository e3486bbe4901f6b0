/*
 * Makes a uniquely named temporary directory, does file work below it and lays out an installation
 * there. An installation creates its directories first and then runs the registered hooks, which
 * can therefore write into them. The hook list is shared by the whole process and lasts until it
 * is cleared.
 */
#include "testing/temp_tree.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace quorim::testing {

namespace fs = std::filesystem;

namespace {

std::mutex g_hooks_mu;
// Built on first use, so a hook can be added even during static initialisation. Callers hold
// g_hooks_mu while they use the list.
std::vector<InstallationHook>& Hooks() {
  static std::vector<InstallationHook> hooks;
  return hooks;
}

}  // namespace

TempTree::TempTree() {
  const char* tmp = getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorim-test-XXXXXX";
  // mkdtemp replaces the X's in place, so tmpl holds the real name afterwards.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary directory");
  root_ = tmpl;
}

TempTree::~TempTree() {
  // With an error code remove_all reports a failure there and does not throw it out of the
  // destructor.
  std::error_code ec;
  fs::remove_all(root_, ec);
}

// rel must be relative: joining an absolute path would replace the root.
fs::path TempTree::Path(std::string_view rel) const { return root_ / fs::path(rel); }

fs::path TempTree::Write(std::string_view rel, std::string_view bytes) {
  fs::path p = Path(rel);
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
  return p;
}

fs::path TempTree::WriteExecutable(std::string_view rel, std::string_view script) {
  fs::path p = Write(rel, script);
  // chmod is not subject to the umask, so the mode is exactly 0755.
  chmod(p.c_str(), 0755);
  return p;
}

std::string TempTree::Read(std::string_view rel) const {
  std::ifstream in(Path(rel), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool TempTree::Exists(std::string_view rel) const { return fs::exists(Path(rel)); }

fs::path TempTree::MakeDir(std::string_view rel) {
  fs::path p = Path(rel);
  fs::create_directories(p);
  return p;
}

void AddInstallationHook(InstallationHook hook) {
  std::lock_guard lock(g_hooks_mu);
  Hooks().push_back(std::move(hook));
}

void ClearInstallationHooks() {
  std::lock_guard lock(g_hooks_mu);
  Hooks().clear();
}

TestInstallation::TestInstallation(TempTree& tree, std::string_view main) : tree_(tree) {
  home = tree.MakeDir(main);
  auto sub = [&](const char* name) {
    fs::path p = home / name;
    fs::create_directories(p);
    return p;
  };
  script = sub("T");
  data = sub("DATA");
  network = sub("NET");
  text = sub("TXT");
  control = sub("CONTROL");
  temp = sub("TEMP");
  database = sub("DB");
  sysop = sub("SYSOP");
  file_index = sub("FDX");
  // Hooks run from a copy with the lock released, so a hook may add or clear hooks without a
  // deadlock; such changes count from the next installation.
  std::vector<InstallationHook> hooks;
  {
    std::lock_guard lock(g_hooks_mu);
    hooks = Hooks();
  }
  for (auto& hook : hooks) hook(*this);
}

}  // namespace quorim::testing
