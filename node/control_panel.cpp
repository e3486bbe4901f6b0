/*
 * Paints the node's status screen: channel grid, counters, drive space, help and footer, at fixed
 * positions of an 80 by 24 layout. DrawControlPanel chooses the parts by mode: 0 clears and draws
 * everything, 1 repaints only the changing figures and so needs a mode 0 screen beneath it, and 2
 * to 6 redraw just the help area. RunLocalControlPanel draws mode 0 once and then mode 1 until
 * Esc. Records are read afresh at each drawing, and unreadable ones show as zeros, blanks or
 * blocks. Outside local mode the footer also changes the session's user fields.
 */
#include "node/control_panel.h"

#include <algorithm>
#include <cctype>

#include "common/base/dates.h"
#include "common/base/numbers.h"
#include "common/base/text_util.h"
#include "common/messages/database_selection.h"
#include "common/records/channel_status.h"
#include "common/records/control_panel_key.h"
#include "common/records/system_statistics.h"
#include "node/node_startup.h"
#include "platform/keys.h"
#include "platform/paths.h"

namespace quorim::node {

namespace {

constexpr char kBlock = '\xFE';  // CP437 small square

// At leaves the cursor behind its text, so callers go on with c.Write in another colour.
struct Painter {
  Console& c;
  void Color(int fg, int bg = 0) { c.SetAttribute(PanelAttribute(fg, bg)); }
  void At(int row, int col, std::string_view text) {
    PositionConsoleCursor(c, row, col);
    c.Write(text);
  }
};

std::string Num(int64_t v, size_t width) { return AlignRight(FormatInteger(v), width); }

// Active share of active + idle minutes in whole per cent, 0 when both are 0.
int64_t DutyPercent(int64_t active, int64_t idle) {
  const int64_t sum = active + idle;
  if (sum <= 0) return 0;
  // Adding half the divisor rounds to the nearest whole: 2 active and 1 idle minutes give (400 +
  // 3) / 6 = 67.
  return (active * 200 + sum) / (2 * sum);
}

void DrawGrid(CallerSession& s, Painter& p) {
  const ChannelContext& ctx = s.ctx;
  const int channels = std::max<int>(0, ctx.mainConfig.channels);
  const PanelGrid g = PanelGridFor(channels);
  rec::RecordFile control;
  const bool haveControl = static_cast<bool>(OpenChannelStatusFile(ctx.controlDir, channels, control));
  for (int i = 0; i <= g.lastSlot; ++i) {
    // Slots run down nine rows and then start a new column: with a slot width of 24, slot 10 lands
    // in row 6, column 28.
    const int row = 5 + i % 9;
    int col = 4 + (i / 9) * g.slotWidth;
    if (g.numbered) {
      p.Color(7);
      p.At(row, col, AlignRight(std::to_string(i), 2) + " ");
      col += 3;
    }
    // The default is a bar of blocks in light red, kept for slots above the channel count and for
    // records that cannot be read. A waiting channel keeps the bar but turns it green.
    std::string name(24, kBlock), activity(24, kBlock);
    int fg = 12, bg = 0;
    ChannelStatus st;
    if (i <= channels && haveControl && ReadChannelStatus(control, i, st)) {
      const std::string act = StripControlCharacters(TrimRight(st.activity));
      if (st.userNumber == 0 && ToUpperAscii(Trim(act)) == "WAITING...") {
        fg = 10;
      } else if (st.userNumber == 0) {
        name = act;
        activity = std::string(24, ' ');
        // 30 is yellow (14) plus the blink bit 16; PanelAttribute(30, 8) gives 0x8E.
        fg = 30;
        bg = 8;
      } else {
        name = StripControlCharacters(TrimRight(st.userName));
        activity = act;
        // The first threshold reached wins, so the order must stay descending: 14400 misses the
        // first two and gets 14.
        fg = st.speed >= 21600 ? 15 : st.speed >= 16800 ? 10 : st.speed >= 9600 ? 14 : 12;
      }
    }
    p.Color(fg, bg);
    p.At(row, col, FitLeft(name, static_cast<size_t>(g.nameWidth)));
    if (g.activityColumn) p.At(row, col + 24, FitLeft(activity, 23));
    p.Color(15);
  }
}

void DrawCounters(CallerSession& s, Painter& p) {
  SystemStatistics st;
  {
    rec::RecordFile f;
    // A failed load may leave st half filled, so it is reset and the panel shows zeros.
    if (!LoadSystemStatistics(s.ctx.dataDir, f, st)) st = SystemStatistics{};
  }
  p.Color(15);
  const int64_t rows[6][2] = {{st.callsTotal, st.callsToday},
                              {st.networkSessionsTotal, st.networkSessionsToday},
                              {st.postsTotal, st.postsToday},
                              {st.emailsTotal, st.emailsToday},
                              {st.downloadsTotal, st.downloadsToday},
                              {st.uploadsTotal, st.uploadsToday}};
  // The order of rows must match kLabels in DrawControlPanel, which puts its texts beside the same
  // screen rows, 6 to 11; the percentages follow in row 12.
  for (int r = 0; r < 6; ++r) p.At(6 + r, 65, Num(rows[r][0], 7) + " " + Num(rows[r][1], 5));
  p.At(12, 66,
       "   " + Num(DutyPercent(st.activeMinutesTotal, st.idleMinutesTotal), 3) + "%  " +
           Num(DutyPercent(st.activeMinutesToday, st.idleMinutesToday), 3) + "%");
}

// A size in kilobytes in 7 digits and a unit: larger ones in megabytes or
// gigabytes, so today's disks keep the column.
std::string Kilobytes(int64_t kb) {
  const char* unit = "k";
  // Divides only when the number would need more than seven digits: 20000000 kilobytes becomes
  // 19531m.
  if (kb > 9999999) { kb /= 1024; unit = "m"; }
  if (kb > 9999999) { kb /= 1024; unit = "g"; }
  return Num(kb, 7) + unit;
}

void DrawDrives(CallerSession& s, Painter& p, const PanelSources& src) {
  const std::string drives = ToUpperAscii(s.ctx.mainConfig.spaceDrives);
  int shown = 0;
  // The limit of five counts characters of the setting, skipped ones included; shown counts only
  // the drives drawn, so the rows close up without gaps.
  for (size_t i = 0; i < drives.size() && i < 5; ++i) {
    const char letter = drives[i];
    if (letter < 'A' || letter > 'Z') continue;
    const DiskSpace d = src.diskSpace
                            ? src.diskSpace(letter)
                            : GetDiskSpace(FromOutsidePath(std::string(1, letter) + ":\\"));
    // Leaves out a drive without usable figures and keeps the division below from a zero total.
    if (d.free_kb < 0 || d.total_kb <= 0) continue;
    ++shown;
    const int64_t share = (d.free_kb * 200 + d.total_kb) / (2 * d.total_kb);
    // The colour follows the rounded share: 104 free of 1000 rounds to 10 and is already yellow.
    p.Color(share > 10 ? 10 : share > 5 ? 14 : 12);
    p.At(15 + shown, 55,
         std::string(1, letter) + ":" + Kilobytes(d.total_kb) + " " + Kilobytes(d.free_kb) + " " +
             Num(share, 3) + "%");
  }
  p.Color(15);
  p.At(23, 3, GetLongDate());
  p.At(23, 71, FormatClockTime());
}

bool ValidationWaiting(const ChannelContext& ctx) {
  for (const std::string& name : ListDirectory(ctx.dataDir, "VALIDATE.???")) {
    // An empty file does not count as something waiting.
    if (FileSize(ctx.dataDir + name) > 0) return true;
  }
  return false;
}

void DrawHelp(CallerSession& s, Painter& p, int mode) {
  const ChannelContext& ctx = s.ctx;
  p.Color(7);
  // Blanks the area first, since the page drawn next may be shorter or missing.
  for (int row = 16; row <= 21; ++row) p.At(row, 4, std::string(46, ' '));
  p.Color(15);
  if (mode >= 2 && mode <= 5) {
    if (FileSize(ctx.mainDir + kControlPanelFile) <= 0) return;
    static const char kMark[] = " sca";
    for (int i = 1; i <= 10; ++i) {
      ControlPanelKey k;
      // Each mode has a page of ten records: mode 4 with key 3 reads record 23. An unreadable one
      // still shows its key number, with an empty label.
      if (!ReadControlPanelKey(ctx.mainDir, (mode - 2) * 10 + i, k)) k = ControlPanelKey{};
      // Keys 1 to 5 fill the left half and 6 to 10 the right: key 7 goes to row 17, column 28.
      p.At(16 + (i - 1) % 5, 4 + ((i - 1) / 5) * 24,
           std::string(1, kMark[mode - 2]) + "F" + std::to_string(i) + " " +
               FitLeft(StripControlCharacters(k.label), 16));
    }
    return;
  }
  static const char* const kLines[6] = {
      "[L] Login       [U] User Editor  [W] Who     ",
      "[F] Fast Login  [M] Read Email               ",
      "[C] Callers     [E] Send Email   [V] TCONFIG ",
      "[N] Net Call    [T] Micro-Term   [X] TSTRING ",
      "[S] DOS Shell   [A] SysOp Avail  [Y] TMB     ",
      "[*] Down All    [Q] Validate     [Z] TDOC    "};
  for (int r = 0; r < 6; ++r) p.At(16 + r, 4, kLines[r]);
  if (ValidationWaiting(ctx)) {
    p.Color(27, 8);
    // Overpaints the "[Q]" of the last help line, 16 characters after column 4; moving that text
    // means moving this too.
    p.At(21, 20, "[Q]");
    p.Color(15);
  }
}

std::string Hex(int v) {
  static const char kDigits[] = "0123456789ABCDEF";
  // Narrowed to 16 bits, so a negative value prints as its unsigned pattern: -1 gives "FFFF". The
  // do loop makes 0 print as "0".
  unsigned u = static_cast<uint16_t>(v);
  std::string out;
  do {
    out.insert(out.begin(), kDigits[u % 16]);
    u /= 16;
  } while (u != 0);
  return out;
}

void DrawFooter(CallerSession& s, Painter& p) {
  ChannelContext& ctx = s.ctx;
  p.Color(7);
  p.At(22, 4, "\xB4 ");
  p.Color(9);
  p.c.Write(ctx.localMode != 0 ? "[Esc]" : "[PgUp] [PgDn] [Esc]");
  p.Color(7);
  p.c.Write(" \xC3");
  if (ctx.localMode != 0) return;
  // The count is taken with user number 1 in the context. Afterwards number and security level are
  // left at 0, not restored, so this part is for a session without a logged-on caller.
  ctx.userNumber = 1;
  int32_t feedback = 0;
  if (!CountNewEmail(ctx, feedback)) feedback = 0;
  ctx.userNumber = 0;
  ctx.currentUser.securityLevel = 0;
  p.Color(7);
  p.At(13, 55, "Feedback Waiting    ");
  p.Color(15);
  p.c.Write(Num(feedback, 3));
  p.Color(12);
  p.At(2, 62,
       "Ch " + std::to_string(ctx.channel) + " COM" + std::to_string(ctx.comPort) + " (" +
           Hex(ctx.portAddress) + "," + std::to_string(ctx.channelConfig.portIrq) + ")");
  p.At(3, 67, std::string("Pager: ") + (FileSize(ctx.mainDir + "PAGER.FLG") > 0 ? "(ON)" : "(OFF)"));
  p.Color(7);
}

}  // namespace

uint8_t PanelAttribute(int foreground, int background) {
  // Either bit asks for blinking, as the attribute byte has just one bit, 0x80, for it and three
  // for the background.
  const bool blink = (foreground & 16) != 0 || (background & 8) != 0;
  return static_cast<uint8_t>((foreground & 15) | ((background & 7) << 4) | (blink ? 0x80 : 0));
}

void PositionConsoleCursor(Console& console, int row, int column) {
  console.Write("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
}

void DrawPanelBox(Console& console, int left, int top, int right, int bottom,
                  const std::string& title) {
  Painter p{console};
  // Clamped at 0, because a negative width would turn into a huge size_t. A box from column 2 to
  // 52 gets 49 line characters between its corners.
  const size_t inner = static_cast<size_t>(std::max(0, right - left - 1));
  p.Color(7);
  p.At(top, left, "\xDA" + std::string(inner, '\xC4') + "\xBF");
  p.At(top, left + 2, "\xB4 ");
  p.Color(9);
  console.Write(TrimRight(title));
  p.Color(7);
  console.Write(" \xC3");
  for (int row = top + 1; row <= bottom - 1; ++row) {
    p.At(row, left, "\xB3");
    p.At(row, right, "\xB3");
  }
  p.At(bottom, left, "\xC0" + std::string(inner, '\xC4') + "\xD9");
}

std::string FormatClockTime(const LocalTime& t) {
  int h = t.hour;
  // Chosen before the hour is folded to twelve: 0:05 becomes "12:05 am" and 13:05 becomes " 1:05
  // pm".
  const char* half = h >= 12 ? "pm" : "am";
  if (h == 0) h = 12;
  if (h > 12) h -= 12;
  std::string mm = std::to_string(t.minute);
  if (mm.size() < 2) mm = "0" + mm;
  return AlignRight(std::to_string(h), 2) + ":" + mm + " " + half;
}

std::string FormatClockTime() { return FormatClockTime(Clock().NowLocal()); }

PanelGrid PanelGridFor(int channels) {
  // With nine rows to a column, last slots of 8, 17 and 62 fill one, two and seven columns
  // exactly. Channels above 62 get no slot.
  if (channels <= 8) return {8, 24, 20, true, true};
  if (channels <= 17) return {17, 24, 20, true, false};
  return {62, 7, 6, false, false};
}

void DrawControlPanel(CallerSession& s, Console& console, int mode, const PanelSources& sources) {
  Painter p{console};
  p.Color(7, 0);
  if (mode >= 2 && mode <= 6) {
    DrawHelp(s, p, mode);
    return;
  }
  if (mode != 0 && mode != 1) return;
  if (mode == 0) {
    console.ClearScreen();
    DrawPanelBox(console, 1, 1, 80, 24, std::string("Quorim ") + kVersionText);
    const std::string name(TrimRight(StripControlCharacters(s.ctx.mainConfig.systemName)));
    p.Color(11);
    // Centres the name, so 20 characters start at column 30; a name too long for that starts at
    // column 1.
    p.At(23, std::max<int>(1, (80 - static_cast<int>(name.size())) / 2), name);
    DrawPanelBox(console, 2, 4, 52, 14, "System");
    DrawPanelBox(console, 53, 4, 79, 14, "System Stats");
    p.Color(7);
    p.At(5, 55, "            Total Today");
    static const char* const kLabels[7] = {"Calls", "Nets", "Posts", "Emails",
                                           "Downloads", "Uploads", "Activity"};
    for (int r = 0; r < 7; ++r) p.At(6 + r, 55, kLabels[r]);
    DrawPanelBox(console, 53, 15, 79, 22, "Drive Space");
  }
  DrawGrid(s, p);
  DrawCounters(s, p);
  DrawDrives(s, p, sources);
  if (mode == 1) return;
  DrawPanelBox(console, 2, 15, 52, 22, "Help");
  // In local mode the help box is drawn but stays empty, as its keys are not offered there.
  if (s.ctx.localMode == 0) DrawHelp(s, p, 0);
  DrawFooter(s, p);
}

void RunLocalControlPanel(CallerSession& s, Console& console, const PanelSources& sources) {
  if (!console.Interactive()) return;
  DrawControlPanel(s, console, 0, sources);
  int64_t drawn = Clock().MonotonicMs();
  while (console.Interactive()) {
    // The wait of one second also paces the loop, so the age of the screen is checked even when no
    // key comes. Keys other than Esc are dropped.
    if (console.ReadKey(1000) == key::kEsc) break;
    if (Clock().MonotonicMs() - drawn >= 4000) {
      // Taken before drawing, so the time spent painting counts towards the next four seconds.
      drawn = Clock().MonotonicMs();
      DrawControlPanel(s, console, 1, sources);
    }
  }
  console.SetAttribute(PanelAttribute(15, 0));
  console.ClearScreen();
}

}  // namespace quorim::node
