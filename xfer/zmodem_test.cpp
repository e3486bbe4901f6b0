/*
 * Runs the Zmodem sender and receiver over in-memory line pairs and checks the files, log lines
 * and status texts they leave. The fixture gives each test its own directory tree, and its
 * transfer helper runs both engines against each other, one on a second thread. Other tests
 * replace one side with scripted bytes or a small peer thread, to force cancels, repositions and
 * stop-and-wait. Time-out tests install a test clock first, so that long waits cost no real time.
 * Results written by a second thread are read only after it is joined.
 */
#include "xfer/zmodem.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "platform/clock.h"
#include "platform/memory_line.h"
#include "xfer/names.h"
#include "xfer/zmodem_wire.h"

namespace quorim::xfer {
namespace {

namespace fs = std::filesystem;
using namespace zm;  // NOLINT

// Keeps the texts of each side in the order shown, so a test can ask for the final one or search
// the whole history. The lock lets a transfer on one thread add texts while another thread reads.
class RecordingStatus : public StatusView {
 public:
  void ShowStatus(Side side, const std::string& text) override {
    std::lock_guard<std::mutex> l(mu);
    (side == Side::kSend ? sent : received).push_back(text);
  }
  // Looks for an exact match anywhere in the history, so a text that was later replaced by another
  // still counts.
  bool Saw(Side side, const std::string& text) {
    std::lock_guard<std::mutex> l(mu);
    for (const auto& t : side == Side::kSend ? sent : received)
      if (t == text) return true;
    return false;
  }
  // The final text tells how a transfer ended; a side that showed nothing gives an empty string.
  std::string Last(Side side) {
    std::lock_guard<std::mutex> l(mu);
    auto& v = side == Side::kSend ? sent : received;
    return v.empty() ? "" : v.back();
  }
  std::mutex mu;
  std::vector<std::string> sent, received;
};

// A missing file reads as an empty string, the same as an empty file, so tests that must tell the
// two apart use fs::exists.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class ZmodemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep test processes that run at the same time out of each
    // other's files.
    root_ = fs::temp_directory_path() /
            ("zmodem" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier process with the same id may have left; an old file in rx would make
    // the receiver choose another name.
    fs::remove_all(root_);
    fs::create_directories(root_ / "tx");
    fs::create_directories(root_ / "rx");
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string Put(const std::string& name, const std::string& data) {
    fs::path p = root_ / "tx" / name;
    // The temporary stream closes at the end of this statement, so the data are in the file before
    // the caller gets its path.
    std::ofstream(p, std::ios::binary) << data;
    return p.string();
  }
  // The closing slash matters: it makes the receiver take the argument as a directory instead of
  // as the name of one file.
  std::string Rx() { return (root_ / "rx").string() + "/"; }
  std::string Received(const std::string& name) { return Read(root_ / "rx" / name); }

  // The same seed gives the same bytes on each run, so a failure can be repeated with identical
  // data. Each byte is the low 8 bits of one generator output.
  static std::string Random(size_t n, unsigned seed) {
    std::mt19937 g(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(g());
    return s;
  }

  // Our sender against our receiver over a memory pair; faults set up by
  // prepare on the pair first.
  struct Run {
    bool sent = false, received = false;
    TransferLog send_log, recv_log;
    RecordingStatus send_status, recv_status;
    // Counts what went over the wire, with headers, CRCs and escapes, not just file data.
    uint64_t sender_bytes = 0;
  };
  // The sender runs on the calling thread and the receiver on a second one, since each has to
  // answer the other. The join comes before the results are used, because the receiver's thread
  // writes run.received and its log.
  void Transfer(const std::string& send_arg, Run& run, bool resume = false,
                const std::function<void(MemoryLinePair&)>& prepare = {}) {
    MemoryLinePair pair = MemoryLinePair::Make("tx", "rx");
    // Faults must be in place before either engine starts, or the bytes they are meant for could
    // already have passed.
    if (prepare) prepare(pair);
    TransferSession ss(*pair.a, run.send_status, run.send_log);
    TransferOptions ro;
    ro.resume = resume;
    // Only the receiver gets the resume option, because it is the side that decides where the file
    // continues.
    TransferSession rs(*pair.b, run.recv_status, run.recv_log, ro);
    std::thread rt([&] { run.received = ZmodemReceive(rs, Rx()); });
    run.sent = ZmodemSend(ss, send_arg);
    rt.join();
    run.sender_bytes = pair.a->BytesWritten();
  }

  fs::path root_;
};

TEST_F(ZmodemTest, BatchOfSizesArrivesByteExact) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  // Repeats 11 byte values that lean on the escaping code, among them CAN, XON and XOFF with and
  // without the high bit. The modulus of 11 leaves out the literal's closing null.
  std::string dense;
  for (int i = 0; i < 3000; ++i) dense += "\x18\x10\x11\x13\x90\x91\x93@\r\xc0\x8d"[i % 11];
  const std::vector<std::pair<std::string, std::string>> files = {
      {"empty.bin", ""},          {"one.bin", "x"},
      {"b1023.bin", Random(1023, 1)}, {"b1024.bin", Random(1024, 2)},
      {"b1025.bin", Random(1025, 3)}, {"b100000.bin", Random(100000, 4)},
      {"allbyte.bin", all},       {"escapes.bin", dense},
  };
  std::string list;
  for (const auto& [name, data] : files) list += Put(name, data) + "\n";
  std::ofstream(root_ / "list") << list;
  Run run;
  Transfer("@" + (root_ / "list").string(), run);
  EXPECT_TRUE(run.sent);
  EXPECT_TRUE(run.received);
  ASSERT_EQ(run.send_log.written().size(), files.size() - 1);  // the empty file is skipped
  ASSERT_EQ(run.recv_log.written().size(), files.size() - 1);
  size_t i = 0;
  for (const auto& [name, data] : files) {
    if (data.empty()) {
      EXPECT_FALSE(fs::exists(root_ / "rx" / name));
      continue;
    }
    EXPECT_EQ(Received(name), data) << name;
    const auto& z = run.recv_log.written()[i];
    const auto& s = run.send_log.written()[i];
    EXPECT_EQ(z.code, 'Z');
    EXPECT_EQ(z.size, static_cast<int64_t>(data.size()));
    EXPECT_EQ(z.path, Rx() + name);
    EXPECT_EQ(z.errors, 0);
    EXPECT_EQ(s.code, 'z');
    EXPECT_EQ(s.size, static_cast<int64_t>(data.size()));
    EXPECT_EQ(s.block, 1024);
    ++i;
  }
  EXPECT_EQ(run.recv_status.Last(Side::kReceive), "Transfer Complete");
  EXPECT_EQ(run.send_status.Last(Side::kSend), "Transfer Complete");
}

TEST_F(ZmodemTest, LineFaultsAreRecoveredByteExact) {
  struct Case {
    const char* name;
    std::function<void(MemoryLinePair&)> fault;
  };
  // End a carries the sender's bytes and end b the receiver's, so the last case damages the way
  // back while the others damage the data's way.
  const Case cases[] = {
      {"corrupted subpacket byte", [](MemoryLinePair& p) { p.a->CorruptOutgoing(20000, 0x5A); }},
      {"corrupted ZFILE header", [](MemoryLinePair& p) { p.a->CorruptOutgoing(26, 0x01); }},
      {"dropped burst while streaming", [](MemoryLinePair& p) { p.a->DropOutgoing(40000, 3000); }},
      {"several faults",
       [](MemoryLinePair& p) {
         p.a->CorruptOutgoing(5000, 0x10);
         p.a->CorruptOutgoing(5600, 0x10);  // close after the first: 512-byte subpackets
         p.a->DropOutgoing(70000, 100);
       }},
      {"corrupted ZRPOS from the receiver", [](MemoryLinePair& p) { p.b->CorruptOutgoing(30, 0x02); }},
  };
  std::string data = Random(100000, 9);
  std::string path = Put("data.bin", data);
  for (const auto& c : cases) {
    // Each case sends the same name, so a data.bin left by the case before would push the new copy
    // to another name.
    fs::remove_all(root_ / "rx");
    fs::create_directories(root_ / "rx");
    Run run;
    Transfer(path, run, false, c.fault);
    EXPECT_TRUE(run.sent) << c.name;
    EXPECT_TRUE(run.received) << c.name;
    EXPECT_EQ(Received("data.bin"), data) << c.name;
    ASSERT_EQ(run.recv_log.written().size(), 1u) << c.name;
    ASSERT_EQ(run.send_log.written().size(), 1u) << c.name;
    EXPECT_EQ(run.recv_log.written()[0].size, 100000);
    // Error counts are checked only for faults that hit file data. The ZFILE and ZRPOS cases
    // disturb the exchange before the data, so for them only the delivery is checked.
    if (std::string(c.name).find("ZFILE") == std::string::npos &&
        std::string(c.name).find("ZRPOS") == std::string::npos) {
      EXPECT_GT(run.recv_log.written()[0].errors, 0) << c.name;
      EXPECT_GT(run.send_log.written()[0].errors, 0) << c.name;
    }
  }
}

TEST_F(ZmodemTest, ResumeContinuesAPrefixAndNeverReplacesOtherwise) {
  std::string data = Random(100000, 5);
  std::string path = Put("resume.bin", data);
  std::ofstream(root_ / "rx" / "resume.bin", std::ios::binary) << data.substr(0, 5000);
  Run run;
  Transfer(path, run, /*resume=*/true);
  EXPECT_EQ(Received("resume.bin"), data);
  // A full send would need at least 100000 bytes before any framing. Staying below that leaves
  // room only for the missing 95000 bytes and their overhead.
  EXPECT_LT(run.sender_bytes, 100000u);  // the first 5000 bytes did not go again
  ASSERT_EQ(run.recv_log.written().size(), 1u);
  // The log gives the size of the whole file, not the 95000 bytes that this transfer added.
  EXPECT_EQ(run.recv_log.written()[0].size, 100000);

  // Without /R the existing file stays, the new one gets a fresh name.
  std::ofstream(root_ / "rx" / "keep.bin", std::ios::binary) << std::string(9000, 'k');
  std::string small = Random(100, 6);
  Run run2;
  Transfer(Put("keep.bin", small), run2);
  EXPECT_EQ(Received("keep.bin"), std::string(9000, 'k'));
  EXPECT_EQ(Received("keep.bi0"), small);
  ASSERT_EQ(run2.recv_log.written().size(), 1u);
  EXPECT_EQ(run2.recv_log.written()[0].path, Rx() + "keep.bi0");
}

// Bytes a scripted peer writes.
struct Script {
  // One encoder serves the whole script, and the calls append to out in order, so a chain of calls
  // reads like the byte stream it makes.
  Encoder enc;
  std::string out;
  Script& Hex(int type, uint32_t pos) {
    enc.Hex(Header::At(type, pos), out);
    return *this;
  }
  Script& Bin(int type, uint32_t pos) {
    enc.Binary(Header::At(type, pos), false, out);
    return *this;
  }
  // Uses CRC-16, as Bin does. The two must agree, because the reader checks a subpacket with the
  // CRC kind of the header before it.
  Script& Data(const std::string& d, uint8_t end) {
    enc.Subpacket(reinterpret_cast<const uint8_t*>(d.data()), d.size(), end, false, out);
    return *this;
  }
  Script& Raw(const std::string& s) {
    out += s;
    return *this;
  }
};

TEST_F(ZmodemTest, ReceiverCancelAndRetryLimits) {
  TestClock clock;
  ScopedTestClock scoped(&clock);
  // The name ends at the first null and the length follows. No case delivers all 5000 bytes, so
  // none can end as a complete file.
  std::string file_info = std::string("part.bin") + '\0' + "5000 " + '\0';
  struct Case {
    const char* name;
    Script script;
    std::string status;
    bool partial_file;
  };
  Case cases[] = {
      {"5 CAN mid-subpacket",
       std::move(Script().Bin(kZfile, 0).Data(file_info, kZcrcw).Bin(kZdata, 0)
                     .Raw(std::string(300, 'a') + "\x18\x18\x18\x18\x18")),
       "Cancelled", true},
      {"5 CAN while polling", std::move(Script().Raw("\x18\x18\x18\x18\x18\x18\x18\x18")),
       "Cancelled", false},
      {"positions that never match",
       [&] {
         Script s;
         s.Bin(kZfile, 0).Data(file_info, kZcrcw);
         // The receiver holds no data yet and expects position 0, so 999 never fits. 120 such
         // headers exceed the limit of 100 bad frames in a row.
         for (int i = 0; i < 120; ++i) s.Bin(kZdata, 999);
         return s;
       }(),
       "Failed", true},
      {"silence after ZRPOS", std::move(Script().Bin(kZfile, 0).Data(file_info, kZcrcw)), "Failed",
       true},
      {"nothing at all", Script(), "ZRINIT Timeout", false},
  };
  for (auto& c : cases) {
    fs::remove_all(root_ / "rx");
    fs::create_directories(root_ / "rx");
    MemoryLinePair pair = MemoryLinePair::Make();
    // The whole script is queued before the receiver starts, so one thread is enough. End a stays
    // open afterwards, so the cases that run dry end by time-out and not by a hang-up.
    pair.a->Write(c.script.out);
    RecordingStatus status;
    TransferLog log;
    TransferSession rs(*pair.b, status, log);
    EXPECT_FALSE(ZmodemReceive(rs, Rx())) << c.name;
    EXPECT_TRUE(log.written().empty()) << c.name;
    EXPECT_EQ(status.Last(Side::kReceive), c.status) << c.name;
    EXPECT_FALSE(status.Saw(Side::kReceive, "Transfer Complete")) << c.name;
    // A file exists once the ZFILE frame was accepted, even if no data followed, and a failed
    // transfer leaves it in place.
    EXPECT_EQ(fs::exists(root_ / "rx" / "part.bin"), c.partial_file) << c.name;
    if (c.status == "Cancelled") {
      // A cancelling receiver also tells its peer: eight CAN bytes, then eight backspaces, must
      // have reached end a.
      EXPECT_NE(pair.a->TakeAllReceived().find(std::string(8, '\x18') + std::string(8, '\b')),
                std::string::npos);
    }
  }
  EXPECT_EQ(Read(root_ / "rx" / "part.bin").size(), 0u);  // only the last case's empty file
}

TEST_F(ZmodemTest, SenderGivesUpOnASilentPeer) {
  TestClock clock;
  ScopedTestClock scoped(&clock);
  MemoryLinePair pair = MemoryLinePair::Make();
  RecordingStatus status;
  TransferLog log;
  TransferSession ss(*pair.a, status, log);
  int64_t t0 = clock.MonotonicMs();
  EXPECT_FALSE(ZmodemSend(ss, Put("x.bin", "data")));
  EXPECT_EQ(status.Last(Side::kSend), "ZRQINIT Timeout");
  // Ten ZRQINIT attempts of 5000 ms each make 50000 ms. Nothing else moves the test clock, so the
  // sender's own waits must have advanced it this far.
  EXPECT_GE(clock.MonotonicMs() - t0, 50000);
  EXPECT_TRUE(log.written().empty());
}

TEST_F(ZmodemTest, BufferLengthMeansStopAndWait) {
  std::string data = Random(5000, 7);
  std::string path = Put("saw.bin", data);
  MemoryLinePair pair = MemoryLinePair::Make();
  std::vector<int> frame_ends;
  std::string got;
  // The peer only records and leaves the checks to the main thread after the join. On a read error
  // or a time-out it returns, and the short data then fail the checks.
  std::thread peer([&] {
    Reader in(*pair.b);
    Script zrinit;
    Header h;
    h.type = kZrinit;
    // The length goes low byte first: 0x00 and 0x08 make 0x0800, which is 2048.
    h.data[0] = 0x00;
    h.data[1] = 0x08;  // a 2048-byte receive buffer
    h.data[3] = kCanFdx;
    zrinit.enc.Hex(h, zrinit.out);
    pair.b->Write(zrinit.out);
    bool c32 = false;
    std::string sub;
    for (;;) {
      int t = in.GetHeader(&h, &c32, 5000);
      if (t == kZfile) {
        in.GetSubpacket(&sub, c32);
        pair.b->Write(Script().Hex(kZrpos, 0).out);
      } else if (t == kZdata) {
        for (;;) {
          int fe = in.GetSubpacket(&sub, c32);
          if (fe < 0) return;
          got += sub;
          frame_ends.push_back(fe);
          // The ZACK carries the number of bytes received so far: 1024 after the first full
          // subpacket, 2048 after the second.
          if (fe == kZcrcw) pair.b->Write(Script().Hex(kZack, got.size()).out);
          // Both of these frame ends close the frame, so the next thing to read is a header and
          // not another subpacket.
          if (fe == kZcrce || fe == kZcrcw) break;
        }
      } else if (t == kZeof) {
        // A ZRINIT after ZEOF confirms the file and asks for the next one. The encoded bytes are
        // sent again because h has been overwritten by the headers read since.
        pair.b->Write(zrinit.out);
      } else if (t == kZfin) {
        pair.b->Write(Script().Hex(kZfin, 0).out);
        return;
      } else if (t < 0) {
        return;
      }
    }
  });
  RecordingStatus status;
  TransferLog log;
  TransferSession ss(*pair.a, status, log);
  EXPECT_TRUE(ZmodemSend(ss, path));
  peer.join();
  EXPECT_EQ(got, data);
  // 5000 bytes make four subpackets of 1024 and one of 904. The first four each ask for an answer,
  // and the last ends the frame without one.
  ASSERT_EQ(frame_ends.size(), 5u);
  for (size_t i = 0; i + 1 < frame_ends.size(); ++i) EXPECT_EQ(frame_ends[i], kZcrcw);
  EXPECT_EQ(frame_ends.back(), kZcrce);
  ASSERT_EQ(log.written().size(), 1u);
}

}  // namespace
}  // namespace quorim::xfer

