// What a modem answers is outside bytes: reply lines are read from any
// byte stream (a bounded number of bounded lines) and any result text
// parses to a speed.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/services/modem.h"
#include "platform/clock.h"
#include "platform/memory_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorim;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string speed;
  int32_t rate = -1;
  ParseConnectResult(text, speed, rate);
  if (rate < 0) __builtin_trap();
  if (text.rfind("CONNECT", 0) != 0 && (speed != "ERROR" || rate != 0)) __builtin_trap();

  // The same bytes as the modem's answer on the line; the modem then hangs up.
  TestClock clock;
  ScopedTestClock installed(&clock);
  MemoryLinePair pair = MemoryLinePair::Make("modem", "port");
  pair.a->Write(data, size);
  pair.a->Close();
  SerialChannel ch;
  ch.channel = 1;
  ch.comPort = 1;
  ch.line = std::move(pair.b);
  size_t total = 0;
  for (int round = 0; round < 64 && total < size + 1; ++round) {
    std::vector<std::string> lines = ReadModemReplies(ch);
    if (lines.empty()) break;
    for (const std::string& l : lines) {
      if (l.size() > 100) __builtin_trap();
      total += l.size() + 1;
      ParseConnectResult(l, speed, rate);
    }
  }
  return 0;
}
