// Telnet bytes arrive in reads of any size: decoding them split at any
// points gives exactly what decoding them whole gives. The first two
// input bytes choose the split points.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/vmodem/telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const unsigned seed = data[0] | (data[1] << 8);
  data += 2;
  size -= 2;
  for (bool server : {true, false}) {
    quorim::vmodem::TelnetCodec whole(server), split(server);
    std::string data_whole, reply_whole, data_split, reply_split;
    whole.Decode(data, size, &data_whole, &reply_whole);
    unsigned x = seed;
    for (size_t at = 0; at < size;) {
      x = x * 1103515245u + 12345u;
      size_t n = 1 + (x >> 16) % 7;  // 1..7 bytes a read, a command often cut
      if (n > size - at) n = size - at;
      split.Decode(data + at, n, &data_split, &reply_split);
      at += n;
    }
    if (data_whole != data_split || reply_whole != reply_split) __builtin_trap();
    if (whole.we_binary() != split.we_binary() || whole.they_binary() != split.they_binary())
      __builtin_trap();
    // What is sent out is IAC-escaped (and CR NUL-stuffed for a far side not
    // in binary): a peer in that state decodes it back exactly.
    std::string out = whole.Encode(data, size);
    if (!whole.we_binary()) {
      quorim::vmodem::TelnetCodec peer(!server);
      std::string back, reply;
      peer.Decode(reinterpret_cast<const uint8_t*>(out.data()), out.size(), &back, &reply);
      if (back != std::string(reinterpret_cast<const char*>(data), size)) __builtin_trap();
    }
  }
  return 0;
}
