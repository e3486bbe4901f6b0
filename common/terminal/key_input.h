// The one key source for a caller's session: bytes from the caller's line,
// keys typed ahead, the caller's two keyboard macros and the local console,
// with the sysop's function keys on the console. On top of it: waiting with
// the inactivity bell and time-out, the abort check of listings, hot keys,
// yes/no questions and number input.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/terminal/caller_output.h"
#include "common/terminal/session_time.h"
#include "common/records/user_record.h"
#include "platform/console.h"
#include "platform/line.h"

namespace quorim {

// Codes GetKey returns for the console's cursor keys.
namespace keycode {
inline constexpr int kHome = 250;
inline constexpr int kRight = 251;
inline constexpr int kLeft = 252;
inline constexpr int kDown = 253;
inline constexpr int kUp = 254;
inline constexpr int kPgUp = 21;
inline constexpr int kPgDn = 14;
inline constexpr int kIns = 15;
inline constexpr int kDel = 4;
inline constexpr int kEnd = 5;
}  // namespace keycode

// Where the key source reaches the rest of the node. Empty hooks do nothing
// unless noted.
struct KeyInputHooks {
  // Hangs the call up. Empty: DTR drops on the line.
  std::function<void()> hang_up;
  // Reads / writes the caller's record (the level keys). Empty: the
  // context's currentUser is used and kept.
  std::function<bool(UserRecord&)> read_user;
  std::function<bool(const UserRecord&)> write_user;
  // The sysop's status line. Empty: the output's DrawStatusLine on an
  // interactive console.
  std::function<void()> draw_status_line;
  std::function<void()> show_channel_messages;
  // A SYN from the graphical client: receive and serve one packet.
  std::function<void()> serve_client_packet;
  // Filled in by the node: the user editor, a door, the sysop's download of
  // any file, a script.
  std::function<void(int user_number)> run_user_editor;
  std::function<void(const std::string& command_line)> run_door;
  std::function<void()> download_any_file;
  std::function<void(const std::string& name)> run_script;
  // The interactive shell of the sysop's key. Empty: /bin/sh on the console.
  std::function<void()> run_shell;
  // Rereads the caller's record into the session after the user editor.
  std::function<void()> apply_user_settings;
};

class KeyInput {
 public:
  // Works on out's channel context: its line (serialHandle, may be null:
  // local console only), typeAhead, chatActive, chatStartMinute, wrapCarry,
  // lastTimeWarning, sysopKeysDisabled, the time fields, currentUser and
  // the settings of mainConfig. console may be null (headless). Installs
  // itself as out's key, abort and time-left hooks. Nothing is owned.
  KeyInput(Console* console, CallerOutput& out, KeyInputHooks hooks = {});

  CallerOutput& out() { return out_; }
  ChannelContext& context() { return ctx_; }
  KeyInputHooks& hooks() { return hooks_; }

  // True while the call is up (always for a local caller until hung up).
  bool CheckCarrier();
  // Hangs the call up (the hook, or DTR down) and marks the carrier gone.
  void HangUp();
  // Marks the call over without touching the line (a logoff on a line the
  // node was handed, whose owner hangs it up).
  void EndCall() { hung_up_ = true; }
  // A new call on the line (a node that waits for its callers serves many):
  // the last call's hang-up is forgotten.
  void BeginCall() { hung_up_ = false; }
  // Brings minutesOn and timeLeft up to date; returns timeLeft.
  int UpdateTimeLeft();

  // One key, or -1 when none came within 100 ms: the line and the console
  // are waited on together, so a key is returned as soon as it arrives.
  // Used-up time outside a chat: prompt 291 and a hang-up. Enter from the
  // line is 13 whichever way the client sends it: CR, CR LF, CR NUL, or a
  // lone LF (the LF of CR LF is dropped).
  int GetKey();
  // Waits for a key (the line and the console at once, waking at least
  // once a second). Remote callers hear a bell at half the inactivity time
  // and are hung up at the full time; a sysop key served meanwhile (a chat,
  // the shell) starts that time again. Returns 0 when the carrier is gone.
  int WaitForKey();
  // The first key typed ahead (removed), or -1.
  int TakeTypeAheadKey();
  // Takes one waiting key: Ctrl-C or Space aborts (prints "^C", sets the
  // output's abort flag, empties the type-ahead), Ctrl-S or P pauses, other
  // keys are typed ahead (at most 80).
  void CheckAbortKey();
  // One key out of allowed (compared upper-cased); empty on carrier loss.
  std::string InputHotkey(const std::string& allowed, const std::string& prompt);
  // "Y" or "N"; Enter gives the default. Empty on carrier loss.
  std::string AskYesNoDefaultNo(const std::string& prompt);
  std::string AskYesNoDefaultYes(const std::string& prompt);
  // Digits up to maximum (no leading 0; ends by itself when no further digit
  // fits), or one key of allowed. Empty on carrier loss. After a number that
  // ended by itself, one Enter typed within kSwallowEnterMs is dropped: the
  // caller's habit must not answer the next question.
  std::string InputNumber(const std::string& allowed, int maximum, const std::string& prompt);
  static constexpr int64_t kSwallowEnterMs = 1500;

  // Before the line goes to another program (a door): the rest of an Enter
  // the node has answered is taken off the line, so the program does not
  // read it as an empty line: the Enter after a number that ended by itself
  // (waited for within kSwallowEnterMs) and the LF or NUL after a CR
  // (waited for up to 100 ms, as a client may send it apart). A
  // different byte met on the way is kept as type-ahead for after the
  // program.
  void TakeEnterTail();

  // The set-up that hot keys, numbers and lines share: status line, the
  // prompt kept as the last prompt, channel messages, the input colour.
  void BeginInput(const std::string& prompt);

 private:
  // GetKey with a wait of up to wait_ms for a key.
  int NextKey(int64_t wait_ms);
  int HandleKey(int key);
  // One byte from the caller's line with the Enter rule of GetKey; -1 for
  // none (or a dropped LF), -2 when the line is gone.
  int ReadLineKey();
  // Waits until the line (with_line: a remote caller whose line is up) or
  // the console may have a key, or timeout_ms passes.
  void WaitForInput(bool with_line, int64_t timeout_ms);
  int HandleExtendedKey(int key);
  void ShowTime();
  void ChangeLevel(int delta);
  // The sysop's chat on F1: lines in mode "W" until F1 again.
  void Chat();
  // Shift-F1: the caller in the lower half, the sysop in the upper, until
  // ESC on the console.
  void SplitScreenChat();
  bool AskYesNo(bool default_yes, const std::string& prompt, std::string* answer);

  Line* line() { return ctx_.serialHandle.get(); }

  Console* console_;
  CallerOutput& out_;
  ChannelContext& ctx_;
  KeyInputHooks hooks_;
  bool in_abort_check_ = false;
  bool hung_up_ = false;
  int64_t sysop_keys_ = 0;  // sysop keys served, so waits know the caller was not idle
  bool after_cr_ = false;   // the last byte from the line was CR
  int64_t swallow_enter_until_ = -1;  // monotonic ms; -1: no Enter to drop
};

// A security level changed by the sysop's keys, kept within 0..255.
int AdjustSecurityLevel(int level, int delta);

}  // namespace quorim
