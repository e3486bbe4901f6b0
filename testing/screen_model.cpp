/*
 * Turns a stream of bytes into a grid of characters with PC attributes. Both feeding methods
 * reduce their input to code points and hand them one by one to a state machine, which draws text,
 * obeys control codes or collects an escape sequence and runs it at its final byte. The state
 * lasts between calls, so a sequence may be cut at any point. Positions are 0-based inside, but
 * 1-based in cursor commands and in the methods that read the screen.
 */
#include "testing/screen_model.h"

#include <algorithm>

#include "platform/cp437.h"

namespace quorim::testing {
namespace {

// ANSI colour order (red first) to the PC's (blue first); the same table
// both ways.
constexpr uint8_t kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Splits at semicolons and gives -1 for a number left out: "1;;31" becomes 1, -1, 31. Even an
// empty string gives one element, which is why Csi may read n[0] unchecked.
std::vector<int> Numbers(const std::string& params) {
  std::vector<int> out(1, -1);
  for (char c : params) {
    if (c >= '0' && c <= '9') {
      int& v = out.back();
      v = (v < 0 ? 0 : v) * 10 + (c - '0');
      // Capping after each digit keeps the next step at 99999 or less, so a long run of digits
      // cannot overflow.
      if (v > 9999) v = 9999;
    } else if (c == ';') {
      out.push_back(-1);
    }
  }
  return out;
}

// Zero counts as left out, so ESC [ 0 A moves up one row just as ESC [ A does.
int Arg(const std::vector<int>& n, size_t i, int dflt) {
  return i < n.size() && n[i] > 0 ? n[i] : dflt;
}

}  // namespace

// With at least one row and one column, rows_ - 1 and cols_ - 1 are always valid positions.
ScreenModel::ScreenModel(int rows, int cols)
    : rows_(std::max(rows, 1)), cols_(std::max(cols, 1)), cells_(static_cast<size_t>(rows_ * cols_)) {}

// NUL draws nothing and the six codes listed keep their control meaning. Other codes outside 0x20
// to 0x7E are drawn as glyphs, such as 0xC9 as the corner U+2554.
void ScreenModel::FeedCp437(std::string_view bytes) {
  for (char b : bytes) {
    auto u = static_cast<uint8_t>(b);
    switch (u) {
      case 0x00:
        break;
      case 0x07: case 0x08: case 0x09: case 0x0A: case 0x0D: case 0x1B:
        Feed(u);
        break;
      default:
        Feed(u >= 0x20 && u < 0x7F ? char32_t{u} : Cp437Glyph(u));
    }
  }
}

void ScreenModel::FeedUtf8(std::string_view bytes) {
  for (char b : bytes) {
    auto u = static_cast<uint8_t>(b);
    if (!utf8_.empty() && (u & 0xC0) == 0x80) {
      utf8_ += b;
      auto lead = static_cast<uint8_t>(utf8_[0]);
      size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      if (utf8_.size() < len) continue;
      // The lead byte gives its low bits and each later byte six more: E2 95 94 gives 2, 0x15 and
      // 0x14, which join to 0x2554.
      char32_t c = lead & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
      for (size_t i = 1; i < len; ++i) c = (c << 6) | (static_cast<uint8_t>(utf8_[i]) & 0x3F);
      utf8_.clear();
      Feed(c);
      continue;
    }
    // A character broken off early shows as one U+FFFD; the byte that broke it is then handled in
    // its own right.
    if (!utf8_.empty()) {
      utf8_.clear();
      Feed(U'\uFFFD');
    }
    // C0, C1 and F5 upward cannot start a valid character, and a continuation byte here has no
    // lead, so each becomes U+FFFD.
    if (u >= 0xC2 && u <= 0xF4) {
      utf8_.assign(1, b);
    } else if (u >= 0x80) {
      Feed(U'\uFFFD');
    } else {
      Feed(u);
    }
  }
}

void ScreenModel::Feed(char32_t c) {
  switch (state_) {
    case State::kText:
      if (c == 0x1B) {
        state_ = State::kEsc;
      } else if (c < 0x20) {
        Control(c);
      } else {
        Put(c);
      }
      return;
    case State::kEsc:
      if (c == '[') {
        state_ = State::kCsi;
        params_.clear();
      } else if (c == ']') {
        state_ = State::kOsc;
      } else {
        if (c == '7') saved_row_ = row_, saved_col_ = col_;
        if (c == '8') row_ = saved_row_, col_ = saved_col_;
        state_ = State::kText;
      }
      return;
    case State::kCsi:
      if (c >= 0x40 && c <= 0x7E) {
        state_ = State::kText;
        Csi(static_cast<char>(c));
      } else if (c >= 0x20 && c < 0x40 && params_.size() < 64) {
        params_ += static_cast<char>(c);
      } else if (c < 0x20) {
        Control(c);
      }
      return;
    case State::kOsc:
      if (c == 0x07 || c == 0x1B) state_ = State::kText;
      return;
  }
}

// The wrap waits for the next character: after column 80 of 80, col_ is 80 and the row stays. A CR
// LF after a full row therefore leaves no empty row, and a full bottom row does not scroll yet.
void ScreenModel::Put(char32_t c) {
  if (col_ >= cols_) {
    col_ = 0;
    LineFeed();
  }
  cells_[static_cast<size_t>(row_ * cols_ + col_)] = Cell{c, attr_};
  ++col_;
}

// The column is kept; only CR goes back to the left edge. On the bottom row the screen moves up
// instead, and the new row takes the current colour.
void ScreenModel::LineFeed() {
  if (row_ + 1 < rows_) {
    ++row_;
    return;
  }
  std::move(cells_.begin() + cols_, cells_.end(), cells_.begin());
  std::fill(cells_.end() - cols_, cells_.end(), Cell{U' ', attr_});
}

void ScreenModel::Control(char32_t c) {
  switch (c) {
    case '\r': col_ = 0; break;
    case '\n': LineFeed(); break;
    case '\b': if (col_ > 0) --col_; break;
    // Tab stops are 8 apart, so column index 1 goes to 8. Only the cursor moves; the cells passed
    // over keep their content.
    case '\t': col_ = std::min(cols_ - 1, (col_ / 8 + 1) * 8); break;
    default: break;
  }
}

// Follows the text and not a rectangle: the first row from c0, the last up to c1, and the rows
// between in full.
void ScreenModel::Erase(int r0, int c0, int r1, int c1) {
  for (int r = r0; r <= r1; ++r) {
    int from = r == r0 ? c0 : 0;
    int to = r == r1 ? c1 : cols_ - 1;
    for (int c = from; c <= to && c < cols_; ++c) cells_[static_cast<size_t>(r * cols_ + c)] = Cell{U' ', attr_};
  }
}

void ScreenModel::Csi(char final) {
  // Private sequences are ignored whole. Numbers skips the mark, so without this ESC [ ? 2 J would
  // clear the screen.
  if (!params_.empty() && (params_[0] == '?' || params_[0] == '=' || params_[0] == '>')) return;
  std::vector<int> n = Numbers(params_);
  // After a full row col_ is one past the edge, so moves and erases count from the last real
  // column: at 80 of 80, ESC [ D goes to index 78.
  int col = std::min(col_, cols_ - 1);
  switch (final) {
    case 'H': case 'f':
      row_ = std::clamp(Arg(n, 0, 1), 1, rows_) - 1;
      col_ = std::clamp(Arg(n, 1, 1), 1, cols_) - 1;
      break;
    case 'A': row_ = std::max(0, row_ - Arg(n, 0, 1)); break;
    case 'B': row_ = std::min(rows_ - 1, row_ + Arg(n, 0, 1)); break;
    case 'C': col_ = std::min(cols_ - 1, col + Arg(n, 0, 1)); break;
    case 'D': col_ = std::max(0, col - Arg(n, 0, 1)); break;
    case 'J': {
      int mode = n[0] < 0 ? 0 : n[0];
      if (mode == 0) Erase(row_, col, rows_ - 1, cols_ - 1);
      if (mode == 1) Erase(0, 0, row_, col);
      if (mode == 2) {
        Erase(0, 0, rows_ - 1, cols_ - 1);
        row_ = col_ = 0;  // as ANSI.SYS does
      }
      break;
    }
    case 'K': {
      int mode = n[0] < 0 ? 0 : n[0];
      if (mode == 0) Erase(row_, col, row_, cols_ - 1);
      if (mode == 1) Erase(row_, 0, row_, col);
      if (mode == 2) Erase(row_, 0, row_, cols_ - 1);
      break;
    }
    case 'm': {
      // Bits 0-2 hold the foreground, 3 bright, 4-6 the background and 7 blink. Codes apply from
      // left to right: 0;1;31;44 goes through 07, 0F and 0C to 1C, so a reset has to come first.
      for (int v : n) {
        if (v <= 0) {
          attr_ = 0x07;
        } else if (v == 1) {
          attr_ |= 0x08;
        } else if (v == 5 || v == 6) {
          attr_ |= 0x80;
        } else if (v == 22) {
          attr_ &= 0xF7;
        } else if (v == 25) {
          attr_ &= 0x7F;
        } else if (v == 7) {
          // Swaps the two colours and leaves bright and blink in place: 1E becomes 69.
          attr_ = static_cast<uint8_t>((attr_ & 0x88) | ((attr_ & 0x07) << 4) | ((attr_ >> 4) & 0x07));
        } else if (v >= 30 && v <= 37) {
          attr_ = static_cast<uint8_t>((attr_ & 0xF8) | kPcColour[v - 30]);
        } else if (v == 39) {
          attr_ = static_cast<uint8_t>((attr_ & 0xF8) | 7);
        } else if (v >= 40 && v <= 47) {
          attr_ = static_cast<uint8_t>((attr_ & 0x8F) | (kPcColour[v - 40] << 4));
        } else if (v == 49) {
          attr_ &= 0x8F;
        }
      }
      break;
    }
    case 's': saved_row_ = row_, saved_col_ = col_; break;
    case 'u': row_ = saved_row_, col_ = saved_col_; break;
    default: break;
  }
}

std::string ScreenModel::Row(int n) const {
  if (n < 1 || n > rows_) return {};
  std::string out;
  int last = cols_ - 1;
  const Cell* row = &cells_[static_cast<size_t>((n - 1) * cols_)];
  while (last >= 0 && row[last].ch == U' ') --last;
  for (int c = 0; c <= last; ++c) AppendUtf8(out, row[c].ch);
  return out;
}

std::string ScreenModel::Text() const {
  int last = rows_;
  while (last > 0 && Row(last).empty()) --last;
  std::string out;
  for (int r = 1; r <= last; ++r) out += Row(r) + "\n";
  return out;
}

uint8_t ScreenModel::AttributeAt(int row, int col) const {
  if (row < 1 || row > rows_ || col < 1 || col > cols_) return 0;
  return cells_[static_cast<size_t>((row - 1) * cols_ + col - 1)].attr;
}

// Zero means outside the screen; a blank cell gives a space.
char32_t ScreenModel::CharAt(int row, int col) const {
  if (row < 1 || row > rows_ || col < 1 || col > cols_) return 0;
  return cells_[static_cast<size_t>((row - 1) * cols_ + col - 1)].ch;
}

// Replays the whole output on a new screen, so the result is a snapshot that later writes do not
// change.
ScreenModel ScreenOf(const FakeConsole& console) {
  ConsoleSize size = console.Size();
  ScreenModel m(size.rows, size.cols);
  m.FeedCp437(console.Output());
  return m;
}

}  // namespace quorim::testing
