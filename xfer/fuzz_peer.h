// A peer for the transfer engines' fuzz targets: it answers each write of
// the engine with the next answer of a script read from the fuzz input, so
// the engine's state machine is driven past its first exchange (a peer
// that only sent noise would never get beyond it). Single-threaded with a
// test clock: every time-out passes at once.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/memory_line.h"

namespace quorim::fuzz {

// Reads the fuzz input front to back; past its end every read gives 0.
class InputCursor {
 public:
  InputCursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
    return v;
  }
  std::string Bytes(size_t n) {
    n = std::min(n, size_ - std::min(at_, size_));
    std::string s(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return s;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// A line pair whose far end (peer) answers every write of the engine's end
// with answer(), until answers runs out (then it stays silent) or a budget
// of answers is spent.
class AnsweringPeer {
 public:
  template <class Answer>
  AnsweringPeer(Answer answer, int max_answers = 400)
      : pair_(MemoryLinePair::Make("peer", "engine")) {
    pair_.a->OnReceive([this, answer, max_answers](const uint8_t*, size_t) mutable {
      pair_.a->TakeAllReceived();
      if (answers_ >= max_answers) return;
      std::string out = answer();
      if (out.empty()) return;
      ++answers_;
      pair_.a->Write(reinterpret_cast<const uint8_t*>(out.data()), out.size());
    });
    // The peer end is used by this thread from the start, so the engine's
    // reads never wait for another thread: every time-out passes at once.
    const uint8_t none[1] = {0};
    pair_.a->Write(none, 0);
  }
  // Bytes the peer sends first, before the engine has written anything.
  void Send(const std::string& s) {
    pair_.a->Write(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  }
  MemoryLine& engine_line() { return *pair_.b; }
  void HangUp() { pair_.a->Close(); }

 private:
  MemoryLinePair pair_;
  int answers_ = 0;
};

// A fresh empty directory for one input's received files, ending in '/'.
inline std::string FreshDirectory(const char* tag) {
  namespace fs = std::filesystem;
  static const fs::path root = fs::temp_directory_path() /
                               ("quorim-fuzz-" + std::string(tag) + "-" + std::to_string(getpid()));
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::create_directories(root, ec);
  return root.string() + "/";
}

// Every file in dir has a name a received file may have: no path, no
// leading dot or dash. Traps otherwise.
inline void CheckReceivedNames(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name[0] == '.' || name[0] == '-' || !e.is_regular_file())
      __builtin_trap();
  }
}

}  // namespace quorim::fuzz
