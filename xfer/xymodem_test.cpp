/*
 * Drives the X/Ymodem engine over an in-memory line pair and judges it by what it leaves behind:
 * files on disk, the transfer log, status texts and, in some tests, the raw bytes on the wire.
 * Many tests let two engines talk, a sender on end a and a receiver on end b, each on its own
 * thread; others put a scripted or silent peer at the far end. Tests that loop over whole
 * transfers call TearDown, SetUp and NewLine in that order, so that no file, log line or leftover
 * byte passes from one case to the next.
 */
#include "xfer/xymodem.h"

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/memory_line.h"
#include "xfer/xy_block.h"

namespace quorim::xfer {
namespace {

namespace fs = std::filesystem;

class Recorder : public StatusView {
 public:
  // Appends without a lock. Where the engine runs on its own thread, the tests read the list only
  // after joining that thread.
  void ShowStatus(Side, const std::string& text) override { statuses.push_back(text); }
  // Polls are counted only while abort_at is set. With abort_at = 10 the first nine polls return
  // false, and the tenth and later ones report Escape.
  bool EscapePressed() override { return abort_at >= 0 && ++polls >= abort_at; }

  std::vector<std::string> statuses;
  int abort_at = -1;
  int polls = 0;
};

// One end's frame: status view, result log (kept in memory) and session.
struct Party {
  // The session is declared last, so the view and the log handed to it are already constructed,
  // and they are destroyed after it.
  explicit Party(Line& line) : session(line, view, log) {}
  const std::vector<TransferLogLine>& logs() const { return log.written(); }
  Recorder view;
  TransferLog log;
  TransferSession session;
};

// A linear congruential generator on unsigned arithmetic, where wrap-around is well defined: the
// same length and seed give the same bytes on each run, so a failing case can be repeated.
std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  unsigned x = seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    // Takes bits 16 to 23, because the low bits of such a generator repeat after short periods.
    s[i] = static_cast<char>(x >> 16);
  }
  return s;
}

std::string EveryByte() {
  std::string s;
  for (int r = 0; r < 5; ++r)
    for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
  return s;  // 1280 bytes: SOH STX EOT ACK NAK CAN SUB all inside
}

// A path that cannot be opened reads as an empty string, so comparing with non-empty data also
// proves that the file exists.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream is closed at the end of the statement, so the bytes are written out before
// an engine opens the path. An existing file is truncated.
void WriteFile(const fs::path& p, const std::string& s) {
  std::ofstream(p, std::ios::binary) << s;
}

// What an Xmodem receiver keeps: whole blocks, the last filled with SUB.
std::string Padded(const std::string& s, size_t block) {
  std::string out = s;
  // Rounds up to whole blocks: 1000 bytes at 128 give (1000 + 127) / 128 = 8 blocks, or 1024 bytes
  // with 24 SUBs at the end. An exact multiple gets no padding.
  out.resize((s.size() + block - 1) / block * block, '\x1a');
  return out;
}

class XyEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name into its argument, so this has to be a writable array and not
    // a pointer to a literal.
    char tmpl[] = "/tmp/xy_engine_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    fs::create_directory(root_ / "out");
    fs::create_directory(root_ / "in");
  }
  // Looping tests call this themselves between cases. The framework's own call at the end then
  // removes the directory made by the last SetUp.
  void TearDown() override { fs::remove_all(root_); }

  fs::path Out(const std::string& name, const std::string& data) {
    fs::path p = root_ / "out" / name;
    WriteFile(p, data);
    return p;
  }
  // The trailing slash marks the argument as a directory, in which the receiver picks the file
  // name from what the sender announces.
  std::string InDir() const { return (root_ / "in").string() + "/"; }

  // A fresh line pair and fresh frames on both ends.
  void NewLine() {
    // Both frames go before the pair is replaced, since their sessions were built on references to
    // the old pair's lines. The test clock is not reset here and runs on through all cases of a
    // test.
    sender_.reset();
    receiver_.reset();
    pair_ = MemoryLinePair::Make("sender", "receiver");
    sender_ = std::make_unique<Party>(*pair_.a);
    receiver_ = std::make_unique<Party>(*pair_.b);
  }

  // Runs a sender on end a and a receiver on end b, each on its own thread;
  // an end is closed when its engine returns.
  void Run(const std::function<XyResult(XyEngine&)>& send,
           const std::function<XyResult(XyEngine&)>& receive) {
    // Each thread writes only its own result and its own frame, and the results are read after
    // both joins, so no lock is needed. Closing the end when the engine returns keeps the other
    // engine from waiting on a peer that has already left.
    std::thread ts([&] {
      XyEngine e(sender_->session);
      send_result_ = send(e);
      pair_.a->Close();
    });
    std::thread tr([&] {
      XyEngine e(receiver_->session);
      receive_result_ = receive(e);
      pair_.b->Close();
    });
    ts.join();
    tr.join();
  }

  TestClock clock_;
  // Declared after the clock it installs, so it is removed before that clock is destroyed. The
  // line pair likewise comes before the two frames that refer to it.
  ScopedTestClock installed_{&clock_};
  MemoryLinePair pair_ = MemoryLinePair::Make("sender", "receiver");
  std::unique_ptr<Party> sender_ = std::make_unique<Party>(*pair_.a);
  std::unique_ptr<Party> receiver_ = std::make_unique<Party>(*pair_.b);
  fs::path root_;
  XyResult send_result_, receive_result_;
};

