/*
 * Takes a new caller from the first question to a saved account. The answers gather in one
 * in-memory UserRecord, with the password held apart, and the account is written only after the
 * questions on name, address, phones, page length, password and special access. CreateNewAccount
 * then writes the record, stores the password and gives the account back if the store fails. A
 * handle taken meanwhile leads back to the name question with the other answers kept. The birth
 * date, settings and feedback steps get just the session, so they follow the point where ctx is
 * set to the new account.
 */
#include "node/signup.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <optional>

#include "common/terminal/color_codes.h"
#include "common/base/dates.h"
#include "common/base/file_util.h"
#include "common/records/last_read.h"
#include "common/terminal/line_input.h"
#include "common/base/numbers.h"
#include "common/base/text_util.h"
#include "node/birth_date.h"
#include "common/accounts/user_accounts.h"
#include "platform/paths.h"

namespace quorim::node {
namespace {

// How long the sign-up waits for the user index, and what the caller is
// told when another line keeps it longer.
constexpr int64_t kSignUpLockTimeoutMs = 30000;
constexpr char kSignUpBusyText[] =
    "The user file is busy; your account was not made. Please call again in a few minutes.";

// The carrier is tested after the read, so a line cut short by a hang-up is dropped. An empty
// string means the caller entered nothing; nullopt means the caller is gone and the sign-up must
// stop.
std::optional<std::string> AskLine(CallerSession& s, std::string mode) {
  std::string text = InputLine(s.keys, mode, "");
  if (!s.keys.CheckCarrier()) return std::nullopt;
  return text;
}

// A login name ending so is cut before the lookup.
bool HasNetworkSuffix(const std::string& upper) {
  for (const char* suffix : {".UUCP", ".SLIP", ".CSLIP", ".PPP"}) {
    const std::string_view sv(suffix);
    // The size test comes first because the subtraction is unsigned and would wrap on a shorter
    // name. For "BOB.UUCP" it compares the 5 characters from position 3. The suffixes are
    // capitals, so the name must be too.
    if (upper.size() >= sv.size() && upper.compare(upper.size() - sv.size(), sv.size(), sv) == 0) return true;
  }
  return false;
}

// Prompt 305, then prompt 306 until a first and last name of 4 characters
// or more.
std::optional<std::string> AskRealName(CallerSession& s) {
  s.out.ShowPrompt(305);
  while (true) {
    s.out.ShowPrompt(306);
    std::optional<std::string> line = AskLine(s, "40");
    if (!line) return std::nullopt;
    const std::string name(Trim(*line));
    // The name is already trimmed, so the blank must stand between two words: "Al B" passes with
    // exactly 4 characters, "Alan" does not.
    if (name.find(' ') != std::string::npos && name.size() >= 4) return name;
  }
}

// Prompt 315 and 317 until two equal answers of the minimum length.
// Masked: a password is never echoed.
std::optional<std::string> AskNewPassword(CallerSession& s) {
  s.out.ShowPrompt(314);
  while (true) {
    s.out.ShowPrompt(315);
    std::optional<std::string> first = AskLine(s, "X8");
    if (!first) return std::nullopt;
    // Trailing blanks go before the length test, so they cannot pad a short password: "ab" and two
    // blanks counts as "AB".
    const std::string password = ToUpperAscii(TrimRight(*first));
    if (!PasswordLongEnough(password)) {
      s.out.ShowPrompt(316);
      continue;
    }
    s.out.ShowPrompt(317);
    std::optional<std::string> again = AskLine(s, "X8");
    if (!again) return std::nullopt;
    // Both answers are folded to capitals, so "abc" and "ABC" agree. A mismatch falls through to
    // prompt 315, and the first answer must be given again too.
    if (ToUpperAscii(TrimRight(*again)) == password) return password;
  }
}

// A reused number starts with no pointer of the old account: every base's
// pointer of the user is set back to 0 where the file holds one.
void ResetLastReadPointers(CallerSession& s, int32_t user) {
  const std::string& dir = s.ctx.databaseDir;
  if (dir.empty()) return;
  for (const std::string& name : ListDirectory(dir, "*.QSC")) {
    rec::RecordFile f;
    if (!f.Open(JoinPath(dir, name), kLastReadPointerSize, Access::kReadWrite)) continue;
    // A file with fewer records than the user's number holds no pointer of the old account, so it
    // is left at its length.
    if (f.Count() < user) continue;
    if (IoStatus st = WriteLastReadPointer(f, user, 0); !st) s.Log("Pointer not reset: " + st.message);
  }
}

}  // namespace

// The record is written under the user file's own lock; the index entry
// only under UserIndexLock.
void AbandonAccount(CallerSession& s, int32_t user) {
  const std::string who = "User #" + FormatInteger(user);
  // The level is cleared before the index lock is tried, so a busy index does not keep the record
  // from dropping to level 0.
  if (IoStatus st = UpdateUserRecord(s, user, [](UserRecord& u) { u.securityLevel = 0; }); !st) {
    s.Log(who + " not given back: " + st.message);
  }
  SharedLockGuard guard(s.locks, UserIndexLock);
  if (!guard.ok()) {
    s.Log(who + " index entry not marked deleted: the user index lock was not obtained");
    return;
  }
  rec::RecordFile index;
  UserIndexEntry e;
  IoStatus st = OpenUserIndex(s.ctx.dataDir, index);
  // Each step runs only if the one before succeeded, so st ends as the first failure and one log
  // line below covers open, read and write.
  if (st) st = index.Read(user, e);
  if (st) {
    e.handle = kDeletedHandle;
    st = index.Write(user, e);
  }
  if (!st) s.Log(who + " index entry not marked deleted: " + st.message);
}

std::vector<std::string> ReadTrashcan(const std::string& textDir) {
  std::vector<std::string> out, lines;
  std::optional<std::string> path = FindExisting(JoinPath(textDir, kTrashcanText));
  if (!path || !ReadTextLines(*path, lines)) return out;
  for (const std::string& line : lines) {
    std::string fragment(Trim(line));
    // Blank lines must be left out: an empty fragment is found inside every string and would
    // refuse every name.
    if (!fragment.empty()) out.push_back(ToUpperAscii(fragment));
  }
  return out;
}

NameCheck CheckNewUserName(const std::string& dataDir, const std::string& name,
                           const std::vector<std::string>& trashcan) {
  const std::string t(Trim(name));
  // The cast matters because isalpha is undefined for negative char values. The test against 127
  // also refuses high-bit letters that a locale might accept.
  if (t.empty() || !std::isalpha(static_cast<unsigned char>(t[0])) || static_cast<unsigned char>(t[0]) > 127) {
    return NameCheck::kNotAllowed;
  }
  const bool control = std::any_of(t.begin(), t.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 32 || u == 127;
  });
  if (control || t.find('@') != std::string::npos) return NameCheck::kNotAllowed;
  const std::string upper = ToUpperAscii(t);
  // "NEW" is refused only as the whole name, so "Newton" passes.
  if (upper == "NEW" || HasNetworkSuffix(upper)) return NameCheck::kNotAllowed;
  if (FindUser(dataDir, t) != 0) return NameCheck::kInUse;
  for (const std::string& fragment : trashcan) {
    if (upper.find(ToUpperAscii(fragment)) != std::string::npos) return NameCheck::kNotAllowed;
  }
  return NameCheck::kAccepted;
}

