// Everything a caller sees: text with in-band colour codes (ANSI for colour
// terminals, nothing for plain-text callers), numbered prompts with their
// macros, menu and art files chosen by terminal type, the page pause, and a
// copy of all of it on the local console. Bytes go to the line as they are
// (CP437); the console copy renders them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/context/channel_context.h"
#include "common/terminal/color_codes.h"
#include "common/terminal/prompt_text.h"
#include "platform/console.h"
#include "platform/line.h"

namespace quorim {

// Terminal types (the caller's emulation).
enum Emulation : int {
  kEmulationAscii = 0,
  kEmulationAnsi = 1,
  kEmulationAnsiEnhanced = 2,
  kEmulationRip = 3,
  kEmulationClient = 4,  // the graphical client (TWC)
};

// The text directory's files: menus, art, text files, prompt files. The
// real ones are found without regard to case.
class TextFiles {
 public:
  virtual ~TextFiles() = default;
  // -1 when the directory does not exist, 0 when the file is missing or
  // empty, else its size.
  virtual int64_t Size(const std::string& path) = 0;
  virtual std::optional<std::string> Read(const std::string& path) = 0;
};
TextFiles& RealTextFiles();

// What the output needs from the rest of the caller's session. Empty hooks
// do the plain thing noted.
struct CallerOutputHooks {
  // Waits for a key and returns it; 0 when the carrier is lost. Empty: a
  // byte from the line (Enter at the local console).
  std::function<int()> wait_for_key;
  // After each PrintLine: takes a waiting key, handles abort and pause, and
  // sets the session's abort flag. Empty: nothing.
  std::function<void()> check_abort_key;
  // A prompt line "!name". Empty: nothing.
  std::function<void(const std::string&)> run_script;
  // Brings the time left up to date and returns it in minutes ("%tl").
  std::function<int()> time_left;
  // Sends a file to the graphical client as one file packet.
  std::function<void(const std::string&)> send_client_file;
  // A line for the system log.
  std::function<void(const std::string&)> system_log;
};

class CallerOutput {
 public:
  // Works on the process's context: its caller line (serialHandle, may be
  // null: the local console only), terminal type, colours, page length and
  // the output state it keeps (currentColor, linesSincePause, lastPrompt,
  // promptArgument, abortFlag, ripResetLine, rotatingPromptIndex). console
  // may be null (no local copy). Nothing is owned.
  CallerOutput(ChannelContext& ctx, Console* console, TextFiles& files = RealTextFiles(),
               CallerOutputHooks hooks = {});

  ChannelContext& context() { return ctx_; }
  PromptStore& prompts() { return prompts_; }
  CallerOutputHooks& hooks() { return hooks_; }

  // True while the caller is there (always for the local console).
  bool Carrier();

  // Text without a line end; colour codes are applied. Nothing once the
  // carrier is gone.
  void PrintText(std::string_view text);
  // PrintText + CR LF, page counting, then the abort check.
  void PrintLine(std::string_view text);
  // CR LF with page counting.
  void PrintNewLine();
  // The shortest change to colour n (see ColorChangeSequence); nothing for
  // ASCII callers.
  void SetColor(int n);
  void ClearScreen();
  void ClearLocalScreen();
  void MoveCursor(int row, int column);
  void SendBackspaces(int count);
  void PrintCentered(std::string_view text);
  void PrintSeparator(int width);
  // The "more" pause: prompt 19 (or text), a key, the prompt rubbed out.
  void PauseForMore(std::string_view text);

  // Loads file_name from the text directory (and CLRSCRN.RIP's first line
  // as the RIP reset line). False, with the prompts kept, when the file is
  // missing, empty or not a prompt file; the argument is then cleared.
  bool LoadPromptFile(const std::string& file_name);
  // Shows prompt n (1..500; others show nothing).
  void ShowPrompt(int n);
  // Prompts 422..425 in turn, starting at 423.
  void ShowRotatingPrompt();
  // The menu set base from the text directory, in the caller's terminal
  // form (.TWC, .RIP, .MNU, .ANS or .ASC); "!nnn" lines only to level nnn.
  void ShowMenuFile(const std::string& base);
  // A text file line by line; a missing one says so and is logged.
  void ShowTextFile(const std::string& path);
  // The editor's lines textLines 1..textLineCount; numbered lines get "n:"
  // and are cut to 75.
  void ListTextBuffer(bool numbered);
  // Lists the networks that have something to show: their system id
  // (NET.<n> in dataDir, "systemid=" line) or, for a selection, their
  // gateway (GATEWAY.<n>: "name*<network>"). A numbered selection hides
  // networks of type 2 and 5, and from callers below 255 the networks
  // whose letter is neither "-" nor among the caller's flag letters. Returns how many
  // were listed. Texts from those files are filtered as network text.
  int ListNetworks(bool numbered, bool for_selection);
  // The sysop's status line on the local console only (after the time
  // left is brought up to date).
  void DrawStatusLine();
  // Runs sysop command text through /bin/sh and waits; returns its status.
  int RunCommand(const std::string& command);

  // The key a pause waits for (the hook, or a byte from the line).
  int WaitForKey();
  // The caller's highlight and line colour codes (empty for ASCII callers).
  std::string HighlightColor() const;
  std::string LineColor() const;

 private:
  void Send(std::string_view bytes);  // to the console copy and the line
  void CountLine();
  void ShowFileLines(const std::string& bytes, bool menu);
  std::string TextPath(const std::string& name) const;

  Line* line() const { return ctx_.serialHandle.get(); }
  bool Local() const { return ctx_.localMode != 0 || line() == nullptr; }
  ColorAttr Current() const;
  void SetCurrent(const ColorAttr& c);

  ChannelContext& ctx_;
  Console* console_;
  TextFiles& files_;
  CallerOutputHooks hooks_;
  PromptStore prompts_;
  bool pausing_ = false;
  bool pause_off_ = false;  // replacement files are shown without pauses
};

// Colour code (n + 6) mod 8, then network n's name (network_names is
// indexed 0..count, entry 0 unused; n outside 1..count: "DIRECTlink"),
// colour code 0, and blanks up to 12 name characters.
std::string FormatNetworkName(int n, const std::vector<std::string>& network_names);

// The colour table as colour-code entries.
ColorPalette PaletteFromColorTable(const ColorTable& table);

// Splits file bytes into lines at CR LF, LF or CR; a final Ctrl-Z and a
// missing last line end are accepted.
std::vector<std::string> SplitTextLines(std::string_view bytes);

}  // namespace quorim
