/*
 * Turns the counters kept in the data directory into one screen of text and prints it line by
 * line. Two builders that open no file make the strings for the hourly chart and the connect
 * speeds; the screen function reads the counters, calls them and joins their strings to the
 * columns on the left. Those columns are laid out 33 characters wide, so changing one width shifts
 * the chart or speed text beside it. Counters that can't be read are shown as zeros instead of
 * stopping the screen.
 */
#include "node/system_statistics_screen.h"

#include <vector>

#include "common/base/numbers.h"
#include "common/base/text_util.h"
#include "common/records/system_statistics.h"
#include "node/node_startup.h"
#include "platform/clock.h"

namespace quorim::node {

namespace {

std::string Two(int v) {
  std::string t = std::to_string(v);
  return t.size() < 2 ? "0" + t : t;
}

// Rounds to the nearest whole per cent in integers, halves upward: 1 active and 7 idle minutes are
// 12.5 %, and (200 + 8) / 16 gives 13. A sum of zero returns before the division.
int64_t DutyPercent(int64_t active, int64_t idle) {
  const int64_t sum = active + idle;
  if (sum <= 0) return 0;
  return (active * 200 + sum) / (2 * sum);
}

}  // namespace

std::array<std::string, 5> UsageChartRows(const HourlyCounts& counts, bool ascii) {
  int64_t total = 0;
  for (int32_t c : counts) total += c;
  // Levels in quarters of a per cent, so every comparison is exact.
  static const int64_t kLevel4[5] = {50, 40, 30, 20, 10};
  std::array<std::string, 5> rows;
  for (int r = 0; r < 5; ++r) {
    for (int32_t c : counts) {
      // With 125 of 1000, 50000 equals 50 * 1000 and the top row gets a full block; 113 of 1000
      // gives 45200, above 45 * 1000 only, so a half block. The product needs 64 bits: a count
      // over about 5.3 million times 400 no longer fits in 32.
      const int64_t share400 = total > 0 ? int64_t{c} * 400 : 0;  // share x 4 x total
      char ch = ' ';
      if (total > 0 && share400 >= kLevel4[r] * total) {
        ch = ascii ? '*' : '\xDB';
      } else if (total > 0 && share400 > (kLevel4[r] - 5) * total) {
        ch = ascii ? '.' : '\xDC';
      }
      rows[static_cast<size_t>(r)] += ch;
    }
  }
  return rows;
}

std::vector<std::string> SpeedShareLines(const ConnectSpeedCounts& counts, bool ascii,
                                         const std::string& labelColor,
                                         const std::string& shareColor,
                                         const std::string& endColor) {
  static const char* const kLabels[9] = {"",        "",        "  1200:", "  2400:", "  9600:",
                                         " 14400:", " 19200:", " 24000:", " 28800:"};
  int64_t total = 0;
  for (int32_t c : counts) total += c > 0 ? c : 0;
  // Keeps the divisions below defined. No count is positive in this case, so the loop skips every
  // class and the list stays empty.
  if (total == 0) total = 1;
  std::vector<std::string> lines;
  for (int k = kConnectSpeedClasses; k >= 2; --k) {
    const int64_t n = counts[static_cast<size_t>(k - 1)];
    if (n <= 0) continue;
    const std::string share = FormatInteger(n * 100 / total) + "% ";
    // 25ths rounded to the nearest, while the share above is cut: 1 of 4 connects gives (50 + 4) /
    // 8 = 6 marks, and 1 of 3 shows 33%.
    const int64_t bar = (n * 50 + total) / (2 * total);
    lines.push_back("   " + labelColor + kLabels[k] + shareColor + AlignRight(share, 5) +
                    std::string(static_cast<size_t>(bar), ascii ? 'o' : '\xDC') + endColor);
  }
  return lines;
}

void ShowSystemStatistics(CallerSession& s) {
  ChannelContext& ctx = s.ctx;
  CallerOutput& out = s.out;
  const bool ascii = ctx.emulation == kEmulationAscii;
  if (ctx.emulation >= kEmulationAnsiEnhanced) out.ClearScreen();
  out.PrintNewLine();

  if (FileSize(ctx.dataDir + kHourlyUsageFile) <= 0) {
    // Adding zero use creates the file without changing a count. A failure is only logged, since
    // the read below then falls back to zeros.
    if (IoStatus st = AddHourlyUsage(ctx.dataDir, 1, 0, 0); !st) s.Log("hours.dat not made: " + st.message);
  }
  HourlyCounts hours{};
  if (!ReadHourlyUsage(ctx.dataDir, hours)) hours.fill(0);
  const std::string& base = ctx.baseColor;
  auto bright = [&ctx](int n) -> const std::string& { return ctx.brightColors[static_cast<size_t>(n - 1)]; };
  std::array<std::string, 5> chart = UsageChartRows(hours, ascii);
  for (std::string& row : chart) row = base + bright(1) + "    " + row + base;

  SystemStatistics st;
  {
    rec::RecordFile f;
    if (!LoadSystemStatistics(ctx.dataDir, f, st)) st = SystemStatistics{};
  }
  const LocalTime now = Clock().NowLocal();

  out.PrintSeparator(36);
  out.PrintLine(bright(1) + FitLeft("Quorim", 20) + "Version " + bright(4) + kVersionText + chart[0]);
  out.PrintLine(base + "Channel " + bright(1) + AlignRight(std::to_string(ctx.channel), 2) + " " +
                bright(3) + Two(now.month) + "-" + Two(now.day) + "-" + std::to_string(now.year) +
                " " + bright(2) + Two(now.hour) + ":" + Two(now.minute) + ":" + Two(now.second) +
                "   " + chart[1]);
  out.PrintLine(std::string(33, ' ') + chart[2]);
  out.PrintLine(std::string(33, ' ') + chart[3]);
  out.PrintLine("Statistics         Total    Today" + chart[4]);
  out.PrintSeparator(36);

  ConnectSpeedCounts speeds{};
  if (!ReadConnectSpeedCounts(ctx.dataDir, speeds)) speeds.fill(0);
  const std::vector<std::string> speedLines = SpeedShareLines(speeds, ascii, bright(2), bright(3), base);
  struct Row {
    const char* label;
    int64_t total, today;
  };
  const Row rows[9] = {
      {"Calls ", st.callsTotal, st.callsToday},
      {"Nets ", st.networkSessionsTotal, st.networkSessionsToday},
      {"Posts", st.postsTotal, st.postsToday},
      {"Emails", st.emailsTotal, st.emailsToday},
      {"Downloads", st.downloadsTotal, st.downloadsToday},
      {"Uploads", st.uploadsTotal, st.uploadsToday},
      {"Active", st.activeMinutesTotal, st.activeMinutesToday},
      {"Idle", st.idleMinutesTotal, st.idleMinutesToday},
      {"Duty Cycle %", DutyPercent(st.activeMinutesTotal, st.idleMinutesTotal),
       DutyPercent(st.activeMinutesToday, st.idleMinutesToday)},
  };
  size_t nextSpeed = 0;
  for (size_t r = 0; r < 9; ++r) {
    std::string line = FitLeft(rows[r].label, 16) + bright(1) + AlignRight(FormatInteger(rows[r].total), 8) +
                       " " + bright(3) + AlignRight(FormatInteger(rows[r].today), 8) + base;
    // The hour ruler under the chart: four blanks as in the chart rows, then a mark every third
    // column, M under hour 0 and N under hour 12.
    if (r == 0) line += "    M  3  6  9  N  3  6  9  ";
    // Speed lines start beside Posts, because the Calls row holds the ruler. The seven rows from
    // there to the duty cycle match the seven labelled classes, 2 to 8.
    if (r >= 2 && nextSpeed < speedLines.size()) line += speedLines[nextSpeed++];
    out.PrintLine(line);
  }
  out.PrintSeparator(36);
  if (!s.alreadyConnected) {
    out.PrintLine(std::string(TrimRight(StripControlCharacters(ctx.mainConfig.systemName))) +
                  " has been online " + FormatInteger(st.daysOnline) + " days.");
    out.PrintSeparator(36);
  }
  out.ListNetworks(false, true);
  out.PrintSeparator(36);
}

}  // namespace quorim::node
