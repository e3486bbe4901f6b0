/*
 * Supplies the process-wide time source: callers go through Clock(), which yields the real system
 * clock unless a test has installed another. The real clock sleeps and polls for as long as asked,
 * while the test clock keeps its own wall and monotonic counters and moves them forward instead of
 * sleeping. Calendar conversion for the test clock is done arithmetically with a fixed offset, so
 * it does not depend on the machine's time zone; the real clock uses the system's zone rules. Both
 * share one helper that builds the poll set.
 */
#include "platform/clock.h"

#include <poll.h>
#include <time.h>

#include <atomic>
#include <cerrno>

namespace quorim {
namespace {

RealClock g_real;
std::atomic<ClockSource*> g_clock{&g_real};

int64_t ReadClock(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, so a leap day falls at the end of its year. For 1970-01-01, y
  // becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

LocalTime CivilFromMs(int64_t ms) {
  // Rounds down rather than towards zero, so times before 1970 keep millis in 0..999: -1 ms gives
  // second -1 and millis 999.
  int64_t secs = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
  LocalTime t;
  t.millis = static_cast<int>(ms - secs * 1000);
  int64_t days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
  int64_t rem = secs - days * 86400;
  t.hour = static_cast<int>(rem / 3600);
  t.minute = static_cast<int>(rem % 3600 / 60);
  t.second = static_cast<int>(rem % 60);
  t.weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp is the month counted from March as 0, so 10 and 11 are January and February, which belong
  // to the next calendar year.
  const int64_t mp = (5 * doy + 2) / 153;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2));
  t.yearday = static_cast<int>(days - DaysFromCivil(t.year, 1, 1));
  return t;
}

// Inverse of CivilFromMs to the whole second: millis, weekday and yearday are not read.
int64_t MsFromCivil(const LocalTime& t) {
  return (DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 +
          t.second) * 1000;
}

}  // namespace

ClockSource& Clock() { return *g_clock.load(); }

// Null puts the real clock back. Only the pointer is stored, so c must outlive its time as the
// installed clock.
void SetClockForTesting(ClockSource* c) { g_clock.store(c ? c : &g_real); }

int64_t RealClock::MonotonicMs() { return ReadClock(CLOCK_MONOTONIC); }
int64_t RealClock::WallMs() { return ReadClock(CLOCK_REALTIME); }

LocalTime RealClock::ToLocal(int64_t wall_ms) {
  time_t secs = static_cast<time_t>(wall_ms / 1000);
  tm parts{};
  localtime_r(&secs, &parts);
  LocalTime t;
  t.year = parts.tm_year + 1900;
  t.month = parts.tm_mon + 1;
  t.day = parts.tm_mday;
  t.hour = parts.tm_hour;
  t.minute = parts.tm_min;
  t.second = parts.tm_sec;
  t.millis = static_cast<int>(wall_ms % 1000);
  t.weekday = parts.tm_wday;
  t.yearday = parts.tm_yday;
  return t;
}

int64_t RealClock::FromLocal(const LocalTime& t) {
  tm parts{};
  parts.tm_year = t.year - 1900;
  parts.tm_mon = t.month - 1;
  parts.tm_mday = t.day;
  parts.tm_hour = t.hour;
  parts.tm_min = t.minute;
  parts.tm_sec = t.second;
  // A negative value leaves it to mktime to decide whether daylight saving applies at that time.
  parts.tm_isdst = -1;
  return int64_t{mktime(&parts)} * 1000;
}

