// The local console: the terminal a program runs in. Text is the system's
// CP437 with ANSI sequences; the terminal gets it as UTF-8 with the
// sequences untouched. Keys come in raw and are decoded into the PC keys
// of platform/keys.h.
//
// With no terminal (standard input or output not a tty, or env
// QUORIM_HEADLESS=1) the console is headless: text goes to standard output
// as plain UTF-8 text (ANSI removed, CR LF as LF), or to a log file when
// standard output is closed or breaks; there are no keys; nothing blocks.
//
// Code writes to a Console&, so tests hand it a FakeConsole and check what
// was shown.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorim {

struct ConsoleSize {
  int rows = 25;
  int cols = 80;
};

class Console {
 public:
  virtual ~Console() = default;

  // Shows CP437 text holding ANSI sequences.
  virtual void Write(std::string_view cp437) = 0;

  // One key (a byte or an extended key of platform/keys.h), or kNoKey when
  // none comes within timeout_ms (0: only what is waiting; negative: wait
  // without limit). Waits go through Clock(). A headless console returns
  // kNoKey at once, whatever the time-out.
  virtual int ReadKey(int64_t timeout_ms) = 0;

  // A descriptor that polls readable when a key may be there, so a wait on
  // the console and a line is one Clock().WaitAnyReadable; -1 when there is
  // none (headless, a fake, input closed). ReadKey(0) afterwards may still
  // find no key (bytes that are not one).
  virtual int ReadableFd() const { return -1; }

  // False for a headless console: nobody is there to press keys.
  virtual bool Interactive() const = 0;

  virtual ConsoleSize Size() const = 0;

  // Helpers, written through Write as ANSI.
  void MoveCursor(int row, int col);  // 1-based
  void ClearScreen();                 // clears with the current colour, cursor home
  void ClearToEndOfLine();
  void SetAttribute(uint8_t attr);    // a PC attribute byte
  void ShowCursor(bool on);
};

// The SGR sequence for a PC attribute byte (bits 0-2 foreground, bit 3
// bright, bits 4-6 background, bit 7 blink): always a full reset first, so
// it sets every property, e.g. 0x1F -> ESC "[0;1;37;44m".
std::string AttributeToSgr(uint8_t attr);

// Removes ANSI/VT escape sequences from text fed in pieces: CSI
// (ESC [ ... final), OSC (ESC ] ... BEL or ESC \), and two- and three-byte
// ESC sequences. A sequence split between two Feed calls is removed whole.
class AnsiStripper {
 public:
  std::string Feed(std::string_view text);

 private:
  enum class State { kText, kEsc, kCsi, kOsc, kOscEsc, kEscIntermediate };
  State state_ = State::kText;
};

// AnsiStripper on one whole text.
std::string RemoveAnsiSequences(std::string_view text);

struct ConsoleOptions {
  int in_fd = 0;
  int out_fd = 1;
  // Where a headless console writes once standard output is closed or
  // breaks. Empty: env QUORIM_CONSOLE_LOG; when that is unset too, the text
  // is dropped.
  std::string log_path;
  bool force_headless = false;
};

// True when a console on these descriptors is headless (see above).
bool ConsoleIsHeadless(int in_fd, int out_fd);

// The console for this process: a terminal console (raw mode until it is
// destroyed, the program exits or a terminating signal comes) or a
// headless one.
std::unique_ptr<Console> OpenConsole(const ConsoleOptions& opt = {});

// Puts the terminal back as it was before raw mode. Async-signal-safe, for
// programs that install their own handlers for fatal signals.
void RestoreConsoleTerminal();

// While a program run for the sysop uses the terminal (a shell, a viewer),
// the terminal console steps out of raw mode and back in afterwards. No-ops
// when no terminal console is open.
void SuspendConsoleRawMode();
void ResumeConsoleRawMode();
class ConsolePause {
 public:
  ConsolePause() { SuspendConsoleRawMode(); }
  ~ConsolePause() { ResumeConsoleRawMode(); }
  ConsolePause(const ConsolePause&) = delete;
  ConsolePause& operator=(const ConsolePause&) = delete;
};

// A console for tests: keeps everything written, hands out queued keys.
class FakeConsole : public Console {
 public:
  void Write(std::string_view cp437) override { output_.append(cp437); }
  // A queued key, else kNoKey after Clock().SleepMs(timeout_ms) when it is
  // positive (the wait a real console would have made).
  int ReadKey(int64_t timeout_ms) override;
  bool Interactive() const override { return interactive_; }
  ConsoleSize Size() const override { return size_; }

  void PushKey(int key) { keys_.push_back(key); }
  // Queues terminal bytes as the decoder would turn them into keys.
  void PushInput(std::string_view terminal_bytes);
  // Everything written, as written (CP437 with ANSI).
  const std::string& Output() const { return output_; }
  // What was written with the escape sequences removed.
  std::string Text() const { return RemoveAnsiSequences(output_); }
  void ClearOutput() { output_.clear(); }
  void SetInteractive(bool on) { interactive_ = on; }
  void SetSize(ConsoleSize s) { size_ = s; }

 private:
  std::string output_;
  std::deque<int> keys_;
  bool interactive_ = true;
  ConsoleSize size_;
};

}  // namespace quorim
