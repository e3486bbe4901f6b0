/*
 * Edits the blocks of a prompt source on a full-screen console, and saves or compiles the result.
 * RunPromptEditor picks a file, loads it into a PromptEditorModel and hands it to EditSource,
 * which turns each key into a model Effect and repaints only what that effect calls for. The model
 * keeps the source lines apart from a working copy of one block, the area. Store writes the area
 * back, and it has to succeed before another block is opened or the source is written out, since
 * Open refills the area and Serialize sees only the source lines.
 */
#include "prompts/prompt_editor.h"

#include <algorithm>
#include <optional>

#include "platform/keys.h"
#include "platform/process.h"
#include "common/terminal/caller_output.h"
#include "common/base/text_util.h"
#include "common/prompts/prompt_source.h"

namespace quorim::prompts {

namespace {

bool IsHeader(const std::string& line) { return !line.empty() && line[0] == '~'; }

// The editor reads a block's number from the (at most) three characters
// after the "~".
long HeaderNumber(const std::string& line) { return LeadingNumber(line.substr(1, 3)); }

}  // namespace

// Takes the first line as the title and the rest as source lines. A refused load returns before
// any member changes, so the model keeps what it held.
bool PromptEditorModel::Load(std::string_view bytes, std::string* error) {
  std::vector<std::string> all = SplitTextLines(bytes);
  // The title is not counted against the limit, hence the one line extra.
  if (all.size() > kEditorMaxSourceLines + 1) {
    *error = "the source has " + std::to_string(all.size()) + " lines; the editor holds " +
             std::to_string(kEditorMaxSourceLines);
    return false;
  }
  title_ = all.empty() ? std::string() : all[0];
  lines_.assign(all.begin() + (all.empty() ? 0 : 1), all.end());
  modified_ = false;
  Open(1);
  return true;
}

std::string PromptEditorModel::Serialize() const {
  std::string out = title_ + "\r\n";
  for (const std::string& l : lines_) out += l + "\r\n";
  return out;
}

// Copies one block into the area and puts the cursor at its start. header_ and first_ are indexes
// into lines_; taken_ is how many source lines the area stands for, the range Store will replace.
void PromptEditorModel::Open(int prompt) {
  prompt_ = prompt;
  size_t found = lines_.size();
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (IsHeader(lines_[i]) && HeaderNumber(lines_[i]) == prompt) {
      found = i;
      break;
    }
  }
  if (found == lines_.size()) {
    // No such block: prompt 1, from its block when there is one (comments
    // may stand before it), else from the first line.
    prompt_ = 1;
    found = 0;
    for (size_t i = 0; i < lines_.size(); ++i) {
      if (IsHeader(lines_[i]) && HeaderNumber(lines_[i]) == 1) {
        found = i;
        break;
      }
    }
  }
  header_ = found;
  first_ = found + 1;
  area_.clear();
  // Lines past the area limit stay in the source: taken_ does not count them, so Store leaves them
  // alone.
  for (size_t i = first_; i < lines_.size() && !IsHeader(lines_[i]) &&
                          area_.size() < kEditorMaxAreaLines;
       ++i) {
    area_.push_back(lines_[i]);
  }
  taken_ = area_.size();
  // An empty block (or a header at the very end) is edited as one empty line
  // that joins the source only once it holds something.
  if (area_.empty()) area_.push_back("");
  line_ = 1;
  column_ = 1;
  scroll_ = 0;
}

// Puts the area in place of the taken_ source lines it came from. Returns false, with source and
// area unchanged, when the result would pass the line limit.
bool PromptEditorModel::Store() {
  if (first_ > lines_.size()) return true;
  std::vector<std::string> stored = area_;
  // The empty line Open made up for an empty block is not written back; taken_ of 0 tells it from
  // a real blank line.
  if (taken_ == 0 && stored.size() == 1 && stored[0].empty()) stored.clear();
  auto begin = lines_.begin() + static_cast<std::ptrdiff_t>(first_);
  auto end = begin + static_cast<std::ptrdiff_t>(taken_);
  // An unchanged area must not set modified_, or just moving between prompts would raise the save
  // question at quit.
  if (std::equal(begin, end, stored.begin(), stored.end())) return true;
  // With 100 source lines, 3 of them taken, and an area of 5, the new total is 100 - 3 + 5 = 102.
  if (lines_.size() - taken_ + stored.size() > kEditorMaxSourceLines) return false;
  lines_.erase(begin, end);
  // The erase invalidates begin and end, so the insert position is worked out again from first_.
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(first_), stored.begin(), stored.end());
  taken_ = stored.size();
  modified_ = true;
  return true;
}

