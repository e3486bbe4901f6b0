// The seam between the transfer program's frame (command line, status
// window, result log) and its protocol engines.
//
// For engine writers (xymodem.*, zmodem.*):
//  - An engine is an Engine; the frame makes one per run with its factory
//    (MakeXYModemEngine in xymodem.cpp, MakeZmodemEngine in zmodem.cpp) and
//    calls Run once with the protocol code and the argument.
//  - The argument is already defaulted by the frame ("./" for -YR -GR -ZR)
//    and holds '/' separators. Receiving: a directory ending in '/', or a
//    target file. Sending: a file, or '@' and a list file (ReadTransferList
//    in xfer/names.h; the engine applies its own count limit).
//  - All line access goes through session.line; every wait through
//    Clock() (platform/clock.h), so tests run time-outs instantly.
//  - Received names go through xfer/names.h: SafeReceivedName, then
//    ChooseReceiveTarget, which never hands out an existing file unless
//    resuming was asked for (session.options.resume). Open the target
//    with OpenReceiveFile (O_EXCL for fresh files).
//  - Each file that ended normally gets one line through session.LogFile
//    (code 'R'/'S' for the X/Y family, 'Z'/'z' for Zmodem); nothing else
//    writes the result log. A file that did not complete gets no line.
//  - Status goes to session.status (a no-op view in tests and headless
//    runs); never report "Transfer Complete" after a retry limit ended the
//    transfer: use "Failed" (or "Cancelled").
//  - session.Aborted() is true once carrier is gone or ESC was pressed on
//    the local console.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/line.h"
#include "xfer/transfer_log.h"

namespace quorim::xfer {

enum class Side { kSend, kReceive };

// The protocol codes, in the order the frame tests them.
enum class ProtocolCode { kXR, k7R, k7S, kTR, kYR, kGR, kXS, kTS, kKS, kYS, kGS, kZR, kZS };

// The local status window as engines see it. Every call has a no-op
// default, so the base class itself is the view for tests and headless runs.
class StatusView {
 public:
  virtual ~StatusView() = default;
  // The protocol name in the box's border ("ZMODEM", "YMODEM 1k", "XMODEM G").
  virtual void ShowProtocol(Side, const std::string& /*name*/) {}
  // The check kind ("CRC-16", "CRC-32").
  virtual void ShowCheck(Side, const std::string& /*kind*/) {}
  // New-file display: path and announced or measured total (0 unknown).
  virtual void ShowFile(Side, const std::string& /*path*/, int64_t /*total*/) {}
  // Block and byte fields plus the retry counters.
  virtual void ShowCounters(Side, int64_t /*block*/, int64_t /*bytes*/, double /*retries*/,
                            double /*consecutive*/) {}
  // Characters per second and elapsed seconds.
  virtual void ShowRate(Side, double /*cps*/, double /*elapsed_seconds*/) {}
  // The status field ("OK", "ZRPOS 1024", "Cancelled").
  virtual void ShowStatus(Side, const std::string& /*text*/) {}
  // The sender's progress bar.
  virtual void ShowProgress(Side, int64_t /*done*/, int64_t /*total*/) {}
  // The byte count of the last raw read (row 1).
  virtual void ShowReadCount(int /*n*/) {}
  // The sender's transmit queue length (row 2) and its throttle dot (row 3),
  // shown while a slow line is kept from queueing too much.
  virtual void ShowQueue(int /*bytes*/) {}
  virtual void ShowThrottle(bool /*waiting*/) {}
  // The event trace (shown only with /Y).
  virtual void Trace(const std::string& /*text*/) {}
  // ESC on the local keyboard since the last call (never blocks).
  virtual bool EscapePressed() { return false; }
};

struct TransferOptions {
  bool resume = false;    // /R: a Zmodem receive continues an existing file
  int connect_speed = 0;  // bit/s of the caller's connection; 0 local or unknown
};

// Counters the frame shows and the engines keep (floating, as displayed).
struct TransferCounters {
  double receive_retries = 0;
  double receive_consecutive = 0;
  double send_retries = 0;
  double send_consecutive = 0;
  int64_t file_total = 0;  // size of the file in progress, 0 unknown
  double file_cps = 0;     // last characters per second computed
};

class TransferSession {
 public:
  TransferSession(Line& line, StatusView& status, TransferLog& log, TransferOptions options = {})
      : line(line), status(status), log(log), options(options) {}

  // Appends one result line (cps above 9999 is written as 9999; bps 38400).
  void LogFile(char code, const std::string& path, int64_t size, double cps, double errors,
               int block_length);

  // Carrier lost or ESC pressed locally.
  bool Aborted();

  Line& line;
  StatusView& status;
  TransferLog& log;
  TransferOptions options;
  TransferCounters counters;
};

class Engine {
 public:
  virtual ~Engine() = default;
  // Performs the transfer the code names; the result log is the report.
  virtual void Run(ProtocolCode code, const std::string& argument, TransferSession& session) = 0;
};

// Xmodem, Xmodem-1k, Ymodem, Ymodem-G, TeLink, Modem7 (xymodem.cpp).
std::unique_ptr<Engine> MakeXYModemEngine();
// Zmodem send and receive (zmodem.cpp).
std::unique_ptr<Engine> MakeZmodemEngine();

}  // namespace quorim::xfer
