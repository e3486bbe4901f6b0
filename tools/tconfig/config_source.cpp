/*
 * Translates between an editable text of [main], [channel N] and [colors] sections and the binary
 * records of three configuration files. CompileSource walks the text line by line, passes main and
 * channel keys to SetField, reads colour lines itself, and encodes the records only when no line
 * failed. DumpSource goes the other way, decoding the files' bytes and printing main and channel
 * fields through DumpFields. The same record layouts drive both directions, so what Quote,
 * FloatText and DumpFields write has to stay in the form that Unquote and SetField accept.
 */
#include "tools/tconfig/config_source.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <type_traits>
#include <variant>

#include "common/channel_config.h"
#include "common/color_table.h"
#include "common/main_config.h"
#include "platform/files.h"
#include "platform/record.h"

namespace quorim::tconfig {
namespace {

constexpr int kMaxChannels = 250;

// Strips blanks at both ends, and a trailing CR so that CR LF lines read like LF ones. The result
// is a view into the caller's text.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Accepts an optional sign and decimal digits only, so "", "-", "12a" and " 5" fail. When a number
// is out of range, v already holds it although the result is false, so test the result before
// using v.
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
    // Stops long before 64 bits overflow: mag is at most 2^40 ahead of each step, and ten times
    // that plus a digit still fits.
    if (mag > 1ull << 40) return false;
  }
  v = neg ? -static_cast<long long>(mag) : static_cast<long long>(mag);
  return v >= lo && v <= hi;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A value as written: quoted (with escapes) or bare (trimmed).
bool Unquote(std::string_view v, std::string& out, std::string& err) {
  // A bare value is taken as it stands, backslashes included; escapes count only after an opening
  // quote. On failure out may hold part of the text.
  out.clear();
  if (v.empty() || v.front() != '"') {
    out.assign(v);
    return true;
  }
  for (size_t i = 1; i < v.size(); ++i) {
    char c = v[i];
    if (c == '"') {
      if (i + 1 != v.size()) {
        err = "text after the closing quote";
        return false;
      }
      return true;
    }
    if (c == '\\') {
      if (i + 1 >= v.size()) break;
      char e = v[++i];
      if (e == '\\' || e == '"') {
        out += e;
      } else if (e == 'x' && i + 2 < v.size() && HexDigit(v[i + 1]) >= 0 &&
                 HexDigit(v[i + 2]) >= 0) {
        // Two hex digits make one byte: \x1B gives 1 * 16 + 11 = 27. The index then moves past
        // both digits.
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

// Writes s bare where Unquote would read it back unchanged, else quoted. Trim would take blanks
// off the ends, and a leading quote would be read as an opening one; quotes and backslashes
// further in do no harm in bare text. An empty string becomes nothing after the equals sign.
std::string Quote(std::string_view s) {
  bool plain = !s.empty() && s.front() != ' ' && s.front() != '"' && s.back() != ' ';
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) plain = false;
  if (s.empty()) return "";
  if (plain) return std::string(s);
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Nine significant digits are enough for a finite float to come back as the same value.
std::string FloatText(float f) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(f));
  return buf;
}

// Sets one field of r from key/value; "" or the reason it cannot.
template <class R>
std::string SetField(const rec::Layout<R>& layout, R& r, std::string_view key,
                     std::string_view raw) {
  // "name.3" addresses the third item of a list field. Positions start at 1, which leaves index 0
  // free to mean that the key had none.
  std::string_view name = key;
  long long index = 0;
  if (auto dot = key.find('.'); dot != std::string_view::npos) {
    name = key.substr(0, dot);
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
  auto number = [&](long long lo, long long hi, long long& v) -> std::string {
    if (ParseInt(value, lo, hi, v)) return "";
    return k + ": \"" + value + "\" is not a number from " + std::to_string(lo) + " to " +
           std::to_string(hi);
  };
  auto text = [&](std::string& dst) -> std::string {
    // The width is compared after unescaping, so \x41 counts as one character.
    if (value.size() > field->width)
      return k + ": text too long (" + std::to_string(value.size()) + " characters, at most " +
             std::to_string(field->width) + ")";
    dst = value;
    return "";
  };
  // field->member holds a pointer to a member of R. The lambda is instantiated for each type it
  // can point to, and the if constexpr chain keeps the branch that fits, so a new kind of field
  // needs handling here and in DumpFields.
  return std::visit(
      [&](auto member) -> std::string {
        using M = std::remove_cvref_t<decltype(r.*member)>;
        constexpr bool kList = std::is_same_v<M, std::vector<int16_t>> ||
                               std::is_same_v<M, std::vector<int32_t>> ||
                               std::is_same_v<M, std::vector<std::string>>;
        // A list needs a position and other types must not have one. Raw bytes are no list here:
        // they are written whole, as one run of hex digits.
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
          if (value == "yes") r.*member = true;
          else if (value == "no") r.*member = false;
          else return k + ": \"" + value + "\" is not yes or no";
        } else if constexpr (std::is_same_v<M, float>) {
          float f = 0;
          // std::from_chars may stop early, hence the check that it reached the end; it also reads
          // "inf" and "nan", which the finite test refuses.
          auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), f);
          if (value.empty() || ec != std::errc() || p != value.data() + value.size() ||
              !std::isfinite(f))
            return k + ": \"" + value + "\" is not a number";
          r.*member = f;
        } else if constexpr (std::is_same_v<M, std::string>) {
          return text(r.*member);
        } else if constexpr (std::is_same_v<M, std::vector<uint8_t>>) {
          if (value.size() % 2 != 0 || value.size() / 2 > field->width)
            return k + ": expected at most " + std::to_string(field->width) + " hex bytes";
          std::vector<uint8_t> bytes;
          for (size_t i = 0; i < value.size(); i += 2) {
            int hi = HexDigit(value[i]), lo = HexDigit(value[i + 1]);
            if (hi < 0 || lo < 0) return k + ": not hex bytes";
            bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
          }
          // Short input is filled up with zero bytes: with a width of 3, "0A" is stored as 0A 00
          // 00.
          bytes.resize(field->width, 0);
          r.*member = bytes;
        } else {
          auto& list = r.*member;
          if (index > static_cast<long long>(field->count))
            return k + ": position above " + std::to_string(field->count);
          // Gives the list its full length before a slot is taken, so items may be set in any
          // order.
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

// Prints the fields in layout order, one line each. Lists get a line per item, with i + 1 as the
// position because keys count from 1; an empty list prints nothing.
template <class R>
void DumpFields(const rec::Layout<R>& layout, const R& r, std::string& out) {
  for (const auto& f : layout.fields) {
    std::visit(
        [&](auto member) {
          using M = std::remove_cvref_t<decltype(r.*member)>;
          const auto& v = r.*member;
          auto line = [&](const std::string& key, const std::string& value) {
            out += key + " = " + value + "\n";
          };
          if constexpr (std::is_same_v<M, int16_t> || std::is_same_v<M, int32_t> ||
                        std::is_same_v<M, uint8_t>) {
            line(f.name, std::to_string(static_cast<long long>(v)));
          } else if constexpr (std::is_same_v<M, bool>) {
            line(f.name, v ? "yes" : "no");
          } else if constexpr (std::is_same_v<M, float>) {
            line(f.name, FloatText(v));
          } else if constexpr (std::is_same_v<M, std::string>) {
            line(f.name, Quote(v));
          } else if constexpr (std::is_same_v<M, std::vector<uint8_t>>) {
            std::string hex;
            char buf[4];
            for (uint8_t b : v) {
              std::snprintf(buf, sizeof buf, "%02X", b);
              hex += buf;
            }
            line(f.name, hex);
          } else {
            for (size_t i = 0; i < v.size(); ++i) {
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
  // A zeroed buffer of full record size lets Decode work on a short file. The result tells whether
  // the record was complete, not whether decoding worked.
  std::vector<uint8_t> buf(layout.size, 0);
  bool whole = offset + layout.size <= bytes.size();
  for (size_t i = 0; i < layout.size && offset + i < bytes.size(); ++i)
    buf[i] = static_cast<uint8_t>(bytes[offset + i]);
  rec::Decode(layout, buf, out);
  return whole;
}

// Says which record the key lines go to. kNone holds before the first header and after a bad one;
// keys met then are errors.
enum class Section { kNone, kMain, kChannel, kColors };

}  // namespace

// The files CompileSource can produce and DumpSource looks up. The list is built on the first call
// and lives until the program ends, so the reference stays valid.
const std::vector<std::string>& CompiledFileNames() {
  static const std::vector<std::string> names{kMainConfigFile, kChannelConfigFile,
                                              kColorTableFile};
  return names;
}

std::string FormatError(const SourceError& e) {
  if (e.line == 0) return e.message;
  return "line " + std::to_string(e.line) + ": " + e.message;
}

// Goes on after a bad line, so one run reports errors from the whole text. They are added behind
// those already in errors, and out is replaced only on success. An empty text succeeds with no
// output files.
bool CompileSource(std::string_view text, std::vector<OutputFile>& out,
                   std::vector<SourceError>& errors) {
  const size_t errorsBefore = errors.size();
  bool haveMain = false, haveColors = false;
  MainConfig main;
  ColorTable colors;
  std::map<int, ChannelConfig> channels;
  Section section = Section::kNone;
  int channel = 0;
  std::set<std::string> seenSections, seenKeys;
  int lineNo = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    ++lineNo;
    auto fail = [&](std::string m) { errors.push_back({lineNo, std::move(m)}); };
    // Comments are recognized only at the start of a line, so a # further on is part of the value.
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      // A lone "[" fails here too, which keeps line.size() - 2 below from wrapping.
      if (line.back() != ']') {
        fail("a section line ends in ']'");
        section = Section::kNone;
        continue;
      }
      std::string_view head = Trim(line.substr(1, line.size() - 2));
      std::string id(head);
      section = Section::kNone;
      if (head == "main") {
        section = Section::kMain;
        haveMain = true;
      } else if (head == "colors") {
        section = Section::kColors;
        haveColors = true;
      } else if (head.substr(0, 8) == "channel ") {
        long long n = 0;
        if (!ParseInt(Trim(head.substr(8)), 1, kMaxChannels, n)) {
          fail("channel number must be from 1 to " + std::to_string(kMaxChannels));
          section = Section::kNone;
          continue;
        }
        channel = static_cast<int>(n);
        // Creates the record even if no key follows, so an empty section still yields a channel
        // with default values.
        channels[channel];
        section = Section::kChannel;
        // Built from the parsed number, so [channel 01] and [channel 1] count as the same section.
        id = "channel " + std::to_string(channel);
      } else {
        fail("unknown section [" + std::string(head) + "] (known: main, channel N, colors)");
        continue;
      }
      if (!seenSections.insert(id).second) fail("section [" + id + "] given twice");
      seenKeys.clear();
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      fail("expected key = value");
      continue;
    }
    std::string_view key = Trim(line.substr(0, eq));
    std::string_view value = Trim(line.substr(eq + 1));
    if (section == Section::kNone) {
      fail("key \"" + std::string(key) + "\" outside any section");
      continue;
    }
    if (!seenKeys.insert(std::string(key)).second) {
      fail("key \"" + std::string(key) + "\" given twice in this section");
      continue;
    }
    std::string err;
    if (section == Section::kMain) {
      err = SetField(MainConfig::Layout(), main, key, value);
    } else if (section == Section::kChannel) {
      err = SetField(ChannelConfig::Layout(), channels[channel], key, value);
    } else {
      long long code = 0;
      if (!ParseInt(key, 1, kColorCodes, code)) {
        err = "unknown key \"" + std::string(key) + "\" (colour codes are 1 to 35)";
      } else {
        long long v[3] = {0, 0, 0};
        const long long hi[3] = {1, 7, 7};
        std::string_view rest = value;
        // Takes one word per round and stops at the first bad one. "1 7" fails in the third round
        // because the missing word is empty, and "0 9 0" in the second because 9 is above 7.
        for (int i = 0; i < 3 && err.empty(); ++i) {
          rest = Trim(rest);
          size_t sp = rest.find_first_of(" \t");
          std::string_view word = rest.substr(0, sp);
          rest = sp == std::string_view::npos ? std::string_view() : rest.substr(sp);
          if (!ParseInt(word, 0, hi[i], v[i]))
            err = "colour " + std::string(key) +
                  ": expected intensity (0-1), foreground (0-7) and background (0-7)";
        }
        if (err.empty() && !Trim(rest).empty())
          err = "colour " + std::string(key) + ": text after the three numbers";
        if (err.empty())
          colors.SetEntry(static_cast<int>(code),
                          {static_cast<int16_t>(v[0]), static_cast<int16_t>(v[1]),
                           static_cast<int16_t>(v[2])});
      }
    }
    if (!err.empty()) fail(err);
  }
  if (errors.size() != errorsBefore) return false;
  out.clear();
  if (haveMain)
    out.push_back({kMainConfigFile, ToBytes(rec::EncodeNew(MainConfig::Layout(), main)), 0600});
  if (!channels.empty()) {
    std::string bytes;
    const int last = channels.rbegin()->first;
    // A record's place in the file is its channel number, so gaps are filled with default records:
    // with only channels 1 and 4 given, four records are written.
    for (int n = 1; n <= last; ++n) {
      auto it = channels.find(n);
      bytes += ToBytes(rec::EncodeNew(ChannelConfig::Layout(),
                                      it == channels.end() ? ChannelConfig{} : it->second));
    }
    out.push_back({kChannelConfigFile, bytes, 0644});
  }
  if (haveColors)
    out.push_back({kColorTableFile, ToBytes(rec::EncodeNew(ColorTable::Layout(), colors)), 0644});
  return true;
}

// Files missing from the map get no section. Notes are written as # lines, which CompileSource
// skips.
std::string DumpSource(const std::map<std::string, std::string>& files) {
  std::string out = "# Quorim configuration, compiled by tconfig into the files of the main\n"
                    "# directory. Edit, then run: tconfig compile\n";
  if (auto it = files.find(kMainConfigFile); it != files.end()) {
    MainConfig m;
    out += "\n[main]\n";
    if (!DecodePadded(MainConfig::Layout(), it->second, 0, m))
      out += "# MAIN.CFG was shorter than one record; missing bytes read as zero\n";
    DumpFields(MainConfig::Layout(), m, out);
  }
  if (auto it = files.find(kChannelConfigFile); it != files.end()) {
    const std::string& b = it->second;
    // Rounds up, so a cut-off last record is still shown: two whole records and one more byte give
    // 3. An empty file gives 0.
    size_t n = (b.size() + kChannelConfigSize - 1) / kChannelConfigSize;
    for (size_t i = 0; i < n; ++i) {
      ChannelConfig c;
      out += "\n[channel " + std::to_string(i + 1) + "]\n";
      if (!DecodePadded(ChannelConfig::Layout(), b, i * kChannelConfigSize, c))
        out += "# this record was cut short; missing bytes read as zero\n";
      DumpFields(ChannelConfig::Layout(), c, out);
    }
  }
  if (auto it = files.find(kColorTableFile); it != files.end()) {
    ColorTable t;
    out += "\n[colors]\n# code = intensity foreground background\n";
    if (!DecodePadded(ColorTable::Layout(), it->second, 0, t))
      out += "# COLOR.CFG was short; missing entries read as zero\n";
    for (int code = 1; code <= kColorCodes; ++code) {
      ColorEntry e = t.Entry(code);
      out += std::to_string(code) + " = " + std::to_string(e.intensity) + " " +
             std::to_string(e.foreground) + " " + std::to_string(e.background) + "\n";
    }
  }
  return out;
}

}  // namespace quorim::tconfig