namespace quorim::xfer {
namespace {

// A scripted receiver that asks for position 0 again after the first and
// second subpackets (two repositions close together) and records the
// subpacket lengths that follow.
TEST_F(ZmodemTest, CloseRepositionsShrinkSubpacketsUntil4096CleanBytes) {
  std::string data = Random(20000, 8);
  std::string path = Put("shrink.bin", data);
  MemoryLinePair pair = MemoryLinePair::Make();
  std::vector<size_t> lengths;
  std::string got;
  std::thread peer([&] {
    Reader in(*pair.b);
    Script zrinit;
    Header h;
    h.type = kZrinit;
    // No buffer length is set here, so the sender may stream and can be well ahead when a
    // reposition reaches it.
    h.data[3] = kCanFdx | kCanOvio;
    zrinit.enc.Hex(h, zrinit.out);
    pair.b->Write(zrinit.out);
    bool c32 = false;
    std::string sub;
    int repositions = 0;
    int64_t pos = 0;
    for (;;) {
      int t = in.GetHeader(&h, &c32, 5000);
      if (t == kZfile) {
        in.GetSubpacket(&sub, c32);
        pair.b->Write(Script().Hex(kZrpos, 0).out);
      } else if (t == kZdata) {
        // Data sent before the sender saw the ZRPOS can still be on the line. Only a frame that
        // starts at the expected position may add to got.
        if (h.position() != static_cast<uint32_t>(pos)) continue;  // stale frame
        for (;;) {
          int fe = in.GetSubpacket(&sub, c32);
          if (fe < 0) return;
          if (repositions < 2) {
            // Throw the data away and ask for the start again.
            ++repositions;
            // Position, data and lengths start over together, so what is recorded in the end
            // covers only the pass after the second reposition.
            pos = 0;
            got.clear();
            lengths.clear();
            pair.b->Write(Script().Hex(kZrpos, 0).out);
            break;
          }
          got += sub;
          pos += static_cast<int64_t>(sub.size());
          lengths.push_back(sub.size());
          if (fe == kZcrcw || fe == kZcrcq) pair.b->Write(Script().Hex(kZack, pos).out);
          if (fe == kZcrce || fe == kZcrcw) break;
        }
      } else if (t == kZeof) {
        pair.b->Write(zrinit.out);
      } else if (t == kZfin) {
        pair.b->Write(Script().Hex(kZfin, 0).out);
        return;
      } else if (t < 0) {
        return;
      }
    }
  });
  RecordingStatus status;
  TransferLog log;
  TransferSession ss(*pair.a, status, log);
  EXPECT_TRUE(ZmodemSend(ss, path));
  peer.join();
  EXPECT_EQ(got, data);
  // After the second reposition within 2048 bytes: 512-byte subpackets
  // until 4096 bytes went through, then 1024 again.
  ASSERT_GE(lengths.size(), 10u);
  // Eight subpackets of 512 bytes are exactly 4096 clean bytes, so index 8 is the first that may
  // be 1024 again.
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(lengths[i], 512u) << i;
  EXPECT_EQ(lengths[8], 1024u);
  ASSERT_EQ(log.written().size(), 1u);
  EXPECT_EQ(log.written()[0].errors, 2);
}

// Reports Escape as pressed from the first poll on, so a transfer is cancelled while it still
// waits for its peer.
class EscapeStatus : public RecordingStatus {
 public:
  bool EscapePressed() override { return true; }
};

TEST_F(ZmodemTest, LocalEscapeCancelsBothDirections) {
  TestClock clock;
  ScopedTestClock scoped(&clock);
  {
    MemoryLinePair pair = MemoryLinePair::Make();
    EscapeStatus status;
    TransferLog log;
    TransferSession rs(*pair.b, status, log);
    EXPECT_FALSE(ZmodemReceive(rs, Rx()));
    EXPECT_EQ(status.Last(Side::kReceive), "Cancelled");
    EXPECT_NE(pair.a->TakeAllReceived().find(std::string(8, '\x18') + std::string(8, '\b')),
              std::string::npos);
  }
  {
    MemoryLinePair pair = MemoryLinePair::Make();
    EscapeStatus status;
    TransferLog log;
    TransferSession ss(*pair.a, status, log);
    EXPECT_FALSE(ZmodemSend(ss, Put("e.bin", "data")));
    EXPECT_EQ(status.Last(Side::kSend), "Cancelled");
    EXPECT_TRUE(log.written().empty());
  }
}

}  // namespace
}  // namespace quorim::xfer

