#include "platform/memory_line.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace quorim {

namespace {

struct Fault {
  enum Kind { kCorrupt, kDrop } kind;
  uint64_t index;
  uint64_t count;
  uint8_t mask;
};

// Bytes travelling towards one end.
struct Direction {
  std::deque<uint8_t> bytes;
  int event_fd = -1;       // readable while bytes wait or the link is dead
  bool signalled = false;
  uint64_t written = 0;    // bytes the sending end was asked to write
  std::vector<Fault> faults;
  uint64_t cut_after = UINT64_MAX;
  std::function<void(const uint8_t*, size_t)> on_receive;
};

}  // namespace

struct MemoryLink {
  std::mutex mu;
  std::condition_variable cv;     // any change a waiting end could care about
  std::thread::id user[2];        // the thread that last read or wrote each end
  bool waiting[2] = {false, false};
  uint64_t wait_order[2] = {0, 0};  // when each waiting end began to wait
  uint64_t next_wait = 1;
  uint64_t activity[2] = {0, 0};  // calls made on each end
  Direction to[2];  // to[i]: bytes end i reads
  bool cut = false;
  bool closed[2] = {false, false};
  bool dtr[2] = {true, true};
  int baud[2] = {0, 0};

  MemoryLink() {
    for (auto& d : to) d.event_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  }
  ~MemoryLink() {
    for (auto& d : to) close(d.event_fd);
  }
  // Keeps end i's event descriptor readable exactly while Read would not
  // wait. Called with mu held.
  void Update(int i) {
    Direction& d = to[i];
    bool want = !d.bytes.empty() || cut || closed[1 - i] || closed[i];
    if (want == d.signalled) return;
    uint64_t v = 1;
    if (want) {
      [[maybe_unused]] ssize_t r = write(d.event_fd, &v, sizeof v);
    } else {
      [[maybe_unused]] ssize_t r = read(d.event_fd, &v, sizeof v);
    }
    d.signalled = want;
  }
  void UpdateBoth() {
    Update(0);
    Update(1);
    cv.notify_all();
  }
};

MemoryLinePair MemoryLinePair::Make(const std::string& name_a, const std::string& name_b) {
  auto link = std::make_shared<MemoryLink>();
  MemoryLinePair p;
  p.a.reset(new MemoryLine(link, 0, name_a));
  p.b.reset(new MemoryLine(link, 1, name_b));
  return p;
}

MemoryLine::MemoryLine(std::shared_ptr<MemoryLink> link, int side, std::string name)
    : link_(std::move(link)), side_(side), name_(std::move(name)) {}

MemoryLine::~MemoryLine() { Close(); }

namespace {
// A peer thread that touches its end no more often than this is taken as
// idle: it will not write before a time-out. An end no thread has used yet
// gets the short look TestClock gives any descriptor.
constexpr auto kIdlePeer = std::chrono::milliseconds(1000);
constexpr auto kUnusedPeer = std::chrono::milliseconds(20);
}  // namespace

int MemoryLine::Read(uint8_t* buf, size_t n, int64_t timeout_ms) {
  if (n == 0) return 0;
  MemoryLink& l = *link_;
  Direction& in = l.to[side_];
  const int peer = 1 - side_;
  std::unique_lock lock(l.mu);
  l.user[side_] = std::this_thread::get_id();
  ++l.activity[side_];
  auto take = [&]() -> int {
    size_t k = std::min(n, in.bytes.size());
    for (size_t i = 0; i < k; ++i) {
      buf[i] = in.bytes.front();
      in.bytes.pop_front();
    }
    l.Update(side_);
    return static_cast<int>(k);
  };
  auto dead = [&] { return l.cut || l.closed[peer] || l.closed[side_]; };
  if (!in.bytes.empty()) return take();
  if (dead()) return -1;
  if (timeout_ms == 0) return 0;

  auto* test_clock = dynamic_cast<TestClock*>(&Clock());
  if (!test_clock) {
    // Real time: wait on the event descriptor through the clock seam.
    lock.unlock();
    for (;;) {
      Clock().WaitReadable(in.event_fd, timeout_ms);
      std::lock_guard again(l.mu);
      if (!in.bytes.empty()) return take();
      if (dead()) return -1;
      if (timeout_ms >= 0) return 0;
    }
  }

  // Test time: the time-out passes at once, as TestClock's waits do, but
  // not while the peer is a thread still at work (it has yet to write what
  // we wait for, however slowly it is scheduled), nor while the peer began
  // waiting before us (its time-out comes first).
  l.waiting[side_] = true;
  l.wait_order[side_] = l.next_wait++;
  l.cv.notify_all();
  uint64_t peer_seen = l.activity[peer];
  auto peer_quiet_since = std::chrono::steady_clock::now();
  int result = 0;
  for (;;) {
    if (!in.bytes.empty()) {
      result = take();
      break;
    }
    if (dead()) {
      result = -1;
      break;
    }
    if (l.activity[peer] != peer_seen) {
      peer_seen = l.activity[peer];
      peer_quiet_since = std::chrono::steady_clock::now();
    }
    bool other_thread = l.user[peer] != std::this_thread::get_id();
    bool unused = l.user[peer] == std::thread::id();
    bool idle = std::chrono::steady_clock::now() - peer_quiet_since > (unused ? kUnusedPeer : kIdlePeer);
    bool peer_busy = other_thread && !idle && !l.waiting[peer];
    bool peer_first = other_thread && !idle && l.waiting[peer] && l.wait_order[peer] < l.wait_order[side_];
    if (!peer_busy && !peer_first && timeout_ms > 0) {
      test_clock->AdvanceMs(timeout_ms);
      break;
    }
    l.cv.wait_for(lock, std::chrono::milliseconds(20));
  }
  l.waiting[side_] = false;
  ++l.activity[side_];
  l.cv.notify_all();
  return result;
}

