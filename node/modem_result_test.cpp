/*
 * Checks how raw modem bytes become result lines and how whole lines are sorted and read for
 * caller ID. ModemResultLines takes one byte at a time and hands over a line when Feed returns
 * true, while the classifier and the caller ID functions get finished lines as literals.
 */
#include "node/modem_result.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorim::node {
namespace {

std::vector<std::string> LinesOf(std::string_view bytes) {
  ModemResultLines lines;
  std::vector<std::string> out;
  std::string line;
  for (char c : bytes) {
    if (lines.Feed(static_cast<uint8_t>(c), line)) out.push_back(line);
  }
  return out;
}

TEST(ModemResultLines, CrEndsALineAndLfNulAndEmptyLinesAreDropped) {
  using V = std::vector<std::string>;
  EXPECT_EQ(LinesOf("\r\nRING\r\n\r\nCONNECT 2400\r"), (V{"RING", "CONNECT 2400"}));
  // The explicit length of 7 keeps the NUL inside the string; without it the string would stop
  // after "R".
  EXPECT_EQ(LinesOf(std::string("R\0I\nNG\r", 7)), (V{"RING"}));
  EXPECT_EQ(LinesOf("\r\r\r"), V{});
  EXPECT_EQ(LinesOf("RING"), V{});  // not ended yet
}

// decision: a result line is outside input: bounded and free of control bytes.
TEST(ModemResultLines, DecisionLinesAreBoundedAndFreeOfControlBytes) {
  // The literal is split after \x07 because a hex escape would otherwise take in the "00" that
  // follows. The 300 x's give one cut line, not a second one made of the excess.
  const std::vector<std::string> lines = LinesOf(std::string(300, 'x') + "\rCONNECT\x1b[2J 96\x07" "00\r");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(kModemResultMax, 'x'));
  EXPECT_EQ(lines[1], "CONNECT[2J 9600");
}

TEST(ModemResultLines, ResetForgetsAPartLine) {
  ModemResultLines lines;
  std::string line;
  for (char c : std::string("GARB")) lines.Feed(static_cast<uint8_t>(c), line);
  // Without the reset the CR below would end "GARBOK".
  lines.Reset();
  for (char c : std::string("OK")) lines.Feed(static_cast<uint8_t>(c), line);
  ASSERT_TRUE(lines.Feed('\r', line));
  EXPECT_EQ(line, "OK");
}

TEST(ClassifyModemResult, Kinds) {
  const struct {
    const char* line;
    ModemResultKind kind;
  } cases[] = {
      {"RING", ModemResultKind::kRing},
      {"RINGING", ModemResultKind::kOther},
      {"OK", ModemResultKind::kEcho},
      {"ATA", ModemResultKind::kEcho},
      {"ATZ", ModemResultKind::kEcho},
      {"FAX", ModemResultKind::kFax},
      {"+FCO", ModemResultKind::kFax},
      {"CONNECT FAX", ModemResultKind::kFax},
      {"+FDM", ModemResultKind::kFaxData},
      {"DATA", ModemResultKind::kFaxData},
      {"CONNECT 33600/ARQ", ModemResultKind::kOther},
      {"NO CARRIER", ModemResultKind::kOther},
      {"NAME = DOE,JOHN", ModemResultKind::kOther},
  };
  for (const auto& c : cases) EXPECT_EQ(ClassifyModemResult(c.line), c.kind) << c.line;
}

TEST(CallerId, NameComesFirstNameFirstAndNumberIsGrouped) {
  EXPECT_EQ(CallerIdName("NAME = DOE,JOHN"), "JOHN DOE");
  EXPECT_EQ(CallerIdName("NAME = PAY PHONE"), "PAY PHONE");
  EXPECT_EQ(CallerIdName("NAME ="), "");
  EXPECT_EQ(CallerIdName("NMBR = 5551234567"), "");
  // Grouping applies to ten digits here; the seven and eleven digit numbers below come back as
  // they were.
  EXPECT_EQ(CallerIdNumber("NMBR = 5551234567"), "555-123-4567");
  EXPECT_EQ(CallerIdNumber("NMBR = 5551234"), "5551234");
  EXPECT_EQ(CallerIdNumber("NMBR = 55512345678"), "55512345678");
  EXPECT_EQ(CallerIdNumber("DATE = 1219"), "");
}

}  // namespace
}  // namespace quorim::node
