#include "xfer/txy.h"

#if __has_include("xfer/xymodem.h")
#define QUORIM_HAVE_XYMODEM 1
#endif

#include "common/records/channel_status.h"
#include "common/base/numbers.h"
#include "common/records/shared_file.h"
#include "common/records/user_record.h"
#include "platform/clock.h"
#include "xfer/transfer_log.h"
#include "xfer/zmodem.h"

namespace quorim::xfer {

ChannelSetup SetUpChannel(const TxyCommand& cmd, const TxyContext& ctx) {
  ChannelSetup s;
  if (cmd.stand_alone) return s;
  rec::RecordFile control;
  ChannelStatus cs;
  bool have = OpenSharedRecords(ctx.control_dir, kChannelStatusFile, kChannelStatusSize, control,
                                Access::kRead, Create::kNo)
                  .ok() &&
              ReadChannelStatus(control, cmd.channel, cs).ok();
  if (have) s.connect_speed = cs.speed == 0 ? 1 : (cs.speed < 0 ? 0 : cs.speed);
  if (cmd.no_caller) return s;
  if (!have || cs.userNumber == 0) {
    s.run = false;  // a transfer needs the caller the channel serves
    return s;
  }
  rec::RecordFile users;
  int64_t count = 0;
  UserRecord u;
  if (OpenSharedRecords(ctx.data_dir, kUserFile, kUserRecordSize, users, Access::kRead, Create::kNo)
          .ok()) {
    count = users.Count();
    if (cs.userNumber >= 1 && cs.userNumber <= count && users.Read(cs.userNumber, u).ok()) {
      s.user_line = "User=" + FormatInteger(cs.userNumber) + " " + u.handle + " " + u.realName +
                    " " + FormatInteger(u.securityLevel) + " " + FormatInteger(u.dailyTimeLimit) +
                    " " + FormatInteger(cs.speed);
    }
  }
  return s;
}

int RunTxy(const TxyCommand& cmd, TxyContext& ctx, const ChannelSetup& setup) {
  auto say = [&](const std::string& m) {
    if (ctx.message) ctx.message(m);
  };
  if (!cmd.ok) {
    say(cmd.error);
    return 1;
  }
  if (!setup.run) return 0;
  StatusView null_view;
  StatusView& status = ctx.status ? *ctx.status : null_view;
  TransferLog log(ctx.dszlog, ctx.dszlog.empty() ? "" : ctx.debug_log);
  TransferOptions opt;
  opt.resume = cmd.resume;
  opt.connect_speed = setup.connect_speed;
  TransferSession session(*ctx.line, status, log, opt);
  Clock().SleepMs(1000);
  ctx.line->PurgeInput();
  ProtocolCode code = *cmd.code;
  std::unique_ptr<Engine> engine;
  if (code == ProtocolCode::kZR || code == ProtocolCode::kZS) {
    engine = ctx.zmodem ? ctx.zmodem() : MakeZmodemEngine();
  } else if (ctx.xymodem) {
    engine = ctx.xymodem();
  } else {
#ifdef QUORIM_HAVE_XYMODEM
    engine = MakeXYModemEngine();
#endif
  }
  if (!engine) {
    say(std::string("Protocol not available: ") + ProtocolCodeText(code));
    return 1;
  }
  engine->Run(code, cmd.argument, session);
  return 0;
}

}  // namespace quorim::xfer
