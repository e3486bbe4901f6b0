// The block-protocol engine of the transfer program: one receiver and one
// sender for Xmodem (CRC), Xmodem-1k, Ymodem batch, Ymodem-G and TeLink, and
// the Modem7 file-name exchange used in front of TeLink.
//
// The engine talks to the peer through a Line, to the program frame (status
// window, trace, result log, local keyboard) through XyHost, and waits only
// through the line's time-outs and Clock(). It never writes over an existing
// file, reduces every received name to a safe base name, and writes a result
// line only for a file that ended normally.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/line.h"

namespace quorim::xfer {

enum class XyMode { kXmodem, kYmodem, kTelink };
enum class XySide { kSend, kReceive };

// The retry counters the frame shows and logs (floating, as the frame keeps
// them). receive_* are per file; send_retries counts for the whole run.
struct XyCounters {
  double receive_retries = 0;
  double receive_consecutive = 0;
  double send_retries = 0;
  double send_consecutive = 0;
};

// What the engine needs from the program frame. Every call has a harmless
// default so tests implement only what they look at.
class XyHost {
 public:
  virtual ~XyHost() = default;
  // New file in the Sending or Receiving box; total 0 when unknown.
  virtual void ShowFile(XySide /*side*/, const std::string& /*path*/, int64_t /*total*/) {}
  virtual void ShowCounters(XySide /*side*/, int64_t /*block*/, int64_t /*bytes*/) {}
  virtual void ShowRate(XySide /*side*/, double /*cps*/, double /*seconds*/) {}
  virtual void ShowStatus(XySide /*side*/, const std::string& /*text*/) {}
  // "XMODEM", "YMODEM 1k", "YMODEM 1k G", "TeLink" in the box's border.
  virtual void ShowProtocol(XySide /*side*/, const std::string& /*name*/) {}
  virtual void ShowProgress(int64_t /*sent*/, int64_t /*size*/) {}
  virtual void Trace(const std::string& /*text*/) {}
  // ESC on the local console since the last call.
  virtual bool LocalAbort() { return false; }
  // One result line: code "R" (received) or "S" (sent), the path as used,
  // the size, bps, characters per second, errors, block length.
  virtual void WriteLog(const std::string& /*code*/, const std::string& /*path*/,
                        int64_t /*size*/, int /*bps*/, double /*cps*/, double /*errors*/,
                        int /*block_length*/) {}
};

// How a call ended.
struct XyResult {
  int files_done = 0;      // files that ended normally (and were logged)
  bool failed = false;     // cancelled, timed out, carrier lost, bad target
  std::string last_status; // the last status text shown
};

class XyEngine {
 public:
  XyEngine(Line& line, XyHost& host, XyCounters& counters);

  // Receives one file (Xmodem, TeLink) or a batch (Ymodem). argument: the
  // target file (Xmodem; must not exist), a directory ending in "/" or "\"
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
  Line& line_;
  XyHost& host_;
  XyCounters& c_;
};

// The files a send argument names: "@list" gives its trimmed, non-empty
// lines that name existing non-empty regular files (at most limit);
// anything else the argument itself. "\" is read as "/".
std::vector<std::string> ReadXyFileList(const std::string& argument, size_t limit);

}  // namespace quorim::xfer
