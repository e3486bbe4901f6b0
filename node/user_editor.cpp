/*
 * Lets the sysop page through the user file and change one record at a time on a full screen.
 * RunUserEditor builds an Editor, whose Run adjusts the session's screen settings, hands control
 * to Loop, and puts the settings back. Loop turns each key into a move, a search or an edit; edits
 * go through Save, which changes a freshly read record under the file's lock and keeps the result
 * for Draw. Handle and real name are also kept in the user index, so changing them takes a second
 * write after the record's. The functions at the end parse typed numbers, work out an age, and
 * mark a user's messages deleted.
 */
#include "node/user_editor.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "common/accounts/user_accounts.h"
#include "common/base/numbers.h"
#include "common/base/text_util.h"
#include "common/records/message_header.h"
#include "common/records/quick_validation.h"
#include "common/records/user_index.h"
#include "common/terminal/caller_output.h"
#include "common/terminal/line_input.h"
#include "platform/clock.h"
#include "platform/record_file.h"

namespace quorim::node {

namespace {

// The largest int16_t; EditorNumber's result is cast to that type for the level and the daily
// time.
constexpr int64_t kShortMax = 32767;
// Lies below the int32_t maximum of 2147483647, so the casts of credits and kilobytes cannot
// overflow.
constexpr int64_t kLongMax = 2000000000;
// Levels are 0..255 everywhere; 255 is the sysop.
constexpr int64_t kLevelMax = 255;
constexpr int kPasswordWidth = 8;

std::string Str(int64_t n) { return FormatIntegerSigned(n); }

// 0xC4 is the horizontal line of the PC character set, code page 437.
std::string Separator() { return " " + std::string(78, '\xC4'); }

std::string Fit(std::string_view s, size_t width) { return FitLeft(s, width); }

// Bit k stands for the letter k places after A, and a clear bit leaves a blank: 5 (bits 0 and 2)
// gives "A C" and 23 blanks. The fixed width keeps each letter in its own column.
std::string AccessLetters(int32_t flags) {
  std::string out(26, ' ');
  for (int k = 0; k < 26; ++k) {
    if ((static_cast<uint32_t>(flags) >> k) & 1u) out[static_cast<size_t>(k)] = static_cast<char>('A' + k);
  }
  return out;
}

// The same letters without the gaps, for the profile list: 5 gives "AC".
std::string SetLetters(int32_t flags) {
  std::string out;
  for (char c : AccessLetters(flags)) {
    if (c != ' ') out += c;
  }
  return out;
}

// Works on one record at a time: n_ is its number and user_ the copy last read or written. While
// loaded_ is false, the screen shows a blank record, and Save, SetPassword and Delete do nothing.
class Editor {
 public:
  // Raises a number below 1 to 1. The upper limit needs the record count, so Run applies it.
  Editor(CallerSession& s, int32_t first) : s_(s), ctx_(s.ctx), n_(first < 1 ? 1 : first) {}

  void Run() {
    const int16_t savedPage = ctx_.linesPerPage;
    ctx_.linesPerPage = 0;
    ctx_.sysopKeysDisabled = 1;
    // What the editor prints is no listing: keys typed meanwhile (a blank,
    // P) are the editor's, not an abort or a pause.
    auto abortCheck = std::exchange(s_.out.hooks().check_abort_key, nullptr);
    {
      rec::RecordFile users;
      if (OpenUserFile(ctx_.dataDir, users, &count_)) {
        // A number past the end becomes the last record. With an empty file n_ stays as it is, and
        // ReadAndShow then shows a blank record.
        if (count_ > 0) n_ = static_cast<int32_t>(std::min<int64_t>(n_, count_));
        Loop();
      } else {
        s_.Log("User editor: " + ctx_.dataDir + kUserFile + " not opened");
      }
    }
    // The session has its own copy of the caller's record. When the editor ends on that caller,
    // the copy takes over the values last read or saved; loaded_ keeps a blank record out of it.
    if (n_ == ctx_.userNumber && loaded_) ctx_.currentUser = user_;
    s_.out.hooks().check_abort_key = std::move(abortCheck);
    s_.out.ClearLocalScreen();
    ctx_.sysopKeysDisabled = 0;
    ctx_.linesPerPage = savedPage;
  }

