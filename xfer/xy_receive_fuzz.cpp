// The X/Ymodem and TeLink receiver against a sender that answers each of
// its requests and acknowledgements with the next answer of the input:
// blocks of either length with any number and data (a good check, a
// broken one, a wrong complement), Ymodem and TeLink header blocks, EOT,
// CAN and noise. So the block handling past block 0 (duplicates, numbers
// out of order, short files, the batch end) is reached. The oracle: every
// file the receiver logs is on disk with the logged size, and every file
// it made has a safe name.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "xfer/fuzz_peer.h"
#include "xfer/xy_block.h"
#include "xfer/xymodem.h"

namespace {

using namespace quorim;
using namespace quorim::xfer;

std::string NextAnswer(fuzz::InputCursor& in, uint8_t& next_block) {
  std::string out;
  for (int ops = 0; ops < 8 && !in.done(); ++ops) {
    const uint8_t op = in.Byte();
    auto add = [&out](const std::vector<uint8_t>& b) { out.append(b.begin(), b.end()); };
    switch (op & 0x07) {
      case 0:
      case 1: {  // the next data block, or one numbered by the input
        const bool big = (op & 0x08) != 0;
        uint8_t number = (op & 0x07) == 0 ? next_block++ : in.Byte();
        std::string d = in.Bytes(in.Byte() * (big ? 4u : 1u));
        std::vector<uint8_t> b =
            BuildBlock(big ? kStx : kSoh, number, reinterpret_cast<const uint8_t*>(d.data()),
                       d.size(), big ? 1024 : 128, (op & 0x40) != 0);
        if (op & 0x10) b.back() ^= 0x5A;  // a broken check
        if (op & 0x20) b[2] ^= 0x01;      // a wrong complement
        add(b);
        break;
      }
      case 2: {  // a Ymodem header block (block 0)
        std::string name = in.Bytes(in.Byte() % 32);
        std::vector<uint8_t> hdr = BuildYmodemHeader(name, in.U32() % 5000);
        if (op & 0x08) hdr.assign(hdr.size(), 0);  // the batch end
        add(BuildBlock(kStx, 0, hdr.data(), hdr.size(), 1024, false));
        next_block = 1;
        break;
      }
      case 3: {  // a TeLink header block
        std::vector<uint8_t> hdr = BuildTelinkHeader(in.Bytes(in.Byte() % 16), in.U32() % 5000);
        std::vector<uint8_t> b = BuildBlock(kSyn, 0, hdr.data(), hdr.size(), 128, true);
        add(b);
        next_block = 1;
        break;
      }
      case 4:
        out += static_cast<char>(kEot);
        break;
      case 5:
        out += std::string(1 + (op >> 4) % 3, static_cast<char>(kCan));
        break;
      case 6:
        out += in.Bytes(in.Byte() % 16);
        break;
      case 7: {  // a raw block start with whatever follows
        out += static_cast<char>((op & 0x08) ? kStx : kSoh);
        out += in.Bytes(in.Byte());
        break;
      }
    }
    if (!(op & 0x80)) break;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TestClock clock;
  ScopedTestClock installed(&clock);
  const std::string dir = fuzz::FreshDirectory("xyr");
  fuzz::InputCursor in(data, size);
  const uint8_t how = in.Byte();
  uint8_t next_block = 1;
  fuzz::AnsweringPeer peer([&] { return NextAnswer(in, next_block); });
  StatusView status;
  TransferLog log;
  TransferSession session(peer.engine_line(), status, log);
  XyEngine engine(session);
  const char start = (how & 0x04) ? 'G' : 'C';
  switch (how & 0x03) {
    case 0: engine.Receive(dir + "TARGET.BIN", XyMode::kXmodem, start); break;
    case 1: engine.Receive(dir, XyMode::kYmodem, start); break;
    case 2: engine.Receive(dir, XyMode::kTelink, start); break;
    case 3: engine.ReceiveModem7Batch(dir); break;
  }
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
