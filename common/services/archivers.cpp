/*
 * Turns a sysop's table of archiver commands into shell scripts that can be run and logged.
 * GetArchiverCommand reads the table anew at each call, finds the archiver from the file's first
 * three bytes when asked, and has the chosen template rewritten by BuildArchiverCommand. The
 * script holds numbered references while the paths and names travel beside it in values, so the
 * two must stay together. RunArchiverCommand hands both to the shell; Display joins them again for
 * the log.
 */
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

// The lines are views into bytes, which must outlive them. Blank lines inside the text are kept,
// since the table counts lines in groups of seven; a final line end adds no extra line.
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

std::string OptionSafe(std::string_view word) {
  std::string w(word);
  if (!w.empty() && w[0] == '-') w = "./" + w;
  return w;
}

// "${n}" for each value from first on, joined by blanks.
std::string References(size_t first, size_t count) {
  // References(2, 2) gives "${2}" "${3}", and a count of 0 gives nothing. The braces matter from
  // the tenth value on: $10 would mean $1 followed by a 0.
  std::string out;
  for (size_t k = 0; k < count; ++k) {
    if (k > 0) out += ' ';
    out += "\"${" + std::to_string(first + k) + "}\"";
  }
  return out;
}

std::string ReadHead(std::string_view path) {
  std::string p(path);
  // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer.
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
  // Zero means the end was reached; a read error leaves -1 and returns false, perhaps with part of
  // the file in out.
  return n == 0;
}

}  // namespace

