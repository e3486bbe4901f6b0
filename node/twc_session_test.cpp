/*
 * These tests play the graphical client against HandleTwcPacket over an in-memory line. A test
 * types a packet with its SYN cut off, lets the board serve it, decodes what came back after the
 * ETB, and then checks user records, statistics, log and carrier. Whether a type is served depends
 * on ctx_.userNumber, so tests that run several exchanges set it back to 0 or log somebody on
 * first. What the board has sent is drained between exchanges, so that each check sees the bytes
 * of its own packet. StreamClient answers while the board is still inside a stream, which a reply
 * typed beforehand could not do.
 */
#include "node/twc_session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "common/accounts/user_accounts.h"
#include "common/records/system_statistics.h"
#include "common/records/user_index.h"
#include "common/terminal/twc_packet.h"
#include "node/account_settings_fixture.h"
#include "node/caller_logoff.h"
#include "platform/record_file.h"

namespace quorim::node {
namespace {

// Every field ends in a NUL, the last one included: Fields({"1", "x"}) is the four bytes '1', 0,
// 'x', 0. Adding '\0' as a char appends it, where a "\0" literal would append nothing.
std::string Fields(std::initializer_list<std::string> fields) {
  std::string p;
  for (const std::string& f : fields) p += f + '\0';
  return p;
}

// One packet from the board with its framing already removed by DecodeTwcPacket.
struct Reply {
  int type;
  std::string payload;
};

// Adds the client's side to AccountFixture: typing packets, decoding replies, and looking at the
// files the board read or wrote.
class TwcSessionTest : public AccountFixture {
 protected:
  void SetUp() override {
    ctx_.emulation = 4;
    // The slash at the end is needed, since WorkFile and WorkBytes append the bare file name to
    // this path.
    ctx_.workDir = inst_.temp.string() + "/work1/";
    std::filesystem::create_directories(ctx_.workDir);
  }

