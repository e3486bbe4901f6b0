/*
 * Builds the list of bases a caller may enter in one group, makes one of them current, and edits
 * the caller's last-read pointer for it. SelectDatabaseGroup fills sel.groupDatabases and
 * SelectDatabase then picks from that list by 1-based number, so the group has to be loaded first.
 * The selection is spread over ctx and sel, and the quick-scan edits work on what SelectDatabase
 * last put there. CountNewEmail stands apart: it uses only ctx and scans the EMAIL headers.
 */
#include "common/messages/database_selection.h"

#include <cerrno>

#include "common/base/numbers.h"
#include "common/base/text_util.h"
#include "common/records/last_read.h"
#include "common/records/message_header.h"
#include "common/records/shared_file.h"

namespace quorim {

// The read level binds the sysop too; only the age and flag tests are waived from 255 up. One
// shared bit is enough: a mask of 6 lets in a caller with flags 4, but not one with flags 1.
bool MayEnterDatabase(const DatabaseDefinition& d, int securityLevel, int age,
                      int32_t accessFlags) {
  if (securityLevel < d.readSecurity) return false;
  const bool sysop = securityLevel >= 255;
  if (!sysop && age < d.minimumAge) return false;
  if (!sysop && d.accessFlagMask != 0 && (accessFlags & d.accessFlagMask) == 0) return false;
  return true;
}

IoStatus SelectDatabaseGroup(ChannelContext& ctx, DatabaseSelection& sel,
                             const std::string& letter) {
  ctx.topic.clear();
  rec::RecordFile groups;
  int64_t groupCount = 0;
  if (IoStatus s = OpenDatabaseGroups(ctx.mainDir, groups, &groupCount); !s) return s;
  DatabaseGroup g;
  bool found = false;
  for (int64_t n = 1; n <= groupCount && !found; ++n) {
    DatabaseGroup read;
    if (!groups.Read(n, read)) continue;
    g = read;
    if (std::string(TrimRight(read.groupLetter)) == letter) found = true;
  }
  if (found) ctx.topic = std::string(TrimRight(g.title));

  sel.groupDatabases.clear();
  rec::RecordFile bases;
  int64_t baseCount = 0;
  if (IoStatus s = OpenDatabaseConfig(ctx.mainDir, bases, &baseCount); !s) return s;
  // Record numbers start at 1, so a group range of 0 to 500 over 20 bases is read as 1 to 20. The
  // cap below counts only accepted bases.
  const int64_t first = std::max<int64_t>(g.firstRecord, 1);
  const int64_t last = std::min<int64_t>(g.lastRecord, baseCount);
  for (int64_t n = first; n <= last && sel.groupDatabases.size() < kMaxGroupDatabases; ++n) {
    DatabaseDefinition d;
    if (!bases.Read(n, d)) continue;
    if (std::string(TrimRight(d.groupLetter)) != letter) continue;
    if (!MayEnterDatabase(d, ctx.currentUser.securityLevel, ctx.callerAge,
                          ctx.currentUser.accessFlags)) {
      continue;
    }
    sel.groupDatabases.push_back(d);
  }
  sel.groupLetter = letter;
  // The topic was set before the bases were filtered, so it is taken back when none is left.
  if (sel.groupDatabases.empty()) ctx.topic.clear();
  return IoStatus::Ok();
}

IoStatus SelectDatabase(ChannelContext& ctx, DatabaseSelection& sel, int n) {
  if (n < 1 || n > sel.count()) return IoStatus::Ok();
  const DatabaseDefinition& d = sel.groupDatabases[static_cast<size_t>(n - 1)];
  ctx.currentDatabase = d;
  sel.current = n;
  sel.taglineFile = d.taglineFile != 0 ? ctx.textDir + "TAGLINE." + FormatInteger(d.taglineFile) : "";
  ctx.baseName = std::string(TrimRight(d.baseName));
  sel.path = std::string(TrimRight(d.path));
  sel.title = std::string(TrimRight(d.title));
  sel.cdRomArea = d.cdRomArea == 1;
  // Cleared before the early returns below, so a file area or a failed open does not keep the
  // counts of the base selected before.
  sel.entryCount = 0;
  sel.lastRead = 0;
  if (ctx.baseName.empty()) return IoStatus::Ok();
  {
    rec::RecordFile dat;
    if (IoStatus s = OpenBaseHeaders(ctx.databaseDir, ctx.baseName, dat, &sel.entryCount); !s) {
      return s;
    }
  }
  // A file area or a caller without a user number stops here, before a pointer file is opened.
  if (!sel.path.empty() || ctx.userNumber < 1) return IoStatus::Ok();
  rec::RecordFile qsc;
  if (IoStatus s = OpenLastReadPointers(ctx.databaseDir, ctx.baseName, ctx.userNumber, qsc); !s) {
    return s;
  }
  int32_t pointer = 0;
  if (IoStatus s = ReadLastReadPointer(qsc, ctx.userNumber, pointer); !s) return s;
  sel.lastRead = NormalizeLastReadPointer(pointer, sel.entryCount);
  return IoStatus::Ok();
}

namespace {

// Callers check CanHoldPointer first. sel.lastRead changes only after the write succeeded, so it
// does not run ahead of the file.
IoStatus StorePointer(ChannelContext& ctx, DatabaseSelection& sel, int32_t pointer) {
  rec::RecordFile qsc;
  if (IoStatus s = OpenLastReadPointers(ctx.databaseDir, ctx.baseName, ctx.userNumber, qsc); !s) {
    return s;
  }
  if (IoStatus s = WriteLastReadPointer(qsc, ctx.userNumber, pointer); !s) return s;
  sel.lastRead = pointer;
  return IoStatus::Ok();
}

bool CanHoldPointer(const ChannelContext& ctx, const DatabaseSelection& sel) {
  return sel.current >= 1 && sel.path.empty() && !ctx.baseName.empty() && ctx.userNumber >= 1;
}

}  // namespace

IoStatus ToggleQuickScan(ChannelContext& ctx, DatabaseSelection& sel) {
  if (!CanHoldPointer(ctx, sel)) return IoStatus::Ok();
  const bool inScan = !IsOutOfQuickScan(sel.lastRead, sel.entryCount);
  return StorePointer(ctx, sel, inScan ? kQuickScanOff : 0);
}

IoStatus MarkGroupRead(ChannelContext& ctx, DatabaseSelection& sel) {
  const int before = sel.current;
  IoStatus result = IoStatus::Ok();
  // SelectDatabase loads the entry count and pointer that the test and the store below need. A
  // base that fails is skipped and the rest still get marked; the last error is returned.
  for (int d = 1; d <= sel.count(); ++d) {
    if (IoStatus s = SelectDatabase(ctx, sel, d); !s) {
      result = s;
      continue;
    }
    if (!CanHoldPointer(ctx, sel) || IsOutOfQuickScan(sel.lastRead, sel.entryCount)) continue;
    if (IoStatus s = StorePointer(ctx, sel, static_cast<int32_t>(sel.entryCount)); !s) result = s;
  }
  // The loop moved the selection in ctx and sel; selecting the old base again also rereads its new
  // pointer.
  if (before >= 1) {
    if (IoStatus s = SelectDatabase(ctx, sel, before); !s) return s;
  }
  return result;
}

IoStatus CountNewEmail(const ChannelContext& ctx, int32_t& count,
                       const std::function<void()>& progress) {
  count = 0;
  rec::RecordFile dat;
  int64_t n = 0;
  if (IoStatus s = OpenBaseHeaders(ctx.databaseDir, "EMAIL", dat, &n); !s) return s;
  const std::string own = FormatInteger(ctx.systemId);
  for (int64_t i = 1; i <= n; ++i) {
    // Runs at headers 1, 5, 9 and so on.
    if (progress && (i - 1) % 4 == 0) progress();
    MessageHeader h;
    if (!dat.Read(i, h)) continue;  // a torn last record is not mail yet
    if (h.toUser == ctx.userNumber && std::string(Trim(h.toAddress)) == own &&
        h.toNetwork == 1 && h.deleted == 0 && h.flags == 0) {
      ++count;
    }
  }
  return IoStatus::Ok();
}

}  // namespace quorim
