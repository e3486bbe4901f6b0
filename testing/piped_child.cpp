/*
 * Starts a program with pipes on its standard streams and collects its output against real-time
 * deadlines. Spawn fills in the pid and the two pipe ends, ReadUntil adds to one growing buffer,
 * and WaitExit or Stop reaps the process.
 */
#include "testing/piped_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace quorim::testing {

int64_t RealNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

PipedChild PipedChild::Spawn(std::vector<std::string> args) {
  int to[2], from[2];
  // Close-on-exec keeps the parent's ends out of the child; the copies made by adddup2 lose the
  // flag and stay open.
  EXPECT_EQ(pipe2(to, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(from, O_CLOEXEC), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, to[0], 0);
  posix_spawn_file_actions_adddup2(&fa, from[1], 1);
  posix_spawn_file_actions_adddup2(&fa, from[1], 2);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  PipedChild c;
  EXPECT_EQ(posix_spawnp(&c.pid, argv[0], &fa, nullptr, argv.data(), environ), 0) << args[0];
  posix_spawn_file_actions_destroy(&fa);
  // With the child's ends closed here, read can report the end of output once the program is gone.
  close(to[0]);
  close(from[1]);
  c.in = to[1];
  c.out = from[0];
  return c;
}

std::string PipedChild::ReadUntil(const std::string& needle, int ms) {
  int64_t end = RealNowMs() + ms;
  while (seen.find(needle) == std::string::npos && RealNowMs() < end) {
    pollfd p{out, POLLIN, 0};
    // Short polls let the loop notice the deadline while the program is silent.
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[1024];
    ssize_t r = read(out, buf, sizeof buf);
    if (r <= 0) break;
    seen.append(buf, static_cast<size_t>(r));
  }
  return seen;
}

bool PipedChild::WaitExit(int ms, int* status) {
  int64_t end = RealNowMs() + ms;
  while (RealNowMs() < end) {
    int st;
    if (waitpid(pid, &st, WNOHANG) == pid) {
      // Marks the process as reaped, so Stop will not signal a pid the system may have reused.
      pid = -1;
      if (status) *status = st;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void PipedChild::Stop() {
  if (in >= 0) close(in);
  in = -1;
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  if (out >= 0) close(out);
  out = -1;
}

}  // namespace quorim::testing
