// xtra_fixture: test helper. Sets up what a node holds for its callers
// before it runs qrmxtra, on an installed board (the main directory is the
// current one, or QRM_HOME):
//   xtra_fixture user HANDLE LEVEL [EMULATION]  creates an account, prints its number
//   xtra_fixture caller CHANNEL USER SPEED  writes the channel's control.dat record
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/accounts/user_accounts.h"
#include "common/base/dates.h"
#include "common/context/channel_context.h"
#include "common/records/channel_status.h"
#include "common/records/user_record.h"
#include "common/services/locks.h"
#include "common/terminal/session_time.h"
#include "platform/clock.h"
#include "platform/paths.h"

// Loads the board's configuration first, since both commands take their directories and defaults
// from it, then picks a command by its word and exact argument count. The exit status tells a
// script what happened: 0 for done, 1 when the board, account or record could not be used, 2 for
// wrong arguments.
int main(int argc, char** argv) {
  using namespace quorim;
  if (argc < 2) return 2;
  const std::string what = argv[1];
  const char* home = std::getenv("QRM_HOME");
  ChannelContext ctx;
  ctx.mainDir = home ? std::string(home) + "/" : "";
  SetMainDirectory(ctx.mainDir.empty() ? "." : ctx.mainDir);
  if (!LoadStartupConfiguration(ctx, 0, false)) {
    std::fprintf(stderr, "xtra_fixture: no installation here\n");
    return 1;
  }
  if (what == "user" && (argc == 4 || argc == 5)) {
    SharedLocks locks(ctx.controlDir, 0);
    // The defaults fill the whole record, so only the fields a test cares about are set below. The
    // clock gives milliseconds and the call gets seconds.
    UserRecord u = node::NewUserDefaults(ctx.mainConfig, 1, Clock().WallMs() / 1000, GetDateStamp());
    u.handle = argv[2];
    u.realName = argv[2];
    u.city = "Testville";
    u.state = "TS";
    u.securityLevel = static_cast<int16_t>(std::atoi(argv[3]));
    u.dailyTimeLimit = 60;
    u.emulation = static_cast<int16_t>(argc == 5 ? std::atoi(argv[4]) : 1);
    IoStatus st;
    const int32_t n = node::CreateUserAccount(ctx.dataDir, locks, u, &st);
    // A number below 1 means no account was made. The reason goes to stderr, so stdout carries
    // nothing but the new number.
    if (n <= 0) {
      std::fprintf(stderr, "xtra_fixture: %s\n", st.message.c_str());
      return 1;
    }
    std::printf("%d\n", n);
    return 0;
  }
  if (what == "caller" && argc == 5) {
    const int ch = std::atoi(argv[2]);
    const int user = std::atoi(argv[3]);
    rec::RecordFile control;
    rec::RecordFile users;
    UserRecord u;
    // The user is read before control.dat is opened, so an unknown number ends here with the
    // channel's record untouched.
    if (!OpenUserFile(ctx.dataDir, users) || !users.Read(user, u)) return 1;
    // The larger of the two counts lets a channel above the configured ones have a record: with 8
    // configured and channel 12 asked for, 12 is passed.
    if (!OpenChannelStatusFile(ctx.controlDir, std::max<int>(ctx.mainConfig.channels, ch), control))
      return 1;
    const LocalTime now = Clock().NowLocal();
    const int minute = CurrentMinuteOfDay();
    IoStatus st = UpdateChannelStatus(control, ch, [&](ChannelStatus& r) {
      r.speed = std::atoi(argv[4]);
      r.userNumber = user;
      r.userName = u.handle;
      r.activity = "Main menu";
      r.minutesToEvent = kNoEventDue;
      r.logonMinute = minute;
      // The hour is stored one higher than the clock's: a logon at 13:05 gives 14 here and 5 in
      // logonMinuteOfHour.
      r.logonHour = static_cast<int16_t>(now.hour + 1);
      r.logonMinuteOfHour = static_cast<int16_t>(now.minute);
      r.logonDate = DateStampOf(now);
      r.room = 0;
      r.language = "DEFAULT";
    });
    return st ? 0 : 1;
  }
  return 2;
}
