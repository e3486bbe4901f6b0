/*
 * Checks key codes, terminal decoding and key names against fixed values. Most decoding checks are
 * rows of one table, each run through DecodeKeys with a new decoder, so no row depends on another;
 * a separate test feeds a KeyDecoder by hand to watch its pending state between bytes. The table
 * compares key lists as text through Names, so a mismatch is reported in readable names.
 */
#include "platform/keys.h"

#include <gtest/gtest.h>

namespace quorim {
namespace {

// An empty list gives an empty string, which is what rows expecting no keys compare against.
std::string Names(const std::vector<int>& keys) {
  std::string s;
  for (int k : keys) s += (s.empty() ? "" : " ") + KeyName(k);
  return s;
}

TEST(Keys, PcScanCodes) {
  EXPECT_EQ(key::kF1, 0x100 + 59);
  EXPECT_EQ(FunctionKey(10), 0x100 + 68);
  EXPECT_EQ(FunctionKey(1, kModShift), 0x100 + 84);
  EXPECT_EQ(FunctionKey(1, kModCtrl), 0x100 + 94);
  EXPECT_EQ(FunctionKey(1, kModAlt), 0x100 + 104);
  // With all three held only Alt counts: 104 + 10 - 1 = 113. Without Alt, the next check gets
  // Ctrl's 94 + 10 - 1 = 103.
  EXPECT_EQ(FunctionKey(10, kModAlt | kModCtrl | kModShift), 0x100 + 113);
  EXPECT_EQ(FunctionKey(10, kModCtrl | kModShift), 0x100 + 103);
  EXPECT_EQ(FunctionKey(13), kNoKey);
  EXPECT_EQ(ScanCode(key::kHome), 71);
  EXPECT_EQ(ScanCode(key::kDel), 83);
  EXPECT_EQ(ScanCode('A'), 0);
  // The length is passed because the literal starts with a NUL, where a plain C string would end.
  // 0x51 is scan code 81.
  EXPECT_EQ(KeyBytes(key::kPgDn), std::string("\0\x51", 2));
  EXPECT_EQ(KeyBytes('x'), "x");
  // 'x' is at index 29 of AltKey's row table, and 16 + 29 = 45.
  EXPECT_EQ(AltKey('x'), 0x100 + 45);
  EXPECT_EQ(AltKey('Q'), 0x100 + 16);
  EXPECT_EQ(AltKey('1'), 0x100 + 120);
  EXPECT_EQ(AltKey('0'), 0x100 + 129);
  EXPECT_EQ(AltKey('-'), kNoKey);
}

TEST(Keys, DecodesTerminalSequences) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<int> keys;
  };
  // Some literals are split, as in "\x1b" "A", because a hex escape would take the A as one more
  // digit. A plain character after a dropped sequence shows that the decoder is back in its ground
  // state.
  const std::vector<Case> cases = {
      // xterm and tmux
      {"xterm F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {key::kF1, FunctionKey(2), FunctionKey(3), FunctionKey(4)}},
      {"xterm F5-F10", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
       {FunctionKey(5), FunctionKey(6), FunctionKey(7), FunctionKey(8), FunctionKey(9), FunctionKey(10)}},
      {"xterm Shift-F1", "\x1b[1;2P", {key::kShiftF1}},
      {"xterm Ctrl-F1", "\x1b[1;5P", {key::kCtrlF1}},
      {"xterm Alt-F1", "\x1b[1;3P", {key::kAltF1}},
      {"xterm Shift-F4", "\x1b[1;2S", {FunctionKey(4, kModShift)}},
      {"xterm Shift-F5", "\x1b[15;2~", {ExtendedKey(88)}},
      {"xterm Ctrl-F10", "\x1b[21;5~", {ExtendedKey(103)}},
      {"xterm Alt-F10", "\x1b[21;3~", {ExtendedKey(113)}},
      {"xterm Meta-F2", "\x1b[1;9Q", {ExtendedKey(105)}},
      {"old xterm Shift-F1", "\x1bO2P", {key::kShiftF1}},
      {"vt220 F1-F4", "\x1b[11~\x1b[14~", {key::kF1, FunctionKey(4)}},
      {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {key::kUp, key::kDown, key::kRight, key::kLeft}},
      {"application arrows", "\x1bOA\x1bOD", {key::kUp, key::kLeft}},
      {"home end", "\x1b[H\x1b[F\x1bOH\x1bOF", {key::kHome, key::kEnd, key::kHome, key::kEnd}},
      {"editing block", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {key::kIns, key::kDel, key::kPgUp, key::kPgDn}},
      {"ctrl arrows", "\x1b[1;5D\x1b[1;5C\x1b[1;5H\x1b[1;5F",
       {key::kCtrlLeft, key::kCtrlRight, key::kCtrlHome, key::kCtrlEnd}},
      {"ctrl pages", "\x1b[5;5~\x1b[6;5~", {key::kCtrlPgUp, key::kCtrlPgDn}},
      {"shift arrow is the arrow", "\x1b[1;2A", {key::kUp}},
      {"alt arrow", "\x1b[1;3B", {ExtendedKey(160)}},
      {"shift tab", "\x1b[Z", {key::kShiftTab}},
      // the Linux console
      {"linux F1-F5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
       {key::kF1, FunctionKey(2), FunctionKey(3), FunctionKey(4), FunctionKey(5)}},
      {"linux home end", "\x1b[1~\x1b[4~", {key::kHome, key::kEnd}},
      {"linux Shift-F1..F10", "\x1b[23~\x1b[24~\x1b[25~\x1b[26~\x1b[28~\x1b[29~\x1b[31~\x1b[32~\x1b[33~\x1b[34~",
       {ExtendedKey(84), ExtendedKey(85), ExtendedKey(86), ExtendedKey(87), ExtendedKey(88), ExtendedKey(89),
        ExtendedKey(90), ExtendedKey(91), ExtendedKey(92), ExtendedKey(93)}},
      // rxvt
      {"rxvt home end", "\x1b[7~\x1b[8~", {key::kHome, key::kEnd}},
      {"rxvt Ctrl-F1", "\x1b[11^", {key::kCtrlF1}},
      {"rxvt Shift-F5 marked", "\x1b[15$", {ExtendedKey(88)}},
      // ordinary keys
      {"text", "Hi!\r", {'H', 'i', '!', 13}},
      {"backspace", "\x7f\b", {8, 8}},
      {"ctrl keys", "\x03\x1a", {3, 26}},
      {"utf-8 to cp437", "\xc3\xa9\xe2\x95\x94", {0x82, 0xC9}},
      {"utf-8 unknown", "\xe4\xb8\xad", {'?'}},
      {"raw high byte", "\x82", {0x82}},
      {"utf-8 cut by a key", "\xc3" "a", {0xC3, 'a'}},
      {"keypad application", "\x1bOM\x1bOp\x1bOy\x1bOk", {13, '0', '9', '+'}},
      {"alt letters", "\x1bx\x1b" "A\x1b" "5", {AltKey('x'), AltKey('a'), AltKey('5')}},
      // ESC handling
      {"lone ESC", "\x1b", {27}},
      {"ESC ESC", "\x1b\x1b", {27, 27}},
      {"ESC then F1", "\x1b\x1bOP", {27, key::kF1}},
      {"ESC then Enter", "\x1b\r", {27, 13}},
      {"ESC then punctuation", "\x1b-", {27, '-'}},
      {"unfinished CSI", "\x1b[1;", {27, '[', '1', ';'}},
      {"ESC O alone", "\x1bO", {AltKey('o')}},
      // dropped whole
      {"unknown CSI", "\x1b[99~x", {'x'}},
      {"mouse report", "\x1b[<0;12;5Mx", {'x'}},
      {"focus event", "\x1b[I\x1b[O", {}},
      {"bracketed paste", "\x1b[200~ab\x1b[201~", {'a', 'b'}},
      {"overlong", "\x1b[" + std::string(40, '1') + "~z", {'1', '1', '1', '1', '1', '1', '1', '1', '1', '~', 'z'}},
  };
  // In the overlong row ESC [ and 30 ones fill the 32 bytes allowed; the 31st one drops them all,
  // so the last 9 of the 40 ones come out as text.
  for (const Case& c : cases) {
    EXPECT_EQ(Names(DecodeKeys(c.bytes)), Names(c.keys)) << c.what;
  }
}

// Feeds a sequence in pieces, as a slow terminal would deliver it, with no Flush until it is
// complete.
TEST(Keys, DecoderWaitsForTheRest) {
  KeyDecoder d;
  std::vector<int> out;
  d.Feed(0x1b, out);
  EXPECT_TRUE(d.Pending());
  d.Feed('[', out);
  d.Feed('1', out);
  d.Feed('5', out);
  // After ESC [ 1 5 the number could still grow or take a modifier, so no key may appear before
  // the final byte.
  EXPECT_TRUE(out.empty());
  d.Feed('~', out);
  EXPECT_FALSE(d.Pending());
  EXPECT_EQ(out, std::vector<int>{FunctionKey(5)});
  // The finished sequence left nothing in the buffer, so Flush must not add a stray ESC.
  d.Flush(out);
  EXPECT_EQ(out.size(), 1u);
}

TEST(Keys, Names) {
  EXPECT_EQ(KeyName(key::kShiftF1), "Shift-F1");
  EXPECT_EQ(KeyName(ExtendedKey(103)), "Ctrl-F10");
  EXPECT_EQ(KeyName(key::kPgUp), "PgUp");
  // Letters are named in upper case, whichever case AltKey was given.
  EXPECT_EQ(KeyName(AltKey('z')), "Alt-Z");
  EXPECT_EQ(KeyName(27), "ESC");
  EXPECT_EQ(KeyName('a'), "'a'");
  EXPECT_EQ(KeyName(200), "#200");
  // Scan code 1 fits no function-key range, table entry or Alt key, so the numeric form is used.
  EXPECT_EQ(KeyName(ExtendedKey(1)), "0;1");
}

}  // namespace
}  // namespace quorim
