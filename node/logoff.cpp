/*
 * Books a finished call into the user record, the system log, the statistics and the hourly
 * counts, then empties the work directory. FinishCallAccounting runs these steps in order and
 * ChargeCall does the arithmetic on the record. The record update comes before the log line
 * because it decides which handle is logged and whether a notice goes first.
 */
#include "node/logoff.h"

#include <algorithm>
#include <limits>

#include "common/base/file_util.h"
#include "common/services/logs.h"
#include "common/base/numbers.h"
#include "common/base/text_util.h"
#include "common/records/system_statistics.h"
#include "node/hourly_usage.h"
#include "node/work_directory.h"
#include "platform/paths.h"

namespace quorim::node {

namespace {

// The sum is formed in 64 bits and then limited, so 32760 + 30 gives 32767 instead of wrapping to
// a negative number.
int16_t AddClamped16(int16_t a, int64_t b) {
  return static_cast<int16_t>(std::clamp<int64_t>(int64_t{a} + b, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}

int32_t AddClamped32(int32_t a, int64_t b) {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

void ChargeCall(UserRecord& u, const LogoffCall& call, int16_t creditsPerMinute) {
  const int64_t used = std::max<int64_t>(int64_t{call.minutesOn} - call.timeAdjustment, 0);
  u.minutesToday = AddClamped16(u.minutesToday, used);
  u.totalMinutes = AddClamped32(u.totalMinutes, used);
  u.lastCallDate = call.callDate;
  // Uses the full minutesOn, not the adjusted minutes: 30 minutes with 10 adjusted adds 20 to the
  // minute counters but 30 times the rate here.
  u.chargeTotal += static_cast<float>(call.minutesOn) * u.chargeRate;
  u.newFilesSince = static_cast<int32_t>(std::clamp<int64_t>(call.nowUnix, 0, INT32_MAX));
  if (creditsPerMinute != 0) {
    int64_t charge = used * creditsPerMinute;
    // With 0 minutes used the product is 0, and the charge becomes the price of one minute.
    if (charge < 1) charge = creditsPerMinute;
    u.credits = static_cast<int32_t>(std::max<int64_t>(int64_t{u.credits} - charge, 0));
  }
}

std::string LogoffLogText(int32_t userNumber, const std::string& handle, int32_t minutesOn) {
  return "Logoff:" + FormatIntegerSigned(userNumber) + " " + handle + " time on" +
         FormatIntegerSigned(minutesOn);
}

IoStatus FinishCallAccounting(const std::string& dataDir, const MainConfig& config,
                              const LogoffCall& call, const std::string& workDir) {
  IoStatus first = IoStatus::Ok();
  auto note = [&](IoStatus s) {
    // Keeps the first failure only; later ones are dropped, but their steps have still run.
    if (!s && first.ok()) first = std::move(s);
  };
  std::string handle = call.handle;
  bool someoneElse = false;
  note(UpdateUserRecordLocked(dataDir, call.userNumber, [&](UserRecord& u) {
    // Compared inside the update callback, on the record that is about to be written back, not on
    // a copy read earlier.
    if (!call.handle.empty() &&
        ToUpperAscii(TrimRight(u.handle)) != ToUpperAscii(TrimRight(call.handle))) {
      someoneElse = true;  // written back unchanged
      return;
    }
    ChargeCall(u, call, config.creditsPerMinute);
    // The log line then shows the handle as the record spells it; without a charge it keeps the
    // one from the call.
    handle = u.handle;
  }));
  LogPlace place{dataDir, call.channel};
  if (someoneElse) {
    AppendSystemLog(place, "User #" + FormatInteger(call.userNumber) + " is no longer " +
                               std::string(TrimRight(call.handle)) + ": the call is not charged");
  }
  if (!AppendSystemLog(place, LogoffLogText(call.userNumber, handle, call.minutesOn))) {
    note(IoStatus::Fail(EIO, "append", JoinPath(dataDir, kSystemLogName)));
  }
  // The system totals take the whole call, without the adjustment and even when the record was not
  // charged.
  note(UpdateSystemStatistics(dataDir, [&](SystemStatistics& st) {
    st.activeMinutesTotal = AddClamped32(st.activeMinutesTotal, call.minutesOn);
    st.activeMinutesToday = AddClamped32(st.activeMinutesToday, call.minutesOn);
  }));
  note(AddHourlyUsage(dataDir, call.logonHour, call.logonMinuteOfHour, call.minutesOn));
  note(EmptyWorkDirectory(workDir));
  return first;
}

}  // namespace quorim::node
