// Any bytes from the caller's line: the decoder never reads past them, and
// a packet it accepts encodes back to the bytes it consumed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/terminal/twc_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const quorim::TwcDecoded d = quorim::DecodeTwcPacket(in);
  if (d.frame == quorim::TwcFrame::kOk) {
    if (d.consumed > in.size()) abort();
    const std::string again = quorim::EncodeTwcPacket(d.type, d.payload);
    // The two spare header bytes are not read, so they may differ.
    if (again.size() != d.consumed || again.substr(0, 7) != in.substr(0, 7) ||
        again.substr(9) != in.substr(9, d.consumed - 9)) {
      abort();
    }
  } else if (d.consumed != 0 || !d.payload.empty()) {
    abort();
  }
  const auto fields = quorim::SplitTwcFields(in);
  if (fields.size() > quorim::kTwcMaxFields) abort();
  size_t total = 0;
  for (const std::string& f : fields) total += f.size();
  if (total > quorim::kTwcPayloadReadLimit) abort();
  return 0;
}
