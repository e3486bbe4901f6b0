// ControlPanelKey: one programmable function key of the waiting node's
// control panel, a 76-byte record of CTRLPANL.CFG in the main directory.
// Records 1-10 are F1-F10, 11-20 Shift-F1..F10, 21-30 Ctrl-F1..F10 and
// 31-40 Alt-F1..F10.
#pragma once

#include <string>

#include "platform/files.h"
#include "platform/record.h"
#include "platform/record_file.h"

namespace quorim {

inline constexpr char kControlPanelFile[] = "CTRLPANL.CFG";
inline constexpr size_t kControlPanelKeySize = 76;
inline constexpr int kControlPanelKeys = 40;

struct ControlPanelKey {
  std::string label;    // 0 s16, shown in the panel's help area
  std::string command;  // 16 s60, run when the key is pressed; blank: nothing

  static const rec::Layout<ControlPanelKey>& Layout();
};

// Record n (1..40) of CTRLPANL.CFG in dir (ending in "/"). A missing file, or a record
// beyond its end, reads as a blank key (and is not an error).
IoStatus ReadControlPanelKey(const std::string& dir, int n, ControlPanelKey& out);

}  // namespace quorim
