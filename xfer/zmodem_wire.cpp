/*
 * Turns Zmodem headers and data subpackets into wire bytes and back. The encoder appends to the
 * caller's string and remembers the last byte sent, because whether a CR needs an escape depends
 * on it. On the way in, Fill loads the buffer, Raw hands out single bytes, Decoded undoes the ZDLE
 * escapes, and GetHeader and GetSubpacket build on these and check the CRC. A caller reads a
 * header first and passes the CRC form it reports on to GetSubpacket. The header search and the
 * decoder share one count of CAN bytes in a row.
 */
#include "xfer/zmodem_wire.h"

#include <array>

#include "platform/clock.h"
#include "xfer/crc.h"

namespace quorim::xfer::zm {
namespace {

const char kHexDigits[] = "0123456789abcdef";

// Bytes that are escaped, or may be (CR after '@'), whatever their high bit.
constexpr auto kMayEscape = [] {
  std::array<bool, 256> t{};
  for (int b = 0; b < 256; ++b) {
    int low = b & 0x7F;
    // Must cover every byte MustEscape can pick while escape_control_ is off, since Subpacket
    // copies the others unchecked.
    t[b] = low == 0x10 || low == 0x11 || low == 0x13 || low == 0x18 || low == 0x0D;
  }
  return t;
}();

// Bytes the decoder must look at: ZDLE and the flow-control bytes.
constexpr auto kSpecialIn = [] {
  std::array<bool, 256> t{};
  for (int b = 0; b < 256; ++b) {
    int low = b & 0x7F;
    // ZDLE is matched exactly, so 0x98 is plain data, while 0x91 and 0x93 count as flow control.
    // The fast path in GetSubpacket needs this table to agree with Decoded.
    t[b] = b == kZdle || low == 0x11 || low == 0x13;
  }
  return t;
}();

void PutHex(uint8_t b, std::string& out) {
  out += kHexDigits[b >> 4];
  out += kHexDigits[b & 15];
}

}  // namespace

Header Header::At(int type, uint32_t position) {
  Header h;
  h.type = type;
  h.data[0] = static_cast<uint8_t>(position);
  h.data[1] = static_cast<uint8_t>(position >> 8);
  h.data[2] = static_cast<uint8_t>(position >> 16);
  h.data[3] = static_cast<uint8_t>(position >> 24);
  return h;
}

uint32_t Header::position() const {
  return static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
         static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
}

bool ParseFileInfo(const std::string& sub, std::string* name, int64_t* length) {
  size_t nul = sub.find('\0');
  if (nul == std::string::npos) return false;
  *name = sub.substr(0, nul);
  int64_t v = 0;
  size_t i = nul + 1;
  while (i < sub.size() && sub[i] == ' ') ++i;
  // Stops at the first non-digit, so "120 7" gives 120. The limit is tested before the multiply,
  // which keeps v below about 1.13e16, far from overflow.
  for (; i < sub.size() && sub[i] >= '0' && sub[i] <= '9'; ++i) {
    if (v > (int64_t{1} << 50)) break;  // no file is that long; keep the value sane
    v = v * 10 + (sub[i] - '0');
  }
  *length = v;
  return true;
}

void Encoder::set_escape_control(bool on) { escape_control_ = on; }

bool Encoder::MustEscape(uint8_t b) const {
  uint8_t low = b & 0x7F;
  if (low == 0x10 || low == 0x11 || low == 0x13 || low == 0x18) return true;
  // The mask makes 0xC0 count like '@' and 0x8D like CR.
  if (low == 0x0D && (last_sent_ & 0x7F) == 0x40) return true;
  if (escape_control_ && low < 0x20) return true;
  return false;
}

void Encoder::Escape(uint8_t b, std::string& out) {
  if (MustEscape(b)) {
    out += static_cast<char>(kZdle);
    b ^= 0x40;
  }
  out += static_cast<char>(b);
  // Keeps the byte as it went out, after the XOR, since the CR rule is about what the line sees.
  last_sent_ = b;
}

void Encoder::Hex(const Header& h, std::string& out) {
  out += "**";
  out += static_cast<char>(kZdle);
  out += static_cast<char>(kZhex);
  uint8_t bytes[5] = {static_cast<uint8_t>(h.type), h.data[0], h.data[1], h.data[2], h.data[3]};
  for (uint8_t b : bytes) PutHex(b, out);
  uint16_t crc = Crc16(bytes, 5);
  // High CRC byte first, so ReadHex can run the CRC over all seven bytes and expect 0.
  PutHex(static_cast<uint8_t>(crc >> 8), out);
  PutHex(static_cast<uint8_t>(crc), out);
  out += "\r\n";
  if (h.type != kZfin && h.type != kZack) out += static_cast<char>(0x11);
  last_sent_ = 0x11;
}

void Encoder::Binary(const Header& h, bool crc32, std::string& out) {
  out += static_cast<char>(kZpad);
  out += static_cast<char>(kZdle);
  out += static_cast<char>(crc32 ? kZbin32 : kZbin);
  // The form letter is written without Escape, so it is recorded by hand; otherwise a CR as the
  // first header byte would be judged by an older byte.
  last_sent_ = crc32 ? kZbin32 : kZbin;
  uint8_t bytes[5] = {static_cast<uint8_t>(h.type), h.data[0], h.data[1], h.data[2], h.data[3]};
  for (uint8_t b : bytes) Escape(b, out);
  if (crc32) {
    uint32_t crc = Crc32(bytes, 5);
    // CRC-32 goes low byte first, CRC-16 high byte first; the reader's remainder checks depend on
    // both orders.
    for (int i = 0; i < 4; ++i) Escape(static_cast<uint8_t>(crc >> (8 * i)), out);
  } else {
    uint16_t crc = Crc16(bytes, 5);
    Escape(static_cast<uint8_t>(crc >> 8), out);
    Escape(static_cast<uint8_t>(crc), out);
  }
}

void Encoder::Subpacket(const uint8_t* data, size_t n, uint8_t frame_end, bool crc32,
                        std::string& out) {
  // Worst case is two bytes for each data byte, two for the frame end and eight for an escaped
  // CRC-32.
  out.reserve(out.size() + 2 * n + 16);
  size_t i = 0;
  while (i < n) {
    // Copy the run of bytes that can never need an escape in one go.
    size_t j = i;
    // With control escaping on, the table is too narrow, so j stays at i and each byte goes
    // through Escape.
    if (!escape_control_) {
      while (j < n && !kMayEscape[data[j]]) ++j;
    }
    if (j > i) {
      out.append(reinterpret_cast<const char*>(data + i), j - i);
      last_sent_ = data[j - 1];
      i = j;
      continue;
    }
    Escape(data[i], out);
    ++i;
  }
  out += static_cast<char>(kZdle);
  out += static_cast<char>(frame_end);
  last_sent_ = frame_end;
  if (crc32) {
    uint32_t reg = Crc32Register(data, n);
    // The CRC covers the unescaped data and the frame end, but not the ZDLE between them.
    reg = Crc32Update(reg, frame_end);
    uint32_t crc = ~reg;
    for (int i = 0; i < 4; ++i) Escape(static_cast<uint8_t>(crc >> (8 * i)), out);
  } else {
    uint16_t crc = Crc16(data, n);
    crc = Crc16Update(crc, frame_end);
    Escape(static_cast<uint8_t>(crc >> 8), out);
    Escape(static_cast<uint8_t>(crc), out);
  }
}

int Reader::Fill(int64_t timeout_ms) {
  // Emptied before the read, so after a failure Raw can't hand out old bytes.
  pos_ = 0;
  len_ = 0;
  int r = line_.Read(buf_, sizeof buf_, timeout_ms);
  if (r < 0) return kCarrierLost;
  // A modem line keeps answering reads after DCD drops: ask it.
  if (r == 0) return line_.Carrier() ? kTimeout : kCarrierLost;
  len_ = static_cast<size_t>(r);
  last_read_ = r;
  if (on_read_) on_read_(r);
  return r;
}

int Reader::Raw(int64_t timeout_ms) {
  if (pos_ >= len_) {
    int r = Fill(timeout_ms);
    if (r <= 0) return r;
  }
  return buf_[pos_++];
}

bool Reader::Waiting() { return pos_ < len_ || line_.InputWaiting() > 0; }

// Reads the line directly rather than through Fill, so the observer and last_read_ don't see the
// dropped bytes.
void Reader::Discard() {
  pos_ = len_ = 0;
  uint8_t tmp[2048];
  while (line_.Read(tmp, sizeof tmp, 0) > 0) {
  }
}

int Reader::GetHeader(Header* h, bool* crc32, int64_t timeout_ms) {
  // The deadline bounds the search for a header start only. Once a form byte is due, each byte
  // gets kByteTimeoutMs, so the call can outlast timeout_ms.
  const int64_t deadline = Clock().MonotonicMs() + (timeout_ms < 0 ? 0 : timeout_ms);
  bool after_pad = false;
  cancel_count_ = 0;
  for (;;) {
    int64_t left = deadline - Clock().MonotonicMs();
    // Past the deadline this still takes bytes that are already there; the search times out only
    // when none is left.
    int c = Raw(left > 0 ? left : 0);
    if (c < 0) return c;
    if (c == kZpad) {
      cancel_count_ = 0;
      after_pad = true;
      continue;
    }
    if (c != kZdle) {
      cancel_count_ = 0;
      after_pad = false;
      continue;
    }
    // Counted even without a pad before it, so a bare run of five CANs cancels.
    if (++cancel_count_ >= 5) return kCancelled;
    if (!after_pad) continue;
    after_pad = false;
    int f = Raw(kByteTimeoutMs);
    // A header that breaks off after its ZDLE is reported as garbled, not as a time-out.
    if (f < 0) return f == kCarrierLost ? f : kGarbled;
    if (f == kZdle) {
      if (++cancel_count_ >= 5) return kCancelled;
      continue;
    }
    cancel_count_ = 0;
    int r;
    if (f == kZhex) {
      *crc32 = false;
      r = ReadHex(h);
    } else if (f == kZbin || f == kZbin32) {
      *crc32 = f == kZbin32;
      r = ReadBinary(h, *crc32);
    } else {
      continue;
    }
    return r;
  }
}

int Reader::HexByte() {
  int v = 0;
  for (int i = 0; i < 2; ++i) {
    int c = Raw(kByteTimeoutMs);
    if (c < 0) return c == kCarrierLost ? c : kGarbled;
    // Drops the high bit, so digits sent with parity are still read.
    c &= 0x7F;
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return kGarbled;
    v = v * 16 + d;
  }
  return v;
}

int Reader::ReadHex(Header* h) {
  uint8_t bytes[7];
  for (uint8_t& b : bytes) {
    int v = HexByte();
    if (v < 0) return v;
    b = static_cast<uint8_t>(v);
  }
  // h is filled only after this check, so a garbled header leaves it unchanged.
  if (Crc16(bytes, 7) != 0) return kGarbled;
  h->type = bytes[0];
  for (int i = 0; i < 4; ++i) h->data[i] = bytes[1 + i];
  // The CR LF (and XON) after a hex header are skipped by the next header
  // search, so nothing that follows is thrown away here.
  return h->type;
}

int Reader::Decoded(int64_t timeout_ms) {
  for (;;) {
    int c = Raw(timeout_ms);
    if (c < 0) return c;
    if (c != kZdle) {
      cancel_count_ = 0;
      // Flow-control bytes are never data: data carries them escaped.
      if ((c & 0x7F) == 0x11 || (c & 0x7F) == 0x13) continue;
      return c;
    }
    if (++cancel_count_ >= 5) return kCancelled;
    for (;;) {
      int d = Raw(timeout_ms);
      if (d < 0) return d;
      if (d == kZdle) {
        if (++cancel_count_ >= 5) return kCancelled;
        continue;
      }
      if ((d & 0x7F) == 0x11 || (d & 0x7F) == 0x13) continue;
      cancel_count_ = 0;
      // Bit 8 sets a frame end apart from data: 'i' (0x69) returns 0x169, while an escaped data
      // byte stays within 0xFF.
      if (d >= kZcrce && d <= kZcrcw) return 0x100 | d;
      if (d == 'l') return 0x7F;
      if (d == 'm') return 0xFF;
      // Accepts 0x40 to 0x5F and 0xC0 to 0xDF, the range that escaped control bytes fall in: 0x50
      // becomes 0x10, 0xD1 becomes 0x91.
      if ((d & 0x60) == 0x40) return d ^ 0x40;
      return kBadData;
    }
  }
}

int Reader::ReadBinary(Header* h, bool crc32) {
  uint8_t bytes[9];
  size_t n = crc32 ? 9 : 7;
  for (size_t i = 0; i < n; ++i) {
    int v = Decoded(kByteTimeoutMs);
    if (v == kCancelled || v == kCarrierLost) return v;
    // A time-out, a bad escape or a frame end inside a header all count as garbled.
    if (v < 0 || v > 0xFF) return kGarbled;
    bytes[i] = static_cast<uint8_t>(v);
  }
  if (crc32) {
    // The value the CRC-32 register holds after a message followed by its own CRC, low byte first.
    if (Crc32Register(bytes, 9) != 0xDEBB20E3u) return kGarbled;
  } else if (Crc16(bytes, 7) != 0) {
    return kGarbled;
  }
  h->type = bytes[0];
  for (int i = 0; i < 4; ++i) h->data[i] = bytes[1 + i];
  return h->type;
}

int Reader::GetSubpacket(std::string* data, bool crc32) {
  data->clear();
  for (;;) {
    int v;
    // Fast path: the run of plain bytes already in the buffer.
    if (pos_ < len_ && !kSpecialIn[buf_[pos_]]) {
      size_t j = pos_;
      while (j < len_ && !kSpecialIn[buf_[j]]) ++j;
      // Checked before the append, so data never grows past the limit; exactly kMaxSubpacket bytes
      // are still accepted.
      if (data->size() + (j - pos_) > kMaxSubpacket) return kBadData;
      data->append(reinterpret_cast<const char*>(buf_ + pos_), j - pos_);
      pos_ = j;
      // A plain byte ends a CAN run here just as it does in Decoded.
      cancel_count_ = 0;
      continue;
    }
    v = Decoded(kByteTimeoutMs);
    if (v < 0) return v == kTimeout ? kTimeout : v;
    if (v <= 0xFF) {
      if (data->size() >= kMaxSubpacket) return kBadData;
      data->push_back(static_cast<char>(v));
      continue;
    }
    uint8_t end = static_cast<uint8_t>(v & 0xFF);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(data->data());
    size_t n = crc32 ? 4 : 2;
    uint8_t check[4];
    for (size_t i = 0; i < n; ++i) {
      int c = Decoded(kByteTimeoutMs);
      if (c == kCancelled || c == kCarrierLost) return c;
      // A time-out or bad escape among the check bytes becomes kCrcError, though during the data
      // each keeps its own code.
      if (c < 0 || c > 0xFF) return kCrcError;
      check[i] = static_cast<uint8_t>(c);
    }
    if (crc32) {
      uint32_t reg = Crc32Register(p, data->size());
      reg = Crc32Update(reg, end);
      // Continues from the register so far, so data, frame end and received CRC are checked as one
      // message.
      reg = Crc32Register(check, 4, reg);
      if (reg != 0xDEBB20E3u) return kCrcError;
    } else {
      uint16_t crc = Crc16(p, data->size());
      crc = Crc16Update(crc, end);
      crc = Crc16(check, 2, crc);
      if (crc != 0) return kCrcError;
    }
    return end;
  }
}

}  // namespace quorim::xfer::zm
