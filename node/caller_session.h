// CallerSession: what the node's call phases share for one call: the
// channel context with its output and key layers, the shared locks, the
// password store, and the node variables of the session (new user, network
// login kind, connect text, logon hour, resume point). Every procedure that
// talks to a caller (login, sign-up, settings menu, birth date, language)
// takes one.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "common/terminal/caller_output.h"
#include "common/context/channel_context.h"
#include "common/terminal/key_input.h"
#include "common/terminal/line_input.h"
#include "common/services/locks.h"
#include "common/records/password_store.h"
#include "common/records/user_record.h"
#include "platform/files.h"

namespace quorim::node {

struct CallerSession {
  CallerSession(ChannelContext& c, CallerOutput& o, KeyInput& k, SharedLocks& l, PasswordStore& p)
      : ctx(c), out(o), keys(k), locks(l), passwords(p) {}

  ChannelContext& ctx;
  CallerOutput& out;
  KeyInput& keys;
  SharedLocks& locks;
  PasswordStore& passwords;

  // The node variables of the call.
  bool alreadyConnected = false;  // /AC
  bool fastLocalLogin = false;    // /FL or the control panel's F key
  bool isNewUser = false;         // signed up during this call
  int networkLoginKind = 0;       // 0 none, 1 .UUCP, 2 .SLIP, 3 .CSLIP, 4 .PPP
  std::string connectText;        // "CONSOLE" or the connect speed
  int logonHour = 1;              // clock hour + 1 (1..24)
  int logonMinuteOfHour = 0;
  std::string resumeName = "START";
  int resumeKind = 0;             // 0 script still to run, 1 function block
  // The graphical client's packets this call: failed logins, and the files
  // whose download was counted (each is counted once).
  int twcFailedLogins = 0;
  std::set<std::string> twcCountedFiles;

  // Appends a ChannelLogLine with text to bbs.log (the pending line first).
  // Empty: nothing is logged.
  std::function<void(std::string_view)> log;

  // Every log line of the call goes through here: what the caller typed at
  // a password question is hidden in it.
  void Log(std::string_view text) const {
    if (log) log(HideTypedSecrets(ctx, text));
  }
};

// Reads user's record (ctx.userNumber when user is 0) from USERFILE.DAT.
IoStatus ReadUserRecord(const CallerSession& s, int32_t user, UserRecord& out);

// Writes record as user's (ctx.userNumber when user is 0), holding the user
// file's whole-file lock for the write so no other channel's
// read-modify-write interleaves.
IoStatus WriteUserRecord(const CallerSession& s, int32_t user, const UserRecord& record);

// The read-modify-write every change to a record outside the sysop editor
// is: under the user file's lock, record user afresh, let change alter it,
// write it back. When user is the caller, ctx.currentUser gets the result
// (at the level the caller works at on this line: a remote sysop stays
// below the sysop level in memory while the record keeps 255).
IoStatus UpdateUserRecord(CallerSession& s, int32_t user, const std::function<void(UserRecord&)>& change);

}  // namespace quorim::node