// Xmodem carries no file size, so its receiver keeps and logs the padded blocks, while the other
// modes cut the file to the announced size. The sender logs whole blocks in each case: 5000 bytes
// at 1024 are 5 blocks, logged as 5120, while the receiver logs 5000.
TEST_F(XyEngineTest, RoundTripsEveryModeBetweenTwoEngines) {
  struct Case {
    const char* what;
    XyMode mode;
    int block;
    char start;
    size_t size;
    size_t kept;  // bytes on disk at the receiver
    int64_t logged_r;
    int64_t logged_s;
  } cases[] = {
      {"xmodem crc", XyMode::kXmodem, 128, 'C', 1000, 1024, 1024, 1024},
      {"xmodem 1k", XyMode::kXmodem, 1024, 'C', 3000, 3072, 3072, 3072},
      {"ymodem", XyMode::kYmodem, 1024, 'C', 3000, 3000, 3000, 3072},
      {"ymodem-g", XyMode::kYmodem, 1024, 'G', 5000, 5000, 5000, 5120},
      {"telink", XyMode::kTelink, 128, 'C', 1000, 1000, 1000, 1024},
      {"ymodem exact blocks", XyMode::kYmodem, 1024, 'C', 2048, 2048, 2048, 2048},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous case left a DATA.BIN behind. With it in place the receiver would refuse the
    // target or choose another name.
    TearDown();
    SetUp();
    NewLine();
    std::string data = Pattern(c.size, static_cast<unsigned>(c.size));
    fs::path src = Out("Data.Bin", data);
    // Xmodem announces no name, so the receiver must be given the complete path. The other modes
    // get the directory and are expected to turn "Data.Bin" into upper case.
    std::string target = c.mode == XyMode::kXmodem ? InDir() + "DATA.BIN" : InDir();
    Run([&](XyEngine& e) { return e.Send(src.string(), c.block, c.mode); },
        [&](XyEngine& e) { return e.Receive(target, c.mode, c.start); });
    EXPECT_FALSE(send_result_.failed) << send_result_.last_status;
    EXPECT_FALSE(receive_result_.failed) << receive_result_.last_status;
    std::string got = ReadFile(root_ / "in" / "DATA.BIN");
    EXPECT_EQ(got.size(), c.kept);
    EXPECT_EQ(got, c.kept == c.size ? data : Padded(data, static_cast<size_t>(c.block)));
    ASSERT_EQ(receiver_->logs().size(), 1u);
    EXPECT_EQ(receiver_->logs()[0].code, 'R');
    EXPECT_EQ(receiver_->logs()[0].size, c.logged_r);
    EXPECT_EQ(receiver_->logs()[0].path, InDir() + "DATA.BIN");
    EXPECT_EQ(receiver_->logs()[0].errors, 0);
    ASSERT_EQ(sender_->logs().size(), 1u);
    EXPECT_EQ(sender_->logs()[0].code, 'S');
    EXPECT_EQ(sender_->logs()[0].size, c.logged_s);
    EXPECT_EQ(sender_->logs()[0].block, c.block);
  }
}

