/*
 * Runs the menu in which a caller changes their own settings. EditAccountSettings loads the
 * record, draws the menu from it and calls one handler per key; handlers store changes through
 * Update, which keeps the file and currentUser in step. Settings that the session copies into its
 * context also need Apply afterwards, or they would not take effect. Handlers that read input
 * return false when the carrier went, which ends the menu, and true to draw it again.
 */
#include "node/account_settings.h"

#include <algorithm>
#include <array>

#include "common/terminal/color_codes.h"
#include "common/base/file_util.h"
#include "common/terminal/line_input.h"
#include "common/base/numbers.h"
#include "common/terminal/session_time.h"
#include "common/base/text_util.h"
#include "node/user_flags.h"
#include "platform/clock.h"

namespace quorim::node {
namespace {

constexpr char kColorChart[] = "colors.txt";
constexpr int kSeparatorWidth = 30;

// Works from currentUser, so it belongs after Update and not before it.
void Apply(CallerSession& s) { ApplyUserSettings(s.ctx, Clock().NowLocal()); }

// The caller's record changed at once in the file (and in currentUser).
void Update(CallerSession& s, const std::function<void(UserRecord&)>& change) {
  // A failed save is logged and the menu goes on; Update returns nothing, so handlers do not learn
  // of it.
  if (IoStatus st = UpdateUserRecord(s, 0, change); !st) s.Log("User record not saved: " + st.message);
}

// One line of input; nullopt when the carrier went.
std::optional<std::string> AskLine(CallerSession& s, std::string mode) {
  std::string text = InputLine(s.keys, mode, "");
  // Tested after the input, because a lost line can also give empty text, which would otherwise
  // pass for Enter.
  if (!s.keys.CheckCarrier()) return std::nullopt;
  return text;
}

// A number outside 0 to 4 shows as ASCII. The range is tested before the cast, which would turn a
// negative number into a huge index.
std::string TerminalName(int emulation) {
  static const std::array<const char*, 5> names = {"ASCII", "ANSI", "ANSI Enhanced", "RIP",
                                                   "Tavelo Windows Client"};
  return emulation >= 0 && emulation < 5 ? names[static_cast<size_t>(emulation)] : names[0];
}

std::string ListStyleName(int style) {
  static const std::array<const char*, 3> names = {"Double-Line", "Single-Line", "Double-Line w/Ext"};
  return style >= 0 && style < 3 ? names[static_cast<size_t>(style)] : names[0];
}

const char* OnOff(bool on) { return on ? "On" : "Off"; }

// The prompts give the labels and the lines printed after them the values. All values come from
// currentUser, so a change stored by a handler shows on the next pass.
void ShowMenu(CallerSession& s) {
  ChannelContext& ctx = s.ctx;
  const UserRecord& u = ctx.currentUser;
  CallerOutput& out = s.out;
  out.PrintText(ctx.baseColor);
  if (ctx.emulation >= kEmulationAnsiEnhanced) {
    out.ClearScreen();
  } else {
    out.PrintNewLine();
  }
  out.ShowPrompt(233);
  out.PrintSeparator(kSeparatorWidth);
  out.ShowPrompt(223);
  out.PrintLine(TerminalName(u.emulation));
  out.ShowPrompt(224);
  out.PrintLine(OnOff(u.HasFlagLetter('X')));
  out.ShowPrompt(225);
  out.PrintLine(FormatInteger(u.pageLength));
  out.ShowPrompt(226);
  out.ShowPrompt(227);
  out.PrintLine(OnOff(!u.HasFlagLetter('A')));  // the flag means "no screen clears"
  out.ShowPrompt(228);
  out.ShowPrompt(229);
  out.PrintLine(OnOff(u.HasFlagLetter('F')));
  out.ShowPrompt(230);
  if (u.forwardOn) {
    out.ShowPrompt(231);
    // A user number wins over the name when both are set.
    const std::string target = u.forwardUser != 0 ? FormatInteger(u.forwardUser) : u.forwardName;
    out.PrintLine(target + " @" + u.forwardAddress + FormatNetworkName(u.forwardNetwork, ctx.networkNames));
  } else {
    out.ShowPrompt(232);
  }
  out.ShowPrompt(234);
  out.ShowPrompt(235);
  out.PrintLine(FormatNumberField(1, 2, u.chargeRate));
  out.ShowPrompt(236);
  out.PrintLine(FormatNumberField(5, 2, u.chargeTotal));
  out.ShowPrompt(237);
  out.PrintLine(u.sortedFileList ? "Yes" : "No");
  // Hidden when the board has no time bank; key E makes the same test.
  if (ctx.mainConfig.timeBankLimit != 0) {
    out.ShowPrompt(238);
    out.PrintLine(FormatInteger(u.timeBankMinutes));
  }
  out.ShowPrompt(239);
  out.PrintLine(ListStyleName(u.fileListStyle));
  out.ShowPrompt(240);
  out.PrintSeparator(kSeparatorWidth);
  out.ShowPrompt(241);
}

// Key 1. False when the carrier went.
bool ChooseTerminal(CallerSession& s) {
  if (s.ctx.emulation >= kEmulationAnsiEnhanced) s.out.ClearScreen();
  s.out.ShowPrompt(254);
  const std::string typed = s.keys.InputNumber("Q", 5, "");
  if (!s.keys.CheckCarrier()) return false;
  s.out.PrintNewLine();
  // Choices are shown from 1 but stored from 0: typing 3 stores 2, "ANSI Enhanced". A reply
  // outside 1 to 5 changes nothing.
  const int n = ParseLeadingInteger(typed);
  if (n < 1 || n > 5) return true;
  Update(s, [&](UserRecord& u) { u.emulation = static_cast<int16_t>(n - 1); });
  // The context keeps its own emulation, which decides among other things whether the screen is
  // cleared.
  Apply(s);
  return true;
}

// Key 3.
bool ChoosePageLength(CallerSession& s) {
  s.out.ShowPrompt(255);
  std::optional<std::string> typed = AskLine(s, "N");
  if (!typed) return false;
  // Must come before the number is read, because 0 is an accepted page length and an empty line
  // could be taken for it.
  if (Trim(*typed).empty()) return true;  // Enter keeps the page length
  // Typing 300 stores 255.
  const int n = std::clamp(ParseLeadingInteger(*typed), 0, 255);
  Update(s, [&](UserRecord& u) { u.pageLength = static_cast<int16_t>(n); });
  Apply(s);
  return true;
}

// Old and new passwords both pass through here, so "secret " and "SECRET" are the same password.
// Leaving it out in one place would make matching entries differ.
std::string TypedPassword(std::string text) { return ToUpperAscii(TrimRight(text)); }

// Key 4: the old password, then the new one twice. Nothing typed is shown
// back, and no password reaches the log.
bool ChangePassword(CallerSession& s) {
  const int32_t n = s.ctx.userNumber;
  s.out.ShowPrompt(3);
  std::optional<std::string> old = AskLine(s, "X8");
  if (!old) return false;
  const std::string typedOld = TypedPassword(*old);
  if (typedOld.empty()) {
    s.out.ShowPrompt(258);
    return true;
  }
  UserRecord record;
  // Prefers the record in the file, as the session's copy may be older, and falls back to that
  // copy when reading fails.
  if (!ReadUserRecord(s, 0, record)) record = s.ctx.currentUser;
  bool legacyHashed = false;
  IoStatus status;
  const PasswordCheck check = CheckUserPassword(s.passwords, n, record, typedOld, &legacyHashed, &status);
  if (legacyHashed) Update(s, [](UserRecord& u) { u.password.clear(); });
  if (check == PasswordCheck::kMismatch) {
    s.out.ShowPrompt(5);
    s.Log("User #" + FormatIntegerSigned(n) + " INVALID PASSWORD");
    Clock().SleepMs(2000);  // guessing through the menu costs time too
    return true;
  }
  // A password that is too short, or two that differ, starts again at the first prompt. An empty
  // line is the way out without a change.
  while (true) {
    s.out.ShowPrompt(256);
    std::optional<std::string> first = AskLine(s, "X8");
    if (!first) return false;
    const std::string password = TypedPassword(*first);
    if (password.empty()) {
      s.out.ShowPrompt(258);
      return true;
    }
    if (!PasswordLongEnough(password)) {
      s.out.ShowPrompt(316);
      continue;
    }
    s.out.ShowPrompt(257);
    std::optional<std::string> again = AskLine(s, "X8");
    if (!again) return false;
    if (TypedPassword(*again) != password) continue;
    IoStatus set;
    // The result is carried out of the callback through set, since Update gives nothing back.
    Update(s, [&](UserRecord& u) { set = SetUserPassword(s.passwords, n, u, password); });
    if (!set) {
      s.Log("Password not changed: " + set.message);
      s.out.ShowPrompt(258);
    }
    return true;
  }
}

// Keys 6 and 7.
bool EditMacro(CallerSession& s, std::string UserRecord::*macro) {
  // The member pointer picks the macro, so both keys share this code.
  s.out.ShowPrompt(259);
  s.out.PrintText(MakeColorCode(0));
  const std::string current = s.ctx.currentUser.*macro;
  size_t start = 0;
  // Runs one step past the end so that the text after the last CR is printed too. For "ab\rc" it
  // prints "ab" at i = 2 and "c" at i = 4; an empty macro gives one blank line.
  for (size_t i = 0; i <= current.size(); ++i) {
    if (i == current.size() || current[i] == '\r') {
      s.out.PrintLine(current.substr(start, i - start));
      start = i + 1;
    }
  }
  s.out.PrintText(s.ctx.baseColor);
  s.out.ShowPrompt(260);
  const std::string yes = s.keys.AskYesNoDefaultNo("");
  // An empty answer is taken as a lost line, not as No.
  if (yes.empty()) return false;
  if (yes != "Y") return true;
  s.out.ShowPrompt(261);
  std::optional<std::string> text = AskLine(s, "M");
  if (!text) return false;
  // An empty line is stored as well, which is how a macro is cleared.
  Update(s, [&](UserRecord& u) { u.*macro = *text; });
  return true;
}

// Key A.
bool EditForwarding(CallerSession& s, const SettingsHooks& hooks) {
  s.out.ShowPrompt(253);
  const std::string yes = s.keys.AskYesNoDefaultNo("");
  if (yes.empty()) return false;
  if (yes != "Y") {
    // Only the switch is turned off; the target stays in the record.
    Update(s, [](UserRecord& u) { u.forwardOn = 0; });
    return true;
  }
  if (!hooks.enterEmailAddress) return true;
  std::optional<ForwardTarget> t = hooks.enterEmailAddress(s);
  if (!s.keys.CheckCarrier()) return false;
  // A target with neither name nor number leaves forwarding as it was.
  if (!t || (t->name.empty() && t->userNumber == 0)) return true;
  // All parts change in one update, so the new name is not stored beside the old address or
  // network.
  Update(s, [&](UserRecord& u) {
    u.forwardOn = 1;
    u.forwardName = t->name;
    u.forwardUser = t->userNumber;
    u.forwardAddress = t->address;
    u.forwardNetwork = t->network;
  });
  return true;
}

// Key C.
bool EditCharges(CallerSession& s) {
  s.out.ShowPrompt(250);
  std::string yes = s.keys.AskYesNoDefaultNo("");
  if (yes.empty()) return false;
  // A No keeps the total and still goes on to the question about the rate.
  if (yes == "Y") Update(s, [](UserRecord& u) { u.chargeTotal = 0; });
  s.out.ShowPrompt(251);
  yes = s.keys.AskYesNoDefaultNo("");
  if (yes.empty()) return false;
  if (yes != "Y") return true;
  s.out.ShowPrompt(252);
  std::optional<std::string> typed = AskLine(s, "N");
  if (!typed) return false;
  const float rate = ChargeRateFromCents(ParseLeadingInteger(*typed));
  Update(s, [&](UserRecord& u) { u.chargeRate = rate; });
  return true;
}

// One amount up to limit, or nullopt (Q). *carrier false when it went.
std::optional<int> AskAmount(CallerSession& s, int prompt, int limit, bool* carrier) {
  s.out.ShowPrompt(prompt);
  const std::string typed = s.keys.InputNumber("Q", limit, "");
  *carrier = s.keys.CheckCarrier();
  if (!*carrier) return std::nullopt;
  s.out.PrintNewLine();
  const int n = ParseLeadingInteger(typed);
  // Without an amount of at least 1 the result is nullopt while *carrier stays true, which lets
  // TimeBank go round again and not hang up.
  if (n < 1) return std::nullopt;
  return std::min(n, limit);
}

// Key E.
bool TimeBank(CallerSession& s) {
  ChannelContext& ctx = s.ctx;
  const int limit = ctx.mainConfig.timeBankLimit;
  while (true) {
    // Read again on each pass, so the limits follow the move just made.
    const int banked = ctx.currentUser.timeBankMinutes;
    // All prompts share this one argument, so it must be set just before the prompt that shows it.
    ctx.promptArgument = FormatInteger(banked);
    s.out.ShowPrompt(242);
    const int left = s.keys.UpdateTimeLeft();
    const int deposit = TimeBankDepositLimit(left, limit, banked);
    ctx.promptArgument = FormatInteger(deposit);
    s.out.ShowPrompt(243);
    const int withdrawal = TimeBankWithdrawalLimit(banked, ctx.minutesToEvent, left);
    ctx.promptArgument = FormatInteger(withdrawal);
    s.out.ShowPrompt(244);
    s.out.ShowPrompt(245);
    const std::string key = s.keys.InputHotkey("DWQ", "");
    if (key.empty()) return false;
    s.out.PrintNewLine();
    if (key == "Q") return true;
    bool carrier = true;
    if (key == "D" && deposit > 0) {
      std::optional<int> amount = AskAmount(s, 246, deposit, &carrier);
      if (!carrier) return false;
      if (!amount) continue;
      // Time runs on while the caller types. If 20 minutes were offered but 15 are left when the
      // answer arrives, 15 are moved.
      const int moved = std::min(*amount, std::max(s.keys.UpdateTimeLeft(), 0));
      if (moved < 1) continue;
      Update(s, [&](UserRecord& u) { u.timeBankMinutes = static_cast<int16_t>(u.timeBankMinutes + moved); });
      // The adjustment is part of the time left, so lowering it takes from the session what the
      // bank gained.
      ctx.timeAdjustment = static_cast<int16_t>(ctx.timeAdjustment - moved);
      ctx.promptArgument = FormatInteger(moved);
      s.out.ShowPrompt(247);
    } else if (key == "W" && withdrawal > 0) {
      std::optional<int> amount = AskAmount(s, 248, withdrawal, &carrier);
      if (!carrier) return false;
      if (!amount) continue;
      // Taken from what the file holds, so no minutes come out of nothing.
      int moved = 0;
      Update(s, [&](UserRecord& u) {
        moved = std::clamp<int>(*amount, 0, std::max<int>(u.timeBankMinutes, 0));
        u.timeBankMinutes = static_cast<int16_t>(u.timeBankMinutes - moved);
      });
      // Uses moved, not the amount asked for, so the session gains exactly what was taken off the
      // balance.
      ctx.timeAdjustment = static_cast<int16_t>(ctx.timeAdjustment + moved);
      ctx.promptArgument = FormatInteger(moved);
      s.out.ShowPrompt(249);
    }
  }
}

// Pairs a name with the record member that holds its colour code, so one loop can show all the
// colours and one assignment can change the chosen one.
struct ColorItem {
  const char* name;
  uint8_t UserRecord::*code;
};

// In the order the editor shows them (prompts 271..277).
constexpr std::array<ColorItem, 7> kColorItems = {{
    {"Base", &UserRecord::baseColorCode},
    {"Prompt", &UserRecord::promptColorCode},
    {"Input", &UserRecord::inputColorCode},
    {"Line", &UserRecord::lineColorCode},
    {"Pulldown Menu Text", &UserRecord::pulldownTextColorCode},
    {"Pulldown Menu Select", &UserRecord::pulldownSelectColorCode},
    {"Header", &UserRecord::headerColorCode},
}};

}  // namespace

// The smaller of the time left and the free space in the bank: with 25 minutes left, a limit of 60
// and 45 banked, 15 may go in. A negative time left or an overfull bank gives 0.
int TimeBankDepositLimit(int timeLeft, int limit, int banked) {
  return std::max(0, std::min(timeLeft, std::max(limit - banked, 0)));
}

// Withdrawn minutes lengthen the session, so they must fit before the next event: with 40 banked,
// an event in 30 minutes and 20 left, 10 may be taken. With no event due the whole balance is
// available.
int TimeBankWithdrawalLimit(int banked, int minutesToEvent, int timeLeft) {
  int w = banked;
  if (minutesToEvent != kNoEventDue) w = std::min(w, std::max(minutesToEvent - timeLeft, 0));
  return std::max(w, 0);
}

float ChargeRateFromCents(int32_t cents) {
  // 150 becomes 1.50. Anything below 0 or above 200 becomes 0 and is not cut to the nearest limit.
  return cents < 0 || cents > 200 ? 0.0f : static_cast<float>(cents) / 100.0f;
}

void EditColorSettings(CallerSession& s) {
  ChannelContext& ctx = s.ctx;
  CallerOutput& out = s.out;
  // Plain ASCII callers see no colours, so there is nothing to choose.
  if (ctx.emulation < kEmulationAnsi) return;
  while (true) {
    out.PrintText(ctx.baseColor);
    out.ClearScreen();
    out.ShowPrompt(270);
    for (size_t i = 0; i < kColorItems.size(); ++i) {
      const int code = ctx.currentUser.*kColorItems[i].code;
      // Codes are stored from 0 but shown and typed from 1, so code 0 appears as " 1".
      ctx.promptArgument = AlignRight(FormatInteger(code + 1), 2);
      out.ShowPrompt(271 + static_cast<int>(i));
      out.SetColor(code);
      out.ShowPrompt(279);
      // Ends the sample's colour before the next row is printed.
      out.PrintText(ctx.baseColor);
    }
    out.ShowPrompt(278);
    const std::string typed = s.keys.InputNumber("?Q", 7, "");
    if (!s.keys.CheckCarrier() || typed.empty() || typed == "Q") {
      out.PrintText(ctx.baseColor);
      return;
    }
    if (typed == "?") continue;
    const int item = ParseLeadingInteger(typed);
    if (item < 1 || item > 7) continue;
    const ColorItem& chosen = kColorItems[static_cast<size_t>(item - 1)];
    out.PrintText(ctx.baseColor);
    out.ClearScreen();
    ctx.promptArgument = chosen.name;
    out.ShowPrompt(280);
    const std::string chart = JoinPath(ctx.textDir, kColorChart);
    // The chart is optional; without the file the caller can still type a number.
    if (GetFileSize(chart) > 0) out.ShowTextFile(chart);
    const std::string color = s.keys.InputNumber("", 36, "--> ");
    if (!s.keys.CheckCarrier()) {
      out.PrintText(ctx.baseColor);
      return;
    }
    const int n = ParseLeadingInteger(color);
    // Other input keeps the colour and returns to the list.
    if (n >= 1 && n <= 36) {
      Update(s, [&](UserRecord& u) { u.*chosen.code = static_cast<uint8_t>(n - 1); });
      // Rebuilds the context's colour strings, so the next pass already prints in the new base
      // colour.
      Apply(s);
    }
  }
}

void EditAccountSettings(CallerSession& s, const SettingsHooks& hooks) {
  // Without a user number there is no record to edit.
  if (s.ctx.userNumber < 1) return;
  UserRecord fresh;
  // Picks up changes made to the file since logon; if it cannot be read, the session's copy is
  // used.
  if (ReadUserRecord(s, 0, fresh)) s.ctx.currentUser = fresh;
  while (true) {
    ShowMenu(s);
    const std::string key = s.keys.InputHotkey("123456789ABCDEFQ?", "");
    // An empty key is treated as a lost line.
    if (key.empty()) return;
    s.out.PrintNewLine();
    bool on = true;
    switch (key[0]) {
      case '1': on = ChooseTerminal(s); break;
      case '2': SetUserFlag(s, "X", "FF"); break;
      case '3': on = ChoosePageLength(s); break;
      case '4': on = ChangePassword(s); break;
      case '5': SetUserFlag(s, "A", "FF"); break;
      case '6': on = EditMacro(s, &UserRecord::macro1); break;
      case '7': on = EditMacro(s, &UserRecord::macro2); break;
      case '8': {
        // The old value is kept and put back, not simply set to 0, because the keys may have been
        // disabled already. Doing it here covers all the ways out of the colour editor.
        const int16_t was = s.ctx.sysopKeysDisabled;
        s.ctx.sysopKeysDisabled = 1;
        EditColorSettings(s);
        s.ctx.sysopKeysDisabled = was;
        Apply(s);  // each colour was written as it was chosen
        break;
      }
      case '9': SetUserFlag(s, "F", "FF"); break;
      case 'A': on = EditForwarding(s, hooks); break;
      case 'B':
        if (hooks.showAccessSummary) {
          hooks.showAccessSummary(s);
          // The menu clears the screen for these callers, which would wipe the summary before it
          // was read.
          if (s.ctx.emulation >= kEmulationAnsiEnhanced) s.out.PauseForMore("");
        }
        break;
      case 'C': on = EditCharges(s); break;
      case 'D': Update(s, [](UserRecord& u) { u.sortedFileList = u.sortedFileList ? 0 : 1; }); break;
      case 'E':
        if (s.ctx.mainConfig.timeBankLimit != 0) on = TimeBank(s);
        break;
      case 'F':
        Update(s, [](UserRecord& u) {
          // Steps 0, 1, 2 and back to 0; a value outside that range also goes to 0.
          u.fileListStyle = static_cast<int16_t>(u.fileListStyle >= 0 && u.fileListStyle < 2 ? u.fileListStyle + 1 : 0);
        });
        break;
      case 'Q': return;
      default: break;
    }
    // The flag keys and the plain updates leave on set, so the carrier is tested here for them.
    if (!on || !s.keys.CheckCarrier()) return;
  }
}

}  // namespace quorim::node
