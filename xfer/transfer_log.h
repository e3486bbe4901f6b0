// The transfer result log: one DSZ-style line per file, appended to the
// file that DSZLOG names. The transfer program writes it; the node, the
// FidoNet and the TaveloNET programs read it back with ParseTransferLogLine
// (the same module, so writer and reader agree on every column).
//
// Layout: code, blank, size (right-aligned in 6, 7 above 999999, in full
// when wider), blank, bps (5), " bps ", cps (4, at most 9999), " cps ",
// errors (3), " errors ", flows (5), blank, block (4), blank, path, " 0",
// CR LF. A number other than the size that is too wide for its field is
// written in full after a "%" (lines of DSZ and HSLINK carry that too).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorim::xfer {

struct TransferLogLine {
  char code = 'Z';     // 'R', 'S' X/Y family received/sent; 'Z', 'z' Zmodem; others from DSZ/HSLINK
  int64_t size = 0;    // bytes
  int64_t bps = 38400;
  int64_t cps = 0;     // rounded, at most 9999 when written by us
  int64_t errors = 0;  // rounded
  int64_t flows = 0;
  int64_t block = 0;   // block or subpacket length
  std::string path;    // as the engine used it
  int64_t tail = 0;    // the number after the path ("0" from us)

  bool received() const { return code == 'R' || code == 'Z' || code == 'H'; }
};

// The line with its CR LF.
std::string FormatTransferLogLine(const TransferLogLine& line);

// One line (CR LF, LF or nothing at the end). nullopt for a line that is
// not a transfer line (empty, too few fields, a number that is not one).
// Reads columns by their blanks, so a 10 MB size does not shift them, and
// a path may hold blanks.
std::optional<TransferLogLine> ParseTransferLogLine(std::string_view text);

// Every transfer line of a log file's contents, in order; others skipped.
std::vector<TransferLogLine> ParseTransferLog(std::string_view contents);

// Writes result lines: appended to dszlog_path (nothing when empty) in one
// write with O_APPEND, so programs on several channels may share the file;
// optionally a copy to debug_path. Keeps what it wrote for the caller.
class TransferLog {
 public:
  explicit TransferLog(std::string dszlog_path = "", std::string debug_path = "")
      : path_(std::move(dszlog_path)), debug_path_(std::move(debug_path)) {}

  // Appends line (cps capped at 9999 first). False when the file could not
  // be written.
  bool Write(TransferLogLine line);

  // Told, in words, of every line that could not be written.
  void set_error_reporter(std::function<void(const std::string&)> f) { report_ = std::move(f); }

  const std::vector<TransferLogLine>& written() const { return written_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string debug_path_;
  std::vector<TransferLogLine> written_;
  std::function<void(const std::string&)> report_;
};

}  // namespace quorim::xfer
