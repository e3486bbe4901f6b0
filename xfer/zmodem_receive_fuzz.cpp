// The Zmodem receiver against a sender that answers each of its frames
// with the next answer of the input: hex and binary headers (CRC-16 and
// CRC-32, any type and position), data subpackets (any data, any frame
// end, a good or a broken CRC) and raw bytes. The oracle: every file the
// receiver logs is on disk with the logged size, and every file it made
// has a safe name in the target directory.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "xfer/fuzz_peer.h"
#include "xfer/zmodem.h"
#include "xfer/zmodem_wire.h"

namespace {

using namespace quorim;
using namespace quorim::xfer;

// One answer: ops until one without the "more" bit (0x80).
std::string NextAnswer(fuzz::InputCursor& in) {
  std::string out;
  zm::Encoder enc;
  for (int ops = 0; ops < 16 && !in.done(); ++ops) {
    const uint8_t op = in.Byte();
    switch (op & 0x07) {
      case 0:
      case 1: {
        zm::Header h = zm::Header::At(in.Byte() % 20, in.U32());
        if ((op & 0x07) == 0) enc.Hex(h, out);
        else enc.Binary(h, (op & 0x08) != 0, out);
        break;
      }
      case 2:
      case 3: {
        const size_t n = in.Byte() * ((op & 0x10) ? 16u : 1u);
        std::string d = in.Bytes(n);
        const uint8_t ends[4] = {zm::kZcrce, zm::kZcrcg, zm::kZcrcq, zm::kZcrcw};
        size_t before = out.size();
        enc.Subpacket(reinterpret_cast<const uint8_t*>(d.data()), d.size(), ends[in.Byte() % 4],
                      (op & 0x08) != 0, out);
        if ((op & 0x07) == 3 && out.size() > before) out.back() ^= 0x01;  // a broken CRC
        break;
      }
      case 4: {  // a file header: ZFILE and its name subpacket
        enc.Binary(zm::Header::At(zm::kZfile, 0), (op & 0x08) != 0, out);
        std::string info = in.Bytes(in.Byte() % 40) + '\0' + std::to_string(in.U32() % 70000);
        enc.Subpacket(reinterpret_cast<const uint8_t*>(info.data()), info.size(), zm::kZcrcw,
                      (op & 0x08) != 0, out);
        break;
      }
      case 5: {  // a data frame at a position, one subpacket
        enc.Binary(zm::Header::At(zm::kZdata, in.U32() % 70000), (op & 0x08) != 0, out);
        std::string d = in.Bytes(in.Byte() * 8u);
        enc.Subpacket(reinterpret_cast<const uint8_t*>(d.data()), d.size(),
                      (op & 0x10) ? zm::kZcrcw : zm::kZcrce, (op & 0x08) != 0, out);
        break;
      }
      case 6:
        out += in.Bytes(in.Byte() % 32);
        break;
      case 7:
        enc.set_escape_control((op & 0x08) != 0);
        break;
    }
    if (!(op & 0x80)) break;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TestClock clock;
  ScopedTestClock installed(&clock);
  const std::string dir = fuzz::FreshDirectory("zr");
  fuzz::InputCursor in(data, size);
  const bool resume = (in.Byte() & 1) != 0;
  fuzz::AnsweringPeer peer([&in] { return NextAnswer(in); });
  StatusView status;
  TransferLog log;
  TransferOptions options;
  options.resume = resume;
  TransferSession session(peer.engine_line(), status, log, options);
  ZmodemReceive(session, dir);
  peer.HangUp();
  if (std::getenv("QUORIM_FUZZ_VERBOSE")) std::fprintf(stderr, "files logged: %zu\n", log.written().size());
  for (const TransferLogLine& l : log.written()) {
    std::error_code ec;
    if (l.path.rfind(dir, 0) != 0) __builtin_trap();
    auto got = std::filesystem::file_size(l.path, ec);
    if (ec || static_cast<int64_t>(got) != l.size) __builtin_trap();
  }
  fuzz::CheckReceivedNames(dir);
  return 0;
}
