/*
 * Paints transfer progress on a terminal with ANSI cursor and colour sequences, and polls the same
 * terminal for ESC. OpenConsoleStatus decides whether drawing is allowed; the constructor then
 * switches the terminal mode and paints the fixed frame, and the destructor undoes the mode and
 * closes the descriptor. Counter, rate and progress calls store values and mark them dirty, and
 * Draw writes the marked groups when Due permits. Corner values follow the same scheme through
 * DrawCorner. All output passes through Put, which also records it.
 */
#include "xfer/status_window.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"

namespace quorim::xfer {
namespace {

constexpr const char* kCyan = "\x1b[0;36m";
constexpr const char* kLightCyan = "\x1b[1;36m";
constexpr const char* kGreen = "\x1b[0;32m";
constexpr const char* kWhite = "\x1b[1;37m";
constexpr const char* kLightRed = "\x1b[1;31m";
constexpr const char* kYellow = "\x1b[1;33m";

std::string Pad(const std::string& s, size_t width) {
  std::string r = s.substr(0, width);
  r.resize(width, ' ');
  return r;
}

std::string MinSec(double seconds) {
  long s = seconds < 0 ? 0 : static_cast<long>(seconds);
  char buf[16];
  // Minutes wrap at 100, so the text stays five characters wide: 125 seconds gives "02:05".
  std::snprintf(buf, sizeof buf, "%02ld:%02ld", (s / 60) % 100, s % 60);
  return buf;
}

std::string Box(const std::string& title) {
  // Top border with the title, in UTF-8 box characters.
  std::string top = "┌─" + title;
  // The corner and first dash take two columns, so the fill runs from title.size() + 2 up to 79
  // and the right corner lands in column 80, in line with Bottom. The count works on bytes, so the
  // title must be ASCII.
  for (size_t i = title.size() + 2; i < 79; ++i) top += "─";
  top += "┐";
  return top;
}

std::string Bottom() {
  std::string b = "└";
  for (int i = 0; i < 78; ++i) b += "─";
  return b + "┘";
}

// The descriptor is our controlling terminal (the line is the terminal the
// program runs in, so nothing may be drawn there).
bool IsControllingTerminal(int fd) {
  if (fd < 0 || !::isatty(fd)) return false;
  // Compares sessions rather than device names, because one terminal can be opened under several
  // paths, such as /dev/tty and its own device.
  pid_t sid = ::tcgetsid(fd);
  return sid != -1 && sid == ::getsid(0);
}

}  // namespace

ConsoleStatus::ConsoleStatus(int fd, const StatusHeader& h)
    : fd_(fd), trace_(h.trace), logon_minute_(h.logon_minute) {
  static_assert(sizeof(termios) <= sizeof(saved_termios_));
  termios t;
  // If the descriptor has no terminal settings, the mode is left alone and restore_ stays false,
  // so the destructor does not write back an unfilled buffer.
  if (::tcgetattr(fd_, &t) == 0) {
    std::memcpy(saved_termios_, &t, sizeof t);
    termios raw = t;
    // Without ICANON a key arrives without Enter, and without ECHO it does not mark the screen.
    // VMIN and VTIME of 0 make read return at once even with no input. ISIG is untouched, so
    // signal keys keep their effect.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    restore_ = ::tcsetattr(fd_, TCSANOW, &raw) == 0;
  }
  Put("\x1b[0m\x1b[2J");
  At(1, 1, "TXY - Tavelo Xmodem/Ymodem/Zmodem 3.0 (Quorim)", kWhite);
  At(2, 1, "Command Line='" + h.command_line.substr(0, 64) + "'", "\x1b[0m");
  if (!h.user_line.empty()) At(3, 1, h.user_line.substr(0, 68), kYellow);
  // Each box is six rows high: Top gives 4 and 10, so they fill rows 4 to 9 and 10 to 15, and the
  // third box starts at 16. Moving one means changing Top and the fixed rows together.
  for (Side side : {Side::kSend, Side::kReceive}) {
    int top = Top(side);
    At(top, 1, Box(side == Side::kSend ? "[ Sending ]" : "[ Receiving ]"), kCyan);
    for (int r = 1; r <= 4; ++r) {
      At(top + r, 1, "│", kCyan);
      At(top + r, 80, "│", kCyan);
    }
    At(top + 5, 1, Bottom(), kCyan);
    At(top + 1, 3, "Block:", kCyan);
    At(top + 1, 18, "File:", kCyan);
    At(top + 2, 3, "Bytes:", kCyan);
    At(top + 2, 18, "Total:", kCyan);
    At(top + 2, 43, "CPS:", kCyan);
    At(top + 3, 3, "Check:", kCyan);
    At(top + 3, 18, "Retries:", kCyan);
    At(top + 3, 31, "Consec:", kCyan);
    At(top + 3, 43, "Status:", kCyan);
  }
  At(16, 1, Box(""), kCyan);
  for (int r = 17; r <= 19; ++r) {
    At(r, 1, "│", kCyan);
    At(r, 80, "│", kCyan);
  }
  At(20, 1, Bottom(), kCyan);
  if (logon_minute_ >= 0) At(17, 3, "Time On: ", kCyan);
  Put("\x1b[0m");
}

ConsoleStatus::~ConsoleStatus() {
  At(24, 1, "", "\x1b[0m");
  if (restore_) {
    termios t;
    std::memcpy(&t, saved_termios_, sizeof t);
    ::tcsetattr(fd_, TCSANOW, &t);
  }
  ::close(fd_);
}

// The text is recorded before writing, so written() holds it even if the terminal refuses it. A
// failed write drops the rest instead of holding up the transfer.
void ConsoleStatus::Put(const std::string& s) {
  written_ += s;
  size_t done = 0;
  while (done < s.size()) {
    ssize_t w = ::write(fd_, s.data() + done, s.size() - done);
    if (w <= 0) return;
    done += static_cast<size_t>(w);
  }
}

// Rows and columns count from 1. With a null sgr the text takes whatever colour was set last.
void ConsoleStatus::At(int row, int col, const std::string& text, const char* sgr) {
  std::string s = "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
  if (sgr) s += sgr;
  Put(s + text);
}

// Updates last_ms only when it returns true, so refused calls do not push the next drawing further
// away. The counters, rate and progress of one side share a timestamp, and whichever call comes
// due draws all their pending groups.
bool ConsoleStatus::Due(int64_t& last_ms) {
  int64_t now = Clock().MonotonicMs();
  if (now - last_ms < 250) return false;
  last_ms = now;
  return true;
}

void ConsoleStatus::Draw(Side side) {
  Fields& f = F(side);
  int top = Top(side);
  if (f.dirty) {
    f.dirty = false;
    At(top + 1, 9, Pad(std::to_string(f.block), 7), kWhite);
    At(top + 2, 9, Pad(std::to_string(f.bytes), 8), kWhite);
    At(top + 3, 26, Pad(std::to_string(std::lround(f.retries)), 4), kWhite);
    At(top + 3, 38, Pad(std::to_string(std::lround(f.consecutive)), 4), kWhite);
  }
  if (f.rate_dirty) {
    f.rate_dirty = false;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%5ld  ", std::lround(f.cps));
    At(top + 2, 47, std::string(buf) + MinSec(f.elapsed), kWhite);
    // This total comes from ShowFile, not from ShowProgress. Dividing it by the rate estimates the
    // whole transfer time: 100000 bytes at 1000 cps shows "01:40". The test for at least 1 cps
    // avoids dividing by zero.
    int64_t total = total_[side == Side::kSend ? 0 : 1];
    if (f.cps >= 1 && total > 0) At(top + 2, 61, MinSec(total / f.cps), kWhite);
    if (logon_minute_ >= 0) {
      LocalTime now = Clock().NowLocal();
      int minute = now.hour * 60 + now.minute;
      // Handles a call that runs past midnight: logon at 23:50 is minute 1430, and at 00:05 the
      // result is 1440 - 1430 + 5 = 15.
      int on = minute >= logon_minute_ ? minute - logon_minute_ : 1440 - logon_minute_ + minute;
      At(17, 12, Pad(std::to_string(on), 5), kWhite);
    }
  }
  if (f.progress_dirty) {
    f.progress_dirty = false;
    // Scales to the 76 columns from 3 to 78 inside the borders; 5000 of 10000 bytes gives 38. The
    // cap protects the right border when done exceeds total.
    int64_t n = f.total > 0 ? f.done * 76 / f.total : 0;
    if (n > 76) n = 76;
    if (n != f.bar) {
      std::string bar;
      for (int64_t i = 0; i < n; ++i) bar += "▓";
      // A shrinking bar needs blanks over its old tail, since the new text would not cover it.
      if (n < f.bar) bar += std::string(static_cast<size_t>(f.bar - n), ' ');
      At(top + 4, 3, bar, kYellow);
      f.bar = static_cast<int>(n);
    }
  }
}

void ConsoleStatus::DrawCorner() {
  if (!corner_dirty_) return;
  corner_dirty_ = false;
  At(1, 74, Pad(std::to_string(read_count_), 5), kWhite);
  if (queue_ > 0 || throttle_) At(2, 70, Pad(std::to_string(queue_), 6), kWhite);
  // Flips on each drawing while throttled, which makes the dot blink; when throttling ends it goes
  // off.
  dot_on_ = throttle_ && !dot_on_;
  At(3, 70, dot_on_ ? "." : " ", kWhite);
}

void ConsoleStatus::ShowProtocol(Side side, const std::string& name) {
  At(Top(side), 60, name, kLightCyan);
}

void ConsoleStatus::ShowCheck(Side side, const std::string& kind) {
  At(Top(side) + 3, 10, Pad(kind, 7), kWhite);
}

void ConsoleStatus::ShowFile(Side side, const std::string& path, int64_t total) {
  int top = Top(side);
  total_[side == Side::kSend ? 0 : 1] = total;
  Fields& f = F(side);
  int bar = f.bar;
  // Discards values of the previous file that were still waiting to be drawn. The bar length is
  // carried over first, because it tells how many cells are on screen and must be blanked.
  f = Fields{};
  f.bar = bar;
  if (bar > 0) {
    At(top + 4, 3, std::string(static_cast<size_t>(bar), ' '));
    f.bar = 0;
  }
  At(top + 1, 25, Pad(path, 40), kGreen);
  At(top + 1, 9, Pad("", 7), kWhite);
  At(top + 2, 9, Pad("", 7), kWhite);
  At(top + 3, 26, Pad("", 4), kWhite);
  At(top + 3, 38, Pad("", 4), kWhite);
  At(top + 2, 24, Pad(total ? std::to_string(total) : "", 8), kWhite);
}

void ConsoleStatus::ShowCounters(Side side, int64_t block, int64_t bytes, double retries,
                                 double consecutive) {
  Fields& f = F(side);
  f.dirty = true;
  f.block = block;
  f.bytes = bytes;
  f.retries = retries;
  f.consecutive = consecutive;
  if (Due(last_update_ms_[side == Side::kSend ? 0 : 1])) Draw(side);
}

void ConsoleStatus::ShowRate(Side side, double cps, double elapsed) {
  Fields& f = F(side);
  f.rate_dirty = true;
  f.cps = cps;
  f.elapsed = elapsed;
  if (Due(last_update_ms_[side == Side::kSend ? 0 : 1])) Draw(side);
}

// Flushes pending fields whatever the time since the last drawing, so the final values of a
// transfer appear even if their own call came too early.
void ConsoleStatus::ShowStatus(Side side, const std::string& text) {
  Draw(side);  // the fields as they stand when the status changes
  DrawCorner();
  At(Top(side) + 3, 51, Pad(text, 20), kLightRed);
}

void ConsoleStatus::ShowProgress(Side side, int64_t done, int64_t total) {
  if (total <= 0) return;
  Fields& f = F(side);
  f.progress_dirty = true;
  f.done = done;
  f.total = total;
  if (Due(last_update_ms_[side == Side::kSend ? 0 : 1])) Draw(side);
}

void ConsoleStatus::ShowReadCount(int n) {
  read_count_ = n;
  corner_dirty_ = true;
  if (Due(last_corner_ms_)) DrawCorner();
}

void ConsoleStatus::ShowQueue(int bytes) {
  queue_ = bytes;
  corner_dirty_ = true;
  if (Due(last_corner_ms_)) DrawCorner();
}

void ConsoleStatus::ShowThrottle(bool waiting) {
  // A repeated false is ignored, but a repeated true goes on so that the dot can blink. The change
  // to false is drawn without waiting for Due, or the dot could stay lit.
  if (throttle_ == waiting && !waiting) return;
  throttle_ = waiting;
  corner_dirty_ = true;
  if (!waiting || Due(last_corner_ms_)) DrawCorner();
}

void ConsoleStatus::Trace(const std::string& text) {
  if (!trace_) return;
  trace_text_ += text;
  // Keeps the newest 70 bytes, so the row scrolls to the left as events are added.
  if (trace_text_.size() > 70) trace_text_.erase(0, trace_text_.size() - 70);
  At(22, 1, Pad(trace_text_, 70), "\x1b[0m");
}

// Never waits: poll has a zero timeout. It empties the pending input, so other keys are discarded
// and one ESC is reported once.
bool ConsoleStatus::EscapePressed() {
  pollfd p{fd_, POLLIN, 0};
  bool esc = false;
  while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
    unsigned char buf[64];
    ssize_t r = ::read(fd_, buf, sizeof buf);
    if (r <= 0) break;
    // A lone ESC; an escape sequence (a function key) starts with ESC too,
    // which then counts as well: the sysop pressed a key meaning "stop".
    for (ssize_t i = 0; i < r; ++i)
      if (buf[i] == 0x1b) esc = true;
  }
  return esc;
}

void ConsoleStatus::Message(const std::string& text) { At(21, 1, text, "\x1b[0m"); }

void ConsoleStatus::Beep() { Put("\a"); }

std::unique_ptr<ConsoleStatus> OpenConsoleStatus(const StatusHeader& header, int line_in_fd,
                                                 int line_out_fd) {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // The foreground test must come before the constructor, whose tcsetattr from a background
  // process group could stop the program. Ownership of fd passes only after these checks, so this
  // branch closes it.
  if (!::isatty(fd) || IsControllingTerminal(line_in_fd) || IsControllingTerminal(line_out_fd) ||
      ::tcgetpgrp(fd) != ::getpgrp()) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<ConsoleStatus>(fd, header);
}

}  // namespace quorim::xfer
