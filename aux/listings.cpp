/*
 * Runs a session's list and command menus. A menu loop prints its choices, reads an answer, acts
 * on it and starts again until the caller quits, gives an empty answer to the menu or loses the
 * carrier. The abort flag in the session context ends a running listing early and is shared by the
 * lists. User selection, line layout and the check of a kill target are plain functions without a
 * session.
 */
#include "aux/listings.h"

#include "common/base/file_util.h"
#include "common/base/numbers.h"
#include "common/base/text_util.h"
#include "common/services/channel_queue.h"
#include "common/terminal/color_codes.h"
#include "common/terminal/line_input.h"
#include "common/terminal/who.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace quorim::aux {

namespace {

constexpr int kSysopLevel = 255;

std::string Clean(std::string_view s) { return StripControlCharacters(TrimRight(s)); }

void ListUsers(XtraSession& s, UserListMode mode, bool backward, const std::string& search) {
  rec::RecordFile f;
  int64_t count = 0;
  if (!OpenUserFile(s.ctx.dataDir, f, &count)) return;
  s.out.ShowPrompt(344);
  // A stop left from before would end this list after its first line.
  s.ctx.abortFlag = 0;
  for (int64_t i = 0; i < count; ++i) {
    // Record numbers start at 1: with count 3, forward reads 1, 2, 3 and backward 3, 2, 1.
    const int64_t n = backward ? count - i : i + 1;
    UserRecord u;
    if (!f.Read(n, u)) continue;
    if (!UserListed(u, search, mode)) continue;
    s.out.PrintLine(UserListLine(static_cast<int32_t>(n), u, s.ctx.currentUser.securityLevel));
    s.keys.CheckAbortKey();
    if (s.ctx.abortFlag != 0 || !s.Carrier()) break;
  }
  s.ctx.abortFlag = 0;
}

// An empty NET.n file counts as not configured, just like a missing one.
bool NetConfigured(const XtraSession& s, int n) {
  return FileSize(ResolvePath(JoinPath(s.ctx.dataDir, "NET." + std::to_string(n)))) > 0;
}

// search has to be upper-cased already, since it is looked for in the upper-cased line; the line
// is printed in its own case. An empty search hands the whole file to ShowTextFile.
void ShowNetwork(XtraSession& s, int n, const std::string& search) {
  const std::string path = ResolvePath(JoinPath(s.ctx.dataDir, "NETLIST." + std::to_string(n)));
  if (FileSize(path) <= 0) return;
  if (search.empty()) {
    s.out.ShowTextFile(path);
    return;
  }
  std::vector<std::string> lines;
  if (!ReadTextLines(path, lines)) return;
  s.out.PrintLine(FormatNetworkName(n, s.ctx.networkNames));
  s.out.PrintNewLine();
  for (const std::string& line : lines) {
    if (ToUpperAscii(line).find(search) != std::string::npos) {
      s.out.PrintLine(StripControlCharacters(line));
    } else {
      // A search with few hits prints little, so the key is polled on the misses to let the caller
      // stop it.
      s.keys.CheckAbortKey();
    }
    if (s.ctx.abortFlag != 0 || !s.Carrier()) return;
  }
}

}  // namespace

bool UserListed(const UserRecord& u, const std::string& search, UserListMode mode) {
  if (u.securityLevel == 0) return false;
  if (!search.empty()) {
    bool found = false;
    // The fields are searched one by one, so a text cannot match across the end of one and the
    // start of the next.
    for (const std::string& part : {ToUpperAscii(u.handle), ToUpperAscii(u.city), ToUpperAscii(u.state)})
      if (part.find(search) != std::string::npos) found = true;
    if (!found) return false;
  }
  // One of the two is enough: level 50 with a flag is listed, level 199 without flags is not.
  if (mode == UserListMode::kPrivileged && u.accessFlags == 0 && u.securityLevel < 200) return false;
  return true;
}

std::string UserListLine(int32_t number, const UserRecord& u, int viewer_level) {
  std::string line = kBrightYellow + AlignRight(FormatInteger(number), 4) + " " + kBrightGreen +
                     FitLeft(Clean(u.handle), 24) + " " + kBrightBlue + FitLeft(Clean(u.city), 21) +
                     " " + FitLeft(Clean(u.state), 3) + " " + kBrightMagenta +
                     FitLeft(Clean(u.lastCallDate), 6);
  if (viewer_level < kSysopLevel) return line;
  line += kBrightRed + AlignRight(FormatInteger(u.securityLevel), 4) +
          AlignRight(FormatInteger(u.dailyTimeLimit), 5) + " ";
  // Bit 0 is A and bit 25 is Z: flags 5 (bits 0 and 2) print "AC".
  for (int k = 0; k < 26; ++k)
    if ((static_cast<uint32_t>(u.accessFlags) >> k) & 1u) line += static_cast<char>(65 + k);
  return line;
}