  // The client sends a packet after the SYN the key source took; the board
  // serves it. Returns the type HandleTwcPacket reported.
  int Exchange(uint8_t type, const std::string& payload) { return ExchangeRaw(EncodeTwcPacket(type, payload).substr(1)); }
  // The bytes are queued before the board starts to read. A whole packet is therefore there at
  // once, while a shortened one ends only when a wait runs out. A result of 0 means that nothing
  // was served.
  int ExchangeRaw(const std::string& afterSyn) {
    Type(afterSyn);
    int type = 0;
    std::string data;
    HandleTwcPacket(session(), 0, type, data);
    return type;
  }
  // What the board sent back after its ETB, as packets; raw bytes that are
  // no packet end up in rest.
  std::vector<Reply> Replies(std::string* rest = nullptr) {
    // Takes the bytes sent since the last look, which is why loops call Replies even when they
    // ignore the result.
    std::string bytes = Sent();
    // A refused packet still gets its ETB, so no output at all is a failure. The return below
    // keeps bytes[0] from being read in an empty string.
    EXPECT_FALSE(bytes.empty());
    if (bytes.empty()) return {};
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]), kTwcEtb);
    std::string_view left = std::string_view(bytes).substr(1);
    std::vector<Reply> out;
    // Decoding stops at the first bytes that are no complete, valid packet; a lone CAN, for
    // instance, is left over and handed out through rest.
    while (!left.empty()) {
      const TwcDecoded d = DecodeTwcPacket(left);
      if (d.frame != TwcFrame::kOk) break;
      out.push_back({d.type, d.payload});
      left.remove_prefix(d.consumed);
    }
    if (rest) *rest = std::string(left);
    return out;
  }
  void WorkFile(const std::string& name, size_t size) {
    std::string bytes(size, '\0');
    // The bytes run 3, 10, 17 and so on, wrapping at 256, so data shifted by one byte does not
    // compare equal.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the board opens it.
    std::ofstream(ctx_.workDir + name, std::ios::binary) << bytes;
  }
  std::string WorkBytes(const std::string& name, size_t offset, size_t n) {
    std::ifstream in(ctx_.workDir + name, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string all((std::istreambuf_iterator<char>(in)), {});
    return all.substr(offset, n);
  }
  // Reads the statistics from disk at each call, so a check sees what was written and not a copy
  // held by the session.
  SystemStatistics Stats() {
    rec::RecordFile f;
    SystemStatistics t;
    EXPECT_TRUE(LoadSystemStatistics(ctx_.dataDir, f, t));
    return t;
  }
  // True when text is part of a logged line. The search covers whatever log_ has gathered, not
  // just the last exchange.
  bool Logged(const std::string& text) {
    for (const std::string& l : log_) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // Counts the records of the user file; a number whose user has level 0 still counts.
  int64_t UserCountNow() {
    rec::RecordFile f;
    int64_t n = 0;
    EXPECT_TRUE(OpenUserFile(ctx_.dataDir, f, &n));
    return n;
  }
  // Thirteen fields in the order the board expects: handle, real name, street, city, state, zip,
  // two phones, birth month, day and year, an empty field, and the client's version, which ends up
  // in the log.
  std::string SignUpPayload(const std::string& handle) {
    return Fields({handle, "Robert Smith", "1 Main Street", "Springfield", "IL", "62701", "555-1234",
                   "555-9876", "7", "14", "1971", "", "TWC 2.0"});
  }
};

// Bob and Bob2 are taken, so the board settles on Bob3. The user number is also 3, but for another
// reason: two records exist and the new one is appended.
TEST_F(TwcSessionTest, SignUpTakesTheNextFreeNumberedHandleAndLogsInByPacket) {
  ctx_.mainConfig.aliasesAllowed = 1;
  ctx_.mainConfig.newUserSecurity = 20;
  ctx_.mainConfig.newUserMinutes = 45;
  AddUsers({{"Bob", 50}, {"Bob2", 50}});
  ASSERT_EQ(Exchange(kTwcSignUpOrMenu, SignUpPayload("Bob")), kTwcSignUpOrMenu);
  const std::vector<Reply> r = Replies();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].type, kTwcLogin);
  // The reply's fields are user number, password and the handle actually given, which the client
  // cannot know beforehand.
  const std::vector<std::string> f = SplitTwcFields(r[0].payload);
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0], "3");
  EXPECT_EQ(f[2], "Bob3");
  // Eight is the handle's first letter plus the kTwcPasswordLetters (7) random ones.
  ASSERT_EQ(f[1].size(), 8u);
  EXPECT_EQ(f[1][0], 'B');
  for (char c : f[1]) EXPECT_TRUE(c >= 'A' && c <= 'Z') << f[1];
  EXPECT_EQ(ctx_.userNumber, 3);
  EXPECT_TRUE(session().isNewUser);

  const UserRecord u = Record(3);
  EXPECT_EQ(u.handle, "Bob3");
  EXPECT_EQ(u.realName, "Robert Smith");
  EXPECT_EQ(u.address, "1 Main Street");
  EXPECT_EQ(u.city, "Springfield");
  EXPECT_EQ(u.state, "IL");
  EXPECT_EQ(u.zip, "62701");
  EXPECT_EQ(u.phone1, "555-1234");
  EXPECT_EQ(u.phone2, "555-9876");
  EXPECT_EQ(u.birthMonth, 7);
  EXPECT_EQ(u.birthDay, 14);
  EXPECT_EQ(u.birthYear, 1971);
  // A flag letter stands at its own place in the alphabet, so F comes after five blanks.
  EXPECT_EQ(u.flagLetters, "     F");
  EXPECT_EQ(u.accessFlags, 0);
  EXPECT_EQ(u.securityLevel, 20);
  EXPECT_EQ(u.dailyTimeLimit, 45);
  EXPECT_EQ(u.emulation, 4);
  // decision: client passwords hashed.
  EXPECT_EQ(u.password, "");
  // The record's password field is blank, so the password from the reply has to match in the
  // store.
  EXPECT_EQ(store_->Check(3, f[1]), PasswordCheck::kMatch);
  EXPECT_EQ(FindUser(ctx_.dataDir, "Bob3"), 3);
  EXPECT_TRUE(Logged("TWC VER TWC 2.0"));
  EXPECT_TRUE(Logged("NEW USER"));

  // The password the reply carried logs the account in.
  ctx_.userNumber = 0;
  // With userNumber back at 0 the session counts as not logged in; otherwise the login packet
  // would not be served.
  ASSERT_EQ(Exchange(kTwcLogin, Fields({"3", f[1], "", "TWC 2.0"})), kTwcLogin);
  const std::vector<Reply> again = Replies();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].type, kTwcLogin);
  EXPECT_EQ(ctx_.userNumber, 3);
}