 private:
  // Returns on Esc, on carrier loss, or when an edit reports carrier loss. Keys that move or
  // search read the record again, while edits redraw from user_, which Save has already updated.
  void Loop() {
    ReadAndShow();
    while (true) {
      int k = s_.keys.WaitForKey();
      if (k <= 0 || !s_.keys.CheckCarrier()) return;
      if (k == 27) return;
      if (k >= 'a' && k <= 'z') k -= 32;
      s_.out.PrintNewLine();
      if (k == 13) {
        // Stops at the last record, which is then read again.
        if (n_ < count_) ++n_;
        ReadAndShow();
      } else if (k == '-') {
        if (n_ > 1) --n_;
        ReadAndShow();
      } else if (k == '/') {
        Find();
        ReadAndShow();
      } else if (k == 'Z') {
        if (!QuickValidation()) return;
        Draw();
      } else if (k == '!') {
        Delete();
        Draw();
      } else if ((k >= 'A' && k <= 'T') || (k >= '1' && k <= '8')) {
        if (!EditField(static_cast<char>(k))) return;
      } else {
        // A key without a meaning reads the record again, which shows what another node may have
        // changed in the meantime.
        ReadAndShow();
      }
    }
  }

  // Opens the file anew each time, so count_ and the record follow changes made since the last
  // look.
  void ReadAndShow() {
    rec::RecordFile users;
    UserRecord u;
    // The order matters: opening fills count_, which the range check then uses before anything is
    // read.
    if (OpenUserFile(ctx_.dataDir, users, &count_) && n_ >= 1 && n_ <= count_ && users.Read(n_, u)) {
      user_ = u;
      loaded_ = true;
    } else {
      user_ = UserRecord{};
      loaded_ = false;
    }
    Draw();
  }

  // Draws from user_ without touching the file. The cursor positions further down rely on the
  // number of lines printed here, so a line added or removed means adjusting them.
  void Draw() {
    CallerOutput& o = s_.out;
    const UserRecord& u = user_;
    o.ClearScreen();
    std::string row1 = "User No." + Str(n_);
    if (u.forwardOn == 1) {
      // A forwardUser of 0 means that mail goes to a name instead of a user number.
      row1 = Fit(row1, 19) + "Mail Forwarded to " +
             (u.forwardUser == 0 ? std::string(TrimRight(u.forwardName)) : FormatInteger(u.forwardUser)) +
             " @" + std::string(TrimRight(u.forwardAddress)) + " " +
             FormatNetworkName(u.forwardNetwork, ctx_.networkNames);
    }
    o.PrintLine(row1);
    o.PrintLine(Separator());
    o.PrintLine("a. Handle  : " + Fit(u.handle, 40));
    o.PrintLine("b. Name    : " + Fit(u.realName, 40));
    o.PrintLine("c. Address : " + Fit(u.address, 40));
    o.PrintLine("d. City    : " + Fit(u.city, 32));
    o.PrintLine("e. State   : " + Fit(u.state, 3) + " f. Zip:" + Fit(u.zip, 10));
    o.PrintLine("g. Security:" + Str(u.securityLevel));
    o.PrintLine("h. Acc Flag: " + AccessLetters(u.accessFlags));
    o.PrintLine(Separator());
    const LocalTime today = Clock().NowLocal();
    o.PrintLine("o. Verify Birthday? " + std::string(u.verifyBirthday != 0 ? "Yes" : "No") + " (" +
                FormatInteger(u.birthMonth) + "/" + FormatInteger(u.birthDay) + "/" +
                FormatInteger(u.birthYear) + ") Age:" + Str(EditorAge(u, today)));
    o.PrintLine(Separator());
    // Without downloads the ratio is shown as 0, which avoids a division by zero. 50k up and 200k
    // down give 0.25.
    const float ratio = u.downloadKb == 0 ? 0.0f
                                          : static_cast<float>(u.uploadKb) / static_cast<float>(u.downloadKb);
    // The question is the reverse of the field: ratioEnforced 1 means not exempt and prints "No".
    o.PrintLine("p. Ratio Exempt? " + std::string(u.ratioEnforced == 1 ? "No    " : "Yes   ") + " (Ratio:" +
                (ratio < 0 ? "" : " ") + FormatSingle(ratio) + ")");
    o.PrintLine("q. U/L:" + Str(u.uploads) + Str(u.uploadKb) + "k  r. D/L:" + Str(u.downloads) +
                Str(u.downloadKb) + "k  s. Exp: " + Fit(u.expiryDate, 6) + " t. Unforward Mailbox");
    o.PrintLine(Separator());
    std::string ex1, ex2;
    for (int k = 1; k <= 4; ++k) {
      ex1 += (k > 1 ? " " : "") + std::to_string(k) + ". Ex" + std::to_string(k) + ":" + Fit(u.ExtraField(k), 12);
      ex2 += (k > 1 ? " " : "") + std::to_string(k + 4) + ". Ex" + std::to_string(k + 4) + ":" +
             Fit(u.ExtraField(k + 4), 12);
    }
    o.PrintLine(ex1);
    o.PrintLine(ex2);
    o.PrintLine(Separator());
    o.PrintLine("Page:" + Str(u.pageLength) + " Vid:" + Str(u.emulation) + " Calls:" + Str(u.totalCalls) +
                " Time:" + Str(u.totalMinutes) + " Last: " + Fit(u.lastCallDate, 6) + " Posts:" +
                Str(u.posts) + " Emails:" + Str(u.emails));
    o.PrintLine(Separator());
    // The password line is eight blanks whatever is stored.
    const std::string right[] = {
        " i. Flags  : " + Fit(u.flagLetters, 26), " j. PW     : " + std::string(8, ' '),
        " k. Phone1 : " + Fit(u.phone1, 12),      " l. Phone2 : " + Fit(u.phone2, 12),
        " m. MaxTime:" + Str(u.dailyTimeLimit),   " n. Credits:" + Str(u.credits),
    };
    for (int i = 0; i < 6; ++i) {
      // The right half is written over the lines already printed, in rows 3 to 8. Its border in
      // column 40 covers the end of long fields: a handle starts in column 14, so 26 of its 40
      // characters stay visible.
      o.MoveCursor(3 + i, 40);
      o.PrintText("\xB3" + right[i]);
    }
    // Twenty lines have been printed above, so the key help goes into row 21.
    o.MoveCursor(21, 1);
    o.PrintText("(a-r,1-8)Edit (Esc)Quit (Enter)Next (-)Previous (/)Find (!)Delete (Z)Q-Val:");
  }