// Gives the text after the header's first blank, "Greeting" for "~12 Greeting", or the whole line
// when it has no blank.
std::string PromptEditorModel::HeaderText() const {
  if (header_ >= lines_.size()) return "";
  const std::string& h = lines_[header_];
  size_t blank = h.find(' ');
  return blank == std::string::npos ? h : h.substr(blank + 1);
}

// Positions count from 1, so p - 1 is the cursor's index. A full line refuses the key in insert
// mode only.
void PromptEditorModel::TypeChar(char c) {
  std::string& s = Current();
  size_t p = static_cast<size_t>(Position());
  if (insert_ && s.size() >= static_cast<size_t>(kEditorMaxLineLength)) return;
  if (s.size() < p) {
    // The cursor may stand past the end of the text. With 3 characters and the cursor at 6, blanks
    // fill up to 5 and the new character becomes the sixth.
    s.resize(p - 1, ' ');
    s += c;
  } else if (insert_) {
    s.insert(p - 1, 1, c);
  } else {
    s[p - 1] = c;
  }
  if (column_ < 80) {
    ++column_;
  } else if (scroll_ < kEditorMaxScroll) {
    ++scroll_;
  }
}

// In insert mode Enter splits the line at the cursor; in overwrite mode it only moves down, adding
// an empty line when already on the last one.
void PromptEditorModel::Enter() {
  // Taken before scroll_ is cleared, because the position includes the scroll.
  int pos = Position();
  scroll_ = 0;
  int count = static_cast<int>(area_.size());
  if (insert_) {
    if (count >= kEditorGrowLimit) return;
    std::string& s = Current();
    size_t p = static_cast<size_t>(std::min<int>(pos, static_cast<int>(s.size()) + 1));
    // "HELLO" with the cursor at 3 becomes "HE" and "LLO". The tail is copied and the line cut
    // before the insert, which may move the area's strings and leave s dangling.
    std::string rest = s.substr(p - 1);
    s.resize(p - 1);
    area_.insert(area_.begin() + line_, rest);
    ++line_;
    column_ = 1;
    return;
  }
  if (line_ < count) {
    ++line_;
    column_ = 1;
    return;
  }
  if (count >= kEditorGrowLimit) return;
  area_.push_back("");
  ++line_;
  column_ = 1;
}

// The area never gets empty: a lone line is only cleared, and line_ is pulled back when the last
// line goes.
void PromptEditorModel::DeleteLine() {
  if (area_.size() == 1) {
    area_[0].clear();
  } else {
    area_.erase(area_.begin() + (line_ - 1));
    line_ = std::min(line_, static_cast<int>(area_.size()));
  }
  column_ = 1;
  scroll_ = 0;
}