// Number 2 has level 0, which makes it free. Dora takes it over and the file keeps its three
// records.
TEST_F(TwcSessionTest, SignUpReusesADeletedNumber) {
  ctx_.mainConfig.aliasesAllowed = 1;
  AddUsers({{"Ann", 50}, {"Gone", 0}, {"Cy", 50}});
  ASSERT_EQ(Exchange(kTwcSignUpOrMenu, SignUpPayload("Dora")), kTwcSignUpOrMenu);
  ASSERT_EQ(Replies().size(), 1u);
  EXPECT_EQ(ctx_.userNumber, 2);
  EXPECT_EQ(Record(2).handle, "Dora");
  EXPECT_EQ(UserCountNow(), 3);
}

// aliasesAllowed is not set here, so the handle field is passed over for the real name. That name
// is taken already, and the numbering turns it into "Robert Smith2".
TEST_F(TwcSessionTest, SignUpWithoutAliasesTakesTheRealName) {
  AddUsers({{"Robert Smith", 50}});
  ASSERT_EQ(Exchange(kTwcSignUpOrMenu, SignUpPayload("ignored")), kTwcSignUpOrMenu);
  const std::vector<Reply> r = Replies();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(SplitTwcFields(r[0].payload).at(2), "Robert Smith2");
}

// decision: client sign-up checks.
TEST_F(TwcSessionTest, SignUpsTheTextSignUpWouldRefuseAreRefused) {
  // The entry is lower case and has to match inside "TheSysop", so both the case and the place in
  // the handle are ignored.
  std::ofstream(inst_.text / "trashcan.txt") << "sysop\r\n";
  // One reason for refusal per row. The closed-hours row relies on the fixture's clock standing
  // between 11:00 and 13:00, and 41 letters are one more than a handle's 40.
  const struct {
    const char* what;
    std::string handle;
    std::string newUserPassword;
    std::string closedFrom, closedUntil;
  } cases[] = {
      {"new-user password set", "Zed", "LETMEIN", "", ""},
      {"closed hours", "Zed", "", "11:00", "13:00"},
      {"deleted marker", kDeletedHandle, "", "", ""},
      {"not a letter first", "1Zed", "", "", ""},
      {"at sign", "Zed@home", "", "", ""},
      {"login word", "NEW", "", "", ""},
      {"network suffix", "Zed.UUCP", "", "", ""},
      {"trashcan", "TheSysop", "", "", ""},
      {"empty", "", "", "", ""},
      {"too long", std::string(41, 'z'), "", "", ""},
  };
  for (const auto& c : cases) {
    // Each row sets all the settings again, so that a password or closing time from an earlier row
    // cannot be what refuses this one.
    ctx_.mainConfig.aliasesAllowed = 1;
    ctx_.mainConfig.newUserPassword = c.newUserPassword;
    ctx_.mainConfig.closedFrom = c.closedFrom;
    ctx_.mainConfig.closedUntil = c.closedUntil;
    ctx_.userNumber = 0;
    Exchange(kTwcSignUpOrMenu, SignUpPayload(c.handle));
    std::string rest;
    EXPECT_TRUE(Replies(&rest).empty()) << c.what;
    // Nothing but the ETB goes back: no packet and no single byte such as CAN.
    EXPECT_TRUE(rest.empty()) << c.what;
    EXPECT_EQ(ctx_.userNumber, 0) << c.what;
    EXPECT_EQ(UserCountNow(), 0) << c.what;
  }
}

// decision: client fields cleaned.
TEST_F(TwcSessionTest, ControlCharactersNeverReachTheRecord) {
  ctx_.mainConfig.aliasesAllowed = 1;
  std::string payload = SignUpPayload("Eve\r\nCH 1 forged");
  ASSERT_EQ(Exchange(kTwcSignUpOrMenu, payload), kTwcSignUpOrMenu);
  ASSERT_EQ(Replies().size(), 1u);
  // CR and LF are dropped and the text around them is joined. A line break kept in a handle would
  // split the lines it is printed or logged in.
  EXPECT_EQ(Record(1).handle, "EveCH 1 forged");
}

