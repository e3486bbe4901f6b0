/*
 * Turns prompts, menus, text files and lists into bytes for the caller's line and the local
 * console. Text goes through PrintText, which takes out the color codes and hands the rest to
 * Send, and Send fits it to the emulation. PrintLine and PrintNewLine also count lines, and a full
 * page brings PauseForMore. The session carries the color, line count, last prompt and abort flag
 * from one method to the next, while pausing_ and pause_off_ keep a pause from nesting or breaking
 * into a picture. LoadPromptFile supplies the texts that ShowPrompt expands.
 */
#include "common/caller_output.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <iterator>

#include "common/prompt_file.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace quorim {

namespace {

class RealFiles : public TextFiles {
 public:
  // Gives -1 when the directory itself is missing and 0 when only the file is, or when it is
  // empty. ShowTextFile relies on the difference: it is silent on -1 and reports a missing file on
  // 0.
  int64_t Size(const std::string& path) override {
    std::optional<std::string> found = FindExisting(path);
    if (found) return std::max<int64_t>(FileSize(*found), 0);
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::optional<std::string> found_dir = FindExisting(dir);
    struct stat st;
    if (!found_dir || stat(found_dir->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
    return 0;
  }
  std::optional<std::string> Read(const std::string& path) override {
    std::optional<std::string> found = FindExisting(path);
    if (!found) return std::nullopt;
    // Binary mode keeps CR, LF and a closing 0x1a as they are, for SplitTextLines to deal with.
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
      size_t j = i + 2;
      while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7e)) ++j;
      // j stands on the final byte and the loop's own ++i steps past it. In ESC[1;31mHi the m is
      // at index 6, so copying goes on with H at 7. An unfinished sequence runs to the end of the
      // bytes and is dropped.
      i = j;
    } else {
      ++i;
    }
  }
  return out;
}

std::string RightAligned(int64_t v, size_t width) {
  std::string s = std::to_string(v);
  // A number wider than the column is kept whole, so the column grows rather than losing digits.
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  return s;
}

std::string Field(std::string_view v, size_t width) {
  std::string s(v.substr(0, width));
  s.resize(width, ' ');
  return s;
}

}  // namespace

TextFiles& RealTextFiles() {
  // Built on first use and kept until the program ends, so the reference may be held for as long
  // as needed.
  static RealFiles files;
  return files;
}

std::vector<std::string> SplitTextLines(std::string_view bytes) {
  // A single 0x1a at the very end is the DOS end-of-file mark, not text.
  if (!bytes.empty() && bytes.back() == '\x1a') bytes.remove_suffix(1);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c != '\r' && c != '\n') continue;
    lines.emplace_back(bytes.substr(start, i - start));
    // CR LF counts as one line end; without this step the LF would add an empty line.
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Text after the last line end still makes a line, but a closing line end adds none: a CR LF b
  // gives two lines, a CR LF just one.
  if (start < bytes.size()) lines.emplace_back(bytes.substr(start));
  return lines;
}

// Network numbers start at 1 and index network_names directly, so entry 0 is not used here. A
// number outside the table gets the DIRECTlink name.
std::string FormatNetworkName(int n, const std::vector<std::string>& network_names) {
  std::string name = n >= 1 && static_cast<size_t>(n) < network_names.size()
                         ? network_names[static_cast<size_t>(n)]
                         : "DIRECTlink";
  // Network 1 gets color 7, network 2 color 0, network 3 color 1. The second step keeps the result
  // in 0 to 7 for a negative n too: -10 gives -4, then 4.
  int color = ((n + 6) % 8 + 8) % 8;
  std::string out = MakeColorCode(color) + name + MakeColorCode(0);
  // The padding goes by the name alone, since the color codes in out take no columns.
  if (name.size() < 12) out.append(12 - name.size(), ' ');
  return out;
}

CallerOutput::CallerOutput(Line* line, Console* console, CallerSession& session,
                           TextFiles& files, CallerOutputHooks hooks)
    : line_(line), console_(console), s_(session), files_(files), hooks_(std::move(hooks)) {}

bool CallerOutput::Carrier() {
  // Without a line there is no carrier to lose, so loops that run while Carrier() holds need
  // another way out here; WaitForKey gives it by returning 13.
  if (s_.local_mode || line_ == nullptr) return true;
  return line_->Carrier();
}

