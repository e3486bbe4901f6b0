// USERFILE.PWD records are read at every login: any bytes must decode or
// be refused, and no record may make the check take unbounded memory or
// time (the cost guard decides before libsodium sees the hash).
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "common/records/password_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = sodium_init() >= 0;
  if (!ready) return 0;
  std::span<const uint8_t> bytes(data, size);
  for (size_t at = 0; at < size && at < 4 * quorim::kPasswordRecordSize;
       at += quorim::kPasswordRecordSize) {
    auto raw = bytes.subspan(at, std::min(quorim::kPasswordRecordSize, size - at));
    std::string hash;
    if (!quorim::DecodePasswordRecord(raw, hash)) continue;
    if (hash.size() >= raw.size()) __builtin_trap();
    // A cheap hash is checked for real, as a login would.
    if (quorim::HashCostWithin(hash, {4, 64 * 1024})) {
      int verified = crypto_pwhash_str_verify(hash.c_str(), "PW", 2);
      int rehash = crypto_pwhash_str_needs_rehash(hash.c_str(), crypto_pwhash_OPSLIMIT_MIN,
                                                  crypto_pwhash_MEMLIMIT_MIN);
      (void)verified;
      (void)rehash;
    }
  }
  return 0;
}
