/*
 * Runs the modem layer over an in-memory line pair with a scripted modem at the far end and a test
 * clock, so waits of many seconds can be measured exactly. Each byte the layer writes reaches
 * FakeModem::Take within the write; a CR completes a command, and its reply is on the line before
 * the write returns. The fixture joins line, console, log directory and init strings in one
 * SerialChannel. The tests then compare the commands received, the time passed, network.log and
 * the console text. Local mode, a failing open and the two text functions are tested without the
 * fixture.
 */
#include "common/services/modem.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/memory_line.h"

namespace quorim {
namespace {

namespace fs = std::filesystem;

// A line that notes DTR changes with the clock's time, over a memory line.
class DtrRecordingLine : public Line {
 public:
  // Takes ownership of the inner line and forwards to it, so only the DTR log is added behaviour.
  explicit DtrRecordingLine(std::unique_ptr<MemoryLine> inner) : inner_(std::move(inner)) {}
  int Read(uint8_t* b, size_t n, int64_t t) override { return inner_->Read(b, n, t); }
  bool Write(const uint8_t* b, size_t n) override { return inner_->Write(b, n); }
  using Line::Write;
  int InputWaiting() override { return inner_->InputWaiting(); }
  int OutputWaiting() override { return 0; }
  bool Carrier() override { return inner_->Carrier(); }
  void SetDtr(bool on) override {
    // Entries are joined in call order, as in "off@0;on@2000;", so one string comparison checks
    // both the order and the delay.
    dtr_log += (on ? "on@" : "off@") + std::to_string(Clock().MonotonicMs()) + ";";
    inner_->SetDtr(on);
  }
  void PurgeInput() override { inner_->PurgeInput(); }
  void Drain() override {}
  bool SetBaudRate(int bps) override { return inner_->SetBaudRate(bps); }
  int HandoverFd() const override { return -1; }
  std::string Name() const override { return "recording"; }
  std::string dtr_log;

 private:
  std::unique_ptr<MemoryLine> inner_;
};

// A scripted modem on the far end of a memory line. It answers each
// command line (CR-terminated) at once, in the writer's thread, so the
// test clock never has to wait for it.
struct FakeModem {
  // Not owned: the line pair must outlive this object.
  MemoryLine* end;
  std::mutex mu;
  // The command received so far. It has to last between calls, because the layer sends single
  // characters.
  std::string line;
  std::vector<std::string> commands;            // lines received, without CR
  std::vector<std::pair<char, int64_t>> bytes;  // each byte and when it came
  // Reply per command; a dial ("ATD...") takes the next reply of its number.
  std::map<std::string, std::string> replies;
  // The replies to successive dials of one number, used from the front.
  std::map<std::string, std::vector<std::string>> dial_replies;
  std::string default_reply = "\r\nOK\r\n";

