/*
 * Starts, waits for and stops other programs, either from an argument vector or from command text
 * handed to /bin/sh. The parent builds a Plan with the resolved path, arguments, environment and
 * descriptors, then forks, and the child applies it in ExecChild. A close-on-exec pipe carries
 * failures back: end of file without an error message means exec worked, so a caller learns of a
 * failed start at once. Command text first passes through MapCommandText, which uses the same name
 * lookup as the direct route. The bin directory override is kept between calls behind a mutex.
 */
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/clock.h"
#include "platform/console.h"

extern char** environ;

namespace quorim {
namespace {

// Compared with a name already lowercased and stripped of ".exe", so entries must be written that
// way to match.
constexpr std::array<std::string_view, 15> kSystemPrograms = {
    "qrm",  "qrmxtra", "tfido",  "ttic",  "tnet",  "tuucp",    "tqwk", "tmb",
    "txy",  "tstring", "tcdrom", "tscan", "qinstall", "tme", "tconfig"};

// Guards g_bin_dir alone; BinDirectory reads the environment and /proc after releasing it.
std::mutex g_bin_mu;
std::string g_bin_dir;  // empty: default rule

// ASCII only, whatever the locale. The length stays the same, which SystemProgramPath relies on
// when it cuts the original spelling to the size of the lowered name.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The regular-file test matters because a directory with search permission also passes X_OK.
bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Everything the child needs, built before fork so the child only makes
// system calls.
struct Plan {
  // The file to run; argv[0] still holds the word the caller gave.
  std::string exe;
  std::vector<std::string> args;
  // Points into args, as envp points into envs. Copying the Plan or changing those strings
  // afterwards would leave the pointers wrong.
  std::vector<char*> argv;
  std::vector<std::string> envs;
  std::vector<char*> envp;
  int in_fd = -1;   // -1: keep ours
  int out_fd = -1;
  int err_fd = -1;
  std::vector<int> keep;  // sorted, >= 3
  std::vector<int> open_fds;  // keep plus the report pipe, sorted
  std::string cwd;
  bool new_session = false;
};

// Finds the file exec would run, without exec's own PATH search (which may
// allocate in the child).
std::optional<std::string> ResolveExecutable(const std::string& word) {
  // Order matters: a program in the bin directory wins over one of the same name in PATH. A word
  // with a slash is returned unchecked, so a missing file shows up only when execve fails.
  if (word.empty()) return std::nullopt;
  if (auto mapped = SystemProgramPath(word)) return mapped;
  if (word.find('/') != std::string::npos) return word;
  const char* path_env = getenv("PATH");
  std::string path = path_env ? path_env : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t end = path.find(':', start);
    std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty PATH entry means the current directory: "/a::/b" is searched as /a, then ".", then
    // /b.
    if (dir.empty()) dir.push_back('.');
    std::string candidate = dir;
    candidate.append("/").append(word);
    if (IsExecutableFile(candidate)) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

bool BuildPlan(const std::vector<std::string>& argv, const ProcessOptions& opt, Plan& plan) {
  if (argv.empty()) {
    errno = EINVAL;
    return false;
  }
  auto exe = ResolveExecutable(argv[0]);
  if (!exe) {
    errno = ENOENT;
    return false;
  }
  plan.exe = *exe;
  plan.args = argv;
  // Pointers are taken only once the vector is complete, since growing it could move the strings.
  // The environment below follows the same order.
  for (auto& a : plan.args) plan.argv.push_back(a.data());
  plan.argv.push_back(nullptr);

  for (char** e = environ; e && *e; ++e) plan.envs.emplace_back(*e);
  for (const auto& [name, value] : opt.env) {
    // The "=" is part of the match, so setting HOME cannot replace HOMEDIR. If opt.env names a
    // variable twice, the later value wins.
    std::string prefix = name + "=";
    auto it = std::find_if(plan.envs.begin(), plan.envs.end(),
                           [&](const std::string& s) { return s.compare(0, prefix.size(), prefix) == 0; });
    if (it != plan.envs.end()) {
      *it = prefix + value;
    } else {
      plan.envs.push_back(prefix + value);
    }
  }
  for (auto& e : plan.envs) plan.envp.push_back(e.data());
  plan.envp.push_back(nullptr);

  for (int fd : opt.inherit_fds) {
    // 0 to 2 are left out because the child has them anyway, redirected or not.
    if (fd > 2) plan.keep.push_back(fd);
  }
  std::sort(plan.keep.begin(), plan.keep.end());
  plan.keep.erase(std::unique(plan.keep.begin(), plan.keep.end()), plan.keep.end());
  plan.cwd = opt.cwd;
  return true;
}

int OpenLog(const std::string& path) {
  if (path.empty()) return open("/dev/null", O_WRONLY | O_CLOEXEC);
  // O_APPEND makes each write go to the current end, so output and errors sharing the file, or a
  // later run, do not overwrite each other. The file is opened in the parent, so a relative path
  // counts from our directory and not from opt.cwd.
  return open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

// One fixed-size record on the report pipe. It is far below PIPE_BUF, so the middle process and
// the detached one can both write without their records mixing.
struct Message {
  char tag;  // 'P': pid of the detached process, 'E': exec failed with errno
  int value;
};

// The result of write is dropped because the child has no other way to tell the parent.
void Report(int pipe_fd, char tag, int value) {
  Message m{tag, value};
  ssize_t n = write(pipe_fd, &m, sizeof m);
  (void)n;
}

// In the child after fork: only async-signal-safe calls from here on.
[[noreturn]] void ExecChild(const Plan& plan, int report_fd) {
  // Done in the child because setsid fails for a process group leader, which a freshly forked
  // process is not.
  if (plan.new_session) setsid();
  sigset_t none;
  sigemptyset(&none);
  // A blocked mask and ignored signals both survive exec, so without these resets the new program
  // could start deaf to SIGTERM or SIGPIPE.
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGTSTP}) signal(sig, SIG_DFL);

  // Move the sources out of the way of 0..2 first, so one can be the other.
  int src[3] = {plan.in_fd, plan.out_fd, plan.err_fd};
  for (int& fd : src) {
    // With in_fd 1 and out_fd 0, a direct dup2(1, 0) would destroy the second source. Copies at 3
    // or above also make each dup2 use two different numbers, which leaves the target without
    // close-on-exec.
    if (fd >= 0) fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  }
  for (int target = 0; target < 3; ++target) {
    if (src[target] >= 0) dup2(src[target], target);
  }
  // The flag belongs to this process's own descriptor table, so the parent's copy keeps its
  // setting.
  for (int fd : plan.keep) fcntl(fd, F_SETFD, 0);

  // Close every other descriptor (the report pipe closes itself on exec).
  int next = 3;
  // Closes the gaps between the sorted numbers. With 5 kept and the report pipe on 7, it closes 3
  // to 4, then 6, and the call after the loop closes 8 and up. The copies made above fall into
  // these gaps too.
  for (int k : plan.open_fds) {
    if (k < next) continue;
    if (k > next) close_range(static_cast<unsigned>(next), static_cast<unsigned>(k - 1), 0);
    next = k + 1;
  }
  close_range(static_cast<unsigned>(next), ~0U, 0);

  // Comes before execve, so a relative program path with a slash is looked up from the new
  // directory.
  if (!plan.cwd.empty() && chdir(plan.cwd.c_str()) != 0) {
    Report(report_fd, 'E', errno);
    // _exit skips exit handlers and the stdio buffers copied from the parent, which would
    // otherwise be flushed twice.
    _exit(127);
  }
  execve(plan.exe.c_str(), plan.argv.data(), plan.envp.data());
  Report(report_fd, 'E', errno);
  _exit(127);
}

// Exit 3 gives 3; death by SIGKILL (9) gives 128 + 9 = 137.
int DecodeStatus(int st) {
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return kNotStarted;
}

// Reads the child's reports until every write end is closed.
void ReadReports(int fd, pid_t* pid, int* exec_errno) {
  Message m{};
  for (;;) {
    ssize_t n = read(fd, &m, sizeof m);
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes is end of file, the normal way out.
    if (n != static_cast<ssize_t>(sizeof m)) break;
    if (m.tag == 'P' && pid) *pid = m.value;
    if (m.tag == 'E') *exec_errno = m.value;
  }
}

// Must run before fork, because it allocates and the child may not.
void KeepOpen(Plan& plan, int report_fd) {
  plan.open_fds = plan.keep;
  plan.open_fds.push_back(report_fd);
  std::sort(plan.open_fds.begin(), plan.open_fds.end());
}

// Blocks until the child has either exec'd or failed. Returns a running child that the caller must
// reap, or -1 with errno set and nothing left to reap.
pid_t Spawn(Plan& plan) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  KeepOpen(plan, fds[1]);
  pid_t pid = fork();
  if (pid < 0) {
    int e = errno;
    close(fds[0]);
    close(fds[1]);
    errno = e;
    return -1;
  }
  if (pid == 0) ExecChild(plan, fds[1]);
  // Our own write end has to go first, or ReadReports would never see end of file.
  close(fds[1]);
  int exec_errno = 0;
  ReadReports(fds[0], nullptr, &exec_errno);
  close(fds[0]);
  if (exec_errno != 0) {
    int st;
    // The failed child is reaped here, since the caller gets no pid to wait for.
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    errno = exec_errno;
    return -1;
  }
  return pid;
}

pid_t SpawnWith(const std::vector<std::string>& argv, const ProcessOptions& opt) {
  Plan plan;
  if (!BuildPlan(argv, opt, plan)) return -1;
  int log_fd = -1;
  if (!opt.log_path.empty()) {
    log_fd = OpenLog(opt.log_path);
    if (log_fd < 0) return -1;
  }
  if (opt.stdio_fd >= 0) {
    plan.in_fd = opt.stdio_fd;
    plan.out_fd = opt.stdio_fd;
    plan.err_fd = log_fd;
  } else if (log_fd >= 0) {
    plan.out_fd = log_fd;
    plan.err_fd = log_fd;
  }
  pid_t pid = Spawn(plan);
  int e = errno;
  // The child has its own copy by now. errno is saved around close so that the caller sees why
  // Spawn failed.
  if (log_fd >= 0) close(log_fd);
  errno = e;
  return pid;
}

// Forks twice and returns the pid of the second process. Both write to one pipe, so the pid and an
// exec error may arrive in either order; an error wins over a pid.
pid_t Detach(const std::vector<std::string>& argv, const std::string& log_path,
             const ProcessOptions& opt) {
  Plan plan;
  if (!BuildPlan(argv, opt, plan)) return -1;
  int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int log_fd = OpenLog(log_path);
  if (null_fd < 0 || log_fd < 0) {
    int e = errno;
    if (null_fd >= 0) close(null_fd);
    if (log_fd >= 0) close(log_fd);
    errno = e;
    return -1;
  }
  plan.in_fd = null_fd;
  plan.out_fd = log_fd;
  plan.err_fd = log_fd;
  plan.new_session = true;

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    int e = errno;
    close(null_fd);
    close(log_fd);
    errno = e;
    return -1;
  }
  KeepOpen(plan, fds[1]);
  pid_t middle = fork();
  if (middle == 0) {
    // The middle process exits at once, so the detached one is adopted by
    // init and never becomes our zombie.
    pid_t pid = fork();
    if (pid == 0) ExecChild(plan, fds[1]);
    if (pid < 0) {
      Report(fds[1], 'E', errno);
      _exit(1);
    }
    Report(fds[1], 'P', pid);
    _exit(0);
  }
  // Saved before the closes below can change it; it is used only when the fork failed.
  int fork_errno = errno;
  close(fds[1]);
  close(null_fd);
  close(log_fd);
  if (middle < 0) {
    close(fds[0]);
    errno = fork_errno;
    return -1;
  }
  pid_t pid = -1;
  int exec_errno = 0;
  ReadReports(fds[0], &pid, &exec_errno);
  close(fds[0]);
  int st;
  // Reaps the middle process, which exits right after its report.
  while (waitpid(middle, &st, 0) < 0 && errno == EINTR) {
  }
  if (exec_errno != 0 || pid <= 0) {
    // ECHILD stands for the case where no report came at all.
    errno = exec_errno ? exec_errno : ECHILD;
    return -1;
  }
  return pid;
}