TEST_F(XyEngineTest, FrameCodesReachTheEngine) {
  struct Case {
    ProtocolCode send, receive;
    bool to_file;  // the receiver is given a target file, not a directory
    char code_r;
  } cases[] = {
      {ProtocolCode::kXS, ProtocolCode::kXR, true, 'R'},
      {ProtocolCode::kKS, ProtocolCode::kXR, true, 'R'},
      {ProtocolCode::kYS, ProtocolCode::kYR, false, 'R'},
      {ProtocolCode::kGS, ProtocolCode::kGR, false, 'R'},
      {ProtocolCode::kTS, ProtocolCode::kTR, false, 'R'},
      {ProtocolCode::k7S, ProtocolCode::k7R, false, 'R'},
  };
  // 4096 is a multiple of both 128 and 1024, so even the Xmodem receiver adds no padding and one
  // comparison with the data serves all the cases.
  std::string data = Pattern(4096, 77);
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.send));
    TearDown();
    SetUp();
    NewLine();
    fs::path src = Out("CODE.BIN", data);
    std::string target = c.to_file ? InDir() + "CODE.BIN" : InDir();
    std::thread ts([&] {
      // Goes through the engine factory and a protocol code instead of calling Send and Receive
      // directly. No result is handed back on this path, so the outcome is read from the file and
      // the two logs.
      MakeXYModemEngine()->Run(c.send, src.string(), sender_->session);
      pair_.a->Close();
    });
    std::thread tr([&] {
      MakeXYModemEngine()->Run(c.receive, target, receiver_->session);
      pair_.b->Close();
    });
    ts.join();
    tr.join();
    EXPECT_EQ(ReadFile(root_ / "in" / "CODE.BIN"), data);
    ASSERT_EQ(receiver_->logs().size(), 1u);
    EXPECT_EQ(receiver_->logs()[0].code, c.code_r);
    ASSERT_EQ(sender_->logs().size(), 1u);
    EXPECT_EQ(sender_->logs()[0].code, 'S');
  }
}

TEST_F(XyEngineTest, YmodemBatchOfThreeStartsEachFileAtItsHeader) {
  std::vector<std::string> data = {EveryByte(), Pattern(40000, 7), Pattern(1, 9)};
  std::string list;
  const char* names[] = {"all.bin", "big.dat", "one"};
  // The blanks around each path and the empty line after it are deliberate: the list reader has to
  // trim the former and skip the latter for exactly three files to be sent.
  for (int i = 0; i < 3; ++i) list += "  " + Out(names[i], data[i]).string() + " \r\n\r\n";
  WriteFile(root_ / "list.txt", list);
  Run([&](XyEngine& e) { return e.Send("@" + (root_ / "list.txt").string(), 1024, XyMode::kYmodem); },
      [&](XyEngine& e) { return e.Receive(InDir(), XyMode::kYmodem, 'C'); });
  EXPECT_EQ(receive_result_.files_done, 3);
  EXPECT_EQ(send_result_.files_done, 3);
  EXPECT_EQ(ReadFile(root_ / "in" / "ALL.BIN"), data[0]);
  EXPECT_EQ(ReadFile(root_ / "in" / "BIG.DAT"), data[1]);
  EXPECT_EQ(ReadFile(root_ / "in" / "ONE"), data[2]);
  ASSERT_EQ(receiver_->logs().size(), 3u);
  EXPECT_EQ(receiver_->logs()[1].size, 40000);
  EXPECT_EQ(receiver_->logs()[2].size, 1);
  EXPECT_EQ(receiver_->view.statuses.back(), "Transfer Complete");
  EXPECT_EQ(sender_->view.statuses.back(), "Transfer Complete");
}

