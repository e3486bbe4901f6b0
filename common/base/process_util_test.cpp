/*
 * Checks that the sleep helpers reach the installed clock in milliseconds, and that a priority
 * change made in a forked child reads back through getpriority.
 */
#include "common/base/process_util.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace quorim {
namespace {

TEST(Sleeps, GoThroughTheClock) {
  TestClock clock;
  ScopedTestClock installed(&clock);
  SleepSeconds(70);
  SleepMilliseconds(250);
  PauseBriefly();
  SleepSeconds(-1);
  SleepMilliseconds(0);
  // Seconds arrive as milliseconds, 70 as 70000; the calls with -1 and 0 leave no entry.
  EXPECT_EQ(clock.Sleeps(), (std::vector<int64_t>{70000, 250, 100}));
}

TEST(SetProcessPriority, IdleClassIsNiceAndOthersLeaveItAlone) {
  // The child takes the change, so the test runner keeps its own priority. Exit codes 1 to 3 tell
  // which step failed.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    errno = 0;
    int before = getpriority(PRIO_PROCESS, 0);
    if (!SetProcessPriority(2) || getpriority(PRIO_PROCESS, 0) != before) _exit(1);
    if (!SetProcessPriority(1) || getpriority(PRIO_PROCESS, 0) != 19) _exit(2);
    if (!SetProcessPriority(0) || getpriority(PRIO_PROCESS, 0) != 19) _exit(3);  // never raised
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quorim
