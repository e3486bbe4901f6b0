// The Zmodem engine of the transfer program: send and receive, batch,
// CRC-16 and CRC-32 frames (CRC-32 whenever the receiver offers it; the
// receiver offers it and takes either), streaming with ZRPOS error
// recovery, stop-and-wait for receivers that give a buffer length,
// resume (/R) and cancel. Received files never replace an existing one.
#pragma once

#include <string>

#include "xfer/engine.h"

namespace quorim::xfer {

class ZmodemEngine : public Engine {
 public:
  // kZR receives, kZS sends; other codes do nothing.
  void Run(ProtocolCode code, const std::string& argument, TransferSession& session) override;
};

// Receives a batch into argument (a directory ending in '/') or into the one
// named file. True when the sender ended the batch normally.
bool ZmodemReceive(TransferSession& session, const std::string& argument);

// Sends the file, or the files of "@list" (at most 99). True when every
// file was sent or skipped by the receiver and the batch was closed.
bool ZmodemSend(TransferSession& session, const std::string& argument);

// Zmodem's retry and time-out limits.
struct ZmodemLimits {
  static constexpr int kZrinitAttempts = 12;
  static constexpr int kZrqinitAttempts = 10;
  static constexpr int kZfileAttempts = 5;
  static constexpr int64_t kHandshakeWaitMs = 5000;
  static constexpr int64_t kDataSilenceMs = 10000;
  static constexpr int kMaxSilences = 200;      // in a row, while receiving data
  static constexpr int kMaxBadFrames = 100;     // in a row, while receiving data
  static constexpr int kMaxRepositions = 500;   // per file, while sending
  static constexpr int64_t kAckWaitMs = 20000;
  static constexpr int64_t kEofWaitMs = 60000;
  static constexpr int64_t kFinWaitMs = 45000;
  static constexpr size_t kWriteChunk = 65536;  // received data reach the disk in chunks this big
  static constexpr size_t kReadAhead = 8192;    // file reads while sending
};

}  // namespace quorim::xfer
