// Test-only: the syspaths.cfg record that names a test installation's
// directories, for the fixtures of programs that start from it.
#pragma once

#include "common/records/system_paths.h"
#include "testing/temp_tree.h"

namespace quorim::testing {

inline SystemPaths SystemPathsOf(const TestInstallation& inst) {
  SystemPaths sp;
  sp.home = inst.home.string();
  sp.script = inst.script.string();
  sp.data = inst.data.string();
  sp.net = inst.network.string();
  sp.text = inst.text.string();
  sp.control = inst.control.string();
  sp.temp = inst.temp.string();
  sp.database = inst.database.string();
  return sp;
}

}  // namespace quorim::testing