// Faults on the line, Xmodem with 128-byte blocks over a 300-block file:
// the sender writes block k from byte (k - 1) * 133, the receiver's k-th
// written byte (after the first "C") is the ACK of block k.
TEST_F(XyEngineTest, RecoversFromInjectedErrors) {
  struct Case {
    const char* what;
    // Offsets count from 0 and a block is 3 + 128 + 2 = 133 bytes. So 2 * 133 + 2 = 268 is the
    // complement byte of block 3, and 3 * 133 - 1 = 398 is the last CRC byte of that block.
    std::function<void(MemoryLine& sender, MemoryLine& receiver)> fault;
    // A damaged block is noticed by the receiver, which counts the error. A lost or altered ACK is
    // noticed by the sender, which has to send the block again.
    bool receiver_errors;  // else the sender counts them
  } cases[] = {
      {"corrupted data byte", [](MemoryLine& s, MemoryLine&) { s.CorruptOutgoing(2 * 133 + 50, 0x04); },
       true},
      {"corrupted complement", [](MemoryLine& s, MemoryLine&) { s.CorruptOutgoing(2 * 133 + 2); }, true},
      {"corrupted CRC", [](MemoryLine& s, MemoryLine&) { s.CorruptOutgoing(3 * 133 - 1, 0x80); }, true},
      {"dropped data byte", [](MemoryLine& s, MemoryLine&) { s.DropOutgoing(5 * 133 + 9); }, true},
      {"lost ACK at block 1", [](MemoryLine&, MemoryLine& r) { r.DropOutgoing(1); }, false},
      {"lost ACK at block 255", [](MemoryLine&, MemoryLine& r) { r.DropOutgoing(255); }, false},
      {"lost ACK at block 256", [](MemoryLine&, MemoryLine& r) { r.DropOutgoing(256); }, false},
      {"ACK turned into NAK at 256", [](MemoryLine&, MemoryLine& r) { r.CorruptOutgoing(256, 0x13); },
       false},
  };
  // 300 blocks are needed because the block number is one byte: block 256 travels as number 0, so
  // the ACK faults at 255 and 256 fall right on the wrap. The size is a whole number of blocks, so
  // no padding is expected.
  std::string data = Pattern(300 * 128, 3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    NewLine();
    // Must come after NewLine, which would replace the line that carries the fault, and before Run
    // starts the traffic.
    c.fault(*pair_.a, *pair_.b);
    fs::path src = Out("big.bin", data);
    Run([&](XyEngine& e) { return e.Send(src.string(), 128, XyMode::kXmodem); },
        [&](XyEngine& e) { return e.Receive(InDir() + "BIG.BIN", XyMode::kXmodem, 'C'); });
    // Equality also shows that a block repeated after a lost ACK was not stored twice.
    EXPECT_EQ(ReadFile(root_ / "in" / "BIG.BIN"), data);
    ASSERT_EQ(receiver_->logs().size(), 1u);
    ASSERT_EQ(sender_->logs().size(), 1u);
    EXPECT_EQ(receiver_->logs()[0].size, 300 * 128);
    EXPECT_EQ(sender_->logs()[0].size, 300 * 128);
    if (c.receiver_errors) {
      EXPECT_GT(receiver_->logs()[0].errors, 0);
    } else {
      EXPECT_GT(sender_->logs()[0].errors, 0);
    }
  }
}

TEST_F(XyEngineTest, YmodemRecoversFromHeaderFaults) {
  struct Case {
    const char* what;
    // A 1024-byte block is 1029 bytes on the wire. The header takes bytes 0 to 1028, so block 1
    // starts at 1029, and byte 4 is the second character of the name.
    std::function<void(MemoryLine& sender, MemoryLine& receiver)> fault;
  } cases[] = {
      {"corrupted header name", [](MemoryLine& s, MemoryLine&) { s.CorruptOutgoing(4, 0x20); }},
      {"lost header ACK", [](MemoryLine&, MemoryLine& r) { r.DropOutgoing(1); }},
      {"lost C after the header", [](MemoryLine&, MemoryLine& r) { r.DropOutgoing(2); }},
      {"lost both EOT ACKs", [](MemoryLine&, MemoryLine& r) { r.DropOutgoing(7, 2); }},
      {"lost block 1", [](MemoryLine& s, MemoryLine&) { s.DropOutgoing(1029, 1029); }},
  };
  // 3077 bytes need four data blocks. The receiver's bytes are then "C", the header's ACK, "C" and
  // four ACKs at 3 to 6, which makes byte 7 its first reply to EOT.
  std::string data = Pattern(3 * 1024 + 5, 11);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    NewLine();
    c.fault(*pair_.a, *pair_.b);
    fs::path src = Out("f.dat", data);
    Run([&](XyEngine& e) { return e.Send(src.string(), 1024, XyMode::kYmodem); },
        [&](XyEngine& e) { return e.Receive(InDir(), XyMode::kYmodem, 'C'); });
    EXPECT_EQ(ReadFile(root_ / "in" / "F.DAT"), data);
    EXPECT_EQ(receive_result_.files_done, 1);
    EXPECT_EQ(send_result_.files_done, 1);
    EXPECT_EQ(receiver_->view.statuses.back(), "Transfer Complete");
  }
}

