/*
 * Turns the texts of NETWORKS.LST and NET.<n> into tables, dropping lines that do not fit instead
 * of failing. BuildNetworkList parses the lines and finds the highest number first, then sizes the
 * table and fills it in a second pass. names and types are indexed by network number with slot 0
 * unused, letters by number minus one. ReadNetKeys loads one NET.<n> file and hands its bytes to
 * ParseNetKeys.
 */
#include "common/records/network_list.h"

#include <algorithm>
#include <cerrno>

#include "common/base/numbers.h"
#include "common/records/shared_file.h"
#include "common/records/system_paths.h"
#include "common/base/text_util.h"

namespace quorim {

// Splits at three commas at most, so "9,5,QWK,a,b" gives the letter "a,b". With fewer commas the
// fields left over stay empty, like the name and letter of "2,1". Without a comma, out is not
// touched.
bool ParseNetworkListLine(std::string_view line, NetworkListEntry& out) {
  std::string_view f[4];
  int n = 0;
  while (n < 3) {
    size_t comma = line.find(',');
    if (comma == std::string_view::npos) break;
    f[n++] = line.substr(0, comma);
    line.remove_prefix(comma + 1);
  }
  if (n == 0) return false;
  f[n] = line;
  out = NetworkListEntry{};
  out.number = ParseLeadingInteger(f[0]);
  // Clamped before narrowing: 65537 becomes 32767, where a plain cast would wrap to 1, the type of
  // TaveloNET.
  out.type = static_cast<int16_t>(std::clamp<int32_t>(ParseLeadingInteger(f[1]), INT16_MIN, INT16_MAX));
  out.name = std::string(Trim(f[2]));
  out.letter = std::string(Trim(f[3]));
  return true;
}

char NetworkList::Letter(int n) const {
  if (n < 1 || n > static_cast<int>(letters.size())) return '\0';
  return letters[static_cast<size_t>(n - 1)];
}

NetworkList BuildNetworkList(std::string_view bytes) {
  NetworkList list;
  std::vector<NetworkListEntry> entries;
  int32_t highest = 1;
  for (std::string_view line : TextLines(bytes)) {
    NetworkListEntry e;
    if (!ParseNetworkListLine(line, e)) continue;
    // Numbers out of range do not grow the table: "1000,3,Far,-" alone leaves count at 1. A line
    // of type 0 does count here, though the second pass leaves its network undefined.
    if (e.number >= 1 && e.number <= kMaxNetworks) highest = std::max(highest, e.number);
    entries.push_back(std::move(e));
  }
  if (entries.empty()) return list;
  list.count = static_cast<int16_t>(highest);
  list.names.assign(static_cast<size_t>(highest) + 1, "");
  list.types.assign(static_cast<size_t>(highest) + 1, 0);
  list.letters.assign(static_cast<size_t>(highest), '\0');
  list.names[1] = kOwnNetworkName;
  list.types[1] = kNetworkTaveloNet;
  list.letters[0] = '-';
  for (const NetworkListEntry& e : entries) {
    // Of several valid lines for one number the last wins; a later line without a positive type is
    // skipped and does not undo an earlier one.
    if (e.number < 1 || e.number > list.count || e.type <= 0) continue;
    char letter = e.letter.empty() ? '-' : ToUpperAscii(e.letter.substr(0, 1))[0];
    if (letter == '\0') letter = '-';  // a NUL would read as "no such network"
    list.letters[static_cast<size_t>(e.number - 1)] = letter;
    if (e.number >= 2) {
      list.types[static_cast<size_t>(e.number)] = e.type;
      list.names[static_cast<size_t>(e.number)] = e.name;
    }
  }
  return list;
}

std::string NetKeyFileName(int n) { return "NET." + FormatInteger(n); }

NetKeys ParseNetKeys(std::string_view bytes, bool anyCase) {
  NetKeys keys;
  // name must be passed in lower case, because anyCase lowers only the line's side of the
  // comparison.
  auto key = [&](std::string_view line, std::string_view name) {
    if (line.size() < name.size()) return false;
    std::string_view head = line.substr(0, name.size());
    return anyCase ? ToLowerAscii(head) == name : head == name;
  };
  for (std::string_view line : TextLines(bytes)) {
    if (key(line, "systemid=")) {
      // 9 here and 7 below are the lengths of the key texts including "="; they must change
      // together with them.
      keys.systemId = ParseLeadingInteger(line.substr(9));
    } else if (key(line, "netdir=")) {
      keys.netDir = ConfigDirectory(line.substr(7));
    }
  }
  return keys;
}

IoStatus ReadNetKeys(const std::string& dataDir, int n, bool anyCase, NetKeys& out) {
  // Reset first, so a caller that reuses out keeps no keys of another network when the file is
  // missing or unreadable.
  out = NetKeys{};
  std::string bytes;
  IoStatus s = ReadFile(SharedFilePath(dataDir, NetKeyFileName(n)), bytes);
  if (!s) return s.error == ENOENT ? IoStatus::Ok() : s;
  out = ParseNetKeys(bytes, anyCase);
  return s;
}

}  // namespace quorim
