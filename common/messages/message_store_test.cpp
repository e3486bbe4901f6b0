/*
 * Posts messages into a throwaway installation on disk and reads the resulting files back to check
 * serials, stored headers and texts, routing and queues. The fixture fills a channel context,
 * Use() selects a base and resets the sender, SaveMessage() does the work, and Headers(), TextOf()
 * and Queue() decode what reached the disk. SaveMessage() changes both the request and
 * ctx_.header, so a saving test calls Use() first and may inspect both afterwards. The QueueParse
 * and DatabaseNetworks tests work on bytes in memory and need no fixture.
 */
#include "common/messages/message_store.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "common/base/text_util.h"
#include "common/records/user_record.h"
#include "platform/record.h"
#include "testing/temp_tree.h"

namespace quorim {
namespace {

class MessageStoreTest : public ::testing::Test {
 protected:
  MessageStoreTest() {
    ctx_.mainDir = inst_.home.string() + "/";
    ctx_.dataDir = inst_.data.string() + "/";
    ctx_.controlDir = inst_.control.string() + "/";
    ctx_.databaseDir = inst_.database.string();
    // The tests address local mail to "42", so this number decides which recipients count as being
    // on this system.
    ctx_.systemId = 42;
    ctx_.mainConfig.timeZone = "pm Pacific";
    locks_ = std::make_unique<SharedLocks>(ctx_.controlDir, 1);
  }

  std::string Data(const std::string& name) { return ctx_.dataDir + name; }
  std::string Base(const std::string& name) { return ctx_.databaseDir + "/" + name; }
  std::string Read(const std::string& path) {
    std::string s;
    ReadFile(path, s);
    return s;
  }
  // The counter file holds the next serial to hand out, not the last one used. A missing or short
  // file reads as 0, which is never a valid serial.
  int32_t StoredSerial() {
    std::string s = Read(Data("DBSEQ.DAT"));
    return s.size() >= 4 ? rec::GetI32(reinterpret_cast<const uint8_t*>(s.data())) : 0;
  }
  // Records are appended, so user numbers follow the order of the calls: the first user added is
  // 1, the second 2. A failed ASSERT here only leaves this helper; the calling test goes on.
  void AddUser(const std::string& handle, const UserRecord* forward = nullptr) {
    rec::RecordFile f;
    ASSERT_TRUE(OpenUserFile(ctx_.dataDir, f));
    UserRecord u = forward ? *forward : UserRecord{};
    u.handle = handle;
    IoStatus s;
    ASSERT_GT(f.Append(u, &s), 0) << s.message;
  }
  // Starts from a blank definition and header each time, so nothing SaveMessage() left in ctx_
  // from an earlier post leaks into the next one.
  void Use(const std::string& base, int16_t privateArea = 0, int16_t validation = 0) {
    ctx_.currentDatabase = DatabaseDefinition{};
    ctx_.currentDatabase.baseName = base;
    ctx_.currentDatabase.privateArea = privateArea;
    ctx_.currentDatabase.networkValidation = validation;
    ctx_.header = MessageHeader{};
    ctx_.header.fromUser = 7;
    ctx_.header.fromName = "Sender";
    ctx_.header.fromAddress = "42";
    ctx_.header.fromNetwork = 1;
  }
  // Record numbers are 1-based. A base that cannot be opened gives an empty list, which lets the
  // routing cases treat "no such base yet" and "nothing stored" alike.
  std::vector<MessageHeader> Headers(const std::string& base) {
    std::vector<MessageHeader> out;
    rec::RecordFile f;
    int64_t n = 0;
    if (!OpenBaseHeaders(ctx_.databaseDir, base, f, &n)) return out;
    for (int64_t i = 1; i <= n; ++i) {
      MessageHeader h;
      EXPECT_TRUE(f.Read(i, h));
      out.push_back(h);
    }
    return out;
  }
  // bodyOffset counts from 1, so offset 5 with length 3 is substr(4, 3) and needs a file of at
  // least 7 bytes. The marker text makes a bad header fail the comparison instead of throwing from
  // substr.
  std::string TextOf(const std::string& base, const MessageHeader& h) {
    std::string bin = Read(Base(base + ".BIN"));
    if (h.bodyOffset < 1 || static_cast<size_t>(h.bodyOffset - 1 + h.bodyLength) > bin.size()) {
      return "<out of range>";
    }
    return bin.substr(static_cast<size_t>(h.bodyOffset - 1), static_cast<size_t>(h.bodyLength));
  }
  // Also demands that the queue parses to its end, so a test that only counts entries still
  // notices a damaged tail.
  std::vector<QueuedMessage> Queue(const std::string& name) {
    QueueContents q;
    EXPECT_TRUE(ReadQueueFile(Data(name), q));
    EXPECT_TRUE(q.complete) << name;
    return q.entries;
  }

