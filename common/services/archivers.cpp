#include "common/services/archivers.h"

#include <fcntl.h>
#include <unistd.h>

#include "common/base/numbers.h"
#include "common/base/text_util.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace quorim {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::vector<std::string_view> SplitLines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

std::string QuoteWord(std::string_view word) {
  std::string w(word);
  if (!w.empty() && w[0] == '-') w = "./" + w;
  return ShellQuote(w);
}

std::string QuoteWords(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) {
    if (w.empty()) continue;
    if (!out.empty()) out += ' ';
    out += QuoteWord(w);
  }
  return out;
}

std::string ReadHead(std::string_view path) {
  std::string p(path);
  int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return "   ";
  char buf[3];
  ssize_t n = read(fd, buf, 3);
  close(fd);
  if (n < 3) return "   ";
  return std::string(buf, 3);
}

bool ReadFile(const std::string& path, std::string& out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[4096];
  ssize_t n;
  out.clear();
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fd);
  return n == 0;
}

}  // namespace

std::array<uint8_t, 3> ParseArchiverId(std::string_view line) {
  std::array<uint8_t, 3> id{};
  for (size_t i = 0; i < 3 && 2 * i + 1 < line.size(); ++i) {
    int hi = HexDigit(line[2 * i]), lo = HexDigit(line[2 * i + 1]);
    if (hi < 0 || lo < 0) break;
    id[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return id;
}

std::vector<ArchiverDefinition> ParseArchiverTable(std::string_view bytes) {
  std::vector<ArchiverDefinition> table;
  std::vector<std::string_view> lines = SplitLines(bytes);
  // Blank lines at the end are no group (an empty identification would
  // match every file).
  while (!lines.empty() && Trim(lines.back()).empty()) lines.pop_back();
  for (size_t at = 0; at < lines.size(); at += 7) {
    ArchiverDefinition def;
    def.id = ParseArchiverId(lines[at]);
    for (size_t t = 0; t < 6 && at + 1 + t < lines.size(); ++t) {
      def.templates[t] = std::string(lines[at + 1 + t]);
    }
    table.push_back(std::move(def));
  }
  return table;
}

int DetectArchiver(const std::vector<ArchiverDefinition>& table, std::string_view head) {
  std::string h = head.size() < 3 ? std::string("   ") : std::string(head.substr(0, 3));
  for (size_t k = 0; k < table.size(); ++k) {
    bool match = true;
    for (int i = 0; i < 3; ++i) {
      uint8_t want = table[k].id[i];
      if (want != 0 && want != static_cast<uint8_t>(h[i])) match = false;
    }
    if (match) return static_cast<int>(k + 1);
  }
  return 0;
}

std::string BuildArchiverCommand(std::string_view templ, std::string_view archive_path,
                                 const std::vector<std::string>& arg2,
                                 const std::vector<std::string>& arg3) {
  // One pass over the template, following the shell's quoting, so each
  // value lands as exactly one quoted word whatever quotes the sysop put
  // around the placeholder, and a value holding "%2" is never substituted
  // again.
  const std::string values[3] = {QuoteWord(archive_path), QuoteWords(arg2), QuoteWords(arg3)};
  bool done[3] = {false, false, false};
  enum { kPlain, kSingle, kDouble } state = kPlain;
  std::string out;
  for (size_t i = 0; i < templ.size(); ++i) {
    const char c = templ[i];
    const int which = c == '%' && i + 1 < templ.size() ? templ[i + 1] - '1' : -1;
    if (which >= 0 && which <= 2 && !done[which]) {
      done[which] = true;
      ++i;
      const std::string& v = values[which];
      if (state == kPlain) {
        out += v;  // (a "\" before "%" escapes the "%": no placeholder then)
      } else {
        const char q = state == kSingle ? '\'' : '"';
        if (!out.empty() && out.back() == q && i + 1 < templ.size() && templ[i + 1] == q) {
          out.pop_back();  // "%1" or '%1': the value brings its own quotes
          ++i;
          state = kPlain;
          out += v;
        } else {
          out += q;  // close the sysop's quotes around the value, then reopen them
          out += v;
          out += q;
        }
      }
      continue;
    }
    out += c;
    if (state == kSingle) {
      if (c == '\'') state = kPlain;
    } else if (c == '\\' && i + 1 < templ.size()) {
      out += templ[++i];
    } else if (state == kDouble) {
      if (c == '"') state = kPlain;
    } else if (c == '\'') {
      state = kSingle;
    } else if (c == '"') {
      state = kDouble;
    }
  }
  return out;
}

std::string GetArchiverCommand(int command, int& archiver, std::string_view archive_path,
                               const std::vector<std::string>& arg2,
                               const std::vector<std::string>& arg3,
                               const ArchiverSetting& setting) {
  auto log = [&](const std::string& text) {
    if (setting.log) setting.log(text);
  };
  std::string bytes;
  std::vector<ArchiverDefinition> table;
  const std::string table_path = ResolvePath(setting.table_path);
  if (ReadFile(table_path, bytes)) table = ParseArchiverTable(bytes);
  if (archiver == 0) {
    archiver = DetectArchiver(table, ReadHead(archive_path));
    if (archiver == 0) return kNoCommand;
    log("ID" + FormatIntegerSigned(archiver));
  }
  if (archiver < 0 || static_cast<size_t>(archiver) > table.size()) {
    log("ARC-CMD: archiver " + FormatInteger(archiver) + " is not in " + setting.table_path);
    return kNoCommand;
  }
  if (command < 1 || command > 6 || Trim(table[archiver - 1].templates[command - 1]).empty()) {
    log("ARC-CMD: archiver " + FormatInteger(archiver) + " has no command " +
        FormatInteger(command));
    return kNoCommand;
  }
  std::string cmd =
      BuildArchiverCommand(table[archiver - 1].templates[command - 1], archive_path, arg2, arg3);
  log("ARC-CMD: " + cmd);
  return cmd;
}

std::string GetArchiverCommand(int command, int& archiver, std::string_view archive_path,
                               std::string_view arg2, std::string_view arg3,
                               const ArchiverSetting& setting) {
  std::vector<std::string> a2, a3;
  if (!arg2.empty()) a2.emplace_back(arg2);
  if (!arg3.empty()) a3.emplace_back(arg3);
  return GetArchiverCommand(command, archiver, archive_path, a2, a3, setting);
}

}  // namespace quorim
