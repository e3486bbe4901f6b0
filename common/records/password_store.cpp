/*
 * Keeps one Argon2id hash per user in fixed-size records and checks typed passwords against them.
 * Set and Check both upper-case the password first; if one stopped doing so, stored hashes would
 * no longer match. A login enters at CheckUserPassword, which asks the store and turns to the
 * clear text in the user record only when no hash is stored; a match there moves the password into
 * the store. Reads go through ReadHash and writes through WriteRecord, with an empty hash standing
 * for no password in both.
 */
#include "common/records/password_store.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "common/records/shared_file.h"
#include "common/base/text_util.h"
#include "platform/record_file.h"

namespace quorim {

// The hash text and its closing NUL must fit in one record.
static_assert(crypto_pwhash_STRBYTES <= kPasswordRecordSize);

PasswordHashCost PasswordHashCost::Interactive() {
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

PasswordHashCost PasswordHashCost::Minimum() {
  return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

namespace {

// The form every password is hashed and compared in; the caller wipes it.
std::string Normalized(std::string_view password) { return ToUpperAscii(password); }

// sodium_memzero is not optimised away as a plain fill may be. It must run before clear(), which
// sets the size to 0 and would leave nothing to overwrite.
void Wipe(std::string& s) {
  if (!s.empty()) sodium_memzero(s.data(), s.size());
  s.clear();
}

}  // namespace

PasswordStore::PasswordStore(std::string dataDir, PasswordHashCost cost)
    : dataDir_(std::move(dataDir)), cost_(cost) {
  // Returns 1 when the library is already set up, so a second store in the process passes.
  if (sodium_init() < 0) abort();  // no randomness: no salts can be made
}

std::string PasswordStore::path() const { return SharedFilePath(dataDir_, kPasswordStoreFile); }

// Success with an empty hash means no password: there is no file, the number lies past the last
// record, or the record is all NUL. An error leaves the question open and must not be taken for an
// account without a password.
IoStatus PasswordStore::ReadHash(int32_t userNumber, std::string& hash) const {
  hash.clear();
  if (userNumber < 1) return IoStatus::Fail(ERANGE, "read the password of user 0 in", path());
  rec::RecordFile f;
  IoStatus s = f.Open(path(), kPasswordRecordSize, Access::kRead);
  if (!s) return s.error == ENOENT ? IoStatus::Ok() : s;
  if (userNumber > f.Count()) return IoStatus::Ok();
  std::vector<uint8_t> raw(kPasswordRecordSize, 0);
  s = f.ReadRaw(userNumber, raw);
  if (!s) return s;
  if (!DecodePasswordRecord(raw, hash))
    return IoStatus::Fail(EBADMSG, "read a password record (no end) in", path());
  return s;
}

bool DecodePasswordRecord(std::span<const uint8_t> raw, std::string& hash) {
  hash.clear();
  // strnlen gives the full record size when it finds no NUL. An all-NUL record gives length 0 and
  // still counts as valid.
  size_t len = strnlen(reinterpret_cast<const char*>(raw.data()), raw.size());
  if (len == raw.size()) return false;
  hash.assign(reinterpret_cast<const char*>(raw.data()), len);
  return true;
}

namespace {

// The number after key in hash ("m=" and "t=" of an Argon2 hash), as far
// as its digits go; false when key is missing or no digit follows.
bool HashParameter(std::string_view hash, std::string_view key, unsigned long long& out) {
  size_t at = hash.find(key);
  if (at == std::string_view::npos) return false;
  at += key.size();
  out = 0;
  size_t digits = 0;
  for (; at < hash.size() && hash[at] >= '0' && hash[at] <= '9'; ++at, ++digits) {
    // Tested before each multiplication, so out stays near 10^13 at most and cannot overflow,
    // however many digits follow.
    if (out > 1'000'000'000'000ULL) return true;  // far past any limit
    out = out * 10 + static_cast<unsigned long long>(hash[at] - '0');
  }
  return digits > 0;
}

}  // namespace

// "$argon2id$v=19$m=65536,t=2,p=1$..." reads as 65536 KiB and 2 passes. memLimit is in bytes, so a
// limit of 67108864 / 1024 = 65536 just admits it. A hash lacking either number is refused.
bool HashCostWithin(std::string_view hash, PasswordHashCost limit) {
  unsigned long long kib = 0, ops = 0;
  if (!HashParameter(hash, "$m=", kib) || !HashParameter(hash, ",t=", ops)) return false;
  return kib <= limit.memLimit / 1024 && ops <= limit.opsLimit;
}

IoStatus PasswordStore::WriteRecord(int32_t userNumber, std::string_view hash) {
  if (userNumber < 1) return IoStatus::Fail(ERANGE, "store the password of user 0 in", path());
  const std::string p = path();
  // Made private before anything is written into it.
  int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // EEXIST is the usual case: the file is there already and is opened below.
  if (fd >= 0) {
    close(fd);
  } else if (errno != EEXIST) {
    return IoStatus::Fail(errno, "create", p);
  }
  rec::RecordFile f;
  IoStatus s = f.Open(p, kPasswordRecordSize, Access::kReadWrite);
  if (!s) return s;
  std::vector<uint8_t> raw(kPasswordRecordSize, 0);
  // Copies at most 127 bytes, so the record keeps a closing NUL; DecodePasswordRecord rejects one
  // without it. An empty hash leaves the record all NUL.
  std::memcpy(raw.data(), hash.data(), std::min(hash.size(), raw.size() - 1));
  return f.WriteRaw(userNumber, raw);
}

IoStatus PasswordStore::Set(int32_t userNumber, std::string_view password) {
  std::string clear = Normalized(password);
  char hash[crypto_pwhash_STRBYTES];
  int rc = crypto_pwhash_str(hash, clear.data(), clear.size(), cost_.opsLimit, cost_.memLimit);
  // Wiped before rc is examined, so the failure path leaves no clear copy either.
  Wipe(clear);
  if (rc != 0) return IoStatus::Fail(ENOMEM, "hash a password for", path());
  IoStatus s = WriteRecord(userNumber, hash);
  sodium_memzero(hash, sizeof hash);
  return s;
}

IoStatus PasswordStore::Clear(int32_t userNumber) {
  // Keeps a call for an account without a hash from creating the file.
  if (!Has(userNumber)) return IoStatus::Ok();
  return WriteRecord(userNumber, "");
}

bool PasswordStore::Has(int32_t userNumber) const {
  std::string hash;
  return ReadHash(userNumber, hash) && !hash.empty();
}

PasswordCheck PasswordStore::Check(int32_t userNumber, std::string_view password,
                                   IoStatus* status) {
  std::string hash;
  IoStatus s = ReadHash(userNumber, hash);
  if (status) *status = s;
  if (!s) return PasswordCheck::kMismatch;
  if (hash.empty()) return PasswordCheck::kNoPassword;
  // A damaged record could ask for any memory and time: nothing beyond the
  // store's own cost or libsodium's strongest preset is tried.
  const PasswordHashCost limit{
      std::max<unsigned long long>(cost_.opsLimit, crypto_pwhash_OPSLIMIT_SENSITIVE),
      std::max<size_t>(cost_.memLimit, crypto_pwhash_MEMLIMIT_SENSITIVE)};
  // Must come before crypto_pwhash_str_verify, which spends whatever memory and passes the hash
  // itself names.
  if (!HashCostWithin(hash, limit)) {
    if (status) {
      *status = IoStatus::Fail(EBADMSG, "check an unusable password hash of user " +
                                            std::to_string(userNumber) + " in", path());
    }
    return PasswordCheck::kMismatch;
  }
  std::string clear = Normalized(password);
  bool match = crypto_pwhash_str_verify(hash.c_str(), clear.data(), clear.size()) == 0;
  // Re-hashing needs the clear text, so it waits for a match. The call returns 1 when the hash's
  // limits differ from the store's and -1 for text it cannot parse. If the rewrite fails, status
  // tells, but the match stands.
  if (match &&
      crypto_pwhash_str_needs_rehash(hash.c_str(), cost_.opsLimit, cost_.memLimit) == 1) {
    IoStatus rs = Set(userNumber, clear);
    if (status && !rs) *status = rs;
  }
  Wipe(clear);
  return match ? PasswordCheck::kMatch : PasswordCheck::kMismatch;
}

PasswordCheck CheckUserPassword(PasswordStore& store, int32_t userNumber, UserRecord& record,
                                std::string_view typed, bool* recordChanged, IoStatus* status) {
  if (recordChanged) *recordChanged = false;
  IoStatus s;
  PasswordCheck c = store.Check(userNumber, typed, &s);
  if (status) *status = s;
  // A stored hash settles the matter, right or wrong, so an old clear password in the record
  // cannot overrule it.
  if (c != PasswordCheck::kNoPassword || !s) return c;
  // An account from before the store: its clear password decides once.
  std::string stored(TrimRight(record.password));
  if (stored.empty()) return PasswordCheck::kNoPassword;
  std::string given = ToUpperAscii(TrimRight(typed));
  std::string want = ToUpperAscii(stored);
  // sodium_memcmp takes one length for both buffers, so the sizes must be found equal first.
  bool match = given.size() == want.size() &&
               sodium_memcmp(given.data(), want.data(), want.size()) == 0;
  Wipe(given);
  Wipe(want);
  Wipe(stored);
  if (!match) return PasswordCheck::kMismatch;
  // If the hash cannot be stored, the record keeps its clear password and recordChanged stays
  // false. The login still succeeds, with the error in status, and the next one tries the move
  // again.
  s = SetUserPassword(store, userNumber, record, typed);
  if (status) *status = s;
  if (s && recordChanged) *recordChanged = true;
  return PasswordCheck::kMatch;
}

IoStatus SetUserPassword(PasswordStore& store, int32_t userNumber, UserRecord& record,
                         std::string_view password) {
  IoStatus s = store.Set(userNumber, password);
  // The clear text goes only once the hash is stored; the other order would lose the password on a
  // failed write.
  if (s) {
    if (!record.password.empty()) sodium_memzero(record.password.data(), record.password.size());
    record.password.clear();
  }
  return s;
}

}  // namespace quorim
