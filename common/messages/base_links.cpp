/*
 * Reads, searches and edits the links between message bases and network areas, each stored twice:
 * as a fixed-size record in the network's file and as a text line in the base's file.
 * ParseNetworkLinks and EncodeNetworkLink translate between the two record layouts and
 * NetworkLink, so the code around them handles one type. The network type alone picks the layout,
 * and nothing in the file records it, so a given file needs the same type on every call. Adding
 * and removing both change the record file first and the text file second; an error from the
 * second step means the first is already done.
 */
#include "common/messages/base_links.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/base/numbers.h"
#include "common/base/text_util.h"
#include "common/messages/message_store.h"
#include "common/records/shared_file.h"

namespace quorim {

const rec::Layout<NetworkSubLink>& NetworkSubLink::Layout() {
  using L = NetworkSubLink;
  // Built once, on the first call, and shared after that. The fields cover bytes 0-7, 8-11 and
  // 12-15, which fills the 16-byte record without gaps.
  static const rec::Layout<L> l{"NetworkSubLink", kNetworkSubLinkSize, {
      {"baseName", 0, 8, &L::baseName},
      {"subNumber", 8, 4, &L::subNumber},
      {"networkValidation", 12, 4, &L::networkValidation},
  }};
  return l;
}

const rec::Layout<NetworkTagLink>& NetworkTagLink::Layout() {
  using L = NetworkTagLink;
  // 8 + 80 + 4 = 92 bytes, again without gaps; a field added or resized here has to go with a new
  // kNetworkTagLinkSize.
  static const rec::Layout<L> l{"NetworkTagLink", kNetworkTagLinkSize, {
      {"baseName", 0, 8, &L::baseName},
      {"areaTag", 8, 80, &L::areaTag},
      {"networkValidation", 88, 4, &L::networkValidation},
  }};
  return l;
}

bool UsesSubLinks(int networkType) { return networkType == 1 || networkType == 5; }

size_t NetworkLinkRecordSize(int networkType) {
  return UsesSubLinks(networkType) ? kNetworkSubLinkSize : kNetworkTagLinkSize;
}

std::string NetworkLinkFileName(int network) { return "DBNETCFG." + FormatInteger(network); }
std::string SubHostFileName(int32_t sub) { return "TT" + FormatInteger(sub) + ".NET"; }

std::vector<NetworkLink> ParseNetworkLinks(std::span<const uint8_t> bytes, int networkType) {
  std::vector<NetworkLink> out;
  const size_t size = NetworkLinkRecordSize(networkType);
  // With 16-byte records and 39 bytes, records are taken at 0 and 16; at 32 the test 32 + 16 <= 39
  // fails, so the last 7 bytes are never decoded.
  for (size_t pos = 0; pos + size <= bytes.size(); pos += size) {
    NetworkLink link;
    if (UsesSubLinks(networkType)) {
      NetworkSubLink r;
      rec::Decode(NetworkSubLink::Layout(), bytes.subspan(pos, size), r);
      link.baseName = r.baseName;
      link.subNumber = r.subNumber;
      link.networkValidation = r.networkValidation;
    } else {
      NetworkTagLink r;
      rec::Decode(NetworkTagLink::Layout(), bytes.subspan(pos, size), r);
      link.baseName = r.baseName;
      link.areaTag = r.areaTag;
      link.networkValidation = r.networkValidation;
    }
    out.push_back(std::move(link));
  }
  return out;
}

std::vector<uint8_t> EncodeNetworkLink(const NetworkLink& link, int networkType) {
  if (UsesSubLinks(networkType)) {
    NetworkSubLink r{ToUpperAscii(link.baseName), link.subNumber, link.networkValidation};
    return rec::EncodeNew(NetworkSubLink::Layout(), r);
  }
  // The tag is cut to the 80 bytes its field has. A sub number has no place in this layout and is
  // dropped, just as a tag is in the other one.
  NetworkTagLink r{ToUpperAscii(link.baseName), link.areaTag.substr(0, 80),
                   link.networkValidation};
  return rec::EncodeNew(NetworkTagLink::Layout(), r);
}

namespace {

// A view, not a copy: the bytes are valid only as long as the string behind s.
std::span<const uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Accepts a directory with or without its final "/", since dataDir carries one and databaseDir
// does not. An empty text stays empty, so it still means the current directory.
std::string Dir(const std::string& d) {
  return d.empty() || d.back() == '/' ? d : d + "/";
}

// Compares the area only, not the base name, so removing a link drops each record of that area in
// the network's file. Tags match with case here, without trailing blanks.
bool SameLink(const NetworkLink& a, const NetworkLink& b, int networkType) {
  if (UsesSubLinks(networkType)) return a.subNumber == b.subNumber;
  return TrimRight(a.areaTag) == TrimRight(b.areaTag);
}

std::string LinkKey(const NetworkLink& link, int networkType) {
  return UsesSubLinks(networkType) ? FormatInteger(link.subNumber)
                                   : std::string(TrimRight(link.areaTag));
}

// Removes path; a file that is not there is no error.
IoStatus RemoveIfThere(const std::string& path) {
  if (unlink(path.c_str()) == 0 || errno == ENOENT) return IoStatus::Ok();
  return IoStatus::Fail(errno, "remove", path);
}

}  // namespace

IoStatus ReadNetworkLinks(const std::string& dataDir, int network, int networkType,
                          std::vector<NetworkLink>& out) {
  out.clear();
  std::string bytes;
  IoStatus s = ReadFile(SharedFilePath(Dir(dataDir), NetworkLinkFileName(network)), bytes);
  // A network without a file has no links, which is a success; after other errors out is left
  // empty.
  if (!s) return s.error == ENOENT ? IoStatus::Ok() : s;
  out = ParseNetworkLinks(Bytes(bytes), networkType);
  return IoStatus::Ok();
}

// The first match in file order wins. Tag links all carry sub number 0, so this lookup tells links
// apart only in a list of sub links.
std::optional<NetworkLink> FindLinkBySub(const std::vector<NetworkLink>& links, int32_t sub) {
  for (const NetworkLink& l : links) {
    if (l.subNumber == sub) return l;
  }
  return std::nullopt;
}

std::optional<NetworkLink> FindLinkByTag(const std::vector<NetworkLink>& links,
                                         std::string_view tag, bool ignoreCase) {
  const std::string want = ignoreCase ? ToLowerAscii(TrimRight(tag)) : std::string(TrimRight(tag));
  for (const NetworkLink& l : links) {
    std::string have(TrimRight(l.areaTag));
    if (ignoreCase) have = ToLowerAscii(have);
    // Sub links have an empty areaTag; without the first test a blank tag would match one of them.
    if (!have.empty() && have == want) return l;
  }
  return std::nullopt;
}

std::optional<NetworkLink> FindLinkByBase(const std::vector<NetworkLink>& links,
                                          std::string_view baseName) {
  const std::string want = ToUpperAscii(TrimRight(baseName));
  for (const NetworkLink& l : links) {
    if (ToUpperAscii(TrimRight(l.baseName)) == want) return l;
  }
  return std::nullopt;
}

std::optional<std::string> MakeLinkBaseName(std::string_view key,
                                            const std::vector<std::string>& taken) {
  std::string name;
  for (char c : key) {
    if (c != '.') name += c;
  }
  // The cut comes after the dots are gone, so "comp.lang.cpp" gives "COMPLANG" and not "COMPLAN".
  // isTaken below compares against upper-case text and relies on this conversion.
  name = ToUpperAscii(name.substr(0, 8));
  auto isTaken = [&](const std::string& n) {
    return std::any_of(taken.begin(), taken.end(),
                       [&](const std::string& t) { return ToUpperAscii(TrimRight(t)) == n; });
  };
  if (!IsSafeDatabaseName(name)) return std::nullopt;
  if (!isTaken(name)) return name;
  // Decision: after the 98th name is also taken the link is refused, instead
  // of two bases sharing one set of files.
  for (int i = 1; i <= 98; ++i) {
    // Six characters plus at most two digits stay within the 8 bytes of the record's name field. A
    // shorter name keeps all its characters: "TECH" becomes "TECH1".
    std::string next = name.substr(0, 6) + FormatInteger(i);
    if (!isTaken(next)) return next;
  }
  return std::nullopt;
}

IoStatus AddNetworkLink(const std::string& dataDir, const std::string& databaseDir, int network,
                        int networkType, const NetworkLink& link) {
  const std::string base = ToUpperAscii(TrimRight(link.baseName));
  // The base name becomes part of a file name below, so it is checked before either file is
  // opened.
  if (!IsSafeDatabaseName(base)) return IoStatus::Fail(EINVAL, "link the base", base);
  std::string key = LinkKey(link, networkType);
  // The key is written as one line of the .NET file; a line break inside it would start a second
  // line that reads as another network's entry.
  if (key.find_first_of("\r\n") != std::string::npos) {
    return IoStatus::Fail(EINVAL, "link the area", key);
  }
  const std::string cfg = SharedFilePath(Dir(dataDir), NetworkLinkFileName(network));
  {
    // Records go after the last whole one, so a cut-short tail is overwritten
    // instead of shifting every later record.
    File f;
    if (IoStatus s = OpenShared(cfg, Access::kReadWrite, Create::kIfMissing, f); !s) return s;
    const size_t size = NetworkLinkRecordSize(networkType);
    const int64_t length = std::max<int64_t>(FileSize(cfg), 0);
    // Integer division rounds down to a record boundary: 39 bytes with 16-byte records give 39 /
    // 16 * 16 = 32, the end of the second record.
    const int64_t at = length / static_cast<int64_t>(size) * static_cast<int64_t>(size);
    if (IoStatus s = WriteAt(f.fd(), at, EncodeNetworkLink(link, networkType), cfg); !s) return s;
  }
  File net;
  const std::string netPath = SharedFilePath(Dir(databaseDir), base + ".NET");
  if (IoStatus s = OpenForAppend(netPath, net); !s) return s;
  return AppendOnce(net.fd(), Bytes(FormatInteger(network) + "=" + key + "\r\n"), netPath);
}

// The link needs both its base name and its sub number or tag: the area selects the records, while
// the base name selects the .NET file.
IoStatus RemoveNetworkLink(const std::string& dataDir, const std::string& databaseDir,
                           int network, int networkType, const NetworkLink& link,
                           bool removeNetFile) {
  const std::string base = ToUpperAscii(TrimRight(link.baseName));
  if (!IsSafeDatabaseName(base)) return IoStatus::Fail(EINVAL, "unlink the base", base);
  const std::string cfg = SharedFilePath(Dir(dataDir), NetworkLinkFileName(network));
  std::vector<NetworkLink> links;
  if (IoStatus s = ReadNetworkLinks(dataDir, network, networkType, links); !s) return s;
  // Without this test, removing from a network that has no record file would go on to write an
  // empty one.
  if (FileSize(cfg) >= 0) {
    std::string kept;
    for (const NetworkLink& l : links) {
      if (SameLink(l, link, networkType)) continue;
      std::vector<uint8_t> b = EncodeNetworkLink(l, networkType);
      kept.append(b.begin(), b.end());
    }
    if (IoStatus s = RewriteFile(cfg, kept); !s) return s;
  }

  const std::string netPath = SharedFilePath(Dir(databaseDir), base + ".NET");
  std::string bytes;
  IoStatus rs = ReadFile(netPath, bytes);
  if (!rs) return rs.error == ENOENT ? IoStatus::Ok() : rs;
  std::string kept;
  for (const std::string& line : SplitLines(bytes)) {
    size_t eq = line.find('=');
    // Lines without "=" are not carried over, so they disappear at the first rewrite and do not
    // keep the file alive.
    if (eq == std::string::npos) continue;
    if (ParseLeadingInteger(line.substr(0, eq)) == network) continue;
    kept += line + "\r\n";
  }
  if (removeNetFile || kept.empty()) return RemoveIfThere(netPath);
  return RewriteFile(netPath, kept);
}

}  // namespace quorim
