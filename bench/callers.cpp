// bench_callers: telnet-like callers on raw TCP sockets, all at once, one a
// port, measuring what a caller feels: the time from connecting to the
// login prompt, and the echo of single keystrokes typed at it (a letter,
// then a backspace, again and again, a pause between keys as a typist
// makes). Then the callers sit idle and the CPU the nodes ("qrm") use
// meanwhile is read from /proc.
//
//   bench_callers [--keys K] [--idle SECONDS] [--prompt TEXT] [--timeout MS]
//                 [--board DIR] PORT...
// --board: count only the nodes working in DIR.
//
// Prints the figures (median, p99 and worst, in milliseconds) and exits 1
// when a caller failed to reach the prompt or lost an echo.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

struct Options {
  int keys = 40;
  int idle_seconds = 5;
  int timeout_ms = 20000;
  std::string prompt = "user number: ";
  std::string board;  // where the nodes run (their working directory)
  std::vector<int> ports;
};

// Every caller waits here until all have reached the prompt, so the echo
// is measured with every line busy at once.
class Gate {
 public:
  explicit Gate(int n) : left_(n) {}
  void Arrive() {
    std::unique_lock lock(mu_);
    if (--left_ <= 0) cv_.notify_all();
  }
  bool Wait(int ms) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return left_ <= 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int left_;
};

// Enough telnet for the modem's greeting: agree to its echo and
// suppress-go-ahead, refuse the rest, drop subnegotiations; answers an ANSI
// cursor-position query as a 80x24 terminal would.
class Caller {
 public:
  Caller(int port, const Options& opt) : port_(port), opt_(opt) {}

  bool Connect() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port_));
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
  }

  // Reads until pred(text seen since `from`) holds or ms pass.
  template <typename Pred>
  bool ReadUntil(size_t from, Pred pred, int ms) {
    auto start = Clock::now();
    while (!pred(std::string_view(text_).substr(std::min(from, text_.size())))) {
      int left = ms - static_cast<int>(MsSince(start));
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) continue;
      unsigned char buf[4096];
      ssize_t r = recv(fd_, buf, sizeof buf, 0);
      if (r <= 0) return false;
      Decode(buf, static_cast<size_t>(r));
    }
    return true;
  }

  void Send(std::string_view bytes) {
    [[maybe_unused]] ssize_t w = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }

  size_t Seen() const { return text_.size(); }
  ~Caller() {
    if (fd_ >= 0) close(fd_);
  }

 private:
  void Decode(const unsigned char* p, size_t n) {
    std::string reply;
    for (size_t i = 0; i < n; ++i) {
      unsigned char b = p[i];
      switch (state_) {
        case kData:
          if (b == 255) {
            state_ = kIac;
          } else {
            text_ += static_cast<char>(b);
            if (text_.size() >= 4 && text_.compare(text_.size() - 4, 4, "\x1b[6n") == 0) reply += "\x1b[24;80R";
          }
          break;
        case kIac:
          if (b == 255) {
            text_ += '\xff';
            state_ = kData;
          } else if (b >= 251 && b <= 254) {
            verb_ = b;
            state_ = kOption;
          } else if (b == 250) {
            state_ = kSub;
          } else {
            state_ = kData;
          }
          break;
        case kOption: {
          bool wanted = b == 0 || b == 1 || b == 3;  // binary, echo, suppress go-ahead
          if (answered_.insert(verb_ * 256 + b).second) {
            unsigned char answer = 0;
            if (verb_ == 251) answer = wanted ? 253 : 254;       // WILL -> DO / DONT
            else if (verb_ == 253) answer = (b == 0 || b == 3) ? 251 : 252;  // DO -> WILL / WONT
            if (answer != 0) reply += std::string{'\xff', static_cast<char>(answer), static_cast<char>(b)};
          }
          state_ = kData;
          break;
        }
        case kSub:
          if (b == 255) state_ = kSubIac;
          break;
        case kSubIac:
          state_ = b == 240 ? kData : kSub;
          break;
      }
    }
    if (!reply.empty()) Send(reply);
  }

  enum State { kData, kIac, kOption, kSub, kSubIac };
  int port_;
  const Options& opt_;
  int fd_ = -1;
  State state_ = kData;
  unsigned char verb_ = 0;
  std::set<int> answered_;
  std::string text_;
};

struct Result {
  bool prompt = false;
  double prompt_ms = 0;
  std::vector<double> echoes;
  std::vector<double> letters;  // the echo of a letter alone
  int lost_echoes = 0;
};

