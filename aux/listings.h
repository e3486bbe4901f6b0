// The frame's own features: the user and security lists, the network
// system lists and the sysop command menu.
#pragma once

#include <string>

#include "aux/xtra_session.h"
#include "common/records/user_record.h"

namespace quorim::aux {

enum class UserListMode { kAll = 0, kPrivileged = 1 };

// Whether a user shows in a list: not deleted (level 0), holding the
// search text (upper-cased) in handle, city or state, and in the
// privileged list only with access flags or level 200 and above.
bool UserListed(const UserRecord& u, const std::string& search, UserListMode mode);

// A user's list line; the sysop (viewer level 255) also sees level, daily
// limit and flag letters.
std::string UserListLine(int32_t number, const UserRecord& u, int viewer_level);

void RunUserList(XtraSession& s, UserListMode mode);
void RunNetworkLists(XtraSession& s);

// The sysop command menu: who is online and "Kill Remote User". Only the
// sysop (level 255) gets it.
void RunSysopMenu(XtraSession& s);

// What a kill request for typed does: the channel to send "@@KILL" to, or
// -1 for nothing (empty, outside 0..channels, the own channel).
int KillTarget(const std::string& typed, int channels, int own_channel);

}  // namespace quorim::aux
