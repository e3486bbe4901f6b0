// OFFLINE.EVT: the mark channel 1 leaves in the main directory while it
// runs an exclusive event, and the offline wait of the other channels.
//
// While the event runs, channel 1 touches the file's modification time
// every minute (OfflineHeartbeat), so the other channels can tell a running
// event from a channel 1 that died and left the file behind: channel 2
// removes a left-over file only once it has waited its 700 tests and the
// heartbeat is older than kStaleHeartbeatMs.
#pragma once

#include <cstdint>
#include <string>
#include <thread>

#include "common/services/locks.h"
#include "node/caller_session.h"
#include "node/command_files.h"
#include "node/wait_seams.h"

namespace quorim::node {

inline constexpr char kOfflineFlagFile[] = "OFFLINE.EVT";
// A heartbeat older than this means channel 1 no longer runs the event.
inline constexpr int64_t kStaleHeartbeatMs = 5 * 60 * 1000;
// Tests of the offline wait after which channel 2 may take the file away.
inline constexpr int kOfflineTestLimit = 700;
// How long each shared-lock wait for OFFLINE.EVT may take.
inline constexpr int64_t kEventLockWaitMs = 30 * 1000;

// The file's path in mainDir (the existing spelling, any case).
std::string OfflineFlagPath(const std::string& mainDir);

// Under EventLock: creates OFFLINE.EVT (a non-empty file: the login reads
// its size) with the heartbeat set to now. False with *error set when the
// lock or the file could not be had.
bool CreateOfflineFlag(SharedLocks& locks, const std::string& mainDir, std::string* error);
// Under EventLock: whether the file is there.
bool OfflineFlagExists(SharedLocks& locks, const std::string& mainDir);
// Under EventLock: deletes the file. False when the lock could not be had.
bool DeleteOfflineFlag(SharedLocks& locks, const std::string& mainDir);

// Sets the file's modification time to Clock()'s wall time.
void BeatOfflineFlag(const std::string& path);
// Clock()'s wall time less the file's modification time, in ms; -1 when
// the file is missing. A time in the future counts as 0.
int64_t OfflineHeartbeatAgeMs(const std::string& path);

// Touches path every intervalMs (waits through Clock()) from construction
// until destruction, on a thread of its own.
class OfflineHeartbeat {
 public:
  OfflineHeartbeat(std::string path, int64_t intervalMs);
  ~OfflineHeartbeat();
  OfflineHeartbeat(const OfflineHeartbeat&) = delete;
  OfflineHeartbeat& operator=(const OfflineHeartbeat&) = delete;

 private:
  std::string path_;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

// What one test of the offline wait decides.
enum class OfflineVerdict {
  kWait,      // the event still runs: a dot, and test again in 5 seconds
  kGone,      // channel 1 deleted the file: back to work
  kOverride,  // delete the file and go back to work (key A, or a dead channel 1 on channel 2)
  kGiveUp,    // stop waiting, leave the file (a dead channel 1, channels above 2)
};

// checks: tests made so far, this one included. keyA: the sysop pressed A.
// heartbeatAgeMs: OfflineHeartbeatAgeMs of the file.
OfflineVerdict JudgeOfflineTest(int channel, int checks, bool exists, int64_t heartbeatAgeMs,
                                bool keyA);

// Channels above 1: when OFFLINE.EVT is there, the modem goes off hook and
// the console shows the offline screen until the file is gone, key A
// overrides, or channel 1 is found dead (JudgeOfflineTest); then
// kInitialise. kGoOn when there is no file.
WaitStep RunOfflineCheck(CallerSession& s, const WaitActions& actions);

}  // namespace quorim::node
