// Keys of the local keyboard, as the rest of the system sees them: a byte
// (0..255, CP437) for an ordinary key, or a PC extended key, which the PC
// reported as 0 followed by its scan code. An extended key is the int
// kExtended + scan code, so every key is one value to compare:
// key::kF1 is 0x100 + 59, key::kShiftF1 0x100 + 84, key::kUp 0x100 + 72.
//
// KeyDecoder turns what a terminal sends (xterm, tmux, rxvt and the Linux
// console) into these values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorim {

inline constexpr int kNoKey = -1;
inline constexpr int kExtended = 0x100;

constexpr int ExtendedKey(int scan) { return kExtended + scan; }
constexpr bool IsExtendedKey(int key) { return key >= kExtended; }
// The scan code of an extended key, or 0 for an ordinary key.
constexpr int ScanCode(int key) { return IsExtendedKey(key) ? key - kExtended : 0; }

namespace key {
inline constexpr int kEsc = 27;
inline constexpr int kEnter = 13;
inline constexpr int kBackspace = 8;
inline constexpr int kTab = 9;

inline constexpr int kF1 = ExtendedKey(59);       // F1..F10: 59..68
inline constexpr int kShiftF1 = ExtendedKey(84);  // Shift-F1..F10: 84..93
inline constexpr int kCtrlF1 = ExtendedKey(94);   // Ctrl-F1..F10: 94..103
inline constexpr int kAltF1 = ExtendedKey(104);   // Alt-F1..F10: 104..113
inline constexpr int kHome = ExtendedKey(71);
inline constexpr int kUp = ExtendedKey(72);
inline constexpr int kPgUp = ExtendedKey(73);
inline constexpr int kLeft = ExtendedKey(75);
inline constexpr int kRight = ExtendedKey(77);
inline constexpr int kEnd = ExtendedKey(79);
inline constexpr int kDown = ExtendedKey(80);
inline constexpr int kPgDn = ExtendedKey(81);
inline constexpr int kIns = ExtendedKey(82);
inline constexpr int kDel = ExtendedKey(83);
inline constexpr int kShiftTab = ExtendedKey(15);
inline constexpr int kCtrlLeft = ExtendedKey(115);
inline constexpr int kCtrlRight = ExtendedKey(116);
inline constexpr int kCtrlEnd = ExtendedKey(117);
inline constexpr int kCtrlPgDn = ExtendedKey(118);
inline constexpr int kCtrlHome = ExtendedKey(119);
inline constexpr int kCtrlPgUp = ExtendedKey(132);
}  // namespace key

enum KeyModifier : int { kModShift = 1, kModAlt = 2, kModCtrl = 4 };

// F<n> (1..10) with modifiers; when several are held, Alt wins over Ctrl,
// and Ctrl over Shift, as there is one code per key.
int FunctionKey(int n, int modifiers = 0);

// Alt with a letter or digit (the PC's Alt-A is 0,30), or kNoKey.
int AltKey(char c);

// The key as the PC reported it: the byte itself, or "\0" + scan code.
std::string KeyBytes(int key);

// A readable name for logs and test messages: "F1", "Shift-F3", "Up",
// "Alt-X", "ESC", "'a'", "#200".
std::string KeyName(int key);

// Decodes terminal input byte by byte. Sequences it does not know are
// dropped whole; UTF-8 characters become their CP437 byte ('?' when CP437
// lacks one); DEL (127, what Backspace sends) becomes 8.
class KeyDecoder {
 public:
  // Feeds one byte; keys it completes are appended to out.
  void Feed(uint8_t byte, std::vector<int>& out);
  // True while bytes wait for the rest of an escape sequence or a UTF-8
  // character. The console then waits a short while for more, and calls
  // Flush when nothing comes.
  bool Pending() const { return !buf_.empty(); }
  // Ends what is pending: a lone ESC is the ESC key; an unfinished
  // sequence gives ESC and its bytes as ordinary keys.
  void Flush(std::vector<int>& out);

 private:
  enum class State { kGround, kEsc, kCsi, kSs3, kLinuxF, kUtf8 };
  void Finish(int key, std::vector<int>& out);
  void DecodeCsi(std::vector<int>& out);
  void DecodeSs3(std::vector<int>& out);

  State state_ = State::kGround;
  std::string buf_;  // bytes of the sequence so far
  size_t utf8_len_ = 0;
};

// Decodes a whole string (Feed each byte, then Flush).
std::vector<int> DecodeKeys(std::string_view bytes);

}  // namespace quorim