void RealClock::SleepMs(int64_t ms) {
  if (ms <= 0) return;
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
  // nanosleep writes the unslept remainder back into ts, so a signal does not lengthen the total
  // sleep.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

bool RealClock::WaitReadable(int fd, int64_t timeout_ms) {
  if (fd < 0) {
    SleepMs(timeout_ms);
    return false;
  }
  return WaitAnyReadable(std::span<const int>(&fd, 1), timeout_ms) == 0;
}

namespace {

// The sources of fds that are there (not negative), at most 8, as a poll
// set; index[k] is set[k]'s place in fds.
size_t PollSetOf(std::span<const int> fds, pollfd (&set)[8], int (&index)[8]) {
  // Counts only the entries kept, so negative descriptors use up none of the 8 places. For fds
  // {-1, 5}, set[0] holds 5 and index[0] is 1.
  size_t n = 0;
  for (size_t i = 0; i < fds.size() && n < 8; ++i) {
    if (fds[i] < 0) continue;
    set[n] = {fds[i], POLLIN, 0};
    index[n++] = static_cast<int>(i);
  }
  return n;
}

}  // namespace

int RealClock::WaitAnyReadable(std::span<const int> fds, int64_t timeout_ms) {
  pollfd set[8];
  int index[8];
  const size_t n = PollSetOf(fds, set, index);
  // With nothing to poll this is a plain sleep; a negative timeout then returns at once, since
  // SleepMs ignores it.
  if (n == 0) {
    SleepMs(timeout_ms);
    return -1;
  }
  // A fixed deadline keeps interrupted or repeated polls from stretching the wait; -1 stands for
  // no limit.
  int64_t deadline = timeout_ms < 0 ? -1 : MonotonicMs() + timeout_ms;
  for (;;) {
    int wait = -1;
    if (deadline >= 0) {
      int64_t left = deadline - MonotonicMs();
      // Capped so that the value fits poll's int; when a capped poll runs out early, the loop
      // polls again until the deadline.
      wait = left < 0 ? 0 : static_cast<int>(left > 1000000 ? 1000000 : left);
    }
    int rc = poll(set, n, wait);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return index[0];  // let the read report the error
    for (size_t i = 0; rc > 0 && i < n; ++i) {
      // The lowest place in fds wins when several are ready. Hang-up and error events count too,
      // so the caller's read gets to see them.
      if (set[i].revents != 0) return index[i];
    }
    if (deadline >= 0 && MonotonicMs() >= deadline) return -1;
  }
}

TestClock::TestClock(LocalTime start, int utc_offset_minutes)
    : offset_ms_(utc_offset_minutes * 60000) {
  // start is local time, so the offset comes off: 12:00 at +60 minutes is stored as 11:00 UTC.
  wall_ms_ = MsFromCivil(start) - offset_ms_;
}

int64_t TestClock::MonotonicMs() {
  std::lock_guard lock(mu_);
  return mono_ms_;
}

int64_t TestClock::WallMs() {
  std::lock_guard lock(mu_);
  return wall_ms_;
}

LocalTime TestClock::ToLocal(int64_t wall_ms) { return CivilFromMs(wall_ms + offset_ms_); }

int64_t TestClock::FromLocal(const LocalTime& t) { return MsFromCivil(t) - offset_ms_; }

void TestClock::SleepMs(int64_t ms) {
  std::lock_guard lock(mu_);
  // Every request is recorded, even zero or negative ones, which move no time.
  sleeps_.push_back(ms);
  if (ms > 0) {
    wall_ms_ += ms;
    mono_ms_ += ms;
  }
}

bool TestClock::WaitReadable(int fd, int64_t timeout_ms) {
  // A short real look, so data already on its way from another thread or
  // process is seen; then the whole time-out passes at once.
  int real = timeout_ms < 0 ? 50 : static_cast<int>(timeout_ms < 20 ? timeout_ms : 20);
  pollfd p{fd, POLLIN, 0};
  int rc = poll(&p, 1, real);
  // A poll error also counts as readable.
  if (rc != 0) return true;
  if (timeout_ms > 0) AdvanceMs(timeout_ms);
  return false;
}

int TestClock::WaitAnyReadable(std::span<const int> fds, int64_t timeout_ms) {
  pollfd set[8];
  int index[8];
  const size_t n = PollSetOf(fds, set, index);
  // Looks without blocking; if nothing is ready, the whole timeout passes at once on the test
  // clock. A negative timeout returns -1 without moving time.
  if (n > 0 && poll(set, n, 0) > 0) {
    for (size_t i = 0; i < n; ++i) {
      if (set[i].revents != 0) return index[i];
    }
  }
  if (timeout_ms > 0) AdvanceMs(timeout_ms);
  return -1;
}

// Moves both counters together but, unlike SleepMs, leaves no entry in sleeps_, so time passed in
// waits does not show up in Sleeps().
void TestClock::AdvanceMs(int64_t ms) {
  std::lock_guard lock(mu_);
  if (ms <= 0) return;
  wall_ms_ += ms;
  mono_ms_ += ms;
}

void TestClock::SetLocal(const LocalTime& t) {
  int64_t target = FromLocal(t);
  std::lock_guard lock(mu_);
  // Setting the wall clock back leaves monotonic time where it is, because that must never
  // decrease; a jump forward moves both.
  if (target > wall_ms_) mono_ms_ += target - wall_ms_;
  wall_ms_ = target;
}

std::vector<int64_t> TestClock::Sleeps() {
  std::lock_guard lock(mu_);
  return sleeps_;
}

int64_t TestClock::TotalSleptMs() {
  std::lock_guard lock(mu_);
  int64_t total = 0;
  for (int64_t s : sleeps_) total += s > 0 ? s : 0;
  return total;
}

}  // namespace quorim
