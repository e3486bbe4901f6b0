// An in-memory connected pair of lines for tests, wired like a null-modem
// cable: what one end writes the other reads, and each end's DTR is the
// other end's carrier. Faults can be injected on the bytes an end writes.
// Thread-safe: a sender and a receiver may run on two threads.
// With the real clock, waits go through Clock().WaitReadable on an eventfd.
// With a TestClock installed, a read's time-out passes at once (the clock
// moves by it) except while the other end is used by another thread that
// is still at work (it touched its end within the last 200 ms and is not
// itself waiting) or that began waiting first: so time-outs come in the
// order they would in real time however slowly the threads are scheduled,
// and a test with a silent or single-threaded peer never really waits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/line.h"

namespace quorim {

struct MemoryLink;

class MemoryLine : public Line {
 public:
  ~MemoryLine() override;  // closes this end
  MemoryLine(const MemoryLine&) = delete;
  MemoryLine& operator=(const MemoryLine&) = delete;

  // Read returns -1 once the link is cut or the other end closed and no
  // byte is left; the other end dropping DTR only takes Carrier() away.
  int Read(uint8_t* buf, size_t n, int64_t timeout_ms) override;
  // False once the link is cut or either end closed.
  bool Write(const uint8_t* buf, size_t n) override;
  using Line::Write;
  int InputWaiting() override;
  int OutputWaiting() override { return 0; }
  // The link is up, the other end open and its DTR on.
  bool Carrier() override;
  void SetDtr(bool on) override;
  void PurgeInput() override;
  void Drain() override {}
  bool SetBaudRate(int bps) override;
  int HandoverFd() const override { return -1; }
  // The event descriptor of this end's incoming bytes.
  int ReadableFd() const override;
  std::string Name() const override { return name_; }

  // Faults on the bytes this end writes. Byte indexes count every byte this
  // end has been asked to write since the pair was made, from 0.
  void CorruptOutgoing(uint64_t index, uint8_t xor_mask = 0xFF);
  void DropOutgoing(uint64_t index, uint64_t count = 1);  // a burst, or one byte
  // The link is cut once count bytes have gone out from this end: the byte
  // with index count and all later ones are lost, both ends lose carrier.
  void CutAfterOutgoing(uint64_t count);

  // Hangs this end up: the other end reads what is left, then -1.
  void Close();
  // Calls fn with the bytes delivered to this end, on the writer's thread,
  // right after they are queued (a scripted peer can answer at once; fn may
  // Write on this end). Set before the other end starts writing.
  void OnReceive(std::function<void(const uint8_t*, size_t)> fn);

  bool Dtr();                     // this end's DTR
  int BaudRate();                 // the last rate set, 0 when none
  uint64_t BytesWritten();        // bytes this end was asked to write
  std::string TakeAllReceived();  // what is waiting, without a wait

 private:
  friend struct MemoryLinePair;
  MemoryLine(std::shared_ptr<MemoryLink> link, int side, std::string name);
  std::shared_ptr<MemoryLink> link_;
  int side_;
  std::string name_;
};

struct MemoryLinePair {
  // Ends named name_a and name_b; both DTRs on.
  static MemoryLinePair Make(const std::string& name_a = "memory-a",
                             const std::string& name_b = "memory-b");
  std::unique_ptr<MemoryLine> a;
  std::unique_ptr<MemoryLine> b;
};

}  // namespace quorim
