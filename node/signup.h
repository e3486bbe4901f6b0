// The new caller's sign-up: the questions, the checks of the name, the
// account written with its index entry, the password to the password
// store, the log line, and the offer of the settings menu.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "node/account_settings.h"
#include "node/caller_session.h"

namespace quorim::node {

inline constexpr char kNewUserText[] = "newuser.txt";
inline constexpr char kTrashcanText[] = "trashcan.txt";

// Features the sign-up reaches that live elsewhere; an empty hook skips
// its step.
struct SignUpHooks {
  // The feedback letter to the sysop (MAIN.CFG newUserFeedback), after
  // prompt 397.
  std::function<void(CallerSession&)> sendFeedback;
  // The settings menu's own hooks (forwarding, access summary).
  SettingsHooks settings;
};

// Why a name is refused: kNotAllowed (prompt 302: not starting with a
// letter, holding "@" or a control character, a trashcan fragment, or a
// name the login would take another way: "NEW" or a network suffix),
// kInUse (prompt 303: a handle of the index).
enum class NameCheck { kAccepted, kNotAllowed, kInUse };

// The name checks on name (blanks trimmed): first the letter and "@"
// rule, then the index, then the fragments (each compared case-ignored
// anywhere inside the name).
NameCheck CheckNewUserName(const std::string& dataDir, const std::string& name,
                           const std::vector<std::string>& trashcan);

// The non-empty lines of trashcan.txt in textDir (none when missing).
std::vector<std::string> ReadTrashcan(const std::string& textDir);

// Gives back an account whose password could not be stored: level 0 in
// the record, and the deleted marker in its index entry when UserIndexLock
// is held (without it the entry is left alone and the log says so).
void AbandonAccount(CallerSession& s, int32_t user);

// The account creation every sign-up shares (the questions' and the
// graphical client's): the record and its index entry (CreateUserAccount:
// the number chosen under UserIndexLock, a deleted entry's reused), the
// password hashed into the store (u's field blanked; when the store fails
// the account is given back), a reused number's last-read pointers reset,
// ctx.userNumber and ctx.currentUser set to the new account and the
// "NEW USER" line logged. Returns the number, or 0 with *status: EEXIST
// when another line took u.handle meanwhile, ETIMEDOUT when the index lock
// stayed busy (every failure is logged).
int32_t CreateNewAccount(CallerSession& s, UserRecord& u, const std::string& password,
                         IoStatus* status = nullptr);

// The sign-up. While it runs the page length is 24 and the prompt, base
// and input colours are codes 0, 0 and 5; the password is asked masked
// (at least kMinimumPasswordLength, twice) and goes only to the password
// store, the record's field stays blank. Carrier loss at a question before the account is written
// returns false with nothing written. Once written (record and index entry
// together, the number chosen under UserIndexLock: a deleted entry's number
// is reused, else the next record), ctx.userNumber and ctx.currentUser are
// the new account's and the "NEW USER" line is in bbs.log; the birth date,
// the settings offer and the feedback letter follow. Returns true when the
// account exists and the caller is still on line.
bool SignUpNewUser(CallerSession& s, const SignUpHooks& hooks = {});

}  // namespace quorim::node
