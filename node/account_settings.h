// The caller's own settings menu (the script statement ACCOUNT, and the
// end of the sign-up) and its colour editor. Every change is written to the
// caller's record at once, as a read-modify-write under the user file's
// lock, and applied to the session.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "node/caller_session.h"

namespace quorim::node {

// Where e-mail is forwarded to: what the e-mail address entry gives.
struct ForwardTarget {
  std::string name;
  int32_t userNumber = 0;
  std::string address;
  int16_t network = 0;
};

// The features the menu reaches that live elsewhere. Empty hooks skip
// their key: the menu is shown again and nothing changes.
struct SettingsHooks {
  // Key A after "Y": the e-mail address entry. nullopt (or both name and
  // number empty) leaves forwarding as it was.
  std::function<std::optional<ForwardTarget>(CallerSession&)> enterEmailAddress;
  // Key B: the caller's access summary.
  std::function<void(CallerSession&)> showAccessSummary;
};

// The menu until Q or carrier loss (nothing without a caller on). The
// record is read afresh first. Keys: 1 terminal, 2 flag X, 3 page length
// 0..255 (Enter keeps it), 4 password (the old one first, checked through
// the password store, a wrong one logged as "User #<n> INVALID PASSWORD"
// after a 2-second wait; an account with no password at all skips that
// check; then the new one twice, at least kMinimumPasswordLength, never
// echoed), 5 flag A,
// 6 and 7 the key macros, 8 colours, 9 flag F, A forwarding, B access
// summary, C charges (rate 0..200 cents, anything else 0), D sorted file
// lists, E time bank (when MAIN.CFG sets a limit), F file-list style,
// ? the menu again.
void EditAccountSettings(CallerSession& s, const SettingsHooks& hooks = {});

// The colour editor (ANSI callers and better; plain-text callers return at
// once): the seven colour codes, each chosen from colors.txt's chart as
// 1..36 and stored as 0..35.
void EditColorSettings(CallerSession& s);

// The time-bank limits: what may go in (the time left, and what the bank
// still holds below limit) and what may come out (the banked minutes, and
// with an event due no more than keeps the call ending before it).
int TimeBankDepositLimit(int timeLeft, int limit, int banked);
int TimeBankWithdrawalLimit(int banked, int minutesToEvent, int timeLeft);

// The charge rate an answer in cents gives: 0..200 -> /100, else 0.
float ChargeRateFromCents(int32_t cents);

}  // namespace quorim::node
