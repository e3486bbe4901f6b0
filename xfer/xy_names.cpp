/*
 * Turns path and peer-supplied names into plain file names by string work alone, without looking
 * at the disk. SafeReceivedName builds on XyShortFileName, so the path is gone before single bytes
 * are replaced.
 */
#include "xfer/xy_names.h"

#include <algorithm>

namespace quorim::xfer {

std::string XyShortFileName(const std::string& path) {
  std::string name = path;
  // The separators are cut one after another: "C:\IN\X.EXE" loses "C:" first, then "\IN\".
  for (char sep : {':', '\\', '/'}) {
    size_t at = name.rfind(sep);
    if (at != std::string::npos) name.erase(0, at + 1);
  }
  size_t dot = name.find('.');
  if (dot == std::string::npos) return name;
  std::string ext = name.substr(dot + 1);
  size_t more = ext.find('.');
  if (more != std::string::npos) ext.resize(more);
  return name.substr(0, std::min<size_t>(dot, 8)) + "." + ext.substr(0, 3);
}

std::string SafeReceivedName(const std::string& raw) {
  std::string name = XyShortFileName(raw);
  for (char& c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') c = static_cast<char>(u - 'a' + 'A');
    bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '.';
    if (!ok) c = '_';
  }
  // Tested after the replacement loop, since the short form itself can start with a dot, as
  // ".profile" does.
  if (!name.empty() && (name[0] == '.' || name[0] == '-')) name[0] = '_';
  if (name.empty()) name = "NONAME";
  return name;
}

std::string AlternativeName(const std::string& name, int n) {
  std::string digits = std::to_string(n);
  // A name no longer than the number is replaced whole: "A" with 5 gives "5".
  if (name.size() <= digits.size()) return digits;
  std::string out = name;
  out.replace(out.size() - digits.size(), digits.size(), digits);
  return out;
}

std::string SlashPath(const std::string& path) {
  std::string out = path;
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

}  // namespace quorim::xfer
