#include "tools/vmodem/hayes.h"

#include <gtest/gtest.h>

#include "tools/vmodem/phonebook.h"
#include "tools/vmodem/telnet.h"

namespace quorim::vmodem {
namespace {

struct Recorder : HayesModem::Actions {
  std::string port, call, events;
  DialOutcome dial_result = DialOutcome::kPending;
  void ToPort(const std::string& b) override { port += b; }
  void ToCall(const std::string& b) override { call += b; }
  void SetDcd(bool on) override { events += on ? "DCD1;" : "DCD0;"; port += on ? "<dcd1>" : "<dcd0>"; }
  void AnswerCall() override { events += "answer;"; }
  DialOutcome Dial(const std::string& n) override {
    events += "dial " + n + ";";
    return dial_result;
  }
  void EndCall() override { events += "end;"; }
  std::string Take() { return std::exchange(port, ""); }
};

struct ModemTest : ::testing::Test {
  Recorder r;
  HayesModem m{&r, 115200};
  int64_t now = 100000;
  std::string Send(const std::string& s) {
    m.FromPort(s, now);
    return r.Take();
  }
};

TEST_F(ModemTest, CommandsAndTheirResults) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"AT\r", "AT\r\r\nOK\r\n"},
      {"ATE0\r", "ATE0\r\r\nOK\r\n"},  // echo goes off after this line
      {"ATZ\r", "\r\nOK\r\n"},          // and comes back with the reset
      {"ATE0 V1 Q0 X4 &C1 &D2 S0=0 M1 L0\r", "ATE0 V1 Q0 X4 &C1 &D2 S0=0 M1 L0\r\r\nOK\r\n"},
      {"at&f\r", "\r\nOK\r\n"},
      {"ATE0S7=30S7?\r", "ATE0S7=30S7?\r\r\n030\r\n\r\nOK\r\n"},
      {"ATE0\r", "\r\nOK\r\n"},
      {"ATS0=300\r", "\r\nERROR\r\n"},
      {"ATS\r", "\r\nERROR\r\n"},
      {"ATJ\r", "\r\nERROR\r\n"},
      {"noise AT\r", "\r\nOK\r\n"},  // synchronises on "AT"
      {"hello\r", ""},                // no "AT": ignored
      {"ATX\bQ1\r", ""},              // backspace; quiet: no result
      {"ATQ0V0\r", "0\r"},            // numeric results
      {"ATV1H0\r", "\r\nOK\r\n"},
      {"ATA\r", "\r\nNO CARRIER\r\n"},  // nobody ringing
      {"ATO\r", "\r\nNO CARRIER\r\n"},  // no call to return to
      {"ATD\r", "\r\nNO CARRIER\r\n"},
      {"ATZ\r", "\r\nOK\r\n"},
      {"A/", "A/\r\nOK\r\n"},  // repeats the last line
  };
  for (const Case& c : cases) EXPECT_EQ(Send(c.in), c.out) << c.in;
}

TEST_F(ModemTest, AnsweringACallerRingingAndData) {
  Send("ATE0\r");
  EXPECT_TRUE(m.IncomingCall(now));
  EXPECT_FALSE(m.IncomingCall(now));  // one call at a time
  m.Tick(now);
  EXPECT_EQ(r.Take(), "\r\nRING\r\n");
  EXPECT_EQ(m.NextDeadline(), now + HayesModem::kRingIntervalMs);
  now += HayesModem::kRingIntervalMs;
  m.Tick(now);
  EXPECT_EQ(r.Take(), "\r\nRING\r\n");
  EXPECT_EQ(m.Register(1), 2);
  m.FromCall("ignored while ringing");
  EXPECT_EQ(Send("ATA\r"), "<dcd1>\r\nCONNECT 115200\r\n");  // carrier before the result
  EXPECT_EQ(r.events, "answer;DCD1;");
  m.FromCall(std::string("\xff\x00 from caller", 14));
  EXPECT_EQ(r.Take(), std::string("\xff\x00 from caller", 14));
  Send("ATH\r");  // data now, not a command
  EXPECT_EQ(r.call, "ATH\r");
  m.CallerGone();
  EXPECT_EQ(r.Take(), "<dcd0>\r\nNO CARRIER\r\n");
  EXPECT_EQ(m.state(), HayesModem::State::kIdle);
}

