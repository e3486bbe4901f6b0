// qinstall: sets up a new Quorim installation or upgrades one, from the
// distribution folder. The menu on the console, or --unattended (plain
// text) for scripts.
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "utils/qinstall/install_screen.h"
#include "utils/qinstall/installer.h"

namespace quorim::install {
namespace {
namespace fs = std::filesystem;

constexpr char kUsage[] =
    "usage: qinstall                         the installer's menu on the console\n"
    "       qinstall --unattended [options] DIR\n"
    "options:\n"
    "  --upgrade                 upgrade the installation in DIR (default: new installation)\n"
    "  --dist DIR                the distribution folder (default: $QUORIM_DIST, else the\n"
    "                            dist folder of the source tree the programs were built in)\n"
    "  --sysop-name NAME         the sysop's name for user 1 (default: Sysop)\n"
    "  --sysop-password-file F   the sysop's password: the first line of F (default: asked\n"
    "                            on the terminal, twice, not echoed)\n";

// Returns 2 for a wrong command line, so a script can tell it from 1, an installation that failed
// or a password that was not obtained.
int Usage(const std::string& why) {
  std::cerr << "qinstall: " << why << "\n" << kUsage;
  return 2;
}

std::string DefaultDist() {
  // A variable that is set but empty counts as not set.
  if (const char* d = getenv("QUORIM_DIST"); d != nullptr && *d != '\0') return d;
  const fs::path bin = BinDirectory();
  // With the programs in /usr/local/bin the first candidate is /usr/local/share/quorim/dist. The
  // second suits a build folder two levels below the source tree.
  for (const fs::path& p : {bin / "../share/quorim/dist", bin / "../../dist"}) {
    std::error_code ec;
    // The error_code forms make a folder that cannot be examined a plain "no" instead of an
    // exception.
    if (fs::is_directory(p, ec)) return fs::weakly_canonical(p, ec).string();
  }
  return ".";
}

// Reads a line from the terminal without echo.
bool ReadSecret(const std::string& prompt, std::string& out) {
  std::cout << prompt << std::flush;
  termios old{};
  // Fails when input is not a terminal; then there is no echo to turn off and nothing to restore.
  const bool tty = tcgetattr(0, &old) == 0;
  if (tty) {
    termios quiet = old;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    tcsetattr(0, TCSANOW, &quiet);
  }
  const bool got = static_cast<bool>(std::getline(std::cin, out));
  // Restored even when the read failed, or the user's shell would be left without echo.
  if (tty) tcsetattr(0, TCSANOW, &old);
  // The user's Enter was not echoed either, so the line is ended here.
  std::cout << "\n";
  return got;
}

bool AskPassword(std::string& out) {
  if (!isatty(0)) {
    std::cerr << "qinstall: no terminal to ask the sysop's password on; give "
                 "--sysop-password-file\n";
    return false;
  }
  for (int tries = 0; tries < 3; ++tries) {
    std::string again;
    // End of input gives up at once and does not use up the remaining tries.
    if (!ReadSecret("Sysop's password: ", out) || !ReadSecret("Once more: ", again)) return false;
    // Checked before the comparison, so an unusable password is explained even when the two
    // entries differ.
    if (std::string why = SysopPasswordProblem(out); !why.empty()) {
      std::cout << why << ".\n";
    } else if (out != again) {
      std::cout << "The two did not match.\n";
    } else {
      return true;
    }
  }
  return false;
}

bool ReadPasswordFile(const std::string& path, std::string& out) {
  std::string text;
  if (IoStatus s = ReadFile(path, text); !s) {
    std::cerr << "qinstall: " << s.message << "\n";
    return false;
  }
  // Stopping at "\r" too lets a file with DOS line ends work: "secret\r\n" gives "secret". Without
  // a line end the whole text is taken. Length and characters are left to the request check in
  // Run.
  out = text.substr(0, text.find_first_of("\r\n"));
  if (out.empty()) {
    std::cerr << "qinstall: " << path << " holds no password\n";
    return false;
  }
  return true;
}

int Report(const Result& r) {
  if (r.ok) {
    std::cout << "Installation Complete\n";
    return 0;
  }
  std::cerr << "Installation failed:\n";
  for (const auto& f : r.failures) std::cerr << "  " << f << "\n";
  return 1;
}

void ShowLine(const std::string& line) { std::cout << "  " << line << "\n"; }

int Main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool unattended = false;
  Request req;
  req.sysopName = "Sysop";
  std::string passwordFile;
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next word whatever it looks like, so "--dist --upgrade" names a folder called
    // --upgrade. Moving i on keeps the loop from reading that word again.
    auto value = [&](std::string& dst) {
      if (i + 1 >= args.size()) return false;
      dst = args[++i];
      return true;
    };
    if (a == "-h" || a == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (a == "--unattended") {
      unattended = true;
    } else if (a == "--upgrade") {
      req.mode = Mode::kUpgrade;
    } else if (a == "--dist") {
      if (!value(req.distDir)) return Usage("--dist needs a folder");
    } else if (a == "--sysop-name") {
      if (!value(req.sysopName)) return Usage("--sysop-name needs a name");
    } else if (a == "--sysop-password-file") {
      if (!value(passwordFile)) return Usage("--sysop-password-file needs a file");
    } else if (!a.empty() && a[0] == '-') {
      // A directory whose name begins with "-" has to be given as ./-name.
      return Usage("unknown option " + a);
    } else {
      rest.push_back(a);
    }
  }
  // Filled in after the loop, so --dist wins over QUORIM_DIST, and both the menu and the
  // unattended run get a folder.
  if (req.distDir.empty()) req.distDir = DefaultDist();
  if (!unattended) {
    if (!rest.empty()) return Usage("a directory is given with --unattended");
    auto console = OpenConsole();
    return RunMenu(*console, MenuOptions{req.distDir});
  }
  if (rest.size() != 1) return Usage("--unattended needs one directory");
  req.target = rest[0];
  // An upgrade makes no account, so it neither asks for a password nor reads the password file.
  if (req.mode == Mode::kNew) {
    // Both arms are negated: true means no password was obtained, and the reader has already told
    // why where it could.
    if (!passwordFile.empty() ? !ReadPasswordFile(passwordFile, req.sysopPassword)
                              : !AskPassword(req.sysopPassword))
      return 1;
  }
  std::cout << (req.mode == Mode::kNew ? "New installation in " : "Upgrade of ")
            << MainDirectory(req.target) << " from " << req.distDir << "\n";
  // ShowLine prints each step as it happens; Report adds the outcome and turns it into the exit
  // code.
  return Report(Run(req, ShowLine));
}

}  // namespace
}  // namespace quorim::install

int main(int argc, char** argv) { return quorim::install::Main(argc, argv); }
