#include "common/accounts/user_accounts.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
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
  u.handle = "Newbie Two";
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
    IoStatus st;
    ASSERT_GT(CreateUserAccount(data_, locks, u, &st), 0) << st.message;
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

// decision: Index checked against the user file; decision: Record before index.
// What a node killed between the record write and the index write of a
// sign-up (or in the middle of either) leaves behind: the check at the next
// login or sign-up notices each and rebuilds, and the account is found.
TEST_F(UserAccountsTest, TheIndexCheckMendsWhatACrashInASignUpLeaves) {
  struct Case {
    const char* name;
    std::function<void(const std::string& idx)> damage;
  };
  const std::string idx = data_ + kUserIndexFile;
  auto truncateTo = [](const std::string& path, off_t size) { ASSERT_EQ(truncate(path.c_str(), size), 0); };
  const std::vector<Case> cases = {
      {"record without its entry", [&](const std::string& p) { truncateTo(p, 2 * 82); }},
      {"entry cut short", [&](const std::string& p) { truncateTo(p, 2 * 82 + 40); }},
      {"zero entry", [&](const std::string& p) {
         int fd = open(p.c_str(), O_WRONLY);
         const std::vector<char> zeros(82, 0);
         ASSERT_EQ(pwrite(fd, zeros.data(), zeros.size(), 2 * 82), 82);
         close(fd);
       }},
      {"reused number still marked deleted", [&](const std::string& p) {
         rec::RecordFile f;
         ASSERT_TRUE(f.Open(p, 82, Access::kReadWrite));
         UserIndexEntry e;
         e.handle = kDeletedHandle;
         e.userNumber = 3;
         ASSERT_TRUE(f.Write(3, e));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove((data_ + kUserFile).c_str());
    std::remove(idx.c_str());
    AddUsers({{"One", 10}, {"Two", 10}, {"Three", 10}});
    SharedLocks locks(control_, 1);
    bool rebuilt = true;
    ASSERT_TRUE(CheckUserIndex(data_, locks, &rebuilt));
    EXPECT_TRUE(rebuilt);  // no index at all
    ASSERT_TRUE(CheckUserIndex(data_, locks, &rebuilt));
    EXPECT_FALSE(rebuilt);  // a matching index is left alone
    c.damage(idx);
    EXPECT_FALSE(UserIndexMatches(data_));
    EXPECT_EQ(FindUser(data_, "three"), 0);
    ASSERT_TRUE(CheckUserIndex(data_, locks, &rebuilt));
    EXPECT_TRUE(rebuilt);
    EXPECT_TRUE(UserIndexMatches(data_));
    EXPECT_EQ(FindUser(data_, "three"), 3);
    EXPECT_EQ(locks.held(), 0);
  }
}

// decision: Handle checked again under the lock.
// Two lines signing up with one handle at the same moment: the handle is
// looked up again under the index lock, so one of them gets it and the
// other is told to choose another (EEXIST).
TEST_F(UserAccountsTest, OneHandleSignedUpOnTwoLinesAtOnceIsGivenOnce) {
  constexpr int kRounds = 30;
  MainConfig config;
  config.newUserSecurity = 10;
  int go[2], results[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(results), 0);
  std::vector<pid_t> kids;
  for (int line = 1; line <= 2; ++line) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(go[1]);
      char c;
      if (read(go[0], &c, 1) < 0) _exit(5);
      SharedLocks locks(control_, line);
      for (int i = 0; i < kRounds; ++i) {
        UserRecord u = NewUserDefaults(config, 0, 0, "261219");
        u.handle = "Same Name " + std::to_string(i);
        IoStatus st;
        const int32_t n = CreateUserAccount(data_, locks, u, &st);
        const char r = n > 0 ? 'y' : st.error == EEXIST ? 'x' : 'e';
        if (write(results[1], &r, 1) != 1) _exit(6);
      }
      _exit(0);
    }
    kids.push_back(pid);
  }
  close(go[0]);
  close(go[1]);
  close(results[1]);
  for (pid_t pid : kids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::map<char, int> outcome;
  char r;
  while (read(results[0], &r, 1) == 1) ++outcome[r];
  close(results[0]);
  EXPECT_EQ(outcome['y'], kRounds);
  EXPECT_EQ(outcome['x'], kRounds);
  EXPECT_EQ(outcome['e'], 0);
  rec::RecordFile users;
  int64_t count = 0;
  ASSERT_TRUE(OpenUserFile(data_, users, &count));
  EXPECT_EQ(count, kRounds);
  std::set<std::string> handles;
  for (int64_t i = 1; i <= count; ++i) {
    UserRecord u;
    ASSERT_TRUE(users.Read(i, u));
    handles.insert(u.handle);
    EXPECT_EQ(FindUser(data_, u.handle), i);
  }
  EXPECT_EQ(handles.size(), static_cast<size_t>(kRounds));
  EXPECT_TRUE(UserIndexMatches(data_));
}

// decision: Level-0 accounts keep their entry. A new account of level 0
// keeps the entry its sign-up wrote; the index check does not count it as a
// difference.
TEST_F(UserAccountsTest, ANewAccountOfLevelZeroStaysFindable) {
  SharedLocks locks(control_, 1);
  MainConfig config;  // newUserSecurity 0
  UserRecord u = NewUserDefaults(config, 0, 0, "261219");
  u.handle = "Waiting Room";
  ASSERT_EQ(CreateUserAccount(data_, locks, u), 1);
  bool rebuilt = true;
  ASSERT_TRUE(CheckUserIndex(data_, locks, &rebuilt));
  EXPECT_FALSE(rebuilt);
  EXPECT_EQ(FindUser(data_, "waiting room"), 1);
  u.handle = "Second";
  EXPECT_EQ(CreateUserAccount(data_, locks, u), 2);  // number 1 is not free
}

}  // namespace
}  // namespace quorim::node
