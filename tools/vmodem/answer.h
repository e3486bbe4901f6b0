// Answering one call on a modem line for a node started with /AC (the
// caller already connected): wait for the modem's RING, answer with ATA,
// and hand the connected line over. Works on any Hayes modem line; the
// virtual modem is the usual one.
#pragma once

#include <cstdint>
#include <string>

#include "platform/line.h"

namespace quorim::vmodem {

struct AnswerOptions {
  int64_t ok_timeout_ms = 5000;        // the modem must answer "AT" with OK
  int64_t ring_timeout_ms = -1;        // how long to wait for a caller; -1: no limit
  int64_t connect_timeout_ms = 60000;  // from ATA to the result
};

struct AnswerResult {
  int speed = 0;      // the rate of "CONNECT <speed>"; 0 when no call was answered
  std::string error;  // why not, for the operator
};

// Checks that a modem answers "AT", then waits for a RING and answers it.
// A ring whose caller is gone by the time of ATA ("NO CARRIER" and other
// failures) is waited past. A call that is up before anything was asked
// (carrier on the line at the start: a node ended without hanging up) has
// nobody to serve it, so it is hung up first (DTR off and on). Never drops
// DTR after the answer: the call stays up when the line is closed. Waits go
// through Clock().
AnswerResult AnswerNextCall(Line& line, const AnswerOptions& options = {});

}  // namespace quorim::vmodem
