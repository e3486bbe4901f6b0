// Function-block menus: after the start script a caller's session is a loop
// over <scriptDir><NAME>.FB files, each naming a menu screen, optionally a
// base group, and up to 40 commands bound to keys and security levels.
//
// File form (CR LF or LF lines):
//   line 1  "^" (clear the screen first) or any other character, then the
//           menu file's base name
//   line 2  empty, or the group letter the block's bases come from
//   line 3+ KEY SEC TYPE ARG, trimmed and upper-cased, blanks between; a
//           one-character KEY is a hot key, a longer one a slash command
// Command types: 0 nothing, 1 one script statement, 2 a script, 3 a shell
// command, 4 a door, 5 the block to switch to.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/messages/database_selection.h"
#include "node/caller_session.h"

namespace quorim::node {

inline constexpr int kMaxBlockCommands = 40;

struct BlockCommand {
  std::string key;
  int type = 0;
  std::string arg;
};

struct FunctionBlock {
  std::string name;
  bool clearScreen = false;
  std::string menuName;       // the menu file's base name
  std::string groupLetter;    // "" without a database line
  // The database line whole: its letters are the groups the topic menu
  // offers from this block, the first being the block's own.
  std::string databaseLine;
  // Entry 0 is the sysop's "/SYSOP" (empty key for everybody else).
  std::vector<BlockCommand> commands;
  std::string hotKeys = "/";

  bool usesDatabase() const { return !groupLetter.empty(); }
  int count() const { return static_cast<int>(commands.size()) - 1; }
};

struct BlockProblem {
  int line = 0;
  std::string text;
};

// The block in bytes for a caller of securityLevel. Command lines that lack
// a field are skipped and reported in problems (when given); lines above
// the caller's level are skipped silently; at most 40 commands are kept.
FunctionBlock ParseFunctionBlock(std::string_view bytes, int securityLevel,
                                 std::vector<BlockProblem>* problems = nullptr);

// What the menu commands reach beyond the node core.
struct FunctionBlockHooks {
  std::function<void(const std::string& statement)> run_statement;  // type 1
  std::function<void(const std::string& script)> run_script;        // type 2
  std::function<void(const std::string& commandLine)> run_door;     // type 4
};

class FunctionBlockMenu {
 public:
  FunctionBlockMenu(CallerSession& s, DatabaseSelection& sel, FunctionBlockHooks hooks = {});

  // Loads block name ("" means MAIN, and name becomes "MAIN"); a missing
  // block falls back to MAIN. False when MAIN itself is missing.
  bool Load(std::string& name);
  // Loads ctx.functionBlockName and runs the menu until carrier is lost.
  // A missing MAIN block ends the call.
  void Run();
  // Runs command index of the loaded block.
  void RunCommand(int index);

  const FunctionBlock& block() const { return block_; }
  const std::string& keyLog() const { return keyLog_; }

 private:
  bool OnePass(bool& showMenu);
  void RunKey(const std::string& key);
  std::string SlashCommand();
  void LogKey(const std::string& key);
  void SetActivity(const std::string& text);

  CallerSession& s_;
  DatabaseSelection& sel_;
  FunctionBlockHooks hooks_;
  FunctionBlock block_;
  std::string rememberedGroup_;
  int databaseNumber_ = 1;
  std::string keyLog_;
};

}  // namespace quorim::node
