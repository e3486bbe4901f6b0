#include "node/caller_session.h"

#include "common/file_util.h"
#include "platform/file_lock.h"
#include "platform/paths.h"
#include "platform/record_file.h"

namespace quorim::node {
namespace {

int32_t Target(const CallerSession& s, int32_t user) { return user > 0 ? user : s.ctx.userNumber; }

std::string UserFilePath(const CallerSession& s) { return ResolvePath(JoinPath(s.ctx.dataDir, kUserFile)); }

// Takes the user file's whole-file lock and opens the file under it.
IoStatus OpenLocked(const CallerSession& s, WholeFileLock& lock, rec::RecordFile& users) {
  if (IoStatus st = lock.Acquire(UserFilePath(s)); !st) return st;
  return OpenUserFile(s.ctx.dataDir, users);
}

}  // namespace

IoStatus ReadUserRecord(const CallerSession& s, int32_t user, UserRecord& out) {
  const int32_t n = Target(s, user);
  if (n < 1) return IoStatus::Fail(EINVAL, "read", "user record 0");
  rec::RecordFile users;
  if (IoStatus st = OpenUserFile(s.ctx.dataDir, users); !st) return st;
  return users.Read(n, out);
}

IoStatus WriteUserRecord(const CallerSession& s, int32_t user, const UserRecord& record) {
  const int32_t n = Target(s, user);
  if (n < 1) return IoStatus::Fail(EINVAL, "write", "user record 0");
  WholeFileLock lock;
  rec::RecordFile users;
  if (IoStatus st = OpenLocked(s, lock, users); !st) return st;
  return users.Write(n, record);
}

IoStatus UpdateUserRecord(CallerSession& s, int32_t user, const std::function<void(UserRecord&)>& change) {
  const int32_t n = Target(s, user);
  if (n < 1) return IoStatus::Fail(EINVAL, "update", "user record 0");
  WholeFileLock lock;
  rec::RecordFile users;
  if (IoStatus st = OpenLocked(s, lock, users); !st) return st;
  UserRecord u;
  if (IoStatus st = users.Read(n, u); !st) return st;
  change(u);
  if (IoStatus st = users.Write(n, u); !st) return st;
  if (n == s.ctx.userNumber) s.ctx.currentUser = u;
  return IoStatus::Ok();
}

}  // namespace quorim::node
