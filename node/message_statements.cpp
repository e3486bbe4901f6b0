/*
 * Runs the procedure behind a script statement, chosen by comparing the upper-cased first word
 * with the known names. True means only that the name was known: a post given up by the caller
 * still counts as run.
 */
#include "node/message_statements.h"

#include "common/base/numbers.h"
#include "common/base/text_util.h"
#include "node/caller_list.h"
#include "node/message_reader.h"
#include "node/posting.h"

namespace quorim::node {

bool RunMessageStatement(CallerSession& s, DatabaseSelection& sel, const std::string& statement,
                         const std::string& topicLetters) {
  const std::string text(Trim(statement));
  const size_t blank = text.find(' ');
  const std::string name = ToUpperAscii(text.substr(0, blank));
  // For "LISTCALLERS 5" the blank is at 11 and the rest trims to "5". Without a blank, substr
  // would throw, hence the test.
  const std::string argument = blank == std::string::npos ? "" : std::string(Trim(text.substr(blank)));
  if (name == "READSEQMSG") {
    ReadSequentialMessages(s, sel);
  } else if (name == "READNEWMSG") {
    ReadNewMessages(s, sel, false, topicLetters);
  } else if (name == "READNEWPERSONALMSG") {
    ReadNewMessages(s, sel, true, topicLetters);
  } else if (name == "SCANMSG") {
    ScanMessagesFromStart(s, sel);
  } else if (name == "POST") {
    PostTarget t;
    t.toNetwork = 0;  // a public post names no recipient's network
    PostMessage(s, sel, t);
  } else if (name == "LISTCALLERS") {
    ListCallers(s, ParseLeadingInteger(argument));
  } else {
    return false;
  }
  return true;
}

}  // namespace quorim::node