void CallerOutput::Send(std::string_view bytes) {
  if (bytes.empty()) return;
  if (console_ != nullptr) console_->Write(bytes);
  if (s_.local_mode || line_ == nullptr) return;
  // The console has already had the bytes with their escapes; only the copy for a plain-text
  // caller is stripped. A sequence must arrive whole in one call to be recognized.
  if (s_.emulation == kEmulationAscii && bytes.find('\x1b') != std::string_view::npos) {
    line_->Write(WithoutEscapes(bytes));
  } else {
    line_->Write(std::string(bytes));
  }
}

// A color code is two bytes, the lead and a number character. The text before it is sent first, so
// the color changes at the right place.
void CallerOutput::PrintText(std::string_view text) {
  if (!Carrier()) return;
  while (!text.empty()) {
    size_t code = text.find(kColorCodeLead);
    Send(text.substr(0, code));
    if (code == std::string_view::npos) break;
    if (code + 1 < text.size()) SetColor(ColorCodeNumber(static_cast<unsigned char>(text[code + 1])));
    // A lead byte at the very end has no number after it; the min keeps the cut within the text,
    // and the byte is dropped.
    text.remove_prefix(std::min(text.size(), code + 2));
  }
}

void CallerOutput::SetColor(int n) {
  if (s_.emulation == kEmulationAscii) return;
  if (n <= 0) {
    // The reset sequence puts the terminal back to its default colors, so the remembered color has
    // to follow, or the next change would be worked out from a wrong start.
    s_.current_color = ColorAttr{};
    PrintText("\x1b[0m");
    return;
  }
  std::string seq = ColorChangeSequence(n, s_.palette, &s_.current_color);
  if (!seq.empty() && Carrier()) Send(seq);
}

void CallerOutput::CountLine() {
  // lines_per_page 0 turns paging off. pausing_ stops the lines of the pause prompt from starting
  // another pause, and pause_off_ does the same while a picture is sent.
  if (s_.lines_per_page == 0 || pausing_ || pause_off_) return;
  if (++s_.lines_since_pause >= s_.lines_per_page) {
    s_.lines_since_pause = 0;
    PauseForMore("");
    s_.lines_since_pause = 0;
  }
}

void CallerOutput::PrintLine(std::string_view text) {
  PrintText(text);
  PrintText("\r\n");
  CountLine();
  // Runs after the line is out; ShowFileLines and ListTextBuffer look at abort_flag right after
  // PrintLine returns.
  if (hooks_.check_abort_key) hooks_.check_abort_key();
}

void CallerOutput::PrintNewLine() {
  PrintText("\r\n");
  CountLine();
}

// Returns the key, or 0 when the caller is gone. The hook, when set, replaces the whole wait; with
// no line to read, 13 (CR) is returned at once so that no pause hangs.
int CallerOutput::WaitForKey() {
  if (hooks_.wait_for_key) return hooks_.wait_for_key();
  if (s_.local_mode || line_ == nullptr) return 13;
  while (true) {
    int b = line_->ReadByte(1000);
    if (b >= 0) return b;
    // A negative result other than -2 only means no byte yet, so the wait goes on while the
    // carrier holds.
    if (b == -2 || !line_->Carrier()) return 0;
  }
}

// RIP and client callers get prompt 19 whatever text holds; for the others text, when given, takes
// its place. Afterwards the prompt is wiped, by the reset line for RIP and by backspaces
// otherwise.
void CallerOutput::PauseForMore(std::string_view text) {
  pausing_ = true;
  if (s_.emulation == kEmulationRip || s_.emulation == kEmulationClient) {
    ShowPrompt(19);
    while (Carrier()) {
      int key = WaitForKey();
      // Key 24 does not end the pause. A lost carrier does, because WaitForKey then returns 0.
      if (key != 24) break;
    }
    if (s_.emulation == kEmulationRip) {
      PrintLine(s_.rip_reset_line);
    } else if (!s_.last_prompt.empty() && Carrier()) {
      SendBackspaces(VisibleLength(s_.last_prompt));
    }
  } else {
    if (text.empty()) {
      ShowPrompt(19);
    } else {
      PrintText(text);
      // Remembered so that the erase below knows how many columns to take back.
      s_.last_prompt = std::string(text);
    }
    WaitForKey();
    if (!s_.last_prompt.empty() && Carrier()) SendBackspaces(VisibleLength(s_.last_prompt));
  }
  pausing_ = false;
}

