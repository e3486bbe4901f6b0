/*
 * Builds the result line for a finished file and tells engines when to stop.
 */
#include "xfer/engine.h"

#include <cmath>

namespace quorim::xfer {

void TransferSession::LogFile(char code, const std::string& path, int64_t size, double cps,
                              double errors, int block_length) {
  TransferLogLine l;
  l.code = code;
  l.size = size;
  l.bps = 38400;
  // A negative rate becomes 0; others are rounded to the nearest integer.
  l.cps = static_cast<int64_t>(std::llround(cps < 0 ? 0 : cps));
  l.errors = static_cast<int64_t>(std::llround(errors < 0 ? 0 : errors));
  l.flows = 0;
  l.block = block_length;
  l.path = path;
  l.tail = 0;
  log.Write(l);
}

// Once carrier is gone the keyboard is not polled.
bool TransferSession::Aborted() { return !line.Carrier() || status.EscapePressed(); }

}  // namespace quorim::xfer
