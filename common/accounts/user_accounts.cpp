/*
 * Finds callers by name through the user index and keeps that index in step with the user file,
 * where entry i describes record i. Lookups read the index alone, so sign-up first compares it
 * with the records and rebuilds it if they differ. The helpers ending in Locked expect the caller
 * to hold UserIndexLock, and the public functions that write take it once and then call them. A
 * sign-up holds it from the check to the last write, because the free number and the handle are
 * valid only that long.
 */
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

// The form in which names are compared: outer blanks removed, letters in upper case, so "  zed "
// becomes "ZED". Inner blanks stay, and a name of blanks alone gives an empty key. The cast to
// unsigned char is needed because toupper is undefined for negative values.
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
  // An empty key would be contained in every handle, so a partial search would match the first
  // live entry.
  if (key.empty()) return 0;
  rec::RecordFile index;
  int64_t count = 0;
  if (!OpenUserIndex(dataDir, index, &count)) return 0;
  for (int64_t i = 1; i <= count; ++i) {
    UserIndexEntry e;
    // An unreadable entry is skipped like a deleted one and does not end the search.
    if (!index.Read(i, e) || e.deleted()) continue;
    const std::string handle = Key(e.handle), real = Key(e.realName);
    if (o.partial) {
      const bool hit = handle.find(key) != std::string::npos ||
                       (o.realNames && real.find(key) != std::string::npos);
      // A declined match falls through to the next entry; if all are declined the result is 0.
      if (hit && (!o.confirm || o.confirm(e))) return e.userNumber;
    } else if (handle == key || (o.realNames && real == key)) {
      return e.userNumber;
    }
  }
  return 0;
}