  std::string Ask(const std::string& prompt, std::string mode = "") {
    return InputLine(s_.keys, mode, prompt);
  }

  // A message at row 23 that waits for a key.
  void Tell(const std::string& text) {
    s_.out.MoveCursor(23, 1);
    s_.out.PrintText(text + " ");
    s_.keys.WaitForKey();
  }

  // Takes a number or part of a name. An empty answer, or a search without a confirmed match,
  // leaves n_ alone.
  void Find() {
    std::string answer = Ask("Enter Handle, Real Name, or User Number:");
    std::string_view t = Trim(answer);
    if (t.empty()) return;
    const bool digits = std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) {
      const int64_t v = EditorNumber(t, kLongMax);
      if (v > 0) {
        // A number past the end goes to the last record: 500 in a file of 120 gives 120. A typed 0
        // does not get here and is looked up as a name.
        n_ = static_cast<int32_t>(std::min<int64_t>(v, std::max<int64_t>(count_, 1)));
        return;
      }
    }
    FindOptions opt;
    opt.partial = true;
    opt.realNames = true;
    // Part of a name can fit several users, so each candidate is put to the sysop, and anything
    // but Y turns it down.
    opt.confirm = [this](const UserIndexEntry& e) {
      s_.out.PrintNewLine();
      std::string a = s_.keys.AskYesNoDefaultNo(std::string(TrimRight(e.handle)) + " (" +
                                                std::string(TrimRight(e.realName)) + ") #" +
                                                FormatInteger(e.userNumber) + "? ");
      return a == "Y";
    };
    // The number comes from the index, so it is checked against the user file's count before use.
    if (int32_t found = FindUser(ctx_.dataDir, std::string(t), opt); found > 0 && found <= count_) n_ = found;
  }

  // The change applied to record n afresh under the user file's lock; the
  // screen's buffer becomes the record as written.
  bool Save(const std::function<void(UserRecord&)>& change) {
    if (!loaded_) return false;
    // On failure user_ keeps its old values, so the screen goes on showing what was last known to
    // be stored.
    UserRecord out;
    if (IoStatus st = UpdateUserRecordLocked(ctx_.dataDir, n_, change, &out); !st) {
      s_.Log("User #" + FormatInteger(n_) + " not written");
      Tell("Not written: " + st.message);
      return false;
    }
    user_ = out;
    return true;
  }

