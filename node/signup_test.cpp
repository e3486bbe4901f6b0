#include "node/signup.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/records/last_read.h"
#include "node/account_settings_fixture.h"
#include "common/accounts/user_accounts.h"
#include "platform/files.h"

#include <filesystem>

namespace quorim::node {
namespace {

namespace fs = std::filesystem;

class SignUpTest : public AccountFixture {
 protected:
  SignUpTest() {
    ctx_.mainConfig.newUserSecurity = 10;
    ctx_.mainConfig.newUserMinutes = 60;
    ctx_.mainConfig.newUserCredits = 100;
  }
  // The answers after the name, up to the birth date: address, city,
  // state, zip, two phones, the page length, the password twice.
  static std::string Details(const std::string& pageLength = "") {
    return "12 main street\r" "springfield\r" "il\r" "62701\r" "555-1234\r" "\r" + pageLength + "\r" +
           "secret\r" "secret\r";
  }
  static constexpr const char* kBirthDate = "715" "1985";
  std::string UserFile() {
    std::string bytes;
    ReadFile(ctx_.dataDir + kUserFile, bytes);
    return bytes;
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(SignUpTest, TheRecordOfANewCaller) {
  Type("john smith\r" + Details() + kBirthDate + "N");
  ASSERT_TRUE(SignUpNewUser(session()));
  EXPECT_EQ(ctx_.userNumber, 1);
  EXPECT_EQ(ctx_.currentUser.handle, "John Smith");

  std::string want;
  ASSERT_TRUE(ReadFile(std::string(QUORIM_TESTDATA_DIR) + "/signup_defaults.dat", want));
  ASSERT_EQ(want.size(), kUserRecordSize);
  const std::string got = UserFile();
  ASSERT_EQ(got.size(), kUserRecordSize);
  for (size_t i = 0; i < kUserRecordSize; ++i) {
    ASSERT_EQ(static_cast<int>(static_cast<unsigned char>(got[i])),
              static_cast<int>(static_cast<unsigned char>(want[i])))
        << "byte " << i;
  }

  // The password only as a hash in the store, never echoed, never logged.
  EXPECT_EQ(store_->Check(1, "SECRET"), PasswordCheck::kMatch);
  std::string pwd;
  ASSERT_TRUE(ReadFile(ctx_.dataDir + kPasswordStoreFile, pwd));
  EXPECT_EQ(pwd.find("SECRET"), std::string::npos);
  const std::string sent = Sent();
  EXPECT_EQ(sent.find("secret"), std::string::npos);
  EXPECT_EQ(sent.find("SECRET"), std::string::npos);
  EXPECT_NE(sent.find("XXXXXX"), std::string::npos);

  EXPECT_EQ(log_, std::vector<std::string>{"NEW USER 1 John Smith" + std::string(30, ' ')});
  EXPECT_EQ(FindUser(ctx_.dataDir, "JOHN SMITH"), 1);
  rec::RecordFile idx;
  UserIndexEntry e;
  ASSERT_TRUE(OpenUserIndex(ctx_.dataDir, idx));
  ASSERT_TRUE(idx.Read(1, e));
  EXPECT_EQ(e.realName, "John Smith");
  EXPECT_EQ(e.userNumber, 1);

  // Without aliases the real name is the handle: no prompt 299/300; the
  // new password is not shown back (no prompt 323).
  for (const char* p : {"<305>", "<306>", "<301>", "<304>", "<314>", "<320>", "<321>", "<322>", "<324>",
                        "<325>", "<326>", "<327>", "<28>"}) {
    EXPECT_NE(sent.find(p), std::string::npos) << p;
  }
  for (const char* p : {"<299>", "<300>", "<323>", "<318>", "<233>", "<397>"}) {
    EXPECT_EQ(sent.find(p), std::string::npos) << p;
  }
}

TEST_F(SignUpTest, NameChecks) {
  AddUsers({{"Zed", 10}, {"Gone", 0}});
  const std::vector<std::string> trash = {"SYSOP", "FUCK"};
  const struct {
    const char* name;
    NameCheck want;
  } cases[] = {
      {"1stBorn", NameCheck::kNotAllowed},   // a digit first
      {"me@home", NameCheck::kNotAllowed},   // an at sign
      {" @me", NameCheck::kNotAllowed},
      {"The Sysop", NameCheck::kNotAllowed},  // a fragment anywhere
      {"xsYsOpx", NameCheck::kNotAllowed},
      {"new", NameCheck::kNotAllowed},        // the login's sign-up word
      {"Bob.UUCP", NameCheck::kNotAllowed},   // the login would cut it
      {"Bob\x03" "4Red", NameCheck::kNotAllowed},
      {"ZED", NameCheck::kInUse},             // another case
      {"  zed ", NameCheck::kInUse},
      {"Gone", NameCheck::kAccepted},         // a deleted account's name is free
      {"Newton", NameCheck::kAccepted},
      {"Bob.UUCPx", NameCheck::kAccepted},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckNewUserName(ctx_.dataDir, c.name, trash), c.want) << c.name;
  }
  tree_.Write("BBS/TXT/TRASHCAN.TXT", "sysop\r\n\r\n  \r\n fuck \n");
  EXPECT_EQ(ReadTrashcan(ctx_.textDir), trash);
  EXPECT_TRUE(ReadTrashcan(ctx_.textDir + "nowhere/").empty());

  // The installation's own list, found whatever the case of its name.
  const std::vector<std::string> shipped = ReadTrashcan(std::string(QUORIM_SOURCE_DIR) + "/dist/text/");
  ASSERT_FALSE(shipped.empty());
  EXPECT_EQ(CheckNewUserName(ctx_.dataDir, "Real Sysop", shipped), NameCheck::kNotAllowed);
  EXPECT_EQ(CheckNewUserName(ctx_.dataDir, "Jane Doe", shipped), NameCheck::kAccepted);
}

// decision: refused sign-up names (docs/DECISIONS.md).
TEST_F(SignUpTest, RefusedNamesAskAgainAndADroppedCallWritesNothing) {
  AddUsers({{"Zed", 10}});
  ctx_.mainConfig.aliasesAllowed = 1;
  tree_.Write("BBS/TXT/trashcan.txt", "SYSOP\r\n");
  tree_.Write("BBS/TXT/NEWUSER.TXT", "Welcome, new caller.\r\n");
  // An empty handle asks prompt 300 again; then four refusals and a good
  // one, kept as typed; the call drops at the real name.
  Type("\r" "4you\r" "a@b\r" "MySysop\r" "zed\r" "cool dude\r");
  EXPECT_FALSE(SignUpNewUser(session()));
  const std::string sent = Sent();
  EXPECT_NE(sent.find("Welcome, new caller."), std::string::npos);
  EXPECT_EQ(Count(sent, "<299>"), 5u);
  EXPECT_EQ(Count(sent, "<300>"), 6u);
  EXPECT_EQ(Count(sent, "<301>"), 5u);
  EXPECT_EQ(Count(sent, "<302>"), 3u);
  EXPECT_EQ(Count(sent, "<303>"), 1u);
  EXPECT_EQ(Count(sent, "<304>"), 1u);
  EXPECT_NE(sent.find("<305>"), std::string::npos);
  EXPECT_EQ(ctx_.userNumber, 0);
  EXPECT_EQ(UserFile().size(), kUserRecordSize);  // Zed alone
  EXPECT_TRUE(log_.empty());
}

// decision: NEW USER logged at once (docs/DECISIONS.md).
TEST_F(SignUpTest, CarrierLossAtAnyQuestionLeavesNoRecord) {
  const std::string full = "john smith\r" + Details();
  // Cut after the name, in the address, after the phones, between the
  // two passwords, and at the alternative-access question.
  ctx_.mainConfig.altNewUserSecurity = 50;
  for (size_t cut : {size_t{11}, size_t{15}, size_t{52}, full.size() - 7, full.size()}) {
    SCOPED_TRACE(cut);
    pair_ = MemoryLinePair::Make();
    ctx_.serialHandle = std::move(pair_.a);
    keys_ = std::make_unique<KeyInput>(&console_, *out_);
    session_ = std::make_unique<CallerSession>(ctx_, *out_, *keys_, *locks_, *store_);
    Type(full.substr(0, cut));
    EXPECT_FALSE(SignUpNewUser(session()));
    EXPECT_EQ(ctx_.userNumber, 0);
    EXPECT_EQ(UserFile().size(), 0u);
    EXPECT_FALSE(store_->Has(1));
  }
  EXPECT_TRUE(log_.empty());
}

// decision: reused numbers start clean (docs/DECISIONS.md).
TEST_F(SignUpTest, ADeletedNumberIsReusedWithoutTheOldPointers) {
  AddUsers({{"U1", 10}, {"U2", 10}, {"U3", 10}, {"U4", 10}, {"Old", 0}, {"U6", 10}, {"U7", 10},
            {"U8", 10}, {"U9", 10}});
  ASSERT_TRUE(store_->Set(5, "OLDPASS"));
  rec::RecordFile qsc;
  ASSERT_TRUE(OpenLastReadPointers(ctx_.databaseDir, "GENERAL", 5, qsc));
  ASSERT_TRUE(WriteLastReadPointer(qsc, 4, 40));
  ASSERT_TRUE(WriteLastReadPointer(qsc, 5, 77));
  // Page length 100 at sign-up is cut to 64.
  Type("ann other\r" + Details("100") + kBirthDate + "N");
  ASSERT_TRUE(SignUpNewUser(session()));
  EXPECT_EQ(ctx_.userNumber, 5);
  EXPECT_EQ(UserFile().size(), 9 * kUserRecordSize);
  UserRecord u = Record(5);
  EXPECT_EQ(u.handle, "Ann Other");
  EXPECT_EQ(u.pageLength, 64);
  EXPECT_EQ(u.securityLevel, 10);
  EXPECT_EQ(FindUser(ctx_.dataDir, "ann other"), 5);
  EXPECT_EQ(store_->Check(5, "OLDPASS"), PasswordCheck::kMismatch);
  EXPECT_EQ(store_->Check(5, "SECRET"), PasswordCheck::kMatch);
  int32_t p = -1;
  ASSERT_TRUE(ReadLastReadPointer(qsc, 5, p));
  EXPECT_EQ(p, 0);
  ASSERT_TRUE(ReadLastReadPointer(qsc, 4, p));
  EXPECT_EQ(p, 40);
  EXPECT_EQ(log_, std::vector<std::string>{"NEW USER 5 Ann Other" + std::string(31, ' ')});
}

// An account given back after its password could not be stored: level 0
// always; the index entry marked deleted only under UserIndexLock. A
// session whose lock cannot be taken does not touch the index.
TEST_F(SignUpTest, AnAbandonedAccountTouchesTheIndexOnlyUnderItsLock) {
  AddUsers({{"Ann", 10}, {"Bob", 10}});
  AbandonAccount(session(), 1);
  EXPECT_EQ(Record(1).securityLevel, 0);
  EXPECT_EQ(FindUser(ctx_.dataDir, "ann"), 0);
  EXPECT_TRUE(log_.empty());

  // Lock files that cannot be made: a directory where the control
  // directory should be.
  const fs::path blocked = tree_.MakeDir("blocked");
  tree_.MakeDir("blocked/CONTROL");
  SharedLocks noLock((blocked / "CONTROL" / "missing" / "").string(), 1);
  CallerSession other(ctx_, *out_, *keys_, noLock, *store_);
  other.log = [this](std::string_view t) { log_.emplace_back(t); };
  AbandonAccount(other, 2);
  EXPECT_EQ(Record(2).securityLevel, 0);
  EXPECT_EQ(FindUser(ctx_.dataDir, "bob"), 2);  // left alone
  EXPECT_EQ(log_, std::vector<std::string>{
                      "User #2 index entry not marked deleted: the user index lock was not obtained"});
}

// decision: masked sign-up password (docs/DECISIONS.md).
TEST_F(SignUpTest, PasswordRulesAlternativeAccessSettingsAndFeedback) {
  ctx_.mainConfig.altNewUserSecurity = 50;
  ctx_.mainConfig.altNewUserMinutes = 90;
  ctx_.mainConfig.newUserFeedback = 1;
  int letters = 0;
  SignUpHooks hooks;
  hooks.sendFeedback = [&](CallerSession& s) {
    EXPECT_EQ(s.ctx.userNumber, 1);
    ++letters;
  };
  // Too short, then two that differ, then a good pair; Y for the special
  // access; Enter opens the settings menu, Q leaves it. The Enter right
  // after the birth year is the caller's habit and is dropped (decision:
  // an Enter right after a field that ended itself is swallowed), so the
  // settings question takes the second.
  std::string details = Details();
  details.resize(details.size() - std::string("secret\rsecret\r").size());
  Type("john smith\r" + details + "ab  \r" "abc\r" "abd\r" "abc\r" "ABC\r" "Y" + kBirthDate +
       "\r\r" "Q");
  ASSERT_TRUE(SignUpNewUser(session(), hooks));
  const std::string sent = Sent();
  EXPECT_EQ(Count(sent, "<315>"), 3u);
  EXPECT_EQ(Count(sent, "<316>"), 1u);
  EXPECT_EQ(Count(sent, "<317>"), 2u);
  EXPECT_NE(sent.find("<319>"), std::string::npos);
  EXPECT_NE(sent.find("<233>"), std::string::npos);
  EXPECT_NE(sent.find("<397>"), std::string::npos);
  EXPECT_EQ(letters, 1);
  EXPECT_EQ(store_->Check(1, "abc"), PasswordCheck::kMatch);
  UserRecord u = Record(1);
  EXPECT_EQ(u.securityLevel, 50);
  EXPECT_EQ(u.dailyTimeLimit, 90);
  EXPECT_EQ(u.ratioEnforced, 0);
  EXPECT_EQ(u.password, "");
}

// decision: Handle checked again under the lock.
// Two lines sign up with one handle at the same moment: the name was free
// at the name question, but another line's account took it before this
// one was saved. The sign-up is told under the index lock and asks for
// another name; the first account keeps the handle.
TEST_F(SignUpTest, AHandleTakenOnAnotherLineMeanwhileAsksForAnotherName) {
  ctx_.mainConfig.aliasesAllowed = 1;
  SharedLocks other_line(ctx_.controlDir, 2);
  std::string seen;
  bool taken = false;
  pair_.b->OnReceive([&](const uint8_t* p, size_t n) {
    seen.append(reinterpret_cast<const char*>(p), n);
    if (!taken && seen.find("<320>") != std::string::npos) {
      taken = true;  // the other line saves its "Twin" just now
      UserRecord u;
      u.handle = "Twin";
      u.securityLevel = 10;
      ASSERT_EQ(CreateUserAccount(ctx_.dataDir, other_line, u), 1);
    }
  });
  Type("Twin\r" "john smith\r" + Details() + "Twin Two\r" + kBirthDate + "N");
  ASSERT_TRUE(SignUpNewUser(session()));
  EXPECT_TRUE(taken);
  EXPECT_EQ(ctx_.userNumber, 2);
  EXPECT_EQ(Record(2).handle, "Twin Two");
  EXPECT_EQ(Record(2).realName, "John Smith");
  EXPECT_EQ(FindUser(ctx_.dataDir, "twin"), 1);
  EXPECT_EQ(FindUser(ctx_.dataDir, "twin two"), 2);
  EXPECT_EQ(Count(seen, "<303>"), 1u);
  EXPECT_EQ(Count(seen, "<304>"), 2u);
  EXPECT_EQ(Count(seen, "<320>"), 2u);
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_.front(), "New user name taken meanwhile: Twin");
}

// decision: Index lock waited for 30 s.
// Another line keeps the user index locked (a long rebuild, a hung node):
// the sign-up waits 30 s, not for ever, and tells the caller.
TEST_F(SignUpTest, ALockedIndexEndsTheSignUpWithAMessageAfterAWhile) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    SharedLocks locks(ctx_.controlDir, 3);
    const char ok = locks.Acquire(UserIndexLock, 0) ? 'y' : 'n';
    if (write(ready[1], &ok, 1) != 1) _exit(2);
    for (;;) pause();
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  close(ready[0]);
  close(ready[1]);
  ASSERT_EQ(ok, 'y');
  Type("john smith\r" + Details() + kBirthDate + "N");
  const int64_t before = clock_.MonotonicMs();
  EXPECT_FALSE(SignUpNewUser(session()));
  const int64_t waited = clock_.MonotonicMs() - before;
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_GE(waited, 30000);
  EXPECT_LT(waited, 90000);
  EXPECT_NE(Sent().find("The user file is busy; your account was not made."), std::string::npos);
  EXPECT_EQ(ctx_.userNumber, 0);
  EXPECT_EQ(UserFile().size(), 0u);
}

}  // namespace
}  // namespace quorim::node