// decision: honest result lines (docs/DECISIONS.md).
TEST_F(XyEngineTest, CarrierDropMidFileClaimsNothingOnEitherSide) {
  struct Case {
    const char* what;
    XyMode mode;
    int block;
    char start;
    bool cut_sender;  // else the receiver's end
    // Bytes this end may still send before the line is cut. On the receiver's side, 6 in Ymodem
    // covers "C", ACK, "C" and three block ACKs, and 21 in Xmodem covers "C" and twenty ACKs. On
    // the sender's side, 20 * 133 + 7 ends seven bytes into block 21.
    uint64_t after;
  } cases[] = {
      {"ymodem, sender's line", XyMode::kYmodem, 1024, 'C', true, 1029 + 5 * 1029 + 300},
      {"ymodem, receiver's line", XyMode::kYmodem, 1024, 'C', false, 6},
      {"ymodem-g, sender's line", XyMode::kYmodem, 1024, 'G', true, 1029 + 5 * 1029 + 300},
      {"xmodem, sender's line", XyMode::kXmodem, 128, 'C', true, 20 * 133 + 7},
      {"xmodem, receiver's line", XyMode::kXmodem, 128, 'C', false, 21},
      {"telink, sender's line", XyMode::kTelink, 128, 'C', true, 132 + 10 * 133},
  };
  // 20000 bytes take 20 blocks of 1024 or 157 of 128, so each of the cuts above falls before the
  // last block.
  std::string data = Pattern(20000, 5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    NewLine();
    (c.cut_sender ? *pair_.a : *pair_.b).CutAfterOutgoing(c.after);
    fs::path src = Out("cut.bin", data);
    std::string target = c.mode == XyMode::kXmodem ? InDir() + "CUT.BIN" : InDir();
    Run([&](XyEngine& e) { return e.Send(src.string(), c.block, c.mode); },
        [&](XyEngine& e) { return e.Receive(target, c.mode, c.start); });
    EXPECT_TRUE(receive_result_.failed);
    EXPECT_TRUE(send_result_.failed);
    EXPECT_TRUE(receiver_->logs().empty());
    EXPECT_TRUE(sender_->logs().empty());
    // What did arrive is kept, shorter than the file.
    EXPECT_LT(ReadFile(root_ / "in" / "CUT.BIN").size(), data.size());
  }
}

// With NOTES.TXT and NOTES.TX0 both taken, the last character of the extension is counted up to
// the first free name, NOTES.TX1. The log must carry that name and not the announced one.
TEST_F(XyEngineTest, ReceivedNamesNeverReplaceExistingFiles) {
  WriteFile(root_ / "in" / "NOTES.TXT", "old");
  WriteFile(root_ / "in" / "NOTES.TX0", "older");
  std::string data = Pattern(2000, 1);
  fs::path src = Out("notes.txt", data);
  Run([&](XyEngine& e) { return e.Send(src.string(), 1024, XyMode::kYmodem); },
      [&](XyEngine& e) { return e.Receive(InDir(), XyMode::kYmodem, 'C'); });
  EXPECT_EQ(ReadFile(root_ / "in" / "NOTES.TXT"), "old");
  EXPECT_EQ(ReadFile(root_ / "in" / "NOTES.TX0"), "older");
  EXPECT_EQ(ReadFile(root_ / "in" / "NOTES.TX1"), data);
  ASSERT_EQ(receiver_->logs().size(), 1u);
  EXPECT_EQ(receiver_->logs()[0].path, InDir() + "NOTES.TX1");
}

// The name already ends in a digit here, so the next free one after BUNDLE.MO0 is BUNDLE.MO1.
TEST_F(XyEngineTest, TelinkTargetThatExistsIsKeptToo) {
  WriteFile(root_ / "in" / "BUNDLE.MO0", "earlier bundle");
  std::string data = Pattern(700, 2);
  fs::path src = Out("bundle.mo0", data);
  Run([&](XyEngine& e) { return e.Send(src.string(), 128, XyMode::kTelink); },
      [&](XyEngine& e) { return e.Receive(InDir(), XyMode::kTelink, 'C'); });
  EXPECT_EQ(ReadFile(root_ / "in" / "BUNDLE.MO0"), "earlier bundle");
  EXPECT_EQ(ReadFile(root_ / "in" / "BUNDLE.MO1"), data);
}

