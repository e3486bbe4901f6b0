// A program run with pipes on its standard input and output (and error),
// for end-to-end tests that drive a real program or peer (vmodem, telnet).
// Waits here use real time: the program on the other side runs on it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorim::testing {

// Milliseconds of the real monotonic clock.
int64_t RealNowMs();

struct PipedChild {
  pid_t pid = -1;
  int in = -1;   // its standard input
  int out = -1;  // its standard output and error
  std::string seen;  // all output read so far

  // Starts args[0] (found on PATH) with args; a failure is a test failure.
  static PipedChild Spawn(std::vector<std::string> args);
  // Reads output until needle shows up in `seen` or ms pass; returns `seen`.
  std::string ReadUntil(const std::string& needle, int ms);
  // Waits up to ms for the program to end; true when it did.
  bool WaitExit(int ms, int* status = nullptr);
  // Closes its input, ends it (SIGTERM) and reaps it.
  void Stop();
};

}  // namespace quorim::testing
