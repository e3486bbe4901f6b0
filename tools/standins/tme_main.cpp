// tme: the outside mail tosser's stand-in. It takes the node's command
// lines ("TME <ch> /POLL", "/TOSS", "/FORCE") and logs them; the queued
// mail (SPOOL.NET, LOCAL.NET, DISTRIB.NET) stays where it is for the real
// tosser.
#include <iostream>
#include <string>
#include <vector>

#include "tools/standins/standin.h"

int main(int argc, char** argv) {
  using namespace quorim::standins;
  const std::vector<std::string> args(argv + 1, argv + argc);
  TmeRequest req;
  if (std::string why = ParseTmeArguments(args, req); !why.empty()) {
    std::cerr << "tme: " << why << "\nusage: tme <channel> /POLL|/TOSS|/FORCE\n";
    return 2;
  }
  const std::string text = "TME /" + req.mode + ": the mail tosser is a stand-in; queued mail is left for it";
  LogToSystem(req.channel, text);
  std::cout << text << "\n";
  return 0;
}