TEST_F(XyEngineTest, ReceiverRefusesBadTargetsWithoutTouchingTheLine) {
  WriteFile(root_ / "in" / "EXISTS.DAT", "x");
  struct Case {
    XyMode mode;
    std::string arg;
    const char* status;
  } cases[] = {
      {XyMode::kXmodem, InDir() + "EXISTS.DAT", "File Exists"},
      {XyMode::kXmodem, InDir() + "nodir/X.DAT", "Bad Pathname"},
      {XyMode::kXmodem, InDir(), "Bad Pathname"},
      {XyMode::kYmodem, InDir() + "nodir/", "Bad Pathname"},
      {XyMode::kYmodem, InDir() + "EXISTS.DAT", "File Exists"},
      {XyMode::kTelink, InDir() + "nodir/", "Bad Pathname"},
  };
  for (const auto& c : cases) {
    // Runs on the test's own thread with no peer: a refusal has to come back before the engine
    // waits for anything from the line.
    Party p(*pair_.b);
    XyEngine e(p.session);
    XyResult r = e.Receive(c.arg, c.mode, 'C');
    EXPECT_TRUE(r.failed) << c.arg;
    EXPECT_EQ(r.last_status, c.status) << c.arg;
  }
  // Checked once after the loop, so it covers all the cases: not even a starting "C" may reach the
  // other end.
  EXPECT_EQ(pair_.a->TakeAllReceived(), "");
  EXPECT_EQ(ReadFile(root_ / "in" / "EXISTS.DAT"), "x");
}

// A scripted Ymodem sender on end a: the receiver's requests are answered
// with the given blocks in turn.
void ScriptedYmodemSender(MemoryLine& line, const std::vector<std::vector<uint8_t>>& blocks) {
  for (const auto& b : blocks) {
    for (;;) {  // wait for a request or an ACK to go on
      int r = line.ReadByte(10000);
      if (r < 0) return;
      // The first block waits for a real request. Later ones also go on an ACK, which is how the
      // receiver asks for more after a data block.
      if (r == 'C' || r == 'G' || (r == kAck && b != blocks.front())) break;
    }
    line.Write(b.data(), b.size());
  }
  // Reads away the remaining replies until the line is closed or ten seconds bring nothing.
  while (line.ReadByte(10000) >= 0) {
  }
}

TEST_F(XyEngineTest, HostileYmodemNamesAreReducedAndShortFilesNotClaimed) {
  // The name combines parent directories, a leading dash and shell characters. The size promises
  // 1000 bytes, of which a single 128-byte block will follow.
  auto hdr = BuildYmodemHeader("../../etc/-rf;$(reboot)", 1000);
  auto block0 = BuildBlock(kStx, 0, hdr.data(), hdr.size(), 1024, false);
  std::string d = Pattern(128, 4);
  auto block1 = BuildBlock(kSoh, 1, reinterpret_cast<const uint8_t*>(d.data()), 128, 128, false);
  std::vector<uint8_t> eot = {kEot};
  // A block 0 of zero bytes has an empty name, which ends a Ymodem batch.
  std::vector<uint8_t> end(128, 0);
  auto batch_end = BuildBlock(kSoh, 0, end.data(), end.size(), 128, false);
  std::thread peer([&] { ScriptedYmodemSender(*pair_.a, {block0, block1, eot, batch_end}); });
  XyEngine e(receiver_->session);
  XyResult r = e.Receive(InDir(), XyMode::kYmodem, 'C');
  pair_.b->Close();
  peer.join();
  // Only the base name is kept, upper-cased, without its leading "-".
  fs::path got = root_ / "in" / "RF;$(REBOOT)";
  EXPECT_EQ(ReadFile(got), d);
  // Exactly one entry in the directory: neither a second file nor a subdirectory was made from the
  // path parts.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "in"), fs::directory_iterator()), 1);
  EXPECT_TRUE(receiver_->logs().empty());  // 128 of 1000 announced bytes
  // Searched in the whole history, because the batch goes on after the short file and later texts
  // can follow.
  EXPECT_NE(std::find(receiver_->view.statuses.begin(), receiver_->view.statuses.end(), "Short File"),
            receiver_->view.statuses.end());
  EXPECT_EQ(r.files_done, 0);
}

// Nothing answers, so the wire shows the complete attempt: eleven "C" requests, then twelve CAN
// bytes (0x18) to tell the other end that the receiver has stopped.
TEST_F(XyEngineTest, ReceiverGivesUpWithCanAfterTwelveRequests) {
  XyEngine e(receiver_->session);
  XyResult r = e.Receive(InDir(), XyMode::kYmodem, 'C');
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(pair_.a->TakeAllReceived(), std::string(11, 'C') + std::string(12, '\x18'));
  EXPECT_TRUE(receiver_->logs().empty());
}

