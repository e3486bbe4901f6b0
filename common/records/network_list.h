// The networks the system belongs to: NETWORKS.LST in the data directory,
// lines "number,type,name,letter", and the common keys of NET.<n>.
//
// Network 1 always exists as "TaveloNET" of type 1; its line can change only
// its access letter. A network number without a valid line has letter NUL,
// which every listing treats as "no such network".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace quorim {


inline constexpr char kNetworkListFile[] = "NETWORKS.LST";
inline constexpr int kMaxNetworks = 999;
inline constexpr char kOwnNetworkName[] = "TaveloNET";

// Network kinds.
inline constexpr int16_t kNetworkTaveloNet = 1;
inline constexpr int16_t kNetworkUucp = 3;
inline constexpr int16_t kNetworkFidoNet = 4;
inline constexpr int16_t kNetworkQwk = 5;

struct NetworkListEntry {
  int32_t number = 0;  // 1..999
  int16_t type = 0;
  std::string name;
  std::string letter;  // flag letter a caller must hold; "-" or "" = open to all
};

// Splits one line at commas (the last field runs to the end of the line);
// number and type are read as numbers, name and letter trimmed. False when
// the line has no comma at all.
bool ParseNetworkListLine(std::string_view line, NetworkListEntry& out);

struct NetworkList {
  int16_t count = 1;
  std::vector<std::string> names{"", kOwnNetworkName};  // 0..count
  std::vector<int16_t> types{0, kNetworkTaveloNet};     // 0..count
  std::string letters = "-";                            // network n at n - 1

  // The letter of network n ('\0' when undefined or out of range).
  char Letter(int n) const;
  bool Defined(int n) const { return Letter(n) != '\0'; }
};

// The table NETWORKS.LST's bytes give (an empty text gives network 1 only).
NetworkList BuildNetworkList(std::string_view bytes);

// The common keys of NET.<n>.
struct NetKeys {
  std::optional<int32_t> systemId;  // "systemid=", read as a number
  std::optional<std::string> netDir;  // "netdir=", as a directory ending in "/"
};

// "NET.<n>".
std::string NetKeyFileName(int n);

// Reads the keys from NET.<n>'s bytes; later lines win. With anyCase the
// key names match in any case (as the path loader reads them); without, only
// in lower case (as the network listings read "systemid=").
NetKeys ParseNetKeys(std::string_view bytes, bool anyCase);

// Reads NET.<n> in dataDir; a missing or empty file gives no keys.
IoStatus ReadNetKeys(const std::string& dataDir, int n, bool anyCase, NetKeys& out);

}  // namespace quorim
