/*
 * These tests set, check, clear and migrate passwords through the store, then read USERFILE.PWD
 * back as raw bytes to see what reached the disk. The damage tests go the other way: they
 * overwrite the file with made-up records and expect a mismatch from the store. The length rule,
 * the cost guard and the record decoder are also called directly, with no file between.
 */
#include "common/records/password_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/records/config_test_dir.h"
#include "common/records/shared_file.h"

namespace quorim {
namespace {

class PasswordStoreTest : public testfix::TempDirTest {
 protected:
  // Each call makes a new store on the test's own directory, at the lowest hash cost, so the many
  // hashes made here stay quick.
  PasswordStore Store() { return PasswordStore(d_, PasswordHashCost::Minimum()); }
};

// decision: password hashes (docs/DECISIONS.md).
TEST_F(PasswordStoreTest, StoresOnlyASaltedArgon2idHash) {
  PasswordStore store = Store();
  EXPECT_FALSE(store.Has(3));
  EXPECT_EQ(store.Check(3, "SECRET"), PasswordCheck::kNoPassword);
  // Set in mixed case on purpose: the upper-case check below can match only if Set folds the case
  // before hashing, as Check does.
  ASSERT_TRUE(store.Set(3, "Secret"));
  ASSERT_TRUE(store.Set(4, "SECRET"));
  EXPECT_TRUE(store.Has(3));
  EXPECT_FALSE(store.Has(2));  // the filler records hold no password
  EXPECT_EQ(store.Check(3, "SECRET"), PasswordCheck::kMatch);
  EXPECT_EQ(store.Check(3, "secret"), PasswordCheck::kMatch);  // passwords are upper case
  EXPECT_EQ(store.Check(3, "SECRET2"), PasswordCheck::kMismatch);
  EXPECT_EQ(store.Check(4, "SECRET"), PasswordCheck::kMatch);

  std::string bytes;
  ASSERT_TRUE(ReadFile(d_ + "USERFILE.PWD", bytes));
  // User k's record starts at (k - 1) * kPasswordRecordSize, so setting user 4 makes the file four
  // records long, with records 1 and 2 as filler.
  ASSERT_EQ(bytes.size(), 4 * kPasswordRecordSize);
  EXPECT_EQ(bytes.find("SECRET"), std::string::npos);
  // Finds the password as it was typed ("Secret"), which the upper-case search would miss.
  EXPECT_EQ(bytes.find("ecret"), std::string::npos);
  std::string rec3 = bytes.substr(2 * kPasswordRecordSize, kPasswordRecordSize);
  std::string rec4 = bytes.substr(3 * kPasswordRecordSize, kPasswordRecordSize);
  EXPECT_EQ(rec3.rfind("$argon2id$", 0), 0u);
  EXPECT_NE(rec3, rec4);  // same password, different salts
  EXPECT_EQ(bytes.substr(0, kPasswordRecordSize), std::string(kPasswordRecordSize, '\0'));

  struct stat st {};
  ASSERT_EQ(stat((d_ + "USERFILE.PWD").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(store.Clear(3));
  EXPECT_EQ(store.Check(3, "SECRET"), PasswordCheck::kNoPassword);
  // Clearing one user must leave the neighbouring record as it was.
  EXPECT_EQ(store.Check(4, "SECRET"), PasswordCheck::kMatch);
}

// decision: password hashes (docs/DECISIONS.md).
TEST_F(PasswordStoreTest, AClearPasswordIsHashedAtTheNextGoodLogin) {
  PasswordStore store = Store();
  UserRecord u;
  u.password = "OLDPASS";
  // Starts as true, so the false expected below shows that a failed login sets the flag too, not
  // only a good one.
  bool changed = true;
  EXPECT_EQ(CheckUserPassword(store, 7, u, "WRONG", &changed), PasswordCheck::kMismatch);
  EXPECT_FALSE(changed);
  EXPECT_EQ(u.password, "OLDPASS");
  EXPECT_FALSE(store.Has(7));
  // The match against the clear text does three things at once: it stores a hash, blanks the
  // record's field and reports through changed that the user record was altered.
  EXPECT_EQ(CheckUserPassword(store, 7, u, "oldpass", &changed), PasswordCheck::kMatch);
  EXPECT_TRUE(changed);
  EXPECT_EQ(u.password, "");
  EXPECT_TRUE(store.Has(7));
  // From now on the hash decides, whatever the record says.
  u.password = "OTHER";
  EXPECT_EQ(CheckUserPassword(store, 7, u, "OTHER", &changed), PasswordCheck::kMismatch);
  EXPECT_EQ(CheckUserPassword(store, 7, u, "OLDPASS", &changed), PasswordCheck::kMatch);
  EXPECT_FALSE(changed);
  UserRecord none;
  // With neither a hash nor a clear password the answer is kNoPassword, even though the empty
  // entry equals the empty field.
  EXPECT_EQ(CheckUserPassword(store, 8, none, "", &changed), PasswordCheck::kNoPassword);
}

TEST_F(PasswordStoreTest, NewPasswordBlanksTheRecordField) {
  PasswordStore store = Store();
  UserRecord u;
  u.password = "CLEAR";
  ASSERT_TRUE(SetUserPassword(store, 1, u, "NEWONE"));
  EXPECT_EQ(u.password, "");
  EXPECT_EQ(store.Check(1, "NEWONE"), PasswordCheck::kMatch);
  EXPECT_EQ(store.Check(1, "CLEAR"), PasswordCheck::kMismatch);
}

// decision: masked sign-up password (docs/DECISIONS.md).
TEST(PasswordLength, OneMinimumForEveryPath) {
  EXPECT_EQ(kMinimumPasswordLength, 3u);
  EXPECT_FALSE(PasswordLongEnough(""));
  EXPECT_FALSE(PasswordLongEnough("AB"));
  EXPECT_FALSE(PasswordLongEnough("AB  "));  // the login drops trailing blanks
  EXPECT_TRUE(PasswordLongEnough("ABC"));
  // A leading blank counts: " AB" is three characters long, while "AB  " above comes down to two.
  EXPECT_TRUE(PasswordLongEnough(" AB"));
}

TEST_F(PasswordStoreTest, WeakerHashIsRehashedAndDamageNeverMatches) {
  {
    PasswordStore weak = Store();
    ASSERT_TRUE(weak.Set(2, "PW"));
  }
  std::string before, after;
  ASSERT_TRUE(ReadFile(d_ + "USERFILE.PWD", before));
  // One opsLimit step above the stored hash is enough for a good login to replace it, so the
  // file's bytes must differ after the first Check. The second Check shows that the replacement
  // still verifies.
  PasswordStore stronger(d_, {PasswordHashCost::Minimum().opsLimit + 1,
                              PasswordHashCost::Minimum().memLimit});
  EXPECT_EQ(stronger.Check(2, "PW"), PasswordCheck::kMatch);
  ASSERT_TRUE(ReadFile(d_ + "USERFILE.PWD", after));
  EXPECT_NE(before, after);
  EXPECT_EQ(stronger.Check(2, "PW"), PasswordCheck::kMatch);

  // Without a NUL the record can't be decoded, so the check reports a failed status as well as a
  // mismatch.
  Write("USERFILE.PWD", std::string(kPasswordRecordSize, 'x'));  // no end, not a hash
  IoStatus s;
  EXPECT_EQ(stronger.Check(1, "x", &s), PasswordCheck::kMismatch);
  EXPECT_FALSE(s);
  // This record does end, but its text is not a hash. Typing that same text must not match, or a
  // damaged record would work as a clear password.
  Write("USERFILE.PWD", "garbage" + std::string(kPasswordRecordSize - 7, '\0'));
  EXPECT_EQ(stronger.Check(1, "garbage"), PasswordCheck::kMismatch);
  // Records are numbered from 1, so user 0 has none, and the answer is a mismatch.
  EXPECT_EQ(stronger.Check(0, "x"), PasswordCheck::kMismatch);
}

// A damaged record naming a huge Argon2 cost is refused before any work:
// the login neither hangs nor allocates what the record asks.
TEST_F(PasswordStoreTest, AHashAskingForHugeCostIsRefusedAtOnce) {
  PasswordStore store = Store();
  ASSERT_TRUE(store.Set(1, "PW"));
  std::string bytes;
  ASSERT_TRUE(ReadFile(d_ + "USERFILE.PWD", bytes));
  // The hash text ends at the first NUL of the record; the cost guard takes it without the fill.
  const std::string good = bytes.substr(0, bytes.find('\0'));
  EXPECT_TRUE(HashCostWithin(good, PasswordHashCost::Minimum()));
  const size_t m = good.find("$m="), comma = good.find(',', m);
  ASSERT_NE(m, std::string::npos);
  // The first value is the largest 32-bit number; the second does not fit even in 64 bits, so a
  // number that overflows while being parsed must be refused too.
  for (const char* cost : {"$m=4294967295", "$m=99999999999999999999999"}) {
    // Only the text from "$m=" up to the comma is replaced; the time cost, salt and hash stay
    // genuine, so the memory figure alone causes the refusal.
    std::string huge = good.substr(0, m) + cost + good.substr(comma);
    EXPECT_FALSE(HashCostWithin(huge, PasswordHashCost::Interactive())) << huge;
    // huge must stay shorter than a record, or the unsigned subtraction for the fill would wrap
    // round.
    Write("USERFILE.PWD", huge + std::string(kPasswordRecordSize - huge.size(), '\0'));
    IoStatus s;
    EXPECT_EQ(store.Check(1, "PW", &s), PasswordCheck::kMismatch);
    // The error code tells a refused record apart from a plain wrong password, which is also
    // kMismatch.
    EXPECT_EQ(s.error, EBADMSG) << s.message;
  }
  // The same splice for the time cost. The search for the next comma starts at t + 1 because t
  // itself points at a comma.
  const size_t t = good.find(",t=");
  std::string slow = good.substr(0, t) + ",t=4000000000" + good.substr(good.find(',', t + 1));
  EXPECT_FALSE(HashCostWithin(slow, PasswordHashCost::Interactive()));
  EXPECT_FALSE(HashCostWithin("$argon2id$v=19$p=1$x$y", PasswordHashCost::Interactive()));

  std::string hash;
  const uint8_t noEnd[4] = {'a', 'b', 'c', 'd'};
  EXPECT_FALSE(DecodePasswordRecord(noEnd, hash));
  // Whatever follows the first NUL is ignored, so the 'd' does not reach the hash.
  const uint8_t ended[4] = {'a', 'b', 0, 'd'};
  EXPECT_TRUE(DecodePasswordRecord(ended, hash));
  EXPECT_EQ(hash, "ab");
}

}  // namespace
}  // namespace quorim