  // Index entry n changed under UserIndexLock.
  bool SaveIndex(const std::function<void(UserIndexEntry&)>& change) {
    // Held until the function returns, so no other holder of this lock changes the entry between
    // the read and the write.
    SharedLockGuard guard(s_.locks, UserIndexLock);
    if (!guard.ok()) return false;
    rec::RecordFile index;
    int64_t count = 0;
    if (!OpenUserIndex(ctx_.dataDir, index, &count)) return false;
    UserIndexEntry e;
    // If the index has no entry n_ yet, the read is skipped and a blank entry is filled in, which
    // is why userNumber is set below.
    if (n_ <= count && !index.Read(n_, e)) return false;
    e.userNumber = static_cast<int16_t>(n_);
    change(e);
    return static_cast<bool>(index.Write(n_, e));
  }

  // False on carrier loss.
  bool EditField(char key) {
    if (key == 'T') {
      Save([](UserRecord& u) { u.forwardOn = 0; });
    } else if (key == 'O') {
      // The new value comes from the record just read under the lock, not from the screen, so the
      // key flips what is stored at that moment.
      Save([](UserRecord& u) { u.verifyBirthday = u.verifyBirthday == 0 ? 1 : 0; });
    } else if (key == 'P') {
      Save([](UserRecord& u) { u.ratioEnforced = u.ratioEnforced != 0 ? 0 : 1; });
    } else if (key == 'H' || key == 'I') {
      if (!ToggleLine(key == 'H')) return false;
    } else {
      s_.out.MoveCursor(23, 1);
      // A new password is typed masked: it never shows on either screen.
      std::string answer = Ask("Enter New Data: ", key == 'J' ? "X" : "");
      if (!s_.keys.CheckCarrier()) return false;
      // A bare Enter changes nothing.
      if (!answer.empty()) Apply(key, answer);
    }
    Draw();
    return true;
  }

  void Apply(char key, const std::string& a) {
    // Typed numbers are brought into range before they are cast: 300 as a level becomes 255.
    const auto shortNumber = [&](int64_t max) { return static_cast<int16_t>(EditorNumber(a, max)); };
    const auto longNumber = [&] { return static_cast<int32_t>(EditorNumber(a, kLongMax)); };
    switch (key) {
      case 'A': {
        const std::string handle = Fit(a, 40);
        std::string_view trimmed = Trim(handle);
        // kDeletedHandle is what Delete writes into the index, so a live user with that handle
        // would look deleted.
        if (trimmed.empty() || trimmed == kDeletedHandle) {
          Tell("That handle cannot be used.");
          return;
        }
        // A handle two users share leaves the later one unreachable by name.
        if (int32_t other = FindUser(ctx_.dataDir, std::string(trimmed)); other != 0 && other != n_) {
          // The search may find the edited user itself; that case passes, so the same handle can
          // be entered again.
          Tell("That handle belongs to user #" + FormatInteger(other) + ".");
          return;
        }
        // The index is written only after the record, so a failed save does not leave the index
        // with a name the record lacks.
        if (Save([&](UserRecord& u) { u.handle = handle; }))
          SaveIndex([&](UserIndexEntry& e) { e.handle = handle; });
        return;
      }
      case 'B':
        if (Save([&](UserRecord& u) { u.realName = Fit(a, 40); }))
          SaveIndex([&](UserIndexEntry& e) { e.realName = Fit(a, 40); });
        return;
      case 'C': Save([&](UserRecord& u) { u.address = a; }); return;
      case 'D': Save([&](UserRecord& u) { u.city = a; }); return;
      case 'E': Save([&](UserRecord& u) { u.state = a; }); return;
      case 'F': Save([&](UserRecord& u) { u.zip = a; }); return;
      case 'G': {
        const int16_t v = shortNumber(kLevelMax);
        Save([&](UserRecord& u) { u.securityLevel = v; });
        return;
      }
      case 'J': SetPassword(a); return;
      case 'K': Save([&](UserRecord& u) { u.phone1 = a; }); return;
      case 'L': Save([&](UserRecord& u) { u.phone2 = a; }); return;
      case 'M': {
        const int16_t v = shortNumber(kShortMax);
        Save([&](UserRecord& u) { u.dailyTimeLimit = v; });
        return;
      }
      case 'N': {
        const int32_t v = longNumber();
        Save([&](UserRecord& u) { u.credits = v; });
        return;
      }
      // Q and R set the kilobytes and leave the file counts beside them alone; the ratio on the
      // screen follows from the new values.
      case 'Q': {
        const int32_t v = longNumber();
        Save([&](UserRecord& u) { u.uploadKb = v; });
        return;
      }
      case 'R': {
        const int32_t v = longNumber();
        Save([&](UserRecord& u) { u.downloadKb = v; });
        return;
      }
      case 'S': Save([&](UserRecord& u) { u.expiryDate = a.substr(0, 6); }); return;
      default:
        if (key >= '1' && key <= '8') {
          // ExtraField counts from 1, so key '3' gives field 3.
          const int k = key - '0';
          Save([&](UserRecord& u) { u.ExtraField(k) = a.substr(0, 12); });
        }
        return;
    }
  }

