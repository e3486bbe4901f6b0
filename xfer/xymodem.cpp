/*
 * Moves files by Xmodem, Ymodem, TeLink and Modem7 over one line, in both directions. The receiver
 * is a state machine: it sends a start byte, reads and checks a block, stores it and acknowledges
 * it. The sender waits for that start byte, then sends numbered blocks and, unless streaming,
 * holds each until it is answered. Both sides share the session's line, status view and counters,
 * and log a file only once its EOT has been exchanged. The Modem7 batches put a name exchange
 * before each TeLink transfer, and an adapter at the end maps protocol codes to these calls.
 */
#include "xfer/xymodem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "platform/clock.h"
#include "xfer/xy_block.h"
#include "xfer/crc.h"
#include "xfer/names.h"

namespace quorim::xfer {
namespace {

constexpr int kMaxRequests = 12;       // receiver: requests without a good block
constexpr int kMaxNegatives = 10;      // sender: consecutive negative answers
constexpr int kMaxHeaderTries = 10;    // sender: header block sent at most so often
// Serves both the EOT after a file and the empty header that closes a Ymodem batch.
constexpr int kEotTries = 3;
constexpr int kCancelBytes = 12;
// A multiple of both block lengths: 16 blocks of 1024 or 128 blocks of 128 fill it exactly.
constexpr size_t kWriteBuffer = 16384;
constexpr int kMaxListYmodem = 99;

// Monotonic time keeps deadlines and rates right when the wall clock is set during a transfer.
int64_t NowMs() { return Clock().MonotonicMs(); }

// At least one second is returned, so a rate never divides by zero: 300 ms counts as 1.0.
double Seconds(int64_t since_ms) {
  double s = static_cast<double>(NowMs() - since_ms) / 1000.0;
  return s < 1.0 ? 1.0 : s;
}

std::string Num(int v) { return std::to_string(v); }

// Changes ASCII letters alone, so the result does not depend on the locale.
std::string Upper(std::string s) {
  for (char& ch : s)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return s;
}

// A read of exactly n bytes within timeout_ms. Returns n, fewer on time-out,
// or -1 once carrier is lost.
int ReadExact(Line& line, uint8_t* buf, int n, int64_t timeout_ms) {
  int64_t deadline = NowMs() + timeout_ms;
  int got = 0;
  while (got < n) {
    int64_t left = deadline - NowMs();
    // With the deadline past, one more read with no wait still picks up bytes that have already
    // arrived.
    if (left < 0) left = 0;
    int r = line.Read(buf + got, static_cast<size_t>(n - got), left);
    if (r < 0) return -1;
    if (r == 0) {
      if (left == 0) break;
      continue;  // a wait that ended early; the deadline decides
    }
    got += r;
  }
  return got;
}

// Both sides here take two CANs in a row as a cancel, so a run of twelve still works when some are
// lost or swallowed as block data.
void SendCancel(Line& line) {
  std::vector<uint8_t> can(kCancelBytes, kCan);
  line.Write(can.data(), can.size());
}

bool SendByte(Line& line, uint8_t b) { return line.Write(&b, 1); }

bool IsDirectory(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat does not follow links, so a dangling symlink counts as existing and its name is not taken.
bool Exists(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0;
}

// "a/b.txt" gives "a", "/b.txt" gives "/" and a bare "b.txt" gives ".", so the result can be
// tested as a directory in each case.
std::string DirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Creates path only when nothing of that name exists (no symlink followed).
int CreateNew(const std::string& path) {
  // O_EXCL joins the existence test and the creation in one step, so a file that appears after an
  // earlier Exists call is not overwritten.
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
}

// ---------------------------------------------------------------------------
// Receiver

class Receiver {
 public:
  Receiver(TransferSession& s, XyMode mode, char start)
      : session_(s), line_(s.line), host_(s.status), c_(s.counters), mode_(mode),
        start_(static_cast<uint8_t>(start)) {}

  XyResult Run(const std::string& argument);

 private:
  // The states of the loop in Run. ReadBlock and GoodHeader return the state to go to next; kFail
  // means that FailTransfer has already told the peer and set the result.
  enum class Step { kRequest, kWait, kBad, kEnd, kLost, kDone, kFail };

  // Keeps the text in the result as well, so the caller sees the last status shown this way.
  void Status(const std::string& s) {
    result_.last_status = s;
    host_.ShowStatus(Side::kReceive, s);
  }
  void Trace(const std::string& s) { host_.Trace(s); }
  // In this mode the data blocks are not acknowledged and a bad one cannot be asked for again.
  bool Streaming() const { return start_ == 'G'; }
  void ShowProtocolName();

  // Opens a fresh target for name; the status text when none can be had.
  std::string OpenTarget(const std::string& name);
  bool Store(const uint8_t* data, size_t n);
  bool Flush();
  void CloseFile();
  void FailTransfer(const std::string& status);
  bool Ack() {
    Trace("<ack> ");
    return SendByte(line_, kAck);
  }

  // Reads the rest of a block after its start byte. Returns kWait when the
  // block was handled (good or repeat), kBad, kRequest, kLost, kEnd, kDone.
  Step ReadBlock(uint8_t start_byte);
  Step GoodHeader(const uint8_t* data, size_t n);

  TransferSession& session_;
  Line& line_;
  StatusView& host_;
  TransferCounters& c_;
  XyMode mode_;
  // The request byte, 'C' or 'G', sent to start and again whenever a block has to be repeated.
  uint8_t start_;
  XyResult result_;

  std::string dir_;           // receiving into a directory (ends in "/")
  std::string fixed_target_;  // or into one named target
  int fd_ = -1;
  std::string path_;
  int64_t total_ = 0;   // announced size, 0 when none
  int64_t bytes_ = 0;   // bytes in good data blocks
  int64_t stored_ = 0;  // bytes written to the file (cut at the announced size)
  // Offset of the next write. Between flushes it trails stored_ by the number of bytes waiting in
  // buf_.
  int64_t file_pos_ = 0;
  std::vector<uint8_t> buf_;
  // Number of the block due next, with 0 meaning a header. It counts on past 255, and just its low
  // 8 bits are compared with the wire.
  int64_t expected_ = 0;
  int last_length_ = 128;
  bool one_k_ = false;
  int64_t start_ms_ = 0;
  // Remembers a failed write or close until the EOT is handled, where it keeps the file from being
  // logged as received.
  bool disk_error_ = false;
};

void Receiver::ShowProtocolName() {
  std::string name = mode_ == XyMode::kTelink ? "TeLink"
                     : mode_ == XyMode::kYmodem ? "YMODEM"
                                                : "XMODEM";
  if (one_k_) name += " 1k";
  if (Streaming()) name += " G";
  host_.ShowProtocol(Side::kReceive, name);
}

std::string Receiver::OpenTarget(const std::string& name) {
  // The name first, then NAME.EX0 .. NAME.EXZ: never over an existing file.
  ReceiveTarget t = OpenReceiveTarget(fixed_target_.empty() ? dir_ : fixed_target_, name,
                                      false, total_);
  // Anything but a new file is refused, and a descriptor that came with such an answer is closed
  // here because the receiver does not keep it.
  if (t.kind != ReceiveTarget::kNew) {
    if (t.fd >= 0) close(t.fd);
    return t.kind == ReceiveTarget::kSkip ? "File Exists" : "Bad Pathname";
  }
  fd_ = t.fd;
  path_ = t.path;
  return "";
}

bool Receiver::Flush() {
  size_t off = 0;
  while (off < buf_.size()) {
    // pwrite may take part of the buffer, so the loop advances both offsets by what was written
    // and repeats after an interrupted call.
    ssize_t w = pwrite(fd_, buf_.data() + off, buf_.size() - off, file_pos_);
    if (w < 0) {
      if (errno == EINTR) continue;
      disk_error_ = true;
      return false;
    }
    off += static_cast<size_t>(w);
    file_pos_ += w;
  }
  buf_.clear();
  return true;
}

bool Receiver::Store(const uint8_t* data, size_t n) {
  size_t take = n;
  // An announced size cuts the fill off the last block: with 1000 announced, a 1024-byte block
  // adds 1000 bytes and any further block adds none. Xmodem announces nothing and keeps whole
  // blocks.
  if (mode_ != XyMode::kXmodem && total_ > 0) {
    int64_t room = total_ - stored_;
    if (room < 0) room = 0;
    take = static_cast<size_t>(std::min<int64_t>(room, static_cast<int64_t>(n)));
  }
  buf_.insert(buf_.end(), data, data + take);
  stored_ += static_cast<int64_t>(take);
  if (buf_.size() >= kWriteBuffer) return Flush();
  return true;
}

void Receiver::CloseFile() {
  // Makes a second call harmless, so the failure paths can call this whether or not a file is
  // open.
  if (fd_ < 0) return;
  // The buffered rest has to reach the file before the descriptor goes; a failure is kept in
  // disk_error_.
  Flush();
  if (close(fd_) != 0) disk_error_ = true;
  fd_ = -1;
}

void Receiver::FailTransfer(const std::string& status) {
  // The peer is told first, so it stops sending while the file is being closed. What was stored so
  // far stays on disk.
  SendCancel(line_);
  CloseFile();
  Status(status);
  result_.failed = true;
}

// Takes a header whose check was good, opens the target and resets the per-file state. A header
// that does not parse is treated like a damaged block and asked for again.
Receiver::Step Receiver::GoodHeader(const uint8_t* data, size_t n) {
  std::string raw;
  if (mode_ == XyMode::kTelink) {
    auto h = ParseTelinkHeader(data, n);
    if (!h) return Step::kBad;
    raw = h->name;
    total_ = h->size;
  } else {
    auto h = ParseYmodemHeader(data, n);
    if (!h) return Step::kBad;
    // An empty name closes the batch, so this is decided before a target is opened.
    if (h->end_of_batch) return Step::kDone;
    raw = h->name;
    total_ = h->size;
  }
  // Clears the shown text directly through the view; result_.last_status keeps its value.
  host_.ShowStatus(Side::kReceive, "");
  c_.file_total = total_;
  // The peer's name is reduced before it is used for a path, so separators in it cannot lead out
  // of the target directory.
  std::string problem = OpenTarget(SafeReceivedName(Upper(raw)));
  if (!problem.empty()) {
    FailTransfer(problem);
    return Step::kFail;
  }
  host_.ShowFile(Side::kReceive, path_, total_);
  bytes_ = stored_ = file_pos_ = 0;
  buf_.clear();
  start_ms_ = NowMs();
  // Sent after the target is open, so an acknowledged header has a file ready for its data.
  if (!Ack()) return Step::kLost;
  expected_ = 1;
  c_.receive_consecutive = 0;
  // Ymodem asks for the data at once; a TeLink sender goes on by itself.
  return mode_ == XyMode::kYmodem ? Step::kRequest : Step::kWait;
}

// Works through one block from its number to its check. Each early return leaves expected_
// unchanged, so the same block is still the one due.
Receiver::Step Receiver::ReadBlock(uint8_t start_byte) {
  int length = start_byte == kStx ? 1024 : 128;
  bool telink_header = start_byte == kSyn;
  // SYN starts a block just where a TeLink header is due; anywhere else it is treated as a bad
  // byte.
  if (telink_header && !(mode_ == XyMode::kTelink && expected_ == 0)) return Step::kBad;
  uint8_t nums[2];
  int r = ReadExact(line_, nums, 2, 4000);
  if (r < 0) return Step::kLost;
  if (r < 2) {
    Status("Timed Out on Header");
    // The pause lets late bytes of the broken block arrive, so that the purge removes them before
    // the next request.
    Clock().SleepMs(1000);
    line_.PurgeInput();
    return Step::kRequest;
  }
  Trace("[" + Num(nums[0]) + "]");
  std::vector<uint8_t> block(static_cast<size_t>(length) + 2);
  // A TeLink header ends in a one-byte sum, so waiting for two bytes would run into the time-out.
  // The buffer has room for either form.
  int want = length + (telink_header ? 1 : 2);
  r = ReadExact(line_, block.data(), want, 8000);
  if (r < 0) return Step::kLost;
  host_.ShowReadCount(r);
  if (r < want) return Step::kBad;
  // The second byte must be the complement of the first, so number 5 has to come with 250.
  if (nums[1] != static_cast<uint8_t>(255 - nums[0])) return Step::kBad;
  // After block 255 the wire number starts again at 0: when 257 is expected, a 1 is due and a 0 is
  // the repeat.
  uint8_t expect_num = static_cast<uint8_t>(expected_ & 0xFF);
  uint8_t previous = static_cast<uint8_t>((expected_ - 1) & 0xFF);
  if (nums[0] != expect_num) {
    // Compared modulo 256: block 255 again while 256 is expected is a repeat.
    if (nums[0] == previous && expected_ > 0) {
      // The sender missed our ACK. It gets another one and the data is not stored a second time.
      if (!Ack()) return Step::kLost;
      return Step::kWait;
    }
    return Step::kBad;
  }
  const uint8_t* data = block.data();
  if (telink_header) {
    // The header goes with the 8-bit sum; a sender that used the CRC is
    // taken too (its second byte follows).
    BlockCheck check = BlockChecks(data, 128);
    if (block[128] != check.sum) {
      uint8_t low;
      if (ReadExact(line_, &low, 1, 1000) != 1) return Step::kBad;
      if (block[128] != check.crc_high() || low != check.crc_low()) return Step::kBad;
    }
  } else {
    BlockCheck check = BlockChecks(data, static_cast<size_t>(length));
    uint8_t hi = block[static_cast<size_t>(length)], lo = block[static_cast<size_t>(length) + 1];
    Trace("*");
    if (hi != check.crc_high() || lo != check.crc_low()) return Step::kBad;
  }
  // Block 0 is a header in either length, so its data goes to the parser and not into the file.
  if (expected_ == 0 && mode_ != XyMode::kXmodem) return GoodHeader(data, static_cast<size_t>(length));
  if (length == 1024 && !one_k_) {
    // Stays set for the rest of the session; a sender that mixes in 128-byte blocks does not
    // change the shown name back.
    one_k_ = true;
    ShowProtocolName();
  }
  // Storing comes before the ACK: if this block makes the buffer flush and the write fails, the
  // sender is cancelled instead of being told to go on.
  if (!Store(data, static_cast<size_t>(length))) {
    FailTransfer("Disk Error");
    return Step::kFail;
  }
  bytes_ += length;
  last_length_ = length;
  if (!Streaming() && !Ack()) return Step::kLost;
  ++expected_;
  // The clock restarts once the first data block is in, so the wait for the sender does not lower
  // the rate.
  if (expected_ == 2) start_ms_ = NowMs();
  c_.receive_consecutive = 0;
  return Step::kWait;
}

XyResult Receiver::Run(const std::string& argument) {
  std::string arg = argument;
  // Used before anything has been sent, so no cancel goes to the peer.
  auto fail = [&](const char* why) {
    Status(why);
    result_.failed = true;
    return result_;
  };
  // Xmodem has no header, so the target is created up front from the argument and block 1 is the
  // first one due.
  if (mode_ == XyMode::kXmodem) {
    if (arg.empty() || arg.back() == '/' || !IsDirectory(DirOf(arg))) {
      return fail("Bad Pathname");
    }
    if (Exists(arg)) {
      return fail("File Exists");
    }
    fixed_target_ = arg;
    int fd = CreateNew(arg);
    if (fd < 0) {
      // The file may have appeared since the test above; the error code tells that case from a
      // path that cannot be written.
      return fail(errno == EEXIST ? "File Exists" : "Bad Pathname");
    }
    fd_ = fd;
    path_ = arg;
    host_.ShowFile(Side::kReceive, path_, 0);
    expected_ = 1;
  } else {
    if (arg.empty()) arg = "./";
    // A closing slash selects a directory, with names from the headers. Any other argument is one
    // target that must not exist yet.
    if (arg.back() == '/') {
      if (!IsDirectory(arg)) {
        return fail("Bad Pathname");
      }
      dir_ = arg;
    } else {
      if (!IsDirectory(DirOf(arg))) {
        return fail("Bad Pathname");
      }
      if (Exists(arg)) {
        return fail("File Exists");
      }
      fixed_target_ = arg;
    }
    expected_ = 0;
  }
  ShowProtocolName();
  host_.ShowCheck(Side::kReceive, "CRC-16");
  start_ms_ = NowMs();

  Step step = Step::kRequest;
  for (;;) {
    switch (step) {
      case Step::kRequest:
        if (!line_.Carrier()) {
          step = Step::kLost;
          break;
        }
        // Counts requests since the last good block. Starting from 0, eleven requests go out and
        // the twelfth attempt cancels; repeated blocks do not reset the count.
        c_.receive_consecutive += 1;
        if (c_.receive_consecutive >= kMaxRequests) {
          FailTransfer("Cancelled");
          return result_;
        }
        Trace("<nak> ");
        // The start byte also serves as the request for a repeat, so the sender sees the same 'C'
        // or 'G' both times.
        if (!SendByte(line_, start_)) {
          step = Step::kLost;
          break;
        }
        step = Step::kWait;
        break;

      case Step::kWait: {
        host_.ShowRate(Side::kReceive, static_cast<double>(bytes_) / Seconds(start_ms_),
                       Seconds(start_ms_));
        if (host_.EscapePressed()) {
          // Tell the sender, so it does not count the file as delivered.
          FailTransfer("Cancelled");
          return result_;
        }
        host_.ShowCounters(Side::kReceive, expected_ > 0 ? expected_ - 1 : 0, bytes_,
                          c_.receive_retries, c_.receive_consecutive);
        // Four seconds of silence lead to a new request, while -2 means that the carrier is gone.
        int b = line_.ReadByte(4000);
        if (b == -2) {
          step = Step::kLost;
          break;
        }
        if (b == -1) {
          step = Step::kRequest;
          break;
        }
        Trace("{" + Num(b) + "}");
        if (b == kEot) {
          step = Step::kEnd;
        } else if (b == kCan) {
          // Two in a row: one CAN may be line noise, and the byte after it
          // is then what it is (the start of a block, most likely).
          int next = line_.ReadByte(1000);
          if (next == kCan) {
            // The sender has already given up, so no CANs go back; the file is closed with what
            // has arrived.
            CloseFile();
            Status("Cancelled");
            result_.failed = true;
            return result_;
          }
          if (next == -2) {
            step = Step::kLost;
          } else if (next == kEot) {
            step = Step::kEnd;
          } else if (next == kSoh || next == kStx || next == kSyn) {
            step = ReadBlock(static_cast<uint8_t>(next));
            if (step == Step::kFail) return result_;
          } else {
            step = Step::kBad;
          }
        } else if (b == kSoh || b == kStx || b == kSyn) {
          step = ReadBlock(static_cast<uint8_t>(b));
          if (step == Step::kFail) return result_;
        } else {
          step = Step::kBad;
        }
        break;
      }

      case Step::kBad:
        c_.receive_retries += 1;
        // A bad header can still be asked for again, because the sender waits for an answer there
        // even when streaming.
        if (Streaming() && expected_ > 0) {
          // Ymodem-G has no repeats: a bad block ends the transfer.
          FailTransfer("Cancelled");
          return result_;
        }
        // Two quiet seconds let the rest of the bad block come in before the purge; otherwise its
        // data bytes would be read as block starts.
        Clock().SleepMs(2000);
        line_.PurgeInput();
        step = Step::kRequest;
        break;

      case Step::kLost:
        // Carrier gone: whatever arrived is kept, but nothing is claimed.
        CloseFile();
        Status("Carrier Lost");
        result_.failed = true;
        return result_;

      case Step::kEnd: {
        // Must be read before CloseFile clears fd_. An EOT repeated between files finds no open
        // file and is just acknowledged.
        bool had_file = fd_ >= 0;
        CloseFile();
        Status("File Complete");
        if (mode_ == XyMode::kTelink) {
          Trace("ACK");
          SendByte(line_, kAck);
        } else {
          SendByte(line_, kAck);
          SendByte(line_, kAck);
        }
        if (had_file) {
          host_.ShowCounters(Side::kReceive, expected_ > 0 ? expected_ - 1 : 0, stored_,
                            c_.receive_retries, c_.receive_consecutive);
          // With 5000 bytes announced and 4096 stored the file is short; with no announced size
          // there is nothing to compare.
          bool whole = total_ == 0 || stored_ == total_;
          if (disk_error_) {
            Status("Disk Error");
            result_.failed = true;
          } else if (!whole) {
            // The sender ended early: the file is kept but not claimed.
            Status("Short File");
            result_.failed = true;
          } else {
            // Without an announced size the log shows whole blocks, so an Xmodem file of 1000
            // bytes sent as one 1k block is logged with 1024.
            int64_t size = total_ != 0 ? total_ : bytes_;
            c_.file_cps = static_cast<double>(bytes_) / Seconds(start_ms_);
            session_.LogFile('R', path_, size, c_.file_cps, c_.receive_retries, last_length_);
            result_.files_done += 1;
          }
        }
        // Xmodem and TeLink carry one file per run. For Ymodem the loop goes on and asks for the
        // next header.
        if (mode_ == XyMode::kTelink || mode_ == XyMode::kXmodem) {
          if (mode_ == XyMode::kXmodem) Status("Transfer Complete");
          return result_;
        }
        // Clears the announced size and counts, so the next header starts afresh and retries are
        // counted for each file.
        bytes_ = stored_ = 0;
        total_ = 0;
        c_.receive_retries = 0;
        c_.receive_consecutive = 0;
        expected_ = 0;  // each file of a batch starts with its header
        disk_error_ = false;
        step = line_.Carrier() ? Step::kRequest : Step::kLost;
        if (step == Step::kLost) {
          result_.failed = result_.files_done == 0;
          return result_;
        }
        break;
      }

      case Step::kDone:
        // The closing header has no file behind it and gets its ACKs here, since GoodHeader
        // returns before its own.
        SendByte(line_, kAck);
        SendByte(line_, kAck);
        Status("Transfer Complete");
        return result_;

      case Step::kFail:
        return result_;
    }
  }
}

// ---------------------------------------------------------------------------
// Sender

enum class Answer { kAck, kCancelled, kTimedOut, kNegative, kLost, kStart };

class Sender {
 public:
  Sender(TransferSession& s, XyMode mode, int block_length)
      : session_(s), line_(s.line), host_(s.status), c_(s.counters), mode_(mode),
        length_(block_length) {}

  XyResult Run(const std::vector<std::string>& files);
  // Sends one file; false when the whole transfer has to end.
  bool SendFile(const std::string& path);
  const XyResult& result() const { return result_; }

 private:
  void Status(const std::string& s) {
    result_.last_status = s;
    host_.ShowStatus(Side::kSend, s);
  }
  void Trace(const std::string& s) { host_.Trace(s); }
  // Waits for the receiver's answer to a block: up to 5 reads of 4 s.
  // start_is_go: a 'C' or 'G' counts as kStart (Ymodem-G header).
  Answer WaitAnswer(bool start_is_go);
  // Waits for the receiver's start request: 'C' or 'G'; reads up to tries
  // times 4 s. kStart, kCancelled, kTimedOut or kLost.
  Answer WaitStart(int tries);
  void Cancel(const std::string& status) {
    SendCancel(line_);
    Status(status);
    result_.failed = true;
  }
  bool EndOfBatch();

  TransferSession& session_;
  Line& line_;
  StatusView& host_;
  TransferCounters& c_;
  XyMode mode_;
  int length_;
  // Chosen by the receiver: WaitStart sets it from the last request byte, 'G' for streaming and
  // 'C' for an ACK per block.
  bool streaming_ = false;
  bool crc_ = false;
  XyResult result_;
};

// Silence alone is waited out, for up to 20 seconds; the first byte that arrives decides the
// answer.
Answer Sender::WaitAnswer(bool start_is_go) {
  for (int i = 0; i < 5; ++i) {
    int b = line_.ReadByte(4000);
    if (b == -2) return Answer::kLost;
    if (b == -1) continue;
    Trace("<" + Num(b) + "> ");
    if (b == kAck) return Answer::kAck;
    if (b == kCan) {
      if (line_.ReadByte(1000) == kCan) return Answer::kCancelled;
      // A single CAN may be noise, so it costs one repeat of the block and does not end the
      // transfer.
      return Answer::kNegative;
    }
    // A streaming receiver may answer the header with its next request. For other blocks the same
    // byte counts as a negative answer.
    if (start_is_go && (b == 'G' || b == 'C')) return Answer::kStart;
    return Answer::kNegative;
  }
  return Answer::kTimedOut;
}

// Unlike WaitAnswer, this passes over bytes it does not know, but each of them uses up one try.
Answer Sender::WaitStart(int tries) {
  for (int i = 0; i < tries; ++i) {
    int b = line_.ReadByte(4000);
    if (b == -2) return Answer::kLost;
    if (b == -1) continue;
    if (b == 'C' || b == 'G') {
      crc_ = true;
      streaming_ = b == 'G';
      return Answer::kStart;
    }
    if (b == kCan && line_.ReadByte(1000) == kCan) return Answer::kCancelled;
    // NAK (checksum) and everything else: not a start we speak.
  }
  return Answer::kTimedOut;
}

bool Sender::SendFile(const std::string& path) {
  struct stat st{};
  // Missing, empty and non-regular files are passed over with true, so a batch goes on to the next
  // entry. They are neither logged nor counted.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return true;
  int64_t size = st.st_size;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  // Closes the file on each of the many returns below.
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};

  std::string short_name = Upper(ShortFileName(path));
  c_.file_total = size;
  host_.ShowFile(Side::kSend, path, size);
  // Rounds up to whole blocks: 1000 bytes make 8 blocks of 128 or one of 1024.
  int64_t blocks = (size + length_ - 1) / length_;
  // Xmodem has no header and starts at block 1; the other modes send block 0 first.
  int64_t block = mode_ == XyMode::kXmodem ? 1 : 0;
  // Counts whole blocks with their fill, so it can end above the file size; the log shows this
  // figure.
  int64_t sent = 0;

  host_.ShowCounters(Side::kSend, block, 0, c_.send_retries, c_.send_consecutive);
  Answer a = WaitStart(10);
  if (a == Answer::kCancelled) {
    Status("Cancelled");
    result_.failed = true;
    return false;
  }
  if (a == Answer::kLost) {
    result_.failed = true;
    return false;
  }
  if (a == Answer::kTimedOut) {
    Status("Timed Out");
    result_.failed = true;
    return false;
  }
  std::string proto = mode_ == XyMode::kTelink ? "TeLink"
                      : mode_ == XyMode::kYmodem ? "YMODEM"
                                                 : "XMODEM";
  if (length_ == 1024) proto += " 1k";
  if (streaming_) proto += " G";
  host_.ShowProtocol(Side::kSend, proto);
  host_.ShowCheck(Side::kSend, "CRC-16");
  // Let further requests of the receiver arrive, then drop them.
  Clock().SleepMs(1000);
  line_.PurgeInput();
  // Taken after the handshake, so waiting for the receiver does not count against the rate.
  int64_t start_ms = NowMs();
  int header_tries = 0;
  std::vector<uint8_t> data(static_cast<size_t>(length_));

  for (;;) {
    if (!line_.Carrier()) {
      Status("Carrier Lost");
      result_.failed = true;
      return false;
    }
    if (host_.EscapePressed()) {
      Cancel("Cancelled");
      return false;
    }
    double secs = Seconds(start_ms);
    host_.ShowRate(Side::kSend, static_cast<double>(sent) / secs, secs);
    host_.ShowProgress(Side::kSend, sent, size);
    if (block > blocks) break;

    std::vector<uint8_t> wire;
    bool header = block == 0;
    if (header) {
      host_.ShowStatus(Side::kSend, "");
      if (mode_ == XyMode::kTelink) {
        auto h = BuildTelinkHeader(short_name, static_cast<uint32_t>(size));
        wire = BuildBlock(kSyn, 0, h.data(), h.size(), 128, true);
      } else {
        auto h = BuildYmodemHeader(short_name, size);
        // The Ymodem header goes out as a 1024-byte block whatever length the data blocks have.
        wire = BuildBlock(kStx, 0, h.data(), h.size(), 1024, false);
      }
    } else {
      // The offset comes from the block number, so a repeat reads the same bytes again: block 3 of
      // 1024 starts at 2048.
      off_t at = static_cast<off_t>((block - 1) * length_);
      ssize_t got = pread(fd, data.data(), data.size(), at);
      if (got < 0) {
        Cancel("Read Error");
        return false;
      }
      // Block 256 goes out as number 0. It is not mistaken for a header, since that test uses the
      // full count.
      wire = BuildBlock(length_ == 1024 ? kStx : kSoh, static_cast<uint8_t>(block & 0xFF),
                        data.data(), static_cast<size_t>(got), static_cast<size_t>(length_), false);
    }
    Trace("{" + Num(static_cast<int>(block & 0xFF)) + "} ");
    if (!line_.Write(wire.data(), wire.size())) {
      Status("Carrier Lost");
      result_.failed = true;
      return false;
    }

    // Streaming data counts as sent at once. Input is looked at just for a cancel pair, and other
    // bytes are dropped.
    if (streaming_ && !header) {
      sent += length_;
      ++block;
      c_.send_retries = 0;
      c_.send_consecutive = 0;
      while (line_.InputWaiting() > 0) {
        int b = line_.ReadByte(0);
        if (b == kCan && line_.ReadByte(1000) == kCan) {
          Status("Cancelled");
          result_.failed = true;
          return false;
        }
        if (b < 0) break;
      }
      continue;
    }

    Answer ans = WaitAnswer(header && streaming_);
    // The trace shows 0 for go on, 1 for cancelled, 2 for timed out and 3 for negative or lost.
    Trace("-" + Num(ans == Answer::kAck || ans == Answer::kStart ? 0
                    : ans == Answer::kCancelled                 ? 1
                    : ans == Answer::kTimedOut                  ? 2
                                                                : 3) +
          "- ");
    switch (ans) {
      case Answer::kLost:
        Status("Carrier Lost");
        result_.failed = true;
        return false;
      case Answer::kCancelled:
        Status("Cancelled");
        result_.failed = true;
        return false;
      case Answer::kNegative:
        Status("Got NAK Block " + Num(static_cast<int>(block)));
        // send_consecutive returns to 0 with the next accepted block, while send_retries adds up
        // and goes to the log.
        c_.send_consecutive += 1;
        c_.send_retries += 1;
        if (c_.send_consecutive >= kMaxNegatives) {
          SendCancel(line_);
          Status("Timed Out");
          result_.failed = true;
          return false;
        }
        // Header tries are counted apart because time-outs of the header add to them too.
        if (header && ++header_tries >= kMaxHeaderTries) {
          Cancel("Timed Out");
          return false;
        }
        // The block number is unchanged, so the next round builds and sends the same block.
        continue;
      case Answer::kTimedOut:
        // The receiver is gone or stuck; ending with EOT would make it keep
        // a short file as whole.
        if (header && ++header_tries < kMaxHeaderTries) continue;
        Cancel("Timed Out");
        return false;
      case Answer::kAck:
      case Answer::kStart:
        break;
    }
    c_.send_consecutive = 0;
    if (header) {
      // When the header was answered by kStart, the request for data has already come and waiting
      // for another would stall.
      if (mode_ == XyMode::kYmodem && ans == Answer::kAck) {
        // A Ymodem receiver asks for the data with a new "C" (or "G").
        Answer s = WaitStart(3);
        // Silence is no reason to stop: after three empty reads the data is sent anyway, on the
        // strength of the ACK.
        if (s == Answer::kCancelled || s == Answer::kLost) {
          Status(s == Answer::kLost ? "Carrier Lost" : "Cancelled");
          result_.failed = true;
          return false;
        }
        // Some receivers (rb) flush their input right after asking: a block
        // sent at once would be thrown away there.
        Clock().SleepMs(100);
      }
    } else {
      sent += length_;
    }
    ++block;
  }

  // End of file: the receiver has acknowledged every block.
  host_.ShowCounters(Side::kSend, block - 1, sent, c_.send_retries, c_.send_consecutive);
  Status("Ending File...");
  // A receiver may answer the first EOT with NAK to make sure it was no noise, so a negative
  // answer or silence brings another EOT.
  for (int t = 0; t < kEotTries; ++t) {
    Trace("[4]");
    if (!SendByte(line_, kEot)) {
      Status("Carrier Lost");
      result_.failed = true;
      return false;
    }
    Answer ans = WaitAnswer(false);
    // A file counts as sent, and is logged, once its EOT is acknowledged.
    if (ans == Answer::kAck) {
      Status("File Complete");
      double secs = Seconds(start_ms);
      c_.file_cps = static_cast<double>(sent) / secs;
      session_.LogFile('S', path, sent, c_.file_cps, c_.send_retries, length_);
      result_.files_done += 1;
      return true;
    }
    if (ans == Answer::kLost) {
      Status("Carrier Lost");
      result_.failed = true;
      return false;
    }
    if (ans == Answer::kCancelled) {
      Status("Cancelled");
      result_.failed = true;
      return false;
    }
  }
  Status("Timed Out");
  result_.failed = true;
  return true;
}

// Waits for the receiver to ask for another header and answers with an empty one. If nothing is
// heard in five reads, the closing block is sent all the same.
bool Sender::EndOfBatch() {
  Status("Ending Transfer...");
  bool asked = false;
  for (int i = 0; i < 5 && !asked; ++i) {
    int b = line_.ReadByte(4000);
    if (b == -2) return false;
    if (b < 0) continue;
    Trace(Num(b) + "// ");
    if (b == kCan) return false;
    // NAK is taken as a request here too, although it does not start a file.
    asked = b == 'C' || b == 'G' || b == kNak;
  }
  // A leading NUL where the name belongs tells the receiver that no more files follow; a 128-byte
  // block is enough for it.
  std::vector<uint8_t> none(128, 0);
  auto wire = BuildBlock(kSoh, 0, none.data(), none.size(), 128, false);
  Clock().SleepMs(100);  // as after the header: let the receiver flush first
  for (int t = 0; t < kEotTries; ++t) {
    if (!line_.Write(wire.data(), wire.size())) return false;
    Answer a = WaitAnswer(false);
    if (a == Answer::kAck) return true;
    // Every file was delivered before; a receiver that hangs up on the
    // closing block leaves nothing undone.
    if (a == Answer::kLost) return true;
    if (a == Answer::kCancelled) return false;
  }
  return false;
}

XyResult Sender::Run(const std::vector<std::string>& files) {
  for (const auto& f : files) {
    if (!SendFile(f)) return result_;
    // Xmodem cannot tell the receiver about a second file, so the rest of the list is left alone.
    if (mode_ == XyMode::kXmodem) break;
  }
  if (mode_ == XyMode::kTelink) return result_;
  if (mode_ == XyMode::kYmodem && !EndOfBatch()) {
    result_.failed = true;
    return result_;
  }
  Status("Transfer Complete");
  return result_;
}

}  // namespace

XyEngine::XyEngine(TransferSession& session) : session_(session) {}

XyResult XyEngine::Receive(const std::string& argument, XyMode mode, char start) {
  // Any start byte other than 'G' becomes 'C', so the receiver deals with two values.
  Receiver r(session_, mode, start == 'G' ? 'G' : 'C');
  return r.Run(argument);
}

XyResult XyEngine::Send(const std::string& argument, int block_length, XyMode mode) {
  Sender s(session_, mode, block_length == 1024 ? 1024 : 128);
  std::vector<std::string> files;
  for (const auto& e : ReadTransferList(argument, kMaxListYmodem)) files.push_back(e.path);
  return s.Run(files);
}

// Returns the peer's name, "*" when EOT says there are no more files, or "-" when the exchange
// failed. Each attempt asks with NAK, takes the name byte by byte and has the sum confirmed; a
// broken exchange starts again from the NAK.
std::string XyEngine::ReceiveModem7Name() {
  session_.status.ShowStatus(Side::kReceive, "Getting Modem7");
  for (int attempt = 0; attempt < 20; ++attempt) {
    int64_t attempt_start = NowMs();
    bool named = false;
    while (!named) {
      // Within one attempt a NAK goes out about every 5 seconds, for up to 60 seconds.
      if (NowMs() - attempt_start >= 60000) return "-";
      if (!SendByte(session_.line, kNak)) return "-";
      int64_t wait_end = NowMs() + 5000;
      for (;;) {
        int64_t left = wait_end - NowMs();
        if (left <= 0) break;
        int b = session_.line.ReadByte(left);
        if (b == -2) return "-";
        if (b == -1) break;
        session_.status.Trace("{" + Num(b) + "}");
        if (b == kEot) return "*";
        if (b == kAck) {
          named = true;
          break;
        }
      }
      if (!named && !session_.line.Carrier()) return "-";
    }
    std::string name;
    unsigned sum = 0;
    bool restart = false;
    for (;;) {
      int b = session_.line.ReadByte(2000);
      if (b == -2) return "-";
      // 'u' is how the sender says that an ACK went missing. That, a pause or an overlong name
      // throws away what was collected.
      if (b == -1 || b == 'u' || name.size() > 64) {
        restart = true;
        break;
      }
      session_.status.Trace("/" + Num(b) + "/");
      if (b == kEot) return "*";
      // Added before the test for SUB, because the closing byte is part of the sum.
      sum += static_cast<unsigned>(b);
      if (b == kSub) break;
      name.push_back(static_cast<char>(b));
      // Each name byte gets its own ACK, without which the sender does not go on. The SUB is
      // answered with the sum instead.
      if (!SendByte(session_.line, kAck)) return "-";
    }
    if (restart) continue;
    SendByte(session_.line, static_cast<uint8_t>(sum & 0xFF));
    int b = session_.line.ReadByte(2000);
    if (b == -2) return "-";
    if (b >= 0) session_.status.Trace("-" + Num(b) + "-");
    // The sender confirms the sum with ACK; any other answer or silence starts a new attempt.
    if (b == kAck) return name;
  }
  return "-";
}

// The sending half of ReceiveModem7Name. It reports no result: the caller starts the TeLink
// transfer in any case, and that notices a lost carrier or a silent receiver itself.
void XyEngine::SendModem7Name(const std::string& path) {
  std::string name = Modem7Form(ShortFileName(path));
  session_.status.ShowStatus(Side::kSend, "Sending Modem7");
  int64_t start = NowMs();
  for (int attempt = 0; attempt < 20; ++attempt) {
    bool go = false;
    while (!go) {
      // The 60 seconds cover all attempts together, as start is taken once before the loop.
      int64_t left = 60000 - (NowMs() - start);
      if (left <= 0) return;
      int b = session_.line.ReadByte(std::min<int64_t>(left, 4000));
      if (b == -2) return;
      if (b == -1) continue;
      if (b == 'C') return;  // the receiver wants a plain transfer
      if (b == kNak) go = true;
    }
    if (!SendByte(session_.line, kAck)) return;
    bool ok = true;
    for (char ch : name) {
      if (!SendByte(session_.line, static_cast<uint8_t>(ch))) return;
      int b = session_.line.ReadByte(2000);
      if (b == -2) return;
      if (b != kAck) {
        // Tells the receiver to drop the partial name; the exchange then begins again with its
        // next NAK.
        SendByte(session_.line, 'u');
        ok = false;
        break;
      }
    }
    if (!ok) continue;
    SendByte(session_.line, kSub);
    session_.line.ReadByte(2000);  // the receiver's sum; not compared
    SendByte(session_.line, kAck);
    return;
  }
}

// Alternates name exchange and TeLink transfer until the exchange returns one of its two end
// marks.
XyResult XyEngine::ReceiveModem7Batch(const std::string& argument) {
  XyResult total;
  for (;;) {
    std::string name = ReceiveModem7Name();
    if (name == "-" || name == "*") {
      session_.status.ShowStatus(Side::kReceive, "Modem7 Done");
      total.last_status = "Modem7 Done";
      // "*" is the normal end, whereas "-" marks the batch as failed even when files have arrived.
      total.failed = total.failed || name == "-";
      return total;
    }
    // The exchanged name decides just whether a file follows; Receive gets the argument and reads
    // the name from the TeLink header.
    XyResult r = Receive(argument, XyMode::kTelink, 'C');
    total.files_done += r.files_done;
    if (r.failed) {
      total.failed = true;
      total.last_status = r.last_status;
      return total;
    }
  }
}

XyResult XyEngine::SendModem7Batch(const std::string& argument) {
  XyResult total;
  for (const auto& entry : ReadTransferList(argument, 500)) {
    const std::string& path = entry.path;
    if (!session_.line.Carrier()) break;
    SendModem7Name(path);
    // A new sender for each file keeps the streaming choice and result of one from reaching the
    // next.
    Sender s(session_, XyMode::kTelink, 128);
    bool go_on = s.SendFile(path);
    total.files_done += s.result().files_done;
    if (s.result().failed) total.failed = true;
    if (!go_on) return total;
  }
  session_.status.ShowStatus(Side::kSend, "Closing Modem7");
  // The receiver's next NAK asks for another name; the EOT sent in reply makes ReceiveModem7Name
  // return "*". After 10 seconds without it the EOT goes out anyway.
  int64_t until = NowMs() + 10000;
  for (;;) {
    int64_t left = until - NowMs();
    if (left <= 0) break;
    int b = session_.line.ReadByte(left);
    if (b == -2) return total;
    if (b == -1 || b == kNak) break;
  }
  SendByte(session_.line, kEot);
  total.last_status = "Closing Modem7";
  return total;
}

namespace {

// The frame's protocol codes on the engine.
class XYModemEngine : public Engine {
 public:
  // The results are not passed on: what happened reaches the caller through the session's status
  // view and log.
  void Run(ProtocolCode code, const std::string& argument, TransferSession& session) override {
    XyEngine e(session);
    switch (code) {
      case ProtocolCode::kXR: e.Receive(argument, XyMode::kXmodem, 'C'); break;
      case ProtocolCode::k7R: e.ReceiveModem7Batch(argument); break;
      case ProtocolCode::k7S: e.SendModem7Batch(argument); break;
      case ProtocolCode::kTR: e.Receive(argument, XyMode::kTelink, 'C'); break;
      case ProtocolCode::kYR: e.Receive(argument, XyMode::kYmodem, 'C'); break;
      case ProtocolCode::kGR: e.Receive(argument, XyMode::kYmodem, 'G'); break;
      case ProtocolCode::kXS: e.Send(argument, 128, XyMode::kXmodem); break;
      case ProtocolCode::kTS: e.Send(argument, 128, XyMode::kTelink); break;
      case ProtocolCode::kKS: e.Send(argument, 1024, XyMode::kXmodem); break;
      case ProtocolCode::kYS:
      case ProtocolCode::kGS:  // the receiver's "G" selects streaming
        e.Send(argument, 1024, XyMode::kYmodem);
        break;
      case ProtocolCode::kZR:
      case ProtocolCode::kZS:
        break;  // Zmodem has its own engine
    }
  }
};

}  // namespace

std::unique_ptr<Engine> MakeXYModemEngine() { return std::make_unique<XYModemEngine>(); }

}  // namespace quorim::xfer
