// The built-ins !0..!255: text functions on X, Y and Z, system values, the
// caller's account fields (some writable), the current base and header.
#include <cmath>
#include <cstdio>
#include <limits>

#include "common/base/dates.h"
#include "common/base/file_util.h"
#include "common/base/numbers.h"
#include "common/base/text_util.h"
#include "common/terminal/session_time.h"
#include "node/script_interpreter.h"
#include "node/script_text.h"
#include "platform/clock.h"
#include "platform/paths.h"

namespace quorim::node {

using script::Value;

namespace {

std::string Int(int64_t v) { return FormatInteger(v); }

// The width counts bytes, and shorter text stays whole: "Texas" cut to 3 gives "Tex".
std::string Cut(const std::string& text, size_t width) { return text.substr(0, std::min(text.size(), width)); }

// Clamps before narrowing, so 40000 becomes 32767 instead of wrapping to a negative number.
int16_t Int16Of(const std::string& text) {
  const int32_t v = script::RoundedOf(text);
  return static_cast<int16_t>(std::clamp<int32_t>(v, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}

// Built-ins whose text a caller chose (typed at sign-up or in the settings).
bool CallerChosen(int n) { return n == 51 || n == 52 || (n >= 61 && n <= 68) || (n >= 80 && n <= 85); }

// Text functions of X, Y and Z.
bool OfArguments(int n) { return (n >= 0 && n <= 11) || n == 27 || n == 18; }

}  // namespace

// Pairs the text with a mark saying whether a caller supplied it; Evaluate passes marked text
// through its filter when it has one. The text functions have no origin of their own and inherit
// the mark from their arguments.
Value ScriptInterpreter::BuiltinAt(int n) {
  Value v{BuiltinText(n), CallerChosen(n)};
  if (OfArguments(n)) {
    const int x = script::VariableIndexOf('X', '\0');
    const int y = script::VariableIndexOf('Y', '\0');
    const int z = script::VariableIndexOf('Z', '\0');
    // One marked variable is enough, even one the function does not read: !5 uses X alone but is
    // marked when only Z holds caller text.
    v.fromCaller = VariableAt(x).fromCaller || VariableAt(y).fromCaller || VariableAt(z).fromCaller;
  }
  return v;
}

// Gives each value as text, numbers included. X, Y and Z are fetched up front whichever built-in
// is asked for, so a text function takes its arguments from what those variables hold at that
// moment.
std::string ScriptInterpreter::BuiltinText(int n) {
  ChannelContext& ctx = s_.ctx;
  const UserRecord& u = ctx.currentUser;
  const std::string x = VariableAt(script::VariableIndexOf('X', '\0')).text;
  const std::string y = VariableAt(script::VariableIndexOf('Y', '\0')).text;
  const std::string z = VariableAt(script::VariableIndexOf('Z', '\0')).text;
  const double xv = script::NumberOf(x);
  switch (n) {
    case 0: {
      const double r = std::round(xv);
      // The number picks one byte: 65 gives "A", and 64.6 rounds to the same. Outside 0 to 255 X
      // comes back unchanged, so 300 gives "300".
      if (r >= 0 && r <= 255) return std::string(1, static_cast<char>(static_cast<unsigned char>(r)));
      return x;
    }
    // Read as unsigned, so a byte above 127 gives 128 to 255 and not a negative number.
    case 1: return x.empty() ? "" : Int(static_cast<unsigned char>(x[0]));
    case 2: return xv >= 0 ? script::FormatNumber(std::sqrt(xv)) : "";
    case 3: return script::FormatNumber(std::floor(xv));
    case 4: return script::FormatNumber(std::fabs(xv));
    case 5: return ToUpperAscii(x);
    case 6: {
      // Like a BASIC RND(X): below 0 reseeds, 0 repeats the last value.
      if (xv < 0) ctx.random.seed(static_cast<uint32_t>(static_cast<int64_t>(-xv)));
      // A negative X draws too, straight after the reseed, so the same seed gives the same first
      // value. The generator is the channel's, shared with the pick in InputMessageTitle.
      if (xv != 0) {
        lastRandom_ = std::uniform_real_distribution<float>(0.0f, 1.0f)(ctx.random);
        // Some library versions can round a float draw up to 1.0; the result must stay below 1.
        if (lastRandom_ >= 1.0f) lastRandom_ = 0.0f;
      }
      return FormatSingle(lastRandom_);
    }
    case 7: return Int(static_cast<int64_t>(x.size()));
    case 8: {
      // A search for empty text would report position 0 even in an empty X; here that case gives
      // 0, for not found.
      if (y.empty()) return x.empty() ? "0" : "1";
      const size_t p = x.find(y);
      // Positions count from 1, leaving 0 for not found: "CD" in "ABCD" is found at 2 and gives 3.
      return p == std::string::npos ? "0" : Int(static_cast<int64_t>(p) + 1);
    }
    case 9: return script::LeftOf(x, std::max(0, script::RoundedOf(y)));
    case 10: return script::MidOf(x, std::max(0, script::RoundedOf(y)), std::max(0, script::RoundedOf(z)), false);
    case 11: return script::RightOf(x, script::RoundedOf(y));
    case 12: return Int(ctx.channel);
    case 13: return "\r";
    case 14: {
      const LocalTime t = Clock().NowLocal();
      char buf[16];
      std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", t.month, t.day, t.year);
      return buf;
    }
    case 15: return LongDateOf(Clock().NowLocal());
    case 16: {
      const LocalTime t = Clock().NowLocal();
      char buf[16];
      std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
      return buf;
    }
    case 17: return Int(ctx.networkCount);
    case 18: return FormatNetworkName(script::RoundedOf(x), ctx.networkNames);
    case 19: return std::string(TrimRight(ctx.mainConfig.systemName));
    case 20: return std::string(TrimRight(ctx.mainConfig.sysopName));
    case 21: return "YN\r";
    case 22: return status_;
    case 23: return Int(ctx.emulation);
    case 24: return Int(ctx.connectSpeed);
    case 25: return ctx.textDir;
    case 26: return ctx.dataDir;
    case 27: return ToLowerAscii(x);
    case 28: return Int(ctx.comPort);
    // Only a file with content counts; an empty PAGER.FLG reads as 0, like a missing one.
    case 29: return GetFileSize(ResolvePath(JoinPath(ctx.mainDir, "PAGER.FLG"))) > 0 ? "1" : "0";
    case 30:
    case 39: return ctx.baseColor;
    case 31: case 32: case 33: case 34: case 35: case 36: case 37:
      // !31 to !37 map to indexes 0 to 6, so brightColors needs at least seven entries.
      return ctx.brightColors[static_cast<size_t>(n - 31)];
    case 38: return ctx.boldOn;
    case 40: return ctx.promptColor;
    case 41: return ctx.inputColor;
    case 50: return Int(ctx.userNumber);
    case 51: return u.handle;
    case 52: return u.realName;
    case 53: return Int(u.emulation);
    case 54: return Int(u.securityLevel);
    case 55: return Int(u.dailyTimeLimit);
    case 56: return Int(u.accessFlags);
    case 57: return u.flagLetters;
    case 58: return Int(u.credits);
    case 59: return u.expiryDate;
    case 60: return Int(u.pageLength);
    case 61: case 62: case 63: case 64: case 65: case 66: case 67: case 68:
      // !61 to !68 are extra fields 1 to 8; StoreBuiltin uses the same offset, and the two must
      // agree.
      return u.ExtraField(n - 60);
    case 69: return Int(u.totalCalls);
    case 70: return Int(u.totalMinutes);
    // The refresh comes first so that minutesOn is current when it is read.
    case 71: s_.keys.UpdateTimeLeft(); return Int(ctx.minutesOn);
    case 72: return Int(s_.keys.UpdateTimeLeft());
    case 73: return u.lastCallDate;
    case 74: return Int(u.downloads);
    case 75: return Int(u.downloadKb);
    case 76: return Int(u.uploads);
    case 77: return Int(u.uploadKb);
    case 78: return Int(u.emails);
    case 79: return Int(u.posts);
    case 80: return u.address;
    case 81: return u.city;
    case 82: return u.state;
    case 83: return u.zip;
    case 84: return u.phone1;
    case 85: return u.phone2;
    case 86: return Int(ctx.callerAge);
    case 87: return Int(u.birthMonth);
    case 88: return Int(u.birthDay);
    case 89: return Int(u.birthYear);
    case 91: return ctx.topic;
    // Base and header texts lose their trailing blanks here, while the account texts above go out
    // as stored.
    case 94: return std::string(TrimRight(ctx.currentDatabase.title));
    case 97: return std::string(TrimRight(ctx.currentDatabase.baseName));
    case 98: return std::string(TrimRight(ctx.currentDatabase.path));
    case 99: return Int(ctx.currentDatabase.maxMessages);
    // From here to !117 the values describe whichever message ctx.header holds at the time;
    // PostMessage replaces it when it saves.
    case 100: return std::string(TrimRight(ctx.header.title));
    case 101: return std::string(TrimRight(ctx.header.fromName));
    case 102: return Int(ctx.header.fromUser);
    case 103: return std::string(TrimRight(ctx.header.fromAddress));
    case 104: return Int(ctx.header.fromNetwork);
    case 105: return std::string(TrimRight(ctx.header.toName));
    case 106: return Int(ctx.header.toUser);
    case 107: return std::string(TrimRight(ctx.header.toAddress));
    case 108: return Int(ctx.header.toNetwork);
    case 109: return std::string(TrimRight(ctx.header.dateText));
    case 110: return Int(ctx.header.counter);
    case 111: return std::string(TrimRight(ctx.header.fileName));
    case 112: return Int(ctx.header.fileSize);
    case 113: return std::string(TrimRight(ctx.header.filePath));
    case 114: return Int(ctx.header.bodyOffset);
    case 115: return Int(ctx.header.bodyLength);
    case 116: return Int(ctx.header.timestamp);
    case 117: return Int(ctx.header.flags);
    // Gaps in the numbering, such as 90 or 92, read as empty text and are no error.
    default: return "";
  }
}

// Writes one account field inside the callback of UpdateUserRecord, then applies the settings
// again. Fewer built-ins can be written than read: the user number, the call totals and the age,
// for instance, have no case here.
void ScriptInterpreter::StoreBuiltin(int n, const std::string& text) {
  ChannelContext& ctx = s_.ctx;
  // Nobody on (a script at the console before a login): no record to write.
  if (ctx.userNumber <= 0) return;
  const int32_t v = script::RoundedOf(text);
  UpdateUserRecord(s_, 0, [&](UserRecord& u) {
    switch (n) {
      // Text that is too long is shortened, not refused: a 45-character handle keeps its first 40.
      case 51: u.handle = Cut(text, 40); break;
      case 52: u.realName = Cut(text, 40); break;
      case 53: u.emulation = Int16Of(text); break;
      case 54: u.securityLevel = Int16Of(text); break;
      case 55: u.dailyTimeLimit = Int16Of(text); break;
      case 56: u.accessFlags = v; break;
      case 57: u.flagLetters = Cut(text, 26); break;
      case 58: u.credits = v; break;
      case 59: u.expiryDate = Cut(text, 6); break;
      case 60: u.pageLength = Int16Of(text); break;
      case 61: case 62: case 63: case 64: case 65: case 66: case 67: case 68:
        u.ExtraField(n - 60) = Cut(text, 12);
        break;
      case 74: u.downloads = v; break;
      case 75: u.downloadKb = v; break;
      case 76: u.uploads = v; break;
      case 77: u.uploadKb = v; break;
      case 78: u.emails = v; break;
      case 79: u.posts = v; break;
      case 80: u.address = Cut(text, 40); break;
      case 81: u.city = Cut(text, 32); break;
      case 82: u.state = Cut(text, 3); break;
      case 83: u.zip = Cut(text, 10); break;
      case 84: u.phone1 = Cut(text, 12); break;
      case 85: u.phone2 = Cut(text, 12); break;
      case 87: u.birthMonth = Int16Of(text); break;
      case 88: u.birthDay = Int16Of(text); break;
      case 89: u.birthYear = Int16Of(text); break;
      default: break;  // not writable: reread and written unchanged
    }
  });
  // Runs after the store so that the channel does not go on with settings from before it.
  ApplyUserSettings(ctx, Clock().NowLocal());
}

}  // namespace quorim::node