std::array<uint8_t, 3> ParseArchiverId(std::string_view line) {
  std::array<uint8_t, 3> id{};
  // Takes complete pairs only: "504B" gives 0x50, 0x4B and 0. A bad digit ends the loop, and the
  // bytes not reached stay 0, so they match anything.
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
  // Ten lines make two groups: the second has its identification and two templates, and its other
  // four stay empty.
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

// The first match wins, so a group with a loose identification hides later, stricter ones.
int DetectArchiver(const std::vector<ArchiverDefinition>& table, std::string_view head) {
  std::string h = head.size() < 3 ? std::string("   ") : std::string(head.substr(0, 3));
  for (size_t k = 0; k < table.size(); ++k) {
    bool match = true;
    for (int i = 0; i < 3; ++i) {
      uint8_t want = table[k].id[i];
      // The cast matters for bytes from 0x80 up, which are negative where char is signed.
      if (want != 0 && want != static_cast<uint8_t>(h[i])) match = false;
    }
    if (match) return static_cast<int>(k + 1);
  }
  return 0;
}

ArchiverCommand BuildArchiverCommand(std::string_view templ, std::string_view archive_path,
                                     const std::vector<std::string>& arg2,
                                     const std::vector<std::string>& arg3) {
  // One pass over the template, following the shell's quoting, so each
  // placeholder becomes quoted references whatever quotes the sysop put
  // around it. Values never enter the text: a value holding "%2" is never
  // substituted again, and one holding "`" or "$(" is never parsed.
  ArchiverCommand cmd;
  cmd.values.push_back(OptionSafe(archive_path));
  std::string refs[3];
  refs[0] = References(1, 1);
  for (int g = 1; g <= 2; ++g) {
    const std::vector<std::string>& words = g == 1 ? arg2 : arg3;
    // Numbers go on from the values already stored. With two words in arg2 and one in arg3, %2
    // becomes parameters 2 and 3, and %3 becomes parameter 4. Empty words are dropped and take no
    // number.
    const size_t first = cmd.values.size() + 1;
    for (const std::string& w : words)
      if (!w.empty()) cmd.values.push_back(OptionSafe(w));
    refs[g] = References(first, cmd.values.size() + 1 - first);
  }
  // Each placeholder is replaced once; a later "%1" stays in the script as plain text.
  bool done[3] = {false, false, false};
  // The shell's nesting: each "$(", "$((" and backtick opens a context with
  // its own quoting, closed by its ")", "))" or backtick.
  enum State { kPlain, kSingle, kDouble };
  enum Kind { kTop, kSubst, kArith, kBacktick };
  struct Context {
    Kind kind;
    State state = kPlain;
    int parens = 0;
  };
  std::vector<Context> stack{{kTop}};
  std::string out;
  for (size_t i = 0; i < templ.size(); ++i) {
    const char c = templ[i];
    // Refers into the stack, so it must not be used after a push or pop below.
    State& state = stack.back().state;
    // "%1" to "%3" give 0 to 2; other characters after "%" fall outside that range.
    const int which = c == '%' && i + 1 < templ.size() ? templ[i + 1] - '1' : -1;
    if (which >= 0 && which <= 2 && !done[which]) {
      // Looks at all open contexts, because a "$(" opened inside "$((" still feeds its result to
      // the arithmetic.
      for (const Context& ctx : stack) {
        if (ctx.kind == kArith) {
          ArchiverCommand refused;
          refused.error = "a placeholder inside $(( )) would be evaluated";
          return refused;
        }
      }
      done[which] = true;
      ++i;
      const std::string& v = refs[which];
      if (state == kPlain) {
        out += v;  // (a "\" before "%" escapes the "%": no placeholder then)
      } else {
        const char q = state == kSingle ? '\'' : '"';
        if (!out.empty() && out.back() == q && i + 1 < templ.size() && templ[i + 1] == q) {
          out.pop_back();  // "%1" or '%1': the references bring their own quotes
          ++i;
          // Both of the sysop's quotes are gone now, the opening one from out and the closing one
          // skipped, so the text goes on unquoted.
          state = kPlain;
          out += v;
        } else {
          // "a %1" becomes "a ""${1}""; the shell joins touching quoted pieces into one word, and
          // state stays as it was.
          out += q;  // close the sysop's quotes around the references, then reopen them
          out += v;
          out += q;
        }
      }
      continue;
    }
    // Nothing but the next single quote has a meaning here, not even a backslash.
    if (state == kSingle) {
      out += c;
      if (c == '\'') state = kPlain;
      continue;
    }
    // Copies the pair whole, so an escaped quote does not change state.
    if (c == '\\' && i + 1 < templ.size()) {
      out += c;
      out += templ[++i];
      continue;
    }
    // Must come before the test for "$(", which would match these characters too.
    if (c == '$' && templ.substr(i, 3) == "$((") {
      stack.push_back({kArith});
      out += "$((";
      i += 2;
      continue;
    }
    if (c == '$' && templ.substr(i, 2) == "$(") {
      stack.push_back({kSubst});
      out += "$(";
      ++i;
      continue;
    }
    if (c == '`') {
      // A backtick closes the innermost context if a backtick opened it; otherwise it opens a new
      // one.
      if (stack.back().kind == kBacktick) {
        stack.pop_back();
      } else {
        stack.push_back({kBacktick});
      }
      out += c;
      continue;
    }
    out += c;
    // Parentheses inside double quotes are text and must not be counted.
    if (state == kDouble) {
      if (c == '"') state = kPlain;
      continue;
    }
    Context& top = stack.back();
    if (c == '\'') {
      state = kSingle;
    } else if (c == '"') {
      state = kDouble;
    } else if (c == '(') {
      ++top.parens;
    } else if (c == ')') {
      // Inner parentheses are paired off first: in "$( (a) )" the first ")" lowers the count and
      // the second closes the substitution.
      if (top.parens > 0) {
        --top.parens;
      } else if (top.kind == kSubst) {
        stack.pop_back();
      } else if (top.kind == kArith && i + 1 < templ.size() && templ[i + 1] == ')') {
        out += templ[++i];
        stack.pop_back();
      }
    }
  }
  cmd.script = std::move(out);
  return cmd;
}

std::string ArchiverCommand::Display() const {
  std::string out;
  for (size_t i = 0; i < script.size(); ++i) {
    if (script.compare(i, 3, "\"${") == 0) {
      size_t close = script.find("}\"", i + 3);
      size_t n = 0;
      bool digits = close != std::string::npos && close > i + 3;
      for (size_t j = i + 3; digits && j < close; ++j) {
        if (script[j] < '0' || script[j] > '9') digits = false;
        else n = n * 10 + static_cast<size_t>(script[j] - '0');
      }
      // Anything that is not a known number, such as the sysop's own "${HOME}", is copied as it
      // stands.
      if (digits && n >= 1 && n <= values.size()) {
        out += ShellQuote(values[n - 1]);
        // Moves to the closing quote; the loop's own step then goes past it.
        i = close + 1;
        continue;
      }
    }
    out += script[i];
  }
  return out;
}

int RunArchiverCommand(const ArchiverCommand& command, const ProcessOptions& opt) {
  // A template reading exactly "REM" also counts as nothing to run.
  if (!command.runnable()) return kNotStarted;
  return RunShellWith(command.script, command.values, opt);
}

ArchiverCommand GetArchiverCommand(int command, int& archiver, std::string_view archive_path,
                                   const std::vector<std::string>& arg2,
                                   const std::vector<std::string>& arg3,
                                   const ArchiverSetting& setting) {
  auto log = [&](const std::string& text) {
    if (setting.log) setting.log(text);
  };
  std::string bytes;
  std::vector<ArchiverDefinition> table;
  const std::string table_path = ResolvePath(setting.table_path);
  // An unreadable table counts as an empty one: detection then finds nothing, and a given number
  // is reported as not in the table.
  if (ReadFile(table_path, bytes)) table = ParseArchiverTable(bytes);
  if (archiver == 0) {
    // Writes the number back to the caller, who can pass it in again to skip detection.
    archiver = DetectArchiver(table, ReadHead(archive_path));
    if (archiver == 0) return {};
    log("ID" + FormatIntegerSigned(archiver));
  }
  // From here archiver is at least 1 and within the table, so archiver - 1 is a valid index.
  if (archiver < 0 || static_cast<size_t>(archiver) > table.size()) {
    log("ARC-CMD: archiver " + FormatInteger(archiver) + " is not in " + setting.table_path);
    return {};
  }
  // The range test comes first because it guards the index into templates.
  if (command < 1 || command > 6 || Trim(table[archiver - 1].templates[command - 1]).empty()) {
    log("ARC-CMD: archiver " + FormatInteger(archiver) + " has no command " +
        FormatInteger(command));
    return {};
  }
  ArchiverCommand cmd =
      BuildArchiverCommand(table[archiver - 1].templates[command - 1], archive_path, arg2, arg3);
  if (!cmd.runnable()) {
    log("ARC-CMD: archiver " + FormatInteger(archiver) + " command " + FormatInteger(command) +
        " refused: " + cmd.error);
    // Returned rather than replaced by an empty command, so the caller can read error.
    return cmd;
  }
  log("ARC-CMD: " + cmd.Display());
  return cmd;
}

ArchiverCommand GetArchiverCommand(int command, int& archiver, std::string_view archive_path,
                                   std::string_view arg2, std::string_view arg3,
                                   const ArchiverSetting& setting) {
  std::vector<std::string> a2, a3;
  // The argument stays a single word even when it contains blanks.
  if (!arg2.empty()) a2.emplace_back(arg2);
  if (!arg3.empty()) a3.emplace_back(arg3);
  return GetArchiverCommand(command, archiver, archive_path, a2, a3, setting);
}

}  // namespace quorim
