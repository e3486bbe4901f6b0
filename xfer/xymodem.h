// The block-protocol engine of the transfer program: one receiver and one
// sender for Xmodem (CRC), Xmodem-1k, Ymodem batch, Ymodem-G and TeLink, and
// the Modem7 file-name exchange used in front of TeLink.
//
// The engine talks to the peer through the session's line, to the program
// frame through the session's status view and result log, and waits only
// through the line's time-outs and Clock(). MakeXYModemEngine (engine.h)
// wraps it for the frame's protocol codes. It never writes over an existing
// file, reduces every received name to a safe base name, and writes a result
// line only for a file that ended normally.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xfer/engine.h"

namespace quorim::xfer {

enum class XyMode { kXmodem, kYmodem, kTelink };

// How a call ended.
struct XyResult {
  int files_done = 0;       // files that ended normally (and were logged)
  bool failed = false;      // cancelled, timed out, carrier lost, bad target
  std::string last_status;  // the last status text shown
};

class XyEngine {
 public:
  explicit XyEngine(TransferSession& session);

  // Receives one file (Xmodem, TeLink) or a batch (Ymodem). argument: the
  // target file (Xmodem; must not exist), a directory ending in '/'
  // (Ymodem, TeLink), or a target file name for every file of the batch.
  // start: 'C' (CRC, acknowledged) or 'G' (Ymodem-G streaming: any error
  // ends the transfer).
  XyResult Receive(const std::string& argument, XyMode mode, char start);

  // Sends one file, or the files of an "@" list (up to 99; Xmodem sends the
  // first only). block_length 128 (SOH) or 1024 (STX); Ymodem-G streams
  // when the receiver asks with 'G'.
  XyResult Send(const std::string& argument, int block_length, XyMode mode);

  // One Modem7 name exchange on the receiving side: the name, "*" when the
  // sender has no more files, "-" on failure.
  std::string ReceiveModem7Name();

  // One Modem7 name exchange before sending path (the file goes out even
  // when the exchange fails).
  void SendModem7Name(const std::string& path);

  // -7R: name exchange and a TeLink file, until the sender's closing EOT.
  XyResult ReceiveModem7Batch(const std::string& argument);

  // -7S: every file of the argument ("@" list of up to 500, or one file):
  // name exchange, then TeLink with 128-byte blocks; then the closing EOT.
  XyResult SendModem7Batch(const std::string& argument);

 private:
  TransferSession& session_;
};

}  // namespace quorim::xfer
