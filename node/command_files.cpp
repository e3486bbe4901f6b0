/*
 * Reads command files from the main directory and acts on them for a waiting node, and writes the
 * flag file that carries a line to a channel. Both readers go the same way: ReadTrustedCommandFile
 * checks the file and returns its bytes, the file is unlinked, and only then does a command run
 * through WaitActions. They share lastRefusal_, the reason last logged, so that repeated checks do
 * not fill the log; a missing file clears it.
 */
#include "node/command_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/base/file_util.h"
#include "common/base/text_util.h"
#include "node/chain_command.h"
#include "platform/clock.h"
#include "platform/paths.h"

namespace quorim::node {

// A run function that is set replaces RunWaitCommand altogether, the switch of localMode included,
// so it has to honour withLine itself.
int WaitActions::Run(CallerSession& s, const std::string& command, bool withLine) const {
  if (run) return run(s, command, withLine);
  return RunWaitCommand(s, command, withLine);
}

int RunWaitCommand(CallerSession& s, const std::string& command, bool withLine) {
  const int16_t mode = s.ctx.localMode;
  // The mode changes only around the chain command and is put back whatever status comes out; with
  // withLine the session's own mode stays in force.
  if (!withLine) s.ctx.localMode = 1;
  const int status = RunChainCommand(s, command);
  s.ctx.localMode = mode;
  return status;
}

std::string PollFileName(int channel) { return "POLL" + std::to_string(channel) + ".NET"; }
std::string CommandFlagName(int channel) { return "CMD" + std::to_string(channel) + ".FLG"; }

// The result starts as kOther and changes only when a form fits in full, so a rejected command
// leaves the command text empty and a reason in why.
CommandFileLine ParseCommandFileLine(std::string_view line) {
  CommandFileLine out;
  auto command = [&](CommandFileLine::Kind kind, std::string_view rest) {
    if (rest.empty()) {
      out.why = "no command given";
    } else if (rest.size() > kMaxCommandFileCommand) {
      out.why = "command longer than " + std::to_string(kMaxCommandFileCommand) + " characters";
    } else {
      out.kind = kind;
      out.command.assign(rest);
    }
  };
  // The comparisons are exact and include the blank: "Executes x" matches nothing, while "Execute
  // x" with two blanks yields the command " x". On a short line substr(0, 8) just returns fewer
  // characters, so it cannot throw.
  if (line == "Down") {
    out.kind = CommandFileLine::Kind::kDown;
  } else if (line.substr(0, 8) == "Execute ") {
    command(CommandFileLine::Kind::kExecute, line.substr(8));
  } else if (line.substr(0, 7) == "ExecOH ") {
    command(CommandFileLine::Kind::kExecOH, line.substr(7));
  } else {
    out.why = "not Down, Execute or ExecOH";
  }
  return out;
}

TrustedRead ReadTrustedCommandFile(const std::string& dir, std::string_view name,
                                   size_t maxBytes) {
  TrustedRead r;
  r.path = ResolvePath(JoinPath(dir, name));
  struct stat st {};
  if (lstat(r.path.c_str(), &st) != 0) {
    // Nothing there is the normal case, not an error: r still has its initial status kNone.
    if (errno == ENOENT) return r;
    r.status = TrustedRead::Status::kError;
    r.reason = r.path + ": " + std::strerror(errno);
    return r;
  }
  auto refuse = [&](const std::string& why) {
    r.status = TrustedRead::Status::kRefused;
    r.reason = r.path + " refused: " + why;
    return r;
  };
  struct stat ds {};
  // With an empty dir the name is relative to the working directory, so that is the directory to
  // examine.
  const std::string where = dir.empty() ? "." : dir;
  if (stat(where.c_str(), &ds) != 0) return refuse("its directory cannot be examined");
  if (ds.st_mode & S_IWOTH) return refuse("its directory " + where + " is writable by others");
  // O_NOFOLLOW and O_NONBLOCK: a link or a FIFO put there meanwhile is
  // neither followed nor waited on.
  File f(open(r.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!f.is_open()) {
    // The file went away between lstat and open; that counts as never having been there.
    if (errno == ENOENT) return TrustedRead{};
    // lstat above does not sort out links; O_NOFOLLOW makes open fail with ELOOP on one, and here
    // that becomes a refusal.
    if (errno == ELOOP) return refuse("a symbolic link");
    r.status = TrustedRead::Status::kError;
    r.reason = r.path + ": " + std::strerror(errno);
    return r;
  }
  // Type, owner, mode and size come from the open descriptor, not from the name, so the file
  // judged is the file read even if the name is replaced meanwhile.
  if (fstat(f.fd(), &st) != 0) {
    r.status = TrustedRead::Status::kError;
    r.reason = r.path + ": " + std::strerror(errno);
    return r;
  }
  if (!S_ISREG(st.st_mode)) return refuse("not a regular file");
  if (st.st_uid != geteuid()) {
    return refuse("owned by uid " + std::to_string(st.st_uid) + ", not by the system's account (uid " +
                  std::to_string(geteuid()) + ")");
  }
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return refuse("writable by group or others");
  // Tested before the buffer is sized, so a huge file costs no memory.
  if (static_cast<uint64_t>(st.st_size) > maxBytes) {
    r.status = TrustedRead::Status::kTooBig;
    r.reason = r.path + " left alone: " + std::to_string(st.st_size) + " bytes, more than " +
               std::to_string(maxBytes);
    return r;
  }
  r.bytes.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  if (IoStatus rd = ReadAt(f.fd(), 0, std::span<uint8_t>(reinterpret_cast<uint8_t*>(r.bytes.data()),
                                                         r.bytes.size()),
                           got, r.path);
      !rd) {
    r.status = TrustedRead::Status::kError;
    r.reason = rd.message;
    return r;
  }
  // Cut to the count that was read, which can be below st_size if the file shrank after fstat.
  r.bytes.resize(got);
  r.status = TrustedRead::Status::kRead;
  return r;
}

IoStatus WriteCommandFlag(const std::string& mainDir, int channel, std::string_view line,
                          bool onlyIfAbsent, bool* written) {
  // Cleared first, so every failure and every skipped write leaves it false.
  if (written) *written = false;
  const std::string name = CommandFlagName(channel);
  const std::string path = ResolvePath(JoinPath(mainDir, name));
  const std::string text = std::string(line) + "\r\n";
  if (!onlyIfAbsent) {
    IoStatus st = RewriteFile(path, text, 0644);
    if (st && written) *written = true;
    return st;
  }
  // Any size from 0 up counts as present, so even an empty flag file blocks the write.
  if (FileSize(path) >= 0) return IoStatus::Ok();
  // Written aside, then linked into place: link() never replaces a file
  // that another writer put there meanwhile.
  const std::string temp = JoinPath(mainDir, "." + name + "." + std::to_string(getpid()) + "-flag");
  // The temporary lies in the same directory because link() cannot cross file systems, and the
  // process id keeps two writers apart: channel 3 and process 500 give ".CMD3.FLG.500-flag".
  File f(open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!f.is_open()) return IoStatus::Fail(errno, "create", temp);
  // The umask can take bits from the mode given to open, and a leftover temporary keeps its old
  // mode, so the mode is set outright.
  fchmod(f.fd(), 0644);
  IoStatus st = WriteAt(f.fd(), 0, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), temp);
  f.Close();
  if (st && link(temp.c_str(), path.c_str()) != 0) {
    // EEXIST means another writer was first since the size check: success for the caller, with
    // *written still false.
    st = errno == EEXIST ? IoStatus::Ok() : IoStatus::Fail(errno, "link into place", path);
  } else if (st && written) {
    *written = true;
  }
  // Removes only the temporary name; after a successful link the content lives on under the real
  // one.
  unlink(temp.c_str());
  return st;
}

void CommandFiles::Refused(CallerSession& s, const TrustedRead& r) {
  if (r.reason == lastRefusal_) return;
  lastRefusal_ = r.reason;
  s.Log(r.reason);
}

namespace {

// The command of a poll file: its text without the line ends around it.
std::string PollCommand(std::string bytes) {
  // Trailing blanks and Ctrl-Z, the DOS end-of-file mark, go too: "\r\nFOO 1 \r\n\x1a" becomes
  // "FOO 1". Line ends inside the text stay.
  while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r' || bytes.back() == ' ' ||
                            bytes.back() == '\x1a'))
    bytes.pop_back();
  size_t start = 0;
  while (start < bytes.size() && (bytes[start] == '\n' || bytes[start] == '\r' || bytes[start] == ' '))
    ++start;
  return bytes.substr(start);
}

}  // namespace