// decision: client password random.
TEST_F(TwcSessionTest, PasswordsComeFromTheRandomSource) {
  std::set<std::string> seen;
  // The set drops duplicates, so a size of 20 means that all differ. Seven letters give 26^7,
  // about 8 billion, passwords, so a chance repeat among 20 is practically ruled out.
  for (int i = 0; i < 20; ++i) {
    const std::string p = NewTwcPassword("zed");
    ASSERT_EQ(p.size(), 8u);
    EXPECT_EQ(p[0], 'Z');
    seen.insert(p);
  }
  EXPECT_EQ(seen.size(), 20u);  // the same clock would give the same password
}

TEST_F(TwcSessionTest, LoginAgainstThePasswordStore) {
  AddUsers({{"Ann", 50}, {"Banned", 0}});
  ASSERT_TRUE(store_->Set(1, "SECRET"));
  ASSERT_TRUE(store_->Set(2, "SECRET"));
  // Two kinds of failure: a number that can be looked up gets a refusal packet whatever the cause,
  // while one containing % or & gets no reply.
  const struct {
    const char* what;
    std::string number, password;
    int replyType;  // 0: no reply at all
    int32_t user;
  } cases[] = {
      {"wrong password", "1", "WRONG", kTwcLoginRefused, 0},
      {"level 0", "2", "SECRET", kTwcLoginRefused, 0},
      {"no such user", "3", "SECRET", kTwcLoginRefused, 0},
      {"user 0", "0", "SECRET", kTwcLoginRefused, 0},
      {"percent", "1%", "SECRET", 0, 0},
      {"ampersand", "&1", "SECRET", 0, 0},
      {"right", "1", "SECRET", kTwcLogin, 1},
  };
  for (const auto& c : cases) {
    // Each row starts from nobody logged in. Emulation 1 makes the change to 4 visible, and
    // without the counter's reset the third refused row would end the call.
    ctx_.userNumber = 0;
    ctx_.emulation = 1;
    session().twcFailedLogins = 0;
    // The reported type says that a login packet was handled, not that the login succeeded, so
    // refused rows return kTwcLogin as well.
    ASSERT_EQ(Exchange(kTwcLogin, Fields({c.number, c.password, "", "TWC 2.0"})), kTwcLogin) << c.what;
    const std::vector<Reply> r = Replies();
    if (c.replyType == 0) {
      EXPECT_TRUE(r.empty()) << c.what;
    } else {
      ASSERT_EQ(r.size(), 1u) << c.what;
      EXPECT_EQ(r[0].type, c.replyType) << c.what;
      if (c.replyType == kTwcLoginRefused) {
        EXPECT_EQ(r[0].payload, "") << c.what;
      }
    }
    EXPECT_EQ(ctx_.userNumber, c.user) << c.what;
  }
  // Only the last row logs in, and each row starts with emulation 1, so the 4 comes from that
  // login.
  EXPECT_EQ(ctx_.emulation, 4);
  EXPECT_TRUE(Logged("User #1 INVALID PASSWORD"));
  // The reply repeats the password sent, never one read from a record.
  ctx_.userNumber = 0;
  // The store holds "SECRET" and the packet says "secret": the login succeeds whatever the case,
  // and the reply shows the spelling that was sent.
  Exchange(kTwcLogin, Fields({"1", "secret", "", "v"}));
  const std::vector<Reply> r = Replies();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].payload, Fields({"1", "secret", "Ann"}));
}

// The password lies in clear in the record and the store has none for this user. The login accepts
// it, moves it to the store as a hash and blanks the field.
TEST_F(TwcSessionTest, AClearPasswordOfAnOldRecordIsHashedAtItsFirstPacketLogin) {
  AddUsers({{"Old", 50}});
  UserRecord u = Record(1);
  u.password = "OLDPASS";
  ASSERT_TRUE(WriteUserRecord(session(), 1, u));
  ASSERT_EQ(Exchange(kTwcLogin, Fields({"1", "OLDPASS", "", "v"})), kTwcLogin);
  ASSERT_EQ(Replies().at(0).type, kTwcLogin);
  EXPECT_EQ(Record(1).password, "");
  EXPECT_EQ(store_->Check(1, "OLDPASS"), PasswordCheck::kMatch);
}