void CallerOutput::ClearScreen() {
  SetColor(0);
  if (s_.emulation == kEmulationAscii) {
    PrintText("\x0c");  // form feed: the plain-text terminal's clear
  } else {
    // The base color goes out before the erase, because many terminals fill the cleared screen
    // with the current background.
    PrintText(s_.base_color + "\x1b[2J");
  }
  // The page count starts again with the empty screen, or the next pause would come too early.
  s_.lines_since_pause = 0;
  if (s_.emulation == kEmulationRip) PrintText(s_.rip_reset_line + "\r\n");
}

void CallerOutput::ClearLocalScreen() {
  if (console_ != nullptr) console_->Write("\x1b[2J\x1b[1;1H\x1b[0;37;40m");
}

// Row and column count from 1, as in the ANSI cursor sequence. For a plain-text caller Send strips
// the sequence, so the cursor does not move there.
void CallerOutput::MoveCursor(int row, int column) {
  PrintText("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
}

void CallerOutput::SendBackspaces(int count) {
  if (count <= 0) return;
  std::string s;
  // A backspace only moves the cursor, so each column takes a step back, a blank over the
  // character and another step back.
  for (int i = 0; i < count; ++i) s += "\b \b";
  PrintText(s);
}

void CallerOutput::PrintCentered(std::string_view text) {
  // Centers in 80 columns, one further left: 20 visible characters get 30 - 1 = 29 blanks. From 78
  // characters up there is no padding, and the max stops a negative count from turning into a huge
  // size.
  int pad = (80 - VisibleLength(text)) / 2 - 1;
  PrintLine(std::string(static_cast<size_t>(std::max(pad, 0)), ' ') + std::string(text));
}

void CallerOutput::PrintSeparator(int width) {
  if (s_.emulation == kEmulationAscii) {
    PrintNewLine();
    return;
  }
  // line_color is a ready-made color code, and its second byte holds the number. Any other length
  // leaves the color alone.
  if (s_.line_color.size() == 2) SetColor(ColorCodeNumber(static_cast<unsigned char>(s_.line_color[1])));
  PrintLine(std::string(static_cast<size_t>(std::max(width, 0)), '\xc4') + s_.base_color);
}

std::string CallerOutput::TextPath(const std::string& name) const { return s_.text_dir + name; }

// The first line of CLRSCRN.RIP becomes the reset line whether or not the prompt file loads. On
// failure the waiting prompt argument is dropped, so it can't turn up in a later prompt.
bool CallerOutput::LoadPromptFile(const std::string& file_name) {
  std::string reset = TextPath("CLRSCRN.RIP");
  if (files_.Size(reset) > 0) {
    std::optional<std::string> bytes = files_.Read(reset);
    std::vector<std::string> lines = SplitTextLines(bytes.value_or(""));
    if (!lines.empty()) s_.rip_reset_line = lines[0];
  }
  std::string path = TextPath(file_name);
  if (files_.Size(path) > 0) {
    std::optional<std::string> bytes = files_.Read(path);
    if (bytes && prompts_.Load(*bytes)) return true;
  }
  s_.prompt_argument.clear();
  return false;
}

void CallerOutput::ShowPrompt(int n) {
  if (n < 1 || n > kMaxPrompts) return;
  std::string_view text = prompts_.Text(n);
  PromptMacros m;
  m.argument = std::move(s_.prompt_argument);
  // An argument serves one prompt only. The clear is needed because a moved-from string may still
  // hold text.
  s_.prompt_argument.clear();
  m.handle = s_.handle;
  m.topic = s_.topic;
  m.subtopic = s_.subtopic;
  m.function_block = s_.function_block_name;
  m.time_left = hooks_.time_left;
  m.prompt_color = s_.prompt_color;
  m.base_color = s_.base_color;
  m.highlight_color = s_.highlight_color;
  m.line_color = s_.line_color;

  if (s_.emulation == kEmulationRip || s_.emulation == kEmulationClient) {
    std::string file = TextPath("R" + std::to_string(n) +
                                (s_.emulation == kEmulationRip ? ".RIP" : ".TWC"));
    // A picture file takes the place of the prompt text: prompt 19 looks for R19.RIP or R19.TWC.
    // If it is missing or empty, the ordinary text below is used.
    if (files_.Size(file) > 0) {
      std::string plain = PlainPromptLine(text, m);
      std::optional<std::string> bytes = files_.Read(file);
      bool wait = false;
      bool replaced = false;
      bool was_off = pause_off_;
      pause_off_ = true;
      for (std::string& line : SplitTextLines(bytes.value_or(""))) {
        // A line holding just * is not shown; it asks for a key once the whole picture is out.
        if (line == "*") {
          wait = true;
          continue;
        }
        if (!replaced) {
          size_t at = line.find("%%text%%");
          if (at != std::string::npos) {
            // 8 is the length of the %%text%% mark. The first mark in the file is filled in, and
            // later ones are sent as they stand.
            line.replace(at, 8, plain);
            replaced = true;
          }
        }
        PrintLine(line);
      }
      // Puts back the former value rather than false, since ShowPrompt can be called while paging
      // is already off.
      pause_off_ = was_off;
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
        // A dot marks a full file name; without one the name is a menu base and ShowMenuFile picks
        // the extension. A slash, backslash or colon means the name brings its own path, otherwise
        // it is taken from the text directory.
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
        s_.last_prompt = line.text;
        break;
    }
  }
}

void CallerOutput::ShowRotatingPrompt() {
  // The index moves on before it is used, so prompts 422 to 425 take turns: 0 shows 423 next, and
  // 3 wraps to 422.
  s_.rotating_prompt_index = (s_.rotating_prompt_index + 1) % 4;
  ShowPrompt(422 + s_.rotating_prompt_index);
}

void CallerOutput::ShowFileLines(const std::string& bytes, bool menu) {
  SetColor(0);
  for (const std::string& line : SplitTextLines(bytes)) {
    if (!Carrier()) break;
    // A menu line may open with ! and a three-digit level, and is left out for callers below it:
    // !050Files needs level 50 and prints Files. The text is taken from the fifth character
    // however many digits were read, so short levels need padding.
    if (menu && !line.empty() && line[0] == '!') {
      int level = 0;
      for (size_t i = 1; i < 4 && i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        level = level * 10 + (line[i] - '0');
      }
      if (s_.security_level >= level) PrintLine(line.size() > 4 ? line.substr(4) : "");
    } else {
      PrintLine(line);
    }
    if (s_.abort_flag) break;
  }
  SetColor(0);
}

void CallerOutput::ShowMenuFile(const std::string& base) {
  std::string path = TextPath(base);
  if (s_.emulation == kEmulationClient && files_.Size(path + ".TWC") > 0) {
    if (hooks_.send_client_file) hooks_.send_client_file(path + ".TWC");
    return;
  }
  if (s_.emulation == kEmulationRip && files_.Size(path + ".RIP") > 0) {
    bool was_off = pause_off_;
    pause_off_ = true;
    // Goes through ShowTextFile because RIP commands themselves start with !, which the menu
    // reading would take for a level and cut.
    ShowTextFile(path + ".RIP");
    pause_off_ = was_off;
    return;
  }
  std::string chosen = path + ".MNU";
  // The .MNU file serves every emulation that gets this far; the .ASC or .ANS file is the
  // fallback, and with none of them nothing is printed.
  if (files_.Size(chosen) <= 0) chosen = path + (s_.emulation == kEmulationAscii ? ".ASC" : ".ANS");
  if (files_.Size(chosen) <= 0) return;
  std::optional<std::string> bytes = files_.Read(chosen);
  if (bytes) ShowFileLines(*bytes, true);
}

void CallerOutput::ShowTextFile(const std::string& path) {
  int64_t size = files_.Size(path);
  if (size < 0) return;
  if (size == 0) {
    std::string msg = "File: " + path + " missing. ";
    PrintLine(msg);
    if (hooks_.system_log) hooks_.system_log(msg);
    return;
  }
  std::optional<std::string> bytes = files_.Read(path);
  if (bytes) ShowFileLines(*bytes, false);
}

void CallerOutput::ListTextBuffer(const std::vector<std::string>& lines, bool numbered) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!Carrier()) break;
    std::string line = lines[i];
    if (s_.emulation == kEmulationAscii) line = StripAnsi(line);
    // The number counts towards the 75 characters, so 12: leaves 72 for the text. Escapes are
    // stripped before the cut, so for plain-text callers they use up none of it.
    if (numbered) line = (std::to_string(i + 1) + ":" + line).substr(0, 75);
    PrintLine(line);
    if (s_.abort_flag) break;
  }
}

