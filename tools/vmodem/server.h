// The virtual modem's process: one Hayes modem per COM port, each on a pty
// with the link COM<n> and the control socket COM<n>.ctl in the main
// directory, answering telnet callers on its TCP port and dialling out
// through the phone book.
#pragma once

#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "tools/vmodem/phonebook.h"

namespace quorim::vmodem {

struct PortSpec {
  int com = 1;       // COM<com>
  int tcp_port = 0;  // 0: any free port (printed when ready)
};

struct ServerOptions {
  std::string dir = ".";             // where COM<n> and COM<n>.ctl go
  std::vector<PortSpec> ports;
  std::string listen_address = "127.0.0.1";
  PhoneBook phone_book;
  int speed = 115200;                // reported in CONNECT
  std::string log_path;              // empty: standard error
};

class Server {
 public:
  explicit Server(ServerOptions options);
  ~Server();  // removes the links and sockets it made

  // Makes the ptys, links, control sockets and listeners. Prints one line
  // per port to standard output once all are ready:
  //   "COM<n> <pty path> <address>:<tcp port>"
  bool Start(std::string* error);
  // Serves until *stop becomes non-zero (set from a signal handler; the
  // loop waits with SIGINT and SIGTERM unblocked only inside ppoll).
  void Run(volatile sig_atomic_t* stop);

  struct Port;

 private:
  void Log(const std::string& line);
  ServerOptions opt_;
  std::vector<std::unique_ptr<Port>> ports_;
  int log_fd_ = 2;
  friend struct Port;
};

}  // namespace quorim::vmodem
