/*
 * Draws the panel on the fixture's console, replays the output into a ScreenModel and compares
 * text and colours at fixed rows and columns, both counted from 1. Context, data files and drive
 * figures are the input: a test changes them, calls Draw and reads the picture, and may draw again
 * because the panel rereads its sources. Grid layout, clock text and colour values are checked
 * without the fixture.
 */
#include "node/control_panel.h"

#include <gtest/gtest.h>

#include "common/records/channel_status.h"
#include "common/records/control_panel_key.h"
#include "common/records/system_statistics.h"
#include "node/account_settings_fixture.h"
#include "platform/files.h"
#include "testing/screen_model.h"

namespace quorim::node {
namespace {

using quorim::testing::ScreenModel;
using quorim::testing::ScreenOf;

constexpr char32_t kSquare = U'\u25A0';  // CP437 254

class ControlPanelTest : public AccountFixture {
 protected:
  ControlPanelTest() {
    ctx_.mainConfig.systemName = "Test Board";
    ctx_.comPort = 1;
    ctx_.portAddress = 0x3F8;
    ctx_.channelConfig.portIrq = 4;
  }
  // Channel ch's record: user (0: nobody), handle, activity, speed.
  void SetChannel(int ch, int32_t user, const std::string& handle, const std::string& activity,
                  int32_t speed) {
    // A failing ASSERT leaves this helper, not the test that called it, so the test goes on with
    // the record unwritten.
    rec::RecordFile f;
    ASSERT_TRUE(OpenChannelStatusFile(ctx_.controlDir, ctx_.mainConfig.channels, f));
    ChannelStatus st = BlankChannelStatus();
    st.userNumber = user;
    st.userName = handle;
    st.activity = activity;
    st.speed = speed;
    ASSERT_TRUE(WriteChannelStatus(f, ch, st));
  }
  // Writes channels + 1 records, because slot 0 is on the panel too: 12 channels fill records 0 to
  // 12. The count is set first since SetChannel passes it on when opening the status file.
  void AllWaiting(int channels) {
    ctx_.mainConfig.channels = static_cast<int16_t>(channels);
    for (int ch = 0; ch <= channels; ++ch) SetChannel(ch, 0, "", "Waiting...", 38400);
  }
  ScreenModel Draw(int mode) {
    // Without this the model would replay earlier drawings as well, and parts that mode 1 leaves
    // undrawn would show old text instead of blanks.
    console_.ClearOutput();
    DrawControlPanel(session(), console_, mode, sources_);
    return ScreenOf(console_);
  }
  // Reads n cells from (row, col) as ASCII. The square becomes '#' and other characters from 128
  // up become '?', so a '?' in an expected string can stand for a line-drawing character, such as
  // the tees around a box title.
  static std::string Cells(const ScreenModel& m, int row, int col, int n) {
    std::string out;
    for (int c = col; c < col + n; ++c) {
      const char32_t ch = m.CharAt(row, c);
      out += ch == kSquare ? '#' : ch < 128 ? static_cast<char>(ch) : '?';
    }
    return out;
  }