  // The password lives only as a hash in the store; the record keeps blanks.
  void SetPassword(const std::string& answer) {
    // Cut first, then changed to capitals: "abcdefghij" becomes "ABCDEFGH".
    const std::string pw = ToUpperAscii(answer.substr(0, kPasswordWidth));
    // Save makes this check too, but the store is written before Save is called.
    if (!loaded_) return;
    if (!PasswordLongEnough(pw)) {
      Tell("A password has at least " + std::to_string(kMinimumPasswordLength) + " characters.");
      return;
    }
    // The store comes first: if it fails, the record is left untouched and a password still held
    // there is not lost.
    if (!s_.passwords.Set(n_, pw)) {
      Tell("Password not stored.");
      return;
    }
    Save([](UserRecord& u) { u.password.clear(); });
    s_.Log("User #" + FormatInteger(n_) + " password set by the sysop");
  }

  // Each letter is saved as soon as it is typed, so leaving with a blank has nothing to undo or
  // confirm. Other keys only redraw the line. False means the carrier was lost.
  bool ToggleLine(bool access) {
    while (true) {
      s_.out.MoveCursor(22, 1);
      // The escape sequence clears to the end of the row, so an earlier, longer text does not show
      // through.
      s_.out.PrintText(std::string("\x1b[K") + (access ? "Access Flags: " + AccessLetters(user_.accessFlags)
                                                       : "Flags: " + Fit(user_.flagLetters, 26)) +
                       "  A-Z Toggles/Space=Exit");
      int k = s_.keys.WaitForKey();
      if (k <= 0 || !s_.keys.CheckCarrier()) return false;
      if (k >= 'a' && k <= 'z') k -= 32;
      if (k == ' ') return true;
      if (k < 'A' || k > 'Z') continue;
      const int bit = k - 'A';
      if (access) {
        // The exclusive or flips one bit and leaves the rest: C is bit 2, so 5 becomes 1 and then
        // 5 again.
        Save([bit](UserRecord& u) { u.accessFlags = static_cast<int32_t>(static_cast<uint32_t>(u.accessFlags) ^ (1u << bit)); });
      } else {
        Save([bit, k](UserRecord& u) {
          // Padding to 26 makes every letter's index valid, even if the stored string is shorter.
          // F sits at index 5, where a blank becomes F and anything else becomes a blank.
          std::string f = Fit(u.flagLetters, 26);
          char& c = f[static_cast<size_t>(bit)];
          c = c == ' ' ? static_cast<char>(k) : ' ';
          u.flagLetters = f;
        });
      }
    }
  }

  // False on carrier loss.
  bool QuickValidation() {
    // Only '?' comes round again; any other key leaves after at most one profile.
    while (true) {
      s_.out.PrintText("Quick-Edit Select Profile 1 to 9 (? to show, ESC to exit): ");
      int k = s_.keys.WaitForKey();
      if (k <= 0 || !s_.keys.CheckCarrier()) return false;
      if (k == 27) return true;
      std::vector<QuickValidationProfile> profiles;
      // Read after each key, so an edited profile file takes effect at once. A failure is logged,
      // and the size checks below cope with a short list.
      if (!ReadQuickValidationProfiles(ctx_.mainDir, profiles)) s_.Log("QUICKVAL.CFG not read");
      if (k == '?') {
        s_.out.PrintNewLine();
        for (size_t i = 0; i < profiles.size(); ++i) {
          const QuickValidationProfile& p = profiles[i];
          s_.out.PrintLine(FormatInteger(static_cast<int64_t>(i + 1)) + ") SL=" + FormatInteger(p.securityLevel) +
                           " TL=" + FormatInteger(p.dailyTimeLimit) + " ACCFLAGS=" + SetLetters(p.accessFlags));
        }
        continue;
      }
      if (k >= '1' && k <= '0' + kQuickValidationKeys) {
        const size_t i = static_cast<size_t>(k - '1');
        // A digit without a profile changes nothing and returns to the record like a used one.
        if (i < profiles.size()) {
          const QuickValidationProfile p = profiles[i];
          Save([&p](UserRecord& u) {
            // A level outside 0 to 255 in the file is brought to the nearest limit before it is
            // narrowed.
            u.securityLevel = static_cast<int16_t>(std::clamp<int>(p.securityLevel, 0, kLevelMax));
            u.dailyTimeLimit = p.dailyTimeLimit;
            u.accessFlags = p.accessFlags;
          });
        }
      }
      return true;
    }
  }