namespace {

// The index entry a rebuild writes for record i. level0 (when given) gets
// the entry of a readable record of level 0 as the sign-up wrote it.
UserIndexEntry EntryFor(const rec::RecordFile& users, int64_t i, UserIndexEntry* level0 = nullptr) {
  UserRecord u;
  UserIndexEntry e;
  e.userNumber = static_cast<int16_t>(i);
  if (users.Read(i, u)) {
    e.realName = u.realName;
    e.handle = u.securityLevel == 0 ? kDeletedHandle : u.handle;
    if (level0 && u.securityLevel == 0) {
      *level0 = e;
      // The copy above also carries the nonzero user number, by which IndexMatches tells that
      // level0 was filled in.
      level0->handle = u.handle;
    }
  } else {
    e.handle = kDeletedHandle;  // an unreadable record is not offered to logins
  }
  return e;
}

// Reduces a string to what a field of the given width can tell apart: cut to width, trailing
// blanks dropped. Without this a 45-character handle would differ from its 40-character entry at
// every check and force a rebuild each time.
std::string Stored(std::string_view s, size_t width) {
  std::string out(s.substr(0, width));
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool SameEntry(const UserIndexEntry& a, const UserIndexEntry& b) {
  return a.userNumber == b.userNumber && Stored(a.handle, 40) == Stored(b.handle, 40) &&
         Stored(a.realName, 40) == Stored(b.realName, 40);
}

bool IndexMatches(const std::string& dataDir, const rec::RecordFile& users) {
  rec::RecordFile index;
  int64_t count = 0;
  if (!OpenUserIndex(dataDir, index, &count)) return false;
  // Catches a missing or surplus entry before any record is compared.
  if (count != users.Count()) return false;
  for (int64_t i = 1; i <= count; ++i) {
    UserIndexEntry e, level0;
    if (!index.Read(i, e)) return false;
    // A new account of level 0 keeps the entry the sign-up wrote until
    // something deletes it.
    if (!SameEntry(e, EntryFor(users, i, &level0)) &&
        !(level0.userNumber != 0 && SameEntry(e, level0))) {
      return false;
    }
  }
  return true;
}

// Needs UserIndexLock held. A failure before the rename returns with the old index still in place.
IoStatus RebuildLocked(const std::string& dataDir) {
  rec::RecordFile users;
  int64_t count = 0;
  if (IoStatus s = OpenUserFile(dataDir, users, &count); !s) return s;
  const std::string indexPath = ResolvePath(JoinPath(dataDir, kUserIndexFile));
  // The temporary name is in the same directory as the index, since rename cannot move a file
  // across file systems.
  const std::string tmp = indexPath + ".new";
  {
    rec::RecordFile out;
    // A leftover from an interrupted rebuild would be opened as it is, and if it were longer its
    // surplus entries would survive into the new index.
    std::remove(tmp.c_str());
    if (IoStatus s = out.Open(tmp, kUserIndexEntrySize, Access::kReadWrite, Create::kIfMissing); !s) return s;
    for (int64_t i = 1; i <= count; ++i) {
      if (IoStatus s = out.Write(i, EntryFor(users, i)); !s) return s;
    }
  }
  if (std::rename(tmp.c_str(), indexPath.c_str()) != 0) return IoStatus::Fail(errno, "rename", tmp);
  return IoStatus::Ok();
}

// The check under UserIndexLock (held by the caller).
IoStatus CheckLocked(const std::string& dataDir, bool* rebuilt) {
  if (rebuilt) *rebuilt = false;
  rec::RecordFile users;
  if (IoStatus s = OpenUserFile(dataDir, users); !s) return s;
  if (IndexMatches(dataDir, users)) return IoStatus::Ok();
  // Set before the rebuild runs, so it is true even when the rebuild then fails; the returned
  // status tells the two apart.
  if (rebuilt) *rebuilt = true;
  return RebuildLocked(dataDir);
}

// A timeout of zero or more means a bounded wait that ran out; a negative one means waiting
// without a limit, so failure there is an error of the lock itself.
IoStatus LockFailure(int64_t timeout_ms) {
  return timeout_ms >= 0 ? IoStatus::Fail(ETIMEDOUT, "lock (busy)", "USERFILE.IDX")
                         : IoStatus::Fail(ENOLCK, "lock", "USERFILE.IDX");
}

}  // namespace

IoStatus RebuildUserIndex(const std::string& dataDir, SharedLocks& locks) {
  SharedLockGuard guard(locks, UserIndexLock);
  if (!guard.ok()) return LockFailure(-1);
  return RebuildLocked(dataDir);
}

// Takes no lock, so a sign-up in progress can show up as a mismatch. A user file that cannot be
// opened also gives false.
bool UserIndexMatches(const std::string& dataDir) {
  rec::RecordFile users;
  if (!OpenUserFile(dataDir, users)) return false;
  return IndexMatches(dataDir, users);
}

IoStatus CheckUserIndex(const std::string& dataDir, SharedLocks& locks, bool* rebuilt,
                        int64_t timeout_ms) {
  if (rebuilt) *rebuilt = false;
  SharedLockGuard guard(locks, UserIndexLock, timeout_ms);
  if (!guard.ok()) return LockFailure(timeout_ms);
  return CheckLocked(dataDir, rebuilt);
}

UserRecord NewUserDefaults(const MainConfig& config, int16_t emulation, int64_t nowUnix,
                           const std::string& today) {
  UserRecord u;
  u.newFilesSince = static_cast<int32_t>(nowUnix);
  u.emulation = emulation;
  u.flagLetters = std::string(26, ' ');
  // Any nonzero emulation starts with flag F set; the other letters stay blank.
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
                          IoStatus* status, int64_t timeout_ms) {
  // Each failure leaves through here: the status is stored if the caller asked for one, and the
  // result is 0, which is never a valid user number.
  auto fail = [&](IoStatus s) {
    if (status) *status = std::move(s);
    return 0;
  };
  SharedLockGuard guard(locks, UserIndexLock, timeout_ms);
  if (!guard.ok()) return fail(LockFailure(timeout_ms));
  // The index is trusted below (the free number, the handle): mend it first.
  if (IoStatus s = CheckLocked(dataDir, nullptr); !s) return fail(s);
  // The name was free when the caller asked; another line may have taken it
  // since.
  if (FindUser(dataDir, user.handle) != 0) {
    return fail(IoStatus::Fail(EEXIST, "sign-up (handle taken meanwhile)", "USERFILE.IDX"));
  }
  rec::RecordFile users, index;
  int64_t userCount = 0, indexCount = 0;
  if (IoStatus s = OpenUserFile(dataDir, users, &userCount); !s) return fail(s);
  if (IoStatus s = OpenUserIndex(dataDir, index, &indexCount); !s) return fail(s);
  int64_t number = 0;
  for (int64_t i = 1; i <= indexCount && number == 0; ++i) {
    UserIndexEntry e;
    // The number must lie within the user file, so a damaged entry cannot direct the write
    // elsewhere. An account of level 0 that still has its sign-up entry is not marked deleted and
    // keeps its number.
    if (index.Read(i, e) && e.deleted() && e.userNumber >= 1 && e.userNumber <= userCount) {
      number = e.userNumber;
    }
  }
  const bool reused = number != 0;
  // The check above left as many entries as records, so the next record number is also the next
  // index position.
  if (number == 0) number = userCount + 1;
  // The index stores numbers in 16 bits: 32767 is the last one given out, and 32768 is refused
  // before anything is written.
  if (number > INT16_MAX) return fail(IoStatus::Fail(EFBIG, "sign-up", "USERFILE.DAT"));
  if (reused) {
    // The old account's password hash must never open the new one, even
    // when the sign-up ends before the new password is stored.
    PasswordStore store(dataDir, PasswordHashCost::Minimum());
    if (IoStatus s = store.Clear(static_cast<int32_t>(number)); !s) return fail(s);
  }
  // The record first: a crash before the entry is written leaves a record
  // that the next index check enters.
  if (IoStatus s = users.Write(number, user); !s) return fail(s);
  UserIndexEntry entry;
  entry.realName = user.realName;
  entry.handle = user.handle;
  entry.userNumber = static_cast<int16_t>(number);
  if (IoStatus s = index.Write(number, entry); !s) return fail(s);
  return static_cast<int32_t>(number);
}

}  // namespace quorim::node
