// Test-only: groups and bases appended to DBGROUP.CFG and DATABASE.CFG the
// way tconfig writes them, for the tests of every layer that selects bases.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "common/records/database_definition.h"
#include "common/records/database_group.h"

namespace quorim::testing {

inline void AppendGroup(const std::string& mainDir, const char* letter, const char* title,
                        int first, int last) {
  rec::RecordFile f;
  ASSERT_TRUE(OpenDatabaseGroups(mainDir, f));
  DatabaseGroup g;
  g.groupLetter = letter;
  g.title = title;
  g.firstRecord = first;
  g.lastRecord = last;
  ASSERT_GT(f.Append(g), 0);
}

// A base of group letter; title, level and the rest as given in d.
inline void AppendBase(const std::string& mainDir, DatabaseDefinition d, const char* name,
                       const char* letter) {
  rec::RecordFile f;
  ASSERT_TRUE(OpenDatabaseConfig(mainDir, f));
  d.baseName = name;
  d.groupLetter = letter;
  ASSERT_GT(f.Append(d), 0);
}

}  // namespace quorim::testing
