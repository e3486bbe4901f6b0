/*
 * Runs a program on a pseudo-terminal and lets a test type to it and read what it shows. Pump
 * moves the output into three forms: the raw bytes, plain text for searching and a screen model.
 * The waiting and reading methods call Pump themselves, which also keeps the program from blocking
 * on a full terminal buffer. Reap records the exit status once, and a negative status means the
 * program has not been reaped.
 */
#include "testing/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keys.h"

extern char** environ;

namespace quorim::testing {
namespace {

// Does the PATH search before the fork, because execve does not search. An empty PATH entry means
// the current directory, and a word that is not found comes back as it is, so execve then reports
// the error.
std::string FindInPath(const std::string& word) {
  if (word.find('/') != std::string::npos) return word;
  const char* env = getenv("PATH");
  std::string path = env ? env : "/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t end = path.find(':', start);
    std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + word;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) return word;
    start = end + 1;
  }
}

// Real time: the program on the other side runs on the real clock.
RealClock& Real() {
  static RealClock clock;
  return clock;
}

}  // namespace

// Turns a key code into the bytes an xterm sends for it. Plain codes from 0 to 255 are one byte; a
// key without a known sequence gives an empty string, which TypeKey reports as false.
std::string XtermKeyBytes(int key) {
  if (!IsExtendedKey(key)) return key >= 0 && key <= 255 ? std::string(1, static_cast<char>(key)) : "";
  int s = ScanCode(key);
  int n = 0, mod = 1;
  // Each range of ten scan codes is F1 to F10 under one modifier, with n as the key's number. The
  // values of mod are xterm's: 2 for Shift, 3 for Alt and 5 for Ctrl. Scan code 94 gives n = 1 and
  // mod = 5, which is Ctrl-F1.
  if (s >= 59 && s <= 68) {
    n = s - 58;
  } else if (s >= 84 && s <= 93) {
    n = s - 83, mod = 2;
  } else if (s >= 94 && s <= 103) {
    n = s - 93, mod = 5;
  } else if (s >= 104 && s <= 113) {
    n = s - 103, mod = 3;
  }
  if (n >= 1 && n <= 4) {
    // F1 to F4 end in the letters P to S. Plain F1 is ESC O P, and Shift-F1 is ESC [ 1 ; 2 P.
    char final = static_cast<char>('P' + n - 1);
    return mod == 1 ? std::string("\x1bO") + final : "\x1b[1;" + std::to_string(mod) + final;
  }
  if (n >= 5) {
    // xterm's numbers skip 16, so they need a table. F5 is index 0 and F10 is index 5, the last
    // one.
    static constexpr int kCodes[] = {15, 17, 18, 19, 20, 21};
    std::string code = std::to_string(kCodes[n - 5]);
    return mod == 1 ? "\x1b[" + code + "~" : "\x1b[" + code + ";" + std::to_string(mod) + "~";
  }
  switch (s) {
    case 71: return "\x1b[H";
    case 72: return "\x1b[A";
    case 73: return "\x1b[5~";
    case 75: return "\x1b[D";
    case 77: return "\x1b[C";
    case 79: return "\x1b[F";
    case 80: return "\x1b[B";
    case 81: return "\x1b[6~";
    case 82: return "\x1b[2~";
    case 83: return "\x1b[3~";
    case 15: return "\x1b[Z";
    case 115: return "\x1b[1;5D";
    case 116: return "\x1b[1;5C";
    case 117: return "\x1b[1;5F";
    case 118: return "\x1b[6;5~";
    case 119: return "\x1b[1;5H";
    case 132: return "\x1b[5;5~";
    default: break;
  }
  // Alt with a letter or digit is sent as ESC and then the character.
  for (char c = 'a'; c <= 'z'; ++c) {
    if (AltKey(c) == key) return std::string("\x1b") + c;
  }
  for (char c = '0'; c <= '9'; ++c) {
    if (AltKey(c) == key) return std::string("\x1b") + c;
  }
  return "";
}

PtySession::~PtySession() {
  if (pid_ > 0 && status_ < 0) {
    kill(pid_, SIGKILL);
    // SIGKILL cannot be caught, so this blocking wait comes to an end.
    Reap(0);
  }
  if (master_ >= 0) close(master_);
}

