// vmanswer: answers one call on a modem port and leaves it connected, so a
// node started with /AC /B<speed> can serve the caller. Prints the connect
// speed on standard output.
#include <signal.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/serial_port.h"
#include "tools/vmodem/answer.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: vmanswer [--wait SECONDS] [--connect-timeout SECONDS] PORT\n"
               "Waits for a caller on the modem at PORT (DIR/COM<n>: the virtual modem's\n"
               "link, or a serial device), answers it and prints the connect speed.\n"
               "The call stays up. --wait 0 (the default) waits without limit.\n");
  return 2;
}

// At most seven digits, so stoll cannot overflow: 9999999 becomes 9999999000 ms, which needs the
// 64-bit type. On a refusal *out is not touched.
bool Seconds(const char* s, int64_t* out) {
  std::string v = s;
  if (v.empty() || v.size() > 7 || v.find_first_not_of("0123456789") != std::string::npos) return false;
  *out = std::stoll(v) * 1000;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  quorim::vmodem::AnswerOptions opt;
  std::string port;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    int64_t ms = 0;
    // When Seconds refuses the value, i has already moved on but a still holds the option, so the
    // later tests fail too and the usage text is shown.
    if (a == "--wait" && i + 1 < argc && Seconds(argv[++i], &ms)) {
      // The usage promises that 0 waits without limit; -1 stands for that in the options.
      opt.ring_timeout_ms = ms == 0 ? -1 : ms;
    } else if (a == "--connect-timeout" && i + 1 < argc && Seconds(argv[++i], &ms) && ms > 0) {
      opt.connect_timeout_ms = ms;
    } else if (!a.empty() && a[0] != '-' && port.empty()) {
      port = a;
    } else {
      return Usage();
    }
  }
  if (port.empty()) return Usage();
  // Writing to a closed pipe then fails with an error instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  std::string error;
  // A port of /srv/vm/COM3 gives the name COM3; one without a slash is its own name.
  size_t slash = port.rfind('/');
  std::string name = slash == std::string::npos ? port : port.substr(slash + 1);
  std::unique_ptr<quorim::Line> line = quorim::OpenTty(port, port + ".ctl", {}, name, &error);
  if (!line) {
    std::fprintf(stderr, "vmanswer: %s\n", error.c_str());
    return 1;
  }
  quorim::vmodem::AnswerResult r = quorim::vmodem::AnswerNextCall(*line, opt);
  if (r.speed <= 0) {
    std::fprintf(stderr, "vmanswer: %s: %s\n", port.c_str(), r.error.c_str());
    return 1;
  }
  std::printf("%d\n", r.speed);
  // Into a pipe, printf only fills the buffer, so the flush is what shows whether the speed was
  // written.
  return std::fflush(stdout) == 0 ? 0 : 1;
}
