/*
 * Sends the session's text to the caller's line and the local console, and shows prompts, menus
 * and text files in the form the caller's emulation takes. Text goes through PrintText, which
 * splits it at color codes, and on to Send, which writes the bytes; PrintLine adds the line end
 * and the count that may start a pause. The current color, the line count and the last prompt live
 * in the channel context, so they are shared with whatever else uses it. ShowPrompt takes its
 * texts from what LoadPromptFile loaded. The status line and RunCommand write to the console
 * directly.
 */
#include "common/terminal/caller_output.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <iterator>

#include "common/terminal/prompt_file.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace quorim {

namespace {

class RealFiles : public TextFiles {
 public:
  // Tells three cases apart: a positive size for a file with contents, 0 for an empty or missing
  // file in a directory that exists, and -1 when the directory is not found either. ShowTextFile
  // depends on the difference between 0 and -1.
  int64_t Size(const std::string& path) override {
    std::optional<std::string> found = FindExisting(path);
    if (found) return std::max<int64_t>(FileSize(*found), 0);
    size_t slash = path.rfind('/');
    // Keeping the slash makes the directory of "/x" come out as "/" and not as an empty name.
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::optional<std::string> found_dir = FindExisting(dir);
    struct stat st;
    if (!found_dir || stat(found_dir->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
    return 0;
  }
  std::optional<std::string> Read(const std::string& path) override {
    std::optional<std::string> found = FindExisting(path);
    if (!found) return std::nullopt;
    std::ifstream in(*found, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};

// Escape sequences of any kind, for callers whose terminal shows none.
std::string WithoutEscapes(std::string_view bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != 27) {
      out += bytes[i];
      continue;
    }
    if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
      // The sequence ends at the first byte from 0x40 to 0x7e, and the outer loop then steps past
      // it: "a\x1b[1;31mb" becomes "ab". An unfinished sequence is dropped to the end of the text.
      size_t j = i + 2;
      while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7e)) ++j;
      i = j;
    } else {
      // Other escapes are taken as two bytes long, so the byte after ESC goes too.
      ++i;
    }
  }
  return out;
}

// Pads only: 1234 in a width of 3 stays four characters and pushes the columns after it.
std::string RightAligned(int64_t v, size_t width) {
  std::string s = std::to_string(v);
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  return s;
}

// Cuts or pads, so the result is exactly width characters long.
std::string Field(std::string_view v, size_t width) {
  std::string s(v.substr(0, width));
  s.resize(width, ' ');
  return s;
}

}  // namespace

TextFiles& RealTextFiles() {
  static RealFiles files;
  return files;
}

// CR, LF and CRLF each end a line: "a\r\n\nb" gives "a", "" and "b". One final 0x1a, the DOS
// end-of-file mark, is removed first, and text that ends with a line end yields no extra empty
// line.
std::vector<std::string> SplitTextLines(std::string_view bytes) {
  if (!bytes.empty() && bytes.back() == '\x1a') bytes.remove_suffix(1);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c != '\r' && c != '\n') continue;
    lines.emplace_back(bytes.substr(start, i - start));
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < bytes.size()) lines.emplace_back(bytes.substr(start));
  return lines;
}

// Names are used from index 1; a number outside the list gets the fixed name instead.
std::string FormatNetworkName(int n, const std::vector<std::string>& network_names) {
  std::string name = n >= 1 && static_cast<size_t>(n) < network_names.size()
                         ? network_names[static_cast<size_t>(n)]
                         : "DIRECTlink";
  // Adding 8 and taking the remainder again keeps the color within 0 to 7 for negative numbers
  // too: -8 gives -2, then 6. Network 1 gets 7 and network 2 gets 0.
  int color = ((n + 6) % 8 + 8) % 8;
  std::string out = MakeColorCode(color) + name + MakeColorCode(0);
  // The padding is measured on the name alone, since the color codes take up no columns. Longer
  // names are not cut.
  if (name.size() < 12) out.append(12 - name.size(), ' ');
  return out;
}

ColorPalette PaletteFromColorTable(const ColorTable& table) {
  ColorPalette p{};
  for (int n = 1; n <= kColorCodes; ++n) {
    ColorEntry e = table.Entry(n);
    p[static_cast<size_t>(n)] = ColorAttr{e.intensity, e.foreground, e.background};
  }
  return p;
}