// A modem is on hook while the line rings: a reset or ATH0 then (a node
// initialising its modem) leaves the caller ringing, to be answered.
TEST_F(ModemTest, ResetAndHangUpWhileRingingLeaveTheCallerRinging) {
  Send("ATE0\r");
  ASSERT_TRUE(m.IncomingCall(now));
  m.Tick(now);
  EXPECT_EQ(r.Take(), "\r\nRING\r\n");
  EXPECT_EQ(Send("ATH0V1\r"), "\r\nOK\r\n");
  EXPECT_EQ(Send("ATZ\r"), "\r\nOK\r\n");
  m.SetDtr(false);
  m.SetDtr(true);
  EXPECT_EQ(r.events, "");
  EXPECT_EQ(m.state(), HayesModem::State::kRinging);
  now += HayesModem::kRingIntervalMs;
  m.Tick(now);
  EXPECT_EQ(r.Take(), "\r\nRING\r\n");
  EXPECT_EQ(Send("ATA\r"), "ATA\r<dcd1>\r\nCONNECT 115200\r\n");  // echo is back after the reset
}

TEST_F(ModemTest, AutoAnswerAfterS0Rings) {
  Send("ATE0S0=2\r");
  m.IncomingCall(now);
  m.Tick(now);
  now += HayesModem::kRingIntervalMs;
  m.Tick(now);
  EXPECT_EQ(r.Take(), "\r\nRING\r\n\r\nRING\r\n<dcd1>\r\nCONNECT 115200\r\n");
}

TEST_F(ModemTest, EscapeNeedsTheGuardTimeAndAtoReturns) {
  Send("ATE0\r");
  m.IncomingCall(now);
  Send("ATA\r");
  now += 100;
  Send("a+++");  // no silence before: data
  now += 2000;
  m.Tick(now);
  EXPECT_EQ(m.state(), HayesModem::State::kOnline);
  now += 1000;
  Send("+");
  now += 10;
  Send("++");
  now += 100;
  Send("x");  // data within the guard after: no escape
  now += 2000;
  m.Tick(now);
  EXPECT_EQ(m.state(), HayesModem::State::kOnline);
  now += 1000;
  Send("+++");
  EXPECT_EQ(m.NextDeadline(), now + 1000);
  now += 1000;
  m.Tick(now);
  EXPECT_EQ(r.Take(), "\r\nOK\r\n");
  EXPECT_EQ(m.state(), HayesModem::State::kOnlineCommand);
  EXPECT_EQ(r.call, "a++++++x+++");
  EXPECT_EQ(Send("ATO\r"), "<dcd1>\r\nCONNECT 115200\r\n");
  now += 1000;
  Send("+++");
  now += 1000;
  m.Tick(now);
  r.Take();
  EXPECT_EQ(Send("ATH\r"), "<dcd0>\r\nOK\r\n");
  EXPECT_NE(r.events.find("end;"), std::string::npos);
}

TEST_F(ModemTest, DialOutcomesAndDtr) {
  Send("ATE0\r");
  struct Case {
    DialOutcome outcome;
    const char* result;
  } cases[] = {
      {DialOutcome::kBusy, "\r\nBUSY\r\n"},
      {DialOutcome::kNoDialtone, "\r\nNO DIALTONE\r\n"},
      {DialOutcome::kNoCarrier, "\r\nNO CARRIER\r\n"},
      {DialOutcome::kNoAnswer, "\r\nNO ANSWER\r\n"},
  };
  for (const Case& c : cases) {
    r.dial_result = c.outcome;
    EXPECT_EQ(Send("ATDT 555-1234\r"), c.result);
  }
  EXPECT_NE(r.events.find("dial 5551234;"), std::string::npos);
  r.dial_result = DialOutcome::kPending;
  EXPECT_EQ(Send("ATS7=5DP(555)12,34\r"), "");
  EXPECT_EQ(m.state(), HayesModem::State::kDialing);
  now += 5000;
  m.Tick(now);  // S7 seconds without an answer
  EXPECT_EQ(r.Take(), "\r\nNO CARRIER\r\n");
  Send("ATD1\r");
  EXPECT_EQ(Send("\r"), "\r\nNO CARRIER\r\n");  // a key aborts the dial
  Send("ATD1\r");
  m.DialConnected(now);
  EXPECT_EQ(r.Take(), "<dcd1>\r\nCONNECT 115200\r\n");
  r.events.clear();
  m.SetDtr(false);
  EXPECT_EQ(r.events, "end;DCD0;");
  EXPECT_EQ(m.state(), HayesModem::State::kIdle);
  // DTR off: a caller rings but is not auto-answered.
  Send("ATS0=1\r");
  m.IncomingCall(now);
  m.Tick(now);
  EXPECT_EQ(m.state(), HayesModem::State::kRinging);
}

