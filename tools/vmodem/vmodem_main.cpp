// vmodem: a Hayes modem on a pty for each COM port, answering telnet
// callers and dialling out through a phone book.
#include <signal.h>
#include <string.h>
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tools/vmodem/server.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

// Any port a channel's configuration can name (a 16-bit field).
constexpr int kMaxComPort = 32767;

int Usage() {
  std::fprintf(stderr,
               "usage: vmodem [--dir DIR] [--port N[:TCPPORT]]... [--ports FIRST-LAST[:TCPPORT]]...\n"
               "              [--listen ADDRESS] [--phonebook FILE] [--speed BPS] [--log FILE]\n"
               "Makes DIR/COM<N> (a pty) and DIR/COM<N>.ctl for each port and answers\n"
               "telnet callers on TCPPORT (0 or none: any free port) at ADDRESS\n"
               "(127.0.0.1 unless told otherwise). --ports serves COM<FIRST> to COM<LAST>\n"
               "on TCPPORT, TCPPORT+1, ... N is 1 to 32767.\n");
  return 2;
}

bool ParseInt(const std::string& s, int lo, int hi, int* out) {
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  int v = std::stoi(s);
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Descriptors one port holds: its pty (both ends), its two listeners, a
// call, and the control connections of the programs that have it open.
constexpr rlim_t kDescriptorsPerPort = 8;

// Raises the soft descriptor limit to what the ports need (the default of
// 1024 runs out near 150 ports). False when even the hard limit is short.
bool RaiseDescriptorLimit(size_t ports, std::string* why) {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return true;
  rlim_t need = static_cast<rlim_t>(ports) * kDescriptorsPerPort + 32;
  if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur >= need) return true;
  if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max < need) {
    *why = std::to_string(ports) + " ports need about " + std::to_string(need) +
           " descriptors, and the limit is " + std::to_string(lim.rlim_max) + " (ulimit -Hn)";
    return false;
  }
  lim.rlim_cur = need;
  setrlimit(RLIMIT_NOFILE, &lim);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorim::vmodem;
  ServerOptions opt;
  std::string phonebook;
  std::set<int> seen;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--dir" && value(&v)) {
      opt.dir = v;
    } else if ((a == "--port" || a == "--ports") && value(&v)) {
      // --port N[:TCPPORT], or --ports FIRST-LAST[:TCPPORT] for a run of
      // ports on consecutive TCP ports from TCPPORT (0: any free ones).
      size_t colon = v.find(':');
      std::string coms = v.substr(0, colon);
      int first = 0, last = 0, tcp = 0;
      size_t dash = a == "--ports" ? coms.find('-') : std::string::npos;
      bool ok = a == "--ports"
                    ? dash != std::string::npos && ParseInt(coms.substr(0, dash), 1, kMaxComPort, &first) &&
                          ParseInt(coms.substr(dash + 1), first, kMaxComPort, &last)
                    : ParseInt(coms, 1, kMaxComPort, &first);
      if (a == "--port") last = first;
      if (!ok || (colon != std::string::npos && !ParseInt(v.substr(colon + 1), 0, 65535, &tcp)) ||
          (tcp != 0 && tcp + (last - first) > 65535))
        return Usage();
      for (int com = first; com <= last; ++com) {
        if (!seen.insert(com).second) {
          std::fprintf(stderr, "vmodem: COM%d is named twice\n", com);
          return 2;
        }
        opt.ports.push_back(PortSpec{com, tcp == 0 ? 0 : tcp + (com - first)});
      }
    } else if (a == "--listen" && value(&v)) {
      opt.listen_address = v;
    } else if (a == "--phonebook" && value(&v)) {
      phonebook = v;
    } else if (a == "--speed" && value(&v)) {
      if (!ParseInt(v, 300, 10000000, &opt.speed)) return Usage();
    } else if (a == "--log" && value(&v)) {
      opt.log_path = v;
    } else {
      return Usage();
    }
  }
  if (!phonebook.empty()) {
    std::ifstream in(phonebook);
    if (!in) {
      std::fprintf(stderr, "vmodem: cannot read %s\n", phonebook.c_str());
      return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> errors;
    opt.phone_book = PhoneBook::Parse(text.str(), &errors);
    for (const auto& e : errors) std::fprintf(stderr, "vmodem: %s: %s\n", phonebook.c_str(), e.c_str());
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  std::string why;
  if (!RaiseDescriptorLimit(opt.ports.size(), &why)) {
    std::fprintf(stderr, "vmodem: %s\n", why.c_str());
    return 1;
  }
  Server server(opt);
  std::string error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "vmodem: %s\n", error.c_str());
    return 1;
  }
  server.Run(&g_stop);
  return 0;
}
