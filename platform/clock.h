// The clock seam. Every sleep, wait and time-out in the system goes through
// Clock(), so tests install a TestClock and a 70-second time-out passes in
// microseconds while the code under test sees 70 seconds go by.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace quorim {

// A civil date and time in the system's local time zone.
struct LocalTime {
  int year = 1970;   // four digits
  int month = 1;     // 1..12
  int day = 1;       // 1..31
  int hour = 0;      // 0..23
  int minute = 0;    // 0..59
  int second = 0;    // 0..59
  int millis = 0;    // 0..999
  int weekday = 4;   // 0 = Sunday .. 6 = Saturday
  int yearday = 0;   // 0..365
};

class ClockSource {
 public:
  virtual ~ClockSource() = default;

  // Milliseconds since an arbitrary start; never goes backwards.
  virtual int64_t MonotonicMs() = 0;

  // Wall time: milliseconds since 1970-01-01 00:00 UTC.
  virtual int64_t WallMs() = 0;

  // Local civil time of a wall instant.
  virtual LocalTime ToLocal(int64_t wall_ms) = 0;

  // Wall instant of a local civil time (fields other than year..second
  // are ignored). Used to turn stored dates back into instants.
  virtual int64_t FromLocal(const LocalTime& t) = 0;

  // Blocks for ms milliseconds (negative counts as 0).
  virtual void SleepMs(int64_t ms) = 0;

  // Waits until fd is readable, or timeout_ms passes (negative: forever).
  // Returns true when readable (end-of-file and errors count as readable,
  // so the caller's read sees them).
  virtual bool WaitReadable(int fd, int64_t timeout_ms) = 0;

  // Waits until any of fds (at most eight) is readable, or timeout_ms passes (negative:
  // forever): one wait on every source, so whichever speaks first is served
  // at once. Negative descriptors are skipped; with none left this is a
  // sleep of timeout_ms (a negative one returns at once). Returns the index
  // of the first readable descriptor (end-of-file and errors count as
  // readable), or -1 when the time ran out.
  virtual int WaitAnyReadable(std::span<const int> fds, int64_t timeout_ms) = 0;

  // Convenience.
  LocalTime NowLocal() { return ToLocal(WallMs()); }
  // Seconds since 1970 UTC, 64-bit (narrow only where a file format says so).
  int64_t UnixSeconds() { return WallMs() / 1000; }
};

// The process's clock: the real one unless a test installed another.
ClockSource& Clock();

// Installs c as the process's clock (nullptr restores the real clock).
// Not owned. Tests only.
void SetClockForTesting(ClockSource* c);

// The real clock: CLOCK_MONOTONIC, CLOCK_REALTIME, localtime_r (TZ).
class RealClock : public ClockSource {
 public:
  int64_t MonotonicMs() override;
  int64_t WallMs() override;
  LocalTime ToLocal(int64_t wall_ms) override;
  int64_t FromLocal(const LocalTime& t) override;
  void SleepMs(int64_t ms) override;
  bool WaitReadable(int fd, int64_t timeout_ms) override;
  int WaitAnyReadable(std::span<const int> fds, int64_t timeout_ms) override;
};

// A clock for tests. Time moves only when told to or when the code under
// test sleeps or waits: SleepMs advances the time at once. WaitReadable
// looks at the descriptor for a few real milliseconds; when nothing is
// there it advances by the whole time-out and reports "not readable".
// WaitAnyReadable looks once without waiting (what a loop of GetKey-style
// polls sees) and otherwise advances by the whole time-out at once, so a
// 90-second inactivity wait runs in microseconds. Local time is UTC plus a fixed offset. Thread-safe.
class TestClock : public ClockSource {
 public:
  // Starts at the given local time (UTC offset utc_offset_minutes).
  explicit TestClock(LocalTime start = {2026, 12, 19, 12, 0, 0, 0, 6, 352},
                     int utc_offset_minutes = 0);

  int64_t MonotonicMs() override;
  int64_t WallMs() override;
  LocalTime ToLocal(int64_t wall_ms) override;
  int64_t FromLocal(const LocalTime& t) override;
  void SleepMs(int64_t ms) override;
  bool WaitReadable(int fd, int64_t timeout_ms) override;
  int WaitAnyReadable(std::span<const int> fds, int64_t timeout_ms) override;

  void AdvanceMs(int64_t ms);
  void SetLocal(const LocalTime& t);  // jumps wall time; monotonic moves forward only
  // Every sleep asked for, in order (for tests of pacing and back-off).
  std::vector<int64_t> Sleeps();
  int64_t TotalSleptMs();

 private:
  std::mutex mu_;
  int64_t wall_ms_;
  int64_t mono_ms_ = 0;
  int offset_ms_;
  std::vector<int64_t> sleeps_;
};

// Installs a clock for the life of a scope.
class ScopedTestClock {
 public:
  explicit ScopedTestClock(ClockSource* c) { SetClockForTesting(c); }
  ~ScopedTestClock() { SetClockForTesting(nullptr); }
  ScopedTestClock(const ScopedTestClock&) = delete;
  ScopedTestClock& operator=(const ScopedTestClock&) = delete;
};

}  // namespace quorim
