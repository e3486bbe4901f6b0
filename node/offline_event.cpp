/*
 * Uses one file as both a sign and a clock: its presence says an event is running, its
 * modification time that channel 1 is still alive. Creating, finding and deleting it go through
 * EventLock, while the heartbeat thread and the age reading work without it. RunOfflineCheck
 * repeats a wait for a key, a look at the file and a verdict from JudgeOfflineTest, which keeps no
 * state and does no input or output itself.
 */
#include "node/offline_event.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/base/file_util.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/paths.h"

namespace quorim::node {

std::string OfflineFlagPath(const std::string& mainDir) {
  return ResolvePath(JoinPath(mainDir, kOfflineFlagFile));
}

bool CreateOfflineFlag(SharedLocks& locks, const std::string& mainDir, std::string* error) {
  SharedLockGuard guard(locks, EventLock, kEventLockWaitMs);
  if (!guard.ok()) {
    if (error) *error = "EventLock could not be taken";
    return false;
  }
  const std::string path = OfflineFlagPath(mainDir);
  if (IoStatus st = RewriteFile(path, "Event\r\n"); !st) {
    if (error) *error = st.message;
    return false;
  }
  // Writing the file dates it by the system's clock, but its age is measured against Clock(). This
  // puts both on the same clock.
  BeatOfflineFlag(path);
  return true;
}

bool OfflineFlagExists(SharedLocks& locks, const std::string& mainDir) {
  SharedLockGuard guard(locks, EventLock, kEventLockWaitMs);
  // Without the lock the file is still looked at: an event must not be
  // missed because the lock was slow.
  return FileSize(OfflineFlagPath(mainDir)) >= 0;
}

bool DeleteOfflineFlag(SharedLocks& locks, const std::string& mainDir) {
  SharedLockGuard guard(locks, EventLock, kEventLockWaitMs);
  if (!guard.ok()) return false;
  DeleteFileIfPresent(OfflineFlagPath(mainDir));
  return true;
}

void BeatOfflineFlag(const std::string& path) {
  const int64_t ms = Clock().WallMs();
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(ms / 1000);
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>((ms % 1000) * 1000000);
  // utimensat does not create a file, so a beat arriving after the deletion cannot bring the flag
  // back. Its error is ignored for that case.
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

int64_t OfflineHeartbeatAgeMs(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  const int64_t mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  const int64_t age = Clock().WallMs() - mtime;
  return age < 0 ? 0 : age;
}

OfflineHeartbeat::OfflineHeartbeat(std::string path, int64_t intervalMs) : path_(std::move(path)) {
  // With no pipe the thread could not be told to end, so none is started. The -1 values and the
  // unjoined thread make the destructor skip its steps.
  if (pipe2(stop_, O_CLOEXEC) != 0) {
    stop_[0] = stop_[1] = -1;
    return;
  }
  thread_ = std::thread([this, intervalMs] {
    // The stop pipe turns readable when the heartbeat is to end.
    while (!Clock().WaitReadable(stop_[0], intervalMs)) BeatOfflineFlag(path_);
  });
}

OfflineHeartbeat::~OfflineHeartbeat() {
  if (stop_[1] >= 0) {
    const char c = 0;
    // A write broken off by a signal is repeated, since the join below would wait forever without
    // the byte.
    while (write(stop_[1], &c, 1) < 0 && errno == EINTR) {
    }
  }
  // Joined before the pipe is closed, as the thread still waits on its read end.
  if (thread_.joinable()) thread_.join();
  for (int fd : stop_) {
    if (fd >= 0) close(fd);
  }
}

// The order of the tests matters: a file already gone wins over key A, and key A wins over the
// limit. At test 700 the answer is still to wait. At 701 an age of 299999 ms waits on, while
// 300000 ms gives kOverride on channel 2 and kGiveUp on channel 3.
OfflineVerdict JudgeOfflineTest(int channel, int checks, bool exists, int64_t heartbeatAgeMs,
                                bool keyA) {
  if (!exists) return OfflineVerdict::kGone;
  if (keyA) return OfflineVerdict::kOverride;
  if (checks <= kOfflineTestLimit) return OfflineVerdict::kWait;
  // Past the limit: a living channel 1 keeps its event, a dead one loses it.
  if (heartbeatAgeMs >= 0 && heartbeatAgeMs < kStaleHeartbeatMs) return OfflineVerdict::kWait;
  return channel == 2 ? OfflineVerdict::kOverride : OfflineVerdict::kGiveUp;
}

namespace {

// Waits up to ms for a key on the console; true when it was A.
bool WaitForKeyA(Console* console, int64_t ms) {
  // A fixed deadline keeps other keys from stretching the wait: one pressed after 2 of 5 seconds
  // leaves 3.
  const int64_t deadline = Clock().MonotonicMs() + ms;
  for (;;) {
    const int64_t left = deadline - Clock().MonotonicMs();
    if (left <= 0) return false;
    if (console == nullptr || !console->Interactive()) {
      Clock().SleepMs(left);
      return false;
    }
    const int key = console->ReadKey(left);
    if (key == 'A' || key == 'a') return true;
  }
}

}  // namespace

WaitStep RunOfflineCheck(CallerSession& s, const WaitActions& actions) {
  const std::string& dir = s.ctx.mainDir;
  if (!OfflineFlagExists(s.locks, dir)) return WaitStep::kGoOn;
  actions.OffHook();
  Console* c = actions.console;
  if (c) {
    c->SetAttribute(0x07);
    c->ClearScreen();
    c->MoveCursor(10, 27);
    c->Write("   >> Offline for event <<");
    c->MoveCursor(11, 27);
    c->Write("Waiting for Channel 1 to finish.");
    c->MoveCursor(12, 27);
    c->Write("    Press [A] to Override");
  }
  int checks = 0;
  int dots = 0;
  for (;;) {
    // The key wait comes before the look at the file, so the verdict rests on the file's state
    // after the pause.
    const bool keyA = WaitForKeyA(c, 5000);
    ++checks;
    if (actions.beforeOfflineTest) actions.beforeOfflineTest(checks);
    const bool exists = OfflineFlagExists(s.locks, dir);
    const OfflineVerdict v =
        JudgeOfflineTest(s.ctx.channel, checks, exists, OfflineHeartbeatAgeMs(OfflineFlagPath(dir)), keyA);
    if (v == OfflineVerdict::kGone) break;
    if (v == OfflineVerdict::kOverride) {
      s.Log(keyA ? std::string("OFFLINE.EVT removed by the sysop (key A)")
                 : std::string("OFFLINE.EVT removed: channel 1 has not touched it for over ") +
                       std::to_string(kStaleHeartbeatMs / 60000) + " minutes");
      // The wait ends even if the lock is not had. The file then stays, and the next check finds
      // it again.
      if (!DeleteOfflineFlag(s.locks, dir)) s.Log("OFFLINE.EVT not removed: EventLock not taken");
      break;
    }
    if (v == OfflineVerdict::kGiveUp) {
      s.Log("Offline wait ended: channel 1 has not touched OFFLINE.EVT for over " +
            std::to_string(kStaleHeartbeatMs / 60000) + " minutes");
      break;
    }
    if (c) {
      // Twenty dots fill columns 27 to 46, then the row is cleared and starts over.
      if (dots == 20) {
        c->MoveCursor(14, 27);
        c->ClearToEndOfLine();
        dots = 0;
      }
      c->MoveCursor(14, 27 + dots);
      c->Write(".");
      ++dots;
    }
  }
  // Every way out of the loop ends here, with the modem off hook and the screen overwritten, so
  // the caller must set both up again.
  return WaitStep::kInitialise;
}

}  // namespace quorim::node