int32_t CreateNewAccount(CallerSession& s, UserRecord& u, const std::string& password, IoStatus* status) {
  ChannelContext& ctx = s.ctx;
  IoStatus created;
  // Hands back whatever created holds at the call, so created must carry the error before fail
  // runs.
  auto fail = [&] {
    if (status) *status = created;
    return 0;
  };
  // Counted before the creation, since an appended record would raise the count and make a new
  // number look reused.
  int64_t usersBefore = 0;
  {
    rec::RecordFile users;
    OpenUserFile(ctx.dataDir, users, &usersBefore);
  }
  const int32_t number = CreateUserAccount(ctx.dataDir, s.locks, u, &created, kSignUpLockTimeoutMs);
  if (number == 0) {
    s.Log((created.error == EEXIST ? "New user name taken meanwhile: " + u.handle
                                   : "New user account not written: " + created.message));
    return fail();
  }
  if (IoStatus st = SetUserPassword(s.passwords, number, u, password); !st) {
    s.Log("New user password not stored: " + st.message);
    AbandonAccount(s, number);
    // The creation itself succeeded, so the store's error has to replace its status or the caller
    // would see no cause.
    created = st;
    return fail();
  }
  ctx.userNumber = number;
  ctx.currentUser = u;
  // With 9 records, number 5 is a reused one and its pointers are reset; number 10 is appended and
  // the step is skipped.
  if (number <= usersBefore) ResetLastReadPointers(s, number);
  // Logged as soon as the account exists, so one that loses its caller in
  // the questions after it is in the log too.
  s.Log("NEW USER" + FormatIntegerSigned(number) + " " + FitLeft(u.handle, 40));
  if (status) *status = IoStatus::Ok();
  return number;
}