void CommandFiles::RunPollFiles(CallerSession& s) {
  const std::string name = PollFileName(s.ctx.channel);
  // A command may leave the next poll file, so the name is looked up afresh after each run.
  for (;;) {
    TrustedRead r = ReadTrustedCommandFile(s.ctx.mainDir, name, kMaxPollFileBytes);
    if (r.status == TrustedRead::Status::kNone) {
      lastRefusal_.clear();
      return;
    }
    if (r.status != TrustedRead::Status::kRead) {
      Refused(s, r);
      return;
    }
    if (r.bytes.empty()) return;  // not written yet, or nothing in it: left alone
    lastRefusal_.clear();
    if (unlink(r.path.c_str()) != 0) {
      // Run only what can be taken away, or it would run on every pass.
      Refused(s, TrustedRead{TrustedRead::Status::kError, r.path, "",
                             r.path + " not deleted: " + std::strerror(errno)});
      return;
    }
    const std::string command = PollCommand(r.bytes);
    if (command.empty()) {
      s.Log(name + " held no command");
      // The file is already deleted, so going round again cannot meet it a second time.
      continue;
    }
    actions_.Run(s, command, true);
  }
}

WaitStep CommandFiles::ObeyCommandFile(CallerSession& s) {
  const std::string name = CommandFlagName(s.ctx.channel);
  // A line of at most "Execute " and the longest command, with room for
  // its line end; a bigger file is no command this system writes.
  TrustedRead r = ReadTrustedCommandFile(s.ctx.mainDir, name, 4096);
  if (r.status == TrustedRead::Status::kNone) {
    lastRefusal_.clear();
    return WaitStep::kGoOn;
  }
  if (r.status != TrustedRead::Status::kRead) {
    Refused(s, r);
    return WaitStep::kGoOn;
  }
  lastRefusal_.clear();
  // Without a line end find_first_of gives npos and the whole text is the line. An empty file
  // gives an empty line, which is deleted and ignored as kOther, unlike an empty poll file.
  std::string line = r.bytes.substr(0, r.bytes.find_first_of("\r\n"));
  s.Log(name + ": " + line);
  if (actions_.console) {
    Console& c = *actions_.console;
    c.MoveCursor(3, 2);
    c.SetAttribute(0x1F);
    // Only the display is stripped of control characters; the parser below gets the line as read.
    c.Write(StripControlCharacters(line));
    c.SetAttribute(0x07);
    Clock().SleepMs(3000);
  }
  // ENOENT is accepted: the file is gone, which is all that matters, and its line is already in
  // hand.
  if (unlink(r.path.c_str()) != 0 && errno != ENOENT) {
    // Obeyed only once it is gone: a file left would be obeyed again.
    s.Log(r.path + " not deleted: " + std::strerror(errno) + "; not obeyed");
    return WaitStep::kGoOn;
  }
  const CommandFileLine cmd = ParseCommandFileLine(line);
  switch (cmd.kind) {
    case CommandFileLine::Kind::kDown:
      return WaitStep::kShutdown;
    case CommandFileLine::Kind::kExecute:
      actions_.Run(s, cmd.command, true);
      return WaitStep::kStartOver;
    case CommandFileLine::Kind::kExecOH:
      actions_.OffHook();
      actions_.Run(s, cmd.command, false);
      return WaitStep::kStartOver;
    case CommandFileLine::Kind::kOther:
      break;
  }
  s.Log(name + " ignored: " + cmd.why);
  return WaitStep::kGoOn;
}

}  // namespace quorim::node