TEST_F(ModemTest, OverlongLinesAreRefused) {
  EXPECT_EQ(Send("AT" + std::string(300, 'X')),
            "AT" + std::string(254, 'X') + "\r\nERROR\r\n" + std::string(46, 'X'));
  EXPECT_EQ(Send("\r"), "\r");  // the rest has no "AT": ignored
}

TEST(Telnet, NegotiatesOnceAndEscapesBothWays) {
  TelnetCodec server(true);
  std::string greet = server.Greeting();
  EXPECT_EQ(greet, std::string("\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xfb\x00\xff\xfd\x00", 15));
  // The client agrees to everything and asks for terminal type.
  std::string client("\xff\xfd\x01\xff\xfd\x03\xff\xfb\x03\xff\xfd\x00\xff\xfb\x00\xff\xfb\x18", 18);
  std::string data, reply;
  server.Decode(reinterpret_cast<const uint8_t*>(client.data()), client.size(), &data, &reply);
  EXPECT_EQ(data, "");
  EXPECT_EQ(reply, "\xff\xfe\x18");  // only the unknown option is answered: refused
  EXPECT_TRUE(server.we_binary());
  EXPECT_TRUE(server.they_binary());
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  std::string wire = server.Encode(all);
  EXPECT_EQ(wire.size(), 257u);
  // Split at every point: the decoder keeps its state across pieces.
  TelnetCodec other(false);
  for (size_t cut = 0; cut <= wire.size(); cut += 37) {
    TelnetCodec d(false);
    std::string got, rep;
    d.Decode(reinterpret_cast<const uint8_t*>(wire.data()), cut, &got, &rep);
    d.Decode(reinterpret_cast<const uint8_t*>(wire.data()) + cut, wire.size() - cut, &got, &rep);
    // Without binary from us, a CR NUL pair would fold; here 13 is followed by 14.
    EXPECT_EQ(got, all) << cut;
  }
  // Subnegotiation and NOP carry no data.
  std::string sb = "a\xff\xfa\x18\x01\xff\xf0" "b\xff\xf1" "c";
  data.clear();
  server.Decode(reinterpret_cast<const uint8_t*>(sb.data()), sb.size(), &data, &reply);
  EXPECT_EQ(data, "abc");
}

TEST(Telnet, NonBinarySidesFoldCrNul) {
  TelnetCodec server(true);
  std::string in = std::string("a\r\0b\r\nc", 7), data, reply;
  server.Decode(reinterpret_cast<const uint8_t*>(in.data()), in.size(), &data, &reply);
  EXPECT_EQ(data, "a\rb\r\nc");
  EXPECT_EQ(server.Encode("x\ry\r\n"), std::string("x\r\0y\r\n", 6));
}

TEST(PhoneBook, EntriesResultsAndErrors) {
  std::vector<std::string> errors;
  PhoneBook book = PhoneBook::Parse(
      "# test book\n"
      "555-1234   127.0.0.1:2323\n"
      "5550000    localhost:2424 raw   # a plain listener\n"
      "1 BUSY\n"
      "2 no dial tone\n"
      "3 NO CARRIER\n"
      "4 NO ANSWER\n"
      "5 host\n"
      "6 host:99999\n"
      "7 host:23 fancy\n"
      "8 [::1]:23\n",
      &errors);
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0].rfind("line 8:", 0), 0u);
  PhoneEntry e = book.Lookup("(555) 1234");
  EXPECT_EQ(e.kind, PhoneEntry::kCall);
  EXPECT_EQ(e.host, "127.0.0.1");
  EXPECT_EQ(e.port, 2323);
  EXPECT_TRUE(e.telnet);
  EXPECT_FALSE(book.Lookup("5550000").telnet);
  EXPECT_EQ(book.Lookup("1").kind, PhoneEntry::kBusy);
  EXPECT_EQ(book.Lookup("2").kind, PhoneEntry::kNoDialtone);
  EXPECT_EQ(book.Lookup("3").kind, PhoneEntry::kNoCarrier);
  EXPECT_EQ(book.Lookup("4").kind, PhoneEntry::kNoAnswer);
  EXPECT_EQ(book.Lookup("8").host, "::1");
  EXPECT_EQ(book.Lookup("999").kind, PhoneEntry::kNoCarrier);  // unknown numbers go nowhere
}

}  // namespace
}  // namespace quorim::vmodem
