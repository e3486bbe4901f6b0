/*
 * Checks the encoder against fixed wire bytes and the reader against what the encoder builds. The
 * reader tests write to one end of a memory line pair and decode from the other, after damaging,
 * cutting or padding the bytes where an error or noise is wanted. Each case gets a new Wire and
 * Encoder, so no CAN count or last sent byte carries over.
 */
#include "xfer/zmodem_wire.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/memory_line.h"

namespace quorim::xfer::zm {
namespace {

// One encoder takes the whole string, so the rule for CR after '@' sees the byte before.
std::string Escaped(const std::string& data, bool ctl = false) {
  Encoder e;
  e.set_escape_control(ctl);
  std::string out;
  for (char c : data) e.Escape(static_cast<uint8_t>(c), out);
  return out;
}

TEST(ZmodemWire, EscapeSet) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"\x10", "\x18P"},         {"\x11", "\x18Q"},          {"\x13", "\x18S"},
      {"\x18", "\x18X"},         {"\x90", "\x18\xd0"},       {"\x91", "\x18\xd1"},
      {"\x93", "\x18\xd3"},      {"\x98", "\x18\xd8"},       {"\r", "\r"},
      {"@\r", "@\x18M"},         {"\xc0\x8d", "\xc0\x18\xcd"}, {"A\r", "A\r"},
      {"\x12\x14\x7f\xff", "\x12\x14\x7f\xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(Escaped(c.in), c.out);
  // Neither byte is escaped by default; with control escaping 0x01 goes out as 0x41 and 0x1f as
  // 0x5f, each after ZDLE.
  EXPECT_EQ(Escaped("\x01\x1f", true), "\x18\x41\x18\x5f");
}

TEST(ZmodemWire, GoldenHexHeaders) {
  Encoder e;
  std::string out;
  Header zrinit;
  zrinit.type = kZrinit;
  zrinit.data[3] = kCanFdx | kCanOvio | kCanFc32;
  e.Hex(zrinit, out);
  // The literal is split after \x18 because 'B' and the digits would otherwise be read as part of
  // the hex escape. The flags 0x01, 0x02 and 0x20 add up to the 23.
  EXPECT_EQ(out, "**\x18" "B0100000023be50\r\n\x11");
  out.clear();
  e.Hex(Header::At(kZrpos, 5000), out);  // position low byte first
  // 5000 is 0x1388, so the digits after type 09 are 88 13 00 00.
  EXPECT_EQ(out, "**\x18" "B0988130000eab4\r\n\x11");
  out.clear();
  e.Hex(Header::At(kZfin, 0), out);  // no XON after ZFIN and ZACK
  EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
}

// Wire bytes through a memory pair into a Reader.
struct Wire {
  // Declared before reader, which keeps a reference to one end and so must be built after the pair
  // and destroyed before it.
  MemoryLinePair pair = MemoryLinePair::Make();
  Reader reader{*pair.b};
  void Send(const std::string& s) { pair.a->Write(s); }
};

TEST(ZmodemWire, HeadersRoundTripInEveryForm) {
  for (int form = 0; form < 3; ++form) {
    Wire w;
    Encoder e;
    std::string out = "garbage\r\n";
    Header h = Header::At(kZdata, 0x18131110u);  // every byte needs escaping
    if (form == 0) e.Hex(h, out);
    else e.Binary(h, form == 2, out);
    w.Send(out);
    Header got;
    bool crc32 = false;
    EXPECT_EQ(w.reader.GetHeader(&got, &crc32, 100), kZdata) << form;
    EXPECT_EQ(got.position(), 0x18131110u);
    EXPECT_EQ(crc32, form == 2);
  }
}

TEST(ZmodemWire, BadHeadersAndCancel) {
  {
    Wire w;
    Encoder e;
    std::string out;
    e.Hex(Header::At(kZrpos, 77), out);
    // Index 6 follows "**", ZDLE, 'B' and two type digits, so it is the first digit of data[0]. 77
    // is 0x4d, and '4' becomes '5', still a valid digit, so only the CRC can refuse it.
    out[6] ^= 0x01;  // a digit of the type
    w.Send(out);
    Header h;
    bool c;
    EXPECT_EQ(w.reader.GetHeader(&h, &c, 100), kGarbled);
  }
  {
    Wire w;
    Encoder e;
    std::string out;
    e.Binary(Header::At(kZeof, 1), false, out);
    out[4] ^= 0x04;
    w.Send(out);
    Header h;
    bool c;
    EXPECT_EQ(w.reader.GetHeader(&h, &c, 100), kGarbled);
  }
  {
    Wire w;
    // The first CAN follows the pad and the second is read as the form byte; both must count for
    // the fifth to cancel.
    w.Send("*\x18\x18\x18\x18\x18");
    Header h;
    bool c;
    EXPECT_EQ(w.reader.GetHeader(&h, &c, 100), kCancelled);
  }
  {
    Wire w;
    Header h;
    bool c;
    EXPECT_EQ(w.reader.GetHeader(&h, &c, 0), kTimeout);
    w.pair.a->Close();
    EXPECT_EQ(w.reader.GetHeader(&h, &c, 10), kCarrierLost);
  }
}

TEST(ZmodemWire, SubpacketsCarryEveryByte) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  all += "@\r@\r\x18\x18\x18\x18\x18\x18";  // CR after '@' and a CAN run inside data
  for (bool crc32 : {false, true}) {
    Wire w;
    Encoder e;
    std::string out;
    e.Subpacket(reinterpret_cast<const uint8_t*>(all.data()), all.size(), kZcrcg, crc32, out);
    // Flow-control bytes sent bare on the line are not data.
    std::string noisy = out.substr(0, 10) + "\x11\x13" + out.substr(10);
    w.Send(noisy);
    std::string got;
    EXPECT_EQ(w.reader.GetSubpacket(&got, crc32), kZcrcg);
    EXPECT_EQ(got, all);
  }
}