std::vector<std::string> ShellArgv(std::string_view text) {
  return {"/bin/sh", "-c", MapCommandText(text)};
}

}  // namespace

std::string BinDirectory() {
  {
    std::lock_guard lock(g_bin_mu);
    if (!g_bin_dir.empty()) return g_bin_dir;
  }
  const char* env = getenv("QUORIM_BIN");
  if (env && *env) return env;
  char buf[4096];
  // readlink adds no terminating NUL, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string exe(buf, static_cast<size_t>(n));
  size_t slash = exe.rfind('/');
  // An executable directly under the root has its only slash at 0, where substr would give an
  // empty string.
  return slash == 0 ? "/" : exe.substr(0, slash);
}

void SetBinDirectory(const std::string& dir) {
  std::lock_guard lock(g_bin_mu);
  g_bin_dir = dir;
}

// Lowers the name and drops any DOS directory and ".exe" before looking it up: "C:\QRM\TUUCP.EXE"
// becomes "tuucp", while "C:\" leaves nothing and gives nullopt.
std::optional<std::string> SystemProgramPath(std::string_view word) {
  if (word.empty() || word.find('/') != std::string_view::npos) return std::nullopt;
  size_t cut = word.find_last_of("\\:");
  std::string_view base = cut == std::string_view::npos ? word : word.substr(cut + 1);
  std::string name = Lower(base);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const std::string bin = BinDirectory();
  // A listed name is mapped even if the file is absent. The start then fails, instead of falling
  // through to a PATH program of the same name.
  if (std::find(kSystemPrograms.begin(), kSystemPrograms.end(), name) != kSystemPrograms.end()) {
    return bin + "/" + name;
  }
  // A stand-in: exact spelling first, then the first match in name order.
  std::string stem(base.substr(0, name.size()));
  if (IsExecutableFile(bin + "/" + stem)) return bin + "/" + stem;
  DIR* d = opendir(bin.c_str());
  if (!d) return std::nullopt;
  std::vector<std::string> matches;
  while (dirent* e = readdir(d)) {
    if (Lower(e->d_name) == name && IsExecutableFile(bin + "/" + e->d_name)) matches.emplace_back(e->d_name);
  }
  closedir(d);
  if (matches.empty()) return std::nullopt;
  // readdir promises no order, so sorting keeps the choice stable when two names differ only in
  // case.
  std::sort(matches.begin(), matches.end());
  return bin + "/" + matches.front();
}

