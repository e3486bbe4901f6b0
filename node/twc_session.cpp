/*
 * Serves the packets of a client program during a call: sign-up, login, file requests and
 * disconnect. HandleTwcPacket is the entry, reached through hooks that InstallTwcHooks sets on the
 * session's keys and output. An incoming packet is read and decoded, checked against the login
 * state, split into fields and handed to one handler, which writes its own reply to the line. The
 * user number in the session context is the shared switch: while it is not positive just sign-up
 * and login are served, afterwards just file requests and disconnect. Most refusals are logged,
 * and many send the client nothing.
 */
#include "node/twc_session.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <optional>
#include <vector>

#include "common/accounts/user_accounts.h"
#include "common/base/dates.h"
#include "common/base/file_util.h"
#include "common/base/numbers.h"
#include "common/base/text_util.h"
#include "common/records/system_statistics.h"
#include "common/terminal/color_codes.h"
#include "common/terminal/session_time.h"
#include "common/terminal/twc_packet.h"
#include "node/signup.h"
#include "platform/clock.h"
#include "platform/paths.h"

namespace quorim::node {
namespace {

// A sign-up whose name with this number appended is still taken is dropped.
constexpr int kNameNumberLimit = 1000;
// Version texts are cut so a client cannot fill the log with one packet.
constexpr size_t kVersionLogWidth = 40;

// The session keeps ownership of the line. The result is null when the session has none, so
// callers test it before use.
Line* LineOf(CallerSession& s) { return s.ctx.serialHandle.get(); }

bool Send(CallerSession& s, uint8_t type, std::string_view payload) {
  Line* line = LineOf(s);
  if (!line) return false;
  return line->Write(EncodeTwcPacket(type, payload));
}

// Exactly n bytes within timeout_ms (through the clock seam); false on a
// time-out or carrier loss.
bool ReadExactly(Line& line, size_t n, int64_t timeout_ms, std::string& out) {
  out.clear();
  // One deadline covers all n bytes, so a client that sends them one at a time can't stretch the
  // wait. With n = 0 the loop is skipped and the result is true, which lets a packet without
  // payload go on to its checksum.
  const int64_t deadline = Clock().MonotonicMs() + timeout_ms;
  std::vector<uint8_t> buf(n);
  while (out.size() < n) {
    const int64_t left = deadline - Clock().MonotonicMs();
    if (left < 0) return false;
    // Asks for no more than the bytes still missing, so whatever follows them stays on the line
    // for the next read.
    const int got = line.Read(buf.data(), n - out.size(), left);
    if (got < 0) return false;
    // At exactly zero time left one last read without waiting is still made; only when that is
    // empty too has the time run out.
    if (got == 0 && left == 0) return false;
    out.append(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(got));
  }
  return true;
}

// One packet after its SYN; nullopt-like type 0 when it is bad or late.
TwcDecoded Receive(CallerSession& s) {
  TwcDecoded bad;
  Line* line = LineOf(s);
  if (!line) return bad;
  // The SYN has been taken off the line before this call; the ETB answers it, before the header is
  // read.
  line->Write(std::string(1, static_cast<char>(kTwcEtb)));
  std::string header, payload, sum;
  TwcHeader h;
  if (!ReadExactly(*line, kTwcHeaderAfterSyn, kTwcHeaderWaitMs, header)) return bad;
  // The header has to be decoded first, because its length field says how many payload bytes to
  // wait for.
  if (DecodeTwcHeader(header, h) != TwcFrame::kOk) return bad;
  if (!ReadExactly(*line, h.length, kTwcPayloadWaitMs, payload)) return bad;
  if (!ReadExactly(*line, 1, kTwcChecksumWaitMs, sum)) return bad;
  // The decoder takes a whole packet, so the SYN that was consumed earlier is put back in front.
  return DecodeTwcPacket(std::string(1, static_cast<char>(kTwcSyn)) + header + payload + sum);
}

bool Remote(const CallerSession& s) { return s.ctx.localMode == 0 && s.ctx.serialHandle != nullptr; }

bool ClosedNow(const CallerSession& s) {
  const LocalTime now = Clock().NowLocal();
  // The time is passed as minutes since midnight, so 22:30 is 1350. A local session is not subject
  // to closed hours.
  return Remote(s) && InClosedHours(now.hour * 60 + now.minute, std::string(TrimRight(s.ctx.mainConfig.closedFrom)),
                                    std::string(TrimRight(s.ctx.mainConfig.closedUntil)));
}

// A text field of a packet as a record keeps it: control characters
// dropped, blanks trimmed.
std::string CleanField(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Without the unsigned cast, characters above 127 could be negative where char is signed and
    // would be dropped with the control characters.
    const auto u = static_cast<unsigned char>(c);
    if (u >= 32 && u != 127) out += c;
  }
  return std::string(Trim(out));
}

void LogVersion(CallerSession& s, const std::string& version) {
  // Cleaned before it is cut, so dropped characters don't use up the 40 that are kept.
  s.Log("TWC VER " + CleanField(version).substr(0, kVersionLogWidth));
}

// A field holding "%" or "&" is never taken as a number.
bool NumberRefused(const std::string& field) { return field.find_first_of("%&") != std::string::npos; }

std::string Joined(std::initializer_list<std::string> fields) {
  std::string p;
  for (const std::string& f : fields) {
    p += f;
    // Each field ends with a zero byte, the last one too: "12" and "AB" become six bytes.
    p += '\0';
  }
  return p;
}

// Runs the refusals first, then fills a record from the fields, then looks for a free name and
// creates the account. A refused sign-up is logged but gets no reply packet; only a created
// account is answered, with its number, password and handle.
void SignUp(CallerSession& s, const std::vector<std::string>& f) {
  ChannelContext& ctx = s.ctx;
  const MainConfig& cfg = ctx.mainConfig;
  LogVersion(s, TwcField(f, 13));
  // The packet has no field for the new-user password: a board that has
  // one signs new callers up only by the questions.
  if (!TrimRight(cfg.newUserPassword).empty()) {
    s.Log("TWC sign-up refused: the board asks a new-user password");
    return;
  }
  if (ClosedNow(s)) {
    s.Log("TWC sign-up refused: closed hours");
    return;
  }
  const bool aliases = cfg.aliasesAllowed != 0;
  // With aliases allowed the handle comes from field 1 as typed; otherwise it is the real name
  // from field 2 with its words capitalized, and must then hold a blank and at least 4 characters.
  const std::string typed = aliases ? CleanField(TwcField(f, 1)) : CapitalizeWords(CleanField(TwcField(f, 2)));
  const std::string realName = CapitalizeWords(CleanField(TwcField(f, 2)));
  if (!aliases && (typed.find(' ') == std::string::npos || typed.size() < 4)) {
    s.Log("TWC sign-up refused: no first and last name");
    return;
  }
  const std::vector<std::string> trashcan = ReadTrashcan(ctx.textDir);
  UserRecord u = NewUserDefaults(cfg, kEmulationClient, GetUnixTime(), GetDateStamp());
  u.realName = realName;
  u.address = CleanField(TwcField(f, 3));
  u.city = CleanField(TwcField(f, 4));
  u.state = CleanField(TwcField(f, 5));
  u.zip = CleanField(TwcField(f, 6));
  u.phone1 = CleanField(TwcField(f, 7));
  u.phone2 = CleanField(TwcField(f, 8));
  // Clamped before the cast, so a huge number can't wrap around in the 16-bit field: a month of 99
  // is stored as 12.
  u.birthMonth = static_cast<int16_t>(std::clamp(ParseLeadingInteger(TwcField(f, 9)), 0, 12));
  u.birthDay = static_cast<int16_t>(std::clamp(ParseLeadingInteger(TwcField(f, 10)), 0, 31));
  u.birthYear = static_cast<int16_t>(std::clamp(ParseLeadingInteger(TwcField(f, 11)), 0, 9999));
  // All 26 letters are blanked first, so whatever the defaults had set, F is the only one left on.
  u.flagLetters = std::string(26, ' ');
  u.SetFlagLetter('F', true);
  u.accessFlags = 0;

  // The first pass tries the bare name, later ones append 2, 3 and so on up to 999: "Ann", "Ann2",
  // "Ann3". Only a name in use leads to another pass; a name that is not allowed or too long ends
  // the sign-up.
  for (int n = 1; n < kNameNumberLimit; ++n) {
    const std::string name = n == 1 ? typed : typed + FormatInteger(n);
    // The handle field's width: a longer name would be cut into another.
    if (name.size() > 40) {
      s.Log("TWC sign-up refused: name too long");
      return;
    }
    const NameCheck check = CheckNewUserName(ctx.dataDir, name, trashcan);
    if (check == NameCheck::kInUse) continue;
    if (check == NameCheck::kNotAllowed) {
      s.Log("TWC sign-up refused: name not allowed: " + name);
      return;
    }
    u.handle = name;
    const std::string password = NewTwcPassword(name);
    if (password.empty()) {
      s.Log("TWC sign-up refused: no random source");
      return;
    }
    IoStatus st;
    // The name check and the creation are separate steps, so another session can take the name
    // between them. That shows up as EEXIST and moves on to the next number; on any other failure
    // the sign-up ends without a reply.
    const int32_t number = CreateNewAccount(s, u, password, &st);
    if (number == 0 && st.error == EEXIST) continue;  // taken meanwhile: the next number
    if (number == 0) return;
    s.isNewUser = true;
    ctx.emulation = kEmulationClient;
    Send(s, kTwcLogin, Joined({FormatInteger(number), password, u.handle}));
    return;
  }
  s.Log("TWC sign-up dropped: every numbered name taken: " + typed);
}

void Login(CallerSession& s, const std::vector<std::string>& f) {
  ChannelContext& ctx = s.ctx;
  LogVersion(s, TwcField(f, 4));
  const std::string numberText = TwcField(f, 1);
  if (NumberRefused(numberText)) return;
  const std::string typed = TwcField(f, 2);
  // Shared by the refusals that answer the client: log the reason, send the refusal packet, count
  // the try. Closed hours and unknown users count as well as wrong passwords, and the call is hung
  // up once the limit is reached.
  auto refuse = [&](const std::string& why) {
    s.Log(why);
    Send(s, kTwcLoginRefused, "");
    // As many tries per call as the typed login gives.
    if (++s.twcFailedLogins >= kTwcLoginTries) s.keys.HangUp();
  };
  if (ClosedNow(s)) return refuse("TWC login refused: closed hours");
  const int32_t number = ParseLeadingInteger(numberText);
  int64_t count = 0;
  {
    rec::RecordFile users;
    // A user file that can't be opened leaves the count at 0, so the range check below refuses
    // every number.
    if (!OpenUserFile(ctx.dataDir, users, &count)) count = 0;
  }
  UserRecord u;
  // The order matters: the range is tested before the record is read, and the security level only
  // after a successful read.
  if (number < 1 || number > count || !ReadUserRecord(s, number, u) || u.securityLevel <= 0) {
    return refuse("TWC login refused: no user #" + FormatInteger(number));
  }
  bool changed = false;
  const PasswordCheck c = CheckUserPassword(s.passwords, number, u, typed, &changed);
  if (changed) {
    // A clear password from before the store: hashed now, the field blanked.
    if (IoStatus st = UpdateUserRecord(s, number, [&](UserRecord& r) { r.password = u.password; }); !st) {
      s.Log("User #" + FormatInteger(number) + " record not written: " + st.message);
    }
  }
  if (c != PasswordCheck::kMatch) return refuse("User #" + FormatInteger(number) + " INVALID PASSWORD");
  // Setting the number is what logs the caller in: from now on ServedNow accepts file requests and
  // ignores further logins. It must stay after the password check.
  ctx.userNumber = number;
  ctx.currentUser = u;
  ctx.emulation = kEmulationClient;
  // The store keeps only a hash: the reply repeats the password the
  // client sent.
  Send(s, kTwcLogin, Joined({FormatInteger(number), std::string(TrimRight(typed)), u.handle}));
}

// The file a request names, checked as a chunk and a stream share it;
// false when nothing is to be sent (a CAN already went out for no credits).
struct Requested {
  std::string name;
  std::string path;
  int64_t length = 0;
  int64_t offset = 0;
};

// Fills r only as far as the checks get, so its contents count only when the result is true. Both
// kinds of file request pass through here before a byte is read.
bool CheckRequest(CallerSession& s, const std::vector<std::string>& f, Requested& r) {
  ChannelContext& ctx = s.ctx;
  r.name = TwcField(f, 1);
  // Must come before the name is joined to workDir, since a separator or ".." in it could lead out
  // of that directory.
  if (const std::string why = TwcFileNameRefusal(r.name); !why.empty()) {
    s.Log("TWC file refused: " + why);
    return false;
  }
  if (ctx.mainConfig.creditsPerDownloadKb != 0) {
    UserRecord u;
    // The stored record is asked first; the session's copy is only the fallback when it can't be
    // read.
    const int32_t credits = ReadUserRecord(s, 0, u) ? u.credits : ctx.currentUser.credits;
    if (credits <= 0) {
      if (Line* line = LineOf(s)) line->Write(std::string(1, static_cast<char>(kTwcCan)));
      return false;
    }
  }
  std::optional<std::string> path = FindExisting(JoinPath(ctx.workDir, r.name));
  if (!path) return false;
  r.path = *path;
  r.length = FileSize(r.path);
  if (r.length <= 0) return false;
  const std::string offsetText = TwcField(f, 2);
  if (NumberRefused(offsetText)) return false;
  r.offset = ParseLeadingInteger(offsetText);
  // An offset equal to the length is refused: in a file of 1000 bytes 999 is the last one
  // accepted, so there is at least one byte left to send.
  return r.offset >= 0 && r.offset < r.length;
}

bool ReadPart(const std::string& path, int64_t offset, size_t n, std::string& out) {
  File file;
  if (!OpenShared(path, Access::kRead, Create::kNo, file)) return false;
  out.assign(n, '\0');
  size_t got = 0;
  if (!ReadAt(file.fd(), offset, std::span<uint8_t>(reinterpret_cast<uint8_t*>(out.data()), n), got, path)) {
    return false;
  }
  out.resize(got);
  // A short read near the end of the file is fine and only shrinks out. Nothing read is a failure;
  // otherwise FileStream would stay at the same offset forever.
  return got > 0;
}

void CountDownload(CallerSession& s, const Requested& r) {
  // Once per call: a client that asks for the last chunk again is not
  // charged again.
  if (!s.twcCountedFiles.insert(ToUpperAscii(r.name)).second) return;
  const int16_t perKb = s.ctx.mainConfig.creditsPerDownloadKb;
  // Whole kilobytes, rounded down: 2047 bytes count as 1, and a file under 1024 bytes costs no
  // credits.
  const int64_t kb = r.length / 1024;
  if (IoStatus st = UpdateUserRecord(s, 0,
                                     [&](UserRecord& u) {
                                       u.downloads += 1;
                                       // Added in 64 bits and capped, so the total stops at the
                                       // largest 32-bit value instead of overflowing.
                                       u.downloadKb = static_cast<int32_t>(std::min<int64_t>(u.downloadKb + kb, INT32_MAX));
                                       if (perKb != 0) {
                                         // Credits stop at 0: with 5 left, 3 KB at 2 credits each
                                         // would give -1.
                                         u.credits = static_cast<int32_t>(std::max<int64_t>(0, u.credits - kb * perKb));
                                       }
                                     });
      !st) {
    s.Log("User #" + FormatInteger(s.ctx.userNumber) + " download not counted: " + st.message);
  }
  if (IoStatus st = UpdateSystemStatistics(s.ctx.dataDir,
                                           [](SystemStatistics& t) {
                                             t.downloadsTotal += 1;
                                             t.downloadsToday += 1;
                                           });
      !st) {
    s.Log("Statistics not written: " + st.message);
  }
  s.Log("TWC XFER " + r.name + FormatIntegerSigned(r.length) + " bytes");
}

// Answers one request with one chunk; the client asks for each next one by offset and no state is
// kept in between.
void FileChunk(CallerSession& s, const std::vector<std::string>& f) {
  Requested r;
  if (!CheckRequest(s, f, r)) return;
  std::string bytes;
  if (!ReadPart(r.path, r.offset, kTwcChunkBytes, bytes)) return;
  if (!Send(s, kTwcFileChunk, TwcFileData(static_cast<uint32_t>(r.offset), bytes))) return;
  // The chunk that reaches the end of the file counts the download: 500 bytes from offset 2000 of
  // a 2500-byte file. A failed send returns earlier and counts nothing.
  if (r.offset + static_cast<int64_t>(bytes.size()) >= r.length) CountDownload(s, r);
}

void FileStream(CallerSession& s, const std::vector<std::string>& f) {
  Requested r;
  if (!CheckRequest(s, f, r)) return;
  Line* line = LineOf(s);
  if (!line) return;
  // Declared outside the loop and not reset after an ACK, so the limit holds for the whole stream
  // and not for each packet.
  int failures = 0;
  int64_t at = r.offset;
  while (at < r.length) {
    std::string bytes;
    if (!ReadPart(r.path, at, kTwcStreamBytes, bytes)) return;
    const std::string packet = EncodeTwcPacket(kTwcFileChunk, TwcFileData(static_cast<uint32_t>(at), bytes));
    while (true) {
      if (!line->Write(packet)) return;
      const int reply = line->ReadByte(kTwcStreamReplyWaitMs);
      if (reply == kTwcAck) break;
      // These replies end the stream at once and uncounted. Anything else that is not an ACK, a
      // time-out included, leads to a retry of the same packet.
      if (reply == kTwcCan || reply == -2 || !line->Carrier()) return;
      if (++failures >= kTwcStreamFailures) {
        s.Log("TWC stream ended: no answer from the client: " + r.name);
        return;
      }
      Clock().SleepMs(kTwcStreamRetryPauseMs);
      // Drops what arrived during the pause, so a late or garbled answer to the last attempt isn't
      // taken as the reply to the packet sent again.
      line->PurgeInput();
    }
    // Moves on only after an ACK, by the number of bytes really read, which can be fewer than
    // asked for.
    at += static_cast<int64_t>(bytes.size());
  }
  CountDownload(s, r);
}

// Does not look at the login state itself; HandleTwcPacket asks ServedNow first, so a new packet
// type needs an entry in both.
void Serve(CallerSession& s, uint8_t type, const std::vector<std::string>& fields) {
  switch (type) {
    case kTwcSignUpOrMenu: SignUp(s, fields); break;
    case kTwcLogin: Login(s, fields); break;
    case kTwcFileChunk: FileChunk(s, fields); break;
    case kTwcFileStream: FileStream(s, fields); break;
    case kTwcDisconnect:
      s.Log("TWC DISC");
      s.keys.HangUp();
      break;
    default: break;
  }
}

bool ServedNow(const CallerSession& s, uint8_t type) {
  const bool loggedIn = s.ctx.userNumber > 0;
  switch (type) {
    case kTwcSignUpOrMenu:
    case kTwcLogin: return !loggedIn;
    case kTwcFileChunk:
    case kTwcFileStream:
    case kTwcDisconnect: return loggedIn;
    default: return false;
  }
}

}  // namespace