  // The callback keeps this pointer, so the object must stay in place while the line can still
  // deliver bytes.
  explicit FakeModem(MemoryLine* e) : end(e) {
    end->OnReceive([this](const uint8_t* d, size_t n) { Take(d, n); });
  }
  void Take(const uint8_t* d, size_t n) {
    std::string answer;
    {
      std::lock_guard lock(mu);
      for (size_t i = 0; i < n; ++i) {
        bytes.push_back({static_cast<char>(d[i]), Clock().MonotonicMs()});
        if (d[i] != '\r') {
          line.push_back(static_cast<char>(d[i]));
          continue;
        }
        std::string cmd = line;
        line.clear();
        commands.push_back(cmd);
        if (cmd.rfind("ATD", 0) == 0) {
          // Drops "ATD" and the dial type letter: "ATDT5551234" gives "5551234". A dial command
          // needs at least four characters, or substr throws.
          std::string number = cmd.substr(4);
          auto& q = dial_replies[number];
          if (!q.empty()) {
            answer += q.front();
            // The last reply stays and is repeated, so a single BUSY entry answers every later
            // dial. A number without an entry gets no answer and runs into the dial timeout.
            if (q.size() > 1) q.erase(q.begin());
          }
        } else if (replies.count(cmd)) {
          answer += replies[cmd];
        } else if (!cmd.empty() && cmd.back() != 'A') {
          // A bare CR and a command ending in "A" get no answer. The empty third init string
          // therefore makes the layer wait through two silent reply timeouts.
          answer += default_reply;
        }
      }
    }
    // Written after the lock is released, since the mutex is not recursive and a write that led
    // back into Take would block forever.
    if (!answer.empty()) end->Write(answer);
  }
  std::vector<std::string> Dials() {
    std::lock_guard lock(mu);
    std::vector<std::string> out;
    for (auto& c : commands) {
      if (c.rfind("ATD", 0) == 0) out.push_back(c.substr(4));
    }
    return out;
  }
};

// The order of the members matters. The clock is installed before anything that may ask for the
// time, and the modem is built from pair.b, which must exist by then. Destruction runs the other
// way, so the channel and its line go before the modem and the clock.
struct ModemLayer : ::testing::Test {
  TestClock clock;
  ScopedTestClock installed{&clock};
  MemoryLinePair pair = MemoryLinePair::Make("port", "modem");
  FakeModem modem{pair.b.get()};
  FakeConsole console;
  SerialChannel ch;
  std::string dir;
  ModemLayer() {
    char tmpl[] = "/tmp/quorim-modem-XXXXXX";
    dir = mkdtemp(tmpl);
    ch.channel = 2;
    ch.comPort = 2;
    // The channel owns the port end from here on; the modem end stays in pair, where tests can
    // still use it.
    ch.line = std::move(pair.a);
    ch.console = &console;
    ch.log = {dir, 2};
    ch.config.init1 = "ATZ";
    ch.config.init2 = "ATE0";
    ch.config.init3 = "";
    ch.config.dialPrefix = "ATDT";
    ch.dialAttempts = 3;
  }
  ~ModemLayer() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string NetworkLog() {
    std::ifstream in(dir + "/network.log");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};

TEST_F(ModemLayer, ACommandGetsItsCrPacedOneMillisecondAndRepliesAreReadUntilOk) {
  std::string cmd = "  ATZ ";
  auto replies = SendModemCommand(ch, cmd);
  EXPECT_EQ(cmd, "ATZ{");  // the caller's string is changed
  // The empty first line comes from the CR LF that the modem sends ahead of its OK.
  EXPECT_EQ(replies, (std::vector<std::string>{"", "OK"}));
  ASSERT_EQ(modem.bytes.size(), 4u);
  std::string sent;
  for (auto& [c, t] : modem.bytes) sent.push_back(c);
  EXPECT_EQ(sent, "ATZ\r");
  for (int i = 1; i < 4; ++i) EXPECT_EQ(modem.bytes[i].second - modem.bytes[i - 1].second, 1) << i;
  // The pause follows each character but not the CR, so four bytes make three sleeps.
  EXPECT_EQ(clock.Sleeps(), (std::vector<int64_t>{1, 1, 1}));
}

TEST_F(ModemLayer, TildeWaitsTwoSecondsAndSendsNothing) {
  std::string cmd = "AT~Z{";
  SendModemCommand(ch, cmd);
  EXPECT_EQ(modem.commands, std::vector<std::string>{"ATZ"});
  // The 1 ms pause after "T" and the 2000 ms of the tilde add up.
  EXPECT_EQ(modem.bytes[2].second - modem.bytes[1].second, 2001);
  EXPECT_EQ(cmd, "AT~Z{");
}

TEST_F(ModemLayer, AnAnswerCommandEndingInAReadsNoReply) {
  std::string cmd = "ATA";
  int64_t before = clock.MonotonicMs();
  // The fake modem is silent here too, so a mistaken reply read would show up as about 4 seconds
  // of waiting.
  EXPECT_TRUE(SendModemCommand(ch, cmd).empty());
  EXPECT_EQ(clock.MonotonicMs() - before, 3);  // three 1-ms gaps, no 2-s reply waits
  EXPECT_EQ(modem.commands, std::vector<std::string>{"ATA"});
  EXPECT_EQ(ch.line->InputWaiting(), 0);
}

TEST_F(ModemLayer, ReplyReadingEndsAtErrorOrTwoEmptyLinesAndKeeps100Characters) {
  modem.replies["ATX"] = "\r\nERROR\r\nNOT READ\r\n";
  modem.replies["ATI"] = "\r\n" + std::string(150, 'i') + "\r\n";  // then silence
  std::string x = "ATX", i = "ATI";
  EXPECT_EQ(SendModemCommand(ch, x), (std::vector<std::string>{"", "ERROR"}));
  // "NOT READ" is still on the line after the ERROR and would otherwise be taken as part of the
  // next reply.
  ch.line->PurgeInput();
  int64_t before = clock.MonotonicMs();
  auto lines = SendModemCommand(ch, i);
  // The lines are the empty one before the text, the text cut from 150 to 100 characters, and two
  // silences. The text resets the count of empty lines, so the leading one does not end the
  // reading early.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], std::string(100, 'i'));
  EXPECT_EQ(lines[2], "");  // each 2-s silence ends an empty line
  EXPECT_EQ(lines[3], "");
  EXPECT_GE(clock.MonotonicMs() - before, 4000);
}

// decision: connect speeds read whole (docs/DECISIONS.md).
TEST(ParseConnectResult, Table) {
  // The rows "CONNECTV-1" and "CONNECTED" show that the character after CONNECT is skipped even
  // when it is not a blank.
  struct Case {
    const char* result;
    const char* speed;
    int32_t rate;
  } cases[] = {
      {"CONNECT", "300", 300},
      {"CONNECT 2400/ARQ", "2400/ARQ", 2400},
      {"CONNECT 14.4", "14.4", 14400},
      {"CONNECT 14400/V42", "14400/V42", 14400},
      {"CONNECT 115200", "115200", 115200},
      {"CONNECT 1200", "1200", 1200},
      // Found by the modem result fuzz target: a sign made a negative rate.
      {"CONNECTV-1", "-1", 0},
      {"CONNECT -1", "-1", 0},
      {"CONNECT -14400", "-14400", 0},
      {"NO CARRIER", "ERROR", 0},
      {"BUSY", "ERROR", 0},
      {"", "ERROR", 0},
      {"CONNECTED", "D", 0},
  };
  for (const Case& c : cases) {
    std::string speed;
    // Starts at a value that no row expects, so a path that leaves the rate unset fails.
    int32_t rate = -1;
    ParseConnectResult(c.result, speed, rate);
    EXPECT_EQ(speed, c.speed) << c.result;
    EXPECT_EQ(rate, c.rate) << c.result;
  }
}

// decision: dial results byte by byte (docs/DECISIONS.md).
TEST_F(ModemLayer, DialOutConnectsAtOnceWithoutLosingTheResultOrWhatFollows) {
  modem.dial_replies["5551234"] = {"\r\nCONNECT 115200\r\nEMSI"};
  EXPECT_EQ(DialOut(ch, "5551234", "Hub"), 115200);
  EXPECT_EQ(modem.commands[0], "ATZ");
  EXPECT_EQ(modem.commands[1], "ATE0");
  EXPECT_EQ(modem.commands[2], "");  // the empty third init string is a bare CR
  EXPECT_EQ(modem.Dials(), std::vector<std::string>{"5551234"});
  // The caller's first bytes after CONNECT are still on the line.
  EXPECT_EQ(pair.b->Carrier(), true);
  uint8_t buf[8];
  // DialOut returns at the CR of the CONNECT line, so its LF and the four letters of EMSI remain:
  // 5 bytes.
  EXPECT_EQ(ch.line->Read(buf, sizeof buf, 0), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "\nEMSI");
  // The blank line before the result is not logged.
  EXPECT_EQ(NetworkLog(), "CH 2 Dialing Hub 5551234\r\nCH 2 CONNECT 115200\r\n");
  EXPECT_NE(console.Text().find("(Space-Bar Cancels Dialout)"), std::string::npos);
  EXPECT_NE(console.Text().find("Attempt1 /3"), std::string::npos);
}

TEST_F(ModemLayer, BusyRotatesThroughTheAlternativesAndBack) {
  modem.dial_replies["111"] = {"\r\nBUSY\r\n"};
  modem.dial_replies["222"] = {"\r\nBUSY\r\n"};
  EXPECT_EQ(DialOut(ch, "111_OR_222", "Hub"), 0);
  // Three attempts over two numbers use the indexes 0, 1 and 0.
  EXPECT_EQ(modem.Dials(), (std::vector<std::string>{"111", "222", "111"}));
  EXPECT_EQ(NetworkLog(),
            "CH 2 Dialing Hub 111\r\nCH 2 BUSY\r\nCH 2 Dialing Hub 222\r\nCH 2 BUSY\r\n"
            "CH 2 Dialing Hub 111\r\nCH 2 BUSY\r\n");
}

// decision: at least one dial attempt (docs/DECISIONS.md).
TEST_F(ModemLayer, NoDialAttemptsConfiguredStillDialsOnce) {
  for (int attempts : {0, -3}) {
    ch.dialAttempts = attempts;
    modem.dial_replies["111"] = {"\r\nBUSY\r\n"};
    // The modem and its command list are shared by both rounds, so the test compares the growth
    // and not the total.
    const size_t before = modem.Dials().size();
    EXPECT_EQ(DialOut(ch, "111", "Hub"), 0);
    EXPECT_EQ(modem.Dials().size(), before + 1) << attempts;
  }
}

TEST_F(ModemLayer, FourNoDialtonesAreRedialledAndTheFifthEndsTheAttempt) {
  ch.dialAttempts = 2;
  // The first attempt uses up five replies: four redials and the one that ends it. The second gets
  // the sixth, dials again and connects on the seventh. The two spellings are mixed to show that
  // they share one count.
  modem.dial_replies["42"] = {"\r\nNO DIAL TONE\r\n", "\r\nNO DIAL TONE\r\n", "\r\nNO DIAL TONE\r\n",
                              "\r\nNO DIALTONE\r\n", "\r\nNO DIALTONE\r\n", "\r\nNO DIALTONE\r\n",
                              "\r\nCONNECT 2400/ARQ\r\n"};
  EXPECT_EQ(DialOut(ch, "42", "Node"), 2400);
  EXPECT_EQ(modem.Dials().size(), 7u);  // five in the first attempt, two in the second
  int redial_waits = 0;
  // Other sleeps in this run last 1 or 1000 ms, so those of 2000 are the redial pauses. The
  // 2-second reply timeouts are not among the recorded sleeps.
  for (int64_t s : clock.Sleeps()) redial_waits += s == 2000;
  EXPECT_EQ(redial_waits, 5);  // four in the first attempt, one in the second
}

TEST_F(ModemLayer, NoResultWithinSeventySecondsAbortsTheCallAndTriesAgain) {
  ch.dialAttempts = 2;
  int64_t before = clock.MonotonicMs();
  EXPECT_EQ(DialOut(ch, "5550000", "Quiet"), 0);
  EXPECT_GE(clock.MonotonicMs() - before, 2 * 70000);
  // The 30 seconds of slack cover the init strings and the fixed pauses around each dial.
  EXPECT_LT(clock.MonotonicMs() - before, 2 * 70000 + 30000);
  EXPECT_EQ(modem.Dials().size(), 2u);
  // Each wait ends with a CR that aborts the call.
  auto& c = modem.commands;
  // One bare CR is the empty third init string and two are the aborted waits.
  EXPECT_EQ(std::count(c.begin(), c.end(), std::string()), 1 + 2);
  EXPECT_NE(console.Text().find("Time   70"), std::string::npos);
  EXPECT_NE(console.Text().find("Time   1"), std::string::npos);
}

TEST_F(ModemLayer, SpaceCancelsTheDialOut) {
  // The key is queued before the call, so the check right after the init strings finds it and no
  // dial string is sent.
  console.PushKey(' ');
  EXPECT_EQ(DialOut(ch, "123", "Hub"), 0);
  EXPECT_TRUE(modem.Dials().empty());
  EXPECT_NE(console.Text().find("Cancelling..."), std::string::npos);
  EXPECT_EQ(modem.commands.back(), "");  // the CR
}

TEST_F(ModemLayer, HangUpDropsDtrForTwoSecondsAndOffHookSendsItsCommand) {
  auto rec = std::make_unique<DtrRecordingLine>(MemoryLinePair::Make().a);
  // Ownership moves into the channel below; this pointer is only for reading the log and is valid
  // while c holds the line.
  DtrRecordingLine* r = rec.get();
  SerialChannel c;
  c.channel = 1;
  c.line = std::move(rec);
  // Starts as connected, so the 0 after the hang-up must come from HangUp.
  c.carrier = -1;
  int64_t t = clock.MonotonicMs();
  HangUp(c);
  EXPECT_EQ(c.carrier, 0);
  EXPECT_EQ(r->dtr_log, "off@" + std::to_string(t) + ";on@" + std::to_string(t + 2000) + ";");

  ch.config.offHookCommand = "ATH1";
  TakeModemOffHook(ch);
  EXPECT_EQ(ch.config.offHookCommand, "ATH1{");
  EXPECT_EQ(modem.commands, std::vector<std::string>{"ATH1"});
  EXPECT_NE(console.Text().find("Modem Off-Hook"), std::string::npos);
  EXPECT_EQ(ch.line->InputWaiting(), 0);  // the reply was read, the rest purged
}

TEST(ModemLocalMode, ChannelZeroAndComPortZeroTouchNoDevice) {
  TestClock clock;
  ScopedTestClock installed(&clock);
  // Channel 0 is local by its number, channel 3 only through its COM port 0.
  for (int channel : {0, 3}) {
    SerialChannel ch;
    ch.channel = channel;
    ch.config.comPort = 0;
    // No port could be found here, so a wrong attempt to open one would fail the test.
    ch.mainDir = "/nonexistent";
    ASSERT_TRUE(OpenSerialPort(ch));
    EXPECT_TRUE(ch.localMode);
    EXPECT_EQ(ch.line, nullptr);
    EXPECT_EQ(CheckCarrier(ch), 1);
    EXPECT_EQ(IsSerialInputWaiting(ch), 0);
    WriteSerial(ch, "nothing");
    SetDtr(ch, 0);
    HangUp(ch);
    EXPECT_EQ(ch.carrier, 0);
  }
  EXPECT_EQ(clock.TotalSleptMs(), 2000);  // only channel 3's hang-up waits
}

// decision: port open failure reported (docs/DECISIONS.md).
TEST(ModemPort, OpenFailureIsReportedOnTheConsole) {
  FakeConsole console;
  SerialChannel ch;
  ch.channel = 1;
  ch.config.comPort = 1;
  char tmpl[] = "/tmp/quorim-modem-XXXXXX";
  ch.mainDir = mkdtemp(tmpl);
  // The name COM1 exists but points nowhere, so the failure comes from opening the device.
  symlink("/nonexistent/device", (ch.mainDir + "/COM1").c_str());
  ch.console = &console;
  std::string error;
  EXPECT_FALSE(OpenSerialPort(ch, &error));
  EXPECT_NE(console.Text().find("Error Opening Serial Port"), std::string::npos);
  EXPECT_FALSE(error.empty());
  std::filesystem::remove_all(ch.mainDir);
}

TEST_F(ModemLayer, PortOperationsOnAMemoryLine) {
  pair.b->Write("xyz");
  EXPECT_EQ(CheckCarrier(ch), -1);
  EXPECT_EQ(IsSerialInputWaiting(ch), -1);
  EXPECT_EQ(ReadSerialByte(ch), 'x');
  PurgeSerialInput(ch);
  EXPECT_EQ(IsSerialInputWaiting(ch), 0);
  int64_t t = clock.MonotonicMs();
  EXPECT_EQ(ReadSerialByte(ch), 0);  // nothing within the second
  EXPECT_EQ(clock.MonotonicMs() - t, 1000);
  WriteSerialSlowly(ch, "ab");
  EXPECT_EQ(clock.Sleeps().back(), 1);
  SetBaudRate(ch, 57600);
  // The far end's DTR is what the near end reports as carrier.
  pair.b->SetDtr(false);  // the modem's carrier
  EXPECT_EQ(CheckCarrier(ch), 0);
}

// decision: dial strings cleaned (docs/DECISIONS.md).
TEST(AccountDialNumber, KeepsOnlyDialCharacters) {
  EXPECT_EQ(AccountDialNumber("555-1234"), "555-1234");
  // "~", "{", "_" and the letters A, H, O and R are dropped. The T of "ATH" stays because T is a
  // dial character, which gives "1234T9".
  EXPECT_EQ(AccountDialNumber("(555) 12~34{ATH_OR_9"), "(555) 1234T9");
  // Lower case is raised before the check, so "w" is kept as "W".
  EXPECT_EQ(AccountDialNumber("+1 w 555,,2"), "+1 W 555,,2");
}

}  // namespace
}  // namespace quorim