  // The record stays in the file, so other users keep their numbers. Messages are marked first,
  // then the record loses its rights, and last the index entry gets kDeletedHandle; the record
  // itself keeps its handle. A step that fails is logged and the next one still runs.
  void Delete() {
    if (!loaded_) return;
    for (const char* base : {"EMAIL", "ONELINE"}) {
      s_.out.PrintLine(std::string("Deleting Old ") + base);
      if (!MarkUserEntriesDeleted(ctx_.databaseDir, base, n_, ctx_.systemId))
        s_.Log(std::string("User editor: ") + base + " entries of user #" + FormatInteger(n_) + " not marked");
    }
    Save([](UserRecord& u) {
      // Level 0 is what refuses a login and lets a packet sign-up take over the number.
      u.securityLevel = 0;
      u.dailyTimeLimit = 1;
      u.flagLetters = std::string(26, ' ');
      u.accessFlags = 0;
    });
    if (!SaveIndex([](UserIndexEntry& e) { e.handle = kDeletedHandle; }))
      s_.Log("User editor: index entry of user #" + FormatInteger(n_) + " not marked deleted");
    s_.Log("User #" + FormatInteger(n_) + " deleted by the sysop");
  }

  CallerSession& s_;
  ChannelContext& ctx_;
  // Counts from 1, like the record numbers of the file.
  int32_t n_;
  int64_t count_ = 0;
  UserRecord user_;
  bool loaded_ = false;
};

}  // namespace

// Turns typed text into a whole number from 0 to maximum. Text with % or & gives 0, 12.5 rounds to
// 13, and 300 with a maximum of 255 gives 255.
int64_t EditorNumber(std::string_view answer, int64_t maximum) {
  if (answer.find_first_of("%&") != std::string_view::npos) return 0;
  const double v = ParseLeadingNumber(answer);
  // Written as a negation so that a NaN also gives 0, along with zero and negative numbers.
  if (!(v > 0)) return 0;
  // Compared before rounding, because a huge double may not fit the integer llround returns.
  if (v >= static_cast<double>(maximum)) return maximum;
  return static_cast<int64_t>(std::llround(v));
}

// Starts one year short and adds it back once this year's birthday is reached. Born 7/14/1971, on
// 7/13/2000 the age is 28; a day later the second condition makes it 29. At most one of the two
// conditions holds.
int EditorAge(const UserRecord& u, const LocalTime& today) {
  int age = today.year - u.birthYear - 1;
  if (u.birthMonth < today.month) ++age;
  if (u.birthMonth == today.month && u.birthDay <= today.day) ++age;
  return age;
}

// Marks the entries sent to or by the user in one message base. It stops at the first failed read
// or write, and marks already written stay. marked may be null; otherwise it holds the number
// marked so far, even after a failure.
IoStatus MarkUserEntriesDeleted(const std::string& databaseDir, const std::string& baseName,
                                int32_t user, int32_t systemId, int* marked) {
  if (marked) *marked = 0;
  rec::RecordFile f;
  int64_t count = 0;
  if (IoStatus s = OpenBaseHeaders(databaseDir, baseName, f, &count); !s) return s;
  for (int64_t i = 1; i <= count; ++i) {
    MessageHeader h;
    if (IoStatus s = f.Read(i, h); !s) return s;
    // The system number has to match too, since another system can have a user with the same
    // number.
    const bool to = h.toUser == user && ParseLeadingInteger(h.toAddress) == systemId;
    const bool from = h.fromUser == user && ParseLeadingInteger(h.fromAddress) == systemId;
    // Entries deleted earlier are neither written nor counted, so a second run over the same base
    // marks none.
    if (!(to || from) || h.deleted != 0) continue;
    h.deleted = 1;
    if (IoStatus s = f.Write(i, h); !s) return s;
    if (marked) ++*marked;
  }
  return IoStatus::Ok();
}

void RunUserEditor(CallerSession& s, int32_t firstUser) { Editor(s, firstUser).Run(); }

}  // namespace quorim::node
