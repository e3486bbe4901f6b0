// tcleandb: the database cleaner's stand-in, run by channel 1's daily
// maintenance as "TCLEANDB.EXE /DAILY" and by sysop events. It logs what
// it was asked and changes nothing.
#include <iostream>
#include <string>

#include "tools/standins/standin.h"

int main(int argc, char** argv) {
  std::string asked;
  for (int i = 1; i < argc; ++i) asked += std::string(i > 1 ? " " : "") + argv[i];
  const std::string text = "TCLEANDB " + asked + ": the database cleaner is a stand-in; nothing changed";
  quorim::standins::LogToSystem(1, text);
  std::cout << text << "\n";
  return 0;
}