CallerOutput::CallerOutput(ChannelContext& ctx, Console* console, TextFiles& files,
                           CallerOutputHooks hooks)
    : ctx_(ctx), console_(console), files_(files), hooks_(std::move(hooks)) {}

// A local session, or a stored value of 1, counts as connected without asking the line. With no
// line the stored value decides. Otherwise the line is asked and the answer is stored as -1 or 0;
// storing 1 would stop later calls from asking again.
bool CallerOutput::Carrier() {
  if (ctx_.localMode != 0 || ctx_.carrier == 1) return true;
  if (line() == nullptr) return ctx_.carrier != 0;
  bool up = line()->Carrier();
  ctx_.carrier = up ? -1 : 0;
  return up;
}

ColorAttr CallerOutput::Current() const {
  // currentColor holds foreground, background and intensity in that order, while ColorAttr starts
  // with intensity. SetCurrent must keep the same mapping.
  return ColorAttr{ctx_.currentColor[2], ctx_.currentColor[0], ctx_.currentColor[1]};
}

void CallerOutput::SetCurrent(const ColorAttr& c) {
  ctx_.currentColor = {static_cast<int16_t>(c.foreground), static_cast<int16_t>(c.background),
                       static_cast<int16_t>(c.intensity)};
}

std::string CallerOutput::HighlightColor() const {
  return ctx_.emulation == kEmulationAscii ? "" : MakeColorCode(ctx_.currentUser.headerColorCode);
}

std::string CallerOutput::LineColor() const {
  return ctx_.emulation == kEmulationAscii ? "" : MakeColorCode(ctx_.currentUser.lineColorCode);
}

// The console gets the bytes unchanged, before the check for a local session, which has no line to
// write to. Escape sequences are removed only from what goes down the line to an ASCII caller.
void CallerOutput::Send(std::string_view bytes) {
  if (bytes.empty()) return;
  if (console_ != nullptr) console_->Write(bytes);
  if (Local()) return;
  if (ctx_.emulation == kEmulationAscii && bytes.find('\x1b') != std::string_view::npos) {
    line()->Write(WithoutEscapes(bytes));
  } else {
    line()->Write(std::string(bytes));
  }
}

void CallerOutput::PrintText(std::string_view text) {
  if (!Carrier()) return;
  while (!text.empty()) {
    size_t code = text.find(kColorCodeLead);
    Send(text.substr(0, code));
    if (code == std::string_view::npos) break;
    // A code is the lead byte and one byte after it. A lead byte at the very end has no code and
    // is dropped, which is why the step below is capped at the text's size.
    if (code + 1 < text.size()) SetColor(ColorCodeNumber(static_cast<unsigned char>(text[code + 1])));
    text.remove_prefix(std::min(text.size(), code + 2));
  }
}

// Zero or less resets the terminal and the tracked color together. A higher number sends the
// sequence that leads from the tracked color to the new one, so the tracked color must match what
// the terminal shows. For ASCII callers nothing is sent or tracked.
void CallerOutput::SetColor(int n) {
  if (ctx_.emulation == kEmulationAscii) return;
  if (n <= 0) {
    SetCurrent(ColorAttr{});
    PrintText("\x1b[0m");
    return;
  }
  ColorAttr current = Current();
  std::string seq = ColorChangeSequence(n, PaletteFromColorTable(ctx_.colorTable), &current);
  SetCurrent(current);
  if (!seq.empty() && Carrier()) Send(seq);
}

void CallerOutput::CountLine() {
  // PauseForMore prints lines itself, and pausing_ keeps those from starting a pause within the
  // pause. A page length of 0 turns paging off.
  if (ctx_.linesPerPage == 0 || pausing_ || pause_off_) return;
  if (++ctx_.linesSincePause >= ctx_.linesPerPage) {
    ctx_.linesSincePause = 0;
    PauseForMore("");
    ctx_.linesSincePause = 0;
  }
}

void CallerOutput::PrintLine(std::string_view text) {
  PrintText(text);
  PrintText("\r\n");
  CountLine();
  // Runs after any pause, and PrintNewLine leaves it out. The listing loops test abortFlag right
  // after each PrintLine.
  if (hooks_.check_abort_key) hooks_.check_abort_key();
}

