// The local status window of the transfer program: an 80x25 ANSI screen
// on the local console with the Sending and Receiving boxes, a progress
// bar and the event trace. Drawn only on a terminal that is not the line
// itself; elsewhere (detached, CI, the line on standard input and output
// of an interactive shell) the plain StatusView, which shows nothing, is
// used and nothing blocks on the console.
#pragma once

#include <memory>
#include <string>

#include "xfer/engine.h"

namespace quorim::xfer {

struct StatusHeader {
  std::string command_line;  // as given
  std::string user_line;     // "User=..." or empty
  bool trace = false;        // /Y
  int logon_minute = -1;     // the caller's logon, minute of the day; -1 no caller
};

class ConsoleStatus : public StatusView {
 public:
  // Draws on the terminal fd (read for ESC, written for the screen).
  // Takes ownership of fd.
  ConsoleStatus(int fd, const StatusHeader& header);
  ~ConsoleStatus() override;

  void ShowProtocol(Side side, const std::string& name) override;
  void ShowCheck(Side side, const std::string& kind) override;
  void ShowFile(Side side, const std::string& path, int64_t total) override;
  void ShowCounters(Side side, int64_t block, int64_t bytes, double retries,
                    double consecutive) override;
  void ShowRate(Side side, double cps, double elapsed_seconds) override;
  void ShowStatus(Side side, const std::string& text) override;
  void ShowProgress(Side side, int64_t done, int64_t total) override;
  void ShowReadCount(int n) override;
  void ShowQueue(int bytes) override;
  void ShowThrottle(bool waiting) override;
  void Trace(const std::string& text) override;
  bool EscapePressed() override;

  // A message line under the boxes ("Unknown Command").
  void Message(const std::string& text);
  void Beep();

  // Screen text written so far (for tests).
  const std::string& written() const { return written_; }

 private:
  // The fields that change with every block are kept here and drawn at
  // most four times a second (and at every status change), so a fast
  // transfer does not spend its time on the screen.
  struct Fields {
    bool dirty = false;
    int64_t block = 0, bytes = 0;
    double retries = 0, consecutive = 0;
    bool rate_dirty = false;
    double cps = 0, elapsed = 0;
    bool progress_dirty = false;
    int64_t done = 0, total = 0;
    int bar = 0;  // bar length drawn
  };
  void At(int row, int col, const std::string& text, const char* sgr = nullptr);
  void Put(const std::string& s);
  bool Due(int64_t& last_ms);
  void Draw(Side side);
  void DrawCorner();
  int Top(Side side) const { return side == Side::kSend ? 4 : 10; }
  Fields& F(Side side) { return fields_[side == Side::kSend ? 0 : 1]; }

  int fd_;
  bool restore_ = false;
  unsigned char saved_termios_[128];
  std::string trace_text_;
  bool trace_;
  int logon_minute_;
  int64_t last_update_ms_[2] = {-1000000, -1000000};
  int64_t last_corner_ms_ = -1000000;
  int64_t total_[2] = {0, 0};
  Fields fields_[2];
  bool corner_dirty_ = false;
  int read_count_ = 0, queue_ = 0;
  bool throttle_ = false, dot_on_ = false;
  std::string written_;
};

// The console status on the controlling terminal, when there is one, the
// line (line_in_fd, line_out_fd) is not that terminal and this process is
// in its foreground (a console that is not ours to change, where setting
// its mode would stop us with SIGTTOU, counts as none); else nullptr.
std::unique_ptr<ConsoleStatus> OpenConsoleStatus(const StatusHeader& header, int line_in_fd,
                                                 int line_out_fd);

}  // namespace quorim::xfer
