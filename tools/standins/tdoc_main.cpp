// tdoc: the documentation viewer's stand-in, run from the control panel's
// key Z. It says so and ends.
#include <iostream>

#include "tools/standins/standin.h"

int main() {
  const char* text = "TDOC: the documentation viewer is a stand-in; see README.md and docs/";
  quorim::standins::LogToSystem(0, text);
  std::cout << text << "\n";
  return 0;
}