void RunCaller(int port, const Options& opt, Gate& at_prompt, Gate& done_typing,
               std::atomic<bool>& stop_idle, Result& r, unsigned seed) {
  Caller c(port, opt);
  auto start = Clock::now();
  if (c.Connect() &&
      c.ReadUntil(0, [&](std::string_view t) { return t.find(opt.prompt) != std::string_view::npos; },
                  opt.timeout_ms)) {
    r.prompt = true;
    r.prompt_ms = MsSince(start);
  }
  at_prompt.Arrive();
  at_prompt.Wait(opt.timeout_ms * 2);
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> pause(20, 60);
  for (int i = 0; r.prompt && i < opt.keys; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(gen)));
    bool letter = i % 2 == 0;
    size_t from = c.Seen();
    auto sent = Clock::now();
    c.Send(letter ? "a" : "\b");
    bool echoed = c.ReadUntil(
        from,
        [&](std::string_view t) { return letter ? t.find('a') != std::string_view::npos : !t.empty(); },
        5000);
    if (!echoed) {
      ++r.lost_echoes;
      break;
    }
    r.echoes.push_back(MsSince(sent));
    if (letter) r.letters.push_back(r.echoes.back());
  }
  done_typing.Arrive();
  // Idle at the prompt until told to go; the connection closes on return.
  while (!stop_idle.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// CPU time (user + system, in clock ticks) of every process named qrm
// working in dir (any, when dir is empty).
long NodeCpuTicks(const std::string& dir, int* count) {
  long total = 0;
  *count = 0;
  DIR* d = opendir("/proc");
  if (!d) return 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::string base = std::string("/proc/") + e->d_name;
    std::ifstream comm(base + "/comm");
    std::string name;
    if (!std::getline(comm, name) || name != "qrm") continue;
    if (!dir.empty()) {
      char cwd[4096];
      ssize_t len = readlink((base + "/cwd").c_str(), cwd, sizeof cwd - 1);
      if (len <= 0 || std::string(cwd, static_cast<size_t>(len)).rfind(dir, 0) != 0) continue;
    }
    std::ifstream stat(base + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t close_paren = line.rfind(')');
    if (close_paren == std::string::npos) continue;
    std::istringstream fields(line.substr(close_paren + 2));
    std::string f;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> f; ++i) {  // field 3 is the state
      if (i == 14) utime = std::atol(f.c_str());
      if (i == 15) {
        stime = std::atol(f.c_str());
        break;
      }
    }
    total += utime + stime;
    ++*count;
  }
  closedir(d);
  return total;
}

int Usage() {
  std::fprintf(stderr,
               "usage: bench_callers [--keys K] [--idle SECONDS] [--prompt TEXT] [--timeout MS]\n"
               "                     [--board DIR] PORT...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--keys" && i + 1 < argc) {
      opt.keys = std::atoi(argv[++i]);
    } else if (a == "--idle" && i + 1 < argc) {
      opt.idle_seconds = std::atoi(argv[++i]);
    } else if (a == "--prompt" && i + 1 < argc) {
      opt.prompt = argv[++i];
    } else if (a == "--board" && i + 1 < argc) {
      opt.board = argv[++i];
    } else if (a == "--timeout" && i + 1 < argc) {
      opt.timeout_ms = std::atoi(argv[++i]);
    } else if (!a.empty() && a.find_first_not_of("0123456789") == std::string::npos) {
      opt.ports.push_back(std::atoi(a.c_str()));
    } else {
      return Usage();
    }
  }
  if (opt.ports.empty()) return Usage();
  const int n = static_cast<int>(opt.ports.size());
  Gate at_prompt(n), done_typing(n);
  std::atomic<bool> stop_idle{false};
  std::vector<Result> results(static_cast<size_t>(n));
  std::vector<std::thread> threads;
  auto start = Clock::now();
  for (int i = 0; i < n; ++i) {
    threads.emplace_back(RunCaller, opt.ports[static_cast<size_t>(i)], std::cref(opt), std::ref(at_prompt),
                         std::ref(done_typing), std::ref(stop_idle), std::ref(results[static_cast<size_t>(i)]),
                         static_cast<unsigned>(i * 7919 + 1));
  }
  at_prompt.Wait(opt.timeout_ms * 2);
  double all_prompts_ms = MsSince(start);
  done_typing.Wait(opt.timeout_ms * 4);
  int nodes = 0;
  long before = NodeCpuTicks(opt.board, &nodes);
  auto idle_start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(opt.idle_seconds));
  int nodes_after = 0;
  long after = NodeCpuTicks(opt.board, &nodes_after);
  double idle_s = MsSince(idle_start) / 1000.0;
  stop_idle = true;
  for (auto& t : threads) t.join();

  std::vector<double> prompts, echoes, letters;
  int reached = 0, lost = 0;
  for (const Result& r : results) {
    if (r.prompt) {
      ++reached;
      prompts.push_back(r.prompt_ms);
    }
    lost += r.lost_echoes;
    echoes.insert(echoes.end(), r.echoes.begin(), r.echoes.end());
    letters.insert(letters.end(), r.letters.begin(), r.letters.end());
  }
  std::printf("callers %d\n", n);
  std::printf("login prompt: %d of %d reached; from connect: median %.1f ms, p99 %.1f ms, worst %.1f ms;"
              " all within %.1f ms of the first connect\n",
              reached, n, Percentile(prompts, 0.5), Percentile(prompts, 0.99), Percentile(prompts, 1.0),
              all_prompts_ms);
  std::printf("echo: %zu keys, %d lost; median %.2f ms, p99 %.2f ms, worst %.2f ms\n", echoes.size(), lost,
              Percentile(echoes, 0.5), Percentile(echoes, 0.99), Percentile(echoes, 1.0));
  std::printf("echo of letters alone: median %.2f ms, p99 %.2f ms\n", Percentile(letters, 0.5),
              Percentile(letters, 0.99));
  if (std::getenv("BENCH_ECHO_LIST")) {
    for (double e : echoes) std::printf("%.2f ", e);
    std::printf("\n");
  }
  long ticks = sysconf(_SC_CLK_TCK);
  double cpu_ms = ticks > 0 ? static_cast<double>(after - before) * 1000.0 / static_cast<double>(ticks) : 0;
  std::printf("idle: %d nodes at the prompt for %.1f s used %.0f ms of CPU in all (%.3f%% of one CPU per node)\n",
              nodes_after, idle_s, cpu_ms,
              nodes_after > 0 ? cpu_ms / (idle_s * 10.0) / nodes_after : 0.0);
  return reached == n && lost == 0 ? 0 : 1;
}
