// The birth-date questions: at logon when the record asks for them
// (verifyBirthday) and during the sign-up.
#pragma once

#include "node/caller_session.h"

namespace quorim::node {

// Prompt 28 and a month 1..12, prompt 29 and a day 1..31, prompt 30 and a
// year up to this year minus 1 (a year below 1890 becomes 1900 plus its
// last two digits). Then the caller's record is reread, the date stored,
// verifyBirthday cleared and the record written. Carrier loss at any
// question returns false with the record unchanged. Nothing is compared
// with a date already on file.
bool AskBirthDate(CallerSession& s);

// The year as stored: below 1890, 1900 plus the last two digits.
int StoredBirthYear(int typed);

}  // namespace quorim::node