bool MemoryLine::Write(const uint8_t* buf, size_t n) {
  int peer = 1 - side_;
  Direction& out = link_->to[peer];
  std::vector<uint8_t> delivered;
  bool ok = true;
  std::function<void(const uint8_t*, size_t)> hook;
  {
    std::lock_guard lock(link_->mu);
    ++link_->activity[side_];
    link_->user[side_] = std::this_thread::get_id();
    if (link_->cut || link_->closed[0] || link_->closed[1]) return false;
    for (size_t i = 0; i < n; ++i) {
      uint64_t index = out.written++;
      if (index >= out.cut_after) {
        link_->cut = true;
        ok = false;
        break;
      }
      uint8_t b = buf[i];
      bool drop = false;
      for (const Fault& f : out.faults) {
        if (index < f.index || index >= f.index + f.count) continue;
        if (f.kind == Fault::kDrop) drop = true;
        else b ^= f.mask;
      }
      if (drop) continue;
      out.bytes.push_back(b);
      delivered.push_back(b);
    }
    link_->UpdateBoth();
    hook = out.on_receive;
  }
  if (hook && !delivered.empty()) hook(delivered.data(), delivered.size());
  return ok;
}

int MemoryLine::ReadableFd() const { return link_->to[side_].event_fd; }

int MemoryLine::InputWaiting() {
  std::lock_guard lock(link_->mu);
  return static_cast<int>(link_->to[side_].bytes.size());
}

bool MemoryLine::Carrier() {
  std::lock_guard lock(link_->mu);
  return !link_->cut && !link_->closed[0] && !link_->closed[1] && link_->dtr[1 - side_];
}

void MemoryLine::SetDtr(bool on) {
  std::lock_guard lock(link_->mu);
  link_->dtr[side_] = on;
}

void MemoryLine::PurgeInput() {
  std::lock_guard lock(link_->mu);
  link_->to[side_].bytes.clear();
  link_->Update(side_);
}

bool MemoryLine::SetBaudRate(int bps) {
  std::lock_guard lock(link_->mu);
  link_->baud[side_] = bps;
  return true;
}

void MemoryLine::CorruptOutgoing(uint64_t index, uint8_t xor_mask) {
  std::lock_guard lock(link_->mu);
  link_->to[1 - side_].faults.push_back({Fault::kCorrupt, index, 1, xor_mask});
}

void MemoryLine::DropOutgoing(uint64_t index, uint64_t count) {
  std::lock_guard lock(link_->mu);
  link_->to[1 - side_].faults.push_back({Fault::kDrop, index, count, 0});
}

void MemoryLine::CutAfterOutgoing(uint64_t count) {
  std::lock_guard lock(link_->mu);
  link_->to[1 - side_].cut_after = count;
  if (link_->to[1 - side_].written >= count) {
    link_->cut = true;
    link_->UpdateBoth();
  }
}

void MemoryLine::Close() {
  std::lock_guard lock(link_->mu);
  link_->closed[side_] = true;
  link_->UpdateBoth();
}

void MemoryLine::OnReceive(std::function<void(const uint8_t*, size_t)> fn) {
  std::lock_guard lock(link_->mu);
  link_->to[side_].on_receive = std::move(fn);
}

bool MemoryLine::Dtr() {
  std::lock_guard lock(link_->mu);
  return link_->dtr[side_];
}

int MemoryLine::BaudRate() {
  std::lock_guard lock(link_->mu);
  return link_->baud[side_];
}

uint64_t MemoryLine::BytesWritten() {
  std::lock_guard lock(link_->mu);
  return link_->to[1 - side_].written;
}

std::string MemoryLine::TakeAllReceived() {
  std::lock_guard lock(link_->mu);
  Direction& in = link_->to[side_];
  std::string s(in.bytes.begin(), in.bytes.end());
  in.bytes.clear();
  link_->Update(side_);
  return s;
}

}  // namespace quorim
