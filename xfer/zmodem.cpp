/*
 * Transfers files by Zmodem in both directions over a session's line, with Receiver and Sender as
 * the two state machines on top of Link, which encodes frames into one output buffer and writes it
 * out. The receiver offers ZRINIT, opens a target for each ZFILE, names the offset it wants by
 * ZRPOS and accepts data only at that offset. The sender streams from there, goes back on a new
 * ZRPOS, and logs a file only when a ZRINIT answers its ZEOF. ZFIN and "OO" close the session, and
 * a partly received file stays on disk.
 */
#include "xfer/zmodem.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "xfer/crc.h"
#include "xfer/names.h"
#include "xfer/zmodem_wire.h"

namespace quorim::xfer {

using namespace zm;  // NOLINT: the wire constants read better unqualified

namespace {

using L = ZmodemLimits;

// Zero gets the blank too, as in "ZRPOS 0". A negative number brings its own sign and follows the
// text directly.
std::string WithNumber(const std::string& text, int64_t n) {
  // A positive number is shown after a blank, as the status window does.
  return text + (n >= 0 ? " " : "") + std::to_string(n);
}

// Anything under a second counts as one full second, so a rate never divides by zero and a tiny
// file does not show an absurd speed: 500 bytes in 200 ms give 500 cps.
double Seconds(int64_t since_ms) {
  int64_t ms = Clock().MonotonicMs() - since_ms;
  return ms < 1000 ? 1.0 : ms / 1000.0;
}

// pwrite may take less than asked, so this loops until all is stored. EINTR is tried again, while
// a result of 0 counts as failure, as it could otherwise loop forever. The offset is explicit and
// the descriptor's own position is not used.
bool WriteAllAt(int fd, const std::string& data, int64_t offset) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t w = ::pwrite(fd, data.data() + done, data.size() - done, offset + done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

// What both directions share: the line, the codec, the output buffer.
class Link {
 public:
  explicit Link(TransferSession& s) : s_(s), in_(s.line) {
    // The observer holds a reference to the session, which therefore has to outlive this object.
    in_.set_read_observer([&s](int n) { s.status.ShowReadCount(n); });
  }

  // The buffer is emptied even when the write fails, so stale frames are not sent again by a later
  // flush.
  bool Flush() {
    bool ok = s_.line.Write(reinterpret_cast<const uint8_t*>(out_.data()), out_.size());
    out_.clear();
    return ok;
  }
  // Writes at once, together with whatever was queued before it, so the order of the frames is
  // kept.
  bool Hex(int type, uint32_t pos) {
    enc_.Hex(Header::At(type, pos), out_);
    return Flush();
  }
  // Only queues. The caller flushes, which lets a header leave in the same write as the subpackets
  // that follow it.
  void QueueBinary(int type, uint32_t pos, bool crc32) {
    enc_.Binary(Header::At(type, pos), crc32, out_);
  }
  // The cancel sequence: eight CAN, eight backspaces.
  void CancelPeer() {
    out_.append(8, '\x18');
    out_.append(8, '\x08');
    out_ += "\r\n";
    Flush();
  }
  void Trace(const std::string& t) { s_.status.Trace(t); }

  TransferSession& s_;
  Reader in_;
  Encoder enc_;
  std::string out_;
};

// ---------------------------------------------------------------- receive

class Receiver : Link {
 public:
  Receiver(TransferSession& s, std::string argument) : Link(s), arg_(std::move(argument)) {}

  bool Run();

 private:
  // What kNextFile means depends on who returns it: from OpenFile the target is open and data may
  // come, from DataLoop the file is complete. kRetry sends Run back to a new ZRINIT; kCancel and
  // kFail end the session.
  enum Outcome { kNextFile, kSkipped, kRetry, kFinished, kCancel, kFail };

  void SendZrinit() {
    Header h;
    h.type = kZrinit;
    h.data[3] = kCanFdx | kCanOvio | kCanFc32;  // buffer length 0: the sender may stream
    enc_.Hex(h, out_);
    Flush();
  }
  // Tells the sender where to continue, which also rejects whatever it sent beyond pos. The header
  // holds 32 bits, so DataLoop compares positions in the same width.
  void SendZrpos(int64_t pos) {
    s_.status.ShowCounters(Side::kReceive, pos / 1024, pos, s_.counters.receive_retries,
                           s_.counters.receive_consecutive);
    s_.status.ShowStatus(Side::kReceive, WithNumber("ZRPOS", pos));
    Hex(kZrpos, static_cast<uint32_t>(pos));
  }
  void Status(const std::string& t) { s_.status.ShowStatus(Side::kReceive, t); }
  // Counts one failed frame or silence; false once a limit is reached.
  bool CountError(bool silence);
  Outcome OpenFile(bool crc32);
  Outcome DataLoop();
  bool FlushWrites();
  void CloseFile();
  // CloseFile also stores what is still buffered, so the partial file holds all bytes accepted so
  // far. With no file open it does nothing, which makes this usable during the handshake as well.
  Outcome Cancelled() {
    CancelPeer();
    CloseFile();
    Status("Cancelled");
    return kCancel;
  }
  Outcome Failed(const std::string& why) {
    CancelPeer();
    CloseFile();
    Status(why);
    return kFail;
  }
  void AnswerZfin() {
    Hex(kZfin, 0);
    // The sender's "OO"; whatever else comes is not ours.
    int seen = 0;
    // One deadline for the whole wait, so stray bytes cannot prolong it. The two letters must be
    // adjacent: "OxOO" counts 1, 0, 1, 2.
    int64_t end = Clock().MonotonicMs() + 2000;
    while (seen < 2) {
      int64_t left = end - Clock().MonotonicMs();
      if (left <= 0) break;
      int c = in_.Raw(left);
      if (c < 0) break;
      seen = c == 'O' ? seen + 1 : 0;
    }
  }

  std::string arg_;
  // -1 means that no file is open; FlushWrites and CloseFile rely on it.
  int fd_ = -1;
  std::string path_;
  // Bytes accepted so far and so the next offset expected. While a file is open it equals wbuf_at_
  // plus the size of wbuf_.
  int64_t pos_ = 0;
  int64_t start_ms_ = 0;
  std::string wbuf_;
  int64_t wbuf_at_ = 0;
  int silences_ = 0;
  int bad_frames_ = 0;
  std::string data_;
};

// Silences and bad frames have separate limits, and DataLoop clears both after a good subpacket,
// so only an unbroken run of failures ends the transfer. The shown total of retries keeps growing.
bool Receiver::CountError(bool silence) {
  s_.counters.receive_retries += 1;
  s_.counters.receive_consecutive += 1;
  int& n = silence ? silences_ : bad_frames_;
  ++n;
  s_.status.ShowCounters(Side::kReceive, pos_ / 1024, pos_, s_.counters.receive_retries,
                         s_.counters.receive_consecutive);
  return n < (silence ? L::kMaxSilences : L::kMaxBadFrames);
}

// Nothing to write counts as success. The buffer is dropped and the offset moved on even after a
// failed write: the caller then ends the transfer, and CloseFile must not try the same data again.
bool Receiver::FlushWrites() {
  if (wbuf_.empty() || fd_ < 0) return true;
  bool ok = WriteAllAt(fd_, wbuf_, wbuf_at_);
  wbuf_at_ += static_cast<int64_t>(wbuf_.size());
  wbuf_.clear();
  return ok;
}

// For files that are being given up, so write and close errors are ignored. The ZEOF case in
// DataLoop closes the file itself because it needs those results.
void Receiver::CloseFile() {
  if (fd_ < 0) return;
  FlushWrites();
  ::close(fd_);
  fd_ = -1;
  path_.clear();
}

bool Receiver::Run() {
  s_.status.ShowProtocol(Side::kReceive, "ZMODEM");
  s_.status.ShowCheck(Side::kReceive, "CRC-16");
  int attempts = 0;
  bool send_zrinit = true;
  for (;;) {
    if (send_zrinit) {
      // Counts the ZRINITs sent without progress. A finished or skipped file sets it back to 0, so
      // a long batch does not use up the limit.
      if (attempts++ >= L::kZrinitAttempts) {
        Status("ZRINIT Timeout");
        return false;
      }
      SendZrinit();
    }
    send_zrinit = true;
    // A fixed end for this wait. Garbled or unknown headers are handled inside it and do not
    // extend it, so the next ZRINIT is not put off by noise.
    int64_t end = Clock().MonotonicMs() + L::kHandshakeWaitMs;
    bool waiting = true;
    while (waiting) {
      if (s_.status.EscapePressed()) return Cancelled(), false;
      int64_t left = end - Clock().MonotonicMs();
      if (left <= 0) break;
      Header h;
      bool crc32 = false;
      int t = in_.GetHeader(&h, &crc32, left);
      Trace("F=" + std::to_string(t) + " ");
      switch (t) {
        case kTimeout:
          waiting = false;
          break;
        case kCarrierLost:
          Status("Carrier Lost");
          return false;
        case kCancelled:
          Cancelled();
          return false;
        // Asks for the header again and keeps listening within the same wait.
        case kGarbled:
          Hex(kZnak, 0);
          break;
        case kZrqinit:
        case kZnak:
          waiting = false;
          break;
        case kZsinit: {
          Status("ZSINIT");
          int r = in_.GetSubpacket(&data_, crc32);
          if (r == kCancelled) return Cancelled(), false;
          if (r >= 0) {
            // The sender may ask for control characters to be escaped. The setting affects the
            // frames this end sends from now on; the text in the subpacket is not used.
            enc_.set_escape_control((h.zf0() & kEscCtl) != 0);
            Hex(kZack, 0);
          } else {
            Hex(kZnak, 0);
          }
          break;
        }
        case kZfile: {
          Status("ZFILE");
          Outcome o = OpenFile(crc32);
          // OpenFile has already answered with ZNAK. Leaving the wait adds a fresh ZRINIT.
          if (o == kRetry) {
            waiting = false;
            break;
          }
          if (o == kSkipped) {
            // The sender goes straight on with its next ZFILE.
            attempts = 0;
            end = Clock().MonotonicMs() + L::kHandshakeWaitMs;
            break;
          }
          if (o == kNextFile) {
            o = DataLoop();
            // The ZRINIT sent on the next turn is more than an invitation: it is the answer to
            // ZEOF by which the sender knows that its file has been stored. After kRetry it
            // answers the sender's new ZRQINIT.
            if (o == kNextFile || o == kRetry) {
              attempts = 0;
              waiting = false;
              break;
            }
          }
          if (o == kFinished) {
            Status("Transfer Complete");
            return true;
          }
          return false;  // kCancel, kFail: the status says why
        }
        case kZfin:
          Status("ZFIN");
          AnswerZfin();
          Status("Transfer Complete");
          return true;
        case kZcommand:
          // Remote commands are never run.
          Hex(kZnak, 0);
          break;
        default:
          Trace("!!!" + std::to_string(t) + " ");
          break;
      }
    }
  }
}

// The file information is a subpacket directly behind the ZFILE header, so it has to be read
// before anything else on the line. On success the file is open and the first ZRPOS has been sent.
Receiver::Outcome Receiver::OpenFile(bool crc32) {
  int r = in_.GetSubpacket(&data_, crc32);
  if (r == kCancelled) return Cancelled();
  if (r == kCarrierLost) {
    Status("Carrier Lost");
    return kFail;
  }
  std::string sent;
  int64_t announced = 0;
  if (r < 0 || !ParseFileInfo(data_, &sent, &announced)) {
    Hex(kZnak, 0);  // the sender repeats its ZFILE
    return kRetry;
  }
  s_.counters.file_total = announced;
  // The announced name is reduced to a usable one before it takes part in building a path.
  std::string name = SafeReceivedName(sent);
  ReceiveTarget t = OpenReceiveTarget(arg_, name, s_.options.resume, announced);
  // An error with one target skips only that file; the sender is told by ZSKIP and the session
  // goes on.
  if (t.kind == ReceiveTarget::kSkip || t.kind == ReceiveTarget::kError) {
    Status(t.kind == ReceiveTarget::kSkip ? "File Exists" : t.error);
    Hex(kZskip, 0);
    return kSkipped;
  }
  fd_ = t.fd;
  path_ = t.path;
  // Above 0 when an existing partial file is continued. An offset of 5000 makes the first ZRPOS
  // ask for 5000 and puts the first write at 5000.
  pos_ = t.offset;
  wbuf_.clear();
  wbuf_at_ = pos_;
  start_ms_ = Clock().MonotonicMs();
  s_.status.ShowFile(Side::kReceive, path_, announced);
  SendZrpos(pos_);
  return kNextFile;
}

// Handles one open file from its first ZRPOS until it is complete or given up. After any damage
// pos_ stays where it is and is sent again, so the file grows without gaps.
Receiver::Outcome Receiver::DataLoop() {
  silences_ = 0;
  bad_frames_ = 0;
  for (;;) {
    if (s_.status.EscapePressed()) return Cancelled();
    Header h;
    bool crc32 = false;
    int t = in_.GetHeader(&h, &crc32, L::kDataSilenceMs);
    Trace("F=" + std::to_string(t) + " ");
    switch (t) {
      case kTimeout:
        Status("Timeout");
        if (!CountError(true)) return Failed("Failed");
        SendZrpos(pos_);
        break;
      case kCarrierLost:
        CloseFile();
        Status("Carrier Lost");
        return kFail;
      case kCancelled:
        return Cancelled();
      case kGarbled:
        if (!CountError(false)) return Failed("Failed");
        SendZrpos(pos_);
        break;
      case kZdata: {
        Status(WithNumber("ZDATA", h.position()));
        // Data for another offset is not read at all. With pos_ = 3072 and a ZDATA at 5120, 2048
        // bytes are missing in between, so the answer is ZRPOS 3072.
        if (h.position() != static_cast<uint32_t>(pos_)) {
          if (!CountError(false)) return Failed("Failed");
          SendZrpos(pos_);
          break;
        }
        if (crc32) s_.status.ShowCheck(Side::kReceive, "CRC-32");
        // Subpackets follow each other without headers until one of them ends the frame.
        for (;;) {
          int fe = in_.GetSubpacket(&data_, crc32);
          if (fe == kCancelled) return Cancelled();
          if (fe == kCarrierLost) {
            CloseFile();
            Status("Carrier Lost");
            return kFail;
          }
          // The damaged subpacket is dropped without moving pos_. Leaving this loop gives up the
          // rest of the frame and waits for a new ZDATA.
          if (fe < 0) {
            Status(fe == kTimeout ? "Timeout" : "CRC Error");
            if (!CountError(false)) return Failed("Failed");
            SendZrpos(pos_);
            break;
          }
          bad_frames_ = 0;
          silences_ = 0;
          s_.counters.receive_consecutive = 0;
          wbuf_ += data_;
          pos_ += static_cast<int64_t>(data_.size());
          if (wbuf_.size() >= L::kWriteChunk && !FlushWrites()) return Failed("Disk Error");
          // These two endings ask for an acknowledgement; the other two do not get one, which
          // keeps a stream going without answers.
          if (fe == kZcrcq || fe == kZcrcw) Hex(kZack, static_cast<uint32_t>(pos_));
          s_.counters.file_cps = (pos_) / Seconds(start_ms_);
          s_.status.ShowCounters(Side::kReceive, pos_ / 1024, pos_, s_.counters.receive_retries,
                                 s_.counters.receive_consecutive);
          s_.status.ShowRate(Side::kReceive, s_.counters.file_cps, Seconds(start_ms_));
          // Both endings close the frame, so a header must come next. After the others another
          // subpacket follows.
          if (fe == kZcrce || fe == kZcrcw) break;
        }
        break;
      }
      case kZeof: {
        Status("ZEOF");
        if (h.position() != static_cast<uint32_t>(pos_)) break;  // stale; the sender repositions
        bool ok = FlushWrites();
        // Copied because path_ is cleared before the log line is written.
        std::string path = path_;
        // A write the kernel deferred can still fail here (a full disk
        // over NFS, a quota): the file is not complete then.
        if (fd_ >= 0 && ::close(fd_) != 0) ok = false;
        fd_ = -1;
        path_.clear();
        // No log line and no ZRINIT follow, so the sender does not take the file as delivered.
        if (!ok) {
          CancelPeer();
          Status("Disk Error");
          return kFail;
        }
        s_.counters.file_cps = pos_ / Seconds(start_ms_);
        s_.LogFile('Z', path, pos_, s_.counters.file_cps, s_.counters.receive_retries, 1024);
        Status("File Complete");
        return kNextFile;
      }
      // The repeated file information is read only to clear it from the line; the target is
      // already open.
      case kZfile: {
        // The sender did not hear our ZRPOS.
        int r = in_.GetSubpacket(&data_, crc32);
        if (r == kCancelled) return Cancelled();
        SendZrpos(pos_);
        break;
      }
      // The end of the session in the middle of a file. The ZFIN is answered properly, but the
      // result is still a failure and nothing is logged.
      case kZfin:
        CloseFile();
        Status("ZFIN");
        AnswerZfin();
        Status("Incomplete");
        return kFail;
      // The sender has started over. The partial file is closed and Run offers a new ZRINIT.
      case kZrqinit:
        CloseFile();
        return kRetry;
      case kZsinit: {
        int r = in_.GetSubpacket(&data_, crc32);
        if (r >= 0) Hex(kZack, 0);
        break;
      }
      default:
        Trace("!!!" + std::to_string(t) + " ");
        break;
    }
  }
}

// ------------------------------------------------------------------- send

class Sender : Link {
 public:
  Sender(TransferSession& s, std::string argument) : Link(s), arg_(std::move(argument)) {}

  bool Run();

 private:
  // kSkipped lets the batch go on with the next file, kFail ends the whole session.
  enum Outcome { kDone, kSkipped, kFail };

  void Status(const std::string& t) { s_.status.ShowStatus(Side::kSend, t); }
  // Taken from the first ZRINIT and again from the one after each file, so changed abilities of
  // the receiver are followed.
  void TakeZrinit(const Header& h) {
    // Low byte first: 0x00, 0x04 gives 1024. Any value other than 0 makes DataPhase wait for an
    // answer after each subpacket it does not end with ZCRCE.
    rxbuflen_ = h.data[0] | (h.data[1] << 8);
    crc32_ = (h.zf0() & kCanFc32) != 0;
    enc_.set_escape_control((h.zf0() & kEscCtl) != 0);
    s_.status.ShowCheck(Side::kSend, crc32_ ? "CRC-32" : "CRC-16");
  }
  bool Handshake();
  Outcome SendFile(const TransferListEntry& f);
  Outcome DataPhase(const TransferListEntry& f);
  bool Finish();
  bool ReadAt(int64_t pos, size_t n, const uint8_t** p);
  void AnswerZcrc(const Header& h);
  // Reacts to a header that arrived while sending. Returns false to stop.
  enum Event { kGoOn, kRepositioned, kStop, kSkip };
  Event OnHeader(int t, const Header& h, int64_t size);
  Event Reposition(int64_t to, int64_t size);
  // Bytes gathered before a streaming write: 16 KB, or a quarter second's
  // worth on a line of known speed, never less than one subpacket.
  size_t FlushBytes() const {
    // Ten bits on the line per byte. 57600 gives 5760 cps and 1440 bytes per write; 19200 would
    // give 480 and is raised to 1100.
    int cps = s_.options.connect_speed / 10;
    if (cps <= 0) return 16384;
    return std::clamp<size_t>(static_cast<size_t>(cps / 4), 1100, 16384);
  }

  std::string arg_;
  int rxbuflen_ = 0;
  bool crc32_ = false;
  int fd_ = -1;
  int64_t pos_ = 0;
  int sublen_ = 1024;
  // Bytes sent since the last reposition. The large start value keeps a file's first ZRPOS from
  // looking like a quick repeat.
  int64_t since_repos_ = 1 << 30;
  bool force_zcrcw_ = false;
  std::vector<uint8_t> ahead_;
  // File offset of the first byte in ahead_; -1 means that the buffer holds nothing usable.
  int64_t ahead_at_ = -1;
  int64_t start_ms_ = 0;
};

// Each attempt sends one ZRQINIT. A timeout or ZNAK moves on to the next attempt, a ZCHALLENGE
// gets its own number back in a ZACK, and other headers are passed over until the deadline.
bool Sender::Handshake() {
  for (int attempt = 0; attempt < L::kZrqinitAttempts; ++attempt) {
    Hex(kZrqinit, 0);
    int64_t end = Clock().MonotonicMs() + L::kHandshakeWaitMs;
    for (;;) {
      if (s_.status.EscapePressed()) {
        CancelPeer();
        Status("Cancelled");
        return false;
      }
      int64_t left = end - Clock().MonotonicMs();
      if (left <= 0) break;
      Header h;
      bool c32;
      int t = in_.GetHeader(&h, &c32, left);
      if (t == kZrinit) {
        TakeZrinit(h);
        return true;
      }
      if (t == kCancelled || t == kCarrierLost) {
        Status(t == kCancelled ? "Cancelled" : "Carrier Lost");
        return false;
      }
      if (t == kTimeout || t == kZnak) break;
      if (t == kZchallenge) Hex(kZack, h.position());
    }
  }
  Status("ZRQINIT Timeout");
  return false;
}

bool Sender::Run() {
  s_.status.ShowProtocol(Side::kSend, "ZMODEM");
  s_.status.ShowCheck(Side::kSend, "CRC-16");
  std::vector<TransferListEntry> files = ReadTransferList(arg_, 99);
  if (!Handshake()) return false;
  for (const auto& f : files) {
    // Empty files are left out. If no file remains, the session is still opened and closed in the
    // regular way.
    if (f.size < 1) continue;
    Outcome o = SendFile(f);
    if (o == kFail) return false;
  }
  return Finish();
}

Sender::Outcome Sender::SendFile(const TransferListEntry& f) {
  s_.counters.send_retries = 0;
  s_.counters.send_consecutive = 0;
  s_.counters.file_total = f.size;
  fd_ = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return kSkipped;
  int64_t size = FileSize(f.path);
  if (size < 1) {
    ::close(fd_);
    fd_ = -1;
    return kSkipped;
  }
  s_.status.ShowFile(Side::kSend, f.path, size);
  Status("ZFILE");
  // The read buffer may still hold the previous file's bytes at the same offsets, so it has to be
  // invalidated here.
  ahead_at_ = -1;
  sublen_ = 1024;
  since_repos_ = 1 << 30;
  start_ms_ = Clock().MonotonicMs();
  // Builds the name, a NUL, the size in decimal, a blank and a second NUL; a size of 1234 makes
  // the second part "1234 ".
  std::string info = ShortFileName(f.path);
  info += '\0';
  info += std::to_string(size);
  info += ' ';
  info += '\0';
  Outcome result = kFail;
  bool got_pos = false;
  for (int attempt = 0; attempt < L::kZfileAttempts && !got_pos; ++attempt) {
    // Header and file information are built again for each attempt, since Flush has emptied the
    // buffer, and leave in one write.
    QueueBinary(kZfile, 0, crc32_);
    enc_.Subpacket(reinterpret_cast<const uint8_t*>(info.data()), info.size(), kZcrcw, crc32_,
                   out_);
    if (!Flush()) break;
    int64_t end = Clock().MonotonicMs() + L::kHandshakeWaitMs;
    bool again = false;
    while (!again && !got_pos) {
      int64_t left = end - Clock().MonotonicMs();
      if (left <= 0) break;
      Header h;
      bool c32;
      int t = in_.GetHeader(&h, &c32, left);
      Trace("id2=" + std::to_string(t) + " ");
      switch (t) {
        case kZrpos:
          // Above 0 when the receiver already holds the beginning. A position past the end is cut
          // to the size, which leads straight to ZEOF without data.
          pos_ = std::min<int64_t>(h.position(), size);
          got_pos = true;
          break;
        case kZskip:
          ::close(fd_);
          fd_ = -1;
          Status("Skipped");
          return kSkipped;
        case kZnak:
        case kTimeout:
          again = true;
          break;
        case kZrinit:
          // A late answer to our ZRQINIT: the receiver has the ZFILE or
          // asks again by ZNAK or silence.
          break;
        case kZcrc:
          AnswerZcrc(h);
          break;
        case kGarbled:
          Hex(kZnak, 0);
          break;
        case kCancelled:
        case kCarrierLost:
          ::close(fd_);
          fd_ = -1;
          Status(t == kCancelled ? "Cancelled" : "Carrier Lost");
          return kFail;
        default:
          break;
      }
    }
  }
  // Without a position the result stays kFail, so an unanswered ZFILE ends the batch instead of
  // moving on to the next file.
  if (!got_pos) {
    Status("ZFILE Timeout");
  } else {
    result = DataPhase(f);
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  return result;
}

void Sender::AnswerZcrc(const Header& h) {
  // The receiver asks for the CRC-32 of the file's first n bytes (0: all).
  uint32_t n = h.position();
  uint32_t reg = 0xFFFFFFFFu;
  uint8_t buf[8192];
  int64_t at = 0;
  for (;;) {
    size_t want = sizeof buf;
    // Shortens the last read: for n = 10000 the reads are 8192 and 1808 bytes, after which nothing
    // is wanted. With n = 0 the loop runs to the end of the file.
    if (n != 0 && at + static_cast<int64_t>(want) > n) want = static_cast<size_t>(n - at);
    if (want == 0) break;
    ssize_t r = ::pread(fd_, buf, want, at);
    if (r <= 0) break;
    reg = Crc32Register(buf, static_cast<size_t>(r), reg);
    at += r;
  }
  // The register starts with all bits set and is inverted at the end, the usual form of CRC-32.
  Hex(kZcrc, ~reg);
}

// Points p into the read buffer and refills it from pos when the wanted range is not fully inside.
// The pointer holds only until the next call, since a refill may move the buffer.
bool Sender::ReadAt(int64_t pos, size_t n, const uint8_t** p) {
  if (ahead_at_ < 0 || pos < ahead_at_ ||
      pos + static_cast<int64_t>(n) > ahead_at_ + static_cast<int64_t>(ahead_.size())) {
    ahead_.resize(std::max(L::kReadAhead, n));
    ssize_t r = ::pread(fd_, ahead_.data(), ahead_.size(), pos);
    // Fewer bytes than needed means a read error or a file that has become shorter. The old
    // content is overwritten by now, so the buffer is marked as empty.
    if (r < static_cast<ssize_t>(n)) {
      ahead_at_ = -1;
      return false;
    }
    ahead_.resize(static_cast<size_t>(r));
    ahead_at_ = pos;
  }
  *p = ahead_.data() + (pos - ahead_at_);
  return true;
}

Sender::Event Sender::Reposition(int64_t to, int64_t size) {
  s_.counters.send_retries += 1;
  s_.status.ShowCounters(Side::kSend, to / 1024, to, s_.counters.send_retries,
                         s_.counters.send_consecutive);
  // Counts per file, so a line that keeps asking for repeats cannot hold the sender forever.
  if (s_.counters.send_retries > L::kMaxRepositions) {
    Status("Failed");
    return kStop;
  }
  // A second ZRPOS within 2048 bytes points to a poor line, so subpackets are halved to 512 and
  // less is lost with each error. DataPhase returns to 1024 after 4096 bytes without a reposition.
  if (since_repos_ <= 2048) sublen_ = 512;
  since_repos_ = 0;
  pos_ = std::min<int64_t>(to, size);
  Status(WithNumber("ZRPOS", pos_));
  out_.clear();  // subpackets not yet written are stale now
  in_.Discard();
  // The next subpacket asks for an answer, so streaming resumes only after the receiver has had a
  // chance to confirm the new position.
  force_zcrcw_ = true;
  return kRepositioned;
}

// Shared by the waits after ZCRCW, during streaming and after ZEOF. Timeouts are handled by those
// callers and do not get here.
Sender::Event Sender::OnHeader(int t, const Header& h, int64_t size) {
  Trace("id3=" + std::to_string(t) + " ");
  switch (t) {
    case kZrpos:
      return Reposition(h.position(), size);
    case kZskip:
      Status("Skipped");
      return kSkip;
    case kCancelled:
      Status("Cancelled");
      return kStop;
    case kCarrierLost:
      Status("Carrier Lost");
      return kStop;
    case kZack:
      Status("OK");
      return kGoOn;
    case kZcrc:
      AnswerZcrc(h);
      return kGoOn;
    default:
      return kGoOn;
  }
}

// Alternates between sending data up to the size and offering ZEOF. A ZRPOS that arrives after
// ZEOF brings it back to the data part, so the file is done only when ZRINIT comes.
Sender::Outcome Sender::DataPhase(const TransferListEntry& f) {
  const int64_t size = s_.counters.file_total;
  const bool stop_and_wait = rxbuflen_ != 0;
  Status("Sending File");
  force_zcrcw_ = false;
  bool need_header = true;
  for (;;) {
    // Data frames up to the end of the file.
    while (pos_ < size) {
      if (s_.options.connect_speed > 0 && s_.options.connect_speed < 4800) {
        // Keep the queue short on slow lines so a ZRPOS is acted on soon.
        for (int i = 0; i < 100; ++i) {
          // At most 100 sleeps of 100 ms, about ten seconds; after that sending goes on even if
          // the queue is still longer than 256 bytes.
          int queued = s_.line.OutputWaiting();
          s_.status.ShowQueue(queued);
          if (queued <= 256) break;
          s_.status.ShowThrottle(true);
          Clock().SleepMs(100);
        }
        s_.status.ShowThrottle(false);
      }
      if (need_header) {
        QueueBinary(kZdata, static_cast<uint32_t>(pos_), crc32_);
        need_header = false;
      }
      int64_t left = size - pos_;
      size_t n = static_cast<size_t>(std::min<int64_t>(sublen_, left));
      uint8_t fe = (stop_and_wait || force_zcrcw_) ? kZcrcw : kZcrcg;
      // The last subpacket closes the frame without a wait, even in stop-and-wait mode, as the
      // answer to ZEOF settles the matter. For 2500 bytes from 0 the sizes are 1024, 1024 and 452,
      // the last one with ZCRCE.
      if (left <= sublen_) fe = kZcrce;
      const uint8_t* p = nullptr;
      if (!ReadAt(pos_, n, &p)) {
        CancelPeer();
        Status("Read Error");
        return kFail;
      }
      enc_.Subpacket(p, n, fe, crc32_, out_);
      // While streaming, subpackets go out in writes of FlushBytes(); after
      // each write the carrier, the local keyboard and the back channel are
      // looked at once.
      bool flushed = fe != kZcrcg || out_.size() >= FlushBytes();
      if (flushed) {
        if (!Flush() || !s_.line.Carrier()) {
          Status("Carrier Lost");
          return kFail;
        }
        if (s_.status.EscapePressed()) {
          CancelPeer();
          Status("Cancelled");
          return kFail;
        }
      }
      pos_ += static_cast<int64_t>(n);
      since_repos_ += static_cast<int64_t>(n);
      if (since_repos_ >= 4096) sublen_ = 1024;
      s_.counters.file_cps = pos_ / Seconds(start_ms_);
      s_.status.ShowCounters(Side::kSend, pos_ / 1024, pos_, s_.counters.send_retries,
                             s_.counters.send_consecutive);
      s_.status.ShowRate(Side::kSend, s_.counters.file_cps, Seconds(start_ms_));
      s_.status.ShowProgress(Side::kSend, pos_, size);
      if (fe == kZcrce) {
        need_header = true;
      } else if (fe == kZcrcw) {
        force_zcrcw_ = false;
        need_header = true;
        // ZCRCW has ended the frame. A ZACK or a new position ends the wait early; after silence
        // sending simply goes on with a new ZDATA.
        int64_t end = Clock().MonotonicMs() + L::kAckWaitMs;
        for (;;) {
          int64_t wait = end - Clock().MonotonicMs();
          if (wait <= 0) break;
          Header h;
          bool c32;
          int t = in_.GetHeader(&h, &c32, wait);
          if (t == kTimeout) break;
          Event e = OnHeader(t, h, size);
          if (e == kStop) return kFail;
          if (e == kSkip) return kSkipped;
          if (e == kRepositioned || t == kZack) break;
        }
        continue;
      }
      // Nothing was written in this round, so the back channel is left until the next write.
      if (!flushed) continue;
      // Streaming: look at the back channel without waiting.
      while (in_.Waiting()) {
        Header h;
        bool c32;
        int t = in_.GetHeader(&h, &c32, 0);
        if (t == kTimeout) break;
        Event e = OnHeader(t, h, size);
        if (e == kStop) return kFail;
        if (e == kSkip) return kSkipped;
        if (e == kRepositioned) {
          // Reposition has thrown away the queued subpackets, and with them the frame they
          // belonged to.
          need_header = true;
          break;
        }
      }
    }
    // End of file.
    Status("ZEOF");
    // Carries the size, which the receiver compares with the bytes it has accepted; it ignores the
    // frame if they differ.
    QueueBinary(kZeof, static_cast<uint32_t>(size), crc32_);
    if (!Flush()) return kFail;
    int64_t end = Clock().MonotonicMs() + L::kEofWaitMs;
    bool resend = false;
    for (;;) {
      int64_t wait = end - Clock().MonotonicMs();
      if (wait <= 0) {
        Status("ZEOF Timeout");
        return kFail;
      }
      Header h;
      bool c32;
      int t = in_.GetHeader(&h, &c32, wait);
      Trace("id5=" + std::to_string(t) + " ");
      // The receiver has closed the file and is ready for the next one. Only now is the file
      // logged as sent.
      if (t == kZrinit) {
        TakeZrinit(h);
        s_.counters.file_cps = size / Seconds(start_ms_);
        s_.LogFile('z', f.path, size, s_.counters.file_cps, s_.counters.send_retries, sublen_);
        Status("File Complete");
        return kDone;
      }
      if (t == kZnak || t == kGarbled) {
        resend = true;
        break;
      }
      // Goes back to the deadline check, which reports the failure once the time is up. ZEOF is
      // repeated only on request, not on silence.
      if (t == kTimeout) continue;
      Event e = OnHeader(t, h, size);
      if (e == kStop) return kFail;
      if (e == kSkip) return kSkipped;
      if (e == kRepositioned) break;
    }
    if (resend) {
      pos_ = size;  // only the ZEOF goes again
    }
    need_header = true;
  }
}

// The files are already confirmed at this point, so silence after ZFIN counts as a normal end.
// Only ZNAK or ZRINIT makes it go out again, at most five times in all.
bool Sender::Finish() {
  Status("ZFIN");
  for (int tries = 0; tries < 5; ++tries) {
    QueueBinary(kZfin, 0, crc32_);
    if (!Flush()) return false;
    int64_t end = Clock().MonotonicMs() + L::kFinWaitMs;
    bool again = false;
    for (;;) {
      int64_t wait = end - Clock().MonotonicMs();
      if (wait <= 0) break;
      Header h;
      bool c32;
      int t = in_.GetHeader(&h, &c32, wait);
      if (t == kZfin || t == kTimeout) break;
      if (t == kCancelled || t == kCarrierLost) {
        Status(t == kCancelled ? "Cancelled" : "Carrier Lost");
        return false;
      }
      if (t == kZnak || t == kZrinit) {
        again = true;
        break;
      }
    }
    if (!again) break;
  }
  s_.line.Write(std::string("OO"));
  // Waits until the output has left, so that the caller may close the line without losing the
  // final "OO".
  s_.line.Drain();
  Status("Transfer Complete");
  return true;
}

}  // namespace

// Returns true only if the sender closed the session by ZFIN with no file left open. Files
// completed before a later failure stay on disk and in the log.
bool ZmodemReceive(TransferSession& session, const std::string& argument) {
  Receiver r(session, argument);
  return r.Run();
}

bool ZmodemSend(TransferSession& session, const std::string& argument) {
  Sender s(session, argument);
  return s.Run();
}

// The result is not passed on; the status view and the log show how it went. Other codes do
// nothing, and each run builds a new Receiver or Sender, so no state is carried over.
void ZmodemEngine::Run(ProtocolCode code, const std::string& argument, TransferSession& session) {
  if (code == ProtocolCode::kZR) ZmodemReceive(session, argument);
  if (code == ProtocolCode::kZS) ZmodemSend(session, argument);
}

std::unique_ptr<Engine> MakeZmodemEngine() { return std::make_unique<ZmodemEngine>(); }

}  // namespace quorim::xfer
