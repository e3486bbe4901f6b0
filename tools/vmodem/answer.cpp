#include "tools/vmodem/answer.h"

#include "common/services/modem.h"
#include "platform/clock.h"

namespace quorim::vmodem {

namespace {

// Result lines from the modem, one at a time: CR or LF ends a line, empty
// lines (the blank around verbose results) are skipped, echoed commands
// come through as lines of their own.
class ResultReader {
 public:
  explicit ResultReader(Line& line) : line_(line) {}

  // The next line, or false at the deadline (-1: none) or when the line is
  // gone (*gone set).
  bool Next(int64_t deadline_ms, std::string* out, bool* gone) {
    for (;;) {
      size_t end = pending_.find_first_of("\r\n");
      while (end != std::string::npos) {
        std::string l = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        if (!l.empty()) {
          *out = l;
          return true;
        }
        end = pending_.find_first_of("\r\n");
      }
      int64_t wait = -1;
      if (deadline_ms >= 0) {
        wait = deadline_ms - Clock().MonotonicMs();
        if (wait <= 0) return false;
      }
      uint8_t buf[256];
      int r = line_.Read(buf, sizeof buf, wait);
      if (r < 0) {
        *gone = true;
        return false;
      }
      pending_.append(reinterpret_cast<char*>(buf), static_cast<size_t>(r));
      if (pending_.size() > 4096) pending_.erase(0, pending_.size() - 256);  // noise, not results
    }
  }

 private:
  Line& line_;
  std::string pending_;
};

int64_t Deadline(int64_t timeout_ms) {
  return timeout_ms < 0 ? -1 : Clock().MonotonicMs() + timeout_ms;
}

bool IsFailure(const std::string& l) {
  return l == "NO CARRIER" || l == "ERROR" || l == "BUSY" || l == "NO ANSWER" || l == "NO DIALTONE" ||
         l == "3" || l == "4" || l == "7" || l == "8" || l == "6";
}

}  // namespace

AnswerResult AnswerNextCall(Line& line, const AnswerOptions& options) {
  AnswerResult result;
  if (line.Carrier()) {
    line.SetDtr(false);
    Clock().SleepMs(100);
    line.SetDtr(true);
  }
  ResultReader reader(line);
  bool gone = false;
  bool rang = false;
  std::string l;
  if (!line.Write("AT\r")) {
    result.error = "cannot write to the modem";
    return result;
  }
  int64_t ok_by = Deadline(options.ok_timeout_ms);
  for (;;) {
    if (!reader.Next(ok_by, &l, &gone)) {
      result.error = gone ? "the modem went away" : "no modem answers AT";
      return result;
    }
    if (l == "RING" || l == "2") rang = true;  // a caller rang before we asked
    if (l == "OK" || l == "0") break;
  }
  int64_t ring_by = Deadline(options.ring_timeout_ms);
  for (;;) {
    while (!rang) {
      if (!reader.Next(ring_by, &l, &gone)) {
        result.error = gone ? "the modem went away" : "no caller rang";
        return result;
      }
      rang = l == "RING" || l == "2";
    }
    rang = false;
    if (!line.Write("ATA\r")) {
      result.error = "cannot write to the modem";
      return result;
    }
    int64_t connect_by = Deadline(options.connect_timeout_ms);
    for (;;) {
      if (!reader.Next(connect_by, &l, &gone)) {
        result.error = gone ? "the modem went away" : "no result after ATA";
        return result;
      }
      if (l.rfind("CONNECT", 0) == 0) {
        std::string speed_text;
        int32_t rate = 0;
        ParseConnectResult(l, speed_text, rate);
        result.speed = rate > 0 ? rate : 300;
        return result;
      }
      if (l == "1") {  // numeric CONNECT
        result.speed = 300;
        return result;
      }
      if (IsFailure(l)) break;  // the caller gave up: wait for the next
      // Echo of our command and stray RINGs: go on.
    }
  }
}

}  // namespace quorim::vmodem
