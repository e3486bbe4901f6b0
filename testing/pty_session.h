// Drives a program through a pseudo-terminal, the way a sysop at the
// console would: type keys, wait for text on the screen, read what was
// shown. The one place in the tests where real time passes: every wait has
// a real deadline (generous, so a loaded machine does not fail a test; a
// test that passes never waits for it).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "testing/screen_model.h"

namespace quorim::testing {

class PtySession {
 public:
  struct Options {
    // Added to the child's environment (TERM=xterm is set unless given).
    std::vector<std::pair<std::string, std::string>> env;
    std::string cwd;
    int rows = 25;
    int cols = 80;
  };

  PtySession() = default;
  // Kills the program (SIGKILL) if it still runs, and reaps it.
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Starts argv (argv[0] looked up in PATH when it holds no "/") with a new
  // pty as its controlling terminal and standard input, output and error.
  // False when it could not be started.
  bool Start(const std::vector<std::string>& argv, const Options& opt);
  bool Start(const std::vector<std::string>& argv) { return Start(argv, Options{}); }

  // Sends bytes as if typed.
  bool Type(std::string_view bytes);
  // Types a key of platform/keys.h as xterm sends it (F1 = ESC O P,
  // Shift-F1 = ESC [1;2P, Up = ESC [A, ...); ordinary keys as their byte.
  bool TypeKey(int key);

  // Waits until the screen text after the last match holds text (UTF-8,
  // ANSI removed, CR dropped); the next WaitFor looks only after it. False
  // when the deadline passes or the program ends without showing it.
  bool WaitFor(std::string_view text, int64_t deadline_ms = 10000);

  // Waits for the program to end and returns its exit status (128 + signal
  // when killed), or -2 when the deadline passes. Output is read meanwhile.
  int Wait(int64_t deadline_ms = 10000);

  // Everything shown so far, as text (ANSI removed, CR dropped) and raw.
  std::string Text();
  const std::string& Raw();
  // The screen as the program drew it (cursor moves, colours, erasing).
  const ScreenModel& Screen();

  bool Running();
  pid_t pid() const { return pid_; }
  // The pty's master side (its termios are the program's terminal's).
  int master_fd() const { return master_; }

 private:
  // Reads what is waiting, waiting at most wait_ms for the first byte.
  void Pump(int wait_ms);
  void Reap(int options);

  pid_t pid_ = -1;
  int master_ = -1;
  int status_ = -1;  // once reaped
  std::string raw_;
  std::string text_;
  AnsiStripper stripper_;
  ScreenModel screen_;
  size_t search_from_ = 0;
};

// The xterm bytes of a key (see TypeKey); empty for keys xterm lacks.
std::string XtermKeyBytes(int key);

}  // namespace quorim::testing
