/*
 * Translates configuration between an editable text of [section] headings with key = value lines
 * and the record and text files it is compiled into. CompileSource reads the text line by line,
 * collects each section in its own map or list through the Set functions, runs the checks that
 * span sections, and encodes output once no error was added. DumpSource goes the other way,
 * decoding the given files and writing sections that CompileSource can read, with a comment where
 * a stored value had to be changed or left out. Both directions share the rule tables through
 * FindRule, and Quote writes what Unquote reads, so a limit or escape changed on one side must
 * hold on the other. Nothing is kept between calls: all state lives in locals or in the caller's
 * arguments.
 */
#include "common/config/config_source.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <span>
#include <type_traits>
#include <variant>

#include "common/services/archivers.h"
#include "common/records/channel_config.h"
#include "common/records/color_table.h"
#include "common/records/database_definition.h"
#include "common/records/database_group.h"
#include "common/records/control_panel_key.h"
#include "common/records/door_entry.h"
#include "common/records/event_entry.h"
#include "common/records/quick_validation.h"
#include "common/records/gateway.h"
#include "common/records/main_config.h"
#include "common/records/network_list.h"
#include "common/base/dates.h"
#include "common/base/numbers.h"
#include "common/base/text_util.h"
#include "platform/files.h"
#include "platform/record.h"

namespace quorim::tconfig {
namespace {

// Channels 1 to 1024 run as modem channels; a higher channel number is the
// local console.
constexpr int kMaxChannels = 1024;
// These bounds also limit the size of the output, since EncodeRecords fills every gap below the
// highest number given: a lone [door 999] produces 999 records.
constexpr int kMaxDatabases = 9999;
constexpr int kMaxGroups = 999;
constexpr int kMaxDoors = 999;
constexpr int kMaxQuickValidation = 9;

// Returns a view into the same characters, so the text behind it must outlive the result. CR is
// dropped at the end only, which lets source lines ending in CR LF parse like those ending in LF.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Strict decimal parse: an optional sign, then nothing but digits to the end, so blanks, "-" alone
// and an empty text fail. When the digits are good but the number lies outside lo..hi, v has
// already been written although the result is false, so callers must go by the result.
bool ParseInt(std::string_view s, long long lo, long long hi, long long& v) {
  if (s.empty()) return false;
  bool neg = false;
  size_t i = 0;
  if (s[0] == '-' || s[0] == '+') {
    neg = s[0] == '-';
    i = 1;
  }
  if (i == s.size()) return false;
  unsigned long long mag = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    mag = mag * 10 + static_cast<unsigned>(s[i] - '0');
    // Testing after each digit keeps mag at or below 2^40 before the next multiplication by 10, so
    // the 64-bit value cannot wrap however long the text is. It also means that no number above
    // 2^40 is accepted, whatever hi says.
    if (mag > 1ull << 40) return false;
  }
  v = neg ? -static_cast<long long>(mag) : static_cast<long long>(mag);
  return v >= lo && v <= hi;
}

// Gives 0 to 15, or -1 for any other character, so callers test the sign before they combine two
// digits.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A value as written: quoted (with escapes) or bare (trimmed).
bool Unquote(std::string_view v, std::string& out, std::string& err) {
  out.clear();
  // Bare text is taken literally: a backslash or a quote inside it has no special meaning, so
  // C:\DATA needs no doubling unless the value is put in quotes.
  if (v.empty() || v.front() != '"') {
    out.assign(v);
    return true;
  }
  for (size_t i = 1; i < v.size(); ++i) {
    char c = v[i];
    if (c == '"') {
      // The first unescaped quote must be the last character. Text after it is refused rather than
      // dropped, so "a" b is reported instead of being read as a.
      if (i + 1 != v.size()) {
        err = "text after the closing quote";
        return false;
      }
      return true;
    }
    if (c == '\\') {
      // A backslash as the very last character has nothing to escape, so the loop ends and the
      // value is reported as lacking its closing quote.
      if (i + 1 >= v.size()) break;
      char e = v[++i];
      if (e == '\\' || e == '"') {
        out += e;
      } else if (e == 'x' && i + 2 < v.size() && HexDigit(v[i + 1]) >= 0 &&
                 HexDigit(v[i + 2]) >= 0) {
        // Both digits were checked by the condition, so neither HexDigit can be -1 here: \x1B
        // gives 1 * 16 + 11 = 27. With fewer than two hex digits, as in \x4, the text falls
        // through to the unknown escape error.
        out += static_cast<char>(HexDigit(v[i + 1]) * 16 + HexDigit(v[i + 2]));
        i += 2;
      } else {
        err = "unknown escape \\" + std::string(1, e) + " (use \\\\, \\\" or \\xHH)";
        return false;
      }
      continue;
    }
    out += c;
  }
  err = "missing closing quote";
  return false;
}

// s as a value: bare when it reads back the same, else quoted (always
// with force).
std::string Quote(std::string_view s, bool force = false) {
  // CompileSource trims a value before Unquote sees it and takes a leading quote as the start of
  // quoted text, so text with a blank at either end or a quote in front would not read back the
  // same when bare. Quotes and backslashes further in do no harm.
  bool plain = !force && !s.empty() && s.front() != ' ' && s.front() != '"' && s.back() != ' ';
  // The loop variable is unsigned so that bytes of 0x80 and above count as printable. As signed
  // characters they would be negative and pass for control characters. A tab is below 0x20, so it
  // also forces quotes.
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) plain = false;
  // Empty text becomes an empty value, which Unquote reads back as empty. With force it continues
  // and becomes a pair of quotes.
  if (s.empty() && !force) return "";
  if (plain) return std::string(s);
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      // Two upper-case digits, as Unquote expects: byte 9 becomes \x09. The four characters and
      // the terminator fit the buffer.
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Nine significant digits are enough for a 32-bit float to come back to the same value when
// SetField parses the text. An infinite or NaN value gives a word instead of a number, so
// DumpFields puts that text in a comment only.
std::string FloatText(float f) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(f));
  return buf;
}

// What a key of MAIN.CFG or channelx.cfg may hold beyond its storage type:
// the range and form the programs give it. A key left out stays zero, as
// the format says, whatever its range.
enum class Form {
  kNumber,         // lo..hi
  kTime,           // "HH:MM" or blank
  kDate,           // "yymmdd" or blank
  kDigitPattern,   // an input pattern beginning with "#", or blank
  kDriveLetters,   // letters A-Z
  kFileBaseName,   // letters and digits (a file's base name)
};

// One limit on one field, found by the field's name. SetField enforces it while compiling and
// DumpFields tests stored values against it, so a changed row alters both what is accepted and how
// old files are dumped.
struct Rule {
  const char* name;
  Form form;
  // Read for integer members under Form::kNumber. The text forms leave them 0, and for a float
  // member the mere presence of a rule means that negative values are refused, whatever lo and hi
  // hold.
  long long lo = 0, hi = 0;
};

constexpr long long kI16Max = 32767;
constexpr long long kI32Max = std::numeric_limits<int32_t>::max();

// A name here must match the layout's field name exactly, since FindRule compares the text and
// reports nothing when a row matches no field. A field without a row is bounded by its storage
// type and width alone.
constexpr Rule kMainRules[] = {
    {"inactivitySeconds", Form::kNumber, 90, kI32Max},
    {"phonePattern", Form::kDigitPattern},
    {"screenBlankSeconds", Form::kNumber, 0, kI16Max},
    {"maintenanceDate", Form::kDate},
    {"minimumFreeKb", Form::kNumber, 0, kI16Max},
    {"creditsPerMinute", Form::kNumber, 0, kI16Max},
    {"newUserCredits", Form::kNumber, 0, kI16Max},
    {"spaceDrives", Form::kDriveLetters},
    {"channels", Form::kNumber, 0, kMaxChannels},
    {"closedFrom", Form::kTime},
    {"closedUntil", Form::kTime},
    {"dialAttempts", Form::kNumber, 1, kI16Max},
    {"pollSeconds", Form::kNumber, 0, kI16Max},
    {"autopostSecurity", Form::kNumber, 0, 255},
    {"emailSecurity", Form::kNumber, 0, 255},
    {"emailFeatureSecurity1", Form::kNumber, 0, 255},
    {"emailFeatureSecurity2", Form::kNumber, 0, 255},
    {"mailListSecurity", Form::kNumber, 0, 255},
    {"emailFeatureSecurity3", Form::kNumber, 0, 255},
    {"downloadRatio", Form::kNumber, 0, 0},  // a single: 0 or more
    {"altNewUserSecurity", Form::kNumber, 0, 255},
    {"altNewUserMinutes", Form::kNumber, 0, kI16Max},
    {"qwkLimit", Form::kNumber, 0, kI16Max},
    {"newUserSecurity", Form::kNumber, 1, 255},  // level 0 is a deleted account
    {"newUserMinutes", Form::kNumber, 0, kI16Max},
    {"timeBankLimit", Form::kNumber, 0, kI16Max},
    {"qwkId", Form::kFileBaseName},
    {"logoffBatch", Form::kNumber, 0, 2},
    {"answerRings", Form::kNumber, 1, kI16Max},
    {"uploadScan", Form::kNumber, 0, 2},
    {"callBackSecurity", Form::kNumber, 0, 255},
    {"callBackMinutes", Form::kNumber, 0, kI16Max},
    {"creditsPerPost", Form::kNumber, 0, kI16Max},
    {"creditsPerUploadKb", Form::kNumber, 0, kI16Max},
    {"creditsPerDownloadKb", Form::kNumber, 0, kI16Max},
    {"networkOptions", Form::kNumber, 0, 7},  // the value set 1 + 2 + 4
};

