/*
 * Shows channels to each other through files in the control directory. SetChannelActivity writes
 * into a status record, ShowWhoIsOnline reads the records and has WhoIsOnlineLine lay them out,
 * and ShowChannelMessages empties a channel's queue onto the caller's screen.
 */
#include "common/terminal/who.h"

#include "common/services/channel_queue.h"
#include "common/terminal/color_codes.h"
#include "common/base/file_util.h"
#include "common/base/numbers.h"
#include "common/base/text_util.h"
#include "platform/clock.h"

namespace quorim {
IoStatus SetChannelActivity(const std::string& control_dir, int channels, int channel,
                            std::string_view text) {
  rec::RecordFile file;
  IoStatus s = OpenChannelStatusFile(control_dir, channels, file);
  if (!s) return s;
  const std::string activity = FitLeft(text, 24);
  return UpdateChannelStatus(file, channel, [&](ChannelStatus& st) { st.activity = activity; });
}

std::string WhoIsOnlineLine(int channel, const ChannelStatus& status) {
  const bool vacant = status.room == -1;
  const int32_t user = vacant ? 0 : status.userNumber;
  // Stripped before padding, so the columns keep their width. A line end or a colour byte in a
  // name would otherwise break up the list.
  const std::string name = vacant ? "" : StripControlCharacters(status.userName);
  const std::string activity = vacant ? "Waiting..." : StripControlCharacters(status.activity);
  std::string line = kBrightRed + AlignRight(FormatInteger(channel), 4) + " ";
  line += kBrightBlue + AlignRight(FormatInteger(user), 6) + " ";
  line += kBrightWhite + FitLeft(name, 32) + " ";
  line += kBrightYellow + FitLeft(activity, 24);
  line += kBrightGreen + (status.speed == 0 ? std::string(" Local") : FormatIntegerSigned(status.speed));
  if (!vacant && status.lockWord != 0) line += kBrightMagenta + " *";
  return line;
}

bool ShowWhoIsOnline(CallerOutput& out, const std::string& control_dir, int channels) {
  rec::RecordFile file;
  int64_t count = 0;
  if (!OpenChannelStatusFile(control_dir, channels, file, &count)) return false;
  if (out.context().emulation >= kEmulationAnsiEnhanced) out.ClearScreen();
  out.ShowPrompt(222);
  // Record r belongs to channel r, with 0 included, hence <= channels. A longer file is not read
  // past that, and a record that fails to read is skipped without ending the list.
  for (int64_t r = 0; r < count && r <= channels; ++r) {
    ChannelStatus st;
    if (!ReadChannelStatus(file, static_cast<int>(r), st)) continue;
    if (st.speed < 0) continue;
    out.PrintLine(WhoIsOnlineLine(static_cast<int>(r), st));
  }
  return true;
}

bool ShowChannelMessages(CallerOutput& out, SharedLocks& locks, const std::string& control_dir,
                         int channel, int& first, const std::function<void()>& hang_up) {
  // Checked before the lock is taken, so a call with nothing queued costs no locking.
  if (GetFileSize(JoinPath(control_dir, ChannelQueueName(channel))) <= 0) return false;
  ChannelMessages messages;
  if (!TakeChannelMessages(locks, control_dir, channel, messages)) return false;
  bool printed = false;
  for (const auto& line : messages.lines) {
    if (first != 0) {
      out.PrintNewLine();
      first = 0;
    }
    out.PrintLine(line);
    printed = true;
  }
  if (messages.kill) {
    out.ShowPrompt(405);
    Clock().SleepMs(4000);
    // Calling an empty std::function would throw.
    if (hang_up) hang_up();
    return true;
  }
  // The messages have pushed the prompt up the screen, so it is repeated; without messages it
  // still stands.
  if (printed && first == 0) out.PrintText(out.context().lastPrompt);
  return false;
}

}  // namespace quorim
