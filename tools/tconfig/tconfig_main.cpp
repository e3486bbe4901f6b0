// tconfig: the configuration program. Compiles the installation's text
// source into the record files of the main directory, dumps them back, or
// (started bare, as the control panel does) lets the sysop edit the source
// and compiles it once it has no errors.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "common/base/file_util.h"
#include "common/records/main_config.h"
#include "platform/files.h"
#include "platform/process.h"
#include "common/config/config_files.h"
#include "common/config/config_source.h"

namespace quorim::tconfig {
namespace {

constexpr char kUsage[] =
    "usage: tconfig                       edit quorim.conf with $VISUAL/$EDITOR, check, compile\n"
    "       tconfig compile [SOURCE] [-d DIR]   compile SOURCE (default DIR/quorim.conf) into DIR\n"
    "       tconfig check [SOURCE] [-d DIR]     check SOURCE, write nothing\n"
    "       tconfig dump [-d DIR] [-o FILE]     turn the compiled files back into source text\n"
    "                                           (standard output by default)\n"
    "DIR is the main directory, the current directory by default. MAIN.CFG,\n"
    "channelx.cfg, COLOR.CFG and ARCS.CFG live there; NETWORKS.LST, NET.<n> and\n"
    "GATEWAY.<n> in the data directory that DIR's syspaths.cfg names.\n";

int Usage(const std::string& why) {
  std::cerr << "tconfig: " << why << "\n" << kUsage;
  return 2;
}

// Checks the source; prints every error. true when it compiles.
bool Check(const std::string& path, std::vector<OutputFile>& out) {
  std::string text;
  if (IoStatus st = ReadFile(path, text); !st) {
    std::cerr << "tconfig: " << st.message << "\n";
    return false;
  }
  std::vector<SourceError> errors, warnings;
  const bool ok = CompileSource(text, out, errors, &warnings);
  for (const auto& w : warnings) std::cerr << path << ": warning: " << FormatError(w) << "\n";
  if (ok) return true;
  for (const auto& e : errors) std::cerr << path << ": " << FormatError(e) << "\n";
  std::cerr << "tconfig: " << errors.size() << " error(s); nothing written\n";
  return false;
}

// Writes the files as one set; all files are encoded before the first is
// written, so a bad source or a failed write never leaves half a
// configuration.
bool Write(const std::string& dir, const std::vector<OutputFile>& files) {
  InstallDirs dirs;
  if (IoStatus st = FindInstallDirs(dir, dirs); !st) {
    std::cerr << "tconfig: " << st.message << "\n";
    return false;
  }
  // Every program stops without MAIN.CFG: a source without [main] may only
  // leave one that is already there.
  bool hasMain = false;
  for (const auto& f : files) hasMain = hasMain || f.name == kMainConfigFile;
  if (!hasMain && FileSize(CompiledFilePath(dirs, kMainConfigFile, Place::kMain)) <= 0) {
    std::cerr << "tconfig: the source has no [main] section and " << (dir.empty() ? "." : dir)
              << " has no " << kMainConfigFile << "; nothing written\n";
    return false;
  }
  std::vector<std::string> written;
  IoStatus st = WriteCompiledFiles(dirs, files, &written);
  for (size_t i = 0; i < written.size(); ++i)
    std::cout << "wrote " << written[i] << " (" << files[i].bytes.size() << " bytes)\n";
  if (!st) {
    std::cerr << "tconfig: " << st.message << "\n";
    if (written.empty()) std::cerr << "tconfig: nothing was replaced\n";
    return false;
  }
  // A section taken out of the source leaves its file alone: say so.
  for (const std::string& name : ListCompiledFiles(dirs)) {
    bool compiled = false;
    for (const auto& f : files) compiled = compiled || f.name == name;
    if (!compiled) std::cout << name << " has no section in the source; left as it is\n";
  }
  return true;
}

int Dump(const std::string& dir, const std::string& outPath) {
  InstallDirs dirs;
  std::map<std::string, std::string> files;
  IoStatus st = FindInstallDirs(dir, dirs);
  if (st) st = ReadCompiledFiles(dirs, files);
  if (!st) {
    std::cerr << "tconfig: " << st.message << "\n";
    return 1;
  }
  if (files.empty()) {
    std::cerr << "tconfig: no configuration files in " << (dir.empty() ? "." : dir) << "\n";
    return 1;
  }
  const std::string text = DumpSource(files);
  if (outPath.empty()) {
    std::cout << text;
    return std::cout.good() ? 0 : 1;
  }
  // The source holds the passwords of MAIN.CFG and NET.<n>.
  if (IoStatus st2 = RewriteFile(outPath, text, 0600); !st2) {
    std::cerr << "tconfig: " << st2.message << "\n";
    return 1;
  }
  return 0;
}

bool AskYes(const std::string& question) {
  std::cout << question << " [Y/n] " << std::flush;
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  return answer.empty() || answer[0] == 'y' || answer[0] == 'Y';
}

int EditLoop(const std::string& dir) {
  const std::string path = JoinPath(dir, kSourceFile);
  const bool interactive = isatty(0) && isatty(1);
  const char* editor = getenv("VISUAL");
  if (editor == nullptr || *editor == '\0') editor = getenv("EDITOR");
  if (editor == nullptr || *editor == '\0') editor = "vi";
  for (;;) {
    if (interactive) {
      // The editor setting is the sysop's own command text; the file name
      // is quoted into it.
      int rc = RunShell(std::string(editor) + " " + ShellQuote(path));
      if (rc != 0) std::cerr << "tconfig: the editor ended with " << rc << "\n";
    }
    std::vector<OutputFile> files;
    if (Check(path, files)) return Write(dir, files) ? 0 : 1;
    if (!interactive || !AskYes("Edit again?")) {
      std::cerr << "tconfig: the configuration was not changed\n";
      return 1;
    }
  }
}

int Main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string command, dir, outPath, source;
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (a == "-d" || a == "--dir" || a == "-o") {
      if (i + 1 >= args.size()) return Usage(a + " needs a value");
      (a == "-o" ? outPath : dir) = args[++i];
    } else if (!a.empty() && a[0] == '-') {
      return Usage("unknown option " + a);
    } else if (command.empty()) {
      command = a;
    } else {
      rest.push_back(a);
    }
  }
  if (rest.size() > 1) return Usage("too many arguments");
  if (!rest.empty()) source = rest[0];
  if (command.empty()) return EditLoop(dir);
  if (command == "dump") {
    if (!source.empty()) return Usage("dump takes no source");
    return Dump(dir, outPath);
  }
  if (command != "compile" && command != "check") return Usage("unknown command " + command);
  if (source.empty()) source = JoinPath(dir, kSourceFile);
  std::vector<OutputFile> files;
  if (!Check(source, files)) return 1;
  if (command == "check") {
    std::cout << source << ": no errors\n";
    return 0;
  }
  return Write(dir, files) ? 0 : 1;
}

}  // namespace
}  // namespace quorim::tconfig

int main(int argc, char** argv) { return quorim::tconfig::Main(argc, argv); }