// Lists the networks that have something to show and returns how many were printed. Letters are
// indexed from 0, names and types by the network number itself.
int CallerOutput::ListNetworks(bool numbered, bool for_selection, const NetworkNames& nets,
                               const std::string& data_dir, std::string_view flag_letters) {
  int count = 0;
  auto first_line = [&](const std::string& path, auto&& pred) -> std::optional<std::string> {
    std::optional<std::string> bytes = files_.Read(path);
    if (!bytes) return std::nullopt;
    for (const std::string& line : SplitTextLines(*bytes)) {
      if (pred(line)) return line;
    }
    return std::nullopt;
  };
  for (int n = 1; n <= nets.count(); ++n) {
    size_t at = static_cast<size_t>(n - 1);
    char letter = at < nets.letters.size() ? nets.letters[at] : '\0';
    if (letter == '\0') continue;
    std::string info;
    std::string net_file = data_dir + "NET." + std::to_string(n);
    std::string gateway_file = data_dir + "GATEWAY." + std::to_string(n);
    if (files_.Size(net_file) > 0) {
      std::optional<std::string> line = first_line(net_file, [](const std::string& l) {
        // The 9 is the length of systemid=, so a line systemid=42 gives @42.
        return l.size() >= 9 && SameNameIgnoringCase(std::string_view(l).substr(0, 9), "systemid=");
      });
      if (line) info = "@" + line->substr(9);
    } else if (for_selection && files_.Size(gateway_file) > 0) {
      std::optional<std::string> line = first_line(gateway_file, [](const std::string&) { return true; });
      // The gateway's first line holds an address, a star and the number of the network it goes
      // through: @9*1 gives Gateway @9 and the name of network 1.
      size_t star = line ? line->find('*') : std::string::npos;
      if (star != std::string::npos) {
        std::string digits;
        for (size_t i = star + 1; i < line->size() && std::isdigit(static_cast<unsigned char>((*line)[i])); ++i) {
          digits += (*line)[i];
        }
        // More than four digits count as 0, which keeps stoi from overflowing and fails the range
        // check below.
        int target = digits.empty() || digits.size() > 4 ? 0 : std::stoi(digits);
        if (target >= 1 && target <= nets.count()) {
          info = "Gateway " + line->substr(0, star) + " " + nets.names[static_cast<size_t>(target)];
        }
      }
    }
    if (info.empty()) continue;
    if (numbered && for_selection) {
      int type = static_cast<size_t>(n) < nets.types.size() ? nets.types[static_cast<size_t>(n)] : 0;
      if (type == 2 || type == 5) continue;
      // Below level 255 the caller needs the network's letter among the flags; the letter - is
      // open to everyone.
      if (s_.security_level < 255 && letter != '-' &&
          flag_letters.find(letter) == std::string_view::npos) {
        continue;
      }
    }
    // Counted after all the filters, so the printed numbers have no gaps. They are places in this
    // list, not network numbers, and a caller reading a choice must map them back.
    ++count;
    std::string line;
    if (numbered) line = MakeColorCode(5) + RightAligned(count, 3) + ". ";
    line += FormatNetworkName(n, nets.names) + s_.base_color + " (" + MakeColorCode(5) +
            FilterNetworkText(info) + s_.base_color + ")";
    PrintLine(line);
  }
  return count;
}

void CallerOutput::DrawStatusLine(const StatusLineFields& f) {
  if (console_ == nullptr) return;
  const std::string bar = "\xb3";
  // The fields and bars add up to 79 columns, which keeps an 80-column row from wrapping as long
  // as no number outgrows its field.
  std::string line = bar + RightAligned(f.user_number, 5) + bar + Field(f.handle, 24) + bar +
                     Field(f.phone, 12) + bar + RightAligned(f.security_level, 3) + bar +
                     RightAligned(f.daily_limit, 4) + bar + RightAligned(f.time_left, 4) + bar +
                     RightAligned(f.speed, 6) + bar + std::string(12, ' ') + bar;
  // Saves the cursor, draws the bar in reverse video on the top row and puts the cursor back, so
  // output goes on where it was.
  console_->Write("\x1b[s\x1b[1;1H\x1b[7m" + line + "\x1b[u\x1b[0m");
}

int CallerOutput::RunCommand(const std::string& command) {
  if (console_ != nullptr) console_->Write("\x1b[s");
  int status = RunShell(command);
  if (console_ != nullptr) console_->Write("\x1b[u");
  return status;
}

}  // namespace quorim