constexpr Rule kChannelRules[] = {
    {"lockedSpeed", Form::kNumber, 0, kI32Max},
    {"flowControl", Form::kNumber, 0, 2},  // off, on, slow
    {"comPort", Form::kNumber, 0, 128},    // above 64 the drop files count from 64
    {"portIrq", Form::kNumber, 0, 15},
    {"minimumSpeed", Form::kNumber, 0, kI32Max},
};

// Picks the table by the layout's own name, so rules apply to these two record types; for another
// layout the span stays empty and the result is null. The pointer refers to a constant table and
// stays valid.
template <class R>
const Rule* FindRule(const rec::Layout<R>& layout, std::string_view field) {
  std::span<const Rule> rules;
  if (std::string_view(layout.name) == "MainConfig") rules = kMainRules;
  if (std::string_view(layout.name) == "ChannelConfig") rules = kChannelRules;
  for (const Rule& r : rules)
    if (field == r.name) return &r;
  return nullptr;
}

// "" when text has the rule's form, else what the form is.
std::string TextFormError(const Rule& rule, std::string_view text) {
  // True when n characters starting at from exist and are all digits. The length test is inside
  // the loop, so a short text gives false and is not read past its end.
  auto digits = [&](size_t from, size_t n) {
    for (size_t i = from; i < from + n; ++i)
      if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    return true;
  };
  switch (rule.form) {
    case Form::kTime: {
      long long hour = 0, minute = 0;
      // The digit tests are needed besides ParseInt because ParseInt takes a sign: "+1:30" has
      // five characters with the colon in place and would otherwise pass as hour 1. "24:00" passes
      // the digit tests and fails on the hour's range.
      if (text.empty() ||
          (text.size() == 5 && digits(0, 2) && text[2] == ':' && digits(3, 2) &&
           ParseInt(text.substr(0, 2), 0, 23, hour) && ParseInt(text.substr(3, 2), 0, 59, minute)))
        return "";
      return "a time of day as HH:MM (00:00 to 23:59), or blank";
    }
    case Form::kDate:
      if (text.empty() || ParseDateStamp(text)) return "";
      return "a date as yymmdd, or blank";
    case Form::kDigitPattern:
      if (text.empty() || text.front() == '#') return "";
      return "an input pattern beginning with # (such as ###-###-####), or blank";
    case Form::kDriveLetters:
      for (char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return "drive letters A to Z";
      return "";
    case Form::kFileBaseName:
      for (char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
          return "letters and digits only (it names files)";
      return "";
    // A number rule says nothing about text, so a string field that carried one would be taken as
    // it is.
    default:
      return "";
  }
}

// Used on stored values when dumping. SetField does not call it, because there the same bounds are
// merged with those of the storage type.
bool NumberFits(const Rule& rule, long long v) { return v >= rule.lo && v <= rule.hi; }

// Sets one field of r from key/value; "" or the reason it cannot.
template <class R>
std::string SetField(const rec::Layout<R>& layout, R& r, std::string_view key,
                     std::string_view raw) {
  // A key is either a plain field name or name.N for one position of a list, counted from 1. index
  // stays 0 when there is no dot, and the code below takes that as "no position given".
  std::string_view name = key;
  long long index = 0;
  if (auto dot = key.find('.'); dot != std::string_view::npos) {
    name = key.substr(0, dot);
    // The split is at the first dot, so a second dot ends up in the number and is refused. 100000
    // is a loose bound here; the field's own count is tested once the field is known.
    if (!ParseInt(key.substr(dot + 1), 1, 100000, index))
      return "bad list position in key \"" + std::string(key) + "\"";
  }
  const rec::Field<R>* field = nullptr;
  for (const auto& f : layout.fields)
    if (name == f.name) field = &f;
  if (field == nullptr) return "unknown key \"" + std::string(key) + "\"";
  std::string value, err;
  if (!Unquote(raw, value, err)) return std::string(key) + ": " + err;
  const std::string k(key);
  const Rule* rule = FindRule(layout, name);
  // Narrows the storage range by the field's rule, then parses. For an int16_t member under a rule
  // of 0 to 255, -32768..32767 becomes 0..255. The result lies within the member's type, so the
  // casts below lose nothing. A written 0 is refused where the rule starts at 1, although leaving
  // the key out gives 0.
  auto number = [&](long long lo, long long hi, long long& v) -> std::string {
    if (rule != nullptr && rule->form == Form::kNumber) {
      lo = std::max(lo, rule->lo);
      hi = std::min(hi, rule->hi);
    }
    if (ParseInt(value, lo, hi, v)) return "";
    return k + ": \"" + value + "\" is not a number from " + std::to_string(lo) + " to " +
           std::to_string(hi);
  };
  // Writes dst after all checks have passed, so a refused value leaves the record as it was. The
  // captured field supplies the width, which for a list of strings applies to each element.
  auto text = [&](std::string& dst) -> std::string {
    if (value.find('\0') != std::string::npos)
      return k + ": text cannot hold NUL (the programs read it as a blank)";
    if (value.size() > field->width)
      return k + ": text too long (" + std::to_string(value.size()) + " characters, at most " +
             std::to_string(field->width) + ")";
    if (rule != nullptr) {
      if (std::string form = TextFormError(*rule, value); !form.empty())
        return k + ": \"" + value + "\" is not " + form;
    }
    dst = value;
    return "";
  };
  // The layout stores each field as one of several pointer-to-member types, and the visit compiles
  // one branch per type. A new member type in the layout needs a branch here and in DumpFields, or
  // it falls into the final list branch.
  return std::visit(
      [&](auto member) -> std::string {
        using M = std::remove_cvref_t<decltype(r.*member)>;
        constexpr bool kList = std::is_same_v<M, std::vector<int16_t>> ||
                               std::is_same_v<M, std::vector<int32_t>> ||
                               std::is_same_v<M, std::vector<std::string>>;
        // A list without a position and a single field with one are both refused here, so every
        // branch for a single field can ignore index and the list branch can rely on index being
        // at least 1.
        if (kList != (index != 0))
          return kList ? k + ": a list field needs a position (" + std::string(name) + ".1)"
                       : "unknown key \"" + k + "\"";
        long long v = 0;
        if constexpr (std::is_same_v<M, int16_t>) {
          if (auto e = number(-32768, 32767, v); !e.empty()) return e;
          r.*member = static_cast<int16_t>(v);
        } else if constexpr (std::is_same_v<M, int32_t>) {
          if (auto e = number(std::numeric_limits<int32_t>::min(),
                              std::numeric_limits<int32_t>::max(), v);
              !e.empty())
            return e;
          r.*member = static_cast<int32_t>(v);
        } else if constexpr (std::is_same_v<M, uint8_t>) {
          if (auto e = number(0, 255, v); !e.empty()) return e;
          r.*member = static_cast<uint8_t>(v);
        } else if constexpr (std::is_same_v<M, bool>) {
          // The two words are matched exactly, in lower case, because DumpFields writes nothing
          // else for a bool. Forms such as "1" or "Yes" are refused.
          if (value == "yes") r.*member = true;
          else if (value == "no") r.*member = false;
          else return k + ": \"" + value + "\" is not yes or no";
        } else if constexpr (std::is_same_v<M, float>) {
          float f = 0;
          // from_chars ignores the locale, so the decimal sign is a point on every system. It
          // stops at the first character it cannot use, hence the test that p reached the end, and
          // it accepts "inf" and "nan", hence the isfinite test.
          auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), f);
          if (value.empty() || ec != std::errc() || p != value.data() + value.size() ||
              !std::isfinite(f))
            return k + ": \"" + value + "\" is not a number";
          if (rule != nullptr && f < 0) return k + ": \"" + value + "\" is below 0";
          r.*member = f;
        } else if constexpr (std::is_same_v<M, std::string>) {
          return text(r.*member);
        } else if constexpr (std::is_same_v<M, std::vector<uint8_t>>) {
          // Two hex digits make one byte. The even length tested here is what allows the loop
          // below to read value[i + 1] without a further test.
          if (value.size() % 2 != 0 || value.size() / 2 > field->width)
            return k + ": expected at most " + std::to_string(field->width) + " hex bytes";
          std::vector<uint8_t> bytes;
          for (size_t i = 0; i < value.size(); i += 2) {
            int hi = HexDigit(value[i]), lo = HexDigit(value[i + 1]);
            if (hi < 0 || lo < 0) return k + ": not hex bytes";
            bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
          }
          // Short input is filled up with zero bytes on the right, so that the member has the full
          // field width: with a width of 4, 0A1B is stored as 0A 1B 00 00, and an empty value
          // gives four zero bytes.
          bytes.resize(field->width, 0);
          r.*member = bytes;
        } else {
          auto& list = r.*member;
          if (index > static_cast<long long>(field->count))
            return k + ": position above " + std::to_string(field->count);
          // The first key given for a list brings it to its full length, with the positions not
          // yet given zero or blank. Later keys resize to the same length, which keeps what
          // earlier ones stored, so positions may come in any order.
          list.resize(field->count);
          auto& slot = list[static_cast<size_t>(index - 1)];
          if constexpr (std::is_same_v<M, std::vector<std::string>>) {
            return text(slot);
          } else if constexpr (std::is_same_v<M, std::vector<int16_t>>) {
            if (auto e = number(-32768, 32767, v); !e.empty()) return e;
            slot = static_cast<int16_t>(v);
          } else {
            if (auto e = number(std::numeric_limits<int32_t>::min(),
                                std::numeric_limits<int32_t>::max(), v);
                !e.empty())
              return e;
            slot = static_cast<int32_t>(v);
          }
        }
        return "";
      },
      field->member);
}