// decision: give-up sends CAN (docs/DECISIONS.md).
TEST_F(XyEngineTest, SenderThatGivesUpSendsCanNotEot) {
  struct Case {
    const char* what;
    XyMode mode;
    int block;
    std::string peer;  // what the silent receiver sent before going quiet
    // All bytes the sender may write. The Ymodem header goes out ten times, 10 * 1029 + 12 =
    // 10302, while the unanswered Xmodem block goes out once, 133 + 12 = 145.
    size_t wire_size;
  } cases[] = {
      {"ymodem header never answered", XyMode::kYmodem, 1024, "C", 10 * 1029 + 12},
      {"xmodem data block never answered", XyMode::kXmodem, 128, "C", 133 + 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new line pair is enough here: no engine writes to disk in this test, and Out simply
    // rewrites the same source file.
    NewLine();
    fs::path src = Out("s.bin", Pattern(5000, 1));
    pair_.b->Write(c.peer);
    XyEngine e(sender_->session);
    XyResult r = e.Send(src.string(), c.block, c.mode);
    EXPECT_TRUE(r.failed);
    EXPECT_TRUE(sender_->logs().empty());
    std::string wire = pair_.b->TakeAllReceived();
    // Whole blocks only (the header ten times at most), then the CANs.
    EXPECT_EQ(wire.size(), c.wire_size);
    ASSERT_GE(wire.size(), 12u);
    EXPECT_EQ(wire.substr(wire.size() - 12), std::string(12, '\x18'));
    // NewLine leaves the clock running, so the limit of 20 minutes applies to both cases together.
    EXPECT_LT(clock_.MonotonicMs(), 20 * 60 * 1000);  // bounded, no endless header loop
  }
}

TEST_F(XyEngineTest, SenderStartsOnlyOnCrcRequest) {
  // NAK asks for checksum blocks. Even twelve of them must not start the sender, and the wire has
  // to stay empty to the end.
  pair_.b->Write(std::string(12, '\x15'));  // NAK: a checksum-only receiver
  fs::path src = Out("s.bin", "abc");
  XyEngine e(sender_->session);
  XyResult r = e.Send(src.string(), 128, XyMode::kXmodem);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.last_status, "Timed Out");
  EXPECT_EQ(pair_.b->TakeAllReceived(), "");
}

