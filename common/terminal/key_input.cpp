/*
 * Merges the caller's line, typed-ahead characters and the console into one stream of keys, and
 * builds chats, hot keys, yes/no questions and number entry on it. NextKey is the centre: it
 * passes a raw key through HandleKey or HandleExtendedKey, which act on some keys themselves and
 * then give -1. WaitForKey repeats NextKey while it counts inactivity, and the question methods
 * loop on WaitForKey until a key fits. The constructor hooks this object into the output, so
 * printing can call back into key reading; in_abort_check_ stops the abort check from nesting. The
 * channel context is shared with the output, and hung_up_, after_cr_ and swallow_enter_until_
 * carry state from one key to the next.
 */
#include "common/terminal/key_input.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <random>
#include <vector>

#include "common/base/dates.h"
#include "common/terminal/line_input.h"
#include "platform/clock.h"
#include "platform/keys.h"

namespace quorim {

namespace {

// How long GetKey waits for a key before it reports none.
constexpr int64_t kKeyWaitMs = 100;

// Changes ASCII letters only, so 0, -1 and codes above 127 pass through as they are: 'b' (98)
// becomes 'B' (66).
int Upper(int k) { return (k >= 'a' && k <= 'z') ? k - 32 : k; }

// Pads on the left for clock times: 7 gives "07", 12 stays "12".
std::string TwoDigits(int n) {
  std::string s = std::to_string(n);
  return s.size() < 2 ? "0" + s : s;
}

}  // namespace

// The sum is made in int before it is clamped, so 253 + 5 = 258 ends as 255 and the result fits
// the record's int16_t field.
int AdjustSecurityLevel(int level, int delta) { return std::clamp(level + delta, 0, 255); }

// The hooks set here capture this, so the object must stay at its address and outlive any call the
// output makes through them.
KeyInput::KeyInput(Console* console, CallerOutput& out, KeyInputHooks hooks)
    : console_(console), out_(out), ctx_(out.context()), hooks_(std::move(hooks)) {
  out_.hooks().wait_for_key = [this] { return WaitForKey(); };
  out_.hooks().check_abort_key = [this] { CheckAbortKey(); };
  out_.hooks().time_left = [this] { return UpdateTimeLeft(); };
  // A script runner already set on the output wins; the one in hooks_ just fills a gap.
  if (!out_.hooks().run_script && hooks_.run_script) out_.hooks().run_script = hooks_.run_script;
  if (!hooks_.draw_status_line) {
    // A status line is for a sysop looking at the screen, not for a log.
    hooks_.draw_status_line = [this] {
      if (console_ != nullptr && console_->Interactive()) out_.DrawStatusLine();
    };
  }
}

// hung_up_ overrules the line: once it is set the call counts as over, even if the line still
// reports a carrier, until BeginCall clears it.
bool KeyInput::CheckCarrier() { return !hung_up_ && out_.Carrier(); }

// With a hang_up hook, DTR is left to the hook. With neither hook nor line, the flag alone ends
// the call, which is how a purely local session finishes.
void KeyInput::HangUp() {
  if (hooks_.hang_up) {
    hooks_.hang_up();
  } else if (line() != nullptr) {
    line()->SetDtr(false);
  }
  hung_up_ = true;
}

int KeyInput::UpdateTimeLeft() {
  UpdateContextTimeLeft(ctx_, CurrentMinuteOfDay());
  return ctx_.timeLeft;
}

int KeyInput::TakeTypeAheadKey() {
  if (ctx_.typeAhead.empty()) return -1;
  // The unsigned cast keeps characters 128 to 255 positive; as negative numbers they would look
  // like "no key".
  int k = static_cast<unsigned char>(ctx_.typeAhead[0]);
  ctx_.typeAhead.erase(0, 1);
  return k;
}

// CR gives 13 at once and sets after_cr_, so a following LF gives -1, while an LF without a CR
// before it gives 13. A read that brings nothing leaves after_cr_ alone, so an LF arriving much
// later is still dropped.
int KeyInput::ReadLineKey() {
  int b = line()->ReadByte(0);
  if (b < 0) return b;
  const bool lf_of_crlf = b == '\n' && after_cr_;
  after_cr_ = b == '\r';
  if (lf_of_crlf) return -1;
  return b == '\n' ? 13 : b;
}

void KeyInput::TakeEnterTail() {
  const int64_t until = swallow_enter_until_;
  bool want_cr = until >= 0;
  // Cleared before the early return below, so the pending Enter is forgotten for a local caller
  // too.
  swallow_enter_until_ = -1;
  Line* l = line();
  if (ctx_.localMode != 0 || l == nullptr) return;
  while (want_cr || after_cr_) {
    // A client's CR and its LF or NUL may come in two writes.
    const int64_t wait =
        want_cr ? std::max<int64_t>(0, until - Clock().MonotonicMs()) : kKeyWaitMs;
    const int b = l->ReadByte(wait);
    // after_cr_ stays set here, so an LF that comes after this wait is still dropped by the next
    // ReadLineKey.
    if (b < 0) return;
    if (b == '\r' && want_cr) {
      // The loop goes round once more for the byte behind this CR. After "1990" ended by itself,
      // CR LF is taken off in two rounds: CR here, then LF as the tail.
      want_cr = false;
      after_cr_ = true;
      continue;
    }
    const bool tail = (b == '\n' || b == 0) && after_cr_;
    after_cr_ = b == '\r';
    if (!tail) ctx_.typeAhead += static_cast<char>(b);
    return;
  }
}

int KeyInput::GetKey() { return NextKey(kKeyWaitMs); }

// Gives -1 for a timeout, a lost carrier and a key that was served or swallowed alike, possibly
// before wait_ms has passed. Callers must therefore check the carrier themselves and must not take
// -1 as proof that time went by.
int KeyInput::NextKey(int64_t wait_ms) {
  ChannelContext& s = ctx_;
  s.linesSincePause = 0;
  if (!CheckCarrier()) return -1;
  // Zero minutes left still lets the caller go on; the call ends below zero. An active chat
  // suspends this check.
  if (UpdateTimeLeft() < 0 && !ctx_.chatActive) {
    out_.ShowPrompt(291);
    HangUp();
    return -1;
  }
  int k = -1;
  // Typed-ahead characters skip HandleKey, so a macro's text cannot start another macro.
  if (!ctx_.typeAhead.empty()) {
    k = TakeTypeAheadKey();
  } else {
    // Nothing typed ahead: wait on the line and the console together, so a
    // key is taken the moment it arrives.
    const int64_t deadline = Clock().MonotonicMs() + wait_ms;
    // Both sources are polled without waiting, then waited on for what is left until the deadline.
    // A wake-up without a usable key, such as a dropped LF, does not lengthen the total wait, and
    // both sources are polled once more before the loop gives up.
    for (;;) {
      bool line_open = false;
      if (!s.localMode && line() != nullptr) {
        int b = ReadLineKey();
        if (b >= 0) {
          k = HandleKey(b);
          break;
        }
        line_open = b == -1;  // a dead line would wake the wait at once, for ever
      }
      int c = console_ != nullptr ? console_->ReadKey(0) : kNoKey;
      if (c != kNoKey) {
        k = IsExtendedKey(c) ? HandleExtendedKey(c) : HandleKey(c);
        break;
      }
      int64_t left = deadline - Clock().MonotonicMs();
      if (left <= 0) return -1;
      WaitForInput(line_open, left);
    }
  }
  // A timeout or a served key gives -1 and leaves the marker in place. If a number ended at 10000
  // ms, an Enter up to 11500 ms is dropped, but any other key returned first clears the marker.
  if (k >= 0 && swallow_enter_until_ >= 0) {
    const bool swallow = k == 13 && Clock().MonotonicMs() <= swallow_enter_until_;
    swallow_enter_until_ = -1;  // one Enter at most, and only the next key
    if (swallow) return -1;
  }
  return k;
}

void KeyInput::WaitForInput(bool with_line, int64_t timeout_ms) {
  // -1 stands for a source that is not to be waited on.
  const int sources[2] = {with_line && line() != nullptr ? line()->ReadableFd() : -1,
                          console_ != nullptr ? console_->ReadableFd() : -1};
  Clock().WaitAnyReadable(sources, timeout_ms);
}

int KeyInput::HandleKey(int key) {
  ChannelContext& s = ctx_;
  switch (key) {
    // For other emulations, 22 is an ordinary key and goes to the caller of NextKey.
    case 22:  // SYN: a packet from the graphical client follows
      if (s.emulation == kEmulationClient) {
        if (hooks_.serve_client_packet) hooks_.serve_client_packet();
        return -1;
      }
      return key;
    case 1:
    case 2: {
      // The macro replaces whatever was typed ahead. "HELLO" with trailing blanks gives 'H' now
      // and leaves "ELLO" for the next calls; an all-blank macro leaves nothing and gives -1.
      const std::string& m = key == 1 ? ctx_.currentUser.macro1 : ctx_.currentUser.macro2;
      size_t end = m.find_last_not_of(' ');
      ctx_.typeAhead = end == std::string::npos ? "" : m.substr(0, end + 1);
      return TakeTypeAheadKey();
    }
    case 20:  // DC4: the time
      ShowTime();
      return -1;
    default:
      return key;
  }
}

// The two prompts overwrite the last prompt, so it is saved first, then put back and printed again
// for the caller to go on answering. UpdateTimeLeft runs first because prompt 293 shows minutesOn.
void KeyInput::ShowTime() {
  ChannelContext& s = ctx_;
  UpdateTimeLeft();
  std::string saved = s.lastPrompt;
  LocalTime now = Clock().NowLocal();
  s.promptArgument = TwoDigits(now.hour) + ":" + TwoDigits(now.minute) + ":" +
                      TwoDigits(now.second) + " " + ctx_.mainConfig.timeZone + " " + LongDateOf(now);
  out_.ShowPrompt(292);
  s.promptArgument = std::to_string(ctx_.minutesOn);
  out_.ShowPrompt(293);
  s.lastPrompt = saved;
  out_.PrintText(s.promptColor + saved);
}

// Works on a copy: read, adjust, write, and only then the session. If the read or write hook
// fails, the session keeps its old level and does not drift from the stored record.
void KeyInput::ChangeLevel(int delta) {
  if (ctx_.userNumber <= 0) return;
  UserRecord rec = ctx_.currentUser;
  if (hooks_.read_user && !hooks_.read_user(rec)) return;
  rec.securityLevel = static_cast<int16_t>(AdjustSecurityLevel(rec.securityLevel, delta));
  if (hooks_.write_user && !hooks_.write_user(rec)) return;
  ctx_.currentUser = rec;
  ctx_.currentUser.securityLevel = rec.securityLevel;
}

int KeyInput::HandleExtendedKey(int key) {
  // This gate covers the cursor keys as well as the function keys, and a refused key does not
  // count in sysop_keys_.
  if ((ctx_.mainConfig.sysopKeysLocalOnly && ctx_.channel != 0) || ctx_.sysopKeysDisabled) return -1;
  // Counted before the key is served; WaitForKey compares the count before and after to restart
  // the inactivity time.
  ++sysop_keys_;
  ChannelContext& s = ctx_;
  auto status = [this] {
    if (hooks_.draw_status_line) hooks_.draw_status_line();
  };
  switch (key) {
    case key::kHome: return keycode::kHome;
    case key::kRight: return keycode::kRight;
    case key::kLeft: return keycode::kLeft;
    case key::kDown: return keycode::kDown;
    case key::kUp: return keycode::kUp;
    case key::kPgUp: return keycode::kPgUp;
    case key::kPgDn: return keycode::kPgDn;
    case key::kIns: return keycode::kIns;
    case key::kDel: return keycode::kDel;
    case key::kEnd: return keycode::kEnd;
    default: break;
  }
  // F1 both opens and closes the chat. The closing F1 arrives nested, through the InputLine that
  // Chat is running: it clears chatActive, and the 13 returned ends that line so Chat's loop can
  // stop.
  if (key == FunctionKey(1)) {
    if (ctx_.chatActive) {
      ctx_.chatActive = false;
      out_.ShowPrompt(295);
      ctx_.timeAdjustment += GetElapsedMinutes(CurrentMinuteOfDay(), ctx_.chatStartMinute);
      return 13;  // ends the chat line
    }
    Chat();
  } else if (key == FunctionKey(1, kModShift)) {
    if (!s.localMode && !ctx_.chatActive) SplitScreenChat();
  } else if (key == FunctionKey(2)) {
    out_.ShowPrompt(296);
    bool local = s.localMode;
    // While the editor runs, localMode makes NextKey ignore the caller's line, so the caller
    // cannot type into it. The old value is restored before the settings are applied.
    s.localMode = true;
    if (hooks_.run_user_editor) hooks_.run_user_editor(ctx_.userNumber);
    s.localMode = local;
    if (hooks_.apply_user_settings) hooks_.apply_user_settings();
    // Taken after apply_user_settings, so a daily limit changed in the editor counts at once and
    // shows in the status line drawn below.
    ctx_.minutesAllowed = ctx_.currentUser.dailyTimeLimit;
    out_.SendBackspaces(6);
    status();
  } else if (key == FunctionKey(3)) {
    ++ctx_.timeAdjustment;
    status();
  } else if (key == FunctionKey(3, kModShift)) {
    --ctx_.timeAdjustment;
    status();
  } else if (key == FunctionKey(4)) {
    ChangeLevel(5);
    status();
  } else if (key == FunctionKey(4, kModShift)) {
    ChangeLevel(-5);
    status();
  } else if (key == FunctionKey(5)) {
    out_.ShowPrompt(296);
    out_.ClearLocalScreen();
    if (hooks_.run_shell) {
      hooks_.run_shell();
    } else {
      out_.RunCommand("/bin/sh");
    }
    out_.ClearLocalScreen();
    out_.SendBackspaces(6);
  } else if (key == FunctionKey(5, kModShift)) {
    out_.ShowPrompt(296);
    out_.ClearLocalScreen();
    // An unset or empty COMSPEC falls back to /bin/sh.
    const char* comspec = std::getenv("COMSPEC");
    if (hooks_.run_door) hooks_.run_door(comspec != nullptr && *comspec ? comspec : "/bin/sh");
  } else if (key == FunctionKey(9)) {
    bool chat = ctx_.chatActive;
    // Marking a chat keeps NextKey from hanging up for used-up time during the download. The
    // former value is restored, as the key may be pressed inside a real chat.
    ctx_.chatActive = true;
    if (hooks_.download_any_file) hooks_.download_any_file();
    ctx_.chatActive = chat;
    out_.PrintNewLine();
    out_.PrintText(s.lastPrompt);
  } else if (key == FunctionKey(10)) {
    HangUp();
  } else if (key == FunctionKey(10, kModShift)) {
    std::random_device rd;
    std::mt19937 gen(rd());
    // 140 to 200 random bytes, written before HangUp because nothing reaches the caller once the
    // line is down. A local session skips the write.
    int count = std::uniform_int_distribution<int>(140, 200)(gen);
    std::string noise;
    for (int i = 0; i < count; ++i) {
      noise += static_cast<char>(std::uniform_int_distribution<int>(0, 255)(gen));
    }
    if (line() != nullptr && !s.localMode) line()->Write(noise);
    HangUp();
  } else if (key == FunctionKey(10, kModCtrl)) {
    out_.ShowPrompt(396);
    // Leaves the caller two seconds to read prompt 396 before the call ends.
    Clock().SleepMs(2000);
    HangUp();
  }
  return -1;
}

// Runs inside the NextKey call that saw F1, and its InputLine calls read keys through this same
// object. The loop ends when a nested F1 clears chatActive or the carrier goes.
void KeyInput::Chat() {
  ChannelContext& s = ctx_;
  // Taken before the chat's prompts, which end on a fresh line and so
  // clear the last prompt.
  std::string saved_prompt = s.lastPrompt;
  ctx_.chatActive = true;
  s.promptArgument = ctx_.mainConfig.sysopName;
  out_.ShowPrompt(294);
  ctx_.chatStartMinute = CurrentMinuteOfDay();
  int emulation = s.emulation;
  // Any emulation but plain ASCII is treated as ANSI for the length of the chat and restored
  // afterwards.
  if (s.emulation != kEmulationAscii) s.emulation = kEmulationAnsi;
  while (ctx_.chatActive && CheckCarrier()) {
    std::string mode = "W";
    InputLine(*this, mode, "~");
  }
  s.emulation = emulation;
  s.lastPrompt = saved_prompt;
  if (CheckCarrier()) out_.PrintText(s.promptColor + saved_prompt);
}

namespace {

// One half of the split-screen chat: ten lines from its first row.
struct ChatWindow {
  int first_row;
  // Starts with one empty line and never becomes empty, so lines.back() is valid throughout.
  std::vector<std::string> lines{std::string()};
};

}  // namespace

// Rules stand on rows 1, 12 and 23, with the sysop's window on rows 2 to 11 and the caller's on 13
// to 22. The loop reads both sources itself instead of through NextKey, so macros, function keys
// and the time limit have no effect until ESC or carrier loss.
void KeyInput::SplitScreenChat() {
  ChannelContext& s = ctx_;
  const std::string saved_prompt = s.lastPrompt;
  ctx_.chatActive = true;
  ctx_.chatStartMinute = CurrentMinuteOfDay();
  out_.ClearScreen();
  const std::string rule(80, '\xC4');
  auto centred = [&](int row, const std::string& name, const char* sgr) {
    out_.MoveCursor(row, 1);
    out_.PrintText(std::string("\x1b[0;37m") + rule);
    // A five-letter name starts at column (80 - 5) / 2 + 1 = 38; a name wider than the screen
    // starts at column 1.
    int col = std::max(1, (80 - static_cast<int>(name.size())) / 2 + 1);
    out_.MoveCursor(row, col);
    out_.PrintText(std::string(sgr) + name + "\x1b[0;37m");
  };
  centred(1, ctx_.mainConfig.sysopName, "\x1b[1;31m");
  out_.MoveCursor(12, 1);
  out_.PrintText(rule);
  centred(23, s.currentUser.handle, "\x1b[1;35m");
  ChatWindow windows[2] = {{2}, {13}};
  // Matches neither window, so the first key typed positions the cursor.
  int current = -1;
  // Puts the cursor behind the window's last line: with three lines, the last of them empty, the
  // lower window gives row 13 + 3 - 1 = 15, column 1.
  auto place = [&](ChatWindow& w) {
    int row = w.first_row + static_cast<int>(w.lines.size()) - 1;
    out_.MoveCursor(row, static_cast<int>(w.lines.back().size()) + 1);
  };
  auto new_line = [&](ChatWindow& w) {
    if (w.lines.size() == 10) {
      // Keep the last four lines at the top and go on below them.
      std::vector<std::string> keep(w.lines.end() - 4, w.lines.end());
      w.lines = keep;
      for (int i = 0; i < 10; ++i) {
        out_.MoveCursor(w.first_row + i, 1);
        out_.PrintText("\x1b[K" + (i < 4 ? keep[static_cast<size_t>(i)] : std::string()));
      }
    }
    w.lines.emplace_back();
    place(w);
  };
  auto type = [&](int which, int k) {
    ChatWindow& w = windows[which];
    // The cursor is moved just when the other side starts typing; otherwise it already stands
    // where the last character left it.
    if (current != which) {
      place(w);
      current = which;
    }
    std::string& line = w.lines.back();
    if (k == 8 || k == 127) {
      // Backspace works within the current line and does not reach back into the one above.
      if (!line.empty()) {
        line.pop_back();
        out_.PrintText("\b \b");
      }
      return;
    }
    if (k == 13) {
      new_line(w);
      return;
    }
    if (k < 32 || k > 255) return;
    // Wraps at 78 characters, moving the last word down if its blank is at index 40 or later. With
    // the blank at 70, the 7 characters after it are wiped by 7 backspaces and an erase to the
    // line's end, then printed on the new line. Without such a blank the line simply breaks.
    if (line.size() >= 78) {
      size_t blank = line.rfind(' ');
      std::string word;
      if (blank != std::string::npos && blank >= 40) {
        word = line.substr(blank + 1);
        line.resize(blank);
        out_.PrintText(std::string(word.size(), '\b') + "\x1b[K");
      }
      new_line(w);
      // new_line may reallocate the vector, so the reference line must not be used from here on;
      // back() is fetched anew.
      w.lines.back() = word;
      out_.PrintText(word);
    }
    w.lines.back() += static_cast<char>(k);
    out_.PrintText(std::string(1, static_cast<char>(k)));
  };
  while (CheckCarrier()) {
    bool any = false;
    bool line_open = false;
    if (line() != nullptr) {
      int b = ReadLineKey();
      if (b >= 0) {
        type(1, b);
        any = true;
      }
      line_open = b == -1;
    }
    int k = console_ != nullptr ? console_->ReadKey(0) : kNoKey;
    if (k == key::kEsc) break;
    if (k != kNoKey) any = true;
    if (k != kNoKey && !IsExtendedKey(k)) type(0, k);
    // Waits only after a round in which neither side had a key, so fast typing is taken without
    // delay.
    if (!any) WaitForInput(line_open, kKeyWaitMs);
  }
  out_.ClearScreen();
  out_.ShowPrompt(295);
  s.lastPrompt = saved_prompt;
  out_.PrintText(s.promptColor + saved_prompt);
  ctx_.chatActive = false;
  ctx_.timeAdjustment += GetElapsedMinutes(CurrentMinuteOfDay(), ctx_.chatStartMinute);
}

// Gives 0 when the call is over, but a NUL from the line is 0 as well, so callers pair the 0 with
// CheckCarrier.
int KeyInput::WaitForKey() {
  bool remote = !ctx_.localMode;
  int64_t last_second = Clock().MonotonicMs() / 1000;
  int count = 0;
  // Whole seconds, rounded down: 90 gives a bell at 45, while a limit of 1 gives 0 and no bell.
  int half = ctx_.mainConfig.inactivitySeconds / 2;
  bool bell_sent = false;
  for (;;) {
    // GetKey looks at the carrier first and gives -1 without it.
    int64_t sysop_keys = sysop_keys_;
    // Up to the next change of the second, which is all the inactivity
    // count needs: an idle caller costs one wake-up a second.
    int k = NextKey(1000 - Clock().MonotonicMs() % 1000);
    if (k >= 0) return k;
    if (!CheckCarrier()) break;
    if (sysop_keys != sysop_keys_) {
      // A chat, a shell or the user editor may have taken minutes: the
      // caller was not idle meanwhile, so the inactivity time starts again.
      last_second = Clock().MonotonicMs() / 1000;
      count = 0;
      bell_sent = false;
    }
    if (remote && ctx_.mainConfig.inactivitySeconds > 0) {
      int64_t sec = Clock().MonotonicMs() / 1000;
      if (sec != last_second) {
        // Adds the seconds that really passed, so a late wake-up does not stretch the limit.
        count += static_cast<int>(sec - last_second);
        last_second = sec;
        // One bell when half the time has passed; the time-out comes at the
        // full time (the bell's second is not counted twice).
        if (!bell_sent && half > 0 && count >= half && count < ctx_.mainConfig.inactivitySeconds) {
          if (line() != nullptr) line()->Write("\x07");
          bell_sent = true;
        }
        if (count >= ctx_.mainConfig.inactivitySeconds) {
          HangUp();
          break;
        }
      }
    }
  }
  return 0;
}

// Looks at one source, the line for a remote caller and the console otherwise, so sysop keys
// pressed during a remote caller's listing stay queued for NextKey.
void KeyInput::CheckAbortKey() {
  ChannelContext& s = ctx_;
  s.abortFlag = false;
  // The pause below waits for a key and may print meanwhile, which can call this check again
  // through the output's hook; the flag makes that inner call return.
  if (in_abort_check_ || !CheckCarrier()) return;
  int k = -1;
  if (!s.localMode && line() != nullptr) {
    k = ReadLineKey();
  } else if (console_ != nullptr) {
    k = console_->ReadKey(0);
    if (IsExtendedKey(k)) k = -1;
  }
  if (k < 0) return;
  in_abort_check_ = true;
  auto abort = [&] {
    // Zeroed before the print so "^C" does not meet a full page count, and again after it to drop
    // what the print added.
    s.linesSincePause = 0;
    out_.PrintLine("^C");
    s.linesSincePause = 0;
    s.abortFlag = true;
    ctx_.typeAhead.clear();
  };
  if (k == 3 || k == ' ') {
    abort();
  } else if (k == 19 || k == 'P' || k == 'p') {
    // The key that ends a pause is used up: after "pq" the listing goes on and 'q' is not typed
    // ahead.
    if (WaitForKey() == 3) abort();
  } else if (ctx_.typeAhead.size() < 80) {
    ctx_.typeAhead += static_cast<char>(k);
  }
  in_abort_check_ = false;
}

void KeyInput::BeginInput(const std::string& prompt) {
  ChannelContext& s = ctx_;
  if (!s.localMode && s.emulation != kEmulationAnsiEnhanced && hooks_.draw_status_line) {
    hooks_.draw_status_line();
  }
  s.linesSincePause = 0;
  // An empty prompt leaves lastPrompt as it was, for callers such as AskYesNo that have printed
  // the question already.
  if (!prompt.empty()) {
    out_.PrintText(s.promptColor + prompt);
    s.lastPrompt = s.promptColor + prompt + s.inputColor;
  }
  if (hooks_.show_channel_messages) hooks_.show_channel_messages();
  // Sent again because the channel messages may have changed the colour.
  out_.PrintText(s.inputColor);
}

// Letters in allowed must be upper case, since the key is raised before the comparison: with
// "ABQ", a typed 'b' gives "B". Keys that do not fit are ignored without an echo.
std::string KeyInput::InputHotkey(const std::string& allowed, const std::string& prompt) {
  ChannelContext& s = ctx_;
  BeginInput(prompt);
  std::string result;
  while (true) {
    int k = WaitForKey();
    if (k == 0 && !CheckCarrier()) break;  // a key came with the carrier up
    k = Upper(k);
    if (k > 0 && k < 256 && allowed.find(static_cast<char>(k)) != std::string::npos) {
      result = std::string(1, static_cast<char>(k));
      break;
    }
  }
  // The exact list "YN\r" marks a call from AskYesNo, which shows the answer through its own
  // prompt, so the key is not echoed here.
  if (!result.empty() && allowed != "YN\r") out_.PrintText(result + s.baseColor);
  s.lastPrompt.clear();
  return result;
}

bool KeyInput::AskYesNo(bool default_yes, const std::string& prompt, std::string* answer) {
  ChannelContext& s = ctx_;
  if (!prompt.empty()) out_.PrintText(s.promptColor + prompt);
  out_.ShowPrompt(default_yes ? 86 : 87);
  std::string r = InputHotkey("YN\r", "");
  // InputHotkey gives an empty string just for a lost carrier; Enter arrives as "\r" and is turned
  // into the default below.
  if (r.empty()) {
    answer->clear();
    return false;
  }
  if (r == "\r") r = default_yes ? "Y" : "N";
  out_.ShowPrompt(r == "Y" ? 88 : 89);
  out_.PrintNewLine();
  *answer = r;
  return true;
}

std::string KeyInput::AskYesNoDefaultNo(const std::string& prompt) {
  std::string a;
  AskYesNo(false, prompt, &a);
  return a;
}

std::string KeyInput::AskYesNoDefaultYes(const std::string& prompt) {
  std::string a;
  AskYesNo(true, prompt, &a);
  return a;
}

std::string KeyInput::InputNumber(const std::string& allowed, int maximum,
                                  const std::string& prompt) {
  ChannelContext& s = ctx_;
  BeginInput(prompt);
  std::string digits;
  std::string result;
  while (true) {
    int k = WaitForKey();
    if (k == 0 && !CheckCarrier()) {
      s.lastPrompt.clear();
      return digits;
    }
    if (k >= '0' && k <= '9') {
      // A leading zero is ignored, so the number 0 cannot be entered.
      if (digits.empty() && k == '0') continue;
      int64_t v = std::stoll(digits + static_cast<char>(k));
      // A digit that would pass the maximum is ignored without an echo. As digits never exceeds an
      // int, neither stoll nor v * 10 below can overflow.
      if (v > maximum) continue;
      digits += static_cast<char>(k);
      out_.PrintText(std::string(1, static_cast<char>(k)));
      // Ends once no further digit can fit. With a maximum of 25, '3' ends at once because 30 is
      // too large, while '2' waits because 20 still fits.
      if (static_cast<int64_t>(maximum) < v * 10) {
        result = digits;
        swallow_enter_until_ = Clock().MonotonicMs() + kSwallowEnterMs;
        break;
      }
      continue;
    }
    if (k == 8 || k == 127) {
      if (!digits.empty()) {
        digits.pop_back();
        out_.SendBackspaces(1);
      }
      continue;
    }
    // Enter on an empty field falls through to the allowed check, so it counts only if allowed
    // contains "\r".
    if (k == 13 && !digits.empty()) {
      result = digits;
      break;
    }
    k = Upper(k);
    if (k > 0 && k < 256 && allowed.find(static_cast<char>(k)) != std::string::npos) {
      result = std::string(1, static_cast<char>(k));
      if (k != 13) out_.PrintText(result);
      break;
    }
  }
  // After "/" the cursor stays on the prompt's line, so what follows can continue there.
  if (result != "/") {
    out_.PrintText(s.baseColor);
    out_.PrintNewLine();
  }
  s.lastPrompt.clear();
  return result;
}

}  // namespace quorim
