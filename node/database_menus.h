// The caller's menus over bases: the topic menu, the base list, choosing a
// base, and the quick-scan editor. The group and base they select live in
// the DatabaseSelection the session keeps.
#pragma once

#include <string>

#include "common/messages/database_selection.h"
#include "node/caller_session.h"

namespace quorim::node {

// The topic menu over topicLetters (the group letters the current menu
// offers, in order): a group with an accessible base gets the next number;
// a number selects that group and its first base. Q or a lost carrier
// keeps the group that was current.
void ChooseTopic(CallerSession& s, DatabaseSelection& sel, const std::string& topicLetters);

// Lists the bases of the current group with the quick-scan mark, the
// offline mark, the network column, the entry count and the moderator; the
// base current before stays current. Returns false when the caller aborted.
bool ListDatabases(CallerSession& s, DatabaseSelection& sel);

// List and choose a base; T goes to the topic menu. Returns false when the
// caller quit (Q or a lost carrier) without choosing.
bool ChooseDatabase(CallerSession& s, DatabaseSelection& sel, const std::string& topicLetters);

// The quick-scan editor: a number takes a base out of the scan or puts it
// back with everything unread, R marks the group read; every change goes
// to the base's .QSC at once. Q returns to the group and base current
// before.
void EditQuickScan(CallerSession& s, DatabaseSelection& sel, const std::string& topicLetters);

}  // namespace quorim::node
