// The links between bases and network areas: DBNETCFG.<n> (data directory)
// holds one record per linked base of network n, searched by the network
// programs; <base>.NET (database directory) holds one "n=key" line per
// network of the base, read by the node; TT<sub>.NET (network directory)
// names the host of an own-network sub hosted elsewhere.
//
// The record layout follows the network's type: types 1 (own network) and 5
// (QWK) have 16-byte NetworkSubLink records, every other type 92-byte
// NetworkTagLink records. Rewrites replace the old file by rename, so a
// failure leaves the old file or the new one, never neither.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/record.h"

namespace quorim {

inline constexpr size_t kNetworkSubLinkSize = 16;
inline constexpr size_t kNetworkTagLinkSize = 92;

struct NetworkSubLink {
  std::string baseName;           // 0 s8, upper case
  int32_t subNumber = 0;          // 8: sub, or QWK conference
  int32_t networkValidation = 0;  // 12: 1 = posts wait for a moderator
  static const rec::Layout<NetworkSubLink>& Layout();
};

struct NetworkTagLink {
  std::string baseName;           // 0 s8, upper case
  std::string areaTag;            // 8 s80: echo tag or newsgroup
  int32_t networkValidation = 0;  // 88
  static const rec::Layout<NetworkTagLink>& Layout();
};

// One link of either layout; areaTag is empty for sub links, subNumber 0 for
// tag links.
struct NetworkLink {
  std::string baseName;
  int32_t subNumber = 0;
  std::string areaTag;
  int32_t networkValidation = 0;
};

// Whether network type uses NetworkSubLink records.
bool UsesSubLinks(int networkType);
size_t NetworkLinkRecordSize(int networkType);
// "DBNETCFG.<n>".
std::string NetworkLinkFileName(int network);
// "TT<sub>.NET".
std::string SubHostFileName(int32_t sub);

// The links in a DBNETCFG file's bytes: length / record size records, in
// file order; trailing bytes are ignored.
std::vector<NetworkLink> ParseNetworkLinks(std::span<const uint8_t> bytes, int networkType);
std::vector<uint8_t> EncodeNetworkLink(const NetworkLink& link, int networkType);

// dataDir/DBNETCFG.<n> (missing or empty: no links).
IoStatus ReadNetworkLinks(const std::string& dataDir, int network, int networkType,
                          std::vector<NetworkLink>& out);

// Lookups both ways. Sub numbers compare as numbers; tags and base names as
// the readers of each network program do: tags without trailing blanks
// (ignoring case when asked), base names without trailing blanks, any case.
std::optional<NetworkLink> FindLinkBySub(const std::vector<NetworkLink>& links, int32_t sub);
std::optional<NetworkLink> FindLinkByTag(const std::vector<NetworkLink>& links,
                                         std::string_view tag, bool ignoreCase);
std::optional<NetworkLink> FindLinkByBase(const std::vector<NetworkLink>& links,
                                          std::string_view baseName);

// The base name for a new link of area key: "." removed, the first 8
// characters, upper case, and while taken, the first 6 followed by 1..98.
// nullopt when all of those are taken, or the key gives no safe name.
std::optional<std::string> MakeLinkBaseName(std::string_view key,
                                            const std::vector<std::string>& taken);

// Adds a link: the record to DBNETCFG.<n> and the "n=key" line to
// <base>.NET. key is the sub number in decimal for sub links, else the tag.
IoStatus AddNetworkLink(const std::string& dataDir, const std::string& databaseDir, int network,
                        int networkType, const NetworkLink& link);

// Removes the links of an area from DBNETCFG.<n> (by sub number or tag) and
// network n's line from <base>.NET; the .NET file goes when no line is left
// or removeNetFile is set (a base no other network shares).
IoStatus RemoveNetworkLink(const std::string& dataDir, const std::string& databaseDir,
                           int network, int networkType, const NetworkLink& link,
                           bool removeNetFile);

}  // namespace quorim
