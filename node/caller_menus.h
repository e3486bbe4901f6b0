// What a logged-in caller walks around in after the start script: the
// function-block menus, the current group and base, and the script
// statements the menus' commands run (bases, validation, doors, settings,
// who is on line, logoff). Statements of features the board does not have
// yet tell the caller so.
#pragma once

#include <memory>

#include "common/messages/database_selection.h"
#include "node/caller_session.h"
#include "node/function_block.h"
#include "node/script_interpreter.h"

namespace quorim::node {

class CallerMenus {
 public:
  // Adds the caller-feature statements to scripts' table.
  CallerMenus(CallerSession& s, ScriptInterpreter& scripts);

  // A new call: no group or base selected yet.
  void BeginCall();
  // The function-block menu loop, until the call ends.
  void Run();

  DatabaseSelection& selection() { return sel_; }
  FunctionBlockMenu& menu() { return menu_; }

 private:
  FunctionBlockHooks MakeHooks();
  void AddStatements();
  // The group letters the current block offers as topics.
  std::string TopicLetters() const;

  CallerSession& s_;
  ScriptInterpreter& scripts_;
  DatabaseSelection sel_;
  FunctionBlockMenu menu_;
};

// The statement names of features not built yet, which only say so.
const std::vector<std::string>& FeaturesNotYetBuilt();

}  // namespace quorim::node
