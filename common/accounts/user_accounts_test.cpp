#include "common/accounts/user_accounts.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "common/records/password_store.h"
#include "testing/temp_tree.h"

namespace quorim::node {
namespace {

class UserAccountsTest : public ::testing::Test {
 protected:
  quorim::testing::TempTree tree_;
  quorim::testing::TestInstallation inst_{tree_};
  std::string data_ = inst_.data.string() + "/";
  std::string control_ = inst_.control.string() + "/";

  void AddUsers(std::initializer_list<std::pair<const char*, int16_t>> users) {
    rec::RecordFile f;
    ASSERT_TRUE(OpenUserFile(data_, f));
    for (auto [handle, level] : users) {
      UserRecord u;
      u.handle = handle;
      u.realName = std::string("Real ") + handle;
      u.securityLevel = level;
      ASSERT_GT(f.Append(u), 0);
    }
  }
};

TEST_F(UserAccountsTest, RebuildAndFind) {
  AddUsers({{"Zed", 10}, {"Gone", 0}, {"Alice Cooper", 20}});
  SharedLocks locks(control_, 1);
  ASSERT_TRUE(RebuildUserIndex(data_, locks));
  EXPECT_EQ(locks.held(), 0);
  EXPECT_EQ(FindUser(data_, "  zed "), 1);
  EXPECT_EQ(FindUser(data_, "Gone"), 0);             // deleted
  EXPECT_EQ(FindUser(data_, kDeletedHandle), 0);
  EXPECT_EQ(FindUser(data_, "alice"), 0);            // exact only
  EXPECT_EQ(FindUser(data_, "real zed"), 0);         // handles only
  FindOptions real;
  real.realNames = true;
  EXPECT_EQ(FindUser(data_, "REAL ZED", real), 1);
  FindOptions partial;
  partial.partial = true;
  int offered = 0;
  partial.confirm = [&](const UserIndexEntry&) { return ++offered == 2; };
  partial.realNames = true;
  EXPECT_EQ(FindUser(data_, "e", partial), 3);       // Zed declined, Alice taken
  EXPECT_EQ(FindUser(data_, ""), 0);
}

TEST_F(UserAccountsTest, NewAccountReusesADeletedNumber) {
  AddUsers({{"A", 10}, {"B", 10}, {"C", 0}, {"D", 10}});
  SharedLocks locks(control_, 1);
  ASSERT_TRUE(RebuildUserIndex(data_, locks));
  MainConfig config;
  config.newUserSecurity = 10;
  config.newUserMinutes = 60;
  config.newUserCredits = 5;
  UserRecord u = NewUserDefaults(config, 1, 1'800'000'000, "261219");
  EXPECT_TRUE(u.HasFlagLetter('F'));
  EXPECT_EQ(u.fileListStyle, 2);
  u.handle = "Newbie";
  PasswordStore store(data_, PasswordHashCost::Minimum());
  ASSERT_TRUE(store.Set(3, "OLDPASS"));
  EXPECT_EQ(CreateUserAccount(data_, locks, u), 3);
  EXPECT_FALSE(store.Has(3));  // the deleted account's password went with it
  EXPECT_EQ(FindUser(data_, "newbie"), 3);
  EXPECT_EQ(CreateUserAccount(data_, locks, u), 5);  // no free entry left
}

// decision: one number per sign-up (docs/DECISIONS.md).
TEST_F(UserAccountsTest, TwoSignUpsAtOnceGetTwoNumbers) {
  constexpr int kEach = 20;
  MainConfig config;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SharedLocks locks(control_, 2);
    for (int i = 0; i < kEach; ++i) {
      UserRecord u = NewUserDefaults(config, 0, 0, "261219");
      u.handle = "child" + std::to_string(i);
      CreateUserAccount(data_, locks, u);
    }
    _exit(0);
  }
  SharedLocks locks(control_, 1);
  for (int i = 0; i < kEach; ++i) {
    UserRecord u = NewUserDefaults(config, 0, 0, "261219");
    u.handle = "parent" + std::to_string(i);
    ASSERT_GT(CreateUserAccount(data_, locks, u), 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  rec::RecordFile users, index;
  int64_t nu = 0, ni = 0;
  ASSERT_TRUE(OpenUserFile(data_, users, &nu));
  ASSERT_TRUE(OpenUserIndex(data_, index, &ni));
  EXPECT_EQ(nu, 2 * kEach);
  EXPECT_EQ(ni, 2 * kEach);
  std::set<std::string> handles;
  for (int64_t i = 1; i <= nu; ++i) {
    UserRecord u;
    UserIndexEntry e;
    ASSERT_TRUE(users.Read(i, u));
    ASSERT_TRUE(index.Read(i, e));
    EXPECT_EQ(u.handle, e.handle);
    EXPECT_EQ(e.userNumber, i);
    handles.insert(u.handle);
  }
  EXPECT_EQ(handles.size(), static_cast<size_t>(2 * kEach));
}

}  // namespace
}  // namespace quorim::node