// A stored value the compiler would refuse is dumped so that the source
// still compiles: left out when it is 0 (a key left out is 0, so the bytes
// stay), else written as the nearest value allowed; a comment says what was
// stored.
template <class R>
void DumpFields(const rec::Layout<R>& layout, const R& r, std::string& out) {
  // Keys come out in layout order, and a field at zero or blank is written too, so the dump shows
  // each key that can be set unless a rule excludes its stored zero.
  for (const auto& f : layout.fields) {
    const Rule* rule = FindRule(layout, f.name);
    const std::string name = f.name;
    std::visit(
        [&](auto member) {
          using M = std::remove_cvref_t<decltype(r.*member)>;
          const auto& v = r.*member;
          auto line = [&](const std::string& key, const std::string& value) {
            out += key + " = " + value + "\n";
          };
          if constexpr (std::is_same_v<M, int16_t> || std::is_same_v<M, int32_t> ||
                        std::is_same_v<M, uint8_t>) {
            const long long stored = static_cast<long long>(v);
            const bool ruled = rule != nullptr && rule->form == Form::kNumber;
            if (!ruled || NumberFits(*rule, stored)) {
              line(f.name, std::to_string(stored));
              return;
            }
            const std::string allowed = std::to_string(rule->lo) + " to " + std::to_string(rule->hi);
            // Clamping would turn this zero into the lower bound and change the file on the next
            // compile. For dialAttempts, allowed from 1, a stored 0 gives a comment and no key,
            // and the compiled record holds 0 again.
            if (stored == 0) {
              out += "# " + name + " is stored as 0, outside " + allowed +
                     ": left out, so it stays 0\n";
              return;
            }
            // Takes the closer end of the range: with 1 to 255, a stored 300 is written as 255 and
            // a stored -2 as 1. The comment written first keeps the old number visible.
            const long long near = std::clamp(stored, rule->lo, rule->hi);
            out += "# " + name + " was stored as " + std::to_string(stored) + ", outside " +
                   allowed + "\n";
            line(f.name, std::to_string(near));
          } else if constexpr (std::is_same_v<M, bool>) {
            line(f.name, v ? "yes" : "no");
          } else if constexpr (std::is_same_v<M, float>) {
            // NaN and the infinities are stopped by isfinite. A negative value is stopped only
            // where the field has a rule, the same condition under which SetField refuses it.
            if (std::isfinite(v) && (rule == nullptr || v >= 0)) {
              line(f.name, FloatText(v));
              return;
            }
            out += "# " + name + " was stored as " + FloatText(v) + ", which is no ratio\n";
            line(f.name, "0");
          } else if constexpr (std::is_same_v<M, std::string>) {
            std::string form = rule == nullptr ? "" : TextFormError(*rule, v);
            if (form.empty()) {
              line(f.name, Quote(v));
              return;
            }
            out += "# " + name + " was stored as " + Quote(v, true) + ", not " + form + "\n";
            // Blank is the fallback because TextFormError accepts an empty text for every form.
            // The comment before it quotes the stored text in full, with control characters as
            // escapes, so it stays on one line.
            line(f.name, "");
          } else if constexpr (std::is_same_v<M, std::vector<uint8_t>>) {
            std::string hex;
            char buf[4];
            for (uint8_t b : v) {
              std::snprintf(buf, sizeof buf, "%02X", b);
              hex += buf;
            }
            // All bytes are written, trailing zeros included, in the digit pairs that SetField
            // reads back.
            line(f.name, hex);
          } else {
            for (size_t i = 0; i < v.size(); ++i) {
              // Positions are written from 1, matching SetField, which subtracts 1 from the index:
              // element 0 of the vector becomes name.1.
              std::string key = std::string(f.name) + "." + std::to_string(i + 1);
              if constexpr (std::is_same_v<M, std::vector<std::string>>)
                line(key, Quote(v[i]));
              else
                line(key, std::to_string(static_cast<long long>(v[i])));
            }
          }
        },
        f.member);
  }
}

std::string ToBytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Decodes a record of a file that may be short: missing bytes read as zero.
template <class R>
bool DecodePadded(const rec::Layout<R>& layout, std::string_view bytes, size_t offset, R& out) {
  std::vector<uint8_t> buf(layout.size, 0);
  bool whole = offset + layout.size <= bytes.size();
  for (size_t i = 0; i < layout.size && offset + i < bytes.size(); ++i)
    buf[i] = static_cast<uint8_t>(bytes[offset + i]);
  rec::Decode(layout, buf, out);
  return whole;
}

// Text that becomes one line of a text file: "" or why it cannot.
std::string LineTextError(std::string_view what, std::string_view v) {
  // The source is split at LF before values are read, yet an escape such as \x0A in a quoted value
  // can still bring these characters in. Written out, CR or LF would break one entry into two
  // lines, and Ctrl-Z marks the end of a text file for DOS programs.
  for (char c : v)
    if (c == '\n' || c == '\r' || c == '\0' || c == '\x1a')
      return std::string(what) + ": a line cannot hold CR, LF, NUL or Ctrl-Z";
  return "";
}

// The id line of an archiver: one to three hex pairs, then the end or a
// label that does not begin with a hex digit (which would be read as one).
std::string ArchiverIdError(std::string_view id) {
  // n counts the hex digits at the start. "504B ZIP" gives 4, two bytes and a label. "504BARJ"
  // gives 5, because the A of the label is a hex digit too, and the odd count is refused; a blank
  // before the label avoids that.
  size_t n = 0;
  while (n < id.size() && HexDigit(id[n]) >= 0) ++n;
  if (n == 0 || n % 2 != 0 || n > 6)
    return "id: expected one to three bytes as pairs of hex digits (00 matches any byte), "
           "then a label if wanted";
  return "";
}

constexpr int kMaxArchivers = 99;
constexpr long long kMaxNetworkType = 6;
// With the id line this makes seven lines for each archiver, the step by which DumpArchivers walks
// the file. Changing it means changing that 7 as well.
constexpr int kTemplates = 6;

// Collects one section while the text is read. The line number is that of the heading, so that an
// error found after reading can still point at the section.
struct ArchiverSection {
  int line = 0;
  // Set as soon as the key appears, before its value is checked, so a bad id gives one error and
  // not a second one saying that the id is missing. The other have flags work the same way.
  bool haveId = false;
  std::string id;
  std::array<std::string, kTemplates> templates;
};

struct NetworkSection {
  int line = 0;
  int number = 0;
  bool haveType = false, haveName = false;  // given, right or wrong
  long long type = 0;
  std::string name;
  std::string letter;
};

// One line of a NET.<n> file in its final order. When keyed is false, key is empty and value holds
// the whole line.
struct NetLine {
  int line = 0;
  bool keyed = false;  // key=value, else written as it is
  std::string key, value;
};

struct NetSection {
  int line = 0;
  std::vector<NetLine> lines;
};

struct GatewaySection {
  int line = 0;
  bool haveAddress = false, haveNetwork = false;
  std::string address;
  long long network = 0;
  std::vector<std::string> more;  // lines after the first, as they are
};

enum class Section {
  kNone, kMain, kChannel, kColors, kArchiver, kNetwork, kNet, kGateway, kDatabase, kGroup, kDoor,
  kQuickValidation, kEvent, kPanelKey
};

// "HH:MM" from 00:01 to 23:59.
bool EventTimeForm(std::string_view v) {
  // Indexes without a bounds check, so the size test in the return expression must stay in front
  // of the calls.
  auto digit = [&](size_t i) { return v[i] >= '0' && v[i] <= '9'; };
  return v.size() == 5 && digit(0) && digit(1) && v[2] == ':' && digit(3) && digit(4) &&
         EventStartMinute(v) != 0;
}

struct EventSection {
  int line = 0;
  bool haveTime = false, haveCommand = false;
  EventEntry entry;
};