TEST_F(XyEngineTest, LocalEscapeCancelsBothWays) {
  std::string data = Pattern(30000, 8);
  fs::path src = Out("esc.bin", data);
  struct Case {
    const char* what;
    // Chooses which end sees Escape. Both ends must report failure, the other one because of what
    // it then finds on the line.
    bool sender_escapes;
  } cases[] = {{"sender", true}, {"receiver", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    // Written again for each case, since SetUp has just made a new root directory and the earlier
    // path is gone.
    src = Out("esc.bin", data);
    // Has to come before abort_at is set, because it replaces both status views.
    NewLine();
    (c.sender_escapes ? sender_ : receiver_)->view.abort_at = 10;
    Run([&](XyEngine& e) { return e.Send(src.string(), 1024, XyMode::kYmodem); },
        [&](XyEngine& e) { return e.Receive(InDir(), XyMode::kYmodem, 'C'); });
    EXPECT_TRUE(send_result_.failed);
    EXPECT_TRUE(receive_result_.failed);
    EXPECT_TRUE(sender_->logs().empty());
    EXPECT_TRUE(receiver_->logs().empty());
  }
}

TEST_F(XyEngineTest, Modem7BatchBetweenTwoEngines) {
  std::string a = Pattern(1500, 21), b = EveryByte();
  WriteFile(root_ / "list.txt",
            Out("readme.txt", a).string() + "\r\n" + Out("every.bin", b).string() + "\r\n");
  Run([&](XyEngine& e) { return e.SendModem7Batch("@" + (root_ / "list.txt").string()); },
      [&](XyEngine& e) { return e.ReceiveModem7Batch(InDir()); });
  // 1500 is not a multiple of 128, so equality shows that the padding of the last block did not
  // reach the disk.
  EXPECT_EQ(ReadFile(root_ / "in" / "README.TXT"), a);
  EXPECT_EQ(ReadFile(root_ / "in" / "EVERY.BIN"), b);
  EXPECT_EQ(receive_result_.files_done, 2);
  EXPECT_EQ(send_result_.files_done, 2);
  EXPECT_EQ(receive_result_.last_status, "Modem7 Done");
  EXPECT_FALSE(receive_result_.failed);
  ASSERT_EQ(receiver_->logs().size(), 2u);
  EXPECT_EQ(receiver_->logs()[0].size, 1500);
}

TEST_F(XyEngineTest, Modem7NameExchangeOnTheWire) {
  // The sending side against a scripted receiver: NAK, then an ACK for every
  // name byte, the sum after SUB, and the sender's closing ACK.
  std::string sent;
  std::thread peer([&] {
    MemoryLine& l = *pair_.b;
    l.Write(std::string(1, '\x15'));
    for (;;) {
      int r = l.ReadByte(5000);
      if (r < 0) return;
      sent.push_back(static_cast<char>(r));
      if (r == kSub) break;
      // The first byte is the sender's own ACK to the NAK and gets no answer. From the second byte
      // on, each character of the name is acknowledged before the next one comes.
      if (sent.size() > 1) l.Write(std::string(1, '\x06'));
    }
    l.Write(std::string(1, static_cast<char>(Modem7Sum("README  TXT"))));
    int r = l.ReadByte(5000);
    if (r >= 0) sent.push_back(static_cast<char>(r));
  });
  XyEngine e(sender_->session);
  e.SendModem7Name("/some/dir/README.TXT");
  peer.join();
  EXPECT_EQ(sent, std::string("\x06README  TXT\x1a\x06"));

  // The receiving side against the fixture bytes.
  auto q = MemoryLinePair::Make();
  std::thread sender([&] {
    MemoryLine& l = *q.a;
    if (l.ReadByte(5000) != kNak) return;
    l.Write(std::string(1, '\x06'));
    for (char ch : std::string("README  TXT")) {
      l.Write(std::string(1, ch));
      if (l.ReadByte(2000) != kAck) return;
    }
    l.Write(std::string(1, '\x1a'));
    int sum = l.ReadByte(2000);
    // The sum covers the eleven name bytes and the SUB: 750 + 26 = 776, and 776 modulo 256 is 8.
    EXPECT_EQ(sum, 0x08);  // the fixture's check byte
    l.Write(std::string(1, '\x06'));
  });
  Party rp(*q.b);
  XyEngine r(rp.session);
  EXPECT_EQ(r.ReceiveModem7Name(), "README  TXT");
  // Joined before the test itself writes to end a, so two threads never write to it at once.
  sender.join();
  // No more files: EOT gives "*"; silence gives "-".
  q.a->Write(std::string(1, '\x04'));
  EXPECT_EQ(r.ReceiveModem7Name(), "*");
  EXPECT_EQ(r.ReceiveModem7Name(), "-");
}

// A lone CAN is line noise: the block that follows it is taken as it is,
// not thrown away with its first byte.
TEST_F(XyEngineTest, LoneCanBeforeABlockKeepsTheBlock) {
  std::string data = Pattern(128, 5);
  std::string replies;
  std::thread sender([&] {
    MemoryLine& l = *pair_.a;
    if (l.ReadByte(5000) != 'C') return;
    std::vector<uint8_t> block =
        BuildBlock(kSoh, 1, reinterpret_cast<const uint8_t*>(data.data()), data.size(), 128, false);
    // The lone CAN and the 133-byte block go out in one write, so the block's first byte follows
    // the CAN directly.
    std::string wire(1, static_cast<char>(kCan));
    wire.append(block.begin(), block.end());
    l.Write(wire);
    int r = l.ReadByte(5000);
    // A timeout is stored as well and would make the comparison of the replies below fail.
    replies.push_back(static_cast<char>(r));
    l.Write(std::string(1, static_cast<char>(kEot)));
    r = l.ReadByte(5000);
    replies.push_back(static_cast<char>(r));
  });
  XyEngine e(receiver_->session);
  XyResult r = e.Receive(InDir() + "ONE.BIN", XyMode::kXmodem, 'C');
  sender.join();
  EXPECT_FALSE(r.failed) << r.last_status;
  EXPECT_EQ(replies, std::string("\x06\x06"));  // the block and the EOT acknowledged
  EXPECT_EQ(ReadFile(root_ / "in" / "ONE.BIN"), data);
  // A distance of 0 from the end means that "Cancelled" was never shown.
  EXPECT_EQ(receiver_->view.statuses.end() -
                std::find(receiver_->view.statuses.begin(), receiver_->view.statuses.end(),
                          "Cancelled"),
            0);
}

}  // namespace
}  // namespace quorim::xfer
