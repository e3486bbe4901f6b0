// decision: Index checked against the user file; decision: Record before
// index; decision: User file journal.
// The user file and its index under nodes killed at any instant: processes
// creating accounts and rewriting user records are killed with SIGKILL at
// random moments, again and again; after each round the check that the
// next login runs must leave every account findable by handle and number,
// the index equal to the records, and no record torn.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/accounts/user_accounts.h"
#include "common/records/user_index.h"
#include "common/records/user_record.h"
#include "testing/temp_tree.h"

namespace quorim::node {
namespace {

// Every record this test writes carries one generation in three fields
// (bytes 120, 385 and 914): a record mixed from two writes at a page
// boundary between them shows two generations. Of the boundaries in the
// first records only record 4's (byte 952) is past all three.
void Stamp(UserRecord& u, int32_t gen) {
  u.city = "G" + std::to_string(gen);
  u.totalCalls = gen;
  u.newFilesSince = gen;
}
bool Whole(const UserRecord& u) {
  return u.city == "G" + std::to_string(u.totalCalls) && u.newFilesSince == u.totalCalls;
}

class AccountsCrashTest : public ::testing::Test {
 protected:
  quorim::testing::TempTree tree_;
  quorim::testing::TestInstallation inst_{tree_};
  std::string data_ = inst_.data.string() + "/";
  std::string control_ = inst_.control.string() + "/";
  MainConfig config_ = [] {
    MainConfig c;
    c.newUserSecurity = 10;
    return c;
  }();

  UserRecord NewUser(const std::string& handle) {
    UserRecord u = NewUserDefaults(config_, 0, 0, "261219");
    u.handle = handle;
    u.realName = handle + " Real";
    Stamp(u, 0);
    return u;
  }

  [[noreturn]] void Creator(int line, int round) {
    SharedLocks locks(control_, line);
    for (int k = 0;; ++k) {
      CreateUserAccount(data_, locks, NewUser("R" + std::to_string(round) + "L" +
                                               std::to_string(line) + "N" + std::to_string(k)));
    }
  }

  [[noreturn]] void Rewriter(int seed) {
    std::mt19937 random(static_cast<uint32_t>(seed));
    for (int32_t gen = seed * 1000000;; ++gen) {
      rec::RecordFile users;
      int64_t count = 0;
      if (!OpenUserFile(data_, users, &count) || count == 0) continue;
      users.Close();
      const auto n = static_cast<int32_t>(std::uniform_int_distribution<int64_t>(1, count)(random));
      UpdateUserRecordLocked(data_, n, [&](UserRecord& u) { Stamp(u, gen); });
    }
  }