TEST(ZmodemWire, SubpacketErrors) {
  std::string data(100, 'x');
  auto run = [&](auto mutate, bool crc32) {
    Wire w;
    Encoder e;
    std::string out;
    e.Subpacket(reinterpret_cast<const uint8_t*>(data.data()), data.size(), kZcrce, crc32, out);
    mutate(out);
    w.Send(out);
    // With the line closed, the cut subpacket ends in kCarrierLost instead of waiting out the byte
    // time-out.
    w.pair.a->Close();
    std::string got;
    return w.reader.GetSubpacket(&got, crc32);
  };
  EXPECT_EQ(run([](std::string& s) { s[50] = 'y'; }, false), kCrcError);
  EXPECT_EQ(run([](std::string& s) { s[50] = 'y'; }, true), kCrcError);
  // 0x01 after ZDLE is neither a frame end nor in the range of escaped bytes.
  EXPECT_EQ(run([](std::string& s) { s[50] = '\x18'; s[51] = '\x01'; }, false), kBadData);
  EXPECT_EQ(run([](std::string& s) { s.replace(20, 5, "\x18\x18\x18\x18\x18"); }, false),
            kCancelled);
  EXPECT_EQ(run([](std::string& s) { s.resize(60); }, false), kCarrierLost);
}

TEST(ZmodemWire, OverlongSubpacketIsBad) {
  Wire w;
  Encoder e;
  // One byte over the limit, so the refusal comes before the frame end is decoded.
  std::string big(Reader::kMaxSubpacket + 1, 'a');
  std::string out;
  e.Subpacket(reinterpret_cast<const uint8_t*>(big.data()), big.size(), kZcrce, false, out);
  // Sends from a second thread, so the reader may meet the data in pieces while it is still being
  // written.
  std::thread t([&] { w.Send(out); });
  std::string got;
  EXPECT_EQ(w.reader.GetSubpacket(&got, false), kBadData);
  w.reader.Discard();
  t.join();
}

}  // namespace
}  // namespace quorim::xfer::zm
