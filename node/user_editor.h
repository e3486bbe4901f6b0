// The sysop's full-screen user editor: one USERFILE.DAT record on one
// screen, a key per field, the next and previous record, find by number or
// name, quick validation with the QUICKVAL.CFG profiles, and deletion with
// the user's e-mail and one-liners.
//
// Every change is a read-modify-write of that one field under the user
// file's lock (a node that changed another field of the same record in the
// meantime keeps its change), and index entries are rewritten under
// UserIndexLock. Passwords are never shown; J sets a new one in the
// password store.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/base/dates.h"
#include "common/records/user_record.h"
#include "node/caller_session.h"
#include "platform/files.h"

namespace quorim::node {

// Shows user firstUser first (0: user 1) and returns on ESC or carrier
// loss. Output goes through s.out (so a local-mode session shows it on the
// console only); page pauses are off and the sysop keys disabled while it
// runs. When the user shown last is the caller on line, ctx.currentUser
// becomes that record (the caller of this applies the settings again).
void RunUserEditor(CallerSession& s, int32_t firstUser);

// The editor's number of an answer: 0 when it holds "%" or "&", else the
// leading number rounded, 0 when below 0, at most maximum.
int64_t EditorNumber(std::string_view answer, int64_t maximum);

// Age as the editor shows it on today (no lower bound).
int EditorAge(const UserRecord& u, const LocalTime& today);

// Marks deleted every entry of <databaseDir>/<baseName>.DAT from or to
// user at this system (fromUser / toUser with the numeric value of
// fromAddress / toAddress equal to systemId). marked gets the count.
IoStatus MarkUserEntriesDeleted(const std::string& databaseDir, const std::string& baseName,
                                int32_t user, int32_t systemId, int* marked = nullptr);

}  // namespace quorim::node