// The exclusive word of an event: "no" 0, "yes" 1 (the other channels go
// offline), "limit" 2 (callers' time is limited, the channels stay on line).
std::string SetEvent(EventSection& e, std::string_view key, const std::string& value) {
  // The have flags are set before the value is judged, and each value is stored after its last
  // check, so a refused key leaves the entry's field unchanged and yields a single error.
  if (key == "time") {
    e.haveTime = true;
    if (!EventTimeForm(value)) {
      return "time: \"" + value + "\" is not a time of day as HH:MM from 00:01 to 23:59 "
             "(00:00 never runs)";
    }
    e.entry.startTime = value;
  } else if (key == "exclusive") {
    if (value == "no") e.entry.exclusive = 0;
    else if (value == "yes") e.entry.exclusive = 1;
    else if (value == "limit") e.entry.exclusive = 2;
    else return "exclusive: \"" + value + "\" is not yes, no or limit";
  } else if (key == "command") {
    e.haveCommand = true;
    if (auto err = LineTextError(key, value); !err.empty()) return err;
    // LineTextError above covers CR, LF, NUL and Ctrl-Z with its own message; this loop extends
    // the refusal to the other control characters and DEL.
    for (unsigned char c : value)
      if (c < 0x20 || c == 0x7f) return "command: a command cannot hold control characters";
    // Trim serves the test for an empty command only. The command is stored as written, with any
    // blanks kept, and those blanks count toward the 32 characters.
    if (Trim(value).empty()) return "command: the command is missing";
    if (value.size() > 32)
      return "command: too long (" + std::to_string(value.size()) + " characters, at most 32)";
    e.entry.command = value;
  } else {
    return "unknown key \"" + std::string(key) + "\" (an event has time, exclusive and command)";
  }
  return "";
}

// A key whose label or command holds control characters (which the
// compiler refuses) is dumped with that field as a comment.
void DumpPanelKeys(std::string_view b, std::string& out) {
  const size_t size = kControlPanelKeySize;
  // The bytes of a default record stand for an unused slot. Skipping such slots loses nothing,
  // since EncodeRecords writes the same bytes for a number that has no section.
  const std::string empty = ToBytes(rec::EncodeNew(ControlPanelKey::Layout(), ControlPanelKey{}));
  for (size_t i = 0; i * size < b.size() && i < static_cast<size_t>(kControlPanelKeys); ++i) {
    // The comparison stops at the end of b, so a cut-short last record has fewer bytes than empty
    // and never equals it. It therefore gets a section with a note, even if all its bytes are
    // zero.
    if (b.compare(i * size, size, empty) == 0) continue;
    ControlPanelKey k;
    const bool whole = DecodePadded(ControlPanelKey::Layout(), b, i * size, k);
    // The heading carries the slot's position in the file, not a running count, so a key stays in
    // its slot when slots before it are skipped.
    out += "\n[panelkey " + std::to_string(i + 1) + "]\n";
    if (!whole) out += "# this record was cut short; missing bytes read as zero\n";
    for (const auto& [name, value] : {std::pair<const char*, const std::string&>{"label", k.label},
                                      {"command", k.command}}) {
      bool clean = true;
      for (unsigned char c : value) clean = clean && c >= 0x20 && c != 0x7f;
      if (clean)
        out += std::string(name) + " = " + Quote(value) + "\n";
      else
        out += std::string("# ") + name + " was stored as " + Quote(value, true) +
               ", with control characters: left out\n";
    }
  }
  if (b.size() > size * kControlPanelKeys)
    out += "\n# CTRLPANL.CFG holds more than " + std::to_string(kControlPanelKeys) +
           " keys: the rest is left out\n";
}

// Records that could not run (no time of day, no usable command) are
// dumped as comments only, so the source compiles; the node never ran them.
void DumpEvents(std::string_view b, std::string& out) {
  const std::string empty = ToBytes(rec::EncodeNew(EventEntry::Layout(), EventEntry{}));
  for (size_t i = 0; i * kEventEntrySize < b.size(); ++i) {
    if (b.compare(i * kEventEntrySize, kEventEntrySize, empty) == 0) continue;
    EventEntry e;
    const bool whole = DecodePadded(EventEntry::Layout(), b, i * kEventEntrySize, e);
    const std::string record = "EVENTS.CFG record " + std::to_string(i + 1);
    const std::string stored = "time " + Quote(e.startTime, true) + ", command " + Quote(e.command, true);
    // [event N] accepts numbers up to kEventTableSize, so a section for a later record would be
    // refused. The loop goes on to the end so that every such record is still named in a comment.
    if (i >= static_cast<size_t>(kEventTableSize)) {
      out += "\n# " + record + " is beyond the " + std::to_string(kEventTableSize) +
             " the node reads (" + stored + "): left out\n";
      continue;
    }
    // Applies the tests SetEvent makes on the time, on a blank command and on control characters,
    // so a record is turned into a comment where its section would be refused for one of these.
    if (!EventTimeForm(e.startTime) || Trim(e.command).empty() || [&] {
          for (unsigned char c : e.command)
            if (c < 0x20 || c == 0x7f) return true;
          return false;
        }()) {
      out += "\n# " + record + " never runs (" + stored + "): left out\n";
      continue;
    }
    out += "\n[event " + std::to_string(i + 1) + "]\n";
    if (!whole) out += "# this record was cut short; missing bytes read as zero\n";
    // The date has no key, so it appears as information only: a compiled event starts with the
    // default value of this field.
    if (!e.lastRunDate.empty()) out += "# last run " + Quote(e.lastRunDate) + " (kept by the node)\n";
    out += "time = " + e.startTime + "\n";
    // The word chosen below for any other value is "limit", so a stored 7 is noted here and then
    // compiled as 2.
    if (e.exclusive != 0 && e.exclusive != 1 && e.exclusive != 2)
      out += "# exclusive was stored as " + std::to_string(e.exclusive) + "\n";
    out += std::string("exclusive = ") +
           (e.exclusive == 0 ? "no" : e.exclusive == 1 ? "yes" : "limit") + "\n";
    // Quoted in every case, so blanks at the ends of the command survive the trimming of values.
    out += "command = " + Quote(e.command, true) + "\n";
  }
}

// "<word> N" with N from 1 to hi; 0 when head is not that form.
int NumberedSection(std::string_view head, std::string_view word, int hi, bool& inRange) {
  // The character after the word must be a blank, which keeps words that share a beginning apart:
  // "network 3" tested against "net" has a 'w' there and gives 0.
  if (head.size() <= word.size() || head.substr(0, word.size()) != word ||
      head[word.size()] != ' ')
    return 0;
  long long n = 0;
  // The result has three cases: 0 when the word does not match, with inRange left alone, -1 when
  // it matches but the number is missing or out of range, and otherwise the number. CompileSource
  // relies on the difference to choose between an unknown section and a bad number.
  inRange = ParseInt(Trim(head.substr(word.size() + 1)), 1, hi, n);
  return inRange ? static_cast<int>(n) : -1;
}

std::string SetColor(ColorTable& colors, std::string_view key, std::string_view value) {
  // In this section the key itself is the colour code, as in 5 = 1 7 0.
  long long code = 0;
  if (!ParseInt(key, 1, kColorCodes, code))
    return "unknown key \"" + std::string(key) + "\" (colour codes are 1 to 35)";
  long long v[3] = {0, 0, 0};
  const long long hi[3] = {1, 7, 7};
  std::string_view rest = value;
  // Takes one word per turn from the front of rest. For "1 7 0" the turns see "1", "7" and "0",
  // tested against 1, 7 and 7. When words run out, the next one is empty and ParseInt refuses it,
  // so a missing number is an error and not a zero.
  for (int i = 0; i < 3; ++i) {
    rest = Trim(rest);
    size_t sp = rest.find_first_of(" \t");
    std::string_view word = rest.substr(0, sp);
    rest = sp == std::string_view::npos ? std::string_view() : rest.substr(sp);
    if (!ParseInt(word, 0, hi[i], v[i]))
      return "colour " + std::string(key) +
             ": expected intensity (0-1), foreground (0-7) and background (0-7)";
  }
  if (!Trim(rest).empty()) return "colour " + std::string(key) + ": text after the three numbers";
  // The table is changed after the whole line has been accepted, so a refused line leaves the
  // entry as it was.
  colors.SetEntry(static_cast<int>(code), {static_cast<int16_t>(v[0]), static_cast<int16_t>(v[1]),
                                           static_cast<int16_t>(v[2])});
  return "";
}

std::string SetArchiver(ArchiverSection& a, std::string_view key, const std::string& value) {
  if (key == "id") {
    a.haveId = true;
    if (auto e = ArchiverIdError(value); !e.empty()) return e;
    if (auto e = LineTextError(key, value); !e.empty()) return e;
    a.id = value;
    return "";
  }
  long long k = 0;
  // The nine characters are the length of "template.". The second substr runs only when the prefix
  // matched, so it cannot start beyond the end of a shorter key, which would throw.
  if (key.substr(0, 9) != "template." || !ParseInt(key.substr(9), 1, kTemplates, k))
    return "unknown key \"" + std::string(key) + "\" (an archiver has id and template.1 to "
           "template.6)";
  if (auto e = LineTextError(key, value); !e.empty()) return e;
  a.templates[static_cast<size_t>(k - 1)] = value;
  return "";
}

