// The own process's pace and priority. Every sleep goes through Clock(),
// so tests pass them in no real time.
//
// (Starting a detached session is StartDetached/StartDetachedShell of
// platform/process.h; the local console is OpenConsole of
// platform/console.h.)
#pragma once

#include <cstdint>

namespace quorim {

// Sleeps seconds x 1000 ms (negative: not at all).
void SleepSeconds(int seconds);
void SleepMilliseconds(int milliseconds);
// The idle step of polling loops: 100 ms.
void PauseBriefly();

// Priority class 1 (idle) makes the own process as nice as it gets
// (nice 19), for background work beside the callers' nodes; any other
// class leaves the priority as it is (the system never raises it).
// False when the change was refused.
bool SetProcessPriority(int priority_class);

}  // namespace quorim
