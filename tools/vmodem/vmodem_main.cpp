// vmodem: a Hayes modem on a pty for each COM port, answering telnet
// callers and dialling out through a phone book.
#include <signal.h>
#include <string.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/vmodem/server.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

int Usage() {
  std::fprintf(stderr,
               "usage: vmodem [--dir DIR] [--port N[:TCPPORT]]... [--listen ADDRESS]\n"
               "              [--phonebook FILE] [--speed BPS] [--log FILE]\n"
               "Makes DIR/COM<N> (a pty) and DIR/COM<N>.ctl for each port and answers\n"
               "telnet callers on TCPPORT (0 or none: any free port) at ADDRESS\n"
               "(127.0.0.1 unless told otherwise).\n");
  return 2;
}

bool ParseInt(const std::string& s, int lo, int hi, int* out) {
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  int v = std::stoi(s);
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorim::vmodem;
  ServerOptions opt;
  std::string phonebook;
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
    } else if (a == "--port" && value(&v)) {
      PortSpec spec;
      size_t colon = v.find(':');
      if (!ParseInt(v.substr(0, colon), 1, 99, &spec.com) ||
          (colon != std::string::npos && !ParseInt(v.substr(colon + 1), 0, 65535, &spec.tcp_port)))
        return Usage();
      opt.ports.push_back(spec);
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
  Server server(opt);
  std::string error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "vmodem: %s\n", error.c_str());
    return 1;
  }
  server.Run(&g_stop);
  return 0;
}
