/*
 * Drives ValidateMessages through a connected pair, with scripted answers in place of a moderator.
 * Hold fills a queue, Answer replies whenever a prompt arrives, and Titles reads back what a queue
 * file contains afterwards. A test therefore checks three things: which entries moved to
 * SPOOL.NET, which stayed in VALIDATE.0 and in what order, and what the caller saw. Answer has to
 * be set up before ValidateMessages is called, because that call does not return until the
 * dialogue is over.
 */
#include "node/validation.h"

#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>

#include <gtest/gtest.h>

#include "common/messages/base_fixture.h"
#include "common/messages/message_store.h"
#include "node/account_settings_fixture.h"

namespace quorim::node {
namespace {

class ValidationTest : public AccountFixture {
 protected:
  // The tests rely on users being numbered in this order: LogOn(1) is the sysop at level 255, and
  // LogOn(2) is Mod, who moderates GENERAL only.
  void SetUp() override {
    AddUsers({{"Sysop", 255}, {"Mod", 50}, {"Caller", 50}});
    ctx_.homeDir = ctx_.mainDir;
    ctx_.databaseDir = inst_.database.string();
    ctx_.networkCount = 1;
    AddBase("GENERAL", 2, "1=77");
    AddBase("TECH", 0, "1=88");
    AddBase("LOCAL", 0, "");  // no network: its held posts are dropped
  }
  void AddBase(const char* name, int16_t moderator, const char* net) {
    DatabaseDefinition d;
    d.title = std::string("The ") + name + " base";
    d.moderatorUser = moderator;
    d.networkValidation = 1;
    testing::AppendBase(ctx_.mainDir, d, name, "");
    if (*net) {
      ASSERT_TRUE(RewriteFile(ctx_.databaseDir + "/" + name + ".NET", std::string(net) + "\r\n"));
    }
  }
  // The text serves as title and body, so a test can recognise an entry by its title alone.
  void Hold(const char* base, const std::string& text, const char* queue = "VALIDATE.0") {
    MessageHeader h;
    h.baseName = base;
    h.title = text;
    h.fromName = "Poster";
    ASSERT_TRUE(AppendToQueueFile(ctx_.dataDir + queue, *locks_, h, text + "\r\n"));
  }
  std::vector<std::string> Titles(const char* queue) {
    QueueContents q;
    EXPECT_TRUE(ReadQueueFile(ctx_.dataDir + queue, q));
    std::vector<std::string> out;
    for (const auto& m : q.entries) out.push_back(m.header.title);
    return out;
  }
  // The moderator answers each question as it comes; once the answers run
  // out the caller hangs up. atFirstEntry runs when the first entry is shown.
  void Answer(std::vector<std::string> answers, std::function<void()> atFirstEntry = {}) {
    // The state is shared with the receive callback, which goes on using it after Answer has
    // returned.
    auto pending = std::make_shared<std::deque<std::string>>(answers.begin(), answers.end());
    auto seen = std::make_shared<std::string>();
    auto first = std::make_shared<std::function<void()>>(std::move(atFirstEntry));
    pair_.b->OnReceive([this, pending, seen, first](const uint8_t* p, size_t n) {
      // Output may arrive in pieces, so it is collected until a whole prompt is there. Erasing up
      // to the end of the prompt keeps it from being answered twice.
      seen->append(reinterpret_cast<const char*>(p), n);
      for (const char* ask : {"Q)uit:", "(Q=Quit):"}) {
        size_t at = seen->find(ask);
        if (at == std::string::npos) continue;
        seen->erase(0, at + std::strlen(ask));
        if (std::string(ask) == "Q)uit:" && *first) {
          (*first)();
          *first = nullptr;
        }
        if (pending->empty()) {
          pair_.b->Close();
          return;
        }
        std::string key = pending->front();
        pending->pop_front();
        pair_.b->Write(key);
      }
    });
  }
  bool Busy() { return std::filesystem::exists(inst_.home / "BT1.FLG"); }
};

// The answers are used up like this: L picks the local queue, A approves g1, D deletes g2, S skips
// t1, Q quits at g3, and the last Q leaves the menu. l1 takes no answer because its base has no
// network, and g4 takes none because of the quit.
TEST_F(ValidationTest, ApproveDeleteSkipAndQuitWithAPostArrivingDuringThePass) {
  LogOn(1);
  for (const char* t : {"g1", "g2"}) Hold("GENERAL", t);
  Hold("TECH", "t1");
  Hold("LOCAL", "l1");
  Hold("GENERAL", "g3");
  Hold("GENERAL", "g4");
  Answer({"L", "A", "D", "S", "Q", "Q"}, [this] { Hold("TECH", "arrived"); });
  ValidateMessages(session());
  EXPECT_EQ(Titles("SPOOL.NET"), std::vector<std::string>{"g1"});
  // Skipped and quit-kept entries first, then what arrived meanwhile.
  EXPECT_EQ(Titles("VALIDATE.0"), (std::vector<std::string>{"t1", "g3", "g4", "arrived"}));
  EXPECT_FALSE(Busy());
  std::string seen = Sent();

  EXPECT_NE(seen.find("Database: The GENERAL base"), std::string::npos);
  EXPECT_NE(seen.find("From:     Poster #0 @"), std::string::npos);
  EXPECT_NE(seen.find("Sent"), std::string::npos);
  EXPECT_NE(seen.find("Deleted"), std::string::npos);
  EXPECT_NE(seen.find("Skipped"), std::string::npos);
  EXPECT_NE(seen.find("Working..."), std::string::npos);
  EXPECT_EQ(seen.find("l1"), std::string::npos);
}

// The odd entry uses up no answer, so A falls to g1. The queue still holds the odd entry
// afterwards, which is why the menu comes back and needs a Q.
TEST_F(ValidationTest, AHeldPostNamingNoFileNameIsKeptUnshown) {
  LogOn(1);
  Hold("../USERS", "odd");
  Hold("GENERAL", "g1");
  Answer({"L", "A", "Q"});
  ValidateMessages(session());
  EXPECT_EQ(Titles("SPOOL.NET"), std::vector<std::string>{"g1"});
  EXPECT_EQ(Titles("VALIDATE.0"), std::vector<std::string>{"odd"});
  EXPECT_EQ(Sent().find("Title:    odd"), std::string::npos);
}

// TECH has moderator 0, so user 2 is not asked about t1 and the single A goes to g1, although t1
// comes first in the queue.
TEST_F(ValidationTest, AModeratorSeesOnlyTheBasesTheyModerate) {
  LogOn(2);
  Hold("TECH", "t1");
  Hold("GENERAL", "g1");
  Answer({"L", "A", "Q"});
  ValidateMessages(session());
  EXPECT_EQ(Titles("SPOOL.NET"), std::vector<std::string>{"g1"});
  EXPECT_EQ(Titles("VALIDATE.0"), std::vector<std::string>{"t1"});
  std::string seen = Sent();
  EXPECT_NE(seen.find("You are *Moderator* of:"), std::string::npos);
  EXPECT_NE(seen.find("The GENERAL base"), std::string::npos);
}

// g2 is on screen when the line closes, so it counts as undecided and stays in front of g3.
TEST_F(ValidationTest, ADroppedCarrierKeepsTheUndecidedAndRemovesTheBusyFlag) {
  LogOn(1);
  for (const char* t : {"g1", "g2", "g3"}) Hold("GENERAL", t);
  Answer({"L", "A"});  // then the caller is gone at the second entry
  ValidateMessages(session());
  EXPECT_EQ(Titles("SPOOL.NET"), std::vector<std::string>{"g1"});
  EXPECT_EQ(Titles("VALIDATE.0"), (std::vector<std::string>{"g2", "g3"}));
  EXPECT_FALSE(Busy());
}

TEST_F(ValidationTest, ABadEntryKeepsItselfAndEverythingAfterIt) {
  LogOn(1);
  Hold("GENERAL", "g1");
  MessageHeader bad;
  // The header claims a body of 40000 bytes, but only the 16 bytes of text added below follow it.
  bad.bodyLength = 40000;
  std::vector<uint8_t> badBytes = rec::EncodeNew(MessageHeader::Layout(), bad);
  std::string tail(badBytes.begin(), badBytes.end());
  tail += "rest of the file";
  {
    File f;
    ASSERT_TRUE(OpenForAppend(ctx_.dataDir + "VALIDATE.0", f));
    ASSERT_TRUE(AppendOnce(f.fd(), {reinterpret_cast<const uint8_t*>(tail.data()), tail.size()},
                           "VALIDATE.0"));
  }
  // Skipping g1 puts an encoded entry in front of the raw tail, so the checks below cover both
  // ways of keeping data.
  Answer({"L", "S", "Q"});
  ValidateMessages(session());
  std::string after;
  ASSERT_TRUE(ReadFile(ctx_.dataDir + "VALIDATE.0", after));
  EXPECT_EQ(after.substr(after.size() - tail.size()), tail);
  QueueContents q = ParseQueue({reinterpret_cast<const uint8_t*>(after.data()), after.size()});
  ASSERT_EQ(q.entries.size(), 1u);
  EXPECT_EQ(q.entries[0].header.title, "g1");
  EXPECT_NE(std::find_if(log_.begin(), log_.end(),
                         [](const std::string& l) { return l.find("Bad ") == 0; }),
            log_.end());
}

// No answers are set up, so both calls have to return before they ask anything. The second one
// must also leave the held post alone.
TEST_F(ValidationTest, AnotherBusyFlagOrAnEmptyQueueEndsAtOnce) {
  LogOn(1);
  ValidateMessages(session());
  EXPECT_NE(Sent().find("Nothing to Validate."), std::string::npos);
  EXPECT_FALSE(Busy());
  ASSERT_TRUE(RewriteFile(ctx_.mainDir + "BT3.FLG", "Tosser\r\n"));
  Hold("GENERAL", "g1");
  ValidateMessages(session());
  EXPECT_NE(Sent().find("Mail Tosser Active - Try Again Later"), std::string::npos);
  EXPECT_EQ(Titles("VALIDATE.0"), std::vector<std::string>{"g1"});
}

}  // namespace
}  // namespace quorim::node
