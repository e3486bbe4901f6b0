/*
 * Runs terminal bytes through a small state machine that yields int key values, and turns those
 * values back into bytes and names. Feed takes each byte, moves state_ along and gathers an
 * unfinished sequence in buf_; a final byte hands the buffer to DecodeCsi or DecodeSs3, which look
 * the key up by number or letter and end through Finish. buf_ is empty exactly when the state is
 * kGround, so the two must be reset together. Flush has to be called once input pauses, or a lone
 * ESC stays pending.
 */
#include "platform/keys.h"

#include <cstdio>

#include "platform/cp437.h"

namespace quorim {
namespace {

// Longest CSI sequence held, counting ESC and [. A 33rd byte that is not a final byte drops the
// buffer, so endless parameters cannot grow it without limit.
constexpr size_t kMaxSequence = 32;

// Cursor-block keys: plain, Ctrl and Alt scan codes (Shift gives plain).
struct CursorKey {
  int plain, ctrl, alt;
};
constexpr CursorKey kHomeKeys{71, 119, 151};
constexpr CursorKey kUpKeys{72, 141, 152};
constexpr CursorKey kPgUpKeys{73, 132, 153};
constexpr CursorKey kLeftKeys{75, 115, 155};
constexpr CursorKey kRightKeys{77, 116, 157};
constexpr CursorKey kEndKeys{79, 117, 159};
constexpr CursorKey kDownKeys{80, 145, 160};
constexpr CursorKey kPgDnKeys{81, 118, 161};
constexpr CursorKey kInsKeys{82, 146, 162};
constexpr CursorKey kDelKeys{83, 147, 163};

int Cursor(const CursorKey& k, int mods) {
  if (mods & kModAlt) return ExtendedKey(k.alt);
  if (mods & kModCtrl) return ExtendedKey(k.ctrl);
  return ExtendedKey(k.plain);
}

// xterm's modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4, Meta 8).
int XtermModifiers(int param) {
  if (param < 2) return 0;
  int bits = param - 1;
  // KeyModifier has xterm's bit values, so the low three bits pass straight through: parameter 6
  // gives bits 5, Shift and Ctrl.
  int mods = bits & (kModShift | kModAlt | kModCtrl);
  if (bits & 8) mods |= kModAlt;
  return mods;
}

// Keys of the "ESC [ n ~" form, by n.
int TildeKey(int n, int mods) {
  // The numbering skips 16, 22, 27 and 30, so each run needs its own offset: 15 - 10 is F5, 17 -
  // 11 is F6, 28 - 23 is Shift-F5.
  switch (n) {
    case 1: case 7: return Cursor(kHomeKeys, mods);
    case 2: return Cursor(kInsKeys, mods);
    case 3: return Cursor(kDelKeys, mods);
    case 4: case 8: return Cursor(kEndKeys, mods);
    case 5: return Cursor(kPgUpKeys, mods);
    case 6: return Cursor(kPgDnKeys, mods);
    case 11: case 12: case 13: case 14: case 15: return FunctionKey(n - 10, mods);
    case 17: case 18: case 19: case 20: case 21: return FunctionKey(n - 11, mods);
    // F11..F20: what the Linux console and rxvt send for Shift-F1..F10.
    case 23: case 24: case 25: case 26: return FunctionKey(n - 22, mods | kModShift);
    case 28: case 29: return FunctionKey(n - 23, mods | kModShift);
    case 31: case 32: case 33: case 34: return FunctionKey(n - 24, mods | kModShift);
    default: return kNoKey;
  }
}

int LetterKey(char final, int mods) {
  switch (final) {
    case 'A': return Cursor(kUpKeys, mods);
    case 'B': return Cursor(kDownKeys, mods);
    case 'C': return Cursor(kRightKeys, mods);
    case 'D': return Cursor(kLeftKeys, mods);
    case 'H': return Cursor(kHomeKeys, mods);
    case 'F': return Cursor(kEndKeys, mods);
    case 'P': case 'Q': case 'R': case 'S': return FunctionKey(final - 'P' + 1, mods);
    default: return kNoKey;
  }
}

// Zero means the byte cannot start a multi-byte character: a continuation byte, 0xC0 or 0xC1
// (overlong forms only), or a value above 0xF4. Feed then passes it on as a raw byte.
size_t Utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

int FunctionKey(int n, int modifiers) {
  if (n >= 1 && n <= 10) {
    if (modifiers & kModAlt) return ExtendedKey(104 + n - 1);
    if (modifiers & kModCtrl) return ExtendedKey(94 + n - 1);
    if (modifiers & kModShift) return ExtendedKey(84 + n - 1);
    return ExtendedKey(59 + n - 1);
  }
  if (n == 11 || n == 12) {
    // Each modifier's pair of codes starts two above the previous one, so Ctrl-F12 is 137 + 12 -
    // 11 = 138.
    int base = modifiers & kModAlt ? 139 : modifiers & kModCtrl ? 137 : modifiers & kModShift ? 135 : 133;
    return ExtendedKey(base + n - 11);
  }
  return kNoKey;
}

int AltKey(char c) {
  // Index plus 16 is the scan code, and the NULs fill the gaps between rows: 'a' is at index 14,
  // giving 30, and 'z' at 28, giving 44. The letter check below keeps a NUL argument from matching
  // the padding.
  static constexpr char kRows[] = "qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (c >= 'a' && c <= 'z') {
    for (size_t i = 0; i < sizeof kRows - 1; ++i) {
      if (kRows[i] == c) return ExtendedKey(16 + static_cast<int>(i));
    }
  }
  if (c >= '1' && c <= '9') return ExtendedKey(120 + c - '1');
  if (c == '0') return ExtendedKey(129);
  return kNoKey;
}

std::string KeyBytes(int key) {
  if (IsExtendedKey(key)) return std::string{'\0', static_cast<char>(ScanCode(key))};
  if (key >= 0 && key <= 255) return std::string(1, static_cast<char>(key));
  return {};
}

std::string KeyName(int key) {
  if (key == kNoKey) return "none";
  if (!IsExtendedKey(key)) {
    if (key == 27) return "ESC";
    if (key > 32 && key < 127) return std::string("'") + static_cast<char>(key) + "'";
    return "#" + std::to_string(key);
  }
  int s = ScanCode(key);
  if (s >= 59 && s <= 68) return "F" + std::to_string(s - 58);
  if (s >= 84 && s <= 93) return "Shift-F" + std::to_string(s - 83);
  if (s >= 94 && s <= 103) return "Ctrl-F" + std::to_string(s - 93);
  if (s >= 104 && s <= 113) return "Alt-F" + std::to_string(s - 103);
  struct Named {
    int scan;
    const char* name;
  };
  static constexpr Named kNames[] = {
      {71, "Home"},       {72, "Up"},         {73, "PgUp"},       {75, "Left"},      {77, "Right"},
      {79, "End"},        {80, "Down"},       {81, "PgDn"},       {82, "Ins"},       {83, "Del"},
      {15, "Shift-Tab"},  {115, "Ctrl-Left"}, {116, "Ctrl-Right"}, {117, "Ctrl-End"}, {118, "Ctrl-PgDn"},
      {119, "Ctrl-Home"}, {132, "Ctrl-PgUp"}, {141, "Ctrl-Up"},   {145, "Ctrl-Down"}, {146, "Ctrl-Ins"},
      {147, "Ctrl-Del"},  {151, "Alt-Home"},  {152, "Alt-Up"},    {153, "Alt-PgUp"}, {155, "Alt-Left"},
      {157, "Alt-Right"}, {159, "Alt-End"},   {160, "Alt-Down"},  {161, "Alt-PgDn"}, {162, "Alt-Ins"},
      {163, "Alt-Del"},   {133, "F11"},       {134, "F12"},
  };
  for (const Named& n : kNames) {
    if (n.scan == s) return n.name;
  }
  // Searches AltKey in reverse instead of keeping a second table, so these names follow any change
  // to kRows.
  for (char c = 'A'; c <= 'Z'; ++c) {
    if (AltKey(c) == key) return std::string("Alt-") + c;
  }
  for (char c = '0'; c <= '9'; ++c) {
    if (AltKey(c) == key) return std::string("Alt-") + c;
  }
  // F11 and F12 with a modifier also end here: Shift-F11 is "0;135".
  return "0;" + std::to_string(s);
}

// kNoKey swallows the sequence: nothing is appended, but the buffer and state are still reset.
void KeyDecoder::Finish(int key, std::vector<int>& out) {
  if (key != kNoKey) out.push_back(key);
  buf_.clear();
  state_ = State::kGround;
}

void KeyDecoder::DecodeCsi(std::vector<int>& out) {
  // buf_ is ESC [ params final.
  char final = buf_.back();
  // Feed calls this with at least ESC, [ and a final byte, so size() - 3 cannot wrap; ESC [ A
  // leaves params empty.
  std::string_view params(buf_.data() + 2, buf_.size() - 3);
  int nums[4] = {0, 0, 0, 0};
  int count = 0;
  bool digits_only = true;
  for (char c : params) {
    if (c >= '0' && c <= '9') {
      if (count == 0) count = 1;
      // The limit is tested before multiplying, so a value never exceeds 99999 and cannot
      // overflow. Digits after the fourth parameter are ignored.
      if (count <= 4 && nums[count - 1] < 10000) nums[count - 1] = nums[count - 1] * 10 + (c - '0');
    } else if (c == ';') {
      count = count == 0 ? 2 : count + 1;
    } else {
      digits_only = false;  // private sequences (mouse, '?'): not keys
    }
  }
  if (!digits_only) return Finish(kNoKey, out);
  int mods = XtermModifiers(count >= 2 ? nums[1] : 0);
  switch (final) {
    case '~': return Finish(TildeKey(nums[0], mods), out);
    // rxvt marks Shift, Ctrl and both by the final byte.
    case '$': return Finish(TildeKey(nums[0], mods | kModShift), out);
    case '^': return Finish(TildeKey(nums[0], mods | kModCtrl), out);
    case '@': return Finish(TildeKey(nums[0], mods | kModCtrl | kModShift), out);
    case 'Z': return Finish(key::kShiftTab, out);
    default: return Finish(LetterKey(final, mods), out);
  }
}

void KeyDecoder::DecodeSs3(std::vector<int>& out) {
  // buf_ is ESC O [modifier digits] final.
  char final = buf_.back();
  int param = 0;
  // Feed lets at most three bytes in here, all digits, so param stays below 1000.
  for (size_t i = 2; i + 1 < buf_.size(); ++i) param = param * 10 + (buf_[i] - '0');
  int mods = XtermModifiers(param);
  if (final >= 'p' && final <= 'y') return Finish('0' + (final - 'p'), out);  // keypad digits
  switch (final) {
    case 'M': return Finish(key::kEnter, out);
    case 'j': return Finish('*', out);
    case 'k': return Finish('+', out);
    case 'm': return Finish('-', out);
    case 'n': return Finish('.', out);
    case 'o': return Finish('/', out);
    default: return Finish(LetterKey(final, mods), out);
  }
}

void KeyDecoder::Feed(uint8_t b, std::vector<int>& out) {
  switch (state_) {
    case State::kGround:
      if (b == 27) {
        buf_.assign(1, '\x1b');
        state_ = State::kEsc;
      } else if (b == 127) {
        out.push_back(key::kBackspace);
      } else if (b >= 0x80 && (utf8_len_ = Utf8Length(b)) != 0) {
        buf_.assign(1, static_cast<char>(b));
        state_ = State::kUtf8;
      } else {
        out.push_back(b);
      }
      return;

    case State::kEsc:
      if (b == '[') {
        buf_ += '[';
        state_ = State::kCsi;
      } else if (b == 'O') {
        buf_ += 'O';
        state_ = State::kSs3;
      } else if (b == 27) {
        // buf_ still holds one ESC and the state stays kEsc, so the second ESC can open a sequence
        // of its own.
        out.push_back(key::kEsc);  // ESC ESC: the first was a lone ESC
      } else if (int k = AltKey(static_cast<char>(b)); k != kNoKey) {
        Finish(k, out);
      } else {
        Finish(key::kEsc, out);
        // Finish must come first: it returns to kGround, where b is handled as a fresh byte. Fed
        // again in kEsc, the same byte would recurse without end.
        Feed(b, out);
      }
      return;

    case State::kCsi:
      if (buf_.size() == 2 && b == '[') {
        buf_ += '[';
        state_ = State::kLinuxF;
        return;
      }
      buf_ += static_cast<char>(b);
      if (b >= 0x40 && b <= 0x7E) return DecodeCsi(out);
      // '$' lies below the final-byte range, so it ends a sequence only after at least one
      // parameter byte.
      if (b == '$' && buf_.size() > 3) return DecodeCsi(out);
      if (b < 0x20 || b > 0x7E || buf_.size() > kMaxSequence) Finish(kNoKey, out);
      return;

    case State::kSs3:
      buf_ += static_cast<char>(b);
      if (b >= '0' && b <= '9' && buf_.size() < 6) return;
      if (b >= 0x40 && b <= 0x7E) return DecodeSs3(out);
      return Finish(kNoKey, out);

    case State::kLinuxF:
      // The Linux console's F1..F5: ESC [ [ A..E.
      return Finish(b >= 'A' && b <= 'E' ? FunctionKey(b - 'A' + 1) : kNoKey, out);

    case State::kUtf8:
      // A byte that does not continue the character cuts it short: the held bytes go out raw and b
      // is decoded from kGround, so an ESC here still opens a sequence.
      if ((b & 0xC0) != 0x80) {
        for (char c : buf_) out.push_back(static_cast<uint8_t>(c));
        buf_.clear();
        state_ = State::kGround;
        return Feed(b, out);
      }
      buf_ += static_cast<char>(b);
      if (buf_.size() == utf8_len_) {
        std::string cp = Utf8ToCp437(buf_);
        for (char c : cp) out.push_back(static_cast<uint8_t>(c));
        buf_.clear();
        state_ = State::kGround;
      }
      return;
  }
}

void KeyDecoder::Flush(std::vector<int>& out) {
  if (buf_.empty()) return;
  if (state_ == State::kUtf8) {
    for (char c : buf_) out.push_back(static_cast<uint8_t>(c));
  } else if (buf_ == "\x1bO") {
    // Feed takes O after ESC as the start of an SS3 sequence before it tries AltKey, so Alt-O can
    // be recognised only here.
    out.push_back(AltKey('O'));
  } else {
    out.push_back(key::kEsc);
    for (size_t i = 1; i < buf_.size(); ++i) out.push_back(static_cast<uint8_t>(buf_[i]));
  }
  buf_.clear();
  state_ = State::kGround;
}

std::vector<int> DecodeKeys(std::string_view bytes) {
  // The decoder lives for one call, so a sequence split over two strings is not joined.
  KeyDecoder d;
  std::vector<int> out;
  for (char c : bytes) d.Feed(static_cast<uint8_t>(c), out);
  d.Flush(out);
  return out;
}

}  // namespace quorim
