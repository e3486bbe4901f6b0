// Posting a new message or a reply into the current base: title, text
// through the message buffer and the editor, the save with its network
// queueing, and the caller's credits and the board's statistics.
#pragma once

#include <cstdint>
#include <string>

#include "common/messages/database_selection.h"
#include "node/caller_session.h"

namespace quorim::node {

// Whom a post goes to and what it answers. The defaults are a new public
// message.
struct PostTarget {
  std::string headLine;  // a reply's first line ("Re: <title>"), "" for a new message
  int32_t replyToSerial = 0;
  int32_t replyToSystem = 0;
  std::string toName;
  int32_t toUser = 0;
  std::string toSystem;
  int16_t toNetwork = 1;
};

// Composes and saves one entry in the current base. Returns true when an
// entry was saved. A caller below the base's write level, an empty title,
// an aborted edit or a dropped line saves nothing.
bool PostMessage(CallerSession& s, DatabaseSelection& sel, const PostTarget& target);

// Asks for a title, offering `title` (kept on a bare Enter) and, when the
// base has RNDTITLE.<n> titles, a random one. "" when there is none.
std::string InputMessageTitle(CallerSession& s, const std::string& title);

}  // namespace quorim::node