  // Order matters: inst_ is built from tree_, and the constructor body then takes its paths from
  // inst_. Destruction runs backwards, so the locks go before the directories they live in.
  testing::TempTree tree_;
  testing::TestInstallation inst_{tree_};
  ChannelContext ctx_;
  std::unique_ptr<SharedLocks> locks_;
};

TEST_F(MessageStoreTest, SerialsStartAtOneAndWrapAfterTheLast) {
  int32_t serial = 0;
  ASSERT_TRUE(AllocateMessageSerial(ctx_.dataDir, *locks_, serial));
  EXPECT_EQ(serial, 1);
  EXPECT_EQ(StoredSerial(), 2);

  uint8_t last[4];
  rec::PutI32(last, kLastMessageSerial);
  // With the last serial stored, the call must still hand it out and leave 1 behind for the next
  // caller.
  ASSERT_TRUE(RewriteFile(Data("DBSEQ.DAT"), std::string_view(reinterpret_cast<char*>(last), 4)));
  ASSERT_TRUE(AllocateMessageSerial(ctx_.dataDir, *locks_, serial));
  EXPECT_EQ(serial, kLastMessageSerial);
  EXPECT_EQ(StoredSerial(), 1);

  // A damaged counter starts again at 1 rather than handing out 0 or less.
  rec::PutI32(last, -5);
  ASSERT_TRUE(RewriteFile(Data("DBSEQ.DAT"), std::string_view(reinterpret_cast<char*>(last), 4)));
  ASSERT_TRUE(AllocateMessageSerial(ctx_.dataDir, *locks_, serial));
  EXPECT_EQ(serial, 1);
}

// The base is given in lower case but its files and the stored baseName are in upper case.
TEST_F(MessageStoreTest, AReplyInANetworkedBaseIsStoredAndSpooledAsTheSameEntry) {
  Use("general");
  SaveMessageRequest r;
  r.title = "Re: hello";
  r.replyToSerial = 9;
  r.replyToSystem = 3;
  r.downloadCount = 0;
  SaveMessageResult done;
  ASSERT_TRUE(SaveMessage(ctx_, *locks_, r, "Hi there\r\n", &done));
  EXPECT_TRUE(done.stored);
  EXPECT_EQ(done.record, 1);
  // The file is exactly one header long, so there is no preamble and record 1 begins at byte 0.
  EXPECT_EQ(std::filesystem::file_size(Base("GENERAL.DAT")), kMessageHeaderSize);

  std::vector<MessageHeader> stored = Headers("GENERAL");
  ASSERT_EQ(stored.size(), 1u);
  const MessageHeader& h = stored[0];
  EXPECT_EQ(h.serial, 1);
  EXPECT_EQ(h.baseName, "GENERAL");
  EXPECT_EQ(h.fromName, "Sender");
  EXPECT_EQ(h.replyToSerial, 9);
  EXPECT_EQ(TextOf("GENERAL", h), "Hi there\r\n");
  // "pm Pacific" is 10 characters, the configured time zone text, and must end the date. A date
  // shorter than that would make substr throw.
  EXPECT_EQ(h.dateText.substr(h.dateText.size() - 10), "pm Pacific");

  std::vector<QueuedMessage> spool = Queue("SPOOL.NET");
  ASSERT_EQ(spool.size(), 1u);
  EXPECT_EQ(spool[0].header.serial, h.serial);
  EXPECT_EQ(spool[0].header.fromName, h.fromName);
  // The spooled header keeps the offset into the base's .BIN file; it does not say where the body
  // lies in the queue, where the text follows its own header.
  EXPECT_EQ(spool[0].header.bodyOffset, h.bodyOffset);
  EXPECT_EQ(spool[0].body, "Hi there\r\n");
}

// One save and where it must end up: the base and its flags, the address on the request, the
// recipient's forwarding, then the expected store and queue.
struct RouteCase {
  const char* name;
  const char* base;
  int16_t privateArea;
  int16_t validation;
  int16_t toNetwork;
  const char* toSystem;
  int forward;  // 0 none, 1 to a local user, 2 to another system
  bool stored;
  const char* queue;  // "" = not queued
};

// Adds the parameter to the message fixture, so each route runs in a fresh installation with empty
// queues.
class RoutingTest : public MessageStoreTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(RoutingTest, EachKindOfSaveLandsWhereItsReadersLook) {
  const RouteCase& c = GetParam();
  UserRecord fwd;
  if (c.forward == 1) {
    fwd.forwardOn = 1;
    fwd.forwardUser = 1;
    fwd.forwardName = "Sysop";
    fwd.forwardAddress = "42";
    fwd.forwardNetwork = 1;
  } else if (c.forward == 2) {
    fwd.forwardOn = 1;
    fwd.forwardUser = 5;
    fwd.forwardName = "Far Away";
    fwd.forwardAddress = "1:2/3";
    fwd.forwardNetwork = 4;
  }
  // Sysop must be added first: the local forwarding case points at user 1, and the request below
  // addresses Reader as user 2.
  AddUser("Sysop");
  AddUser("Reader", &fwd);
  Use(c.base, c.privateArea, c.validation);
  SaveMessageRequest r;
  r.toName = "Reader";
  r.toUser = 2;
  r.toSystem = c.toSystem;
  r.toNetwork = c.toNetwork;
  r.title = "routed";
  ASSERT_TRUE(SaveMessage(ctx_, *locks_, r, "text\r\n"));

