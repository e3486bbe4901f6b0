/*
 * Reads, writes and changes user records for the call phases, with 0 standing for the current
 * caller. The three functions resolve the number the same way and refuse it before touching the
 * file if no user results.
 */
#include "node/caller_session.h"

#include "common/terminal/session_time.h"
#include "platform/record_file.h"

namespace quorim::node {
namespace {

// With caller 12 on, user 0 gives 12 and user 7 gives 7; before login the result can be 0.
int32_t Target(const CallerSession& s, int32_t user) { return user > 0 ? user : s.ctx.userNumber; }

}  // namespace

IoStatus ReadUserRecord(const CallerSession& s, int32_t user, UserRecord& out) {
  const int32_t n = Target(s, user);
  if (n < 1) return IoStatus::Fail(EINVAL, "read", "user record 0");
  rec::RecordFile users;
  if (IoStatus st = OpenUserFile(s.ctx.dataDir, users); !st) return st;
  return users.Read(n, out);
}

// ctx.currentUser is not refreshed here, even when the record is the caller's.
IoStatus WriteUserRecord(const CallerSession& s, int32_t user, const UserRecord& record) {
  const int32_t n = Target(s, user);
  if (n < 1) return IoStatus::Fail(EINVAL, "write", "user record 0");
  return WriteUserRecordLocked(s.ctx.dataDir, n, record);
}

IoStatus UpdateUserRecord(CallerSession& s, int32_t user, const std::function<void(UserRecord&)>& change) {
  const int32_t n = Target(s, user);
  if (n < 1) return IoStatus::Fail(EINVAL, "update", "user record 0");
  UserRecord u;
  if (IoStatus st = UpdateUserRecordLocked(s.ctx.dataDir, n, change, &u); !st) return st;
  // Compares the resolved number, so 0 and the caller's own number both refresh the copy in
  // memory. A failed update has returned already and leaves it alone.
  if (n == s.ctx.userNumber) {
    // The record on disk keeps the caller's own level; a sysop on a remote
    // line still works below it for this call.
    s.ctx.currentUser = std::move(u);
    s.ctx.currentUser.securityLevel = static_cast<int16_t>(EffectiveSecurityLevel(
        s.ctx.currentUser.securityLevel, s.ctx.localMode != 0, s.ctx.mainConfig.remoteSysopLevel));
  }
  return IoStatus::Ok();
}

}  // namespace quorim::node
