// The port layer: opens a channel's COM port as a Line.
//
// COM<n> is the link "COM<n>" in the main directory when it exists (a
// symbolic link to a real serial port, a USB adapter, or the virtual
// modem's pty), else /dev/ttyS<n-1>. Beside the link, a control socket
// "COM<n>.ctl" means the virtual modem serves the port: DTR goes to it and
// DCD comes from it over that socket. A pty without the socket (a test
// wired with socat) has no modem signals: carrier is present while its
// other end is open, and DTR changes do nothing.
//
// A real tty is set to 8 data bits, no parity, one stop bit, raw, CLOCAL
// (the modem is talked to before there is carrier; DCD is watched through
// TIOCMGET instead), HUPCL off (a child's or our own close never hangs the
// call up), RTS/CTS when asked. DTR and RTS are raised at open.
#pragma once

#include <memory>
#include <string>

#include "platform/fd_line.h"

namespace quorim {

// The path COM<n> opens: "<main_dir>/COM<n>" when that exists (as a link
// or a device), else "/dev/ttyS<n-1>". n >= 1.
std::string ComPortPath(const std::string& main_dir, int n);
// The virtual modem's control socket for COM<n>: "<main_dir>/COM<n>.ctl".
std::string ComControlPath(const std::string& main_dir, int n);

struct PortSettings {
  int bit_rate = 0;      // 0: leave the rate as it is
  bool rts_cts = false;  // hardware flow control
};

// A tty line: a real serial port or a pty. Modem signals through the
// modem-control ioctls; where those fail (ENOTTY on a pty) carrier follows
// the plain-descriptor rule and DTR is a no-op.
class TtyLine : public FdLine {
 public:
  TtyLine(int fd, std::string name);
  bool Carrier() override;
  void SetDtr(bool on) override;
  bool SetBaudRate(int bps) override;
  // True when the device has modem-control lines.
  bool HasModemSignals() const { return modem_signals_; }

 private:
  bool modem_signals_;
};

// The virtual modem's port: its pty, with DCD and DTR over the control
// socket. Protocol (text lines ending in LF): we send "DTR 1" / "DTR 0";
// the modem sends "DCD 1" / "DCD 0" when we connect, after each DTR line,
// and whenever carrier changes, always before the result text ("CONNECT",
// "NO CARRIER") reaches the pty.
class VmodemLine : public FdLine {
 public:
  // Takes fd (the pty) and ctl (the connected control socket).
  VmodemLine(int fd, int ctl, std::string name);
  ~VmodemLine() override;
  // Carrier looks at the pty too; when it saw bytes there, the next Read
  // takes them without a look of its own. A key from the caller so costs
  // one poll and one read (the key source checks carrier before each key).
  // When far more is waiting than anyone types (a flood), Read takes a
  // block and hands it out from memory: bytes read that way are no longer
  // in the pty for a program started on the line.
  bool Carrier() override;
  int Read(uint8_t* buf, size_t n, int64_t timeout_ms) override;
  using FdLine::Write;
  int InputWaiting() override;
  void PurgeInput() override;
  // A program given the descriptor may read what Carrier saw.
  int HandoverFd() const override;
  void SetDtr(bool on) override;
  bool SetBaudRate(int) override { return true; }
  // The modem's "CALL <id>" of the call that is up.
  std::string CallId() override;

 private:
  // Takes what the modem sent; false when the control socket is gone.
  bool Pump(int64_t wait_ms);
  mutable bool input_seen_ = false;  // Carrier's poll found the pty readable
  std::string ahead_;                // a flood's block, handed out from ahead_pos_
  size_t ahead_pos_ = 0;
  int ctl_;
  std::string call_id_;
  bool dcd_ = false;
  bool ctl_lost_ = false;
  bool got_dcd_ = false;
  std::string pending_;
};

// Opens a device path as a tty line: 8N1, raw, CLOCAL, HUPCL off, DTR and
// RTS on, the settings applied. When ctl_path names a listening control
// socket the result is a VmodemLine. nullptr and *error set on failure.
std::unique_ptr<Line> OpenTty(const std::string& path, const std::string& ctl_path,
                              const PortSettings& settings, const std::string& name,
                              std::string* error);

// Opens COM<n> as described at the top of this file.
std::unique_ptr<Line> OpenComPort(const std::string& main_dir, int n, const PortSettings& settings,
                                  std::string* error);

// Connects to a Unix stream socket, also when its path is longer than a
// socket address holds. Returns the descriptor (close-on-exec) or -1.
int ConnectUnixSocket(const std::string& path);
// Binds and listens on a Unix stream socket at path (which must not exist),
// with the same long-path handling. Returns the descriptor or -1.
int ListenUnixSocket(const std::string& path);

}  // namespace quorim
