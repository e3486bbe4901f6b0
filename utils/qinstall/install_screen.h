// The installer's console screens: the main menu in a box of CP437 line
// characters, the "Install To:" line, the sysop's account questions, and
// the box with the scrolling list of what the installation does. The
// console shows the CP437 text as UTF-8; a headless console has no keys,
// so the menu then only says how to run the installer from a script.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "common/records/password_store.h"
#include "platform/console.h"

namespace quorim::install {

// Colours (PC attribute bytes) of the screens.
inline constexpr uint8_t kMenuColor = 0x4F;      // bright white on red
inline constexpr uint8_t kTitleColor = 0x71;     // blue on white
inline constexpr uint8_t kListColor = 0x1F;      // bright white on blue
inline constexpr uint8_t kPlainColor = 0x07;     // white on black

// A box over the 80 columns from row top to row bottom: corners 218, 191,
// 192, 217, lines 196 and 179, blanks inside.
void DrawBox(Console& console, int top, int bottom);

// Reads a line at the cursor: printable keys are echoed (as '*' when
// masked), Backspace takes one back, Enter ends it, Esc gives "". At most
// max characters. nullopt when no key can come (headless or closed).
std::optional<std::string> ReadConsoleLine(Console& console, size_t max, bool masked);

// The list of the copy screen: the last 22 lines, shown at rows 2 to 23
// from column 3, cut to the box's width; older lines scroll out.
class ProgressList {
 public:
  static constexpr size_t kRows = 22;
  static constexpr size_t kWidth = 76;

  explicit ProgressList(Console& console) : console_(console) {}
  void Add(const std::string& line);
  const std::deque<std::string>& lines() const { return lines_; }

 private:
  Console& console_;
  std::deque<std::string> lines_;
};

struct MenuOptions {
  std::string distDir;
  PasswordHashCost cost = PasswordHashCost::Interactive();
};

// The installer's menu: new installation, upgrade, quit. Returns the exit
// code: 0 after a complete installation or Q, 1 when a step failed, 2 when
// there is no terminal to ask on.
int RunMenu(Console& console, const MenuOptions& options);

}  // namespace quorim::install
