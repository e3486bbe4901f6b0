/*
 * Formats, appends and parses the text lines of a transfer result log. TransferLog::Write caps the
 * rate, remembers the line, formats it and appends it to the log and an optional debug copy.
 * Reading goes from ParseTransferLog through ParseTransferLogLine, which splits at blanks instead
 * of relying on column positions. Field and ParseNumber must agree on the '%' mark, or numbers too
 * wide for their column would not read back.
 */
#include "xfer/transfer_log.h"

#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace quorim::xfer {
namespace {

// Right-aligned in width; too wide: "%" and the number in full.
std::string Field(int64_t v, int width) {
  // In a width of 4, 42 becomes "  42" and 12345 becomes "%12345"; digits are never cut off.
  std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) > width) return "%" + s;
  return std::string(width - s.size(), ' ') + s;
}

bool ParseNumber(std::string_view tok, int64_t* out) {
  // '%' is removed before the sign is looked at, matching Field, which puts the mark in front of a
  // negative number too.
  if (!tok.empty() && tok[0] == '%') tok.remove_prefix(1);
  bool neg = false;
  if (!tok.empty() && tok[0] == '-') {
    neg = true;
    tok.remove_prefix(1);
  }
  // Eighteen digits always fit in int64_t, so the multiplication below cannot overflow. On failure
  // *out is left unchanged.
  if (tok.empty() || tok.size() > 18) return false;
  int64_t v = 0;
  for (char c : tok) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *out = neg ? -v : v;
  return true;
}

bool AppendAll(const std::string& path, const std::string& text) {
  // O_APPEND moves to the current end of file for every write, so a line added by another process
  // is not overwritten.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  // A write may accept only part of the text, so the loop continues from done; an interrupted call
  // is repeated, and other failures end it.
  while (done < text.size()) {
    ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(w);
  }
  ::close(fd);
  return ok;
}

}  // namespace

std::string FormatTransferLogLine(const TransferLogLine& l) {
  std::string out;
  out += l.code;
  out += ' ';
  // The size is never "%"-marked: its field widens, so readers that split
  // at blanks read every size.
  std::string size = std::to_string(l.size);
  // A size of 1234 is padded to "  1234"; above 999999 there are already seven digits or more, so
  // nothing is inserted.
  int width = l.size > 999999 ? 7 : 6;
  if (static_cast<int>(size.size()) < width) size.insert(0, width - size.size(), ' ');
  out += size;
  out += ' ';
  out += Field(l.bps, 5);
  out += " bps ";
  out += Field(l.cps, 4);
  out += " cps ";
  out += Field(l.errors, 3);
  out += " errors ";
  out += Field(l.flows, 5);
  out += ' ';
  out += Field(l.block, 4);
  out += ' ';
  out += l.path;
  out += ' ';
  out += std::to_string(l.tail);
  out += "\r\n";
  return out;
}

std::optional<TransferLogLine> ParseTransferLogLine(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  // Split into blank-separated tokens, remembering where each starts.
  std::vector<std::pair<size_t, std::string_view>> toks;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= text.size()) break;
    size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    // The start offset is kept so that the path can later be cut from the original text with its
    // inner blanks unchanged.
    toks.emplace_back(start, text.substr(start, i - start));
  }
  // code size bps "bps" cps "cps" errors "errors" flows block path... tail
  if (toks.size() < 12) return std::nullopt;
  // The fixed words are checked as well as the count, so ordinary text with twelve or more words
  // is not taken for a transfer line.
  if (toks[0].second.size() != 1) return std::nullopt;
  if (toks[3].second != "bps" || toks[5].second != "cps" || toks[7].second != "errors")
    return std::nullopt;
  TransferLogLine l;
  l.code = toks[0].second[0];
  if (!ParseNumber(toks[1].second, &l.size) || !ParseNumber(toks[2].second, &l.bps) ||
      !ParseNumber(toks[4].second, &l.cps) || !ParseNumber(toks[6].second, &l.errors) ||
      !ParseNumber(toks[8].second, &l.flows) || !ParseNumber(toks[9].second, &l.block))
    return std::nullopt;
  const auto& last = toks.back();
  if (!ParseNumber(last.second, &l.tail)) return std::nullopt;
  // Token 10 begins the path and the last token is the tail, so a path like "my file.txt" may span
  // several tokens. Blanks just before the tail are treated as separators, so a path ending in
  // blanks loses them.
  size_t path_start = toks[10].first;
  size_t path_end = last.first;
  while (path_end > path_start && (text[path_end - 1] == ' ' || text[path_end - 1] == '\t'))
    --path_end;
  l.path = std::string(text.substr(path_start, path_end - path_start));
  if (l.path.empty()) return std::nullopt;
  return l;
}

std::vector<TransferLogLine> ParseTransferLog(std::string_view contents) {
  std::vector<TransferLogLine> out;
  size_t pos = 0;
  while (pos < contents.size()) {
    size_t nl = contents.find('\n', pos);
    // A last line without a newline ends at the end of the contents; pos then passes the size and
    // the loop stops.
    size_t end = nl == std::string_view::npos ? contents.size() : nl;
    if (auto l = ParseTransferLogLine(contents.substr(pos, end - pos))) out.push_back(*l);
    pos = end + 1;
  }
  return out;
}

bool TransferLog::Write(TransferLogLine line) {
  if (line.cps > 9999) line.cps = 9999;
  // The line is remembered before anything is written, so written() includes lines whose append
  // fails and those logged with no path set.
  written_.push_back(line);
  if (path_.empty()) return true;
  std::string text = FormatTransferLogLine(line);
  bool ok = AppendAll(path_, text);
  // Copied straight away, because building the message may change errno.
  int error = errno;
  if (!ok && report_)
    report_("Result log " + path_ + " not written: " + std::strerror(error ? error : EIO));
  // The debug copy is attempted even if the main log failed, and its own result does not affect
  // the return value. With an empty path_ this point is not reached, so no debug copy is made.
  if (!debug_path_.empty()) AppendAll(debug_path_, text);
  return ok;
}

}  // namespace quorim::xfer