// Returns the reason for the log, or "" when the name may be used. Only the exact names "." and
// ".." are refused for their dots; "a..b" passes.
std::string TwcFileNameRefusal(const std::string& name) {
  if (name.empty()) return "no name";
  if (name == "." || name == "..") return "not a file name: " + name;
  if (name.size() > 255) return "name too long";
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) return "control character in the name";
    if (c == '/' || c == '\\' || c == ':') return "not a plain name: " + name;
  }
  if (name[0] == '-') return "name begins with '-': " + name;
  return "";
}

std::string NewTwcPassword(const std::string& name) {
  // sodium_init returns 1 when it has already run, so only a negative result is a failure. The
  // empty string tells SignUp to stop.
  if (name.empty() || sodium_init() < 0) return "";
  std::string p(1, static_cast<char>(std::toupper(static_cast<unsigned char>(name[0]))));
  // randombytes_uniform(26) gives 0 to 25 with equal chance, so the letters run from A to Z
  // without favouring any.
  for (int i = 0; i < kTwcPasswordLetters; ++i) p += static_cast<char>('A' + randombytes_uniform(26));
  return p;
}

// Mode 0 receives and serves a packet, mode 1 sends type and data as given, mode 2 sends the file
// whose path is in data. In mode 0 type and data are outputs, with type 0 and empty data for a
// packet that was bad or not served in the current login state.
void HandleTwcPacket(CallerSession& s, int mode, int& type, std::string& data) {
  switch (mode) {
    case 0: {
      const TwcDecoded d = Receive(s);
      if (d.frame != TwcFrame::kOk || !ServedNow(s, d.type)) {
        type = 0;
        data.clear();
        return;
      }
      type = d.type;
      data = d.payload;
      Serve(s, d.type, SplitTwcFields(d.payload));
      return;
    }
    case 1:
      // Checked before the cast, which would otherwise turn a type of 258 into 2.
      if (type >= 0 && type <= 255) Send(s, static_cast<uint8_t>(type), data);
      return;
    case 2: {
      type = kTwcSignUpOrMenu;
      const int64_t size = FileSize(data);
      if (size < 0 || size >= kTwcMenuFileLimit) return;
      std::string bytes;
      // The size is tested again on the bytes read, since the file can grow after the first test.
      // A file of exactly the limit is not sent.
      if (!ReadFile(data, bytes) || static_cast<int64_t>(bytes.size()) >= kTwcMenuFileLimit) return;
      Send(s, kTwcSignUpOrMenu, bytes);
      return;
    }
    default: return;
  }
}

// Both hooks keep a reference to s, so the session must outlive them and stay where it is. Their
// type and data are throwaway locals: the work is done by the handlers, and the hooks pass nothing
// back.
void InstallTwcHooks(CallerSession& s) {
  s.keys.hooks().serve_client_packet = [&s] {
    int type = 0;
    std::string data;
    HandleTwcPacket(s, 0, type, data);
  };
  s.out.hooks().send_client_file = [&s](const std::string& path) {
    int type = kTwcSignUpOrMenu;
    std::string data = path;
    HandleTwcPacket(s, 2, type, data);
  };
}

}  // namespace quorim::node
