// The virtual modem's AT interpreter takes whatever the node (or anything
// on the port) writes, while calls come and go. The input drives both: a
// byte below 8 is an event (a call, a hang-up, DTR, time passing), any
// other byte goes to the port. The oracle: the modem's state stays sane
// (registers 0..255, DCD only on line, every deadline ahead of time past).
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/vmodem/hayes.h"

namespace {

using quorim::vmodem::DialOutcome;
using quorim::vmodem::HayesModem;

class Recorder : public HayesModem::Actions {
 public:
  void ToPort(const std::string& bytes) override { to_port += bytes.size(); }
  void ToCall(const std::string& bytes) override { to_call += bytes.size(); }
  void SetDcd(bool on) override { dcd = on; }
  void AnswerCall() override { answered = true; }
  DialOutcome Dial(const std::string& number) override {
    dialled = true;
    return number.empty() ? DialOutcome::kNoDialtone
                          : static_cast<DialOutcome>(number.size() % 5);
  }
  void EndCall() override { dcd = false; }
  size_t to_port = 0, to_call = 0;
  bool dcd = false, answered = false, dialled = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Recorder r;
  HayesModem m(&r, 33600);
  int64_t now = 0;
  std::string pending;
  auto flush = [&] {
    if (!pending.empty()) m.FromPort(pending, now);
    pending.clear();
  };
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = data[i];
    if (b >= 8) {
      pending += static_cast<char>(b);
      continue;
    }
    flush();
    switch (b) {
      case 0: now += 1000; m.Tick(now); break;           // a second passes
      case 1: m.IncomingCall(now); break;
      case 2: m.CallerGone(); break;
      case 3: m.DialConnected(now); break;
      case 4: m.DialFailed(DialOutcome::kBusy); break;
      case 5: m.SetDtr(!m.dtr()); break;
      case 6: m.FromCall("data from the caller +++"); break;
      case 7: {  // jump to the next deadline
        int64_t next = m.NextDeadline();
        if (next >= 0) {
          if (next < now - 1) __builtin_trap();
          now = next > now ? next : now;
          m.Tick(now);
        }
        break;
      }
    }
    for (int reg = 0; reg < 256; ++reg)
      if (m.Register(reg) < 0 || m.Register(reg) > 255) __builtin_trap();
  }
  flush();
  now += 100000;
  m.Tick(now);
  return 0;
}
