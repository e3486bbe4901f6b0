#include "common/accounts/user_accounts.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "common/base/file_util.h"
#include "common/records/password_store.h"
#include "platform/paths.h"

namespace quorim::node {

namespace {

std::string Key(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  std::string out(s.substr(b, e - b));
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

int32_t FindUser(const std::string& dataDir, const std::string& name, const FindOptions& o) {
  const std::string key = Key(name);
  if (key.empty()) return 0;
  rec::RecordFile index;
  int64_t count = 0;
  if (!OpenUserIndex(dataDir, index, &count)) return 0;
  for (int64_t i = 1; i <= count; ++i) {
    UserIndexEntry e;
    if (!index.Read(i, e) || e.deleted()) continue;
    const std::string handle = Key(e.handle), real = Key(e.realName);
    if (o.partial) {
      const bool hit = handle.find(key) != std::string::npos ||
                       (o.realNames && real.find(key) != std::string::npos);
      if (hit && (!o.confirm || o.confirm(e))) return e.userNumber;
    } else if (handle == key || (o.realNames && real == key)) {
      return e.userNumber;
    }
  }
  return 0;
}

IoStatus RebuildUserIndex(const std::string& dataDir, SharedLocks& locks) {
  SharedLockGuard guard(locks, UserIndexLock);
  if (!guard.ok()) return IoStatus::Fail(ENOLCK, "lock", "USERFILE.IDX");
  rec::RecordFile users;
  int64_t count = 0;
  if (IoStatus s = OpenUserFile(dataDir, users, &count); !s) return s;
  const std::string indexPath = ResolvePath(JoinPath(dataDir, kUserIndexFile));
  const std::string tmp = indexPath + ".new";
  {
    rec::RecordFile out;
    std::remove(tmp.c_str());
    if (IoStatus s = out.Open(tmp, kUserIndexEntrySize, Access::kReadWrite, Create::kIfMissing); !s) return s;
    for (int64_t i = 1; i <= count; ++i) {
      UserRecord u;
      UserIndexEntry e;
      e.userNumber = static_cast<int16_t>(i);
      if (users.Read(i, u)) {
        e.realName = u.realName;
        e.handle = u.securityLevel == 0 ? kDeletedHandle : u.handle;
      } else {
        e.handle = kDeletedHandle;  // an unreadable record is not offered to logins
      }
      if (IoStatus s = out.Write(i, e); !s) return s;
    }
  }
  if (std::rename(tmp.c_str(), indexPath.c_str()) != 0) return IoStatus::Fail(errno, "rename", tmp);
  return IoStatus::Ok();
}

UserRecord NewUserDefaults(const MainConfig& config, int16_t emulation, int64_t nowUnix,
                           const std::string& today) {
  UserRecord u;
  u.newFilesSince = static_cast<int32_t>(nowUnix);
  u.emulation = emulation;
  u.flagLetters = std::string(26, ' ');
  if (emulation != 0) u.SetFlagLetter('F', true);
  u.pageLength = 24;
  u.pulldownTextColorCode = 7;
  u.baseColorCode = 0;
  u.promptColorCode = 2;
  u.inputColorCode = 5;
  u.lineColorCode = 5;
  u.pulldownSelectColorCode = 1;
  u.headerColorCode = 2;
  u.verifyBirthday = 1;
  u.securityLevel = config.newUserSecurity;
  u.dailyTimeLimit = config.newUserMinutes;
  u.lastCallDate = today;
  u.ratioEnforced = 1;
  u.credits = config.newUserCredits;
  u.fileListStyle = 2;
  return u;
}

int32_t CreateUserAccount(const std::string& dataDir, SharedLocks& locks, const UserRecord& user,
                          IoStatus* status) {
  auto fail = [&](IoStatus s) {
    if (status) *status = std::move(s);
    return 0;
  };
  SharedLockGuard guard(locks, UserIndexLock);
  if (!guard.ok()) return fail(IoStatus::Fail(ENOLCK, "lock", "USERFILE.IDX"));
  rec::RecordFile users, index;
  int64_t userCount = 0, indexCount = 0;
  if (IoStatus s = OpenUserFile(dataDir, users, &userCount); !s) return fail(s);
  if (IoStatus s = OpenUserIndex(dataDir, index, &indexCount); !s) return fail(s);
  int64_t number = 0;
  for (int64_t i = 1; i <= indexCount && number == 0; ++i) {
    UserIndexEntry e;
    if (index.Read(i, e) && e.deleted() && e.userNumber >= 1 && e.userNumber <= userCount) {
      number = e.userNumber;
    }
  }
  const bool reused = number != 0;
  if (number == 0) number = userCount + 1;
  if (number > INT16_MAX) return fail(IoStatus::Fail(EFBIG, "sign-up", "USERFILE.DAT"));
  if (reused) {
    // The old account's password hash must never open the new one, even
    // when the sign-up ends before the new password is stored.
    PasswordStore store(dataDir, PasswordHashCost::Minimum());
    if (IoStatus s = store.Clear(static_cast<int32_t>(number)); !s) return fail(s);
  }
  if (IoStatus s = users.Write(number, user); !s) return fail(s);
  UserIndexEntry entry;
  entry.realName = user.realName;
  entry.handle = user.handle;
  entry.userNumber = static_cast<int16_t>(number);
  if (IoStatus s = index.Write(number, entry); !s) return fail(s);
  return static_cast<int32_t>(number);
}

}  // namespace quorim::node