std::string SetNetwork(NetworkSection& n, std::string_view key, const std::string& value) {
  if (key == "type") {
    n.haveType = true;
    if (!ParseInt(value, 1, kMaxNetworkType, n.type))
      return "type: \"" + value + "\" is not a network type from 1 to " +
             std::to_string(kMaxNetworkType);
  } else if (key == "name") {
    n.haveName = true;
    if (auto e = LineTextError(key, value); !e.empty()) return e;
    if (value.empty()) return "name: the network's name is missing";
    if (Trim(value) != value) return "name: the programs drop blanks at its ends";
    // NETWORKS.LST keeps number, type, name and letter on one line with commas between them, so a
    // comma in the name would push its rest into the letter field.
    if (value.find(',') != std::string::npos) return "name: a comma would end the name";
    n.name = value;
  } else if (key == "letter") {
    // An empty letter and "-" are both accepted, and each is written to the list as given.
    const bool ok = value.empty() || value == "-" ||
                    (value.size() == 1 && ((value[0] >= 'A' && value[0] <= 'Z') ||
                                           (value[0] >= 'a' && value[0] <= 'z')));
    if (!ok) return "letter: \"" + value + "\" is not one flag letter A-Z, or - for all callers";
    n.letter = value;
  } else {
    return "unknown key \"" + std::string(key) + "\" (a network has type, name and letter)";
  }
  return "";
}

std::string SetGateway(GatewaySection& g, std::string_view key, const std::string& value) {
  if (key == "address") {
    g.haveAddress = true;
    if (auto e = LineTextError(key, value); !e.empty()) return e;
    if (value.empty()) return "address: the gateway system's address is missing";
    if (Trim(value) != value) return "address: the programs drop blanks at its ends";
    // The first line of the file is address*network, so a star within the address would make the
    // point of division unclear. DumpGateway makes the same test before it writes the pair as
    // keys.
    if (value.find('*') != std::string::npos) return "address: an address cannot hold '*'";
    g.address = value;
  } else if (key == "network") {
    g.haveNetwork = true;
    if (!ParseInt(value, 1, kMaxNetworks, g.network))
      return "network: \"" + value + "\" is not a network number from 1 to " +
             std::to_string(kMaxNetworks);
  } else {
    return "unknown key \"" + std::string(key) + "\" (a gateway has address and network)";
  }
  return "";
}

// Checks made once the whole source is read.
void CheckTextSections(const std::map<int, ArchiverSection>& archivers,
                       const std::vector<NetworkSection>& networks,
                       const std::map<int, NetSection>& nets,
                       const std::map<int, GatewaySection>& gateways,
                       std::vector<SourceError>& errors) {
  // ARCS.CFG holds no numbers, an archiver being known by its place, so a gap would move the later
  // ones up. The map is walked in ascending order and expected restarts from the number just seen:
  // with 1, 2 and 5 the one error names archiver 3.
  int expected = 1;
  for (const auto& [k, a] : archivers) {
    if (k != expected)
      errors.push_back({a.line, "archiver " + std::to_string(expected) +
                                    " is missing: archivers are numbered 1, 2, 3, ... "
                                    "as they stand in ARCS.CFG"});
    expected = k + 1;
    if (!a.haveId) errors.push_back({a.line, "archiver " + std::to_string(k) + " needs an id"});
  }
  // Network 1 exists without a section of its own, so it counts as defined from the start.
  std::map<int, long long> types{{1, kNetworkTaveloNet}};
  for (const NetworkSection& n : networks) {
    if (n.number == 1) {
      if ((n.haveType && n.type != kNetworkTaveloNet) || (n.haveName && n.name != kOwnNetworkName))
        errors.push_back({n.line, "network 1 is always TaveloNET of type 1: only its letter "
                                  "can change"});
      continue;
    }
    if (!n.haveType) errors.push_back({n.line, "network " + std::to_string(n.number) +
                                                   " needs a type"});
    if (!n.haveName)
      errors.push_back({n.line, "network " + std::to_string(n.number) + " needs a name"});
    // Entered even if the type was missing or refused, when it is 0, so that the nets and gateways
    // of this network do not also report it as undefined.
    types[n.number] = n.type;
  }
  // Without [network] sections the list on disk stays, so it decides.
  auto defined = [&](int n) { return networks.empty() || types.count(n) != 0; };
  auto undefined = [](int n) {
    return "network " + std::to_string(n) + " has no [network " + std::to_string(n) +
           "] section, so no program offers it";
  };
  for (const auto& [n, net] : nets) {
    if (!defined(n)) errors.push_back({net.line, undefined(n)});
    // count must come before the subscript: types[n] on an absent number would insert it, and
    // defined(n) would then be true in the gateway checks below. If no network sections were
    // given, the types of networks other than 1 are unknown and their system ids are not tested as
    // numbers.
    const bool numbered = types.count(n) != 0 && (types[n] == 1 || types[n] == 6);
    for (const NetLine& l : net.lines) {
      if (!l.keyed) continue;
      // Compared in lower case to catch spellings such as SystemID. Such a line gets the spelling
      // error and, on a network with numbered systems, the number check as well.
      const std::string lower = ToLowerAscii(l.key);
      if (lower == "systemid" && l.key != "systemid")
        errors.push_back({l.line, "write systemid in lower case: the network listings read "
                                  "only \"systemid=\""});
      if (lower == "systemid" && numbered) {
        long long v = 0;
        if (!ParseInt(l.value, 0, std::numeric_limits<int32_t>::max(), v))
          errors.push_back({l.line, "systemid: \"" + l.value +
                                        "\" is not a system number (a whole number)"});
      }
      if (lower == "netdir" && l.value.empty())
        errors.push_back({l.line, "netdir: the network directory is missing"});
    }
  }
  for (const auto& [n, g] : gateways) {
    const std::string which = "gateway " + std::to_string(n);
    if (!g.haveAddress) errors.push_back({g.line, which + " needs an address"});
    if (!g.haveNetwork) errors.push_back({g.line, which + " needs the network it sits in"});
    if (!defined(n)) errors.push_back({g.line, undefined(n)});
    // Only one of the two errors can arise for a gateway's network: a number equal to n is
    // reported as its own carrier, and whether it is defined was judged just above.
    if (g.haveNetwork && g.network == n)
      errors.push_back({g.line, which + ": a network cannot be its own gateway's carrier"});
    else if (g.haveNetwork && !defined(static_cast<int>(g.network)))
      errors.push_back({g.line, undefined(static_cast<int>(g.network))});
  }
}

// Ends every line with LF, the last one included. An empty list gives an empty file.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

std::string QuoteAlways(std::string_view s) { return Quote(s, true); }

// A NET.<n> or GATEWAY.<n> line kept as it is.
void DumpVerbatim(std::string_view line, std::string& out) { out += QuoteAlways(line) + "\n"; }

