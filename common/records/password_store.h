// Callers' passwords, stored only as salted Argon2id hashes (libsodium's
// crypto_pwhash_str form, which carries its salt and cost) in USERFILE.PWD
// beside the user file: record n (128 bytes, the hash text padded with NULs)
// belongs to user n, an all-NUL record means "no password stored". The
// file is created mode 0600. The UserRecord's password field stays in its
// layout and holds blanks.
//
// Passwords are upper case in this system: the store upper-cases (ASCII)
// whatever it is given, so "secret" and "SECRET" are one password.
// No password, clear or hashed, is ever logged or shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/records/user_record.h"
#include "platform/files.h"

namespace quorim {

inline constexpr char kPasswordStoreFile[] = "USERFILE.PWD";
inline constexpr size_t kPasswordRecordSize = 128;

// The shortest password a caller may choose, at sign-up and in the
// settings menu alike (trailing blanks do not count: the login drops them).
inline constexpr size_t kMinimumPasswordLength = 3;
// True when password (trailing blanks removed) is long enough.
inline bool PasswordLongEnough(std::string_view password) {
  while (!password.empty() && password.back() == ' ') password.remove_suffix(1);
  return password.size() >= kMinimumPasswordLength;
}

// Argon2id work per hash.
struct PasswordHashCost {
  unsigned long long opsLimit;
  size_t memLimit;
  // What logins use (libsodium's interactive limits).
  static PasswordHashCost Interactive();
  // The least libsodium allows: for tests only.
  static PasswordHashCost Minimum();
};

enum class PasswordCheck { kMatch, kMismatch, kNoPassword };

class PasswordStore {
 public:
  // dataDir: the user file's directory ("" or ending in "/").
  explicit PasswordStore(std::string dataDir,
                         PasswordHashCost cost = PasswordHashCost::Interactive());

  // Hashes password (with a fresh salt) and stores it for user (>= 1).
  IoStatus Set(int32_t userNumber, std::string_view password);
  // Removes user's hash (the account then has no password).
  IoStatus Clear(int32_t userNumber);
  // Checks password against user's hash. A match whose hash was made with
  // weaker settings than the store's is re-hashed in place. status (when
  // given) reports file errors; a read error gives kMismatch, never kMatch.
  PasswordCheck Check(int32_t userNumber, std::string_view password,
                      IoStatus* status = nullptr);
  bool Has(int32_t userNumber) const;

  std::string path() const;

 private:
  IoStatus ReadHash(int32_t userNumber, std::string& hash) const;
  IoStatus WriteRecord(int32_t userNumber, std::string_view hash);

  std::string dataDir_;
  PasswordHashCost cost_;
};

// The hash text of one raw record: the bytes before the first NUL. False
// for a record without a NUL (damaged).
bool DecodePasswordRecord(std::span<const uint8_t> raw, std::string& hash);

// Whether checking a password against hash stays within limit: the hash
// names its Argon2 memory ("m=", KiB) and passes ("t="), and neither is
// above limit. Check refuses (kMismatch, status set) a hash beyond the
// store's own cost and libsodium's strongest preset, so a damaged record
// cannot make a login take unbounded memory or time.
bool HashCostWithin(std::string_view hash, PasswordHashCost limit);

// The login's check for user's account. With a stored hash the hash
// decides. Without one, a record from before the store that still holds a
// clear password is compared with it (upper case, trailing blanks ignored);
// on a match the hash is stored and record.password blanked, and
// *recordChanged is set so the caller writes the record back. A record with
// neither gives kNoPassword.
PasswordCheck CheckUserPassword(PasswordStore& store, int32_t userNumber, UserRecord& record,
                                std::string_view typed, bool* recordChanged,
                                IoStatus* status = nullptr);

// Sets a new password for user: the hash goes to the store and the record's
// field is blanked (the caller writes the record).
IoStatus SetUserPassword(PasswordStore& store, int32_t userNumber, UserRecord& record,
                         std::string_view password);

}  // namespace quorim
