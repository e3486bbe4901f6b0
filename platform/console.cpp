/*
 * Connects a program to its terminal, or to plain output when there is none; OpenConsole picks
 * which. On a terminal, text is turned from CP437 into UTF-8 and written out, while raw input
 * bytes pass through a key decoder into a queue that ReadKey empties. Without one, escape
 * sequences are stripped first and a log file takes over if the output breaks. Raw mode is
 * process-wide state in g_raw, held by one console at a time and undone by its destructor, at exit
 * or on a fatal signal.
 */
#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/keys.h"

namespace quorim {
namespace {

// How long the rest of an escape sequence may take to arrive before a lone
// ESC counts as the ESC key.
constexpr int64_t kEscapeWaitMs = 50;
// How long a headless console waits, per write, for a full pipe to drain
// before it drops the text.
constexpr int64_t kStallLimitMs = 1000;

// The terminal in raw mode, kept where a signal handler can reach it.
struct RawState {
  int fd = -1;
  termios saved{};
  termios raw{};
  // The signal handler trusts fd and saved only while this is set, so the constructor sets it
  // last, after both are filled in and raw mode has taken effect.
  volatile sig_atomic_t active = 0;
  bool suspended = false;
};
RawState g_raw;
// Guards g_raw between threads. RestoreConsoleTerminal does not take it: a signal handler must not
// lock, and its other callers here already hold this non-recursive mutex.
std::mutex g_raw_mu;
bool g_hooks_installed = false;

void OnFatalSignal(int sig) {
  RestoreConsoleTerminal();
  raise(sig);  // SA_RESETHAND put the default action back
}

void InstallHooks() {
  if (g_hooks_installed) return;
  g_hooks_installed = true;
  atexit(RestoreConsoleTerminal);
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL ||
        (old.sa_flags & SA_SIGINFO)) {
      continue;  // the program (or a sanitizer) handles it: leave it alone
    }
    struct sigaction sa {};
    sa.sa_handler = OnFatalSignal;
    sigemptyset(&sa.sa_mask);
    // SA_NODEFER leaves the signal unblocked inside the handler, so the raise there ends the
    // process at once with the original signal as the cause.
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(sig, &sa, nullptr);
  }
}

