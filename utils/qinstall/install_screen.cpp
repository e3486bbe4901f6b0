/*
 * Draws the installer's screens and runs its menu loop. RunMenu takes a choice and a target, adds
 * the sysop's account for a new installation, has the request checked, and only then opens the
 * copy screen, where the progress lines of Run scroll through a ProgressList. A refused request
 * returns to a freshly drawn menu with the reason on row 23. The screens work in CP437, one byte a
 * column, so answers become UTF-8 on their way into the request and progress lines are converted
 * back.
 */
#include "utils/qinstall/install_screen.h"

#include <cctype>

#include "platform/cp437.h"
#include "platform/keys.h"
#include "utils/qinstall/installer.h"

namespace quorim::install {
namespace {

constexpr int kMenuCol = 24;

void At(Console& c, int row, int col, const std::string& text) {
  c.MoveCursor(row, col);
  c.Write(text);
}

void DrawMain(Console& c) {
  c.SetAttribute(kMenuColor);
  c.ClearScreen();
  c.SetAttribute(kTitleColor);
  DrawBox(c, 1, 8);
  At(c, 3, 22, "Quorim 2.00 Official for Linux");
  c.SetAttribute(kMenuColor);
  At(c, 13, kMenuCol, "1) Set-Up New Installation");
  At(c, 14, kMenuCol, "2) Upgrade Existing Installation");
  At(c, 15, kMenuCol, "Q) Quit");
}

// Waits for 1, 2 or Q (any case); 0 when no key can come.
int ReadChoice(Console& c) {
  for (;;) {
    int key = c.ReadKey(-1);
    if (key == kNoKey) return 0;
    // Extended keys are dropped first, because toupper is defined only for unsigned char values
    // and EOF.
    if (IsExtendedKey(key)) continue;
    int up = std::toupper(key);
    if (up == '1' || up == '2' || up == 'Q') return up;
  }
}

// The answer to a question on row `row` of the main screen.
std::optional<std::string> Ask(Console& c, int row, const std::string& prompt, size_t max,
                               bool masked = false) {
  c.MoveCursor(row, kMenuCol);
  c.ClearToEndOfLine();
  c.Write(prompt);
  return ReadConsoleLine(c, max, masked);
}

void Note(Console& c, const std::string& text) {
  c.MoveCursor(23, 1);
  c.ClearToEndOfLine();
  // From column 3, 76 characters end at column 78, so a long note cannot wrap to the next row.
  At(c, 23, 3, text.substr(0, ProgressList::kWidth));
}

// The sysop's name and password; false when the questions were left.
bool AskAccount(Console& c, Request& req) {
  auto name = Ask(c, 19, "Sysop's Name [Sysop]: ", 40);
  if (!name) return false;
  req.sysopName = name->empty() ? "Sysop" : Cp437ToUtf8(*name);
  for (;;) {
    auto pw = Ask(c, 20, "Sysop's Password: ", MaxSysopPassword(), true);
    // Enter alone and Esc both arrive as an empty string, so either one leaves the account
    // questions here. At the name question the same empty string means the default, Sysop.
    if (!pw || pw->empty()) return false;
    auto again = Ask(c, 21, "Once More: ", MaxSysopPassword(), true);
    if (!again) return false;
    if (*pw != *again) {
      Note(c, "The two passwords did not match.");
    } else if (std::string why = SysopPasswordProblem(*pw); !why.empty()) {
      Note(c, why);
    } else {
      req.sysopPassword = *pw;
      return true;
    }
    // The next round starts at row 20, which Ask clears itself; without this the old "Once More"
    // line would still stand below it.
    c.MoveCursor(21, 1);
    c.ClearToEndOfLine();
  }
}

int Finish(Console& c, const Result& r) {
  c.SetAttribute(kPlainColor);
  c.ClearScreen();
  if (r.ok) {
    At(c, 12, 29, "Installation Complete");
    c.Write("\r\n\r\n");
    return 0;
  }
  At(c, 12, 29, "Installation Failed");
  c.MoveCursor(14, 1);
  for (const auto& f : r.failures) c.Write("  " + f + "\r\n");
  c.Write("\r\n");
  return 1;
}

}  // namespace

void DrawBox(Console& c, int top, int bottom) {
  At(c, top, 1, "\xDA" + std::string(78, '\xC4') + "\xBF");
  for (int row = top + 1; row < bottom; ++row)
    At(c, row, 1, "\xB3" + std::string(78, ' ') + "\xB3");
  At(c, bottom, 1, "\xC0" + std::string(78, '\xC4') + "\xD9");
}

std::optional<std::string> ReadConsoleLine(Console& c, size_t max, bool masked) {
  std::string line;
  for (;;) {
    int k = c.ReadKey(-1);
    if (k == kNoKey) return std::nullopt;
    if (k == key::kEnter || k == '\n') return line;
    if (k == key::kEsc) return std::string();
    if (k == key::kBackspace || k == 127) {
      if (!line.empty()) {
        line.pop_back();
        // A backspace only moves the cursor, so the character is overwritten with a blank and the
        // cursor moved back again.
        c.Write("\b \b");
      }
      continue;
    }
    // At max, further characters are ignored without an echo; Enter, Esc and Backspace still work
    // because they are tested above.
    if (IsExtendedKey(k) || k < 0x20 || line.size() >= max) continue;
    line += static_cast<char>(k);
    c.Write(masked ? std::string("*") : std::string(1, static_cast<char>(k)));
  }
}

void ProgressList::Add(const std::string& line) {
  lines_.push_back(line);
  if (lines_.size() > kRows) lines_.pop_front();
  int row = 2;
  for (const std::string& l : lines_) {
    // Converted before the cut, so that 76 bytes are 76 columns and no UTF-8 sequence is split.
    // Clearing the rest of the row also wipes the box's right edge, which is why it is drawn
    // again.
    At(console_, row, 3, Utf8ToCp437(l).substr(0, kWidth));
    console_.ClearToEndOfLine();
    At(console_, row, 80, "\xB3");
    ++row;
  }
}

int RunMenu(Console& c, const MenuOptions& options) {
  if (!c.Interactive()) {
    c.Write("qinstall: the menu needs a terminal; from a script run "
            "qinstall --unattended (see qinstall --help)\n");
    return 2;
  }
  std::string note;
  for (;;) {
    DrawMain(c);
    // Must follow DrawMain, which clears the screen.
    if (!note.empty()) Note(c, note);
    note.clear();
    int choice = ReadChoice(c);
    if (choice == 0 || choice == 'Q') {
      c.SetAttribute(kPlainColor);
      c.ClearScreen();
      return 0;
    }
    auto target = Ask(c, 18, "Install To: ", 60);
    if (!target) return 0;
    if (target->empty()) continue;
    Request req;
    req.mode = choice == '1' ? Mode::kNew : Mode::kUpgrade;
    req.distDir = options.distDir;
    req.target = Cp437ToUtf8(*target);  // a Linux path keeps its case
    req.cost = options.cost;
    if (req.mode == Mode::kNew && !AskAccount(c, req)) continue;
    // A request that cannot run comes back to the menu, with why.
    if (std::string why = CheckRequest(req); !why.empty()) {
      note = why;
      continue;
    }
    c.SetAttribute(kListColor);
    c.ClearScreen();
    DrawBox(c, 1, 24);
    ProgressList list(c);
    Result r = Run(req, [&](const std::string& line) { list.Add(line); });
    // Run sets this flag before it has written anything and adds the reason to failures with it,
    // so front() exists and the sysop can choose again. Other failures end on the closing screen.
    if (r.noSystemPaths) {
      note = r.failures.front();
      continue;
    }
    return Finish(c, r);
  }
}

}  // namespace quorim::install
