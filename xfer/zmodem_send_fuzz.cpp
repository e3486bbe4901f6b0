// The Zmodem sender against a receiver that answers each of its writes
// with the next answer of the input (ZRINIT with any flags and buffer
// length, ZRPOS anywhere, ZACK, ZSKIP, ZNAK, ZFIN, cancels, noise). The
// oracle: the sender ends, leaves its file untouched, and logs at most
// the one file it was given.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "xfer/fuzz_peer.h"
#include "xfer/zmodem.h"
#include "xfer/zmodem_wire.h"

namespace {

using namespace quorim;
using namespace quorim::xfer;

std::string NextAnswer(fuzz::InputCursor& in) {
  std::string out;
  zm::Encoder enc;
  for (int ops = 0; ops < 8 && !in.done(); ++ops) {
    const uint8_t op = in.Byte();
    static const int kTypes[] = {zm::kZrinit, zm::kZrpos, zm::kZack,  zm::kZskip,
                                 zm::kZnak,   zm::kZfin,  zm::kZferr, zm::kZabort};
    switch (op & 0x03) {
      case 0: {  // a header a receiver sends
        zm::Header h;
        h.type = kTypes[(op >> 2) & 0x07];
        uint32_t v = in.U32();
        if (h.type == zm::kZrpos || h.type == zm::kZack) v %= 9000;  // near the file
        for (int i = 0; i < 4; ++i) h.data[i] = static_cast<uint8_t>(v >> (8 * i));
        if (op & 0x20) enc.Hex(h, out);
        else enc.Binary(h, (op & 0x40) != 0, out);
        break;
      }
      case 1: {  // any header
        zm::Header h = zm::Header::At(in.Byte() % 20, in.U32());
        enc.Hex(h, out);
        break;
      }
      case 2:
        out += in.Bytes(in.Byte() % 24);
        break;
      case 3:
        out += "OO";
        break;
    }
    if (!(op & 0x80)) break;
  }
  return out;
}

std::string Contents(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TestClock clock;
  ScopedTestClock installed(&clock);
  const std::string dir = fuzz::FreshDirectory("zs");
  std::string body(5000, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 131 + (i >> 7));
  const std::string path = dir + "OUT.BIN";
  std::ofstream(path, std::ios::binary) << body;
  fuzz::InputCursor in(data, size);
  fuzz::AnsweringPeer peer([&in] { return NextAnswer(in); });
  StatusView status;
  TransferLog log;
  TransferSession session(peer.engine_line(), status, log);
  ZmodemSend(session, path);
  peer.HangUp();
  if (std::getenv("QUORIM_FUZZ_VERBOSE")) std::fprintf(stderr, "files logged: %zu\n", log.written().size());
  if (log.written().size() > 1) __builtin_trap();
  if (Contents(path) != body) __builtin_trap();
  return 0;
}
