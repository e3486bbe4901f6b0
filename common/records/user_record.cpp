/*
 * Holds the byte map of the 1048-byte user record, the flag-letter accessors and the ways to open
 * and change the user file. Both locked writers open the file with its journal, then take the
 * whole-file lock, then touch the record. The failure of an earlier step ends the call with its
 * status before the record is written.
 */
#include "common/records/user_record.h"

#include "common/base/file_util.h"
#include "common/records/shared_file.h"
#include "platform/paths.h"

namespace quorim {

const rec::Layout<UserRecord>& UserRecord::Layout() {
  using U = UserRecord;
  // Offsets are those of the file, so a field must not move. The ranges 846-849, 880-901, 908-913
  // and 920-1047 belong to no field; encoding over existing bytes leaves them as they were.
  // extraFields is 8 texts of 12 bytes, 406 to 501, ending right before macro1.
  static const rec::Layout<U> l{"UserRecord", kUserRecordSize, {
      {"handle", 0, 40, &U::handle},
      {"realName", 40, 40, &U::realName},
      {"address", 80, 40, &U::address},
      {"city", 120, 32, &U::city},
      {"state", 152, 3, &U::state},
      {"zip", 155, 10, &U::zip},
      {"phone1", 165, 12, &U::phone1},
      {"phone2", 177, 12, &U::phone2},
      {"password", 189, 8, &U::password},
      {"forwardOn", 197, 2, &U::forwardOn},
      {"forwardName", 199, 40, &U::forwardName},
      {"forwardUser", 239, 4, &U::forwardUser},
      {"forwardAddress", 243, 80, &U::forwardAddress},
      {"forwardNetwork", 323, 2, &U::forwardNetwork},
      {"chargeRate", 325, 4, &U::chargeRate},
      {"chargeTotal", 329, 4, &U::chargeTotal},
      {"sortedFileList", 333, 2, &U::sortedFileList},
      {"pageLength", 335, 2, &U::pageLength},
      {"birthMonth", 337, 2, &U::birthMonth},
      {"birthDay", 339, 2, &U::birthDay},
      {"birthYear", 341, 2, &U::birthYear},
      {"flagLetters", 343, 26, &U::flagLetters},
      {"accessFlags", 369, 4, &U::accessFlags},
      {"securityLevel", 373, 2, &U::securityLevel},
      {"lastCallDate", 375, 6, &U::lastCallDate},
      {"dailyTimeLimit", 381, 2, &U::dailyTimeLimit},
      {"minutesToday", 383, 2, &U::minutesToday},
      {"totalCalls", 385, 4, &U::totalCalls},
      {"totalMinutes", 389, 4, &U::totalMinutes},
      {"emulation", 393, 2, &U::emulation},
      {"ratioEnforced", 395, 2, &U::ratioEnforced},
      {"verifyBirthday", 397, 2, &U::verifyBirthday},
      {"pulldownTextColorCode", 399, 1, &U::pulldownTextColorCode},
      {"baseColorCode", 400, 1, &U::baseColorCode},
      {"promptColorCode", 401, 1, &U::promptColorCode},
      {"inputColorCode", 402, 1, &U::inputColorCode},
      {"lineColorCode", 403, 1, &U::lineColorCode},
      {"pulldownSelectColorCode", 404, 1, &U::pulldownSelectColorCode},
      {"headerColorCode", 405, 1, &U::headerColorCode},
      {"extraFields", 406, 12, &U::extraFields, kUserExtraFields},
      {"macro1", 502, 160, &U::macro1},
      {"macro2", 662, 160, &U::macro2},
      {"uploads", 822, 4, &U::uploads},
      {"uploadKb", 826, 4, &U::uploadKb},
      {"downloads", 830, 4, &U::downloads},
      {"downloadKb", 834, 4, &U::downloadKb},
      {"posts", 838, 4, &U::posts},
      {"emails", 842, 4, &U::emails},
      {"timeBankMinutes", 850, 2, &U::timeBankMinutes},
      {"credits", 852, 4, &U::credits},
      {"reservedBlank", 856, 16, &U::reservedBlank},
      {"defaultProtocol", 872, 1, &U::defaultProtocol},
      {"doorMacroPart1", 873, 3, &U::doorMacroPart1},
      {"doorMacroPart2", 876, 4, &U::doorMacroPart2},
      {"expiryDate", 902, 6, &U::expiryDate},
      {"newFilesSince", 914, 4, &U::newFilesSince},
      {"fileListStyle", 918, 2, &U::fileListStyle},
  }};
  return l;
}

// Lower case counts as upper case: 'f' becomes 'F' and looks at position 5. The text may be
// shorter than 26, and a position past its end means the flag is off.
bool UserRecord::HasFlagLetter(char letter) const {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return false;
  size_t k = static_cast<size_t>(letter - 'A');
  return k < flagLetters.size() && flagLetters[k] == letter;
}

// Anything but a letter is ignored. accessFlags is a separate field and stays as it is.
void UserRecord::SetFlagLetter(char letter, bool on) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return;
  size_t k = static_cast<size_t>(letter - 'A');
  // Padding to 26 makes position k exist whatever the length was. The trailing blanks go again
  // afterwards, so 'F' alone is stored as five blanks and "F", and no flags at all as an empty
  // text.
  if (flagLetters.size() < 26) flagLetters.resize(26, ' ');
  flagLetters[k] = on ? letter : ' ';
  while (!flagLetters.empty() && flagLetters.back() == ' ') flagLetters.pop_back();
}

IoStatus OpenUserFile(const std::string& dataDir, rec::RecordFile& out, int64_t* count) {
  IoStatus s = OpenSharedRecords(dataDir, kUserFile, kUserRecordSize, out);
  // The journal is switched on before the caller can write through out.
  if (s) out.EnableWriteJournal();
  if (s && count) *count = out.Count();
  return s;
}

namespace {

// The whole-file lock is taken through the record file's own descriptor:
// its record locks would otherwise wait for the lock this process holds.
IoStatus OpenUserFileLocked(const std::string& dataDir, rec::RecordFile& users) {
  if (IoStatus s = OpenUserFile(dataDir, users); !s) return s;
  return users.LockWhole();
}

}  // namespace

// Replaces the whole record without reading it first. Changes another channel made since the
// caller filled record are lost, so use UpdateUserRecordLocked to alter single fields.
IoStatus WriteUserRecordLocked(const std::string& dataDir, int32_t n, const UserRecord& record) {
  rec::RecordFile users;
  if (IoStatus s = OpenUserFileLocked(dataDir, users); !s) return s;
  return users.Write(n, record);
}

IoStatus UpdateUserRecordLocked(const std::string& dataDir, int32_t n,
                                const std::function<void(UserRecord&)>& change, UserRecord* out) {
  rec::RecordFile users;
  if (IoStatus s = OpenUserFileLocked(dataDir, users); !s) return s;
  UserRecord u;
  // Read after the lock is taken, so change starts from the latest written record.
  if (IoStatus s = users.Read(n, u); !s) return s;
  // Runs with the lock held: change should be brief and must not open the user file itself, as
  // locks of a second descriptor would wait for this one.
  change(u);
  if (IoStatus s = users.Write(n, u); !s) return s;
  // Reached only after a successful write, so on failure the caller's copy is untouched.
  if (out) *out = std::move(u);
  return IoStatus::Ok();
}

}  // namespace quorim