// Starts one program per object. Arguments and environment are built before the fork, so the child
// has little to do but make system calls. False also covers a failed execve, which the child
// reports through a pipe.
bool PtySession::Start(const std::vector<std::string>& argv, const Options& opt) {
  if (argv.empty() || pid_ > 0) return false;
  std::vector<std::string> args = argv;
  std::string exe = FindInPath(args[0]);
  std::vector<char*> cargv;
  for (auto& a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  std::vector<std::pair<std::string, std::string>> env = opt.env;
  if (std::none_of(env.begin(), env.end(), [](const auto& e) { return e.first == "TERM"; })) {
    env.emplace_back("TERM", "xterm");
  }
  std::vector<std::string> envs;
  for (char** e = environ; e && *e; ++e) {
    std::string s = *e;
    // The "=" is part of the comparison, so replacing TERM leaves a name such as TERMINFO alone.
    bool replaced = std::any_of(env.begin(), env.end(),
                                [&](const auto& kv) { return s.compare(0, kv.first.size() + 1, kv.first + "=") == 0; });
    if (!replaced) envs.push_back(s);
  }
  for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
  // Takes the pointers only after envs is complete, since a later push_back could move the
  // strings.
  std::vector<char*> cenv;
  for (auto& e : envs) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  screen_ = ScreenModel(opt.rows, opt.cols);
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(opt.rows);
  ws.ws_col = static_cast<unsigned short>(opt.cols);
  int fds[2];
  // Both ends close on exec. A successful execve therefore gives the parent an end of file, and a
  // failed one sends errno.
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  pid_t pid = forkpty(&master_, nullptr, nullptr, &ws);
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    // Closes the descriptors from 3 up on both sides of fds[1], which must stay open for the error
    // report.
    close_range(3, static_cast<unsigned>(fds[1] - 1), 0);
    close_range(static_cast<unsigned>(fds[1] + 1), ~0U, 0);
    if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0) _exit(127);
    execve(exe.c_str(), cargv.data(), cenv.data());
    int e = errno;
    ssize_t n = write(fds[1], &e, sizeof e);
    (void)n;
    _exit(127);
  }
  // Must come before the read: with its own write end open, the parent would not see the end of
  // file.
  close(fds[1]);
  int e = 0;
  ssize_t n;
  while ((n = read(fds[0], &e, sizeof e)) < 0 && errno == EINTR) {
  }
  close(fds[0]);
  // Set before the failure check, because Reap needs the pid to collect a child whose execve
  // failed.
  pid_ = pid;
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  if (n == static_cast<ssize_t>(sizeof e)) {
    Reap(0);
    return false;
  }
  return true;
}

// A write may take only part of the bytes, so the loop goes on with the rest.
bool PtySession::Type(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool PtySession::TypeKey(int key) {
  std::string bytes = XtermKeyBytes(key);
  return !bytes.empty() && Type(bytes);
}

// Waits up to wait_ms for the first chunk, then takes whatever else is ready without waiting.
void PtySession::Pump(int wait_ms) {
  if (master_ < 0) return;
  for (;;) {
    pollfd p{master_, POLLIN, 0};
    int rc = poll(&p, 1, wait_ms);
    if (rc <= 0) return;
    char buf[4096];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return;  // EIO once the program and its children closed the pty
    raw_.append(buf, static_cast<size_t>(n));
    screen_.FeedUtf8(std::string_view(buf, static_cast<size_t>(n)));
    for (char c : stripper_.Feed(std::string_view(buf, static_cast<size_t>(n)))) {
      if (c != '\r') text_ += c;
    }
    wait_ms = 0;
  }
}

// Passing 0 blocks until the program ends; WNOHANG only looks. A signal is recorded as 128 plus
// its number, so SIGKILL gives 137. If waitpid fails the status becomes 255, so that Running does
// not stay true for good.
void PtySession::Reap(int options) {
  if (pid_ <= 0 || status_ >= 0) return;
  int st = 0;
  pid_t r;
  while ((r = waitpid(pid_, &st, options)) < 0 && errno == EINTR) {
  }
  if (r == pid_) status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  if (r < 0) status_ = 255;
}

bool PtySession::WaitFor(std::string_view text, int64_t deadline_ms) {
  const int64_t end = Real().MonotonicMs() + deadline_ms;
  for (;;) {
    Pump(0);
    size_t at = text_.find(text, search_from_);
    if (at != std::string::npos) {
      // The next search starts behind this match, so successive calls find texts in order and the
      // same output is not matched twice.
      search_from_ = at + text.size();
      return true;
    }
    if (!Running()) {
      // The program may have written its last output between the first Pump and its exit, so drain
      // and search once more.
      Pump(0);
      at = text_.find(text, search_from_);
      if (at == std::string::npos) return false;
      search_from_ = at + text.size();
      return true;
    }
    int64_t left = end - Real().MonotonicMs();
    if (left <= 0) return false;
    // Waits at most 50 ms at a time, so an exit is noticed well before a long deadline.
    Pump(static_cast<int>(std::min<int64_t>(left, 50)));
  }
}

int PtySession::Wait(int64_t deadline_ms) {
  const int64_t end = Real().MonotonicMs() + deadline_ms;
  while (Running()) {
    int64_t left = end - Real().MonotonicMs();
    // -2 means the deadline passed; the program is left running.
    if (left <= 0) return -2;
    Pump(static_cast<int>(std::min<int64_t>(left, 20)));
  }
  // Collects output that was still waiting when the program ended.
  Pump(0);
  return status_;
}

bool PtySession::Running() {
  if (pid_ <= 0) return false;
  Reap(WNOHANG);
  return status_ < 0;
}

std::string PtySession::Text() {
  Pump(0);
  return text_;
}

const ScreenModel& PtySession::Screen() {
  Pump(0);
  return screen_;
}

const std::string& PtySession::Raw() {
  Pump(0);
  return raw_;
}

}  // namespace quorim::testing
