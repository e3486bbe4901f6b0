// The node's command line: "<channel> [/AC] [/B<speed>] [/H] [/FL] [*script]".
// Tests are made on the upper-cased text and find an item anywhere in it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorim::node {

inline constexpr int kMaxChannel = 1024;

struct NodeCommandLine {
  int channel = 0;               // 0 = the local console node
  bool alreadyConnected = false; // /AC: a caller is on the line already
  int32_t connectSpeed = 0;      // /B: 0 when absent
  bool hangUpAfter = false;      // /H
  bool fastLocalLogin = false;   // /FL
  std::string startScript = "START";
};

// Parses the whole command line (its words joined by blanks). The channel is
// the leading number of the text; empty, negative or above 1024 gives 0.
// /B takes every digit that follows it, so 115200 is read whole. The start
// script is everything after the first '*', blanks trimmed ("START" when
// empty).
NodeCommandLine ParseNodeCommandLine(std::string_view text);

}  // namespace quorim::node