// Tells whether a key written bare would come back unchanged. Blanks at its ends would be trimmed,
// and a leading #, ;, [ or quote would make CompileSource take the line for a comment, a section
// or verbatim text.
bool CleanKey(std::string_view key) {
  if (key.empty() || Trim(key) != key || key.front() == '#' || key.front() == ';' ||
      key.front() == '[' || key.front() == '"')
    return false;
  for (unsigned char c : key)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

void DumpNetKeys(int n, std::string_view bytes, std::string& out) {
  out += "\n[net " + std::to_string(n) + "]\n";
  for (const std::string& line : SplitLines(bytes)) {
    size_t eq = line.find('=');
    // Without an equals sign eq is npos and key is the whole line; the test below then sends the
    // line out quoted. Otherwise the first sign divides it, so remote=a=b becomes remote = a=b and
    // compiles back to the same line.
    std::string_view key = std::string_view(line).substr(0, eq);
    if (eq == std::string::npos || !CleanKey(key)) {
      DumpVerbatim(line, out);
      continue;
    }
    // Quote keeps blanks at the start or end of the value, which the trimming in CompileSource
    // would otherwise remove. The loop preserves file order, and repeated keys are written as
    // often as they occur.
    std::string value = Quote(std::string_view(line).substr(eq + 1));
    out += std::string(key) + " =" + (value.empty() ? "" : " " + value) + "\n";
  }
}

void DumpGateway(int n, std::string_view bytes, std::string& out) {
  const std::vector<std::string> lines = SplitLines(bytes);
  out += "\n[gateway " + std::to_string(n) + "]\n";
  GatewayEntry e;
  size_t from = 0;
  // from moves to 1 when the first line could be turned into the two keys. Otherwise it stays 0
  // and that line is kept, quoted, with the rest.
  if (!lines.empty() && ParseGatewayEntry(lines[0], e) &&
      e.address.find('*') == std::string::npos) {
    out += "address = " + Quote(e.address) + "\nnetwork = " + std::to_string(e.network) + "\n";
    from = 1;
  } else {
    out += "# the first line is no gateway entry (address*network)\n";
  }
  for (size_t i = from; i < lines.size(); ++i) DumpVerbatim(lines[i], out);
}

void DumpNetworkList(std::string_view bytes, std::string& out) {
  out += "\n# NETWORKS.LST (data directory): one section per network\n";
  for (const std::string& line : SplitLines(bytes)) {
    NetworkListEntry e;
    if (!ParseNetworkListLine(line, e) || e.number < 1 || e.number > kMaxNetworks ||
        e.type <= 0) {
      out += "# NETWORKS.LST line the programs skip: " + QuoteAlways(line) + "\n";
      continue;
    }
    out += "\n[network " + std::to_string(e.number) + "]\n";
    // Type and name are left out for network 1 because its section may set the letter alone;
    // CompileSource writes the fixed type and name itself.
    if (e.number == 1) {
      if (e.type != kNetworkTaveloNet || e.name != kOwnNetworkName)
        out += "# network 1 is always TaveloNET of type 1; its other fields are not read\n";
    } else {
      out += "type = " + std::to_string(e.type) + "\nname = " + Quote(e.name) + "\n";
    }
    if (e.letter.size() > 1) out += "# only the letter's first character is read\n";
    // substr on an empty letter is allowed and gives an empty value, which SetNetwork accepts.
    out += "letter = " + Quote(e.letter.substr(0, 1)) + "\n";
  }
}

void DumpArchivers(std::string_view bytes, std::string& out) {
  // Blank lines at the end are removed first, since an extra one after a complete group of seven
  // would otherwise start another archiver with an empty id.
  std::vector<std::string> lines = SplitLines(bytes);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // Line g * 7 is an id and the six after it are its templates. With 9 lines there are two groups,
  // the second with an id and one template, so the inner loop also stops at the end of the lines.
  for (size_t g = 0; g * 7 < lines.size(); ++g) {
    out += "\n[archiver " + std::to_string(g + 1) + "]\n";
    out += "id = " + Quote(lines[g * 7]) + "\n";
    // Blank templates are not written; the compiler puts an empty line in their place, so the
    // positions of the others do not move.
    for (size_t t = 1; t <= kTemplates && g * 7 + t < lines.size(); ++t)
      if (!lines[g * 7 + t].empty())
        out += "template." + std::to_string(t) + " = " + Quote(lines[g * 7 + t]) + "\n";
  }
}

// n when name is prefix + n as the programs write it (n 1..999), else 0.
int NumberedName(std::string_view name, std::string_view prefix) {
  // The prefix must be given in upper case, because only the name is converted before the
  // comparison.
  if (name.size() <= prefix.size() || ToUpperAscii(name.substr(0, prefix.size())) != prefix)
    return 0;
  long long n = 0;
  std::string_view digits = name.substr(prefix.size());
  // Formatting the number again and comparing it with the text leaves one spelling for each
  // number: "net.12" gives 12, while "NET.012" and "NET.+12" parse as 12 but are refused.
  if (!ParseInt(digits, 1, kMaxNetworks, n) || FormatInteger(static_cast<int32_t>(n)) != digits)
    return 0;
  return static_cast<int>(n);
}

// Records 1..the highest given, those not given as zero records.
template <class R>
std::string EncodeRecords(const std::map<int, R>& records) {
  std::string bytes;
  // The map must not be empty, as rbegin() would then have no element to refer to. Callers test
  // for that first.
  const int last = records.rbegin()->first;
  // A record's number is its position in the file, so gaps have to be filled: with numbers 1 and 3
  // given, three records are written and the second is a default one.
  for (int n = 1; n <= last; ++n) {
    auto it = records.find(n);
    bytes += ToBytes(rec::EncodeNew(R::Layout(), it == records.end() ? R{} : it->second));
  }
  return bytes;
}

template <class R>
void DumpRecords(const std::map<std::string, std::string>& files, const char* file,
                 const char* word, std::string& out) {
  auto it = files.find(file);
  // A file that was not supplied adds nothing to the dump, which differs from a file that is
  // present and empty only in the caller's map.
  if (it == files.end()) return;
  const std::string& b = it->second;
  const size_t size = R::Layout().size;
  const std::string empty = ToBytes(rec::EncodeNew(R::Layout(), R{}));
  for (size_t i = 0; i * size < b.size(); ++i) {
    // An unused record (a gap the compiler fills) gives no section.
    if (b.compare(i * size, size, empty) == 0) continue;
    R r;
    out += "\n[" + std::string(word) + " " + std::to_string(i + 1) + "]\n";
    if (!DecodePadded(R::Layout(), b, i * size, r))
      out += "# this record was cut short; missing bytes read as zero\n";
    DumpFields(R::Layout(), r, out);
  }
}

// A base name becomes the stem of the base's files: it must be a plain
// upper-case file name, and two bases never share one.
void CheckDatabases(const std::map<int, DatabaseDefinition>& databases,
                    const std::map<int, int>& lines, std::vector<SourceError>& errors) {
  // Maps each accepted name to the first database that used it, so a later one can name its
  // partner. Lower case is refused before this point, so names differing in case alone cannot slip
  // past the exact comparison.
  std::map<std::string, int> seen;
  for (const auto& [n, d] : databases) {
    // at() throws for a missing number. CompileSource fills databases and databaseLines together
    // at the heading, and the two must stay in step.
    const int line = lines.at(n);
    const std::string& name = d.baseName;
    bool ok = !name.empty() && name.size() <= 8;
    for (char c : name)
      ok = ok && ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-');
    if (!ok) {
      errors.push_back({line, "database " + std::to_string(n) + ": baseName \"" + name +
                                  "\" must be 1 to 8 of A-Z, 0-9, _ and -"});
      // A malformed name is not entered in seen, so two databases with empty names each get this
      // error and no complaint about a duplicate.
      continue;
    }
    if (auto [it, fresh] = seen.emplace(name, n); !fresh)
      errors.push_back({line, "database " + std::to_string(n) + ": baseName " + name +
                                  " is already database " + std::to_string(it->second)});
  }
}

}  // namespace

// Recognises a file name in any letter case and returns the spelling the compiler writes, or an
// empty text if it does not produce such a file. place may be null and is written only on a match,
// so it keeps its old value when the result is empty.
std::string CompiledFileName(std::string_view name, Place* place) {
  auto is = [&](std::string_view canonical, Place p) {
    if (ToUpperAscii(name) != ToUpperAscii(canonical)) return false;
    if (place != nullptr) *place = p;
    return true;
  };
  for (std::string_view f : {std::string_view(kMainConfigFile), std::string_view(kChannelConfigFile),
                             std::string_view(kColorTableFile), std::string_view(kArchiverTableName),
                             std::string_view(kDatabaseConfigFile),
                             std::string_view(kDatabaseGroupFile),
                             std::string_view(kDoorConfigFile),
                             std::string_view(kQuickValidationFile),
                             std::string_view(kEventsFile),
                             std::string_view(kControlPanelFile)})
    if (is(f, Place::kMain)) return std::string(f);
  if (is(kNetworkListFile, Place::kData)) return kNetworkListFile;
  for (std::string_view prefix : {"NET.", "GATEWAY."}) {
    if (int n = NumberedName(name, prefix); n != 0) {
      if (place != nullptr) *place = Place::kData;
      return prefix == "NET." ? NetKeyFileName(n) : GatewayFileName(n);
    }
  }
  return "";
}

std::string FormatError(const SourceError& e) {
  if (e.line == 0) return e.message;
  return "line " + std::to_string(e.line) + ": " + e.message;
}

