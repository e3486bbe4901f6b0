/*
 * Finds the gateway of a network by reading the first line of its numbered file and splitting it
 * into address and carrier number.
 */
#include "common/records/gateway.h"

#include <algorithm>
#include <cerrno>

#include "common/base/numbers.h"
#include "common/records/shared_file.h"
#include "common/base/text_util.h"

namespace quorim {

std::string GatewayFileName(int n) { return "GATEWAY." + FormatInteger(n); }

bool ParseGatewayEntry(std::string_view line, GatewayEntry& out) {
  // Searching from the right lets the address itself hold stars: "a*b*7" gives "a*b" and 7.
  size_t star = line.rfind('*');
  if (star == std::string_view::npos) return false;
  std::string_view address = Trim(line.substr(0, star));
  if (address.empty()) return false;
  out.address = std::string(address);
  // Clamped before the cast, so 40000 becomes 32767 instead of wrapping to a negative number.
  out.network = static_cast<int16_t>(
      std::clamp<int32_t>(ParseLeadingInteger(line.substr(star + 1)), INT16_MIN, INT16_MAX));
  return true;
}

IoStatus LoadGatewayEntry(const std::string& dataDir, int n, GatewayEntry& out) {
  const std::string path = SharedFilePath(dataDir, GatewayFileName(n));
  std::string bytes;
  IoStatus s = ReadFile(path, bytes);
  if (!s) return s;
  std::vector<std::string_view> lines = TextLines(bytes);
  if (lines.empty() || !ParseGatewayEntry(lines.front(), out)) {
    return IoStatus::Fail(EBADMSG, "read the gateway line of", path);
  }
  return s;
}

}  // namespace quorim
