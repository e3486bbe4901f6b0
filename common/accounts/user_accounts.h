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
IoStatus RebuildUserIndex(const std::string& dataDir, SharedLocks& locks);

// The record of a new caller before the questions: the sign-up defaults.
UserRecord NewUserDefaults(const MainConfig& config, int16_t emulation, int64_t nowUnix,
                           const std::string& today);

// Creates the account: under UserIndexLock, from the choice of the number
// to the index write, the first deleted index entry is reused (else the
// next record), and record and index entry are written together, so two
// sign-ups at once never share a number and no account lacks its entry.
// A reused number loses the old account's password hash (the caller stores
// the new password); its last-read pointers are the sign-up's to reset.
// Returns the user number, 0 with *status on failure.
int32_t CreateUserAccount(const std::string& dataDir, SharedLocks& locks, const UserRecord& user,
                          IoStatus* status = nullptr);

}  // namespace quorim::node
