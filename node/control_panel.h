// The control panel a waiting node shows on its local console: every
// channel with its caller or activity, the system counters, the free space
// of the configured drives, the date and time, and a help area with the
// panel's keys or one shift state's programmable function keys
// (CTRLPANL.CFG). Drawn on the console only, in PC colours; every refresh
// rereads the files, the panel keeps no state of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/base/file_util.h"
#include "node/caller_session.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace quorim::node {

// The PC attribute of a panel colour pair: foreground 0..15, 16 added
// makes it blink; background 0..15, where 8..15 set the attribute's top
// bit as the PC does (blink), so "30 on 8" is blinking yellow on black.
uint8_t PanelAttribute(int foreground, int background = 0);

// ESC "[" row ";" column "H" to the console alone, the numbers in decimal.
void PositionConsoleCursor(Console& console, int row, int column);

// A single-line box from (top, left) to (bottom, right) with the title
// (trailing blanks removed) in light blue between tees on its top line.
void DrawPanelBox(Console& console, int left, int top, int right, int bottom,
                  const std::string& title);

// "h:mm am" / "h:mm pm", the hour right-aligned in 2 (" 9:05 am",
// "12:00 pm", "12:30 am").
std::string FormatClockTime(const LocalTime& t);
std::string FormatClockTime();  // now, by Clock()

// How the channel grid is laid out for a system of `channels`.
struct PanelGrid {
  int lastSlot = 8;     // slots 0..lastSlot are shown
  int slotWidth = 24;
  int nameWidth = 20;
  bool numbered = true;
  bool activityColumn = true;
};
PanelGrid PanelGridFor(int channels);

// Where the drive figures come from (tests give their own); empty: the
// file system of the directory the drive letter maps to.
struct PanelSources {
  std::function<DiskSpace(char letter)> diskSpace;
};

// Draws the panel on console. mode 0: everything; 1: the changing parts
// (channels, counters, drives, date and time); 2..5: the help page of F1..F10
// unshifted, Shift, Ctrl, Alt; 6: the help page of the panel keys. A full
// drawing on a modem channel (localMode 0) counts user 1's new e-mail and
// leaves ctx.userNumber and the current user's level at 0.
void DrawControlPanel(CallerSession& s, Console& console, int mode,
                      const PanelSources& sources = {});

// The panel at a local console until ESC: drawn whole, refreshed every 4
// seconds, the keyboard looked at once a second; then white on black and a
// cleared console. Returns at once on a console nobody can type at.
void RunLocalControlPanel(CallerSession& s, Console& console, const PanelSources& sources = {});

}  // namespace quorim::node
