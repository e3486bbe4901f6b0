// A model of a text screen that runs the ANSI a program wrote, so a test
// can check what is at a row and column and in which colour: a full-screen
// panel, a status line on row 25. It knows what the system and ANSI.SYS
// callers use: cursor moves (CUP, CUU/CUD/CUF/CUB, save/restore), erase in
// screen and line, SGR colours and blink, CR, LF, BS, TAB, line wrap and
// scrolling.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace quorim::testing {

class ScreenModel {
 public:
  explicit ScreenModel(int rows = 25, int cols = 80);

  // The system's own bytes (CP437 with ANSI), as given to Console::Write.
  void FeedCp437(std::string_view bytes);
  // A terminal's bytes (UTF-8 with ANSI), as a PtySession reads them.
  void FeedUtf8(std::string_view bytes);

  // Row n (1-based) as UTF-8 with trailing blanks removed.
  std::string Row(int n) const;
  // Every row, each ended by "\n" (trailing blanks removed, and trailing
  // empty rows left out).
  std::string Text() const;
  // The PC attribute byte and the character at row, col (1-based).
  uint8_t AttributeAt(int row, int col) const;
  char32_t CharAt(int row, int col) const;
  // The cursor, 1-based.
  int CursorRow() const { return row_ + 1; }
  int CursorCol() const { return col_ + 1; }

 private:
  struct Cell {
    char32_t ch = U' ';
    uint8_t attr = 0x07;
  };
  void Put(char32_t c);
  void Control(char32_t c);
  void Csi(char final);
  void Sgr();
  void LineFeed();
  void Erase(int from_row, int from_col, int to_row, int to_col);  // inclusive
  void Feed(char32_t c);

  int rows_, cols_;
  int row_ = 0, col_ = 0;
  int saved_row_ = 0, saved_col_ = 0;
  uint8_t attr_ = 0x07;
  std::vector<Cell> cells_;
  enum class State { kText, kEsc, kCsi, kOsc } state_ = State::kText;
  std::string params_;
  std::string utf8_;  // a UTF-8 character cut between two FeedUtf8 calls
};

// What a FakeConsole shows (its output run through a ScreenModel).
ScreenModel ScreenOf(const FakeConsole& console);

}  // namespace quorim::testing
