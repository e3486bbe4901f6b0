// Zmodem on the wire: headers (hex, binary CRC-16, binary CRC-32), ZDLE
// escaping and data subpackets. The encoder only builds bytes; the reader
// decodes them from a Line through a 4 KB buffer filled by reads of up to
// 4 KB, and every wait goes through the line's time-outs (Clock()).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/line.h"

namespace quorim::xfer::zm {

constexpr uint8_t kZpad = '*';
constexpr uint8_t kZdle = 0x18;  // also CAN
constexpr uint8_t kZbin = 'A';
constexpr uint8_t kZhex = 'B';
constexpr uint8_t kZbin32 = 'C';

enum FrameType : int {
  kZrqinit = 0, kZrinit = 1, kZsinit = 2, kZack = 3, kZfile = 4, kZskip = 5, kZnak = 6,
  kZabort = 7, kZfin = 8, kZrpos = 9, kZdata = 10, kZeof = 11, kZferr = 12, kZcrc = 13,
  kZchallenge = 14, kZcompl = 15, kZcan = 16, kZfreecnt = 17, kZcommand = 18, kZstderr = 19,
};

// Frame ends (after ZDLE).
constexpr uint8_t kZcrce = 'h';  // end of frame, header follows
constexpr uint8_t kZcrcg = 'i';  // frame continues, no answer
constexpr uint8_t kZcrcq = 'j';  // frame continues, ZACK expected
constexpr uint8_t kZcrcw = 'k';  // end of frame, ZACK expected

// ZRINIT capability flags (in data byte 3, "ZF0").
constexpr uint8_t kCanFdx = 0x01;
constexpr uint8_t kCanOvio = 0x02;
constexpr uint8_t kCanFc32 = 0x20;
constexpr uint8_t kEscCtl = 0x40;

// A header: a type and four data bytes. data[0] is ZP0, the lowest byte
// of a position (and ZF3 of a flags header); data[3] is ZP3 / ZF0.
struct Header {
  int type = 0;
  uint8_t data[4] = {0, 0, 0, 0};

  static Header At(int type, uint32_t position);
  uint32_t position() const;
  uint8_t zf0() const { return data[3]; }
};

// The ZFILE subpacket from a peer: the name before the first NUL and the
// decimal length after it (0 when missing). False without a NUL.
bool ParseFileInfo(const std::string& subpacket, std::string* name, int64_t* length);

class Encoder {
 public:
  // With escape_control every control character (and its high-bit form)
  // is escaped, as a receiver asks with ESCCTL.
  void set_escape_control(bool on);

  // "**" ZDLE "B", hex digits, CR LF, XON unless ZFIN or ZACK.
  void Hex(const Header& h, std::string& out);
  // "*" ZDLE "A" (CRC-16) or "C" (CRC-32), escaped bytes.
  void Binary(const Header& h, bool crc32, std::string& out);
  // Escaped data, ZDLE, frame end, escaped CRC of data + frame end.
  void Subpacket(const uint8_t* data, size_t n, uint8_t frame_end, bool crc32, std::string& out);
  // One byte with the escape rules (0x10, 0x11, 0x13, 0x18 and their
  // high-bit forms; CR / 0x8D after '@' / 0xC0).
  void Escape(uint8_t b, std::string& out);

 private:
  bool MustEscape(uint8_t b) const;
  bool escape_control_ = false;
  uint8_t last_sent_ = 0;
};

// Results below 0 from the reader.
enum Result : int {
  kTimeout = -1,
  kCarrierLost = -2,
  kCancelled = -3,  // five CAN in a row
  kGarbled = -4,    // a header with a bad CRC or bad digits
  kCrcError = -5,   // a subpacket with a bad CRC
  kBadData = -6,    // a subpacket too long or with a bad escape
};

class Reader {
 public:
  // Byte time-out inside a header or subpacket.
  static constexpr int64_t kByteTimeoutMs = 5000;
  static constexpr size_t kMaxSubpacket = 8192;

  explicit Reader(Line& line) : line_(line) {}

  // Next raw byte, waiting up to timeout_ms (0: only what is there).
  int Raw(int64_t timeout_ms);
  // A byte is in the buffer or waiting on the line.
  bool Waiting();
  // Empties the buffer and what the line holds now, without waiting.
  void Discard();

  // Waits up to timeout_ms for the start of a header and reads it. Returns
  // its type (>= 0) with h and *crc32 (the form, which the data subpackets
  // that follow use), or kTimeout, kCarrierLost, kCancelled, kGarbled.
  int GetHeader(Header* h, bool* crc32, int64_t timeout_ms);

  // Reads one data subpacket into data. Returns the frame end, or
  // kTimeout, kCarrierLost, kCancelled, kCrcError, kBadData.
  int GetSubpacket(std::string* data, bool crc32);

  // Raw reads so far (for the status window's count display).
  int last_read_count() const { return last_read_; }
  // Told the byte count of every raw read.
  void set_read_observer(std::function<void(int)> f) { on_read_ = std::move(f); }

 private:
  int Fill(int64_t timeout_ms);
  // One ZDLE-decoded byte: 0..255, or 0x100 | frame end, or a Result.
  int Decoded(int64_t timeout_ms);
  int HexByte();
  int ReadHex(Header* h);
  int ReadBinary(Header* h, bool crc32);

  Line& line_;
  uint8_t buf_[4096];
  size_t pos_ = 0;
  size_t len_ = 0;
  int last_read_ = 0;
  int cancel_count_ = 0;
  std::function<void(int)> on_read_;
};

}  // namespace quorim::xfer::zm
