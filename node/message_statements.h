// The script statements of reading and posting, by name: one table the
// script interpreter and the function-block menu's type-1 commands share.
#pragma once

#include <string>

#include "common/messages/database_selection.h"
#include "node/caller_session.h"

namespace quorim::node {

// Runs statement (its name, upper case, and any argument after a blank:
// "LISTCALLERS 5") when it is one of READSEQMSG, READNEWMSG,
// READNEWPERSONALMSG, SCANMSG, POST and LISTCALLERS. topicLetters are the
// groups the current function block offers (its database line). Returns
// false, doing nothing, for any other statement.
bool RunMessageStatement(CallerSession& s, DatabaseSelection& sel, const std::string& statement,
                         const std::string& topicLetters);

}  // namespace quorim::node
