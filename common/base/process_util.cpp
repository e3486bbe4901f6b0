/*
 * Sleeps through the installed clock and lowers the process priority; zero or negative times
 * return at once.
 */
#include "common/base/process_util.h"

#include <sys/resource.h>

#include <cerrno>

#include "platform/clock.h"

namespace quorim {

void SleepSeconds(int seconds) {
  // Widened before multiplying, since a large count of seconds times 1000 overflows an int.
  if (seconds > 0) Clock().SleepMs(int64_t{seconds} * 1000);
}

void SleepMilliseconds(int milliseconds) {
  if (milliseconds > 0) Clock().SleepMs(milliseconds);
}

void PauseBriefly() { Clock().SleepMs(100); }

bool SetProcessPriority(int priority_class) {
  if (priority_class != 1) return true;
  return setpriority(PRIO_PROCESS, 0, 19) == 0;
}

}  // namespace quorim
