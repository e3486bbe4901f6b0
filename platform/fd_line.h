// A line over plain descriptors: a child's standard input and output, a
// pipe pair, a socket, or a pty wired by socat. Such a line has no modem
// signals: carrier is present while the other end is open; end-of-file or
// EIO on a read, or EPIPE/EIO on a write, is carrier loss.
//
// The descriptors are never switched to non-blocking mode: a child given
// them as standard input and output shares their file status flags, and
// lrzsz or a door expects blocking descriptors. Reads wait through
// Clock().WaitReadable; writes go out in chunks the kernel reports room for.
#pragma once

#include <termios.h>

#include <memory>
#include <string>

#include "platform/line.h"

namespace quorim {

class FdLine : public Line {
 public:
  // Reads in_fd, writes out_fd (the same descriptor for a socket or a tty).
  // With owns, the destructor closes them.
  FdLine(int in_fd, int out_fd, bool owns, std::string name);
  ~FdLine() override;
  FdLine(const FdLine&) = delete;
  FdLine& operator=(const FdLine&) = delete;

  // The process's standard input and output (not owned), named "stdio":
  // how a program started for a caller (the transfer program, a door) takes
  // the line its parent handed it.
  static std::unique_ptr<FdLine> Stdio();

  int Read(uint8_t* buf, size_t n, int64_t timeout_ms) override;
  bool Write(const uint8_t* buf, size_t n) override;
  using Line::Write;
  int InputWaiting() override;
  int OutputWaiting() override;
  bool Carrier() override;
  void SetDtr(bool on) override;  // no DTR: nothing happens
  void PurgeInput() override;
  void Drain() override;
  bool SetBaudRate(int bps) override;  // sets a tty's rate; others accept any
  int HandoverFd() const override { return in_; }
  int HandoverOutputFd() const override { return out_; }
  std::string Name() const override { return name_; }

  int in_fd() const { return in_; }
  int out_fd() const { return out_; }

 protected:
  // A read saw the line end (end-of-file, EIO): carrier is gone for good.
  bool ReadSawEnd() const { return lost_; }

 private:
  int in_;
  int out_;
  bool owns_;
  std::string name_;
  bool lost_ = false;

  enum class OutKind { kUnknown, kSocket, kPipe, kPty, kTty, kOther };
  void LearnOutputKind();
  size_t Piece(size_t left);
  bool WaitForRoom();
  OutKind out_kind_ = OutKind::kUnknown;
  size_t pipe_size_ = 0;
  size_t tty_piece_ = 0;
};

// Writes all of buf to a blocking descriptor without the process getting
// SIGPIPE when the reader is gone (the write then fails with EPIPE).
// Returns the count written before an error, like write(2) for one chunk.
long WriteWithoutSigpipe(int fd, const void* buf, size_t n);

// Maps bit rates to termios speed constants; B0 for rates it does not know.
unsigned BaudConstant(int bps);

// For the child between fork and exec: makes the line its standard input
// and output (clearing close-on-exec on them). Uses only async-signal-safe
// calls. False when the line has no descriptors (a memory line).
bool AttachLineToStdio(const Line& line);

// While it lives, reads on the terminal fd wait for at least one byte
// (VMIN 1, VTIME 0), as ordinary programs handed the line expect: the
// line's own mode (VMIN 0) makes their read return end-of-file whenever
// nothing is waiting. The settings before are put back at its end. Does
// nothing for a descriptor that is no terminal.
class BlockingReads {
 public:
  explicit BlockingReads(int fd);
  ~BlockingReads();
  BlockingReads(const BlockingReads&) = delete;
  BlockingReads& operator=(const BlockingReads&) = delete;

 private:
  int fd_ = -1;  // >= 0 while the settings are to be put back
  termios saved_{};
};

}  // namespace quorim
