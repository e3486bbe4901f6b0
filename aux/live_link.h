// The files shared with the live link program (TLV), in the control
// directory: CONNECTS.DAT (16-byte LiveLinkStatus records; the first
// record with a non-zero i32 at offset 8 is up, its number less 1 is the
// link), TELECON.<ch> (packets for this channel) and TLV<link>.<ch>
// (packets from it). A LiveLinkPacket is a 50-byte header and the text.
//
// Neither side loses a packet: writers append whole packets with one
// write(), and a reader first takes the file over by renaming it, then
// reads every packet in it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorim::aux {

inline constexpr size_t kLiveLinkHeaderSize = 50;
inline constexpr size_t kLiveLinkStatusSize = 16;

struct LiveLinkPacket {
  int type = 1;             // 1 = a teleconference line
  int room = 0;
  std::string senderName;   // offset 24, s8 (blank when we write)
  int channel = 0;          // offset 40
  std::string handle;       // offset 42, s8
  std::string text;         // the line, colour codes included
};

// The link number CONNECTS.DAT names: 0 = no link (also when record 1 is
// the first that is up, or the bytes hold no whole record that is up).
int LiveLinkNumber(std::string_view connects_dat);

std::string EncodeLiveLinkPacket(const LiveLinkPacket& p);

// Packets from the bytes of a packet file, in order. A header whose
// length is negative or runs past the end stops the reading; what was
// read before stays good. error (when given) says why it stopped early.
std::vector<LiveLinkPacket> DecodeLiveLinkPackets(std::string_view bytes,
                                                  std::string* error = nullptr);

std::string TeleconFileName(int channel);            // "TELECON.<ch>"
std::string LinkFileName(int link, int channel);     // "TLV<link>.<ch>"

// Appends a packet to TLV<link>.<ch> (nothing when the control directory
// does not exist). False when it could not be written.
bool SendLiveLinkPacket(const std::string& control_dir, int link, int channel,
                        const LiveLinkPacket& p);

// Takes TELECON.<ch> over (rename to TELECON.<ch>.TAK, read, delete) and
// returns its packets; a packet the link appends meanwhile lands in a new
// TELECON.<ch> and is read at the next call.
std::vector<LiveLinkPacket> TakeLiveLinkPackets(const std::string& control_dir, int channel);

}  // namespace quorim::aux
