// Groups of bases (DBGROUP.CFG), the access rule, and the node's current
// group and current base: every reader, poster and file lister works on the
// base selected here. The caller's quick scan lives in the <base>.QSC files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/context/channel_context.h"
#include "common/records/database_definition.h"
#include "common/records/database_group.h"
#include "platform/files.h"
#include "platform/record.h"

namespace quorim {

// The most bases a group's list holds.
inline constexpr size_t kMaxGroupDatabases = 100;

// Whether a caller may see and enter a base: level at least readSecurity,
// and (unless the sysop, 255 and up) old enough and holding one of the
// base's access flags when it asks for any.
bool MayEnterDatabase(const DatabaseDefinition& d, int securityLevel, int age,
                      int32_t accessFlags);

// The node's current group and base.
struct DatabaseSelection {
  std::string groupLetter;
  std::vector<DatabaseDefinition> groupDatabases;  // accessible, in record order
  int current = 0;            // 1..groupDatabases.size(), 0 = none
  std::string path;           // the current file area's directory ("" for a base)
  std::string title;
  int64_t entryCount = 0;     // records of <base>.DAT
  int32_t lastRead = 0;       // the caller's pointer (kQuickScanOff when out of the scan)
  std::string taglineFile;    // "" = none
  bool cdRomArea = false;

  int count() const { return static_cast<int>(groupDatabases.size()); }
};

// Loads the bases of group letter the caller may enter (at most 100) and
// the group's topic into ctx.topic. The current base is not changed. A
// letter no group has uses the range of the last group record read.
IoStatus SelectDatabaseGroup(ChannelContext& ctx, DatabaseSelection& sel, const std::string& letter);

// Makes base n of the group current (nothing for n outside 1..count):
// ctx.currentDatabase, ctx.baseName, the entry count and the caller's
// last-read pointer (0 for a file area, which has no .QSC).
IoStatus SelectDatabase(ChannelContext& ctx, DatabaseSelection& sel, int n);

// Quick-scan edits on the current base, written to <base>.QSC at once:
// ToggleQuickScan takes a base in the scan out, and puts one that is out
// back in with everything unread (pointer 0).
IoStatus ToggleQuickScan(ChannelContext& ctx, DatabaseSelection& sel);
// Marks everything read in every base of the group that is in the scan.
// The current base stays selected.
IoStatus MarkGroupRead(ChannelContext& ctx, DatabaseSelection& sel);

// The caller's new e-mail in <databaseDir>/EMAIL.DAT: live entries not yet
// received, addressed to ctx.userNumber at this system on network 1.
// progress (when set) is called before each block of four headers.
IoStatus CountNewEmail(const ChannelContext& ctx, int32_t& count,
                       const std::function<void()>& progress = {});

}  // namespace quorim
