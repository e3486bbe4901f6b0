/*
 * Packs teleconference lines into packets with a fixed 50-byte header and passes them through
 * files in the control directory. Sending encodes one packet and appends it; taking renames the
 * incoming file, reads it, deletes it and decodes what it held. Encoder and decoder have to agree
 * on the header's offsets: its numbers are two bytes, low byte first, and its texts are padded
 * with blanks to eight.
 */
#include "aux/live_link.h"

#include <cstdio>

#include "common/base/file_util.h"
#include "common/base/text_util.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace quorim::aux {

namespace {

// The casts to uint8_t stop a high byte from spreading its sign: FE FF gives -2. The caller must
// have at + 1 inside b.
int16_t I16(std::string_view b, size_t at) {
  return static_cast<int16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}

int32_t I32(std::string_view b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
  return static_cast<int32_t>(v);
}

void PutI16(std::string& b, size_t at, int v) {
  const auto u = static_cast<uint16_t>(static_cast<int16_t>(v));
  b[at] = static_cast<char>(u & 0xFF);
  b[at + 1] = static_cast<char>(u >> 8);
}

void PutText(std::string& b, size_t at, size_t width, std::string_view text) {
  // The text has to be exactly width long here, or the replace would shift the later fields.
  const std::string f = FitLeft(text, width);
  b.replace(at, width, f);
}

std::string Field(std::string_view b, size_t at, size_t width) {
  std::string s(b.substr(at, width));
  // NUL padding is turned to blanks so that it is trimmed like blank padding.
  for (char& c : s)
    if (c == '\0') c = ' ';
  return std::string(TrimRight(s));
}

}  // namespace

int LiveLinkNumber(std::string_view connects) {
  // The division drops a cut-off last record, so the read at offset 8 stays inside the bytes.
  const size_t records = connects.size() / kLiveLinkStatusSize;
  for (size_t r = 0; r < records; ++r) {
    if (I32(connects, r * kLiveLinkStatusSize + 8) != 0) return static_cast<int>(r);
  }
  return 0;
}

std::string EncodeLiveLinkPacket(const LiveLinkPacket& p) {
  std::string b(kLiveLinkHeaderSize, ' ');
  // 32767 is the most a signed two-byte length can hold; the length of a longer text would read
  // back negative or too small.
  const std::string text = p.text.substr(0, 32767);
  PutI16(b, 0, static_cast<int>(text.size()));
  PutText(b, 10, 8, "TELECON");
  PutI16(b, 18, -2);
  PutI16(b, 20, p.type);
  PutI16(b, 22, p.room);
  PutText(b, 24, 8, p.senderName);
  PutText(b, 32, 8, "TELECON");
  PutI16(b, 40, p.channel);
  PutText(b, 42, 8, p.handle);
  return b + text;
}

std::vector<LiveLinkPacket> DecodeLiveLinkPackets(std::string_view bytes, std::string* error) {
  std::vector<LiveLinkPacket> out;
  size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < kLiveLinkHeaderSize) {
      if (error) *error = "truncated packet header";
      break;
    }
    std::string_view h = bytes.substr(at, kLiveLinkHeaderSize);
    const int len = I16(h, 0);
    // The sign is tested before the cast, and the header check above keeps the subtraction from
    // going below zero. With 60 bytes left a length of 10 passes and 11 stops.
    if (len < 0 || bytes.size() - at - kLiveLinkHeaderSize < static_cast<size_t>(len)) {
      if (error) *error = "bad packet length";
      break;
    }
    LiveLinkPacket p;
    p.type = I16(h, 20);
    p.room = I16(h, 22);
    p.senderName = Field(h, 24, 8);
    p.channel = I16(h, 40);
    p.handle = Field(h, 42, 8);
    p.text = std::string(bytes.substr(at + kLiveLinkHeaderSize, static_cast<size_t>(len)));
    out.push_back(std::move(p));
    at += kLiveLinkHeaderSize + static_cast<size_t>(len);
  }
  return out;
}

std::string TeleconFileName(int channel) { return "TELECON." + std::to_string(channel); }

std::string LinkFileName(int link, int channel) {
  return "TLV" + std::to_string(link) + "." + std::to_string(channel);
}

bool SendLiveLinkPacket(const std::string& control_dir, int link, int channel,
                        const LiveLinkPacket& p) {
  const std::string path =
      ResolvePath(JoinPath(control_dir.empty() ? "." : control_dir, LinkFileName(link, channel)));
  if (GetFileSize(path) < 0) return true;  // no control directory
  return AppendToFile(path, EncodeLiveLinkPacket(p));
}

std::vector<LiveLinkPacket> TakeLiveLinkPackets(const std::string& control_dir, int channel) {
  const std::string dir = ResolvePath(control_dir.empty() ? "." : control_dir);
  const std::string path = JoinPath(dir, TeleconFileName(channel));
  // While an old .TAK is there no rename is made, so newer packets wait in the TELECON file for
  // the next call.
  const std::string taken = path + ".TAK";
  // A take-over left by a program that died is read first.
  if (FileSize(taken) < 0 && std::rename(path.c_str(), taken.c_str()) != 0) return {};
  std::string bytes;
  ReadFile(taken, bytes);
  DeleteFileIfPresent(taken);
  return DecodeLiveLinkPackets(bytes);
}

}  // namespace quorim::aux