void RunUserList(XtraSession& s, UserListMode mode) {
  rec::RecordFile f;
  int64_t count = 0;
  if (!OpenUserFile(s.ctx.dataDir, f, &count) || count == 0) return;
  // Opened just to see that there are users; ListUsers opens the file anew for each list.
  f.Close();
  while (true) {
    if (s.ctx.emulation >= 2) s.out.ClearScreen();
    s.out.ShowPrompt(342);
    const std::string key = s.keys.InputHotkey("FBSQ", "");
    if (key.empty() || key == "Q" || !s.Carrier()) return;
    s.out.PrintNewLine();
    if (key == "F" || key == "B") {
      ListUsers(s, mode, key == "B", "");
    } else {
      s.out.ShowPrompt(343);
      std::string m = "40";
      const std::string text(Trim(InputLine(s.keys, m, "")));
      if (!s.Carrier()) return;
      if (text.empty()) continue;
      ListUsers(s, mode, false, ToUpperAscii(text));
    }
    if (!s.Carrier()) return;
  }
}

void RunNetworkLists(XtraSession& s) {
  while (true) {
    s.out.PrintNewLine();
    s.out.ListNetworks(true, false);
    s.out.ShowPrompt(349);
    const std::string typed = s.keys.InputNumber("SQ", s.ctx.networkCount, "");
    if (typed.empty() || typed == "Q" || !s.Carrier()) return;
    s.out.PrintNewLine();
    if (typed == "S") {
      s.out.ShowPrompt(343);
      std::string m = "20";
      const std::string text(Trim(InputLine(s.keys, m, "")));
      if (!s.Carrier()) return;
      if (text.empty()) continue;
      s.ctx.abortFlag = 0;
      for (int n = 1; n <= s.ctx.networkCount; ++n) {
        if (!NetConfigured(s, n)) continue;
        ShowNetwork(s, n, ToUpperAscii(text));
        if (s.ctx.abortFlag != 0 || !s.Carrier()) break;
      }
      s.ctx.abortFlag = 0;
      continue;
    }
    const int k = ParseLeadingInteger(typed);
    int shown = 1;
    // The typed number counts configured networks only: with NET.1 and NET.3 set up, 2 shows
    // network 3. The && keeps seen from rising for the others. A number that finds no network
    // leaves shown at 1.
    for (int n = 1, seen = 0; n <= s.ctx.networkCount; ++n) {
      if (NetConfigured(s, n) && ++seen == k) {
        shown = n;
        break;
      }
    }
    ShowNetwork(s, shown, "");
  }
}

int KillTarget(const std::string& typed, int channels, int own_channel) {
  // Blank input is ruled out first, as 0 is a valid channel. With 8 channels and own channel 3,
  // "5" gives 5, while "3" and "9" give -1.
  if (Trim(typed).empty()) return -1;
  const int ch = ParseLeadingInteger(typed);
  if (ch < 0 || ch > channels || ch == own_channel) return -1;
  return ch;
}

void RunSysopMenu(XtraSession& s) {
  if (s.ctx.currentUser.securityLevel < kSysopLevel) {
    s.out.PrintLine("Sorry, the sysop command menu is for the sysop only.");
    return;
  }
  s.out.ClearScreen();
  while (true) {
    s.out.PrintNewLine();
    s.out.PrintLine("(W)ho's Online");
    s.out.PrintLine("(K)ill Remote User");
    s.out.PrintLine("(Q)uit");
    s.out.PrintNewLine();
    // "?" is accepted but has no branch, so it just draws the menu again.
    const std::string key = s.keys.InputHotkey("WKQ?", ":");
    if (key.empty() || key == "Q" || !s.Carrier()) return;
    if (key == "W") {
      s.out.PrintNewLine();
      ShowWhoIsOnline(s.out, s.ctx.controlDir, s.channels());
    } else if (key == "K") {
      ShowWhoIsOnline(s.out, s.ctx.controlDir, s.channels());
      std::string m = "N";
      const std::string typed = InputLine(s.keys, m, "Channel to kill: ");
      if (!s.Carrier()) return;
      const int ch = KillTarget(typed, s.channels(), s.ctx.channel);
      if (ch < 0) continue;
      SendChannelKill(s.locks, s.ctx.controlDir, ch);
      s.out.PrintLine("KILL command sent to channel " + FormatInteger(ch));
    }
  }
}

}  // namespace quorim::aux
