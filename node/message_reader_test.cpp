/*
 * Runs the reader, the title scan and posting over stored entries, with the caller's keys queued
 * beforehand, and checks both the text sent and the records left behind. Each test adds its
 * entries, selects a base, queues keys with Type and then starts the procedure, so the keys must
 * follow the prompts in exact order. A key too few looks like a dropped line, which the Read
 * helper uses to catch an unexpected question. Sent hands over the output since it was last
 * called, so several runs in one test can be judged apart.
 */
#include "node/message_reader.h"

#include <gtest/gtest.h>

#include "common/base/file_util.h"
#include "node/message_buffer.h"
#include "node/posting.h"
#include "node/reader_fixture.h"

namespace quorim::node {
namespace {

class MessageReaderTest : public ReaderFixture {
 protected:
  void SetUp() override {
    ReaderFixture::SetUp();
    // Users are numbered from 1 in this order, so Ann is 2, Caller 3 and Mod 4; the tests log on
    // and address entries by these numbers. Reordering the list would break them.
    AddUsers({{"Sysop", 255}, {"Ann", 50}, {"Caller", 50}, {"Mod", 50}, {"Five", 50},
              {"Six", 50}});
    LogOn(3);
    AddGroup("M", "Messages", 1, 2);
    AddGroup("P", "Private", 3, 3);
    // Bases are numbered in the order added: GENERAL 1, TECH 2, PRIV 3. These must fit the group
    // ranges above, 1 to 2 for M and 3 to 3 for P. The closing 4 names Mod as GENERAL's moderator,
    // and the 1 on PRIV makes its addressed entries private.
    AddBase("GENERAL", "M", 0, 0, 4);
    AddBase("TECH", "M");
    AddBase("PRIV", "P", 1);
    SetPrompt(402, "Replies[%s]");
  }
  // Where each title was shown, in the order seen.
  std::vector<std::string> TitlesSeen(const std::string& seen) {
    // The title is the run of characters out of "Title-0123456789" that follows a "<156>", so it
    // ends at the first blank, colour code or line end. Entries read through here need titles of
    // that form: with no "Title-" after the mark, substr throws.
    std::vector<std::string> titles;
    size_t at = 0;
    while ((at = seen.find("<156>", at)) != std::string::npos) {
      at += 5;
      const size_t start = seen.find("Title-", at);
      titles.push_back(seen.substr(start, seen.find_first_not_of("Title-0123456789", start) - start));
    }
    return titles;
  }
  // The reader moves its own copy of the start number, and the exit key is dropped, so a test sees
  // where the reader went only through the titles sent.
  void Read(int64_t from, ReadMode mode = ReadMode::kAll, const std::string& search = "") {
    int64_t n = from;
    std::string exitKey;
    ReadMessages(session(), sel_, n, mode, exitKey, search);
    // Every key was taken where the test meant it: none ran out.
    EXPECT_TRUE(session().keys.CheckCarrier());
  }
};

TEST_F(MessageReaderTest, ThreadsListTenRepliesAndWalkDownAndBackUp) {
  MessageHeader original = From("Ann", 2, 100, "Title-1");
  AddEntry("GENERAL", original, "first\r\n");
  for (int i = 2; i <= 13; ++i) {
    // All twelve replies name serial 100, not entry number 1: threads are joined by serial and
    // system. Twelve is two more than the list holds, so it must stop at entry 11.
    MessageHeader r = From("Ann", 2, 100 + i, ("Title-" + std::to_string(i)).c_str());
    r.replyToSerial = 100;
    r.replyToSystem = 77;
    AddEntry("GENERAL", r, "reply\r\n");
  }
  Select("M", 1);
  // 1, + (into 2), Enter (3), - (up: the entry after 1), Q.
  Type("+" "\r" "-" "Q");
  Read(1);
  const std::string seen = Sent();
  EXPECT_NE(seen.find("Replies[2, 3, 4, 5, 6, 7, 8, 9, 10, 11]"), std::string::npos);
  // The last title is the result of "-": from entry 3 it returns to the entry after the thread's
  // original, 1 + 1 = 2, and not to the original itself.
  EXPECT_EQ(TitlesSeen(seen), (std::vector<std::string>{"Title-1", "Title-2", "Title-3",
                                                        "Title-2"}));
  EXPECT_NE(seen.find("(?-AQZK+SR):"), std::string::npos);  // the caller's key set at entry 1
  EXPECT_NE(seen.find("<188>"), std::string::npos);
}

TEST_F(MessageReaderTest, AtTheTenthLevelNoRepliesAreOffered) {
  // Builds a chain in which entry i answers entry i - 1. Entry 1 gets system 0 and so answers
  // nothing.
  for (int i = 1; i <= 12; ++i) {
    MessageHeader h = From("Ann", 2, i, ("Title-" + std::to_string(i)).c_str());
    h.replyToSerial = i - 1;
    h.replyToSystem = i > 1 ? 77 : 0;
    AddEntry("GENERAL", h, "x\r\n");
  }
  MessageHeader early = From("Ann", 2, 50, "Title-50");  // answers 13, written before it
  early.replyToSerial = 51;
  early.replyToSystem = 77;
  AddEntry("GENERAL", early, "x\r\n");
  AddEntry("GENERAL", From("Ann", 2, 51, "Title-51"), "x\r\n");
  Select("M", 1);
  // Ten "+" lead from entry 1 to entry 11. Entry 12 does answer entry 11, so only the depth limit
  // can be what keeps "+" out of the last prompt.
  Type(std::string(10, '+') + "Q");
  Read(1);
  std::string seen = Sent();
  EXPECT_EQ(TitlesSeen(seen).back(), "Title-11");
  EXPECT_NE(seen.rfind("(?-AQZ+SR):"), std::string::npos);
  // Looks only at the output from the last entry shown, because the prompts before it rightly hold
  // "+".
  EXPECT_EQ(seen.substr(seen.rfind("<156>")).find("(?-AQZSR):") != std::string::npos, true);

  // Entry 14 is answered by entry 13 alone. No list appears, since only entries after the one
  // shown count as its replies.
  Type("Q");
  Read(14);
  EXPECT_EQ(Sent().find("Replies["), std::string::npos);
}

TEST_F(MessageReaderTest, AReplyInAnAnonymousBaseHasNoRecipient) {
  AddGroup("A", "Anonymous", 4, 4);
  AddBase("ANON", "A", 0, 0, 0, 2);
  AddEntry("ANON", From("Ann", 2, 9, "Title-1"), "x\r\n");
  Select("A", 1);
  // Answers the prompts in turn: reply, no quote, keep the title, one line of text, save, and then
  // quit the reader.
  Type("R" "N" "\r" "text\r" "/S\r" "Q");
  Read(1);
  ASSERT_EQ(Count("ANON"), 2);
  const MessageHeader reply = Entry("ANON", 2);
  EXPECT_EQ(reply.toName, "");
  EXPECT_EQ(reply.toUser, 0);
  EXPECT_EQ(reply.toAddress, "");
  // Only the recipient is withheld. The link to serial 9 stays, so the reply still belongs to its
  // thread.
  EXPECT_EQ(reply.replyToSerial, 9);
  EXPECT_NE(Sent().find("??? Who Knows ???"), std::string::npos);
}

TEST_F(MessageReaderTest, EnhancedTerminalsReadInAFramedWindowWithAPromptLine) {
  ctx_.emulation = kEmulationAnsiEnhanced;
  ctx_.screenRows = 24;
  SetPrompt(185, "{%s}");
  MessageHeader original = From("Ann", 2, 100, "Title-1");
  AddEntry("GENERAL", original, "first\r\n");
  MessageHeader reply = From("Ann", 2, 101, "Title-2");
  reply.replyToSerial = 100;
  reply.replyToSystem = 77;
  std::string body;
  for (int i = 1; i <= 30; ++i) body += "line " + std::to_string(i) + "\r\n";
  AddEntry("GENERAL", reply, body);
  Select("M", 1);
  Type("Q");
  Read(1);
  std::string seen = Sent();
  const std::string rule(79, '\xC4');
  // On 24 rows the lower rule is drawn on row 22, directly after the upper one is sent, and the
  // prompt line goes below it on row 23.
  EXPECT_NE(seen.find(rule + "\x1b[22;1H" + rule), std::string::npos);
  EXPECT_NE(seen.find("\x1b[23;1H{The GENERAL base (1)}"), std::string::npos);

  // Thirty lines page inside the window: rows 8..21 hold 13 before the pause.
  Type("\r" "\r" "Q");  // two pauses, then the prompt
  Read(2);
  seen = Sent();
  const size_t pause = seen.find("<19>");
  ASSERT_NE(pause, std::string::npos);
  EXPECT_NE(seen.rfind("line 13", pause), std::string::npos);
  EXPECT_EQ(seen.rfind("line 14", pause), std::string::npos);
  EXPECT_NE(seen.find("line 30"), std::string::npos);
}

TEST_F(MessageReaderTest, AReplyAnswersItsEntryQueuesForTheNetworkAndLeadsBack) {
  AddEntry("GENERAL", From("Ann", 2, 500, "Title-1"), "question\r\n");
  Select("M", 1);
  // R, no quote, Enter keeps the title, one line, /S; then Q.
  Type("R" "N" "\r" "answer\r" "/S\r" "Q");
  Read(1);
  ASSERT_EQ(Count("GENERAL"), 2);
  const MessageHeader reply = Entry("GENERAL", 2);
  EXPECT_EQ(reply.replyToSerial, 500);
  EXPECT_EQ(reply.replyToSystem, 77);
  EXPECT_EQ(reply.toName, "Ann");
  EXPECT_EQ(reply.toUser, 2);
  EXPECT_EQ(reply.fromName, "Caller");
  EXPECT_EQ(reply.title, "Title-1");
  ctx_.header = reply;
  std::string text;
  ASSERT_TRUE(ReadEntryText(ctx_, reply, text));
  // A reply's text opens with the title it answers and a blank line, both put there by the
  // procedure and not typed.
  EXPECT_EQ(text, "Re: Title-1\r\n\r\nanswer\r\n");
  QueueContents spool;
  ASSERT_TRUE(ReadQueueFile(ctx_.dataDir + "SPOOL.NET", spool));
  // Ann's question was put straight into the base by the fixture, so the reply is the one entry
  // waiting for the network.
  ASSERT_EQ(spool.entries.size(), 1u);
  EXPECT_EQ(spool.entries[0].header.replyToSerial, 500);
  EXPECT_EQ(spool.entries[0].body, text);
  EXPECT_EQ(Record(3).posts, 1);

  // Throws away the output of the first run; otherwise its titles would be counted below.
  Sent();
  Type("-" "Q");
  Read(2);
  // Both entries bear the same title because Enter kept it: the first is the reply, the second the
  // original that "-" led back to.
  EXPECT_EQ(TitlesSeen(Sent()), (std::vector<std::string>{"Title-1", "Title-1"}));
}

TEST_F(MessageReaderTest, DeletingOnesOwnPostTakesItsCreditsBackDownToZero) {
  ctx_.mainConfig.creditsPerPost = 5;
  // Three credits less the five for a post would be -2; the balance must stop at 0.
  ASSERT_TRUE(UpdateUserRecord(session(), 3, [](UserRecord& u) { u.credits = 3; }));
  AddEntry("GENERAL", From("Caller", 3, 1, "Title-1"), "mine\r\n");
  Select("M", 1);
  Type("D" "N");  // and no post at the end of the base
  Read(1);
  // Deleting sets a flag and leaves the record in place, so the entry can still be fetched by its
  // number.
  EXPECT_EQ(Entry("GENERAL", 1).deleted, 1);
  EXPECT_EQ(Record(3).credits, 0);
  const std::string seen = Sent();
  EXPECT_NE(seen.find("<43>"), std::string::npos);
  EXPECT_NE(seen.find("<194>"), std::string::npos);
}

// Decision: delete and mark check the right inside the procedure too.
TEST_F(MessageReaderTest, OthersEntriesOfferNoDeleteAndTheKeyDoesNothing) {
  // Caller is neither the author of this entry, nor GENERAL's moderator, nor the sysop.
  AddEntry("GENERAL", From("Ann", 2, 1, "Title-1"), "hers\r\n");
  Select("M", 1);
  Type("D" "P" "Q");  // keys outside the set are not taken at all
  Read(1);
  EXPECT_EQ(Entry("GENERAL", 1).deleted, 0);
  EXPECT_EQ(Entry("GENERAL", 1).markFlags, 0);
}

TEST_F(MessageReaderTest, TheMarkTogglesOnlyItsBitAndClearsTheHigherOnes) {
  LogOn(4);  // GENERAL's moderator
  MessageHeader h = From("Ann", 2, 1, "Title-1");
  // One bit above the reader's mark, the mark itself and two low bits. The first P must leave just
  // the low bits, 3; the second sets the mark again without bringing 0x10000 back.
  h.markFlags = 0x10000 | kReaderMarkFlag | 3;
  AddEntry("GENERAL", h, "x\r\n");
  Select("M", 1);
  Type("P");
  Type("Q");
  Read(1);
  EXPECT_EQ(Entry("GENERAL", 1).markFlags, 3);
  Type("P" "Q");
  Read(1);
  EXPECT_EQ(Entry("GENERAL", 1).markFlags, kReaderMarkFlag | 3);
}

TEST_F(MessageReaderTest, MovingCopiesIntoTheChosenBaseAndDeletesButNotIntoTheSameBase) {
  LogOn(1);
  AddEntry("GENERAL", From("Ann", 2, 1, "Title-1"), "moving\r\n");
  AddEntry("GENERAL", From("Ann", 2, 2, "Title-2"), "staying\r\n");
  Select("M", 1);
  // The digit picks a base by its number, 1 for GENERAL and 2 for TECH.
  Type("M" "1" "Q");  // the same base: nothing
  Read(1);
  EXPECT_EQ(Count("TECH"), 0);
  EXPECT_EQ(Entry("GENERAL", 1).deleted, 0);

  Type("M" "2" "Q");
  Read(1);
  ASSERT_EQ(Count("TECH"), 1);
  const MessageHeader copy = Entry("TECH", 1);
  EXPECT_EQ(copy.fromName, "Ann");
  EXPECT_EQ(copy.title, "Title-1");
  // The moved entry keeps its author, title and date; it is not posted anew under the name of the
  // one who moved it.
  EXPECT_EQ(copy.dateText, Entry("GENERAL", 1).dateText);
  EXPECT_EQ(Entry("GENERAL", 1).deleted, 1);
  EXPECT_EQ(ctx_.baseName, "GENERAL");
  EXPECT_EQ(TitlesSeen(Sent()).back(), "Title-2");  // the reader went on to the next
}

// Decision: move and copy refuse a target base the caller may not post in.
TEST_F(MessageReaderTest, AModeratorCannotMoveIntoABaseClosedToHim) {
  {
    rec::RecordFile f;
    ASSERT_TRUE(OpenDatabaseConfig(ctx_.mainDir, f));
    DatabaseDefinition d;
    ASSERT_TRUE(f.Read(2, d));
    // Record 2 is TECH. Level 100 is above Mod's 50, and moderating GENERAL gives him no right
    // there.
    d.writeSecurity = 100;
    ASSERT_TRUE(f.Write(2, d));
  }
  LogOn(4);  // GENERAL's moderator, level 50
  AddEntry("GENERAL", From("Ann", 2, 1, "Title-1"), "x\r\n");
  Select("M", 1);
  Type("M" "2" "Q");
  Read(1);
  EXPECT_EQ(Count("TECH"), 0);
  // A refused move must also leave the source alone, or the entry would be lost from both bases.
  EXPECT_EQ(Entry("GENERAL", 1).deleted, 0);
  EXPECT_NE(Sent().find("<218>"), std::string::npos);
  EXPECT_EQ(ctx_.baseName, "GENERAL");
}

// Decision: private entries of others are skipped by the reader and the scan.
TEST_F(MessageReaderTest, PrivateEntriesOfOthersAreInNoModeAndNoList) {
  MessageHeader secret = From("Ann", 2, 1, "Title-1");
  // Addressed to user 5, while the logged-on user 6 is neither its author nor its recipient.
  secret.toUser = 5;
  secret.toName = "Five";
  secret.toAddress = "77";
  AddEntry("PRIV", secret, "for five only\r\n");
  AddEntry("PRIV", From("Ann", 2, 2, "Title-2"), "for all\r\n");
  LogOn(6);
  Select("P", 1);
  Type("\r" "\r" "N");  // from the first new one, on to the end, no post
  ReadSequentialMessages(session(), sel_);
  std::string seen = Sent();
  EXPECT_EQ(TitlesSeen(seen), std::vector<std::string>{"Title-2"});
  EXPECT_EQ(seen.find("for five"), std::string::npos);
  EXPECT_NE(seen.find("<194>"), std::string::npos);

  Type("Q");
  ScanMessagesFromStart(session(), sel_);
  seen = Sent();
  EXPECT_EQ(seen.find("Title-1"), std::string::npos);
  EXPECT_NE(seen.find("Title-2"), std::string::npos);

  // The search would match the recipient's name "Five" in any case, so a hit here would betray the
  // hidden entry.
  Type("S" "FIVE\r");
  ReadSequentialMessages(session(), sel_);
  EXPECT_EQ(Sent().find("Title-1"), std::string::npos);

  // The same entry is shown to its recipient, which proves that it was hidden above and not merely
  // absent.
  LogOn(5);
  Select("P", 1);
  Type("1" "Q");
  ReadSequentialMessages(session(), sel_);
  seen = Sent();
  EXPECT_EQ(TitlesSeen(seen), std::vector<std::string>{"Title-1"}) << seen;
  EXPECT_TRUE(session().keys.CheckCarrier());
}

TEST_F(MessageReaderTest, PersonalModeMatchesTheNameInAnyCase) {
  MessageHeader mine = From("Ann", 2, 1, "Title-1");
  mine.toName = "caller";
  MessageHeader other = From("Ann", 2, 2, "Title-2");
  other.toName = "Someone";
  // Stored first, so that the reader has to pass over it to reach the caller's own message as
  // entry 2.
  AddEntry("GENERAL", other, "x\r\n");
  AddEntry("GENERAL", mine, "x\r\n");
  Select("M", 1);
  Type("Q");
  Read(1, ReadMode::kPersonal);
  EXPECT_EQ(TitlesSeen(Sent()), std::vector<std::string>{"Title-1"});
}

TEST_F(MessageReaderTest, NewMessagesOverTheTopicsAdvanceThePointersAndStopOnQuit) {
  AddEntry("GENERAL", From("Ann", 2, 1, "Title-1"), "x\r\n");
  AddEntry("GENERAL", From("Ann", 2, 2, "Title-2"), "x\r\n");
  AddEntry("TECH", From("Ann", 2, 3, "Title-3"), "x\r\n");
  Select("M", 1);
  // All topics; Enter past GENERAL's end, no post; Q in TECH.
  Type("Y" "\r" "\r" "N" "Q");
  ReadNewMessages(session(), sel_, false, "MP");
  EXPECT_EQ(TitlesSeen(Sent()), (std::vector<std::string>{"Title-1", "Title-2", "Title-3"}));
  EXPECT_EQ(Pointer("GENERAL"), 2);
  // TECH's pointer moves although the caller quit there: an entry counts as read once it is shown.
  EXPECT_EQ(Pointer("TECH"), 1);
  EXPECT_EQ(ctx_.baseName, "GENERAL");

  // Nothing new now, and a base whose pointer is past 32000 is left out.
  Type("Y");
  ReadNewMessages(session(), sel_, false, "MP");
  EXPECT_TRUE(TitlesSeen(Sent()).empty());
  EXPECT_TRUE(session().keys.CheckCarrier());

  // Decision: a pointer between 32001 and 32699 leaves a small base out of this scan.
  AddEntry("GENERAL", From("Ann", 2, 4, "Title-4"), "x\r\n");
  {
    rec::RecordFile f;
    ASSERT_TRUE(OpenLastReadPointers(ctx_.databaseDir, "GENERAL", 3, f));
    // Title-4 is GENERAL's third entry and the pointer stood at 2, so without this value the scan
    // would show it.
    ASSERT_TRUE(WriteLastReadPointer(f, 3, 32001));
  }
  Select("M", 1);
  Type("Y");
  ReadNewMessages(session(), sel_, false, "MP");
  EXPECT_TRUE(TitlesSeen(Sent()).empty());
  EXPECT_TRUE(session().keys.CheckCarrier());
}

TEST_F(MessageReaderTest, ANewPostIsSavedQueuedAndCredited) {
  ctx_.mainConfig.creditsPerPost = 2;
  Select("M", 2);
  Type("Hello\r" "first\r" "second\r" "/S\r");
  EXPECT_TRUE(PostMessage(session(), sel_, PostTarget{}));
  ASSERT_EQ(Count("TECH"), 1);
  const MessageHeader h = Entry("TECH", 1);
  EXPECT_EQ(h.title, "Hello");
  EXPECT_EQ(h.fromUser, 3);
  EXPECT_EQ(h.fromAddress, "77");
  std::string text;
  ASSERT_TRUE(ReadEntryText(ctx_, h, text));
  // A new post has no "Re:" line, but the blank line before the text remains.
  EXPECT_EQ(text, "\r\nfirst\r\nsecond\r\n");
  EXPECT_EQ(Record(3).credits, 2);
  QueueContents spool;
  ASSERT_TRUE(ReadQueueFile(ctx_.dataDir + "SPOOL.NET", spool));
  EXPECT_EQ(spool.entries.size(), 1u);
  // Saving must empty the message buffer, or old text could reach the next post.
  EXPECT_EQ(GetFileSize(MessageBufferPath(ctx_)), 0);

  // An empty title or a dropped line saves nothing.
  Type("\r");
  EXPECT_FALSE(PostMessage(session(), sel_, PostTarget{}));
  // The keys run out in the middle of the text, which is how a lost line looks to the editor. No
  // carrier check follows, since here it is meant to fail.
  Type("Gone\r" "half");
  EXPECT_FALSE(PostMessage(session(), sel_, PostTarget{}));
  EXPECT_EQ(Count("TECH"), 1);
  ASSERT_TRUE(ReadQueueFile(ctx_.dataDir + "SPOOL.NET", spool));
  EXPECT_EQ(spool.entries.size(), 1u);
}

}  // namespace
}  // namespace quorim::node
