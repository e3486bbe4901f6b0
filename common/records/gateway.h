// GatewayEntry: the first line of GATEWAY.<n> in the data directory says
// through which gateway network n is reached: the gateway system's address,
// "*", and the number of the network the gateway sits in (the carrier).
// Other programs read further lines of the file themselves.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace quorim {

struct GatewayEntry {
  std::string address;  // the gateway system's address in the carrier network
  int16_t network = 0;  // the carrier network's number
};

// "GATEWAY.<n>".
std::string GatewayFileName(int n);

// Reads a first line "address*network". The address is the text before the
// last "*", trimmed; the network is read as a number. False (out untouched)
// when the line holds no "*" or no address.
bool ParseGatewayEntry(std::string_view line, GatewayEntry& out);

// Reads GATEWAY.<n> in dataDir: ENOENT when there is none (network n is then
// reached directly), EBADMSG when its first line is not an entry.
IoStatus LoadGatewayEntry(const std::string& dataDir, int n, GatewayEntry& out);

}  // namespace quorim
