// UserRecord: the caller account, record n of USERFILE.DAT in the data
// directory is user n (numbers from 1), 1048 bytes. Every change outside the
// sysop editor is a read-modify-write of the one record.
//
// The password field stays in the layout but holds blanks: the password's
// salted hash lives in the password store beside the user file
// (common/password_store.h). A record written by an older system may still
// hold a clear password there; it is hashed and blanked at the next good
// login.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/record.h"
#include "platform/record_file.h"

namespace quorim {

inline constexpr char kUserFile[] = "USERFILE.DAT";
inline constexpr size_t kUserRecordSize = 1048;
inline constexpr int kUserExtraFields = 8;

struct UserRecord {
  std::string handle;         // 0 s40
  std::string realName;       // 40 s40
  std::string address;        // 80 s40
  std::string city;           // 120 s32
  std::string state;          // 152 s3
  std::string zip;            // 155 s10
  std::string phone1;         // 165 s12
  std::string phone2;         // 177 s12
  std::string password;       // 189 s8: blank (legacy records: clear text, upper case)
  int16_t forwardOn = 0;      // 197
  std::string forwardName;    // 199 s40
  int32_t forwardUser = 0;    // 239
  std::string forwardAddress; // 243 s80
  int16_t forwardNetwork = 0; // 323
  float chargeRate = 0;       // 325
  float chargeTotal = 0;      // 329
  int16_t sortedFileList = 0; // 333
  int16_t pageLength = 0;     // 335
  int16_t birthMonth = 0;     // 337
  int16_t birthDay = 0;       // 339
  int16_t birthYear = 0;      // 341
  std::string flagLetters;    // 343 s26: position k holds char 64 + k when set
  int32_t accessFlags = 0;    // 369: bit k = letter 65 + k
  int16_t securityLevel = 0;  // 373: 0 deleted or locked out, 255 sysop
  std::string lastCallDate;   // 375 s6 yymmdd
  int16_t dailyTimeLimit = 0; // 381
  int16_t minutesToday = 0;   // 383
  int32_t totalCalls = 0;     // 385
  int32_t totalMinutes = 0;   // 389
  int16_t emulation = 0;      // 393
  int16_t ratioEnforced = 0;  // 395
  int16_t verifyBirthday = 0; // 397
  uint8_t pulldownTextColorCode = 0;    // 399
  uint8_t baseColorCode = 0;            // 400
  uint8_t promptColorCode = 0;          // 401
  uint8_t inputColorCode = 0;           // 402
  uint8_t lineColorCode = 0;            // 403
  uint8_t pulldownSelectColorCode = 0;  // 404
  uint8_t headerColorCode = 0;          // 405
  std::vector<std::string> extraFields = std::vector<std::string>(kUserExtraFields);  // 406 8 x s12
  std::string macro1;         // 502 s160
  std::string macro2;         // 662 s160
  int32_t uploads = 0;        // 822
  int32_t uploadKb = 0;       // 826
  int32_t downloads = 0;      // 830
  int32_t downloadKb = 0;     // 834
  int32_t posts = 0;          // 838
  int32_t emails = 0;         // 842
  int16_t timeBankMinutes = 0;  // 850
  int32_t credits = 0;        // 852
  std::string reservedBlank;  // 856 s16, reserved: written blank
  std::string defaultProtocol;  // 872 s1
  std::string doorMacroPart1; // 873 s3
  std::string doorMacroPart2; // 876 s4
  std::string expiryDate;     // 902 s6 yymmdd, blank = none
  int32_t newFilesSince = 0;  // 914, seconds since 1970 (local)
  int16_t fileListStyle = 0;  // 918: 0 double, 1 single, 2 double with extension

  // extraField1..extraField8 (k = 1..8).
  std::string& ExtraField(int k) { return extraFields.at(static_cast<size_t>(k - 1)); }
  const std::string& ExtraField(int k) const { return extraFields.at(static_cast<size_t>(k - 1)); }
  // Flag letter 'A'..'Z' of flagLetters.
  bool HasFlagLetter(char letter) const;
  void SetFlagLetter(char letter, bool on);

  static const rec::Layout<UserRecord>& Layout();
};

// Opens USERFILE.DAT in dataDir read/write (created when missing), with
// record locks and the write journal (USERFILE.DAT.JNL): no reader ever
// sees a record half-written, not even one a killed writer left. count gets
// the number of records (users).
IoStatus OpenUserFile(const std::string& dataDir, rec::RecordFile& out, int64_t* count = nullptr);

// Writes record n (>= 1) holding the user file's whole-file lock, so no other
// channel's read-modify-write interleaves.
IoStatus WriteUserRecordLocked(const std::string& dataDir, int32_t n, const UserRecord& record);

// The read-modify-write every change to a record outside the sysop editor
// is: under the user file's whole-file lock, record n afresh, change alters
// it, it is written back; out (when given) gets the result.
IoStatus UpdateUserRecordLocked(const std::string& dataDir, int32_t n,
                                const std::function<void(UserRecord&)>& change,
                                UserRecord* out = nullptr);

}  // namespace quorim