  // Free space comes first, then the total. The fixed figures keep the tests off the machine's
  // real drives; drive tests put in their own function.
  PanelSources sources_{[](char) { return DiskSpace{1, 1}; }};
};

// Six channels give one column of slots 0 to 8. With a user on, the row's colour follows the
// speed, and speed 0 means a local caller; with user 0 it depends on the activity.
TEST_F(ControlPanelTest, FewChannelsShowNumberNameAndActivityInTheSpeedColour) {
  ctx_.mainConfig.channels = 6;
  // decision: Panel texts cleaned (the handle's ESC sequence stays off the console).
  SetChannel(0, 0, "", "Waiting...", 0);
  SetChannel(1, 0, "", "WAITING... ", 38400);
  // The ESC byte alone is dropped: "[2J" stays as plain text, and these six characters plus 14
  // blanks fill the 20-cell name.
  SetChannel(2, 5, "Bob\x1b[2J", "Reading mail", 19200);
  SetChannel(3, 0, "", "Daily Maintenance", 38400);
  SetChannel(4, 7, "Fast", "Downloading", 21600);
  SetChannel(5, 8, "Sysop", "On-Line", 0);
  SetChannel(6, 9, "Slow", "On-Line", 9600);
  const ScreenModel m = Draw(0);
  // Slot i at row 5 + i: number at column 4, name at 7, activity at 31.
  EXPECT_EQ(Cells(m, 6, 4, 3), " 1 ");
  EXPECT_EQ(m.AttributeAt(6, 4), 0x07);
  EXPECT_EQ(Cells(m, 6, 7, 20), std::string(20, '#'));
  EXPECT_EQ(m.AttributeAt(6, 7), 0x0A) << "waiting: a green row";
  EXPECT_EQ(Cells(m, 6, 31, 23), std::string(23, '#'));
  EXPECT_EQ(Cells(m, 7, 7, 20), "Bob[2J              ");
  EXPECT_EQ(console_.Output().find("Bob\x1b"), std::string::npos);
  EXPECT_EQ(Cells(m, 7, 31, 12), "Reading mail");
  EXPECT_EQ(m.AttributeAt(7, 7), 0x0A) << "19200: light green";
  EXPECT_EQ(Cells(m, 8, 7, 17), "Daily Maintenance");
  EXPECT_EQ(m.AttributeAt(8, 7), 0x8E) << "nobody on: the activity blinking yellow";
  EXPECT_EQ(m.AttributeAt(9, 7), 0x0F) << "21600: white";
  EXPECT_EQ(m.AttributeAt(10, 7), 0x0C) << "a local caller: light red";
  EXPECT_EQ(m.AttributeAt(11, 7), 0x0E) << "9600: yellow";
  // Slots above the channels: red rows of squares, up to slot 8.
  EXPECT_EQ(Cells(m, 13, 4, 23), " 8 " + std::string(20, '#'));
  EXPECT_EQ(m.AttributeAt(13, 7), 0x0C);
  EXPECT_EQ(m.CharAt(14, 4), U'\u2500') << "the box's bottom line stays";
}

// Slots 0 to 17 stand in two columns of nine, 24 cells apart: slot s is on row 5 + s % 9 at column
// 4 + 24 * (s / 9). Slot 12 is therefore on row 8 at column 28, its name three cells further on.
TEST_F(ControlPanelTest, TwelveChannelsShowTwoNumberedColumnsWithoutActivity) {
  AllWaiting(12);
  const ScreenModel m = Draw(1);
  EXPECT_EQ(Cells(m, 5, 4, 3), " 0 ");
  EXPECT_EQ(Cells(m, 13, 4, 3), " 8 ");
  EXPECT_EQ(Cells(m, 5, 28, 23), " 9 " + std::string(20, '#'));
  EXPECT_EQ(m.AttributeAt(5, 31), 0x0A);
  EXPECT_EQ(Cells(m, 8, 28, 3), "12 ");
  EXPECT_EQ(m.AttributeAt(8, 31), 0x0A);
  // 13..17 have no channel: red.
  EXPECT_EQ(Cells(m, 9, 28, 3), "13 ");
  EXPECT_EQ(m.AttributeAt(9, 31), 0x0C);
  EXPECT_EQ(Cells(m, 13, 28, 23), "17 " + std::string(20, '#'));
  EXPECT_EQ(m.AttributeAt(13, 31), 0x0C);
  EXPECT_EQ(Cells(m, 5, 27, 1), " ") << "between the columns";
}

// Seven columns of nine slots make 63. Slot 62 is the last: 62 / 9 is 6 remainder 8, which gives
// column 4 + 6 * 7 = 46 on row 13. Channels 63 to 70 have records but no place on the grid.
TEST_F(ControlPanelTest, SeventyChannelsShowSlotsUpToSixtyTwoWithoutNumbers) {
  AllWaiting(70);
  const ScreenModel m = Draw(1);
  EXPECT_EQ(Cells(m, 5, 4, 7), "###### ");
  EXPECT_EQ(Cells(m, 13, 46, 7), "###### ") << "slot 62";
  EXPECT_EQ(m.AttributeAt(13, 46), 0x0A);
  EXPECT_EQ(Cells(m, 5, 53, 1), " ") << "no slot 63 (the stats box is not drawn in mode 1)";
}

TEST_F(ControlPanelTest, DrivesAreLettersOnlyEachColouredByItsFreeShare) {
  // The blank and the digit are skipped and small letters raised, which leaves C, D and E, so the
  // source below is asked with capitals.
  ctx_.mainConfig.spaceDrives = "c D1e";
  sources_.diskSpace = [](char letter) {
    if (letter == 'C') return DiskSpace{500, 1000};
    if (letter == 'D') return DiskSpace{60, 1000};
    return DiskSpace{20, 1000};
  };
  const ScreenModel m = Draw(1);
  EXPECT_EQ(Cells(m, 16, 55, 24), "C:   1000k     500k  50%");
  EXPECT_EQ(m.AttributeAt(16, 55), 0x0A);
  EXPECT_EQ(Cells(m, 17, 55, 24), "D:   1000k      60k   6%");
  EXPECT_EQ(m.AttributeAt(17, 55), 0x0E);
  EXPECT_EQ(Cells(m, 18, 55, 24), "E:   1000k      20k   2%");
  EXPECT_EQ(m.AttributeAt(18, 55), 0x0C);
  EXPECT_EQ(Cells(m, 19, 55, 24), std::string(24, ' '));
}

// decision: Panel drives.
TEST_F(ControlPanelTest, DecisionLargeDrivesAreShownInLargerUnits) {
  // Both figures have more than the seven digits the column holds, so they are divided by 1024 and
  // cut: 2000000000 gives 1953125, and 300000000 gives 292968 from 292968.75.
  ctx_.mainConfig.spaceDrives = "C";
  sources_.diskSpace = [](char) { return DiskSpace{300000000, 2000000000}; };
  const ScreenModel m = Draw(1);
  EXPECT_EQ(Cells(m, 16, 55, 24), "C:1953125m  292968m  15%");
}

// A share is active minutes over active plus idle, rounded to the nearest percent: 1 of 3 gives
// 33%, 2 of 3 gives 67%. With no minutes at all the divisor is 0, and the share must read 0%.
TEST_F(ControlPanelTest, CountersAndActivityShares) {
  struct Case {
    int32_t activeTotal, idleTotal, activeToday, idleToday;
    std::string shown;
  };
  for (const Case& c : {Case{0, 0, 0, 0, "     0%    0%"}, Case{1, 2, 2, 1, "    33%   67%"},
                        Case{5, 0, 0, 7, "   100%    0%"}}) {
    ASSERT_TRUE(UpdateSystemStatistics(ctx_.dataDir, [&](SystemStatistics& st) {
      st.callsTotal = 1234567;
      st.callsToday = 12;
      st.uploadsTotal = 3;
      st.activeMinutesTotal = c.activeTotal;
      st.idleMinutesTotal = c.idleTotal;
      st.activeMinutesToday = c.activeToday;
      st.idleMinutesToday = c.idleToday;
    }));
    const ScreenModel m = Draw(1);
    EXPECT_EQ(Cells(m, 6, 65, 13), "1234567    12");
    EXPECT_EQ(Cells(m, 11, 65, 13), "      3     0");
    EXPECT_EQ(Cells(m, 12, 66, 13), c.shown);
  }
}

TEST_F(ControlPanelTest, FullDrawingHasBoxesFooterPagerAndFeedback) {
  ctx_.mainConfig.channels = 1;
  // User number and level start above 0, so the zeros expected after the drawing prove that it
  // reset them.
  ctx_.userNumber = 4;
  ctx_.currentUser.securityLevel = 20;
  ScreenModel m = Draw(0);
  EXPECT_EQ(m.CharAt(1, 1), U'\u250C');
  EXPECT_EQ(m.CharAt(1, 80), U'\u2510');
  EXPECT_EQ(m.CharAt(24, 1), U'\u2514');
  EXPECT_EQ(m.CharAt(24, 80), U'\u2518');
  EXPECT_EQ(Cells(m, 1, 3, 2), "? ");
  EXPECT_EQ(Cells(m, 1, 5, 11), "Quorim 2.00");
  EXPECT_EQ(m.AttributeAt(1, 5), 0x09);
  EXPECT_EQ(Cells(m, 1, 16, 2), " ?");
  EXPECT_EQ(Cells(m, 4, 4, 8), "? System");
  EXPECT_EQ(Cells(m, 5, 55, 23), "            Total Today");
  EXPECT_EQ(Cells(m, 12, 55, 8), "Activity");
  EXPECT_EQ(Cells(m, 23, 35, 10), "Test Board");
  EXPECT_EQ(m.AttributeAt(23, 35), 0x0B);
  EXPECT_EQ(Cells(m, 23, 3, 16), "Sat Dec 19, 2026");
  EXPECT_EQ(Cells(m, 23, 71, 8), "12:00 pm");
  EXPECT_EQ(Cells(m, 22, 6, 19), "[PgUp] [PgDn] [Esc]");
  EXPECT_EQ(Cells(m, 16, 4, 45), "[L] Login       [U] User Editor  [W] Who     ");
  EXPECT_EQ(Cells(m, 21, 4, 45), "[*] Down All    [Q] Validate     [Z] TDOC    ");
  EXPECT_EQ(Cells(m, 13, 55, 23), "Feedback Waiting      0");
  EXPECT_EQ(Cells(m, 2, 62, 17), "Ch 1 COM1 (3F8,4)");
  EXPECT_EQ(m.AttributeAt(2, 62), 0x0C);
  EXPECT_EQ(Cells(m, 3, 67, 12), "Pager: (OFF)");
  EXPECT_EQ(ctx_.userNumber, 0);
  EXPECT_EQ(ctx_.currentUser.securityLevel, 0);

  ASSERT_TRUE(RewriteFile(ctx_.mainDir + "PAGER.FLG", "On\r\n"));
  m = Draw(0);
  EXPECT_EQ(Cells(m, 3, 67, 11), "Pager: (ON)");
}

TEST_F(ControlPanelTest, LocalConsoleShowsEscFooterAndNoKeyList) {
  ctx_.localMode = 1;
  const ScreenModel m = Draw(0);
  EXPECT_EQ(Cells(m, 22, 6, 5), "[Esc]");
  EXPECT_EQ(Cells(m, 16, 4, 10), "          ");
  EXPECT_EQ(Cells(m, 13, 55, 8), "        ") << "no feedback count on a local console";
}

// The Q blinks once a validation file holds at least one byte, whatever the case of its name. The
// empty .001 is still there when .002 turns the blinking on, so one file with content is enough.
TEST_F(ControlPanelTest, PendingValidationMakesTheQBlink) {
  ScreenModel m = Draw(6);
  EXPECT_EQ(m.AttributeAt(21, 20), 0x0F);
  ASSERT_TRUE(RewriteFile(ctx_.dataDir + "VALIDATE.001", ""));
  m = Draw(6);
  EXPECT_EQ(m.AttributeAt(21, 20), 0x0F) << "an empty queue waits for nothing";
  ASSERT_TRUE(RewriteFile(ctx_.dataDir + "validate.002", "x"));
  m = Draw(6);
  EXPECT_EQ(Cells(m, 21, 20, 3), "[Q]");
  EXPECT_EQ(m.AttributeAt(21, 20), 0x8B);
  EXPECT_EQ(m.AttributeAt(21, 23), 0x0F);
}

// A key page starts at record (mode - 2) * 10 + 1: mode 2 at 1, mode 3 at 11, mode 5 at 31, which
// is past the 20 records written here. Without the file the rows stay blank, key names included.
TEST_F(ControlPanelTest, HelpPageThreeListsTheShiftKeysLabels) {
  ScreenModel m = Draw(3);
  for (int row = 16; row <= 21; ++row) EXPECT_EQ(Cells(m, row, 4, 46), std::string(46, ' ')) << row;
  std::vector<uint8_t> bytes;
  for (int n = 1; n <= 20; ++n) {
    ControlPanelKey k;
    k.label = "Label " + std::to_string(n);
    k.command = "echo " + std::to_string(n);
    const std::vector<uint8_t> one = rec::EncodeNew(ControlPanelKey::Layout(), k);
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  // The length is passed along because encoded records may contain zero bytes, where a plain C
  // string would end.
  ASSERT_TRUE(RewriteFile(ctx_.mainDir + kControlPanelFile,
                          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
  m = Draw(3);
  const std::string pad(8, ' ');
  EXPECT_EQ(Cells(m, 16, 4, 20), "sF1 Label 11" + pad);
  EXPECT_EQ(Cells(m, 20, 4, 20), "sF5 Label 15" + pad);
  EXPECT_EQ(Cells(m, 16, 28, 20), "sF6 Label 16" + pad);
  EXPECT_EQ(Cells(m, 20, 28, 21), "sF10 Label 20" + pad);
  m = Draw(2);
  EXPECT_EQ(Cells(m, 16, 4, 12), " F1 Label 1 ");
  m = Draw(5);
  EXPECT_EQ(Cells(m, 16, 4, 4), "aF1 ") << "records beyond the file read blank";
  EXPECT_EQ(Cells(m, 16, 8, 16), std::string(16, ' '));
}

// The cases lie on both sides of each layout change. Slot 0 takes a place too, so 8 channels fill
// one column of nine and 9 need a second; 17 fill two columns and 18 switch to the narrow grid.
// Activity is shown beside a single column because it uses the second column's cells.
TEST(PanelGridTest, LayoutByChannelCount) {
  struct Case {
    int channels, lastSlot, slotWidth, nameWidth;
    bool numbered, activity;
  };
  for (const Case& c : {Case{0, 8, 24, 20, true, true}, Case{3, 8, 24, 20, true, true},
                        Case{8, 8, 24, 20, true, true}, Case{9, 17, 24, 20, true, false},
                        Case{17, 17, 24, 20, true, false}, Case{18, 62, 7, 6, false, false},
                        Case{70, 62, 7, 6, false, false}}) {
    const PanelGrid g = PanelGridFor(c.channels);
    EXPECT_EQ(g.lastSlot, c.lastSlot) << c.channels;
    EXPECT_EQ(g.slotWidth, c.slotWidth) << c.channels;
    EXPECT_EQ(g.nameWidth, c.nameWidth) << c.channels;
    EXPECT_EQ(g.numbered, c.numbered) << c.channels;
    EXPECT_EQ(g.activityColumn, c.activity) << c.channels;
  }
}

TEST(ClockTimeTest, TwelveHourClock) {
  struct Case {
    int hour, minute;
    const char* shown;
  };
  // Hours 0 and 12 both read 12, and 13 becomes 1; the padding keeps the text at eight characters.
  for (const Case& c : {Case{0, 0, "12:00 am"}, Case{9, 5, " 9:05 am"}, Case{11, 59, "11:59 am"},
                        Case{12, 30, "12:30 pm"}, Case{13, 7, " 1:07 pm"}, Case{23, 59, "11:59 pm"}}) {
    LocalTime t;
    t.hour = c.hour;
    t.minute = c.minute;
    EXPECT_EQ(FormatClockTime(t), c.shown) << c.hour << ":" << c.minute;
  }
}

TEST(PanelBoxTest, PositionsAreDecimalEscapes) {
  FakeConsole c;
  PositionConsoleCursor(c, 3, 71);
  EXPECT_EQ(c.Output(), "\x1b[3;71H");
  // 30 is 14 + 16, blinking yellow. Background 8 sets the same top bit, so the two merge into 0x8E
  // instead of adding up.
  EXPECT_EQ(PanelAttribute(30, 8), 0x8E);
  EXPECT_EQ(PanelAttribute(27, 8), 0x8B);
  EXPECT_EQ(PanelAttribute(15, 0), 0x0F);
}

TEST_F(ControlPanelTest, LocalPanelRunsUntilEsc) {
  ctx_.localMode = 1;
  // Other keys must not end the loop. The ESC queued last is what lets this test finish.
  console_.PushKey('x');
  console_.PushKey(' ');
  console_.PushKey(27);
  RunLocalControlPanel(session(), console_, sources_);
  const ScreenModel m = ScreenOf(console_);
  EXPECT_EQ(m.Text(), "");
  EXPECT_EQ(m.AttributeAt(1, 1), 0x0F);
}

}  // namespace
}  // namespace quorim::node
