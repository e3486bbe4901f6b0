#include "node/user_editor.h"

#include <gtest/gtest.h>

#include <fstream>
#include <chrono>
#include <functional>
#include <thread>
#include <tuple>

#include "common/accounts/user_accounts.h"
#include "common/base/text_util.h"
#include "common/records/message_header.h"
#include "common/records/quick_validation.h"
#include "common/records/user_index.h"
#include "node/account_settings_fixture.h"
#include "platform/record_file.h"

namespace quorim::node {
namespace {

class UserEditorTest : public AccountFixture {
 protected:
  UserEditorTest() {
    AddUsers({{"Ann", 10}, {"Bob", 20}, {"Cid", 30}});
    ctx_.systemId = 7;
  }
  UserIndexEntry Index(int32_t n) {
    rec::RecordFile idx;
    UserIndexEntry e;
    EXPECT_TRUE(OpenUserIndex(ctx_.dataDir, idx));
    EXPECT_TRUE(idx.Read(n, e));
    return e;
  }
  // Runs the editor from user first on the keys typed (a remote sysop's).
  void Edit(int32_t first, const std::string& keys) {
    Type(keys);
    RunUserEditor(session(), first);
  }
};

TEST_F(UserEditorTest, NumbersOfAnAnswer) {
  const struct {
    const char* answer;
    int64_t max, want;
  } cases[] = {
      {"300", 32767, 300}, {"-5", 32767, 0},       {"40000", 32767, 32767}, {"1&2", 32767, 0},
      {"50%", 32767, 0},   {"3000000000", 2000000000, 2000000000},          {"2.5", 32767, 3},
      {"12abc", 32767, 12}, {"abc", 32767, 0},     {" 7", 32767, 7},
  };
  for (const auto& c : cases) EXPECT_EQ(EditorNumber(c.answer, c.max), c.want) << c.answer;
}

TEST_F(UserEditorTest, AgeTurnsOnTheBirthday) {
  UserRecord u;
  u.birthMonth = 12;
  u.birthDay = 31;
  u.birthYear = 1970;
  LocalTime t{};
  t.year = 2026;
  t.month = 12;
  t.day = 30;
  EXPECT_EQ(EditorAge(u, t), 55);
  t.day = 31;
  EXPECT_EQ(EditorAge(u, t), 56);
}

// Levels are kept within 0..255 (255 the sysop), as the sysop's level keys
// and tconfig keep them: a level above 255 is stored as 255.
TEST_F(UserEditorTest, EachFieldKeyStoresItsValueAtOnce) {
  const struct {
    const char* keys;
    std::function<int64_t(const UserRecord&)> field;
    int64_t want;
  } cases[] = {
      {"G300\r", [](const UserRecord& u) { return u.securityLevel; }, 255},
      {"G-5\r", [](const UserRecord& u) { return u.securityLevel; }, 0},
      {"G1&2\r", [](const UserRecord& u) { return u.securityLevel; }, 0},
      {"G40000\r", [](const UserRecord& u) { return u.securityLevel; }, 255},
      {"M40000\r", [](const UserRecord& u) { return u.dailyTimeLimit; }, 32767},
      {"N3000000000\r", [](const UserRecord& u) { return u.credits; }, 2000000000},
      {"Q12\r", [](const UserRecord& u) { return u.uploadKb; }, 12},
      {"R34\r", [](const UserRecord& u) { return u.downloadKb; }, 34},
      {"O", [](const UserRecord& u) { return u.verifyBirthday; }, 1},
      {"P", [](const UserRecord& u) { return u.ratioEnforced; }, 1},
      {"G\r", [](const UserRecord& u) { return u.securityLevel; }, 20},  // empty: unchanged
  };
  for (const auto& c : cases) {
    UpdateUserRecord(session(), 2, [](UserRecord& u) { u.securityLevel = 20; });
    Edit(2, std::string(c.keys) + "\x1b");
    EXPECT_EQ(c.field(Record(2)), c.want) << c.keys;
  }
  Edit(2, "Ccity hall\rEMAINE\rS991231xx\r3extra field three\r\x1b");
  UserRecord u = Record(2);
  EXPECT_EQ(u.address, "city hall");
  EXPECT_EQ(u.state, "MAI");
  EXPECT_EQ(u.expiryDate, "991231");
  EXPECT_EQ(u.ExtraField(3), "extra field");  // 12 characters, blanks trimmed
  EXPECT_EQ(Record(1).securityLevel, 10);  // the others untouched
}

TEST_F(UserEditorTest, ThePasswordIsNeverShownAndJSetsANewHash) {
  ASSERT_TRUE(store_->Set(2, "OLDPASS"));
  Edit(2, "Jlongsecretword\r\x1b");
  EXPECT_EQ(store_->Check(2, "LONGSECR"), PasswordCheck::kMatch);
  EXPECT_EQ(store_->Check(2, "OLDPASS"), PasswordCheck::kMismatch);
  EXPECT_EQ(std::string(TrimRight(Record(2).password)), "");
  std::string sent = Sent();
  EXPECT_NE(sent.find(" j. PW     :         "), std::string::npos);
  EXPECT_EQ(sent.find("longsecr"), std::string::npos);  // typed masked
  EXPECT_EQ(sent.find("LONGSECR"), std::string::npos);
  EXPECT_EQ(sent.find("OLDPASS"), std::string::npos);
  // Too short: refused, the old one stays.
  Edit(2, "Jab\r \x1b");
  EXPECT_EQ(store_->Check(2, "LONGSECR"), PasswordCheck::kMatch);
}

TEST_F(UserEditorTest, TheScreenShowsTheRecord) {
  UpdateUserRecord(session(), 2, [](UserRecord& u) {
    u.accessFlags = (1 << 0) | (1 << 2);
    u.flagLetters = std::string(26, ' ');
    u.flagLetters[1] = 'B';
    u.uploadKb = 3;
    u.downloadKb = 2;
    u.credits = 42;
  });
  Edit(2, "\x1b");
  std::string sent = Sent();
  for (const char* want : {"User No. 2", "a. Handle  : Bob", "b. Name    : Real Bob", "g. Security: 20",
                           "h. Acc Flag: A C", "\xB3 i. Flags  :  B", " n. Credits: 42", "(Ratio: 1.5)",
                           "(a-r,1-8)Edit (Esc)Quit (Enter)Next (-)Previous (/)Find (!)Delete (Z)Q-Val:"}) {
    EXPECT_NE(sent.find(want), std::string::npos) << want;
  }
}

TEST_F(UserEditorTest, WalkingAndFinding) {
  // 0 shows user 1; "-" on 1 and Enter on the last stay put.
  Edit(0, "-G11\r\x1b");
  EXPECT_EQ(Record(1).securityLevel, 11);
  Edit(3, "\rG31\r\x1b");
  EXPECT_EQ(Record(3).securityLevel, 31);
  Edit(1, "/999\rG32\r\x1b");  // capped at the record count
  EXPECT_EQ(Record(3).securityLevel, 32);
  // A fragment offers each match: the real name "Real Bob" is declined,
  // nothing else matches "bo", so user 1 stays.
  Edit(1, "/bo\rNG12\r\x1b");
  EXPECT_EQ(Record(1).securityLevel, 12);
  EXPECT_EQ(Record(2).securityLevel, 20);
  Edit(1, "/bo\rYG21\r\x1b");
  EXPECT_EQ(Record(2).securityLevel, 21);
}

TEST_F(UserEditorTest, HandleAndNameChangeTheIndexAndHandlesStayUnique) {
  Edit(2, "ARobert\rBRob Real\r\x1b");
  EXPECT_EQ(std::string(TrimRight(Record(2).handle)), "Robert");
  EXPECT_EQ(std::string(TrimRight(Index(2).handle)), "Robert");
  EXPECT_EQ(std::string(TrimRight(Index(2).realName)), "Rob Real");
  EXPECT_EQ(FindUser(ctx_.dataDir, "robert"), 2);
  // Another user's handle (any case) or the deleted marker is refused.
  Edit(3, "AANN\r \x1b");
  Edit(3, "A!-*<DELETED>*-!\r \x1b");
  EXPECT_EQ(std::string(TrimRight(Record(3).handle)), "Cid");
  EXPECT_EQ(std::string(TrimRight(Index(3).handle)), "Cid");
  EXPECT_EQ(FindUser(ctx_.dataDir, "ann"), 1);
}

// A field saved by the editor is written into the record as it is on disk
// at that moment, so a node's change made meanwhile is kept.
TEST_F(UserEditorTest, ASaveKeepsWhatANodeChangedMeanwhile) {
  session().log = [this](std::string_view t) {
    if (t.find("password set") != std::string_view::npos)
      UpdateUserRecordLocked(ctx_.dataDir, 2, [](UserRecord& u) { u.totalCalls = 99; });
  };
  Edit(2, "Jsecret\rG40\r\x1b");
  EXPECT_EQ(Record(2).totalCalls, 99);
  EXPECT_EQ(Record(2).securityLevel, 40);
}

// The index entry is rewritten under UserIndexLock: while another channel
// holds it (a sign-up choosing its number), the handle waits.
TEST_F(UserEditorTest, TheIndexIsRewrittenUnderItsLock) {
  SharedLocks other(ctx_.controlDir, 2);
  ASSERT_TRUE(other.Acquire(UserIndexLock));
  Type("ARobert\r\x1b");
  std::thread editor([this] { RunUserEditor(session(), 2); });
  for (int i = 0; i < 50 && std::string(TrimRight(Record(2).handle)) != "Robert"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(std::string(TrimRight(Record(2).handle)), "Robert");  // the record is written
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(std::string(TrimRight(Index(2).handle)), "Bob");  // the index waits
  other.Release(UserIndexLock);
  editor.join();
  EXPECT_EQ(std::string(TrimRight(Index(2).handle)), "Robert");
}

TEST_F(UserEditorTest, ToggleLinesFlipAccessBitsAndFlagLetters) {
  UpdateUserRecord(session(), 2, [](UserRecord& u) {
    u.accessFlags = 1;
    u.flagLetters = std::string(26, ' ');
    u.flagLetters[2] = 'C';
  });
  Edit(2, "HaZ1 " "IcD " "\x1b");
  UserRecord u = Record(2);
  EXPECT_EQ(u.accessFlags, 1 << 25);
  EXPECT_EQ(u.flagLetters.substr(0, 4), "   D");
}

TEST_F(UserEditorTest, QuickValidationTakesLevelTimeAndAccessButKeepsLetters) {
  std::string bytes;
  const int16_t profiles[3][2] = {{15, 30}, {50, 90}, {60, 120}};
  for (int i = 0; i < 3; ++i) {
    QuickValidationProfile p{profiles[i][0], profiles[i][1], 1 << (i + 3)};
    auto b = rec::EncodeNew(QuickValidationProfile::Layout(), p);
    bytes.append(b.begin(), b.end());
  }
  std::ofstream(inst_.home / "QUICKVAL.CFG", std::ios::binary) << bytes;
  UpdateUserRecord(session(), 2, [](UserRecord& u) {
    u.flagLetters = std::string(26, ' ');
    u.flagLetters[0] = 'A';
  });
  const UserRecord before = Record(2);
  Edit(2, "Z4\x1b");
  EXPECT_EQ(Record(2).securityLevel, before.securityLevel);
  EXPECT_EQ(Record(2).accessFlags, before.accessFlags);
  Edit(2, "Z?2\x1b");
  UserRecord u = Record(2);
  EXPECT_EQ(u.securityLevel, 50);
  EXPECT_EQ(u.dailyTimeLimit, 90);
  EXPECT_EQ(u.accessFlags, 1 << 4);
  EXPECT_EQ(u.flagLetters.substr(0, 1), "A");
  std::string sent = Sent();
  EXPECT_NE(sent.find("Quick-Edit Select Profile 1 to 9 (? to show, ESC to exit): "), std::string::npos);
  EXPECT_NE(sent.find("2) SL=50 TL=90 ACCFLAGS=E"), std::string::npos) << sent;
}

TEST_F(UserEditorTest, DeleteMarksTheUsersMailAndOneLinersAndFreesTheNumber) {
  const auto header = [](int32_t from, const char* fromAddr, int32_t to, const char* toAddr) {
    MessageHeader h;
    h.fromUser = from;
    h.fromAddress = fromAddr;
    h.toUser = to;
    h.toAddress = toAddr;
    return h;
  };
  const MessageHeader email[] = {
      header(3, "7", 1, "7"),  // from user 3 here: marked
      header(1, "7", 3, "7"),  // to user 3 here: marked
      header(1, "7", 3, "9"),  // to user 3 of system 9: kept
      header(3, "9", 1, "7"),  // from user 3 of system 9: kept
      header(1, "7", 2, "7"),  // others: kept
  };
  const MessageHeader oneliners[] = {header(3, "7", 0, ""), header(2, "7", 0, "")};
  for (auto [base, entries, count] : {std::tuple{"EMAIL", email, 5}, std::tuple{"ONELINE", oneliners, 2}}) {
    rec::RecordFile f;
    ASSERT_TRUE(OpenBaseHeaders(ctx_.databaseDir, base, f));
    for (int i = 0; i < count; ++i) ASSERT_GT(f.Append(entries[i]), 0);
  }
  Edit(3, "!\x1b");
  const auto deletedFlags = [&](const char* base) {
    rec::RecordFile f;
    int64_t n = 0;
    EXPECT_TRUE(OpenBaseHeaders(ctx_.databaseDir, base, f, &n));
    std::string flags;
    for (int64_t i = 1; i <= n; ++i) {
      MessageHeader h;
      EXPECT_TRUE(f.Read(i, h));
      flags += h.deleted ? 'D' : '-';
    }
    return flags;
  };
  EXPECT_EQ(deletedFlags("EMAIL"), "DD---");
  EXPECT_EQ(deletedFlags("ONELINE"), "D-");
  UserRecord u = Record(3);
  EXPECT_EQ(u.securityLevel, 0);
  EXPECT_EQ(u.dailyTimeLimit, 1);
  EXPECT_EQ(u.accessFlags, 0);
  EXPECT_EQ(std::string(TrimRight(u.flagLetters)), "");
  EXPECT_EQ(Index(3).handle, kDeletedHandle);
  EXPECT_EQ(std::string(TrimRight(Index(3).realName)), "Real Cid");
  EXPECT_NE(Sent().find("Deleting Old EMAIL"), std::string::npos);
  UserRecord fresh;
  fresh.handle = "Newcomer";
  EXPECT_EQ(CreateUserAccount(ctx_.dataDir, *locks_, fresh), 3);
}

// The F2 key runs the editor in local mode: the caller's bytes never reach
// it, the console's keys do. Leaving on another user keeps the caller; on
// the caller's own record the changes become the caller's at once.
TEST_F(UserEditorTest, OnTheConsoleTheCallerCannotDriveItAndOwnChangesTakeEffect) {
  LogOn(1);
  ctx_.localMode = 1;
  ctx_.linesPerPage = 24;
  Type("G99\r\x1b");  // from the caller's line: ignored
  for (int k : std::initializer_list<int>{'\r', 'G', '7', '7', '\r', 27}) console_.PushKey(k);
  RunUserEditor(session(), 1);
  EXPECT_EQ(Record(1).securityLevel, 10);
  EXPECT_EQ(Record(2).securityLevel, 77);
  EXPECT_EQ(std::string(TrimRight(ctx_.currentUser.handle)), "Ann");
  EXPECT_EQ(ctx_.linesPerPage, 24);
  EXPECT_EQ(ctx_.sysopKeysDisabled, 0);
  for (int k : std::initializer_list<int>{'M', '4', '5', '\r', 27}) console_.PushKey(k);
  RunUserEditor(session(), 1);
  EXPECT_EQ(Record(1).dailyTimeLimit, 45);
  EXPECT_EQ(ctx_.currentUser.dailyTimeLimit, 45);
  EXPECT_EQ(Sent(), "");  // nothing went to the caller
}

}  // namespace
}  // namespace quorim::node