bool SignUpNewUser(CallerSession& s, const SignUpHooks& hooks) {
  ChannelContext& ctx = s.ctx;
  CallerOutput& out = s.out;
  const MainConfig& cfg = ctx.mainConfig;
  ctx.userNumber = 0;
  UserRecord u = NewUserDefaults(cfg, ctx.emulation, GetUnixTime(), GetDateStamp());
  ctx.currentUser = u;
  ctx.linesPerPage = 24;
  ctx.promptColor = MakeColorCode(0);
  ctx.baseColor = MakeColorCode(0);
  ctx.inputColor = MakeColorCode(5);

  out.PrintNewLine();
  const std::string welcome = JoinPath(ctx.textDir, kNewUserText);
  if (GetFileSize(welcome) > 0) out.ShowTextFile(welcome);
  out.PrintNewLine();

  const std::vector<std::string> trashcan = ReadTrashcan(ctx.textDir);
  const bool aliases = cfg.aliasesAllowed != 0;
  // The name questions, until a name is accepted; false on carrier loss.
  auto askName = [&]() {
    // Also run again when the handle is taken at saving time. With aliases only u.handle changes
    // then, and the real name given earlier stays.
    while (true) {
      std::string typed;
      if (aliases) {
        out.ShowPrompt(299);
        while (typed.empty()) {
          out.ShowPrompt(300);
          std::optional<std::string> line = AskLine(s, "40");
          if (!line) return false;
          typed = std::string(Trim(*line));
        }
      } else {
        std::optional<std::string> real = AskRealName(s);
        if (!real) return false;
        typed = *real;
      }
      out.ShowPrompt(301);
      const NameCheck check = CheckNewUserName(ctx.dataDir, typed, trashcan);
      if (check != NameCheck::kAccepted) {
        out.ShowPrompt(check == NameCheck::kInUse ? 303 : 302);
        continue;
      }
      out.ShowPrompt(304);
      // An alias is kept as typed; a real name is capitalized, so "john smith" becomes "John
      // Smith".
      u.handle = aliases ? typed : CapitalizeWords(typed);
      if (!aliases) u.realName = CapitalizeWords(typed);
      return true;
    }
  };
  if (!askName()) return false;
  if (aliases) {
    std::optional<std::string> real = AskRealName(s);
    if (!real) return false;
    u.realName = CapitalizeWords(*real);
  }
  ctx.currentUser.handle = u.handle;

  std::string address;
  // Asked until the trimmed answer has a blank inside, as in "12 main street"; a single word
  // repeats prompt 307.
  while (address.find(' ') == std::string::npos) {
    out.ShowPrompt(307);
    std::optional<std::string> line = AskLine(s, "40");
    if (!line) return false;
    address = std::string(Trim(*line));
  }
  u.address = CapitalizeWords(address);
  out.ShowPrompt(308);
  std::optional<std::string> city = AskLine(s, "32");
  if (!city) return false;
  u.city = CapitalizeWords(Trim(*city));
  out.ShowPrompt(309);
  std::optional<std::string> state = AskLine(s, "3");
  if (!state) return false;
  u.state = ToUpperAscii(Trim(*state));
  out.ShowPrompt(310);
  std::optional<std::string> zip = AskLine(s, "10");
  if (!zip) return false;
  u.zip = *zip;

  // Without a pattern the field's own width.
  std::string phoneMode(TrimRight(cfg.phonePattern));
  if (phoneMode.empty()) phoneMode = "12";
  while (true) {
    out.ShowPrompt(311);
    std::optional<std::string> phone = AskLine(s, phoneMode);
    if (!phone) return false;
    u.phone1 = *phone;
    // An empty first number is accepted only while localMode is 0; otherwise prompt 311 repeats.
    if (!u.phone1.empty() || ctx.localMode == 0) break;
  }
  out.ShowPrompt(312);
  std::optional<std::string> phone2 = AskLine(s, phoneMode);
  if (!phone2) return false;
  u.phone2 = *phone2;

  out.ShowPrompt(313);
  std::optional<std::string> lines = AskLine(s, "N");
  if (!lines) return false;
  // An empty answer gives 24, "100" is cut to 64, and a typed 0 stays 0. The clamp also keeps the
  // value within int16_t.
  u.pageLength = static_cast<int16_t>(Trim(*lines).empty() ? 24 : std::clamp(ParseLeadingInteger(*lines), 0, 64));

  std::optional<std::string> password = AskNewPassword(s);
  if (!password) return false;

  if (cfg.altNewUserSecurity != 0) {
    out.ShowPrompt(318);
    const std::string yes = s.keys.AskYesNoDefaultNo("");
    // An empty answer is neither yes nor no and ends the sign-up, still with nothing written.
    if (yes.empty()) return false;
    if (yes == "Y") {
      u.securityLevel = cfg.altNewUserSecurity;
      u.dailyTimeLimit = cfg.altNewUserMinutes;
      u.ratioEnforced = 0;
      out.ShowPrompt(319);
    }
  }

  out.ShowPrompt(320);
  if (!s.keys.CheckCarrier()) return false;
  IoStatus created;
  int32_t number = 0;
  while (true) {
    number = CreateNewAccount(s, u, *password, &created);
    // Only a taken handle is worth another round; any other failure leaves the loop with number 0.
    if (number != 0 || created.error != EEXIST) break;
    // Another line took the handle since it was checked: another name.
    out.ShowPrompt(303);
    if (!askName()) return false;
    ctx.currentUser.handle = u.handle;
    out.ShowPrompt(320);
    // Tested again after the new name, so a caller who hung up here gets no account.
    if (!s.keys.CheckCarrier()) return false;
  }
  if (number == 0) {
    if (created.error == ETIMEDOUT) out.PrintLine(kSignUpBusyText);
    return false;
  }

  out.PrintNewLine();
  // The account exists from here on, so a false return below no longer means that nothing was
  // written.
  if (!AskBirthDate(s)) return false;

  ctx.promptArgument = u.handle;
  out.ShowPrompt(321);
  // Both prompts share this one field, so the number may replace the handle only after prompt 321
  // is shown.
  ctx.promptArgument = FormatInteger(number);
  out.ShowPrompt(322);
  out.ShowPrompt(324);
  out.ShowPrompt(325);

  out.ShowPrompt(326);
  out.ShowPrompt(327);
  const std::string settings = s.keys.AskYesNoDefaultYes("");
  if (settings.empty()) return false;
  if (settings != "N") EditAccountSettings(s, hooks.settings);
  if (!s.keys.CheckCarrier()) return false;

  // Prompt 397 depends on the hook as well, so the caller is not told of a letter that cannot be
  // sent.
  if (cfg.newUserFeedback != 0 && hooks.sendFeedback) {
    out.ShowPrompt(397);
    hooks.sendFeedback(s);
  }
  return s.keys.CheckCarrier();
}

}  // namespace quorim::node