// Applies one key and returns how much has to be redrawn, or which command EditSource is to carry
// out.
PromptEditorModel::Effect PromptEditorModel::HandleKey(int k) {
  switch (k) {
    // An area too long to store keeps the sysop in the block, so no edit
    // is lost by the rebuild that would refill it from the source.
    case key::kF1: return Store() ? Effect::kHelp : Effect::kTooLong;
    case key::kF1 + 1: return Store() ? Effect::kSave : Effect::kTooLong;
    case key::kF1 + 2: return Store() ? Effect::kGoto : Effect::kTooLong;
    case key::kF1 + 3: return Store() ? Effect::kList : Effect::kTooLong;
    case key::kF1 + 4: return Store() ? Effect::kShell : Effect::kTooLong;
    case key::kF1 + 8: return Store() ? Effect::kCompile : Effect::kTooLong;
    case 27: return Store() ? Effect::kQuit : Effect::kTooLong;
    case key::kPgDn:
      if (!Store()) return Effect::kTooLong;
      // A number without a block makes Open fall back to prompt 1, so paging past the last prompt
      // wraps to the start.
      Open(prompt_ + 1);
      return Effect::kRebuild;
    case key::kPgUp:
      if (!Store()) return Effect::kTooLong;
      if (prompt_ >= 2) Open(prompt_ - 1);
      else Open(prompt_);
      return Effect::kRebuild;
    case key::kIns: insert_ = !insert_; return Effect::kCursor;
    case key::kDel: {
      std::string& s = Current();
      if (s.empty() && area_.size() > 1) {
        DeleteLine();
        return Effect::kArea;
      }
      size_t p = static_cast<size_t>(Position());
      if (p <= s.size()) {
        s.erase(p - 1, 1);
        // Once the line fits the screen, the scroll is folded into the column: column 70 with
        // scroll 5 becomes column 75, and 80 with 1 stays at 80.
        if (s.size() <= 80 && scroll_ > 0) {
          column_ = std::min(80, column_ + scroll_);
          scroll_ = 0;
        }
        return Effect::kLine;
      }
      return Effect::kNone;
    }
    case key::kHome:
      column_ = 1;
      scroll_ = 0;
      return Effect::kLine;
    case key::kEnd: {
      int len = static_cast<int>(Current().size());
      column_ = len + 1;
      scroll_ = 0;
      // For 100 characters the cursor belongs at 101: scroll 21 and column 80, if the scroll limit
      // allows it.
      if (column_ > 80) {
        scroll_ = std::min(kEditorMaxScroll, len + 1 - 80);
        column_ = 80;
      }
      return Effect::kLine;
    }
    case key::kLeft:
      if (column_ > 1) {
        --column_;
        return Effect::kCursor;
      }
      if (scroll_ > 0) --scroll_;
      return Effect::kLine;
    case key::kRight:
      if (column_ < 80) {
        ++column_;
        return Effect::kCursor;
      }
      if (scroll_ < kEditorMaxScroll) ++scroll_;
      return Effect::kLine;
    case key::kUp:
    case key::kDown: {
      // Only the current line is drawn scrolled, so leaving a scrolled line needs the whole area
      // redrawn to put it back.
      bool was_scrolled = scroll_ > 0;
      scroll_ = 0;
      if (k == key::kUp && line_ > 1) --line_;
      if (k == key::kDown && line_ < static_cast<int>(area_.size())) ++line_;
      return was_scrolled ? Effect::kArea : Effect::kCursor;
    }
    case 25: DeleteLine(); return Effect::kArea;
    case 13: Enter(); return Effect::kArea;
    case 8: {
      int p = Position();
      if (p < 2) return Effect::kNone;
      std::string& s = Current();
      // The character before position p has index p - 2; beyond the end of the text only the
      // cursor moves.
      if (static_cast<size_t>(p - 2) < s.size()) s.erase(static_cast<size_t>(p - 2), 1);
      if (column_ > 1) {
        --column_;
      } else {
        --scroll_;
      }
      return Effect::kLine;
    }
    default:
      if (k == 3 || (k >= 32 && k <= 255)) {
        TypeChar(static_cast<char>(k));
        return Effect::kLine;
      }
      return Effect::kNone;
  }
}

// Makes one entry per numbered header. Up to three digits give 1 + 3 + 2 + 32 + 2 = 40 characters,
// so two fill an 80-column row. A number that reads as 0 is left out.
std::vector<std::string> PromptListEntries(const std::vector<std::string>& source) {
  std::vector<std::string> entries;
  for (const std::string& line : source) {
    if (!IsHeader(line)) continue;
    std::string rest = line.substr(1);
    size_t blank = rest.find(' ');
    long n = LeadingNumber(rest.substr(0, blank));
    if (n == 0) continue;
    std::string desc = blank == std::string::npos ? "" : rest.substr(blank + 1);
    std::string num = std::to_string(n);
    if (num.size() < 3) num.insert(0, 3 - num.size(), ' ');
    desc.resize(32, ' ');
    entries.push_back("(" + num + ") " + desc.substr(0, 32) + "  ");
  }
  return entries;
}

}  // namespace quorim::prompts