void CallerOutput::PrintNewLine() {
  PrintText("\r\n");
  CountLine();
}

// Returns the key, or 0 once the line is lost. Without a hook a local session gets 13, a carriage
// return, at once, so a pause does not block there.
int CallerOutput::WaitForKey() {
  if (hooks_.wait_for_key) return hooks_.wait_for_key();
  if (Local()) return 13;
  while (true) {
    int b = line()->ReadByte(1000);
    if (b >= 0) return b;
    // A read that brought no byte is repeated as long as the carrier holds; -2 ends the wait
    // without asking.
    if (b == -2 || !line()->Carrier()) return 0;
  }
}

// Shows a prompt, waits for a key and then wipes the prompt with backspaces. RIP and client
// callers get prompt 19 whatever text was passed, and key 24 does not end their wait; for RIP the
// reset line takes the place of the backspaces. Others see the given text, or prompt 19 when it is
// empty.
void CallerOutput::PauseForMore(std::string_view text) {
  pausing_ = true;
  if (ctx_.emulation == kEmulationRip || ctx_.emulation == kEmulationClient) {
    ShowPrompt(19);
    while (Carrier()) {
      int key = WaitForKey();
      if (key != 24) break;
    }
    if (ctx_.emulation == kEmulationRip) {
      PrintLine(ctx_.ripResetLine);
    } else if (!ctx_.lastPrompt.empty() && Carrier()) {
      SendBackspaces(VisibleLength(ctx_.lastPrompt));
    }
  } else {
    if (text.empty()) {
      ShowPrompt(19);
    } else {
      PrintText(text);
      ctx_.lastPrompt = std::string(text);
    }
    WaitForKey();
    if (!ctx_.lastPrompt.empty() && Carrier()) SendBackspaces(VisibleLength(ctx_.lastPrompt));
  }
  pausing_ = false;
}

void CallerOutput::ClearScreen() {
  SetColor(0);
  if (ctx_.emulation == kEmulationAscii) {
    PrintText("\x0c");  // form feed: the plain-text terminal's clear
  } else {
    PrintText(ctx_.baseColor + "\x1b[2J\x1b[H");  // not every terminal homes on a clear
  }
  // A cleared screen starts a new page. The RIP reset line below goes through PrintText and so is
  // not counted.
  ctx_.linesSincePause = 0;
  if (ctx_.emulation == kEmulationRip) PrintText(ctx_.ripResetLine + "\r\n");
}

// Goes straight to the console, so the caller's screen, the tracked color and the line count stay
// as they are.
void CallerOutput::ClearLocalScreen() {
  if (console_ != nullptr) console_->Write("\x1b[2J\x1b[1;1H\x1b[0;37;40m");
}

