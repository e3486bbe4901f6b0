// Node start-up: the banner, configuration and default prompt file, the
// DSZLOG check, the work directory, the command line and the channel's
// control.dat record.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/channel_status.h"
#include "common/main_config.h"
#include "common/prompt_file.h"
#include "node/node_command_line.h"
#include "node/node_paths.h"
#include "platform/record_file.h"

namespace quorim::node {

inline constexpr char kVersionText[] = "2.00 ";

// What start-up leaves for the rest of the node.
struct NodeStart {
  NodeCommandLine command;
  NodePaths paths;
  MainConfig config;
  PromptFileContents prompts;     // the default prompt file
  std::string workDir;            // <temp>N<channel>
  rec::RecordFile control;        // control.dat, open read/write
  ChannelStatus status;           // the channel's record as found
  bool resume = false;            // the record still names a caller
};

struct StartInput {
  std::string commandLine;  // the program's arguments joined by blanks
  std::string home;         // main directory ("" = current)
  std::string dszlog;       // the DSZLOG environment value
  // One console line (no line end). Beeps come as "\a".
  std::function<void(std::string_view)> consoleLine;
};

// Runs the start-up steps in order; false after a fatal error, whose lines
// went to consoleLine.
bool StartNode(const StartInput& in, NodeStart& out);

// Loads a prompt file from the text directory by name, case ignored; false
// when it is missing, unreadable or prompt 1 is empty.
bool LoadPromptFile(const std::string& textDir, const std::string& name, PromptFileContents& out);

}  // namespace quorim::node