// Returns true and replaces out when the text added no error. On failure out is untouched and
// errors has gained one entry per problem found, as reading goes on after a bad line. warnings may
// be null and is added to on success only.
bool CompileSource(std::string_view text, std::vector<OutputFile>& out,
                   std::vector<SourceError>& errors, std::vector<SourceError>* warnings) {
  // The caller's list may already hold errors, so success is judged by whether it grew and not by
  // whether it is empty.
  const size_t errorsBefore = errors.size();
  bool haveMain = false, haveColors = false;
  int mainLine = 0;
  MainConfig main;
  ColorTable colors;
  std::map<int, ChannelConfig> channels;
  std::map<int, ArchiverSection> archivers;
  // A list where the other numbered sections use maps, so that NETWORKS.LST keeps the order of the
  // source. Duplicates are stopped by seenSections.
  std::vector<NetworkSection> networks;
  std::map<int, NetSection> nets;
  std::map<int, GatewaySection> gateways;
  std::map<int, DatabaseDefinition> databases;
  std::map<int, DatabaseGroup> groups;
  std::map<int, DoorEntry> doors;
  std::map<int, QuickValidationProfile> quickval;
  std::map<int, EventSection> events;
  std::map<int, ControlPanelKey> panelKeys;
  std::map<int, int> databaseLines;
  Section section = Section::kNone;
  int number = 0;  // of the numbered section
  // Headings are remembered for the whole text, keys for the current section only.
  std::set<std::string> seenSections, seenKeys;
  int lineNo = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // A last line without LF runs to the end of the text. pos then moves one past the end, which
    // finishes the loop.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    ++lineNo;
    auto fail = [&](std::string m) { errors.push_back({lineNo, std::move(m)}); };
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      // Reset before the heading is judged, so keys under a refused heading are reported as
      // outside any section instead of being stored in the section before it.
      section = Section::kNone;
      if (line.back() != ']') {
        fail("a section line ends in ']'");
        continue;
      }
      std::string_view head = Trim(line.substr(1, line.size() - 2));
      std::string id(head);
      struct Numbered {
        const char* word;
        Section section;
        int hi;
      };
      static constexpr Numbered kNumbered[] = {
          {"channel", Section::kChannel, kMaxChannels},
          {"archiver", Section::kArchiver, kMaxArchivers},
          {"network", Section::kNetwork, kMaxNetworks},
          {"net", Section::kNet, kMaxNetworks},
          {"gateway", Section::kGateway, kMaxNetworks},
          {"database", Section::kDatabase, kMaxDatabases},
          {"group", Section::kGroup, kMaxGroups},
          {"door", Section::kDoor, kMaxDoors},
          {"quickval", Section::kQuickValidation, kMaxQuickValidation},
          {"event", Section::kEvent, kEventTableSize},
          {"panelkey", Section::kPanelKey, kControlPanelKeys},
      };
      if (head == "main") {
        section = Section::kMain;
        haveMain = true;
        mainLine = lineNo;
      } else if (head == "colors") {
        section = Section::kColors;
        haveColors = true;
      } else {
        bool matched = false;
        for (const Numbered& k : kNumbered) {
          bool inRange = false;
          int n = NumberedSection(head, k.word, k.hi, inRange);
          if (n == 0) continue;
          matched = true;
          if (!inRange) {
            fail(std::string(k.word) + " number must be from 1 to " + std::to_string(k.hi));
            break;
          }
          section = k.section;
          number = n;
          // Rebuilt from the parsed number so that different spellings count as the same section:
          // [door 1] and [door  01] both become "door 1".
          id = std::string(k.word) + " " + std::to_string(n);
          break;
        }
        if (!matched)
          fail("unknown section [" + std::string(head) +
               "] (known: main, channel N, colors, archiver N, network N, net N, gateway N, database N, "
               "group N, door N, quickval N, event N, panelkey N)");
        if (section == Section::kNone) continue;
      }
      if (!seenSections.insert(id).second) {
        fail("section [" + id + "] given twice");
        // The keys of the repeated section must not reach the first one, so they too are reported
        // as outside any section.
        section = Section::kNone;
        continue;
      }
      // The subscript creates the entry at the heading, so a section without keys still counts: an
      // empty [door 4] gives a default record in fourth place.
      switch (section) {
        case Section::kChannel: channels[number]; break;
        case Section::kDatabase:
          databases[number];
          databaseLines[number] = lineNo;
          break;
        case Section::kGroup: groups[number]; break;
        case Section::kDoor: doors[number]; break;
        case Section::kQuickValidation: quickval[number]; break;
        case Section::kEvent: events[number].line = lineNo; break;
        case Section::kPanelKey: panelKeys[number]; break;
        case Section::kArchiver: archivers[number].line = lineNo; break;
        case Section::kNetwork:
          networks.emplace_back();
          networks.back().line = lineNo;
          networks.back().number = number;
          break;
        case Section::kNet: nets[number].line = lineNo; break;
        case Section::kGateway: gateways[number].line = lineNo; break;
        default: break;
      }
      seenKeys.clear();
      continue;
    }
    // A quoted text alone: a line of a text file, written as it is.
    if (line.front() == '"' && (section == Section::kNet || section == Section::kGateway)) {
      // Handled before the search for an equals sign, which may well occur inside the quoted text.
      // In other sections a line that starts with a quote goes on to the ordinary key parsing.
      std::string verbatim, err;
      if (!Unquote(line, verbatim, err)) {
        fail(err);
      } else if (auto e = LineTextError("line", verbatim); !e.empty()) {
        fail(e);
      } else if (section == Section::kNet) {
        // A quoted key=value line is still checked as one.
        size_t eq = verbatim.find('=');
        if (eq != std::string::npos && CleanKey(std::string_view(verbatim).substr(0, eq)))
          nets[number].lines.push_back(
              NetLine{lineNo, true, verbatim.substr(0, eq), verbatim.substr(eq + 1)});
        else
          nets[number].lines.push_back(NetLine{lineNo, false, "", verbatim});
      } else {
        // Order is kept, and these lines follow the address*network line in the file wherever they
        // stand in the section.
        gateways[number].more.push_back(verbatim);
      }
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      fail(section == Section::kNet ? "expected key = value, or a quoted line to write as it is"
                                    : "expected key = value");
      continue;
    }
    // The first equals sign divides the line, so a value may contain more of them. Trimming comes
    // before unquoting, which is why blanks inside quotes survive.
    std::string_view key = Trim(line.substr(0, eq));
    std::string_view value = Trim(line.substr(eq + 1));
    if (section == Section::kNone) {
      fail("key \"" + std::string(key) + "\" outside any section");
      continue;
    }
    // Must come before the test for repeated keys, which would refuse the second remote= line of a
    // network.
    if (section == Section::kNet) {
      // Keys repeat in NET.<n> (remote=, route=, client=), in file order.
      std::string v, err;
      if (key.empty()) {
        fail("a key is needed before '=' (or quote the whole line to write it as it is)");
      } else if (!Unquote(value, v, err)) {
        fail(std::string(key) + ": " + err);
      } else if (auto e = LineTextError(key, std::string(key) + v); !e.empty()) {
        fail(e);
      } else {
        nets[number].lines.push_back({lineNo, true, std::string(key), v});
      }
      continue;
    }
    // The key is compared with its position, so name.1 and name.2 may stand together. It is
    // remembered even if its value is then refused, so a second attempt in the same section is
    // reported as a repeat.
    if (!seenKeys.insert(std::string(key)).second) {
      fail("key \"" + std::string(key) + "\" given twice in this section");
      continue;
    }
    std::string err;
    if (section == Section::kMain) {
      err = SetField(MainConfig::Layout(), main, key, value);
    } else if (section == Section::kChannel) {
      err = SetField(ChannelConfig::Layout(), channels[number], key, value);
    } else if (section == Section::kDatabase) {
      err = SetField(DatabaseDefinition::Layout(), databases[number], key, value);
    } else if (section == Section::kGroup) {
      err = SetField(DatabaseGroup::Layout(), groups[number], key, value);
    } else if (section == Section::kDoor) {
      err = SetField(DoorEntry::Layout(), doors[number], key, value);
    } else if (section == Section::kQuickValidation) {
      err = SetField(QuickValidationProfile::Layout(), quickval[number], key, value);
      // Levels are 0..255 everywhere (255 is the sysop).
      const int16_t level = quickval[number].securityLevel;
      if (err.empty() && (level < 0 || level > 255)) err = "securityLevel must be from 0 to 255";
    } else if (section == Section::kPanelKey) {
      err = SetField(ControlPanelKey::Layout(), panelKeys[number], key, value);
      if (err.empty()) {
        for (unsigned char c : panelKeys[number].label + panelKeys[number].command)
          if (c < 0x20 || c == 0x7f) err = std::string(key) + ": control characters are not taken";
      }
    } else if (section == Section::kColors) {
      err = SetColor(colors, key, value);
    } else {
      std::string v;
      // SetField unquotes for itself and colours take plain numbers, so this applies to the
      // archiver, network, event and gateway sections, whose functions expect the finished text.
      if (!Unquote(value, v, err)) {
        err = std::string(key) + ": " + err;
      } else if (section == Section::kArchiver) {
        err = SetArchiver(archivers[number], key, v);
      } else if (section == Section::kNetwork) {
        // The section being read is the one added last, since a heading appends it and no earlier
        // section can be reopened.
        err = SetNetwork(networks.back(), key, v);
      } else if (section == Section::kEvent) {
        err = SetEvent(events[number], key, v);
      } else {
        // Gateway is the one section left for this branch: net lines were dealt with above, and
        // lines outside a section were refused.
        err = SetGateway(gateways[number], key, v);
      }
    }
    if (!err.empty()) fail(err);
  }
  // Run even after errors in single lines, so that one compile reports as much as possible. Their
  // messages follow those of the lines, and the list is not sorted by line number.
  CheckTextSections(archivers, networks, nets, gateways, errors);
  CheckDatabases(databases, databaseLines, errors);
  for (const auto& [n, e] : events) {
    if (!e.haveTime) errors.push_back({e.line, "event " + std::to_string(n) + " needs a time"});
    if (!e.haveCommand)
      errors.push_back({e.line, "event " + std::to_string(n) + " needs a command"});
  }
  if (errors.size() != errorsBefore) return false;
  // The rule for answerRings starts at 1, so 0 here means that the key was left out. That is
  // allowed, hence a warning and not an error.
  if (warnings != nullptr && haveMain && main.answerRings == 0)
    warnings->push_back({mainLine, "answerRings is 0: the modem channels never answer a call "
                                   "(set it to the ring to answer on, such as 1)"});
  out.clear();
  // Mode 0600 gives access to the owner alone, as for the NET.<n> files below, where the other
  // outputs use 0644.
  if (haveMain)
    out.push_back({kMainConfigFile, ToBytes(rec::EncodeNew(MainConfig::Layout(), main)), 0600});
  // Files are produced only for the kinds of section that occur, so a source without channels
  // yields no channel file at all. Missing numbers are filled as in EncodeRecords.
  if (!channels.empty()) {
    std::string bytes;
    const int last = channels.rbegin()->first;
    for (int n = 1; n <= last; ++n) {
      auto it = channels.find(n);
      bytes += ToBytes(rec::EncodeNew(ChannelConfig::Layout(),
                                      it == channels.end() ? ChannelConfig{} : it->second));
    }
    out.push_back({kChannelConfigFile, bytes, 0644});
  }
  if (haveColors)
    out.push_back({kColorTableFile, ToBytes(rec::EncodeNew(ColorTable::Layout(), colors)), 0644});
  if (!archivers.empty()) {
    std::vector<std::string> lines;
    for (const auto& [k, a] : archivers) {
      lines.push_back(a.id);
      // All six templates are added, blank ones too, so that every archiver takes seven lines and
      // the next id falls where it is expected.
      lines.insert(lines.end(), a.templates.begin(), a.templates.end());
    }
    out.push_back({kArchiverTableName, JoinLines(lines), 0644});
  }
  if (!networks.empty()) {
    std::vector<std::string> lines;
    for (const NetworkSection& n : networks) {
      // Network 1 gets its fixed type and name whether or not the section gave them; only the
      // letter comes from the source. Another network such as number 3, type 2, name Alpha, letter
      // B becomes 3,2,Alpha,B.
      lines.push_back(n.number == 1 ? "1," + FormatInteger(kNetworkTaveloNet) + "," +
                                          kOwnNetworkName + "," + n.letter
                                    : FormatInteger(n.number) + "," +
                                          FormatInteger(static_cast<int32_t>(n.type)) + "," +
                                          n.name + "," + n.letter);
    }
    out.push_back({kNetworkListFile, JoinLines(lines), 0644, Place::kData});
  }
  // NET.<n> holds the network programs' link and session passwords.
  for (const auto& [n, net] : nets) {
    std::vector<std::string> lines;
    // The blanks a source may have around the equals sign are not written: systemid = 12 becomes
    // systemid=12. Unkeyed lines go out as they were quoted.
    for (const NetLine& l : net.lines) lines.push_back(l.keyed ? l.key + "=" + l.value : l.value);
    out.push_back({NetKeyFileName(n), JoinLines(lines), 0600, Place::kData});
  }
  for (const auto& [n, g] : gateways) {
    // Both parts are known to be present, since CheckTextSections reports a gateway that lacks
    // either and the function has then already returned.
    std::vector<std::string> lines{g.address + "*" + FormatInteger(static_cast<int32_t>(g.network))};
    lines.insert(lines.end(), g.more.begin(), g.more.end());
    out.push_back({GatewayFileName(n), JoinLines(lines), 0644, Place::kData});
  }
  if (!databases.empty()) out.push_back({kDatabaseConfigFile, EncodeRecords(databases), 0644});
  if (!groups.empty()) out.push_back({kDatabaseGroupFile, EncodeRecords(groups), 0644});
  if (!doors.empty()) out.push_back({kDoorConfigFile, EncodeRecords(doors), 0644});
  if (!quickval.empty()) out.push_back({kQuickValidationFile, EncodeRecords(quickval), 0644});
  if (!events.empty()) {
    // EncodeRecords takes a map of plain records, so the line numbers and flags gathered during
    // reading are dropped here.
    std::map<int, EventEntry> entries;
    for (const auto& [n, e] : events) entries[n] = e.entry;
    out.push_back({kEventsFile, EncodeRecords(entries), 0644});
  }
  if (!panelKeys.empty()) out.push_back({kControlPanelFile, EncodeRecords(panelKeys), 0644});
  return true;
}

