#include "platform/memory_line.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <deque>
#include <mutex>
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

int MemoryLine::Read(uint8_t* buf, size_t n, int64_t timeout_ms) {
  if (n == 0) return 0;
  Direction& in = link_->to[side_];
  for (;;) {
    {
      std::lock_guard lock(link_->mu);
      if (!in.bytes.empty()) {
        size_t k = std::min(n, in.bytes.size());
        for (size_t i = 0; i < k; ++i) {
          buf[i] = in.bytes.front();
          in.bytes.pop_front();
        }
        link_->Update(side_);
        return static_cast<int>(k);
      }
      if (link_->cut || link_->closed[1 - side_] || link_->closed[side_]) return -1;
    }
    if (timeout_ms == 0) return 0;
    if (timeout_ms > 0) {
      if (!Clock().WaitReadable(in.event_fd, timeout_ms)) return 0;
      timeout_ms = 0;  // readable now: take it without a second wait
    } else {
      Clock().WaitReadable(in.event_fd, -1);
    }
  }
}

bool MemoryLine::Write(const uint8_t* buf, size_t n) {
  int peer = 1 - side_;
  Direction& out = link_->to[peer];
  std::vector<uint8_t> delivered;
  bool ok = true;
  std::function<void(const uint8_t*, size_t)> hook;
  {
    std::lock_guard lock(link_->mu);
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