// decision: client login tries.
TEST_F(TwcSessionTest, TheThirdFailedLoginEndsTheCall) {
  AddUsers({{"Ann", 50}});
  ASSERT_TRUE(store_->Set(1, "SECRET"));
  // Two failures leave the carrier up; the third reaches kTwcLoginTries and drops it.
  for (int i = 0; i < 2; ++i) {
    Exchange(kTwcLogin, Fields({"1", "NO", "", "v"}));
    Replies();
    EXPECT_TRUE(keys_->CheckCarrier());
  }
  Exchange(kTwcLogin, Fields({"1", "NO", "", "v"}));
  EXPECT_FALSE(keys_->CheckCarrier());
}

TEST_F(TwcSessionTest, TypesAreServedOnlyInTheirState) {
  AddUsers({{"Ann", 50}});
  ASSERT_TRUE(store_->Set(1, "SECRET"));
  // The file exists, so the refusal below comes from the login state and not from a missing file.
  WorkFile("A.TXT", 10);
  // Nobody logged in: no files, no disconnect.
  EXPECT_EQ(Exchange(kTwcFileChunk, Fields({"A.TXT", "0"})), 0);
  EXPECT_TRUE(Replies().empty());
  EXPECT_EQ(Exchange(kTwcDisconnect, ""), 0);
  EXPECT_TRUE(keys_->CheckCarrier());
  // Logged in: no second login or sign-up.
  LogOn(1);
  // Number and password are right, which leaves the existing login as the reason for the 0.
  EXPECT_EQ(Exchange(kTwcLogin, Fields({"1", "SECRET", "", "v"})), 0);
  EXPECT_TRUE(Replies().empty());
  EXPECT_EQ(Exchange(kTwcSignUpOrMenu, SignUpPayload("Zed")), 0);
  EXPECT_TRUE(Replies().empty());
  EXPECT_EQ(UserCountNow(), 1);
}

TEST_F(TwcSessionTest, MalformedOrLatePacketsAreRefusedAndNothingIsServed) {
  AddUsers({{"Ann", 50}});
  LogOn(1);
  WorkFile("A.TXT", 10);
  const std::string good = EncodeTwcPacket(kTwcFileChunk, Fields({"A.TXT", "0"})).substr(1);
  // Takes the packet by value, so good stays whole for the other rows. With the SYN gone, index 1
  // is the repeated type and index 4 starts the repeated length.
  auto with = [](std::string p, size_t at, char c) {
    p[at] = c;
    return p;
  };
  const struct {
    const char* what;
    std::string afterSyn;
  } cases[] = {
      {"nothing at all", ""},
      {"header cut", good.substr(0, 5)},
      {"payload cut", good.substr(0, 10)},
      {"checksum missing", good.substr(0, good.size() - 1)},
      {"second type differs", with(good, 1, 105)},
      {"second length differs", with(good, 4, 9)},
      {"bad checksum", with(good, good.size() - 1, 0)},
      {"type 0", EncodeTwcPacket(0, "").substr(1)},
      {"type the board only sends", EncodeTwcPacket(kTwcLoginRefused, "").substr(1)},
      {"unknown type", EncodeTwcPacket(200, "x").substr(1)},
  };
  for (const auto& c : cases) {
    // The shortened rows return once the wait for the missing part has run out.
    EXPECT_EQ(ExchangeRaw(c.afterSyn), 0) << c.what;
    std::string rest;
    EXPECT_TRUE(Replies(&rest).empty()) << c.what;
    EXPECT_TRUE(rest.empty()) << c.what;
    // A refused packet may leave unread bytes on the line, and the next row would start with them.
    keys_->out().context().serialHandle->PurgeInput();
  }
  EXPECT_EQ(Record(1).downloads, 0);
  // Ten bad packets in a row do not cost the caller the connection.
  EXPECT_TRUE(keys_->CheckCarrier());
}