  // What the next login sees: after its index check, every record whole,
  // every handle once, the index as a rebuild would write it, and the
  // accounts of the round (all of them at the end) found at their numbers.
  void ExpectSound(int round, bool all = false) {
    SCOPED_TRACE("round " + std::to_string(round));
    SharedLocks locks(control_, 9);
    ASSERT_TRUE(CheckUserIndex(data_, locks));
    EXPECT_TRUE(UserIndexMatches(data_));
    rec::RecordFile users;
    int64_t count = 0;
    ASSERT_TRUE(OpenUserFile(data_, users, &count));
    std::set<std::string> handles;
    for (int64_t i = 1; i <= count; ++i) {
      UserRecord u;
      IoStatus st = users.Read(i, u);
      ASSERT_TRUE(st) << "record " << i << ": " << st.message;
      ASSERT_TRUE(Whole(u)) << "record " << i << " torn: " << u.city << " " << u.totalCalls << " "
                            << u.newFilesSince;
      ASSERT_TRUE(handles.insert(u.handle).second) << u.handle << " twice";
      if (all || u.handle.rfind("R" + std::to_string(round) + "L", 0) == 0) {
        ASSERT_EQ(FindUser(data_, u.handle), i) << u.handle;
      }
    }
  }
};

TEST_F(AccountsCrashTest, NodesKilledWhileCreatingAndRewritingAccountsLeaveNoDamage) {
  constexpr int kRounds = 300;
  {
    SharedLocks locks(control_, 1);
    for (int k = 1; k <= 8; ++k) ASSERT_GT(CreateUserAccount(data_, locks, NewUser("Base" + std::to_string(k))), 0);
  }
  std::mt19937 random(12345);
  int rebuilt_rounds = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < kRounds; ++round) {
    std::vector<pid_t> kids;
    for (int k = 0; k < 4; ++k) {
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        if (k < 2) Creator(k + 1, round);
        Rewriter(round * 4 + k + 1);
      }
      kids.push_back(pid);
    }
    // Each is killed at its own random moment, 1 to 25 ms in.
    std::vector<int> at;
    for (size_t k = 0; k < kids.size(); ++k) at.push_back(std::uniform_int_distribution<int>(1000, 25000)(random));
    std::vector<size_t> order(kids.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return at[a] < at[b]; });
    int waited = 0;
    for (size_t k : order) {
      usleep(static_cast<useconds_t>(at[k] - waited));
      waited = at[k];
      kill(kids[k], SIGKILL);
    }
    for (pid_t pid : kids) waitpid(pid, nullptr, 0);
    if (!UserIndexMatches(data_)) ++rebuilt_rounds;
    ExpectSound(round);
    if (HasFatalFailure()) return;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ExpectSound(kRounds, true);
  // The next sign-up works.
  SharedLocks locks(control_, 1);
  IoStatus st;
  const int32_t n = CreateUserAccount(data_, locks, NewUser("After The Storm"), &st);
  ASSERT_GT(n, 0) << st.message;
  EXPECT_EQ(FindUser(data_, "after the storm"), n);
  EXPECT_TRUE(UserIndexMatches(data_));
  rec::RecordFile users;
  int64_t count = 0;
  ASSERT_TRUE(OpenUserFile(data_, users, &count));
  std::printf("%d rounds in %.1f s: %lld accounts; the index needed mending after %d rounds\n",
              kRounds, seconds, static_cast<long long>(count), rebuilt_rounds);
}

// A writer of one record killed in the middle of its write, 500 times:
// the bytes on disk are counted as they lie (the kernel stops a write at a
// page boundary), and as the user file's readers see them (with the
// journal's copy).
TEST_F(AccountsCrashTest, AWriterKilledMidWriteLeavesNoTornRecordForReaders) {
  constexpr int kKills = 500;
  {
    SharedLocks locks(control_, 1);
    for (int k = 1; k <= 8; ++k) ASSERT_GT(CreateUserAccount(data_, locks, NewUser("Base" + std::to_string(k))), 0);
  }
  std::mt19937 random(777);
  int torn_on_disk = 0;
  for (int i = 0; i < kKills; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      rec::RecordFile users;
      if (!OpenUserFile(data_, users)) _exit(1);
      UserRecord u;
      if (!users.Read(8, u)) _exit(2);
      std::vector<uint8_t> images[2];
      for (int k = 0; k < 2; ++k) {
        Stamp(u, (i + 1) * 10 + k);
        images[k] = rec::EncodeNew(UserRecord::Layout(), u);
      }
      // Record 8 crosses a page boundary at its byte 856, between city and
      // newFilesSince.
      for (unsigned k = 0;; ++k) users.WriteRaw(8, images[k & 1]);
    }
    // Some kills land in the first write of a new writer: the one that
    // finds the record torn by the writer before.
    usleep(static_cast<useconds_t>(std::uniform_int_distribution<int>(50, 3000)(random)));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // As it lies: the raw bytes decoded without the journal.
    rec::RecordFile raw;
    ASSERT_TRUE(raw.Open(data_ + kUserFile, kUserRecordSize, Access::kRead));
    UserRecord on_disk;
    ASSERT_TRUE(raw.Read(8, on_disk));
    if (!Whole(on_disk)) ++torn_on_disk;
    rec::RecordFile users;
    ASSERT_TRUE(OpenUserFile(data_, users));
    UserRecord seen;
    ASSERT_TRUE(users.Read(8, seen));
    ASSERT_TRUE(Whole(seen)) << "kill " << i;
  }
  std::printf("%d kills: %d left the record torn on disk, 0 torn for readers\n", kKills, torn_on_disk);
}

}  // namespace
}  // namespace quorim::node
