// The line: the byte path to a caller or a peer system, with carrier and DTR.
// One interface for a real serial port, the virtual modem's pty, a plain pty
// or pipe pair (a test wired with socat, a child given the line as standard
// input and output) and an in-memory pair for unit tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorim {

class Line {
 public:
  virtual ~Line() = default;

  // Reads up to n bytes: what is waiting, or what arrives within timeout_ms
  // (0: only what is waiting; negative: wait without limit). Every wait goes
  // through Clock(). Returns the count read, 0 on time-out, -1 once carrier
  // is lost (end-of-file, EIO, DCD down) and nothing is left to read.
  // On a modem port a modem in command mode has no DCD and still answers:
  // there Read returns -1 only when the device itself is gone, and code that
  // serves a caller tests Carrier() before each operation.
  virtual int Read(uint8_t* buf, size_t n, int64_t timeout_ms) = 0;

  // Writes all n bytes, waiting for room as needed. Returns false when
  // carrier is lost before everything went out.
  virtual bool Write(const uint8_t* buf, size_t n) = 0;

  // Bytes received and not yet read (FIONREAD); 0 when unknown.
  virtual int InputWaiting() = 0;

  // Bytes written and not yet sent (TIOCOUTQ); 0 when unknown.
  virtual int OutputWaiting() = 0;

  // Carrier detect: a real DCD, the virtual modem's signal, or "the other
  // end is still open" on a plain pty or pipe.
  virtual bool Carrier() = 0;

  // Raises or drops DTR. Dropping it hangs up a modem (a no-op where the
  // line has no DTR).
  virtual void SetDtr(bool on) = 0;

  // Throws away received bytes not yet read.
  virtual void PurgeInput() = 0;

  // Waits until written bytes have gone out (tcdrain where there is one).
  virtual void Drain() = 0;

  // Sets the bit rate; false where it cannot be set. Lines without a rate
  // (pipes, memory) accept any.
  virtual bool SetBaudRate(int bps) = 0;

  // The descriptor a child program is given as standard input and output,
  // or -1 when the line has none (memory lines).
  virtual int HandoverFd() const = 0;

  // The descriptor a child is given as standard output: the same as
  // HandoverFd() except on lines made of two descriptors (a pipe pair).
  virtual int HandoverOutputFd() const { return HandoverFd(); }

  // The line's name for the call it carries now, so that a program
  // started again can tell the call it served from a new one; "" when
  // there is no carrier or the line cannot tell calls apart (the virtual
  // modem names each call, a real port or a plain pty does not).
  virtual std::string CallId() { return {}; }

  // A descriptor that polls readable whenever Read would not wait (bytes
  // waiting, end-of-file, an error), so code that waits on the line and
  // another source at once can wait in one Clock().WaitAnyReadable; -1 when
  // the line has none.
  virtual int ReadableFd() const { return HandoverFd(); }

  // A short name for logs ("COM1", "stdio", "memory").
  virtual std::string Name() const = 0;

  // Helpers on top of the virtuals.
  bool Write(const std::string& s) {
    return Write(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  }
  // One byte, or -1 on time-out, -2 on carrier loss.
  int ReadByte(int64_t timeout_ms) {
    uint8_t b;
    int r = Read(&b, 1, timeout_ms);
    if (r == 1) return b;
    return r < 0 ? -2 : -1;
  }
};

}  // namespace quorim