// 3000 bytes make chunks at 0, 1024 and 2048, the last with 952 bytes. The chunk at 1024 is never
// asked for, so it is serving the last chunk that counts the download, not having served them all.
TEST_F(TwcSessionTest, ChunksOfAFileAndTheDownloadCountedOnce) {
  AddUsers({{"Ann", 50}});
  LogOn(1);
  WorkFile("DATA.BIN", 3000);
  ASSERT_EQ(Exchange(kTwcFileChunk, Fields({"DATA.BIN", "0"})), kTwcFileChunk);
  std::vector<Reply> r = Replies();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].type, kTwcFileChunk);
  EXPECT_EQ(r[0].payload, TwcFileData(0, WorkBytes("DATA.BIN", 0, 1024)));
  EXPECT_EQ(Record(1).downloads, 0);

  // The last chunk counts the download; asking for it again does not.
  for (int i = 0; i < 2; ++i) {
    // The name is now in lower case and still finds DATA.BIN; the log line below shows it as
    // requested.
    ASSERT_EQ(Exchange(kTwcFileChunk, Fields({"data.bin", "2048"})), kTwcFileChunk);
    r = Replies();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].payload, TwcFileData(2048, WorkBytes("DATA.BIN", 2048, 952)));
  }
  // decision: client download counted once.
  EXPECT_EQ(Record(1).downloads, 1);
  // Whole kilobytes are counted: 3000 / 1024 is 2.9 and becomes 2.
  EXPECT_EQ(Record(1).downloadKb, 2);
  EXPECT_EQ(Stats().downloadsTotal, 1);
  EXPECT_EQ(Stats().downloadsToday, 1);
  EXPECT_TRUE(Logged("TWC XFER data.bin 3000 bytes"));

  // Offsets the file does not have.
  for (const char* offset : {"3000", "5000", "-1", "1%", "&"}) {
    // Offset 3000 equals the size and so lies one past the last byte, 2999. The last two are not
    // plain numbers.
    Exchange(kTwcFileChunk, Fields({"DATA.BIN", offset}));
    EXPECT_TRUE(Replies().empty()) << offset;
  }
  // Missing and empty files.
  WorkFile("EMPTY", 0);
  // An empty file has no valid offset, not even 0.
  for (const char* name : {"NONE.ZIP", "EMPTY"}) {
    Exchange(kTwcFileChunk, Fields({name, "0"}));
    EXPECT_TRUE(Replies().empty()) << name;
  }
}

// decision: client file names.
TEST_F(TwcSessionTest, RequestsCannotLeaveTheWorkDirectory) {
  AddUsers({{"Ann", 50}});
  LogOn(1);
  // The file really exists one level above the work directory, so "../SECRET.TXT" names something
  // readable and its refusal cannot be mistaken for a missing file.
  std::ofstream(inst_.temp / "SECRET.TXT") << "not for callers";
  // Backslashes and drive letters are refused on systems too where they are ordinary characters of
  // a name.
  for (const std::string& name : std::vector<std::string>{"../SECRET.TXT", "..", ".", "/etc/passwd", "..\\SECRET.TXT", "a\\b", "C:SECRET.TXT", "", "-rf",
        std::string("A\x01", 2)}) {
    for (uint8_t type : {kTwcFileChunk, kTwcFileStream}) {
      EXPECT_FALSE(TwcFileNameRefusal(name).empty()) << name;
      Exchange(type, Fields({name, "0"}));
      std::string rest;
      EXPECT_TRUE(Replies(&rest).empty()) << name;
      EXPECT_TRUE(rest.empty()) << name;
    }
  }
  EXPECT_EQ(TwcFileNameRefusal("FILE.ZIP"), "");
  // Two dots inside a name are allowed; ".." is refused as a whole name.
  EXPECT_EQ(TwcFileNameRefusal("a..b"), "");
}

// Downloads cost credits and the user has none. Even 100 bytes, less than one kilobyte, are
// refused, and the answer is a bare CAN, which Replies leaves in rest.
TEST_F(TwcSessionTest, NoCreditsLeftGetsCan) {
  ctx_.mainConfig.creditsPerDownloadKb = 1;
  AddUsers({{"Ann", 50}});
  LogOn(1);
  WorkFile("DATA.BIN", 100);
  Exchange(kTwcFileChunk, Fields({"DATA.BIN", "0"}));
  std::string rest;
  EXPECT_TRUE(Replies(&rest).empty());
  EXPECT_EQ(rest, std::string(1, static_cast<char>(kTwcCan)));
}

