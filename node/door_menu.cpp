/*
 * Lets a caller pick a door from those they may use and hands back its command line without
 * running it. Each round reads the door records again, filters them by level and access letter,
 * lists them and asks for a number. The number is a place in the filtered list, not a record
 * number. A chosen door then passes the in-use check, the credit charge and the activity update in
 * that order; a refusal starts a new round, while a failed lock or charge ends the menu.
 */
#include "node/door_menu.h"

#include <vector>

#include "common/base/numbers.h"
#include "common/base/text_util.h"
#include "common/records/channel_status.h"
#include "common/records/door_entry.h"
#include "common/terminal/who.h"
#include "platform/file_lock.h"

namespace quorim::node {

namespace {

// The activity field holds 24 characters: a longer door name must compare
// on what fits, or it is never seen as in use.
constexpr size_t kActivityWidth = 24;

// Cuts first and trims second: a name whose 24th character is a blank would otherwise keep it and
// differ from the same name trimmed.
std::string ActivityKey(std::string_view text) {
  return ToUpperAscii(TrimRight(text.substr(0, std::min(text.size(), kActivityWidth))));
}

bool MayUse(const ChannelContext& ctx, const DoorEntry& d) {
  const UserRecord& u = ctx.currentUser;
  if (u.securityLevel >= 255) return true;
  if (u.securityLevel < d.minimumSecurity) return false;
  const std::string letter(TrimRight(d.accessLetter));
  if (letter.empty() || letter[0] == '\0') return true;
  // 'A' is bit 0, so "G" (71) gives bit 6 and mask 64. The range test comes before the shift,
  // which is undefined for a negative count or one of 32 and more; a lower-case "g" gives 38 and
  // is refused.
  const int bit = static_cast<unsigned char>(letter[0]) - 65;
  return bit >= 0 && bit < 32 && (u.accessFlags & (int32_t{1} << bit)) != 0;
}

std::vector<DoorEntry> ShownDoors(const ChannelContext& ctx) {
  std::vector<DoorEntry> shown;
  rec::RecordFile f;
  int64_t count = 0;
  if (!OpenDoorConfig(ctx.mainDir, f, &count)) return shown;
  for (int64_t n = 1; n <= count; ++n) {
    DoorEntry d;
    if (f.Read(n, d) && MayUse(ctx, d)) shown.push_back(d);
  }
  return shown;
}

void ListDoors(CallerSession& s, const std::vector<DoorEntry>& doors) {
  s.keys.UpdateTimeLeft();
  s.out.ShowPrompt(39);
  std::string line;
  for (size_t i = 0; i < doors.size(); ++i) {
    const DoorEntry& d = doors[i];
    line += AlignRight(FormatInteger(static_cast<int64_t>(i + 1)), 3) + ". " +
            s.out.HighlightColor() + FitLeft(d.doorName, 20) + s.ctx.baseColor +
            (d.singleUser != 0 ? " (S)" : " (M)") + " [" + AlignRight(FormatInteger(d.creditCost), 3) +
            "]";
    // A line goes out after each second door and after the last: with three doors, the second and
    // the third each end one.
    if (i % 2 == 1 || i + 1 == doors.size()) {
      s.out.PrintLine(line);
      line.clear();
    } else {
      line += "  ";
    }
  }
}

bool InUseElsewhere(const ChannelContext& ctx, const std::string& name) {
  rec::RecordFile f;
  if (!OpenChannelStatusFile(ctx.controlDir, ctx.mainConfig.channels, f)) return false;
  const std::string key = ActivityKey(name);
  for (int ch = 0; ch <= ctx.mainConfig.channels; ++ch) {
    // The caller's own channel is skipped, or its own activity could keep it out of a door it has
    // just left.
    if (ch == ctx.channel) continue;
    ChannelStatus st;
    if (ReadChannelStatus(f, ch, st) && ActivityKey(st.activity) == key) return true;
  }
  return false;
}

}  // namespace

std::string ChooseDoor(CallerSession& s) {
  ChannelContext& ctx = s.ctx;
  for (;;) {
    std::vector<DoorEntry> doors = ShownDoors(ctx);
    if (doors.empty()) {
      s.out.ShowPrompt(44);
      return "";
    }
    ListDoors(s, doors);
    ctx.promptArgument = FormatInteger(static_cast<int64_t>(doors.size()));
    s.out.ShowPrompt(40);
    const std::string typed = s.keys.InputNumber("?Q", static_cast<int>(doors.size()), "");
    if (!s.keys.CheckCarrier() || typed == "Q" || typed.empty()) return "";
    if (typed == "?") continue;
    const int64_t n = ParseLeadingInteger(typed);
    if (n < 1 || n > static_cast<int64_t>(doors.size())) continue;
    const DoorEntry& d = doors[static_cast<size_t>(n - 1)];
    const std::string command(TrimRight(d.doorCommand));
    const std::string name(TrimRight(d.doorName));

    // Declared outside the if so that it lives until the activity is written, and inside the loop
    // so that it ends with each round and is not kept while the caller reads the list again.
    WholeFileLock lock;
    if (d.singleUser != 0 && !command.empty()) {
      if (!lock.Acquire(ctx.controlDir + "DOORS.LCK")) {
        s.Log("Could not lock the door list");
        return "";
      }
      if (InUseElsewhere(ctx, name)) {
        ctx.promptArgument = name;
        s.out.ShowPrompt(41);
        continue;
      }
    }
    if (d.creditCost > 0) {
      if (d.creditCost > ctx.currentUser.credits) {
        s.out.ShowPrompt(42);
        continue;
      }
      const int16_t cost = d.creditCost;
      // Charged before the activity is set, so a failed charge does not leave the door marked as
      // in use.
      if (!UpdateUserRecord(s, 0, [cost](UserRecord& u) { u.credits -= cost; })) {
        s.Log("Could not charge the credits of door " + name);
        return "";
      }
      ctx.promptArgument = FormatInteger(cost);
      s.out.ShowPrompt(43);
    }
    // For a single-user door this must happen while the lock is held: the next channel to take the
    // lock finds the name here.
    SetChannelActivity(ctx.controlDir, ctx.mainConfig.channels, ctx.channel,
                       name.substr(0, kActivityWidth));
    return command;
  }
}

}  // namespace quorim::node
