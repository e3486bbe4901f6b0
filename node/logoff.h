// Logoff accounting: what a call that reached the session start leaves in
// the caller's record, the system log, hours.dat and the work directory.
#pragma once

#include <cstdint>
#include <string>

#include "common/records/main_config.h"
#include "common/records/user_record.h"
#include "platform/files.h"

namespace quorim::node {

struct LogoffCall {
  int channel = 0;
  int32_t userNumber = 0;
  std::string handle;           // the caller's handle; "" = not checked
  int32_t minutesOn = 0;        // minutes of the call
  int32_t timeAdjustment = 0;   // minutes not charged (sysop or time bank)
  std::string callDate;         // yymmdd of the logon
  int logonHour = 1;            // clock hour + 1
  int logonMinuteOfHour = 0;
  int64_t nowUnix = 0;          // seconds since 1970, local
};

// Charges the call to the record: minutes used (minutesOn - timeAdjustment,
// at least 0) added to today's and total minutes (the 16-bit field held
// below its limit), last-call date, charge total, new-files date, and with
// creditsPerMinute set the credits charge (at least one minute's worth),
// never taking credits below 0.
void ChargeCall(UserRecord& user, const LogoffCall& call, int16_t creditsPerMinute);

// "Logoff:" <number with its sign blank> " " <handle> " time on" <minutes
// with its sign blank>.
std::string LogoffLogText(int32_t userNumber, const std::string& handle, int32_t minutesOn);

// The whole accounting: the record is reread, charged and written under an
// exclusive lock on the user file (so two channels never lose an update),
// only while the record still belongs to the caller (its handle, case
// ignored, is call.handle: a user deleted while on line may have had the
// number given to a new sign-up, who is not charged), the log line goes to
// bbs.log, the minutes to the active minutes of
// STATTLBO.DAT and to hours.dat (all in dataDir, each under its own lock), and workDir is
// emptied with unlink(). Every step runs even when an earlier one failed;
// the first failure is returned.
IoStatus FinishCallAccounting(const std::string& dataDir, const MainConfig& config,
                              const LogoffCall& call, const std::string& workDir);

}  // namespace quorim::node