// A client that answers each file packet with the next byte of answers
// (repeating the last).
class StreamClient {
 public:
  // The callback runs while the board is sending, inside HandleTwcPacket. It captures this, so the
  // client has to outlive the exchange.
  StreamClient(MemoryLine* line, std::string answers) : line_(line), answers_(std::move(answers)) {
    line_->OnReceive([this](const uint8_t* d, size_t n) {
      buffer_.append(reinterpret_cast<const char*>(d), n);
      while (true) {
        // Whatever comes before a SYN, such as the ETB, is thrown away.
        const size_t syn = buffer_.find(static_cast<char>(kTwcSyn));
        if (syn == std::string::npos) {
          buffer_.clear();
          return;
        }
        buffer_.erase(0, syn);
        const TwcDecoded p = DecodeTwcPacket(buffer_);
        // An incomplete packet stays in buffer_ until more bytes arrive.
        if (p.frame != TwcFrame::kOk) return;
        // The packet is removed and recorded before the answer goes out, so whatever the Write
        // sets off finds the buffer in order.
        buffer_.erase(0, p.consumed);
        packets.push_back(p.payload);
        // With the answers "\x06\x18" the first packet gets ACK and each later one CAN.
        const char a = answers_[std::min(packets.size() - 1, answers_.size() - 1)];
        if (a != ' ') line_->Write(std::string(1, a));
      }
    });
  }
  // Payloads in the order received; a packet sent again is a further entry.
  std::vector<std::string> packets;

 private:
  MemoryLine* line_;
  std::string answers_;  // ' ' is silence
  std::string buffer_;
};

// 5000 bytes go out as 2048, 2048 and 904, each packet waiting for its ACK.
TEST_F(TwcSessionTest, StreamSendsTheFileInPacketsAndCountsOneDownload) {
  ctx_.mainConfig.creditsPerDownloadKb = 2;
  AddUsers({{"Ann", 50}});
  UserRecord u = Record(1);
  u.credits = 100;
  ASSERT_TRUE(WriteUserRecord(session(), 1, u));
  LogOn(1);
  WorkFile("DATA.BIN", 5000);
  StreamClient client(pair_.b.get(), "\x06");
  ASSERT_EQ(Exchange(kTwcFileStream, Fields({"DATA.BIN", "0"})), kTwcFileStream);
  ASSERT_EQ(client.packets.size(), 3u);
  EXPECT_EQ(client.packets[0], TwcFileData(0, WorkBytes("DATA.BIN", 0, 2048)));
  EXPECT_EQ(client.packets[1], TwcFileData(2048, WorkBytes("DATA.BIN", 2048, 2048)));
  EXPECT_EQ(client.packets[2], TwcFileData(4096, WorkBytes("DATA.BIN", 4096, 904)));
  EXPECT_EQ(Record(1).downloads, 1);
  EXPECT_EQ(Record(1).downloadKb, 4);
  // 5000 bytes are 4 whole kilobytes; at 2 credits each, 100 - 8 leaves 92.
  EXPECT_EQ(Record(1).credits, 92);
  EXPECT_EQ(Stats().downloadsTotal, 1);
  EXPECT_TRUE(Logged("TWC XFER DATA.BIN 5000 bytes"));
}

TEST_F(TwcSessionTest, StreamFromAnOffsetAndStreamsThatEndWithoutCounting) {
  AddUsers({{"Ann", 50}});
  LogOn(1);
  WorkFile("DATA.BIN", 5000);
  // From 4000 the remaining 1000 bytes fit one packet, and reaching the end counts although the
  // start was skipped. Three failures on one packet end the stream. Two failures and then ACKs
  // make 5 packets: the first sent three times, then the other two.
  const struct {
    const char* what;
    std::string answers;
    std::string offset;
    size_t packets;
    int downloads;
  } cases[] = {
      {"from 4000", "\x06", "4000", 1, 1},
      {"CAN after the first", "\x06\x18", "0", 2, 0},
      {"silence: sent three times", " ", "0", 3, 0},
      {"noise: sent three times", "x", "0", 3, 0},
      {"two failures then ACKs", "  \x06", "0", 5, 1},
  };
  for (const auto& c : cases) {
    // Without this the last row would count nothing, because the first row has already counted
    // DATA.BIN in this session.
    session().twcCountedFiles.clear();
    UserRecord u = Record(1);
    u.downloads = 0;
    ASSERT_TRUE(WriteUserRecord(session(), 1, u));
    StreamClient client(pair_.b.get(), c.answers);
    Exchange(kTwcFileStream, Fields({"DATA.BIN", c.offset}));
    EXPECT_EQ(client.packets.size(), c.packets) << c.what;
    EXPECT_EQ(Record(1).downloads, c.downloads) << c.what;
    // Empties the line, so the next row does not start with this stream's bytes.
    Sent();
  }
}

