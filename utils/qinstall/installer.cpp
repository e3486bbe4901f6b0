/*
 * Builds or upgrades an installation in one main directory. Run checks the request, makes the
 * directories and the system paths file for a new installation, or reads that file for an upgrade;
 * the resulting SystemPaths decide where each copy group goes. A new installation next compiles
 * its configuration, whose new-user values feed the sysop's account, and both modes end by
 * compiling the copied prompt sources. The steps share one Result: a missing directory or paths
 * file ends the run at once, while a failed copy or compile only adds to failures.
 */
#include "utils/qinstall/installer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/base/dates.h"
#include "common/base/file_util.h"
#include "common/records/main_config.h"
#include "common/records/user_index.h"
#include "common/records/user_record.h"
#include "common/accounts/user_accounts.h"
#include "platform/files.h"
#include "platform/record.h"
#include "common/config/config_files.h"
#include "common/config/config_source.h"
#include "common/prompts/prompt_compiler.h"

namespace quorim::install {
namespace fs = std::filesystem;

// An upgrade skips the kNew groups, so the sysop's configuration source and batch files stay as
// they are. The kUpgrade rows need no kNew twin, since *.CFG and *.MNU already take in IRC-S.CFG,
// TELECON.MNU and IRC.MNU on a new installation.
const std::vector<CopyGroup>& CopyGroups() {
  static const std::vector<CopyGroup> groups{
      {"*.EXE", Dest::kHome, "Executables", When::kAlways},
      {"DEFAULT.*", Dest::kText, "Default String Files", When::kAlways},
      {"*.CFG", Dest::kHome, "Default Config Files", When::kNew},
      {"quorim.conf", Dest::kHome, "Configuration Source", When::kNew},
      {"*.BAT", Dest::kHome, "Special BAT Files", When::kNew},
      {"NETWORKS.LST", Dest::kData, "Networks Master List", When::kNew},
      {"START.T", Dest::kScript, "Start-Up Script", When::kNew},
      {"*.FB", Dest::kScript, "Default Function Blocks", When::kNew},
      {"*.TXT", Dest::kText, "Default Text Files", When::kNew},
      {"*.MNU", Dest::kText, "Default ANSI Menus", When::kNew},
      {"*.RIP", Dest::kText, "Default RIP Menus", When::kNew},
      {"*.TWC", Dest::kText, "Default TWC Menus", When::kNew},
      {"IRC-S.CFG", Dest::kHome, "New Config File", When::kUpgrade},
      {"TELECON.MNU", Dest::kText, "Updated MNU File", When::kUpgrade},
      {"IRC.MNU", Dest::kText, "New MNU File", When::kUpgrade},
      {"CONTENTS.LST", Dest::kHome, "Table Of Contents", When::kAlways},
      {"*.DOC", Dest::kHome, "Documentation", When::kAlways},
  };
  return groups;
}

// Expects a path without a slash at its end, as MainDirectory gives it: /srv/bbs puts the data in
// /srv/bbs/DATA.
SystemPaths NewSystemPaths(std::string_view p) {
  const std::string h(p);
  SystemPaths s;
  s.home = h;
  s.script = h + "/T";
  s.data = h + "/DATA";
  s.text = h + "/TXT";
  s.control = h + "/CONTROL";
  s.temp = h + "/TEMP";
  s.database = h + "/DB";
  s.sysop = h + "/SYSOP";
  s.fileIndex = h + "/FDX";
  return s;
}

// Works on the text of the path and the current directory: called in /home/ada, bbs/../srv/
// becomes /home/ada/srv. Symbolic links are not followed, and the directory need not exist yet. An
// empty path stays empty, which CheckRequest reports as no directory given.
std::string MainDirectory(std::string_view p) {
  if (p.empty()) return "";
  std::error_code ec;
  fs::path path = fs::absolute(fs::path(std::string(p)), ec);
  // Without a usable current directory the path is taken as it was given.
  if (ec) path = fs::path(std::string(p));
  std::string s = path.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

namespace {

// Cuts trailing blanks, so a padded path field does not name a directory that ends in spaces.
std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Returns a reference into s, so the paths must outlive it. kHome leaves the switch and shares the
// last return with any value the cases do not name.
const std::string& DestDir(const SystemPaths& s, Dest d) {
  switch (d) {
    case Dest::kScript: return s.script;
    case Dest::kData: return s.data;
    case Dest::kText: return s.text;
    case Dest::kHome: break;
  }
  return s.home;
}

bool MakeDirectory(const std::string& dir, Result& r, const Progress& progress) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  // create_directories does not count an existing directory as an error, so an installation may go
  // into a folder that is already there.
  if (ec || !fs::is_directory(dir)) {
    r.failures.push_back("mkdir " + dir + ": " + (ec ? ec.message() : "not a directory"));
    return false;
  }
  // An existing directory may belong to another user; finding that out here stops a new
  // installation before a file is copied.
  if (access(dir.c_str(), W_OK) != 0) {
    r.failures.push_back("mkdir " + dir + ": " + std::strerror(errno));
    return false;
  }
  progress("made " + dir);
  return true;
}

// The folders searched for a group's files: the distribution and its
// sub-folders, in name order.
std::vector<std::string> SourceFolders(const std::string& dist) {
  std::vector<std::string> out{dist};
  std::error_code ec;
  std::vector<std::string> subs;
  // With ec given, a folder that cannot be opened yields no entries instead of an exception, and
  // only dist itself is searched.
  for (const auto& e : fs::directory_iterator(dist, ec))
    if (e.is_directory()) subs.push_back(e.path().string());
  // Directory order is unspecified, so sorting makes the result repeatable: when two sub-folders
  // hold the same file name, the folder later in order is copied last.
  std::sort(subs.begin(), subs.end());
  out.insert(out.end(), subs.begin(), subs.end());
  return out;
}

// Copies one group; the files copied are appended to *copied. The line
// shown says how many the group copied, or that it had nothing.
void CopyGroupFiles(const CopyGroup& g, const std::string& dist, const SystemPaths& paths,
                    Result& r, std::vector<std::string>* copied, const Progress& progress) {
  const std::string dest = Trimmed(DestDir(paths, g.dest));
  size_t count = 0;
  for (const auto& folder : SourceFolders(dist)) {
    FileSearch search;
    for (std::string name = search.First(JoinPath(folder, g.pattern)); !name.empty();
         name = search.Next()) {
      const std::string from = JoinPath(folder, name);
      const std::string to = JoinPath(dest, name);
      std::string bytes;
      struct stat st {};
      // Reading, stat and writing share s, and a later step runs only while s is good, so the
      // message below belongs to the first step that failed.
      IoStatus s = ReadFile(from, bytes);
      if (s && stat(from.c_str(), &st) != 0) s = IoStatus::Fail(errno, "stat", from);
      // The configuration source holds the passwords MAIN.CFG and NET.<n> get.
      const bool secret = name == tconfig::kSourceFile;
      // The permission bits come from the distributed file, so programs stay executable; the mask
      // drops the setuid, setgid and sticky bits. The configuration source gets 0600 whatever its
      // mode was, which leaves it to its owner alone.
      if (s) s = RewriteFile(to, bytes, secret ? 0600 : static_cast<int>(st.st_mode & 0777));
      if (!s) {
        // A file that fails is left out of count and copied, and the search goes on with the next
        // one.
        r.failures.push_back("copy " + from + " to " + dest + ": " + s.message);
        continue;
      }
      ++count;
      copied->push_back(to);
    }
  }
  progress(std::string(g.label) + " " + g.pattern + " --> " + dest + ": " +
           (count == 0 ? std::string("nothing to copy") : std::to_string(count) + " copied"));
}

// Runs the groups of the mode; returns the files copied. A closing line
// names the groups that had nothing to copy.
std::vector<std::string> CopyGroupsFor(Mode mode, const std::string& dist,
                                       const SystemPaths& paths, Result& r,
                                       const Progress& progress) {
  const When wanted = mode == Mode::kNew ? When::kNew : When::kUpgrade;
  std::vector<std::string> copied;
  std::string empty;
  for (const auto& g : CopyGroups()) {
    if (g.when != When::kAlways && g.when != wanted) continue;
    const size_t before = copied.size();
    CopyGroupFiles(g, dist, paths, r, &copied, progress);
    // An unchanged size means the group added no file, so its label joins the closing line.
    if (copied.size() == before) empty += std::string(empty.empty() ? "" : ", ") + g.label;
  }
  progress("copied " + std::to_string(copied.size()) + " files" +
           (empty.empty() ? std::string() : "; nothing to copy for " + empty));
  return copied;
}

// What the prompt compiler says, kept for the installer's own report.
class CollectedScreen : public prompts::CompilerScreen {
 public:
  void Clear() override {}
  void PrintLine(std::string_view text) override {
    if (!text.empty()) lines.emplace_back(text);
  }
  void PrintAt(int, int, std::string_view) override {}
  // Answers at once with an empty line, so a question from the compiler cannot hold up the
  // installation.
  std::string ReadLine(std::string_view) override { return ""; }
  std::vector<std::string> lines;
};

// Only a dot in the last part of the path counts: /srv/a.S/README has a slash after its last dot
// and is no source. DEFAULT.STR is none either, as the whole extension is compared.
bool IsPromptSource(const std::string& path) {
  const size_t dot = path.rfind('.');
  return dot != std::string::npos && path.find('/', dot) == std::string::npos &&
         (path.substr(dot) == ".S" || path.substr(dot) == ".s");
}

// Compiles every prompt source the copy brought (DEFAULT.S and any other
// language) into its .STR beside it, as tstring does, so the node finds
// prompts that match their source.
void CompilePrompts(const std::vector<std::string>& copied, Result& r, const Progress& progress) {
  for (const std::string& source : copied) {
    if (!IsPromptSource(source)) continue;
    // A new screen for each source keeps the messages of one file out of the failure report of the
    // next.
    CollectedScreen screen;
    const prompts::CompileResult result = prompts::CompilePromptFile(source, screen);
    if (result == prompts::CompileResult::kCompiled) {
      progress("compiled " + source);
      continue;
    }
    std::string said;
    for (const std::string& l : screen.lines) {
      if (l.rfind("TLBO String Compiler", 0) == 0) continue;  // the banner
      said += (said.empty() ? "" : "; ") + l;
    }
    r.failures.push_back("compile " + source + ": " + (said.empty() ? "failed" : said));
  }
}

IoStatus WritePaths(const std::string& file, const SystemPaths& s) {
  auto bytes = rec::EncodeNew(SystemPaths::Layout(), s);
  return RewriteFile(file, std::string(bytes.begin(), bytes.end()), 0644);
}

// User 1: a new caller's account as the node makes it, with the sysop's
// level, the whole day online and no ratio.
UserRecord SysopRecord(const std::string& name, const MainConfig& config) {
  UserRecord u = node::NewUserDefaults(config, 1 /* ANSI */, GetUnixTime(), GetDateStamp());
  u.handle = name;
  u.realName = name;
  u.securityLevel = 255;
  // In minutes: 24 x 60.
  u.dailyTimeLimit = 1440;
  u.ratioEnforced = 0;
  return u;
}

// Compiles the configuration source copied into the main directory, as
// tconfig does; the new-user values of MAIN.CFG then go into the sysop's
// account. No source: nothing to compile, zero values.
void CompileConfiguration(const std::string& home, MainConfig& config, Result& r,
                          const Progress& progress) {
  const std::string source = JoinPath(home, tconfig::kSourceFile);
  std::string text;
  if (IoStatus s = ReadFile(source, text); !s) {
    // A main directory without a source is allowed: config keeps the values it came with, and the
    // account is made from those.
    if (s.error != ENOENT) r.failures.push_back(s.message);
    return;
  }
  std::vector<tconfig::OutputFile> files;
  std::vector<tconfig::SourceError> errors;
  if (!tconfig::CompileSource(text, files, errors)) {
    // The errors are reported together, and a source that has any writes no output at all.
    for (const auto& e : errors) r.failures.push_back(source + ": " + tconfig::FormatError(e));
    return;
  }
  tconfig::InstallDirs dirs;
  IoStatus s = tconfig::FindInstallDirs(home, dirs);
  if (s) s = tconfig::WriteCompiledFiles(dirs, files);
  if (!s) {
    r.failures.push_back("compile " + source + ": " + s.message);
    return;
  }
  progress("compiled " + source);
  // Reads the new MAIN.CFG back, because config is what Run hands on to MakeSysopAccount. The
  // early returns above leave it as it was.
  if (IoStatus l = LoadMainConfigFile(home + "/", config); !l) r.failures.push_back(l.message);
}

void MakeSysopAccount(const Request& req, const SystemPaths& paths, const MainConfig& config,
                      Result& r, const Progress& progress) {
  const std::string dataDir = Trimmed(paths.data) + "/";
  UserRecord user = SysopRecord(req.sysopName, config);
  PasswordStore store(dataDir, req.cost);
  // The login takes no more than the record's field holds; a longer
  // password is what the sysop can type there.
  // As the login reads it: trailing blanks do not count.
  std::string password = req.sysopPassword.substr(0, MaxSysopPassword());
  while (!password.empty() && password.back() == ' ') password.pop_back();
  if (req.sysopPassword.size() > MaxSysopPassword())
    progress("the login reads " + std::to_string(MaxSysopPassword()) +
             " characters: the sysop's password is its first " +
             std::to_string(MaxSysopPassword()));
  // Each step runs only if those before it succeeded, so a password that cannot be stored leaves
  // the user file and the index unwritten.
  IoStatus s = SetUserPassword(store, 1, user, password);
  rec::RecordFile users, index;
  if (s) s = OpenUserFile(dataDir, users);
  if (s) s = users.Write(1, user);
  if (s) s = OpenUserIndex(dataDir, index);
  // The name stands twice because SysopRecord uses it as both handle and real name; 1 is the
  // number the record was written under.
  if (s) s = index.Write(1, UserIndexEntry{req.sysopName, req.sysopName, 1});
  if (!s) {
    r.failures.push_back("sysop account: " + s.message);
    return;
  }
  progress("made user 1, " + req.sysopName + ", security level 255");
}

}  // namespace

// Takes the limit from the record layout, so a wider field lets longer passwords in without a
// change here; 8 serves only if no field has that name. The menu uses it as the input limit, so
// only other callers can pass a longer password.
size_t MaxSysopPassword() {
  for (const auto& f : UserRecord::Layout().fields)
    if (std::string_view(f.name) == "password") return f.width;
  return 8;
}

std::string SysopPasswordProblem(const std::string& pw) {
  if (!PasswordLongEnough(pw))
    return "the sysop's password needs at least " + std::to_string(kMinimumPasswordLength) +
           " characters";
  // The bytes must be unsigned: where char is signed, a letter such as 0x82 would be negative and
  // be taken for a control character.
  for (unsigned char c : pw)
    if (c < 0x20 || c == 0x7f) return "the sysop's password may not hold control characters";
  return "";
}

// Gives the first problem found, or "" when the request can run, and changes nothing on disk. The
// menu calls it to show the reason before it opens the copy screen. That an upgrade has something
// to upgrade is left to Run.
std::string CheckRequest(const Request& req) {
  const std::string home = MainDirectory(req.target);
  if (home.empty()) return "no main directory given";
  // The sub-directories are added to this path, the longest being /CONTROL with 8 characters, and
  // the results must fit as well.
  if (home.size() > kMaxMainPath)
    return "the main directory path " + home + " is too long: at most " +
           std::to_string(kMaxMainPath) + " characters fit the system paths";
  if (req.distDir.empty() || !fs::is_directory(req.distDir))
    return "no distribution folder " + req.distDir;
  if (req.mode == Mode::kNew) {
    if (req.sysopName.empty()) return "the sysop's name is missing";
    if (req.sysopName.size() > 40) return "the sysop's name is longer than 40 characters";
    if (req.sysopName[0] >= '0' && req.sysopName[0] <= '9')
      return "the sysop's name may not begin with a digit";
    if (req.sysopName.find('@') != std::string::npos)
      return "the sysop's name may not hold '@'";
    if (req.sysopPassword.empty()) return "the sysop's password is missing";
    if (std::string why = SysopPasswordProblem(req.sysopPassword); !why.empty()) return why;
    // An empty paths file does not count as an installation, which agrees with the upgrade, where
    // fewer than 1 byte is refused.
    if (FileSize(JoinPath(home, kSystemPathsFile)) > 0)
      return home + " is already installed (" + kSystemPathsFile + " exists); upgrade it instead";
  }
  return "";
}

Result Run(const Request& req, const Progress& progress) {
  Result r;
  r.home = MainDirectory(req.target);
  // Checked again here for callers that did not ask first, so a refused request leaves the disk as
  // it was.
  if (std::string why = CheckRequest(req); !why.empty()) {
    r.failures.push_back(why);
    return r;
  }
  const std::string file = JoinPath(r.home, kSystemPathsFile);
  SystemPaths paths;
  if (req.mode == Mode::kNew) {
    paths = NewSystemPaths(r.home);
    // MakeDirectory stands before the && in the loop, so it runs for the remaining directories
    // even after one has failed, and the sysop sees all the failures at once.
    bool made = true;
    for (const std::string* d : {&paths.home, &paths.script, &paths.data, &paths.text,
                                 &paths.control, &paths.temp, &paths.database, &paths.sysop,
                                 &paths.fileIndex})
      made = MakeDirectory(*d, r, progress) && made;
    if (!made) return r;  // nothing can go where no directory is
    // From here on the directory counts as installed: if a later step fails, CheckRequest refuses
    // a second new installation and points to the upgrade.
    if (IoStatus s = WritePaths(file, paths); !s) {
      r.failures.push_back(s.message);
      return r;
    }
    progress("wrote " + file);
  } else {
    std::string bytes;
    // A file that is missing, empty, unreadable or not decodable ends the same way, with nothing
    // written yet; the flag lets RunMenu go back to its menu.
    if (FileSize(file) < 1 || !ReadFile(file, bytes) ||
        !rec::Decode(SystemPaths::Layout(),
                     std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                     paths)) {
      r.noSystemPaths = true;
      r.failures.push_back("no installation in " + r.home + " (" + kSystemPathsFile +
                           " is missing or short)");
      return r;
    }
    // Releases before the index directory existed kept the index with the
    // bases; an index directory that exists is where the index files are.
    if (Trimmed(paths.fileIndex).empty() || !fs::is_directory(Trimmed(paths.fileIndex))) {
      paths.fileIndex = paths.database;
      // Encodes over the bytes just read, where WritePaths starts a new record.
      std::vector<uint8_t> buf(bytes.begin(), bytes.end());
      rec::Encode(SystemPaths::Layout(), paths, buf);
      if (IoStatus s = RewriteFile(file, std::string(buf.begin(), buf.end()), 0644); !s) {
        r.failures.push_back(s.message);
        return r;
      }
      progress("file index directory is now " + Trimmed(paths.database));
    }
  }
  // For an upgrade the paths come from the installation's own file, so files go where that system
  // keeps them even if its layout differs from NewSystemPaths.
  const std::vector<std::string> copied = CopyGroupsFor(req.mode, req.distDir, paths, r, progress);
  if (req.mode == Mode::kNew) {
    MainConfig config;
    // Must come before the account, which takes its new-user values from config. If it fails the
    // account is still made, from the values config then holds, but the result counts as failed.
    CompileConfiguration(r.home, config, r, progress);
    MakeSysopAccount(req, paths, config, r, progress);
  }
  // Runs in both modes, because DEFAULT.* is copied in both. Sources that were not copied in this
  // run are not compiled.
  CompilePrompts(copied, r, progress);
  r.ok = r.failures.empty();
  return r;
}

}  // namespace quorim::install
