/*
 * Runs a connected pair of in-memory lines through plain transfer, carrier changes, time-outs,
 * hang-up, injected faults, two threads and a scripted peer. A test makes a pair, acts on one end
 * and checks what the other end sees. Tests that measure elapsed time install a TestClock before
 * they make the pair, so the wait shows up on that clock. The bulk transfer runs on the real clock
 * and relies on the sender's Close to end the receiver's loop.
 */
#include "platform/memory_line.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace quorim {
namespace {

// The zero time-out takes only what is queued now. An idle line (0) and a dead one (-1) both end
// the loop, so callers cannot tell them apart from the result.
std::string ReadAll(MemoryLine& l) {
  std::string s;
  uint8_t buf[256];
  for (;;) {
    int r = l.Read(buf, sizeof buf, 0);
    if (r <= 0) return s;
    s.append(reinterpret_cast<char*>(buf), r);
  }
}

TEST(MemoryLine, CarriesBytesBothWaysAndDtrIsThePeersCarrier) {
  auto p = MemoryLinePair::Make();
  EXPECT_TRUE(p.a->Write("hello"));
  // The length is given because the middle byte is zero: a plain C string would stop after one
  // byte.
  EXPECT_TRUE(p.b->Write(std::string("\xff\x00x", 3)));
  EXPECT_EQ(p.b->InputWaiting(), 5);
  EXPECT_EQ(ReadAll(*p.b), "hello");
  EXPECT_EQ(ReadAll(*p.a), std::string("\xff\x00x", 3));
  EXPECT_TRUE(p.a->Carrier());
  p.b->SetDtr(false);
  EXPECT_FALSE(p.a->Carrier());
  EXPECT_TRUE(p.b->Carrier());
  // Without the peer's DTR the line still talks (a modem in command mode).
  EXPECT_TRUE(p.b->Write("OK"));
  EXPECT_EQ(ReadAll(*p.a), "OK");
  p.b->SetDtr(true);
  EXPECT_TRUE(p.a->Carrier());
}

TEST(MemoryLine, ReadWaitsOnTheClockAndTimesOut) {
  TestClock clock;
  ScopedTestClock installed(&clock);
  auto p = MemoryLinePair::Make();
  uint8_t b;
  int64_t before = clock.MonotonicMs();
  // No other thread uses end b, so the 70 seconds pass on the test clock alone.
  EXPECT_EQ(p.a->Read(&b, 1, 70000), 0);
  EXPECT_EQ(clock.MonotonicMs() - before, 70000);
  EXPECT_EQ(p.a->ReadByte(0), -1);
  p.b->Write("Z");
  EXPECT_EQ(p.a->ReadByte(5000), 'Z');
}

TEST(MemoryLine, CloseLetsThePeerReadWhatIsLeftThenLosesCarrier) {
  auto p = MemoryLinePair::Make();
  p.b->Write("bye");
  p.b->Close();
  EXPECT_FALSE(p.a->Carrier());
  EXPECT_FALSE(p.a->Write("x"));
  uint8_t buf[8];
  // Read returns the 3 queued bytes at once instead of waiting to fill the 8-byte buffer; the
  // hang-up shows only on the next call.
  EXPECT_EQ(p.a->Read(buf, sizeof buf, 1000), 3);
  EXPECT_EQ(p.a->Read(buf, sizeof buf, 1000), -1);
  // ReadByte reports a dead line as -2, since -1 already means a time-out.
  EXPECT_EQ(p.a->ReadByte(-1), -2);
}

TEST(MemoryLine, InjectedFaultsHitTheNamedBytes) {
  const std::string data = "0123456789";
  // In the corrupt case '3' is 0x33, and 0x33 xor 0x01 is 0x32, '2'. The burst drops indexes 2 to
  // 5, so it spans both writes, which carry 0 to 4 and 5 to 9. Drops and corruption leave Write's
  // result true; only a cut makes it false.
  struct Case {
    const char* what;
    std::function<void(MemoryLine&)> fault;
    std::string want;
    bool write_ok;
    bool carrier_after;
  } cases[] = {
      {"corrupt byte 3", [](MemoryLine& l) { l.CorruptOutgoing(3, 0x01); }, "0122456789", true, true},
      {"drop a burst", [](MemoryLine& l) { l.DropOutgoing(2, 4); }, "016789", true, true},
      {"drop one byte", [](MemoryLine& l) { l.DropOutgoing(9); }, "012345678", true, true},
      {"cut after 4", [](MemoryLine& l) { l.CutAfterOutgoing(4); }, "0123", false, false},
      {"cut after 0", [](MemoryLine& l) { l.CutAfterOutgoing(0); }, "", false, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = MemoryLinePair::Make();
    c.fault(*p.a);
    // Two writes, so indexes count across calls.
    bool ok = p.a->Write(data.substr(0, 5));
    // Write stands left of && so that the second half is sent even when the first write failed.
    ok = p.a->Write(data.substr(5)) && ok;
    EXPECT_EQ(ok, c.write_ok);
    EXPECT_EQ(p.b->TakeAllReceived(), c.want);
    EXPECT_EQ(p.b->Carrier(), c.carrier_after);
    EXPECT_EQ(p.a->Carrier(), c.carrier_after);
    // Faults are one-way: the other direction is clean (while the link is up).
    if (c.carrier_after) {
      p.b->Write(data);
      EXPECT_EQ(p.a->TakeAllReceived(), data);
    } else {
      uint8_t x;
      EXPECT_EQ(p.b->Read(&x, 1, 10), -1);
    }
  }
}

TEST(MemoryLine, SenderAndReceiverOnTwoThreads) {
  auto p = MemoryLinePair::Make();
  constexpr size_t kSize = 1 << 20;
  std::thread sender([&] {
    std::vector<uint8_t> chunk(4096);
    for (size_t sent = 0; sent < kSize; sent += chunk.size()) {
      // The value depends on the absolute offset and repeats every 256 bytes, so the receiver can
      // check each byte from its own count.
      for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<uint8_t>((sent + i) * 7);
      ASSERT_TRUE(p.a->Write(chunk.data(), chunk.size()));
    }
    p.a->Close();
  });
  size_t got = 0;
  bool in_order = true;
  uint8_t buf[1000];
  for (;;) {
    int r = p.b->Read(buf, sizeof buf, -1);
    if (r < 0) break;
    for (int i = 0; i < r; ++i) in_order &= buf[i] == static_cast<uint8_t>((got + i) * 7);
    got += r;
  }
  sender.join();
  EXPECT_EQ(got, kSize);
  EXPECT_TRUE(in_order);
}

// Under the test clock a time-out passes at once, but not while the peer
// thread is still at work, however slowly it is scheduled; of two waiting
// ends the one that began waiting first times out first.
TEST(MemoryLine, TestTimeWaitsForABusyPeerThread) {
  TestClock clock;
  ScopedTestClock installed(&clock);
  auto p = MemoryLinePair::Make();
  // Set after the peer's first Read, so the main thread starts its timed read only once end b
  // belongs to another thread.
  std::atomic<int> stage{0};
  std::thread peer([&] {
    uint8_t b;
    p.b->Read(&b, 1, 0);  // this thread uses end b
    stage = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // at work
    EXPECT_EQ(p.b->Read(&b, 1, 5000), 1);
    EXPECT_EQ(b, 'n');
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    p.b->Write("1");
  });
  while (stage == 0) std::this_thread::yield();
  int64_t t0 = clock.MonotonicMs();
  EXPECT_EQ(p.a->ReadByte(3000), -1);  // the peer began waiting after us
  EXPECT_EQ(clock.MonotonicMs(), t0 + 3000);
  // This wakes the peer, which works for another 100 real milliseconds before it answers; the test
  // clock must stand still meanwhile.
  p.a->Write("n");
  EXPECT_EQ(p.a->ReadByte(3000), '1');  // no early time-out while the peer works
  EXPECT_EQ(clock.MonotonicMs(), t0 + 3000);
  peer.join();
}

TEST(MemoryLine, OnReceiveLetsAScriptedPeerAnswerAtOnce) {
  TestClock clock;
  ScopedTestClock installed(&clock);
  auto p = MemoryLinePair::Make();
  MemoryLine* peer = p.b.get();
  // The callback runs inside the other end's Write, so the reply is already queued when that Write
  // returns. It only looks at the bytes: they stay queued for the peer, as the last check shows.
  peer->OnReceive([peer](const uint8_t* d, size_t n) {
    if (std::string(reinterpret_cast<const char*>(d), n).find('\r') != std::string::npos)
      peer->Write("\r\nOK\r\n");
  });
  p.a->Write("ATZ");
  EXPECT_EQ(p.a->InputWaiting(), 0);
  p.a->Write("\r");
  EXPECT_EQ(p.a->TakeAllReceived(), "\r\nOK\r\n");
  EXPECT_EQ(peer->TakeAllReceived(), "ATZ\r");
}

}  // namespace
}  // namespace quorim