TEST_F(TwcSessionTest, StreamEndsWhenTheCarrierGoes) {
  AddUsers({{"Ann", 50}});
  LogOn(1);
  WorkFile("DATA.BIN", 5000);
  pair_.b->OnReceive([this](const uint8_t* d, size_t n) {
    // The client hangs up on the first packet without answering it, so the board is waiting for a
    // reply when the carrier goes.
    if (std::string_view(reinterpret_cast<const char*>(d), n).find(static_cast<char>(kTwcSyn)) != std::string::npos) {
      pair_.b->SetDtr(false);
    }
  });
  Exchange(kTwcFileStream, Fields({"DATA.BIN", "0"}));
  EXPECT_EQ(Record(1).downloads, 0);
}

TEST_F(TwcSessionTest, DisconnectHangsUp) {
  AddUsers({{"Ann", 50}});
  LogOn(1);
  ASSERT_EQ(Exchange(kTwcDisconnect, ""), kTwcDisconnect);
  EXPECT_TRUE(Logged("TWC DISC"));
  EXPECT_FALSE(keys_->CheckCarrier());
  // The far end sees the hang-up as well, so the line itself was dropped.
  EXPECT_FALSE(pair_.b->Carrier());
}

TEST_F(TwcSessionTest, SendAndMenuFilesBelowTheLimit) {
  int type = kTwcLoginRefused;
  std::string data;
  // Mode 1 answers no SYN, so the packet goes out without an ETB before it.
  HandleTwcPacket(session(), 1, type, data);
  EXPECT_EQ(Sent(), EncodeTwcPacket(kTwcLoginRefused, ""));

  const std::string menu = inst_.text.string() + "/MAIN.TWC";
  // 8191 is the largest size sent. 8192 equals kTwcMenuFileLimit and sends nothing, though type is
  // still changed.
  for (size_t size : {size_t{1}, size_t{8191}, size_t{8192}}) {
    std::ofstream(menu, std::ios::binary) << std::string(size, 'm');
    type = 0;
    data = menu;
    HandleTwcPacket(session(), 2, type, data);
    EXPECT_EQ(type, kTwcSignUpOrMenu);
    EXPECT_EQ(Sent(), size < 8192 ? EncodeTwcPacket(kTwcSignUpOrMenu, std::string(size, 'm')) : "") << size;
  }
  data = inst_.text.string() + "/NONE.TWC";
  HandleTwcPacket(session(), 2, type, data);
  EXPECT_EQ(Sent(), "");
}

TEST_F(TwcSessionTest, HooksServeTheSynAndTheMenuDisplay) {
  InstallTwcHooks(session());
  AddUsers({{"Ann", 50}});
  ASSERT_TRUE(store_->Set(1, "SECRET"));
  std::ofstream(inst_.text / "MAIN.TWC") << "menu";
  out_->ShowMenuFile("MAIN");
  EXPECT_EQ(Sent(), EncodeTwcPacket(kTwcSignUpOrMenu, "menu"));
  // The SYN stays on this time, because the key source has to notice it and call the hook.
  Type(EncodeTwcPacket(kTwcLogin, Fields({"1", "SECRET", "", "v"})));
  // The packet is used up inside GetKey and produces no key, hence -1.
  EXPECT_EQ(keys_->GetKey(), -1);
  EXPECT_EQ(ctx_.userNumber, 1);
}

TEST_F(TwcSessionTest, LogoffTellsTheClient) {
  AddUsers({{"Ann", 50}});
  LogOn(1);
  LogOffCaller(session());
  // The packet is searched for within the output, so other text sent at logoff does not matter.
  EXPECT_NE(Sent().find(EncodeTwcPacket(kTwcDisconnect, "")), std::string::npos);
  EXPECT_FALSE(keys_->CheckCarrier());
}

}  // namespace
}  // namespace quorim::node