// Row and column count from 1. For an ASCII caller Send strips the sequence from the line, while
// the console cursor still moves.
void CallerOutput::MoveCursor(int row, int column) {
  PrintText("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
}

void CallerOutput::SendBackspaces(int count) {
  if (count <= 0) return;
  std::string s;
  // A backspace only moves the cursor, so each step also overwrites the character with a blank and
  // moves back again.
  for (int i = 0; i < count; ++i) s += "\b \b";
  PrintText(s);
}

void CallerOutput::PrintCentered(std::string_view text) {
  // A text of 20 visible characters gets (80 - 20) / 2 - 1 = 29 blanks; from 78 characters on it
  // gets none.
  int pad = (80 - VisibleLength(text)) / 2 - 1;
  PrintLine(std::string(static_cast<size_t>(std::max(pad, 0)), ' ') + std::string(text));
}

void CallerOutput::PrintSeparator(int width) {
  if (ctx_.emulation == kEmulationAscii) {
    PrintNewLine();
    return;
  }
  // The size check makes sure there is a code byte to read at index 1; an empty color is skipped.
  if (LineColor().size() == 2) SetColor(ColorCodeNumber(static_cast<unsigned char>(LineColor()[1])));
  PrintLine(std::string(static_cast<size_t>(std::max(width, 0)), '\xc4') + ctx_.baseColor);
}

std::string CallerOutput::TextPath(const std::string& name) const { return ctx_.textDir + name; }

// The RIP reset line is loaded first and does not affect the result, so it can change even when
// this returns false. ClearScreen and PauseForMore send it later. When no prompts are loaded, the
// pending prompt argument is dropped.
bool CallerOutput::LoadPromptFile(const std::string& file_name) {
  std::string reset = TextPath("CLRSCRN.RIP");
  if (files_.Size(reset) > 0) {
    std::optional<std::string> bytes = files_.Read(reset);
    std::vector<std::string> lines = SplitTextLines(bytes.value_or(""));
    if (!lines.empty()) ctx_.ripResetLine = lines[0];
  }
  std::string path = TextPath(file_name);
  if (files_.Size(path) > 0) {
    std::optional<std::string> bytes = files_.Read(path);
    if (bytes && prompts_.Load(*bytes)) return true;
  }
  ctx_.promptArgument.clear();
  return false;
}

void CallerOutput::ShowPrompt(int n) {
  if (n < 1 || n > kMaxPrompts) return;
  std::string_view text = prompts_.Text(n);
  PromptMacros m;
  // The argument serves one prompt only. The clear is needed because a moved-from string may still
  // hold text.
  m.argument = std::move(ctx_.promptArgument);
  ctx_.promptArgument.clear();
  m.handle = ctx_.currentUser.handle;
  m.topic = ctx_.topic;
  m.subtopic = ctx_.subtopic;
  m.function_block = ctx_.functionBlockName;
  m.time_left = hooks_.time_left;
  m.prompt_color = ctx_.promptColor;
  m.base_color = ctx_.baseColor;
  m.highlight_color = HighlightColor();
  m.line_color = LineColor();

  if (ctx_.emulation == kEmulationRip || ctx_.emulation == kEmulationClient) {
    std::string file = TextPath("R" + std::to_string(n) +
                                (ctx_.emulation == kEmulationRip ? ".RIP" : ".TWC"));
    // A nonempty screen file, such as R19.RIP for prompt 19, replaces the usual expansion;
    // otherwise the prompt is shown as text below.
    if (files_.Size(file) > 0) {
      std::string plain = PlainPromptLine(text, m);
      std::optional<std::string> bytes = files_.Read(file);
      bool wait = false;
      // Paging is off while the screen is sent. The earlier value is put back afterwards, not
      // simply false, so a caller that had already turned paging off keeps it off.
      bool was_off = pause_off_;
      pause_off_ = true;
      for (std::string& line : SplitTextLines(bytes.value_or(""))) {
        // A line with just "*" is not sent; it asks for a key after the whole file.
        if (line == "*") {
          wait = true;
          continue;
        }
        // Each line's first "%%text%%": a RIP or client screen may show the
        // text in several places.
        if (size_t at = line.find("%%text%%"); at != std::string::npos) {
          line.replace(at, 8, plain);
        }
        PrintLine(line);
      }
      pause_off_ = was_off;
      // Prompt 291 does not wait even when its file asks for it. Key 24 is passed over, as in
      // PauseForMore.
      if (wait && n != 291) {
        while (Carrier() && WaitForKey() == 24) {
        }
      }
      return;
    }
  }

  for (const PromptLine& line : ExpandPrompt(text, m)) {
    switch (line.kind) {
      case PromptLineKind::kShowFile: {
        const std::string& name = line.text;
        // A name with a dot is a single file, taken from the text directory unless it brings its
        // own path. A name without one is a menu, whose extension ShowMenuFile picks by emulation.
        if (name.find('.') != std::string::npos) {
          bool own_path = name.find_first_of("\\/:") != std::string::npos;
          ShowTextFile(own_path ? FromOutsidePath(name) : TextPath(name));
        } else {
          ShowMenuFile(name);
        }
        break;
      }
      case PromptLineKind::kRunScript:
        if (hooks_.run_script) hooks_.run_script(line.text);
        break;
      case PromptLineKind::kText:
        if (line.line_end) {
          PrintLine(line.text);
        } else {
          PrintText(line.text);
        }
        // PauseForMore measures this to wipe the prompt; after several lines it holds the last.
        ctx_.lastPrompt = line.text;
        break;
    }
  }
}

void CallerOutput::ShowRotatingPrompt() {
  // The index moves before the prompt is shown, so starting from 0 the order is 423, 424, 425,
  // 422.
  ctx_.rotatingPromptIndex = (ctx_.rotatingPromptIndex + 1) % 4;
  ShowPrompt(422 + ctx_.rotatingPromptIndex);
}

// In a menu, "!050Text" shows "Text" to callers of level 50 or higher, and the line is left out
// for the rest. The level stops at the first non-digit, but the text always starts at the fifth
// character, so levels must be written with three digits. The color is reset at the end even after
// an abort or a lost carrier.
void CallerOutput::ShowFileLines(const std::string& bytes, bool menu) {
  SetColor(0);
  for (const std::string& line : SplitTextLines(bytes)) {
    if (!Carrier()) break;
    if (menu && !line.empty() && line[0] == '!') {
      int level = 0;
      for (size_t i = 1; i < 4 && i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        level = level * 10 + (line[i] - '0');
      }
      if (ctx_.currentUser.securityLevel >= level) PrintLine(line.size() > 4 ? line.substr(4) : "");
    } else {
      PrintLine(line);
    }
    if (ctx_.abortFlag) break;
  }
  SetColor(0);
}

// Tries the file made for the caller's emulation first, then .MNU, then .ASC or .ANS. When none
// has contents nothing is shown, whereas ShowTextFile reports a missing file.
void CallerOutput::ShowMenuFile(const std::string& base) {
  std::string path = TextPath(base);
  if (ctx_.emulation == kEmulationClient && files_.Size(path + ".TWC") > 0) {
    if (hooks_.send_client_file) hooks_.send_client_file(path + ".TWC");
    return;
  }
  if (ctx_.emulation == kEmulationRip && files_.Size(path + ".RIP") > 0) {
    bool was_off = pause_off_;
    pause_off_ = true;
    // Shown as plain text, not as a menu, because RIP commands themselves begin with "!" and must
    // not be read as level marks.
    ShowTextFile(path + ".RIP");
    pause_off_ = was_off;
    return;
  }
  std::string chosen = path + ".MNU";
  if (files_.Size(chosen) <= 0) chosen = path + (ctx_.emulation == kEmulationAscii ? ".ASC" : ".ANS");
  if (files_.Size(chosen) <= 0) return;
  std::optional<std::string> bytes = files_.Read(chosen);
  if (bytes) ShowFileLines(*bytes, true);
}

void CallerOutput::ShowTextFile(const std::string& path) {
  int64_t size = files_.Size(path);
  if (size < 0) return;
  // An empty file is reported as missing too. Below 0, where the directory was not found, nothing
  // is said.
  if (size == 0) {
    std::string msg = "File: " + path + " missing. ";
    PrintLine(msg);
    if (hooks_.system_log) hooks_.system_log(msg);
    return;
  }
  std::optional<std::string> bytes = files_.Read(path);
  if (bytes) ShowFileLines(*bytes, false);
}

void CallerOutput::ListTextBuffer(bool numbered) {
  // The stored count is raised to at least 0 before the cast, since a negative one would turn into
  // a huge size, and it is then limited to the lines that exist.
  size_t count = std::min(ctx_.textLines.size(),
                          static_cast<size_t>(std::max<int16_t>(ctx_.textLineCount, 0)));
  for (size_t i = 0; i < count; ++i) {
    if (!Carrier()) break;
    std::string line = ctx_.textLines[i];
    if (ctx_.emulation == kEmulationAscii) line = StripAnsi(line);
    // The 75 characters include the number and the colon; unnumbered lines are not cut.
    if (numbered) line = (std::to_string(i + 1) + ":" + line).substr(0, 75);
    PrintLine(line);
    if (ctx_.abortFlag) break;
  }
}

// Lists the networks that have something to show and returns how many were printed. The printed
// numbers are positions in this list, not network numbers: if network 2 is skipped, network 3
// appears as 2. Gateways are listed only for a selection, and the access rules apply only when the
// list is also numbered.
int CallerOutput::ListNetworks(bool numbered, bool for_selection) {
  const std::string& data_dir = ctx_.dataDir;
  const std::vector<std::string>& names = ctx_.networkNames;
  // Index 0 of the names is not a network, so the highest number is one less than their count.
  // With no names this is -1 and the loop does not run.
  int net_count = std::min<int>(ctx_.networkCount, static_cast<int>(names.size()) - 1);
  int count = 0;
  auto first_line = [&](const std::string& path, auto&& pred) -> std::optional<std::string> {
    std::optional<std::string> bytes = files_.Read(path);
    if (!bytes) return std::nullopt;
    for (const std::string& line : SplitTextLines(*bytes)) {
      if (pred(line)) return line;
    }
    return std::nullopt;
  };
  for (int n = 1; n <= net_count; ++n) {
    // The letters count from 0, while names and types count from 1. A network without a letter is
    // not listed.
    size_t at = static_cast<size_t>(n - 1);
    char letter = at < ctx_.networkLetters.size() ? ctx_.networkLetters[at] : '\0';
    if (letter == '\0') continue;
    std::string info;
    std::string net_file = data_dir + "NET." + std::to_string(n);
    std::string gateway_file = data_dir + "GATEWAY." + std::to_string(n);
    if (files_.Size(net_file) > 0) {
      std::optional<std::string> line = first_line(net_file, [](const std::string& l) {
        return l.size() >= 9 && SameNameIgnoringCase(std::string_view(l).substr(0, 9), "systemid=");
      });
      // Nine is the length of "systemid=", so "SystemID=HUB" gives "@HUB".
      if (line) info = "@" + line->substr(9);
    } else if (for_selection && files_.Size(gateway_file) > 0) {
      // The first line holds a text, a star and a network number: "Hub*3" becomes "Gateway Hub "
      // and the name of network 3.
      std::optional<std::string> line = first_line(gateway_file, [](const std::string&) { return true; });
      size_t star = line ? line->find('*') : std::string::npos;
      if (star != std::string::npos) {
        std::string digits;
        for (size_t i = star + 1; i < line->size() && std::isdigit(static_cast<unsigned char>((*line)[i])); ++i) {
          digits += (*line)[i];
        }
        // More than four digits count as 0, which keeps stoi within range and fails the check
        // below.
        int target = digits.empty() || digits.size() > 4 ? 0 : std::stoi(digits);
        if (target >= 1 && target <= net_count) {
          info = "Gateway " + line->substr(0, star) + " " + names[static_cast<size_t>(target)];
        }
      }
    }
    if (info.empty()) continue;
    if (numbered && for_selection) {
      int type = static_cast<size_t>(n) < ctx_.networkTypes.size()
                     ? ctx_.networkTypes[static_cast<size_t>(n)]
                     : 0;
      if (type == 2 || type == 5) continue;
      // Level 255 and the letter "-" pass without the matching flag.
      if (ctx_.currentUser.securityLevel < 255 && letter != '-' &&
          !ctx_.currentUser.HasFlagLetter(letter)) {
        continue;
      }
    }
    // Counted after all the skips, so the printed numbers have no gaps.
    ++count;
    std::string line;
    if (numbered) line = MakeColorCode(5) + RightAligned(count, 3) + ". ";
    line += FormatNetworkName(n, names) + ctx_.baseColor + " (" + MakeColorCode(5) +
            FilterNetworkText(info) + ctx_.baseColor + ")";
    PrintLine(line);
  }
  return count;
}

// Draws row 1 in reverse video on the console between saving and restoring the cursor. It does not
// go through Send, so the caller never receives it and no line is counted.
void CallerOutput::DrawStatusLine() {
  if (console_ == nullptr) return;
  int time_left = hooks_.time_left ? hooks_.time_left() : ctx_.timeLeft;
  const UserRecord& u = ctx_.currentUser;
  const std::string bar = "\xb3";
  std::string line = bar + RightAligned(ctx_.userNumber, 5) + bar + Field(u.handle, 24) + bar +
                     Field(u.phone1, 12) + bar + RightAligned(u.securityLevel, 3) + bar +
                     RightAligned(u.dailyTimeLimit, 4) + bar + RightAligned(time_left, 4) + bar +
                     RightAligned(ctx_.connectSpeed, 6) + bar + std::string(12, ' ') + bar;
  console_->Write("\x1b[s\x1b[1;1H\x1b[7m" + line + "\x1b[u\x1b[0m");
}

// The console cursor is saved and restored around the command, so later output continues where it
// stood before.
int CallerOutput::RunCommand(const std::string& command) {
  if (console_ != nullptr) console_->Write("\x1b[s");
  int status = RunShell(command);
  if (console_ != nullptr) console_->Write("\x1b[u");
  return status;
}

}  // namespace quorim