// Writes everything unless the descriptor breaks. Returns false on a
// broken descriptor (EPIPE, EBADF, EIO...), with SIGPIPE kept from killing
// us.
bool WriteAll(int fd, const char* p, size_t n, bool* stalled = nullptr) {
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  sigset_t before;
  sigpending(&before);
  // A SIGPIPE already pending belongs to someone else, so the clean-up below takes one away only
  // if none was pending before.
  bool was_pending = sigismember(&before, SIGPIPE);
  bool ok = true;
  int64_t waited = 0;
  while (n > 0) {
    if (stalled) {
      // Headless: never block on a reader that does not read.
      pollfd pf{fd, POLLOUT, 0};
      if (poll(&pf, 1, 0) == 0) {
        // The first stall allows 100 sleeps of 10 ms within one call. Once *stalled is set, later
        // calls drop their text on the first full poll, until the pipe has room again.
        if (*stalled || waited >= kStallLimitMs) {
          *stalled = true;
          break;
        }
        Clock().SleepMs(10);
        waited += 10;
        continue;
      }
      *stalled = false;
    }
    // A pipe that polls writable has room for PIPE_BUF bytes, so a chunk no larger than that does
    // not block.
    size_t chunk = stalled && n > PIPE_BUF ? PIPE_BUF : n;
    ssize_t w = write(fd, p, chunk);
    if (w > 0) {
      p += w;
      n -= static_cast<size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else if (w < 0 && errno == EAGAIN) {
      pollfd pf{fd, POLLOUT, 0};
      poll(&pf, 1, 100);
    } else {
      ok = false;
      break;
    }
  }
  if (!ok && !was_pending) {
    sigset_t now;
    sigpending(&now);
    if (sigismember(&now, SIGPIPE)) {
      timespec zero{0, 0};
      // The zero time-out takes the pending SIGPIPE without waiting. Left pending, it would be
      // delivered as soon as the old mask returns.
      sigtimedwait(&pipe_set, nullptr, &zero);
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

class TerminalConsole : public Console {
 public:
  TerminalConsole(int in, int out) : in_(in), out_(out) {
    std::lock_guard lock(g_raw_mu);
    InstallHooks();
    // This console still reads and writes, but owns_raw_ stays false, so its destructor leaves the
    // terminal mode to the holder.
    if (g_raw.active) return;  // another console already holds raw mode
    termios t{};
    if (tcgetattr(in_, &t) != 0) return;
    g_raw.saved = t;
    g_raw.fd = in_;
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    // Without ISIG, Ctrl-C arrives as byte 3 instead of raising SIGINT; without ICANON, keys
    // arrive before Enter is pressed. Output flags are left alone.
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
    // Reads never block; the clock seam does the waiting.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(in_, TCSANOW, &t) == 0) {
      g_raw.raw = t;
      g_raw.active = 1;
      owns_raw_ = true;
    }
  }

  ~TerminalConsole() override {
    // Resets colour and shows the cursor only if a CSI sequence was ever written, so plain output
    // gains no stray escapes.
    if (styled_) Write("\x1b[0m\x1b[?25h");
    if (owns_raw_) {
      std::lock_guard lock(g_raw_mu);
      RestoreConsoleTerminal();
      // If the console goes away during a pause, a later resume must not put the terminal back
      // into raw mode.
      g_raw.suspended = false;
    }
  }

  void Write(std::string_view cp437) override {
    if (output_broken_) return;
    if (cp437.find("\x1b[") != std::string_view::npos) styled_ = true;
    std::string utf8 = Cp437ToUtf8(cp437);
    if (!WriteAll(out_, utf8.data(), utf8.size())) output_broken_ = true;
  }

  int ReadKey(int64_t timeout_ms) override {
    // Fixing the end time once keeps interrupted reads and bytes that make no key from restarting
    // the time-out.
    const int64_t deadline = timeout_ms < 0 ? -1 : Clock().MonotonicMs() + timeout_ms;
    for (;;) {
      if (!keys_.empty()) {
        int k = keys_.front();
        keys_.pop_front();
        return k;
      }
      if (input_closed_) return kNoKey;
      int64_t wait;
      if (decoder_.Pending()) {
        // An unfinished sequence gets its 50 ms even when the caller's time-out is shorter. So
        // ReadKey(0) on a lone ESC reads it, waits 50 ms in vain, flushes the decoder and returns
        // the key on the next round.
        wait = kEscapeWaitMs;
      } else if (deadline < 0) {
        wait = -1;
      } else {
        wait = deadline - Clock().MonotonicMs();
        if (wait < 0) wait = 0;
      }
      if (!Clock().WaitReadable(in_, wait)) {
        if (!decoder_.Pending()) return kNoKey;
        Flush();
        continue;
      }
      uint8_t buf[256];
      ssize_t n = read(in_, buf, sizeof buf);
      if (n > 0) {
        std::vector<int> got;
        // One read may hold several keys, which queue up for later calls, or just part of a
        // sequence, which the decoder keeps until the next read.
        for (ssize_t i = 0; i < n; ++i) decoder_.Feed(buf[i], got);
        keys_.insert(keys_.end(), got.begin(), got.end());
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        // The wait has just reported the descriptor readable, so a read of zero bytes is taken as
        // end of input. Keys already queued are still handed out first.
        input_closed_ = true;  // the terminal hung up
        Flush();
      }
      // Ends the call when bytes keep coming but none makes a key; otherwise such a stream could
      // hold ReadKey past its deadline.
      if (keys_.empty() && !decoder_.Pending() && deadline >= 0 &&
          Clock().MonotonicMs() >= deadline) {
        return kNoKey;
      }
    }
  }

  bool Interactive() const override { return true; }

  // At end-of-file a descriptor polls readable forever, so offering it after the close would make
  // a waiting loop spin.
  int ReadableFd() const override { return input_closed_ ? -1 : in_; }

  ConsoleSize Size() const override {
    winsize ws{};
    ConsoleSize s;
    // A terminal may report a size of zero; the 25 by 80 default then stands.
    if (ioctl(out_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
      s.rows = ws.ws_row;
      s.cols = ws.ws_col;
    }
    return s;
  }

 private:
  void Flush() {
    std::vector<int> got;
    decoder_.Flush(got);
    keys_.insert(keys_.end(), got.begin(), got.end());
  }

  int in_;
  int out_;
  bool owns_raw_ = false;
  bool styled_ = false;
  bool input_closed_ = false;
  bool output_broken_ = false;
  KeyDecoder decoder_;
  std::deque<int> keys_;
};

class HeadlessConsole : public Console {
 public:
  HeadlessConsole(int out, std::string log_path)
      : out_(out), log_path_(std::move(log_path)), out_ok_(fcntl(out, F_GETFD) != -1) {}

  ~HeadlessConsole() override {
    if (pending_cr_) Emit("\r");
    if (log_fd_ >= 0) close(log_fd_);
  }

  void Write(std::string_view cp437) override {
    std::string plain = stripper_.Feed(cp437);
    std::string text;
    text.reserve(plain.size() + 1);
    for (char c : plain) {
      // A CR is held until the next character shows whether it belongs to a CR LF, even across
      // calls: "ab\r" then "\ncd" emits "ab" and "\ncd". A CR before anything else is passed on.
      if (pending_cr_) {
        pending_cr_ = false;
        if (c != '\n') text += '\r';
      }
      if (c == '\r') {
        pending_cr_ = true;
      } else if (c != '\a') {
        text += c;
      }
    }
    if (!text.empty()) Emit(Cp437ToUtf8(text));
  }

  int ReadKey(int64_t) override { return kNoKey; }
  bool Interactive() const override { return false; }
  ConsoleSize Size() const override { return {}; }

 private:
  // Tries the output first. The text that meets a break goes on to the log in the same call, and
  // from then on the output is not tried again.
  void Emit(const std::string& s) {
    if (out_ok_) {
      if (WriteAll(out_, s.data(), s.size(), &stalled_)) return;
      if (stalled_) return;  // dropped: nobody reads
      out_ok_ = false;       // closed or broken: the log takes over
    }
    if (log_fd_ < 0 && !log_opened_) {
      // Set before the attempt, so the file is opened on first need and a failed open is not
      // repeated for each write.
      log_opened_ = true;
      if (!log_path_.empty()) {
        log_fd_ = open(log_path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
      }
    }
    if (log_fd_ >= 0) WriteAll(log_fd_, s.data(), s.size());
  }

  int out_;
  std::string log_path_;
  bool out_ok_;
  bool stalled_ = false;
  bool pending_cr_ = false;
  bool log_opened_ = false;
  int log_fd_ = -1;
  AnsiStripper stripper_;
};

}  // namespace

// Clearing active makes repeated calls harmless, which matters because the destructor, the exit
// hook and a signal may each get here.
void RestoreConsoleTerminal() {
  if (g_raw.active) {
    tcsetattr(g_raw.fd, TCSANOW, &g_raw.saved);
    g_raw.active = 0;
  }
}

void SuspendConsoleRawMode() {
  std::lock_guard lock(g_raw_mu);
  if (!g_raw.active) return;
  RestoreConsoleTerminal();
  g_raw.suspended = true;
}

// Acts only after a suspend that really left raw mode. Pauses do not nest: the first resume ends
// the suspension.
void ResumeConsoleRawMode() {
  std::lock_guard lock(g_raw_mu);
  if (!g_raw.suspended) return;
  g_raw.suspended = false;
  if (tcsetattr(g_raw.fd, TCSANOW, &g_raw.raw) == 0) g_raw.active = 1;
}

void Console::MoveCursor(int row, int col) {
  char buf[32];
  snprintf(buf, sizeof buf, "\x1b[%d;%dH", row < 1 ? 1 : row, col < 1 ? 1 : col);
  Write(buf);
}

void Console::ClearScreen() { Write("\x1b[2J\x1b[H"); }

void Console::ClearToEndOfLine() { Write("\x1b[K"); }

void Console::SetAttribute(uint8_t attr) { Write(AttributeToSgr(attr)); }

void Console::ShowCursor(bool on) { Write(on ? "\x1b[?25h" : "\x1b[?25l"); }

// For 0x4E, bit 3 adds ";1", foreground 6 maps to '3' and background 4 to '1', giving ESC
// "[0;1;33;41m".
std::string AttributeToSgr(uint8_t attr) {
  // PC colour order (blue first) to ANSI order (red first).
  static constexpr char kAnsi[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
  std::string s = "\x1b[0";
  if (attr & 0x08) s += ";1";
  if (attr & 0x80) s += ";5";
  s += ";3";
  s += kAnsi[attr & 7];
  s += ";4";
  s += kAnsi[(attr >> 4) & 7];
  s += 'm';
  return s;
}

// The state outlives the call, so "A" ESC "[1" followed by ";31mB" yields "A" and then "B".
std::string AnsiStripper::Feed(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    switch (state_) {
      case State::kText:
        if (c == 0x1B) {
          state_ = State::kEsc;
        } else {
          out += ch;
        }
        break;
      case State::kEsc:
        if (c == '[') {
          state_ = State::kCsi;
        } else if (c == ']') {
          state_ = State::kOsc;
        } else if (c >= 0x20 && c <= 0x2F) {
          state_ = State::kEscIntermediate;  // ESC ( B and the like
        } else if (c == 0x1B) {
          // ESC ESC: the first one ends here
        } else {
          state_ = State::kText;  // a two-byte sequence (ESC 7, ESC c)
        }
        break;
      case State::kEscIntermediate:
        if (c < 0x20 || c > 0x2F) state_ = State::kText;
        break;
      case State::kCsi:
        if (c >= 0x40 && c <= 0x7E) {
          state_ = State::kText;
        } else if (c == 0x1B) {
          // An ESC abandons the unfinished CSI and starts a new sequence.
          state_ = State::kEsc;
        } else if (c < 0x20 && c != 0x1B) {
          out += ch;  // controls inside a sequence still act
        }
        break;
      case State::kOsc:
        if (c == 0x07) {
          state_ = State::kText;
        } else if (c == 0x1B) {
          state_ = State::kOscEsc;
        }
        break;
      case State::kOscEsc:
        // Only a backslash right after the ESC closes the string; any other byte counts as more of
        // it.
        state_ = c == '\\' ? State::kText : State::kOsc;
        break;
    }
  }
  return out;
}

std::string RemoveAnsiSequences(std::string_view text) { return AnsiStripper().Feed(text); }

bool ConsoleIsHeadless(int in_fd, int out_fd) {
  const char* env = getenv("QUORIM_HEADLESS");
  if (env && std::strcmp(env, "1") == 0) return true;
  return !isatty(in_fd) || !isatty(out_fd);
}

std::unique_ptr<Console> OpenConsole(const ConsoleOptions& opt) {
  if (opt.force_headless || ConsoleIsHeadless(opt.in_fd, opt.out_fd)) {
    std::string log = opt.log_path;
    if (log.empty()) {
      const char* env = getenv("QUORIM_CONSOLE_LOG");
      if (env) log = env;
    }
    return std::make_unique<HeadlessConsole>(opt.out_fd, log);
  }
  return std::make_unique<TerminalConsole>(opt.in_fd, opt.out_fd);
}

// With no key queued, a negative time-out returns at once instead of waiting without limit, so a
// test cannot hang here.
int FakeConsole::ReadKey(int64_t timeout_ms) {
  if (keys_.empty()) {
    if (timeout_ms > 0) Clock().SleepMs(timeout_ms);
    return kNoKey;
  }
  int k = keys_.front();
  keys_.pop_front();
  return k;
}

void FakeConsole::PushInput(std::string_view terminal_bytes) {
  for (int k : DecodeKeys(terminal_bytes)) keys_.push_back(k);
}

}  // namespace quorim
