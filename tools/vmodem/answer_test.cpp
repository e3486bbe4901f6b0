#include "tools/vmodem/answer.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/memory_line.h"
#include "tools/vmodem/hayes.h"

namespace quorim::vmodem {
namespace {

// The line end the answerer holds, recording its DTR changes.
class RecordingLine : public Line {
 public:
  explicit RecordingLine(Line& inner) : inner_(inner) {}
  int Read(uint8_t* b, size_t n, int64_t t) override { return inner_.Read(b, n, t); }
  bool Write(const uint8_t* b, size_t n) override { return inner_.Write(b, n); }
  using Line::Write;
  int InputWaiting() override { return inner_.InputWaiting(); }
  int OutputWaiting() override { return 0; }
  bool Carrier() override { return inner_.Carrier(); }
  void SetDtr(bool on) override {
    dtr.push_back(on);
    inner_.SetDtr(on);
  }
  void PurgeInput() override { inner_.PurgeInput(); }
  void Drain() override {}
  bool SetBaudRate(int) override { return true; }
  int HandoverFd() const override { return -1; }
  std::string Name() const override { return "COM1"; }
  std::vector<bool> dtr;

 private:
  Line& inner_;
};

// The real Hayes modem on the far end of a memory line: its DCD is that
// end's DTR (the answerer's carrier), its DTR the answerer's.
class AnswerTest : public ::testing::Test, public HayesModem::Actions {
 protected:
  AnswerTest() : scoped_(&clock_), pair_(MemoryLinePair::Make("COM1", "modem")), line_(*pair_.a) {
    pair_.b->SetDtr(false);
    pair_.b->OnReceive([this](const uint8_t* p, size_t n) {
      modem_.FromPort(std::string(reinterpret_cast<const char*>(p), n), Now());
      for (size_t i = 0; i < n; ++i) {
        if (p[i] == '\r') OnCommand();
      }
    });
  }
  int64_t Now() { return Clock().MonotonicMs(); }
  void Ring() {
    ASSERT_TRUE(modem_.IncomingCall(Now()));
    modem_.Tick(Now());
  }
  // After each command line the modem has taken.
  void OnCommand() {
    ++commands_;
    if (commands_ == ring_after_command_) Ring();
  }

  // HayesModem::Actions
  void ToPort(const std::string& bytes) override { pair_.b->Write(bytes); }
  void ToCall(const std::string& bytes) override { to_call_ += bytes; }
  void SetDcd(bool on) override { pair_.b->SetDtr(on); }
  void AnswerCall() override { ++answered_; }
  DialOutcome Dial(const std::string&) override { return DialOutcome::kNoCarrier; }
  void EndCall() override { ++ended_; }

  TestClock clock_;
  ScopedTestClock scoped_;
  MemoryLinePair pair_;
  RecordingLine line_;
  HayesModem modem_{this, 33600};
  int commands_ = 0;
  int ring_after_command_ = 0;
  int answered_ = 0;
  int ended_ = 0;
  std::string to_call_;
};

TEST_F(AnswerTest, AnswersTheNextCallerAndLeavesTheCallUp) {
  ring_after_command_ = 1;  // the caller rings once "AT" has been answered
  AnswerResult r = AnswerNextCall(line_);
  EXPECT_EQ(r.speed, 33600) << r.error;
  EXPECT_EQ(answered_, 1);
  EXPECT_EQ(modem_.state(), HayesModem::State::kOnline);
  EXPECT_TRUE(line_.dtr.empty());  // DTR never dropped
  EXPECT_TRUE(line_.Carrier());
  // The line now carries the call both ways.
  modem_.FromCall("hello");
  uint8_t buf[16];
  ASSERT_EQ(line_.Read(buf, sizeof buf, 1000), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "hello");
  line_.Write("hi");
  EXPECT_EQ(to_call_, "hi");
}

TEST_F(AnswerTest, ARingBeforeTheAnswererStartedIsAnswered) {
  Ring();
  AnswerResult r = AnswerNextCall(line_);
  EXPECT_EQ(r.speed, 33600) << r.error;
  EXPECT_EQ(answered_, 1);
}

TEST_F(AnswerTest, ACallerWhoGaveUpIsWaitedPast) {
  Ring();
  modem_.CallerGone();  // the RING is still in the line, its caller gone
  ring_after_command_ = 2;  // after the useless ATA, a new caller rings
  AnswerResult r = AnswerNextCall(line_);
  EXPECT_EQ(r.speed, 33600) << r.error;
  EXPECT_EQ(answered_, 1);
  EXPECT_EQ(commands_, 3);  // AT, the first ATA, the second

  // With nobody else ringing, the wait ends at its limit.
  modem_.SetDtr(false);
  modem_.SetDtr(true);
  Ring();
  modem_.CallerGone();
  commands_ = 0;
  ring_after_command_ = 0;
  AnswerOptions opt;
  opt.ring_timeout_ms = 30000;
  r = AnswerNextCall(line_, opt);
  EXPECT_EQ(r.speed, 0);
  EXPECT_EQ(r.error, "no caller rang");
}

TEST_F(AnswerTest, AnUnservedCallIsHungUpFirst) {
  // Carrier before anything was asked: a node ended without hanging up.
  pair_.b->SetDtr(true);
  ring_after_command_ = 1;
  AnswerResult r = AnswerNextCall(line_);
  EXPECT_EQ(r.speed, 33600) << r.error;
  EXPECT_EQ(line_.dtr, (std::vector<bool>{false, true}));
}

TEST_F(AnswerTest, NoModemOrAModemGoneIsAnError) {
  pair_.b->OnReceive(nullptr);  // nothing answers
  int64_t start = Now();
  AnswerResult r = AnswerNextCall(line_);
  EXPECT_EQ(r.speed, 0);
  EXPECT_EQ(r.error, "no modem answers AT");
  EXPECT_GE(Now() - start, 5000);
  pair_.b->Close();
  r = AnswerNextCall(line_);
  EXPECT_EQ(r.speed, 0);
  EXPECT_FALSE(r.error.empty());
}

}  // namespace
}  // namespace quorim::vmodem