  std::string base = ToUpperAscii(c.base);
  EXPECT_EQ(Headers(base).size(), c.stored ? 1u : 0u);
  for (const char* q : {"SPOOL.NET", "VALIDATE.0"}) {
    // Both queues are checked for every route, so a message in the wrong one fails too. With queue
    // "" neither name matches and both must be empty.
    EXPECT_EQ(Queue(q).size(), std::string(c.queue) == q ? 1u : 0u) << q;
  }
  // Forwarding rewrites the address in the header and also the user number in the caller's
  // request: for the remote case r.toUser goes from 2 to 5.
  if (c.forward != 0) {
    MessageHeader h = ctx_.header;
    EXPECT_EQ(h.toName, fwd.forwardName);
    EXPECT_EQ(h.toAddress, fwd.forwardAddress);
    EXPECT_EQ(h.toNetwork, fwd.forwardNetwork);
    EXPECT_EQ(r.toUser, fwd.forwardUser);
  }
}

// Without the private flag a message is stored and also queued, to VALIDATE.0 when validation is
// set and to SPOOL.NET otherwise. Private mail is either stored here or spooled for elsewhere,
// never both. The " 42 " case shows that blanks around the system number do not make it a remote
// address.
INSTANTIATE_TEST_SUITE_P(
    Routes, RoutingTest,
    ::testing::Values(
        RouteCase{"Networked", "general", 0, 0, 1, "42", 0, true, "SPOOL.NET"},
        RouteCase{"NetworkedValidated", "general", 0, 1, 1, "42", 0, true, "VALIDATE.0"},
        RouteCase{"EmailLocal", "email", 1, 0, 1, "42", 0, true, ""},
        RouteCase{"EmailElsewhere", "email", 1, 0, 4, "1:2/3", 0, false, "SPOOL.NET"},
        RouteCase{"EmailForwardedLocally", "email", 1, 0, 1, "42", 1, true, ""},
        // Decision: mail forwarded to another system is queued for it, not
        // stored where no local reader looks.
        RouteCase{"EmailForwardedAway", "email", 1, 0, 1, "42", 2, false, "SPOOL.NET"},
        RouteCase{"OneLinerLocal", "oneline", 1, 0, 1, " 42 ", 0, true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Only one user exists, so number 99 is past the end; the request is changed to user 1 and the
// name is taken from that user's record.
TEST_F(MessageStoreTest, ARecipientPastTheUserCountGoesToTheSysop) {
  AddUser("Sysop");
  Use("EMAIL", 1);
  SaveMessageRequest r;
  r.toUser = 99;
  r.toSystem = "42";
  ASSERT_TRUE(SaveMessage(ctx_, *locks_, r, "x\r\n"));
  EXPECT_EQ(r.toUser, 1);
  EXPECT_EQ(Headers("EMAIL").at(0).toName, "Sysop");
}

TEST_F(MessageStoreTest, EmptyOrOverlongTextsAreSavedAsOneEmptyLine) {
  Use("GENERAL");
  // The limit is 32000 bytes: 0 and 32001 are both replaced by a bare line end, while exactly
  // 32000 is kept in full below.
  for (std::string body : {std::string(), std::string(32001, 'x')}) {
    SaveMessageRequest r;
    ASSERT_TRUE(SaveMessage(ctx_, *locks_, r, body));
  }
  SaveMessageRequest r;
  ASSERT_TRUE(SaveMessage(ctx_, *locks_, r, std::string(32000, 'y')));
  std::vector<MessageHeader> h = Headers("GENERAL");
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(TextOf("GENERAL", h[0]), "\r\n");
  EXPECT_EQ(TextOf("GENERAL", h[1]), "\r\n");
  EXPECT_EQ(TextOf("GENERAL", h[2]).size(), 32000u);
  // The two replaced texts take 2 bytes each, at offsets 1 and 3, so the third starts at 5.
  EXPECT_EQ(h[2].bodyOffset, 5);
}

// The base name becomes part of a path, so separators, an empty name, a blank inside and an
// 11-character name must all be refused before anything is written.
TEST_F(MessageStoreTest, ABaseNameThatIsNoFileNameIsRefused) {
  for (const char* name : {"../USERS", "A/B", "", "TOOLONGNAME", "X Y"}) {
    Use(name);
    SaveMessageRequest r;
    EXPECT_FALSE(SaveMessage(ctx_, *locks_, r, "x\r\n")) << name;
  }
  std::vector<std::string> v;
  EXPECT_FALSE(LoadDatabaseNetworks(ctx_.databaseDir, "..", 3, v));
}

TEST(QueueParse, EntriesAreReadInOrderAndABadOneKeepsTheTail) {
  MessageHeader a, b, bad;
  a.serial = 1;
  a.bodyLength = 3;
  b.serial = 2;
  b.bodyLength = 0;  // an empty text at the very end is still an entry
  bad.serial = 3;
  bad.bodyLength = 32001;
  // An entry is the encoded header followed by its body, so eb is a header alone.
  std::vector<uint8_t> ea = EncodeQueueEntry(a, "abc"), eb = EncodeQueueEntry(b, "");

  std::vector<uint8_t> good = ea;
  good.insert(good.end(), eb.begin(), eb.end());
  QueueContents q = ParseQueue(good);
  EXPECT_TRUE(q.complete);
  ASSERT_EQ(q.entries.size(), 2u);
  EXPECT_EQ(q.entries[0].body, "abc");
  EXPECT_EQ(q.entries[1].header.serial, 2);

  std::vector<uint8_t> broken = ea;
  // Encoded as a bare header because its length is over the limit; the parser has to stop at the
  // length itself.
  std::vector<uint8_t> eBad = rec::EncodeNew(MessageHeader::Layout(), bad);
  broken.insert(broken.end(), eBad.begin(), eBad.end());
  broken.insert(broken.end(), eb.begin(), eb.end());
  q = ParseQueue(broken);
  EXPECT_FALSE(q.complete);
  EXPECT_EQ(q.entries.size(), 1u);
  // badOffset is where the unreadable entry begins, here right after ea. The valid eb behind it is
  // not picked up, since the bad length leaves no way to find the next entry.
  EXPECT_EQ(q.badOffset, ea.size());

  // One byte short of "abc": the header is whole but the body is not, so the entry is dropped
  // entirely and the offset points at its start.
  std::vector<uint8_t> cut(ea.begin(), ea.end() - 1);
  q = ParseQueue(cut);
  EXPECT_FALSE(q.complete);
  EXPECT_EQ(q.entries.size(), 0u);
  EXPECT_EQ(q.badOffset, 0u);

  q = ParseQueue({});
  EXPECT_TRUE(q.complete);
  EXPECT_TRUE(q.entries.empty());
}

TEST(DatabaseNetworks, LinesForKnownNetworksLaterOnesWinning) {
  std::vector<std::string> v =
      ParseDatabaseNetworks("0=zero\r\n2=1234\r\nnoequals\r\n4=too high\n2= 77\n3=comp.lang.c", 3);
  // The highest network is 3, so slots 0 to 3 exist and "4=" is dropped. Network 1 has no line and
  // stays empty; for 2 the later line replaces "1234" and keeps its leading blank.
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[1], "");
  EXPECT_EQ(v[2], " 77");
  EXPECT_EQ(v[3], "comp.lang.c");
}

TEST_F(MessageStoreTest, DownloadCountsAddUp) {
  Use("FILES");
  SaveMessageRequest r;
  r.downloadCount = 4;
  SaveMessageResult done;
  ASSERT_TRUE(SaveMessage(ctx_, *locks_, r, "desc\r\n", &done));
  ASSERT_TRUE(IncrementDownloadCount(ctx_.databaseDir, "files", *locks_, done.record));
  ASSERT_TRUE(IncrementDownloadCount(ctx_.databaseDir, "FILES", *locks_, done.record));
  // The post starts the counter at 4 and the two increments, one through a lower-case name, make
  // 6. Record 9 does not exist, so the call after this must fail.
  EXPECT_EQ(Headers("FILES").at(0).counter, 6);
  EXPECT_FALSE(IncrementDownloadCount(ctx_.databaseDir, "FILES", *locks_, 9));
}

// Two processes posting at once: every serial distinct, every header pointing
// at its own text, and the spool queue parsing to its end.
TEST_F(MessageStoreTest, TwoProcessesPostingAtOnceNeverShareASerialOrAPosition) {
  constexpr int kEach = 500;
  std::vector<pid_t> kids;
  for (int channel = 1; channel <= 2; ++channel) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Each child opens its own locks under its own channel number rather than using the
      // fixture's object, which the fork copied.
      SharedLocks locks(ctx_.controlDir, channel);
      int bad = 0;
      for (int i = 0; i < kEach; ++i) {
        Use("GENERAL");
        ctx_.header.fromUser = channel;
        SaveMessageRequest r;
        r.title = std::to_string(i);
        // The dots vary the length from post to post (post 100 gets 3), so a wrong offset lands
        // inside another text instead of lining up by chance. The sender and title repeat the same
        // numbers for the check below.
        std::string body = "channel " + std::to_string(channel) + " post " + std::to_string(i) +
                           std::string(static_cast<size_t>(i % 97), '.') + "\r\n";
        if (!SaveMessage(ctx_, locks, r, body)) ++bad;
      }
      // _exit skips destructors and the test framework's own shutdown; a normal return would let
      // the child delete the directory tree the other processes still use.
      _exit(bad == 0 ? 0 : 1);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<MessageHeader> stored = Headers("GENERAL");
  ASSERT_EQ(stored.size(), 2u * kEach);
  std::set<int32_t> serials;
  for (const MessageHeader& h : stored) {
    serials.insert(h.serial);
    std::string expect = "channel " + std::to_string(h.fromUser) + " post " + h.title;
    EXPECT_EQ(TextOf("GENERAL", h).substr(0, expect.size()), expect);
  }
  // A set drops duplicates, so any serial handed out twice makes this less than 1000.
  EXPECT_EQ(serials.size(), 2u * kEach);
  std::vector<QueuedMessage> spool = Queue("SPOOL.NET");
  ASSERT_EQ(spool.size(), 2u * kEach);
  for (const QueuedMessage& m : spool) {
    std::string expect = "channel " + std::to_string(m.header.fromUser) + " post " + m.header.title;
    EXPECT_EQ(m.body.substr(0, expect.size()), expect);
  }
}

}  // namespace
}  // namespace quorim
