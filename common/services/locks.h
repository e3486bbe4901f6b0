// The shared locks between all programs of all channels.
//
// Each SharedLockBit is a real exclusive lock: an open-file-description
// fcntl lock on byte 0 of its own lock file LOCK<bit>.LCK in the control
// directory. The kernel frees it when its holder dies, and it excludes two
// processes of the same channel number too (every detached toss runs as
// channel 0, beside the console node). Beside it the bit is kept in the
// channel's lockWord in control.dat, which the panel and the who-is-online
// list show: set after the kernel lock is taken, cleared before it is given
// back, so while a process holds a bit's kernel lock any other record
// showing that bit was left by a program that ended, and is cleared.
//
// Nobody goes on without the lock asked for: Acquire waits while the holder
// lives, logging the wait, and reports a failure only when the lock files
// cannot be used at all or a time-out given by the caller passes. A waiter
// blocks in the kernel (F_OFD_SETLKW, on a helper thread so the time-out is
// kept through Clock(); a real-time signal, SIGRTMIN + 3, stops a helper
// whose time ran out), passing a gate on the way, so the lock goes to the
// waiter when it is given back, even to a holder that at once asks again.
//
// One SharedLocks per process: two of them in one process exclude each
// other like two processes. No lock may be held across a wait for a caller.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/records/channel_status.h"

namespace quorim {

enum SharedLockBit : int16_t {
  MessageBaseLock = 1,
  NetworkStoreLock = 2,
  ChannelMessageLock = 4,
  EventLock = 8,
  UserIndexLock = 16,
  FileCopyLock = 64,
};

// The display copy of held bits: the lockWord field of each channel's
// record in control.dat.
class LockWordStore {
 public:
  virtual ~LockWordStore() = default;
  // Sets the bits of set and clears those of clear in channel's lock word.
  virtual void Update(int channel, int16_t set, int16_t clear) = 0;
  // Clears the bits of mask in every record but channel's; returns the
  // channels whose word held one of them.
  virtual std::vector<int> ClearElsewhere(int channel, int16_t mask) = 0;
};

// control.dat of a control directory: record channel + 1, lockWord at
// kLockWordOffset. Each change is a read-modify-write of the two bytes
// under an OFD write lock on the whole record, so writers of the other
// fields of a record who lock it the same way never lose a bit, and a bit
// is never written into another channel's record. A record that does not
// exist yet is left alone (the status file's opener makes it).
class ControlDatLockWords : public LockWordStore {
 public:
  static constexpr int64_t kRecordSize = kChannelStatusSize;
  static constexpr int64_t kLockWordOffset = 90;  // ChannelStatus::lockWord
  explicit ControlDatLockWords(std::string control_dir);
  void Update(int channel, int16_t set, int16_t clear) override;
  std::vector<int> ClearElsewhere(int channel, int16_t mask) override;

 private:
  std::string path_;
};

// The lock-file name of one bit ("LOCK1.LCK", "LOCK64.LCK").
std::string LockFileName(int16_t bit);

class SharedLocks {
 public:
  using LogFn = std::function<void(std::string_view)>;

  // log receives the lines about waits and stale bits (the system log);
  // words defaults to control.dat in control_dir (not owned).
  SharedLocks(std::string control_dir, int channel, LogFn log = {},
              LockWordStore* words = nullptr);
  ~SharedLocks();  // gives back whatever is still held
  SharedLocks(const SharedLocks&) = delete;
  SharedLocks& operator=(const SharedLocks&) = delete;

  // Takes every bit of mask (bits already held stay held). Waits while
  // another process holds one, without holding any bit of mask meanwhile
  // (so two takers of overlapping masks never deadlock). timeout_ms < 0:
  // wait as long as the holder lives. True once all are held; false when
  // a lock file cannot be made or locked, or the time-out passed (nothing
  // of mask newly taken is then held).
  bool Acquire(int16_t mask, int64_t timeout_ms = -1);
  // Tries once, without waiting.
  bool TryAcquire(int16_t mask);
  // Gives back the bits of mask that are held.
  void Release(int16_t mask);
  int16_t held() const;
  int channel() const { return channel_; }

 private:
  enum class Try { kTaken, kBusy, kError };
  enum class Wait { kTaken, kTimedOut, kError };
  struct WaitClock {
    int64_t start = 0;
    int64_t timeout_ms = -1;
    int64_t next_log = 0;
    bool logged = false;
  };
  // granted: bits whose lock a kernel wait took already (on our descriptor).
  Try TryLocked(int16_t mask, int16_t granted, int* busy_bit);
  Wait WaitInKernel(int fd, int64_t byte, int16_t mask, WaitClock& wc);
  void Log(std::string_view text);

  std::string control_dir_;
  int channel_;
  LogFn log_;
  ControlDatLockWords default_words_;
  LockWordStore* words_;
  mutable std::mutex mu_;
  int fds_[8];
  int16_t held_ = 0;
};

// Holds a mask for the life of a scope; gives back only the bits it took
// (a bit the process held before stays held).
class SharedLockGuard {
 public:
  SharedLockGuard(SharedLocks& locks, int16_t mask, int64_t timeout_ms = -1)
      : locks_(locks),
        mask_(static_cast<int16_t>(mask & ~locks.held())),
        ok_(locks.Acquire(mask, timeout_ms)) {}
  ~SharedLockGuard() {
    if (ok_) locks_.Release(mask_);
  }
  SharedLockGuard(const SharedLockGuard&) = delete;
  SharedLockGuard& operator=(const SharedLockGuard&) = delete;
  bool ok() const { return ok_; }

 private:
  SharedLocks& locks_;
  int16_t mask_;
  bool ok_;
};

}  // namespace quorim
