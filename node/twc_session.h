// The graphical client's packets in a caller's session: receiving and
// serving one packet after its SYN (sign-up, login, file chunk, file
// stream, disconnect), sending a packet, and sending a menu file as one.
#pragma once

#include <cstdint>
#include <string>

#include "node/caller_session.h"

namespace quorim::node {

// How long each part of a received packet may take to arrive.
inline constexpr int64_t kTwcHeaderWaitMs = 3000;
inline constexpr int64_t kTwcPayloadWaitMs = 10000;
inline constexpr int64_t kTwcChecksumWaitMs = 3000;
// The file packets: a chunk's bytes, a stream packet's bytes, the wait for
// the client's answer to a stream packet, the pause before a resend, and
// the failures that end a stream.
inline constexpr size_t kTwcChunkBytes = 1024;
inline constexpr size_t kTwcStreamBytes = 2048;
inline constexpr int64_t kTwcStreamReplyWaitMs = 3000;
inline constexpr int64_t kTwcStreamRetryPauseMs = 2000;
inline constexpr int kTwcStreamFailures = 3;
// A menu file is sent only when shorter than this.
inline constexpr int64_t kTwcMenuFileLimit = 8192;
// Failed packet logins that end the call, as the typed login's tries do.
inline constexpr int kTwcLoginTries = 3;
// Bytes the client answers stream packets with.
inline constexpr uint8_t kTwcAck = 6;
inline constexpr uint8_t kTwcCan = 24;

// mode 0: the SYN has been read from the line: ETB is sent, the rest of
// one packet is received (header within kTwcHeaderWaitMs, payload within
// kTwcPayloadWaitMs, checksum within kTwcChecksumWaitMs, all through the
// clock seam) and served; type gets the packet's type and data its payload,
// or type 0 (data "") when nothing valid arrived or the type is not served
// now (100 and 101 only while nobody is logged in, 104, 105 and 107 only
// while somebody is). A login or sign-up that succeeds leaves ctx.userNumber
// and ctx.currentUser set and ctx.emulation 4 (a sign-up also isNewUser).
// mode 1: sends data as one packet of type (0..255).
// mode 2: sends the file named by data as one packet of type 100 when it
// is shorter than kTwcMenuFileLimit; type becomes 100; larger, missing or
// unreadable files are not sent.
// Nothing is sent without a line (the local console).
void HandleTwcPacket(CallerSession& s, int mode, int& type, std::string& data);

// Why a requested file name is refused; "" for a name that is served:
// one name of the channel's work directory and nothing more.
std::string TwcFileNameRefusal(const std::string& name);

// The random capital letters a packet sign-up's password ends with.
inline constexpr int kTwcPasswordLetters = 7;
// The first character of name (upper case) and kTwcPasswordLetters capital
// letters from the system's cryptographic random source.
std::string NewTwcPassword(const std::string& name);

// Wires the packets into the session: the key source's SYN and the menu
// display's client files.
void InstallTwcHooks(CallerSession& s);

}  // namespace quorim::node