namespace quorim::xfer {
namespace {

TEST_F(ZmodemTest, CarrierDropIsSeenWhileWaiting) {
  TestClock clock;
  ScopedTestClock scoped(&clock);
  MemoryLinePair pair = MemoryLinePair::Make();
  // Lowering DTR at one end takes the carrier away at the other. The line is not closed, so the
  // receiver has to notice the carrier itself.
  pair.a->SetDtr(false);  // the other end hangs up but stays open
  RecordingStatus status;
  TransferLog log;
  TransferSession rs(*pair.b, status, log);
  int64_t t0 = clock.MonotonicMs();
  EXPECT_FALSE(ZmodemReceive(rs, Rx()));
  EXPECT_EQ(status.Last(Side::kReceive), "Carrier Lost");
  // Allows little more than one handshake wait of 5000 ms. A receiver that used up its 12 attempts
  // would need about 60000 ms.
  EXPECT_LE(clock.MonotonicMs() - t0, 6000);
}

// The receiver's modem drops carrier mid-file while its line stays open
// (a hang-up through the virtual modem): the streaming sender looks at the
// carrier after every write and stops, instead of writing the rest of the
// file into a dead line.
TEST_F(ZmodemTest, StreamingSenderStopsAtADroppedCarrier) {
  std::string path = Put("big.bin", Random(4 << 20, 9));
  constexpr uint64_t kDropAt = 200000;
  MemoryLinePair pair = MemoryLinePair::Make("tx", "rx");
  MemoryLine* rx = pair.b.get();
  // The handler holds its own share of the counter, so the counter lives as long as the handler
  // does.
  auto seen = std::make_shared<uint64_t>(0);
  rx->OnReceive([rx, seen](const uint8_t*, size_t n) {
    *seen += n;
    // The Dtr check makes the drop happen once, although more data may arrive after the threshold.
    if (*seen >= kDropAt && rx->Dtr()) rx->SetDtr(false);
  });
  RecordingStatus send_status, recv_status;
  TransferLog send_log, recv_log;
  TransferSession ss(*pair.a, send_status, send_log);
  TransferSession rs(*pair.b, recv_status, recv_log);
  std::thread rt([&] { ZmodemReceive(rs, Rx()); });
  EXPECT_FALSE(ZmodemSend(ss, path));
  // Read before the close, so the count shows what the sender wrote by its own decision.
  uint64_t sent = pair.a->BytesWritten();
  pair.a->Close();  // the receiver's end hears the hang-up too
  rt.join();
  EXPECT_EQ(send_status.Last(Side::kSend), "Carrier Lost");
  // The bound is 200000 + 49152 = 249152 bytes, a small part of the 4194304 in the file, so a
  // sender that ignored the carrier would go far past it.
  EXPECT_LE(sent, kDropAt + 3 * 16384) << "kept writing into the dead line";
  EXPECT_TRUE(send_log.written().empty());
}

}  // namespace
}  // namespace quorim::xfer
