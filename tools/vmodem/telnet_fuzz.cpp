/*
 * Runs arbitrary bytes through the telnet codec in both roles; the results are dropped, since only
 * crashes matter.
 */
#include <cstdint>
#include <string>

#include "tools/vmodem/telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (bool server : {true, false}) {
    quorim::vmodem::TelnetCodec codec(server);
    codec.Greeting();
    std::string out, reply;
    codec.Decode(data, size, &out, &reply);
    codec.Encode(data, size);
  }
  return 0;
}