std::string ShellQuote(std::string_view s) {
  auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("_@%+:,./-", c) != nullptr;
  };
  std::string clean;
  for (char c : s) {
    // NULs must go before the test below: strchr also finds the terminator, so a NUL would count
    // as a plain character.
    if (c != '\0') clean += c;
  }
  // An empty string is quoted as '' because otherwise the word would vanish from the command line.
  if (!clean.empty() && std::all_of(clean.begin(), clean.end(), plain)) return clean;
  std::string out = "'";
  for (char c : clean) {
    if (c == '\'') {
      // Closes the quote, adds an escaped apostrophe and opens it again: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += "'";
  return out;
}

// Copies the text in one pass. At a line start it looks at the first word; elsewhere it copies
// quotes, escapes and comments as whole units, so a line break inside them does not start a new
// command line.
std::string MapCommandText(std::string_view text) {
  // A small lexer: line ends and first words count only outside quotes, so
  // a quoted value is never touched, whatever it holds.
  std::string out;
  out.reserve(text.size() + 32);
  bool line_start = true;
  size_t i = 0;
  while (i < text.size()) {
    if (line_start) {
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) out += text[i++];
      // Cleared before the word is examined, so only the first word is considered: in "txy;txy"
      // the second stays as it is.
      line_start = false;
      size_t stop = text.find_first_of(" \t\r\n;&|<>()'\"\\#", i);
      if (stop == std::string_view::npos) stop = text.size();
      if (stop - i == 3 && Lower(text.substr(i, 3)) == "rem" &&
          (stop == text.size() || text[stop] == ' ' || text[stop] == '\t' ||
           text[stop] == '\r' || text[stop] == '\n')) {
        // A DOS remark: the rest of the line is a shell comment, taken as it
        // stands (an apostrophe in it must not open a quote).
        size_t eol = text.find_first_of("\r\n", stop);
        if (eol == std::string_view::npos) eol = text.size();
        // The word itself is kept, so "REM done" becomes "#REM done".
        out += '#';
        out.append(text.substr(i, eol - i));
        i = eol;
        continue;
      }
      if (stop > i) {
        if (auto exe = SystemProgramPath(text.substr(i, stop - i))) {
          out += ShellQuote(*exe);
          i = stop;
        }
      }
      continue;
    }
    char c = text[i];
    if (c == '\'') {
      // Backslash means nothing inside single quotes, so the next apostrophe ends them. An
      // unclosed quote takes the rest of the text.
      size_t close = text.find('\'', i + 1);
      size_t end = close == std::string_view::npos ? text.size() : close + 1;
      out.append(text.substr(i, end - i));
      i = end;
    } else if (c == '"') {
      out += c;
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        // Copies a backslash together with what follows, so \" does not end the string.
        if (text[i] == '\\' && i + 1 < text.size()) out += text[i++];
        out += text[i];
      }
      if (i < text.size()) out += text[i++];
    } else if (c == '\\') {
      // Taking both characters keeps an escaped quote from opening a string and an escaped LF from
      // starting a line. At the end of the text substr yields just the backslash.
      out.append(text.substr(i, 2));
      i += 2;
    } else if (c == '\r' || c == '\n') {
      // CR LF and a lone CR end a line like LF does.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += '\n';
      ++i;
      line_start = true;
    } else if (c == '#' && (out.empty() || out.back() == ' ' || out.back() == '\t' || out.back() == '\n')) {
      size_t end = text.find_first_of("\r\n", i);
      if (end == std::string_view::npos) end = text.size();
      out.append(text.substr(i, end - i));
      i = end;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

pid_t SpawnProgram(const std::vector<std::string>& argv, const ProcessOptions& opt) {
  return SpawnWith(argv, opt);
}

pid_t SpawnShell(std::string_view text, const ProcessOptions& opt) {
  return SpawnWith(ShellArgv(text), opt);
}

namespace {

// A child that shares our terminal gets it as a terminal normally is, not
// in the console's raw mode, until it ends.
int RunAndWait(const std::vector<std::string>& argv, const ProcessOptions& opt) {
  // Declared before the spawn and destroyed on return, so the pause covers the child's whole run.
  std::optional<ConsolePause> pause;
  if (opt.stdio_fd < 0) pause.emplace();
  pid_t pid = SpawnWith(argv, opt);
  return pid < 0 ? kNotStarted : WaitChild(pid, -1);
}

}  // namespace

int RunProgram(const std::vector<std::string>& argv, const ProcessOptions& opt) {
  return RunAndWait(argv, opt);
}

int RunShell(std::string_view text, const ProcessOptions& opt) { return RunAndWait(ShellArgv(text), opt); }

int RunShellWith(std::string_view text, const std::vector<std::string>& params,
                 const ProcessOptions& opt) {
  std::vector<std::string> argv = ShellArgv(text);
  // sh takes the first argument after the command text as $0; without this one, params[0] would
  // land there and "$1" would be the second value.
  argv.push_back("quorim-sh");  // $0
  argv.insert(argv.end(), params.begin(), params.end());
  return RunAndWait(argv, opt);
}

// Returning a status also reaps the child, so a second call for the same pid gives kNotStarted.
// After kStillRunning the child is untouched and can be waited for again.
int WaitChild(pid_t pid, int64_t timeout_ms) {
  if (pid <= 0) return kNotStarted;
  int st = 0;
  if (timeout_ms < 0) {
    for (;;) {
      pid_t r = waitpid(pid, &st, 0);
      if (r == pid) return DecodeStatus(st);
      if (r < 0 && errno != EINTR) return kNotStarted;
    }
  }
  // A pidfd turns "the child ended" into a readable descriptor, so the wait
  // goes through the clock seam like every other.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  int64_t deadline = Clock().MonotonicMs() + timeout_ms;
  int result = kStillRunning;
  for (;;) {
    // Polled before the deadline is checked, so a timeout of 0 still collects a child that has
    // already ended.
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) {
      result = DecodeStatus(st);
      break;
    }
    if (r < 0 && errno != EINTR) {
      result = kNotStarted;
      break;
    }
    int64_t left = deadline - Clock().MonotonicMs();
    if (left <= 0) break;
    if (pidfd >= 0) {
      Clock().WaitReadable(pidfd, left);
    } else {
      Clock().SleepMs(std::min<int64_t>(left, 10));
    }
  }
  if (pidfd >= 0) close(pidfd);
  return result;
}

// pid must be a child not yet reaped, as signals go by number. A child that dies from the first
// signal gives 128 + 15 = 143; SIGKILL cannot be caught, so the last wait needs no limit.
int StopChild(pid_t pid, int64_t grace_ms) {
  if (pid <= 0) return kNotStarted;
  kill(pid, SIGTERM);
  int r = WaitChild(pid, grace_ms);
  if (r != kStillRunning) return r;
  kill(pid, SIGKILL);
  return WaitChild(pid, -1);
}

pid_t StartDetached(const std::vector<std::string>& argv, const std::string& log_path,
                    const ProcessOptions& opt) {
  return Detach(argv, log_path, opt);
}

pid_t StartDetachedShell(std::string_view text, const std::string& log_path,
                         const ProcessOptions& opt) {
  return Detach(ShellArgv(text), log_path, opt);
}

}  // namespace quorim