namespace quorim::prompts {

namespace {

const char kRule[] =
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4";

std::string ZeroPadded(int v, size_t width) {
  std::string s = std::to_string(v);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

// Lets the compiler print on the editor's own console through the CompilerScreen interface. It
// borrows the Console, which has to outlive it.
class EditorScreen : public CompilerScreen {
 public:
  explicit EditorScreen(Console& c) : c_(c) {}
  void Clear() override {
    c_.SetAttribute(7);
    c_.ClearScreen();
  }
  void PrintLine(std::string_view text) override {
    c_.Write(text);
    c_.Write("\r\n");
  }
  void PrintAt(int row, int column, std::string_view text) override {
    c_.MoveCursor(row, column);
    c_.Write(text);
  }
  // A line typed at the console; empty when nobody is there.
  std::string ReadLine(std::string_view prompt) override {
    c_.Write(prompt);
    std::string line;
    while (c_.Interactive()) {
      int k = c_.ReadKey(-1);
      if (k == kNoKey || k == 13 || k == 10 || k == 27) break;
      if ((k == 8 || k == 127) && !line.empty()) {
        line.pop_back();
        c_.Write("\b \b");
      } else if (k >= 32 && k < 256 && k != 127 && line.size() < 79) {
        line += static_cast<char>(k);
        c_.Write(std::string(1, static_cast<char>(k)));
      }
    }
    return line;
  }
  void AnyKey() {
    c_.Write("Press any key to continue");
    if (c_.Interactive()) c_.ReadKey(-1);
  }
  void Color(int attr) { c_.SetAttribute(static_cast<uint8_t>(attr)); }
  Console& console() { return c_; }

 private:
  Console& c_;
};

void DrawLine(EditorScreen& s, const PromptEditorModel& m, int index) {
  const std::string& line = m.area()[static_cast<size_t>(index - 1)];
  int scroll = index == m.line() ? m.scroll() : 0;
  std::string shown = scroll < static_cast<int>(line.size()) ? line.substr(static_cast<size_t>(scroll), 80) : "";
  s.Color(7);
  s.PrintAt(2 + index, 1, std::string(80, ' '));
  s.PrintAt(2 + index, 1, shown);
}

void DrawArea(EditorScreen& s, const PromptEditorModel& m) {
  int count = static_cast<int>(m.area().size());
  for (int i = 1; i <= count && i <= 20; ++i) DrawLine(s, m, i);
  s.Color(3);
  if (count + 3 <= 23) s.PrintAt(3 + count, 1, kRule);
  s.Color(7);
  // Wipes the old rule when the area has shrunk by a line: 5 lines put the rule on row 8 and the
  // blank on row 9, where the rule stood for 6.
  if (count + 4 <= 23) s.PrintAt(4 + count, 1, std::string(80, ' '));
}

void Build(EditorScreen& s, const PromptEditorModel& m, const std::string& path) {
  s.Clear();
  s.Color(9);
  s.PrintAt(1, 1, "TSTRING 1.00");
  s.PrintAt(24, 1,
            "[F1] Help [F2] Save [F3] Goto [F4] List [F5] Shell/DOS [F9] Compile [Esc] Quit");
  s.Color(2);
  s.PrintAt(25, 1, "File: ");
  s.Color(10);
  s.console().Write(path);
  s.PrintAt(1, 16, "(#" + std::to_string(m.prompt()) + ") " + m.HeaderText().substr(0, 60));
  s.Color(3);
  s.PrintAt(2, 1, kRule);
  DrawArea(s, m);
}

void Status(EditorScreen& s, const PromptEditorModel& m) {
  s.Color(7);
  s.PrintAt(25, 54, ZeroPadded(m.line(), 2) + ":" + ZeroPadded(m.scroll() + m.column(), 3));
  s.PrintAt(25, 62, std::to_string(m.LinesAfterStore()) + " lines ");
  s.PrintAt(25, 74, m.insert_mode() ? "*Ins*" : "*Ovr*");
  // Comes last because each PrintAt above moves the cursor away from the text.
  s.console().MoveCursor(2 + std::min(m.line(), 21), m.column());
}

// Messages on this row cover the key help, so callers that stay in the editor rebuild the screen
// afterwards.
void ClearRow24(EditorScreen& s) {
  s.Color(7);
  s.PrintAt(24, 1, std::string(79, ' '));
  s.console().MoveCursor(24, 1);
}

// The modified mark is cleared only after a successful write, so a failed F2 still leads to the
// question at quit.
bool Save(EditorScreen& s, PromptEditorModel& m, const std::string& path, CompilerFiles& files) {
  ClearRow24(s);
  s.console().Write("Saving...");
  std::string error;
  if (!files.Replace(path, m.Serialize(), &error)) {
    ClearRow24(s);
    s.console().Write(error + " ");
    s.AnyKey();
    return false;
  }
  m.clear_modified();
  return true;
}

void Help(EditorScreen& s) {
  static const char* const kPage1[] = {
      "TSTRING Keyboard Help", "", "[F1] This help screen", "[F2] Save data",
      "[F3] Goto line #", "[F4] Listing of all strings", "[F5] Shell to DOS", "[F9] Compile", "",
      "[Esc] Exit to DOS", "", "[Ctrl][Y] Delete line", "[Ctrl][C] Heart code", "",
      "[PgUp]/[PgDn] Up/Down prompt #", "", "[Ins] Toggle insert/overwrite",
      "[Del] Delete character", "[Arrow keys] move cursor", ""};
  static const char* const kPage2[] = {
      "TSTRING Special Variables Help", "",
      "%handle   User's handle (or real name, if a real name board)",
      "%tl       User's time remaining online", "", "%b        User's configured base color",
      "%p        User's configured prompt color", "%l        User's configured line color",
      "%h        User's configured header color", "", "%topic    Current topic",
      "%subtopic Current sub-topic", ""};
  s.Clear();
  for (const char* l : kPage1) s.PrintLine(l);
  s.AnyKey();
  s.Clear();
  for (const char* l : kPage2) s.PrintLine(l);
  s.AnyKey();
}

void List(EditorScreen& s, const PromptEditorModel& m) {
  s.Clear();
  std::vector<std::string> entries = PromptListEntries(m.source());
  size_t on_page = 0;
  for (const std::string& e : entries) {
    s.console().Write(e);
    // 44 entries of 40 characters are 22 full rows, leaving room for the key prompt.
    if (++on_page == 44) {
      s.PrintLine("");
      s.PrintLine("");
      s.AnyKey();
      s.Clear();
      on_page = 0;
    }
  }
  if (on_page > 0) {
    s.PrintLine("");
    s.PrintLine("");
    s.AnyKey();
  }
}

// Edits one source; returns when the sysop leaves it.
void EditSource(EditorScreen& s, PromptEditorModel& m, const std::string& path,
                CompilerFiles& files) {
  Build(s, m, path);
  while (true) {
    Status(s, m);
    int k = s.console().ReadKey(-1);
    if (k == kNoKey) k = 27;  // nobody there to type: leave as Esc would
    using E = PromptEditorModel::Effect;
    E e = m.HandleKey(k);
    switch (e) {
      case E::kNone:
      case E::kCursor: break;
      case E::kLine: DrawLine(s, m, m.line()); break;
      case E::kArea: DrawArea(s, m); break;
      case E::kRebuild: Build(s, m, path); break;
      case E::kTooLong:
        ClearRow24(s);
        s.console().Write("The source would pass " + std::to_string(kEditorMaxSourceLines) +
                          " lines: shorten this prompt (Ctrl-Y) first. ");
        s.AnyKey();
        Build(s, m, path);
        break;
      case E::kSave:
        Save(s, m, path, files);
        Build(s, m, path);
        break;
      case E::kGoto: {
        ClearRow24(s);
        std::string answer = s.ReadLine("Go to Prompt #: ");
        long n = LeadingNumber(answer);
        // Only digits and blanks count as an answer; anything else redraws the same prompt.
        // HandleKey has already stored the area, so Open may replace it.
        bool digits = !answer.empty() && std::all_of(answer.begin(), answer.end(), [](char c) {
          return (c >= '0' && c <= '9') || c == ' ';
        });
        if (digits && n >= 1 && n <= 999) m.Open(static_cast<int>(n));
        Build(s, m, path);
        break;
      }
      case E::kList: List(s, m); Build(s, m, path); break;
      case E::kHelp: Help(s); Build(s, m, path); break;
      case E::kShell:
        s.Clear();
        s.PrintLine("Enter EXIT to return to TSTRING.");
        {
          ConsolePause cooked;  // the shell gets the terminal as a shell expects it
          RunProgram({"/bin/sh"});
        }
        Build(s, m, path);
        break;
      case E::kCompile: {
        // The compiler gets the path, not the model, so changes must reach the file first; a
        // failed save skips the compile.
        if (m.modified() && !Save(s, m, path, files)) {
          Build(s, m, path);
          break;
        }
        ClearRow24(s);
        s.console().Write("Compiling...");
        CompilePromptFile(path, s, files);
        s.AnyKey();
        Build(s, m, path);
        break;
      }
      case E::kQuit:
        if (m.modified()) {
          ClearRow24(s);
          s.console().Write("Save Changes Before Quitting? (Y/N) ");
          // Keys other than Y and N are ignored. Only Y saves; when input ends, the changes are
          // dropped.
          while (s.console().Interactive()) {
            int a = s.console().ReadKey(-1);
            if (a == kNoKey) break;
            if (a == 'y' || a == 'Y') {
              Save(s, m, path, files);
              break;
            }
            if (a == 'n' || a == 'N') break;
          }
        }
        return;
    }
  }
}

std::string UpperAscii(std::string v) {
  for (char& c : v) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return v;
}

}  // namespace

// Offers DEFAULT.S plus the names in LANGUAGE.CFG and comes back to that menu after each file. An
// empty or out-of-range answer leaves; a single name skips the question.
void RunPromptEditor(Console& console, const std::string& text_dir, CompilerFiles& files) {
  EditorScreen s(console);
  bool insert = true;
  while (true) {
    std::vector<std::string> names = {"DEFAULT.S"};
    if (std::optional<std::string> cfg = files.Read("LANGUAGE.CFG")) {
      for (const std::string& l : SplitTextLines(*cfg)) {
        std::string name(Trim(l));
        if (!name.empty() && names.size() < 10) names.push_back(name + ".S");
      }
    }
    s.Clear();
    s.PrintLine("");
    s.PrintLine("Quorim BBS String Editor/Compiler 1.00");
    s.PrintLine("");
    s.PrintLine("Text Directory: " + text_dir);
    s.PrintLine("");
    for (size_t i = 0; i < names.size(); ++i) s.PrintLine(std::to_string(i + 1) + " - " + names[i]);
    s.PrintLine("");
    size_t choice = 0;
    if (names.size() > 1) {
      std::string answer = s.ReadLine("File to Edit (1-" + std::to_string(names.size()) + "): ");
      s.PrintLine("");
      if (answer.empty()) return;
      long n = LeadingNumber(answer);
      if (n < 1 || n > static_cast<long>(names.size())) {
        s.Clear();
        return;
      }
      choice = static_cast<size_t>(n - 1);
    }
    std::string dir = text_dir;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    std::string path = dir + names[choice];
    std::optional<std::string> bytes = files.Read(path);
    if (!bytes || bytes->empty()) {
      s.PrintLine("");
      s.PrintLine(UpperAscii(path) + " not found.");
      s.PrintLine("");
      s.AnyKey();
      // AnyKey does not wait without a console, so going round again here would loop without end.
      if (!console.Interactive()) return;
      continue;
    }
    s.PrintLine("");
    s.PrintLine("Loading " + path);
    PromptEditorModel m;
    std::string error;
    if (!m.Load(*bytes, &error)) {
      s.PrintLine(error);
      s.AnyKey();
      if (names.size() == 1 || !console.Interactive()) return;
      continue;
    }
    // Each round has a new model, so the last file's insert mode is carried over by sending it the
    // Ins key.
    if (m.insert_mode() != insert) m.HandleKey(key::kIns);
    EditSource(s, m, path, files);
    insert = m.insert_mode();
    // With one name there is no menu to return to; another round would open the same file again at
    // once.
    if (names.size() == 1 || !console.Interactive()) {
      s.Clear();
      return;
    }
  }
}

}  // namespace quorim::prompts