// files maps a file name to its bytes, and the names must be spelled as the compiler writes them.
// Whatever is absent is passed over, so a partial set gives a partial source.
std::string DumpSource(const std::map<std::string, std::string>& files) {
  std::string out = "# Quorim configuration, compiled by tconfig into the files of the main\n"
                    "# and data directories. Edit, then run: tconfig compile\n";
  if (auto it = files.find(kMainConfigFile); it != files.end()) {
    MainConfig m;
    out += "\n[main]\n";
    if (!DecodePadded(MainConfig::Layout(), it->second, 0, m))
      out += "# MAIN.CFG was shorter than one record; missing bytes read as zero\n";
    DumpFields(MainConfig::Layout(), m, out);
  }
  if (auto it = files.find(kChannelConfigFile); it != files.end()) {
    const std::string& b = it->second;
    // Rounds up so that an incomplete last record still counts: with records of 100 bytes, 250
    // bytes give (250 + 99) / 100 = 3.
    size_t n = (b.size() + kChannelConfigSize - 1) / kChannelConfigSize;
    for (size_t i = 0; i < n; ++i) {
      // Channels that hold nothing but zeros are written too, unlike the records handled by
      // DumpRecords, so every channel in the file has its section to edit.
      ChannelConfig c;
      out += "\n[channel " + std::to_string(i + 1) + "]\n";
      if (!DecodePadded(ChannelConfig::Layout(), b, i * kChannelConfigSize, c))
        out += "# this record was cut short; missing bytes read as zero\n";
      DumpFields(ChannelConfig::Layout(), c, out);
    }
  }
  DumpRecords<DatabaseDefinition>(files, kDatabaseConfigFile, "database", out);
  DumpRecords<DatabaseGroup>(files, kDatabaseGroupFile, "group", out);
  DumpRecords<DoorEntry>(files, kDoorConfigFile, "door", out);
  DumpRecords<QuickValidationProfile>(files, kQuickValidationFile, "quickval", out);
  if (auto it = files.find(kEventsFile); it != files.end()) DumpEvents(it->second, out);
  if (auto it = files.find(kControlPanelFile); it != files.end()) DumpPanelKeys(it->second, out);
  if (auto it = files.find(kColorTableFile); it != files.end()) {
    ColorTable t;
    out += "\n[colors]\n# code = intensity foreground background\n";
    if (!DecodePadded(ColorTable::Layout(), it->second, 0, t))
      out += "# COLOR.CFG was short; missing entries read as zero\n";
    for (int code = 1; code <= kColorCodes; ++code) {
      ColorEntry e = t.Entry(code);
      const std::string stored = std::to_string(e.intensity) + " " +
                                 std::to_string(e.foreground) + " " + std::to_string(e.background);
      // What the compiler would refuse is written as the nearest colour it takes.
      const int intensity = e.intensity == 1 ? 1 : 0;  // the output sends bold for 1 only
      // Values are brought to the end of the range they passed: a stored 9 becomes 7 and a stored
      // -1 becomes 0. If this or the intensity differs from the record, the comment below shows
      // all three stored numbers.
      const int foreground = std::clamp<int>(e.foreground, 0, 7);
      const int background = std::clamp<int>(e.background, 0, 7);
      const std::string near = std::to_string(intensity) + " " + std::to_string(foreground) + " " +
                               std::to_string(background);
      if (near != stored) out += "# colour " + std::to_string(code) + " was stored as " + stored + "\n";
      out += std::to_string(code) + " = " + near + "\n";
    }
  }
  if (auto it = files.find(kArchiverTableName); it != files.end()) DumpArchivers(it->second, out);
  if (auto it = files.find(kNetworkListFile); it != files.end()) DumpNetworkList(it->second, out);
  // Numeric order, as the programs number the networks.
  std::map<int, const std::string*> nets, gateways;
  for (const auto& [name, bytes] : files) {
    // The name must also equal the compiler's own spelling, as NumberedName accepts any letter
    // case. Two names differing only in case would otherwise claim the same number. The stored
    // pointers refer into files, which outlives them.
    if (int n = NumberedName(name, "NET."); n != 0 && name == NetKeyFileName(n)) nets[n] = &bytes;
    if (int n = NumberedName(name, "GATEWAY."); n != 0 && name == GatewayFileName(n))
      gateways[n] = &bytes;
  }
  for (const auto& [n, bytes] : nets) DumpNetKeys(n, *bytes, out);
  for (const auto& [n, bytes] : gateways) {
    // An empty file has no first line to take an address and network from, so it is reported as a
    // comment and no section is opened that would lack both keys.
    if (bytes->empty()) {
      out += "\n# GATEWAY." + std::to_string(n) + " is empty: network " + std::to_string(n) +
             " has no gateway\n";
      continue;
    }
    DumpGateway(n, *bytes, out);
  }
  return out;
}

}  // namespace quorim::tconfig
