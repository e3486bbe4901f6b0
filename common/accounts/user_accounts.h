// Caller accounts: lookup in USERFILE.IDX, the index rebuild, the record a
// new caller starts with and the creation of the account.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/services/locks.h"
#include "common/records/main_config.h"
#include "common/records/user_index.h"
#include "common/records/user_record.h"
#include "platform/files.h"

namespace quorim::node {

struct FindOptions {
  bool partial = false;    // a handle (or real name) containing the key
  bool realNames = false;  // real names match too
  // Partial matches are offered through confirm (entry found); false goes on
  // to the next entry. Without confirm the first partial match is taken.
  std::function<bool(const UserIndexEntry&)> confirm;
};

// The user number for name (blanks trimmed, case ignored), 0 when none. The
// index is trusted; deleted entries never match.
int32_t FindUser(const std::string& dataDir, const std::string& name, const FindOptions& options = {});

// Rebuilds USERFILE.IDX from USERFILE.DAT under UserIndexLock: entry i holds
// record i's real name, its handle (the deleted marker for level 0) and i.
// The new index is written beside the old one and renamed over it, so a
// reader sees the one or the other, whole.
IoStatus RebuildUserIndex(const std::string& dataDir, SharedLocks& locks);

// True when USERFILE.IDX is what a rebuild would write: one entry per
// record, each naming its record and agreeing with it. A crash between the
// record write and the index write of a sign-up leaves a record without its
// entry (or a reused number still marked deleted, or an entry cut short),
// and this is how it is noticed.
bool UserIndexMatches(const std::string& dataDir);

// The index check of the login and the sign-up: under UserIndexLock, the
// index is rebuilt when it does not match the user file. rebuilt (when
// given) says whether it was.
IoStatus CheckUserIndex(const std::string& dataDir, SharedLocks& locks, bool* rebuilt = nullptr,
                        int64_t timeout_ms = -1);

// The record of a new caller before the questions: the sign-up defaults.
UserRecord NewUserDefaults(const MainConfig& config, int16_t emulation, int64_t nowUnix,
                           const std::string& today);

// Creates the account: under UserIndexLock, from the check of the index to
// the index write, the handle is looked up again (another line may have
// taken it since the caller asked: EEXIST), the first deleted index entry is
// reused (else the next record), and the record is written before its index
// entry, so two sign-ups at once never share a number or a handle, and a
// crash between the two writes leaves a record the next index check puts
// into the index. A reused number loses the old account's password hash
// (the caller stores the new password); its last-read pointers are the
// sign-up's to reset. timeout_ms bounds the wait for the lock (ETIMEDOUT).
// Returns the user number, 0 with *status on failure.
int32_t CreateUserAccount(const std::string& dataDir, SharedLocks& locks, const UserRecord& user,
                          IoStatus* status = nullptr, int64_t timeout_ms = -1);

}  // namespace quorim::node
