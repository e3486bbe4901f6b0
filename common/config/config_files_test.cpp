#include "common/config/config_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "common/services/archivers.h"
#include "common/records/channel_config.h"
#include "common/context/channel_context.h"
#include "common/records/gateway.h"
#include "common/records/network_list.h"
#include "common/records/system_paths.h"
#include "platform/process.h"
#include "platform/record.h"
#include "testing/temp_tree.h"

namespace quorim::tconfig {
namespace {
namespace fs = std::filesystem;
using quorim::testing::TempTree;

class ConfigFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    main_ = tree_.MakeDir("BBS").string();
    tree_.MakeDir("BBS/DATA");
    tree_.MakeDir("BBS/NET");
  }
  void WritePaths(const std::string& data) {
    SystemPaths p;
    p.home = main_;
    p.data = data;
    auto bytes = rec::EncodeNew(SystemPaths::Layout(), p);
    tree_.Write("BBS/syspaths.cfg", std::string(bytes.begin(), bytes.end()));
  }
  // The shipped source with a network set-up added.
  std::vector<OutputFile> CompileDefault() {
    std::vector<OutputFile> out;
    std::vector<SourceError> errors;
    EXPECT_TRUE(CompileSource(Source(), out, errors))
        << (errors.empty() ? "" : FormatError(errors[0]));
    return out;
  }
  std::string Source() {
    std::string text;
    EXPECT_TRUE(ReadFile(std::string(QUORIM_SOURCE_DIR) + "/dist/quorim.conf", text));
    return text + "[network 3]\ntype = 3\nname = Internet\nletter = U\n"
                  "[net 1]\nsystemid = 42\nnetdir = " + main_ + "/NET\nclient = 7 ^LINKPW\n"
                  "[gateway 3]\naddress = @9\nnetwork = 1\n";
  }

  TempTree tree_;
  std::string main_;
};

// What tconfig writes is what the programs load at their start: the node
// (answerRings, inactivitySeconds, its channel), the network programs (the
// network list, NET.1, the gateway) and the archivers.
TEST_F(ConfigFilesTest, TheProgramsLoadWhatWasWritten) {
  WritePaths(main_ + "/DATA");
  InstallDirs dirs;
  ASSERT_TRUE(FindInstallDirs(main_, dirs));
  EXPECT_EQ(dirs.data, main_ + "/DATA");
  auto files = CompileDefault();
  std::vector<std::string> written;
  ASSERT_TRUE(WriteCompiledFiles(dirs, files, &written));
  EXPECT_EQ(written.size(), files.size());
  EXPECT_TRUE(tree_.Exists("BBS/ARCS.CFG"));
  EXPECT_TRUE(tree_.Exists("BBS/DATA/NETWORKS.LST"));
  struct stat st {};
  ASSERT_EQ(stat((main_ + "/DATA/NET.1").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((main_ + "/MAIN.CFG").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ChannelContext ctx;
  ctx.mainDir = main_ + "/";
  ASSERT_TRUE(LoadStartupConfiguration(ctx, 1, true));
  EXPECT_EQ(ctx.mainConfig.answerRings, 1);
  EXPECT_EQ(ctx.mainConfig.inactivitySeconds, 300);
  EXPECT_EQ(ctx.mainConfig.systemName, "Quorim Demo Board");
  EXPECT_EQ(ctx.colorTable.Entry(1), (ColorEntry{0, 7, 0}));
  EXPECT_EQ(ctx.dataDir, main_ + "/DATA/");
  EXPECT_EQ(ctx.systemId, 42);
  EXPECT_EQ(ctx.netDir, main_ + "/NET/");
  EXPECT_EQ(ctx.networkCount, 3);
  EXPECT_EQ(ctx.networkNames[1], "TaveloNET");
  EXPECT_EQ(ctx.networkNames[3], "Internet");
  EXPECT_EQ(ctx.networkTypes[3], kNetworkUucp);
  EXPECT_EQ(ctx.networkLetters, std::string("-\0U", 3));
  ASSERT_TRUE(LoadChannelConfig(ctx));
  EXPECT_EQ(ctx.comPort, 1);
  GatewayEntry g;
  ASSERT_TRUE(LoadGatewayEntry(ctx.dataDir, 3, g));
  EXPECT_EQ(g.address, "@9");
  EXPECT_EQ(g.network, 1);

  // Dumped from disk and compiled again: the same files.
  std::map<std::string, std::string> onDisk;
  ASSERT_TRUE(ReadCompiledFiles(dirs, onDisk));
  ASSERT_EQ(onDisk.size(), files.size());
  std::vector<OutputFile> again;
  std::vector<SourceError> errors;
  ASSERT_TRUE(CompileSource(DumpSource(onDisk), again, errors));
  ASSERT_EQ(again.size(), files.size());
  for (const auto& f : again) EXPECT_EQ(onDisk[f.name], f.bytes) << f.name;
}

// Fails the n-th call (from 1) of one kind of write step.
class FailNth : public FileOps {
 public:
  enum Kind { kWrite, kFsync, kRename } kind;
  int n;
  int calls = 0;
  FailNth(Kind k, int nth) : kind(k), n(nth) {}
  ssize_t Write(int fd, const void* data, size_t size) override {
    if (kind == kWrite && ++calls == n) return errno = ENOSPC, -1;
    return FileOps::Write(fd, data, size);
  }
  int Fsync(int fd) override {
    if (kind == kFsync && ++calls == n) return errno = EIO, -1;
    return FileOps::Fsync(fd);
  }
  int Rename(const char* from, const char* to) override {
    if (kind == kRename && ++calls == n) return errno = EXDEV, -1;
    return FileOps::Rename(from, to);
  }
};

std::vector<std::string> HiddenFiles(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string()[0] == '.') out.push_back(e.path().filename().string());
  return out;
}

// A failed write, flush or rename of any one file leaves the whole old set
// in place, names the file, and leaves no temporary behind.
TEST_F(ConfigFilesTest, AFailedCompileLeavesTheOldSetWhole) {
  WritePaths(main_ + "/DATA");
  InstallDirs dirs;
  ASSERT_TRUE(FindInstallDirs(main_, dirs));
  auto files = CompileDefault();
  ASSERT_TRUE(WriteCompiledFiles(dirs, files));
  std::map<std::string, std::string> old;
  ASSERT_TRUE(ReadCompiledFiles(dirs, old));
  std::vector<OutputFile> changed = files;
  for (auto& f : changed) f.bytes += "changed";
  const int count = static_cast<int>(files.size());
  ASSERT_GE(count, 4);
  for (FailNth::Kind kind : {FailNth::kWrite, FailNth::kFsync, FailNth::kRename}) {
    for (int nth : {1, 2, count}) {
      FailNth ops(kind, nth);
      SetFileOpsForTest(&ops);
      std::vector<std::string> written;
      IoStatus s = WriteCompiledFiles(dirs, changed, &written);
      SetFileOpsForTest(nullptr);
      const std::string what = "kind " + std::to_string(kind) + " call " + std::to_string(nth);
      ASSERT_FALSE(s) << what;
      EXPECT_TRUE(written.empty()) << what;
      // Each file's temporary takes one write and one flush, its rename one.
      const std::string& culprit = files[static_cast<size_t>(nth - 1)].name;
      EXPECT_EQ(s.message.rfind(culprit + ": ", 0), 0u) << what << ": " << s.message;
      std::map<std::string, std::string> now;
      ASSERT_TRUE(ReadCompiledFiles(dirs, now));
      EXPECT_EQ(now, old) << what;
      EXPECT_EQ(HiddenFiles(main_), std::vector<std::string>{}) << what;
      EXPECT_EQ(HiddenFiles(main_ + "/DATA"), std::vector<std::string>{}) << what;
    }
  }
  // The flush of a directory after the renames: the new set is in place,
  // and the failure is reported all the same.
  FailNth dirFlush(FailNth::kFsync, count + 1);
  SetFileOpsForTest(&dirFlush);
  std::vector<std::string> written;
  IoStatus s = WriteCompiledFiles(dirs, changed, &written);
  SetFileOpsForTest(nullptr);
  EXPECT_EQ(s.error, EIO) << s.message;
  EXPECT_NE(s.message.find("flush the directory"), std::string::npos) << s.message;
  EXPECT_EQ(written.size(), files.size());
  std::map<std::string, std::string> now;
  ASSERT_TRUE(ReadCompiledFiles(dirs, now));
  for (const auto& f : changed) EXPECT_EQ(now[f.name], f.bytes) << f.name;
}

// A compile killed half-way leaves its temporaries; the next run removes
// them (and no one else's) and replaces the set.
TEST_F(ConfigFilesTest, TemporariesOfAKilledRunGoAtTheNextRun) {
  InstallDirs dirs{main_, main_};
  auto files = CompileDefault();
  ASSERT_TRUE(WriteCompiledFiles(dirs, files));
  std::map<std::string, std::string> old;
  ASSERT_TRUE(ReadCompiledFiles(dirs, old));
  std::vector<OutputFile> changed = files;
  for (auto& f : changed) f.bytes += "changed";

  // Dies at its third file's flush, as a kill would stop it.
  class Die : public FileOps {
   public:
    int calls = 0;
    int Fsync(int fd) override {
      if (++calls == 3) _exit(9);
      return FileOps::Fsync(fd);
    }
  };
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Die die;
    SetFileOpsForTest(&die);
    WriteCompiledFiles(dirs, changed);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
  EXPECT_EQ(HiddenFiles(main_).size(), 3u);
  std::map<std::string, std::string> now;
  ASSERT_TRUE(ReadCompiledFiles(dirs, now));
  EXPECT_EQ(now, old);  // the old set is whole

  // Not ours: a dot file of another name, and a live writer's temporary.
  tree_.Write("BBS/.profile", "x");
  const std::string live = ".MAIN.CFG." + [] {
    char b[16];
    std::snprintf(b, sizeof b, "%x-1234", static_cast<unsigned>(getpid()));
    return std::string(b);
  }();
  tree_.Write("BBS/" + live, "x");
  ASSERT_TRUE(WriteCompiledFiles(dirs, changed));
  EXPECT_EQ(HiddenFiles(main_).size(), 2u);
  EXPECT_TRUE(tree_.Exists("BBS/.profile"));
  EXPECT_TRUE(tree_.Exists("BBS/" + live));
  ASSERT_TRUE(ReadCompiledFiles(dirs, now));
  for (const auto& f : changed) EXPECT_EQ(now[f.name], f.bytes) << f.name;
}

TEST_F(ConfigFilesTest, TheArchiverTableRunsTheDebianArchivers) {
  if (RunShell("command -v zip >/dev/null && command -v unzip >/dev/null") != 0)
    GTEST_SKIP() << "zip and unzip are not installed";
  InstallDirs dirs{main_, main_};
  ASSERT_TRUE(WriteCompiledFiles(dirs, CompileDefault()));
  std::vector<std::string> log;
  ArchiverSetting setting{main_ + "/ARCS.CFG",
                          [&](std::string_view l) { log.emplace_back(l); }};
  tree_.Write("work/-odd name.txt", "archived text");
  const std::string work = tree_.Path("work").string();
  const std::string archive = work + "/a.zip";
  int archiver = 1;
  ArchiverCommand pack = GetArchiverCommand(1, archiver, archive, "-odd name.txt", "", setting);
  ProcessOptions opt;
  opt.cwd = work;
  opt.log_path = work + "/out.log";
  ASSERT_EQ(RunArchiverCommand(pack, opt), 0) << pack.Display();

  archiver = 0;  // recognised from its first bytes
  tree_.MakeDir("out");
  ArchiverCommand extract =
      GetArchiverCommand(3, archiver, archive, "", tree_.Path("out").string(), setting);
  EXPECT_EQ(archiver, 1);
  ASSERT_EQ(RunArchiverCommand(extract, opt), 0) << extract.Display();
  EXPECT_EQ(tree_.Read("out/-odd name.txt"), "archived text");
  ArchiverCommand list = GetArchiverCommand(4, archiver, archive, work + "/list.txt", "", setting);
  ASSERT_EQ(RunArchiverCommand(list, opt), 0) << list.Display();
  EXPECT_NE(tree_.Read("work/list.txt").find("-odd name.txt"), std::string::npos);
  EXPECT_NE(std::find(log.begin(), log.end(), "ID 1"), log.end());
}

TEST_F(ConfigFilesTest, DirectoriesComeFromTheSystemPaths) {
  InstallDirs dirs;
  ASSERT_TRUE(FindInstallDirs(main_, dirs));  // no syspaths.cfg: all in the main directory
  EXPECT_EQ(dirs.data, main_);
  WritePaths("DATA");  // relative: from the main directory
  ASSERT_TRUE(FindInstallDirs(main_, dirs));
  EXPECT_EQ(dirs.data, main_ + "/DATA");

  // A missing data directory stops the compile before anything is written.
  WritePaths(main_ + "/GONE");
  ASSERT_TRUE(FindInstallDirs(main_, dirs));
  IoStatus s = WriteCompiledFiles(dirs, CompileDefault());
  EXPECT_FALSE(s);
  EXPECT_NE(s.message.find("GONE"), std::string::npos) << s.message;
  EXPECT_FALSE(tree_.Exists("BBS/MAIN.CFG"));

  // An existing spelling is kept; other files are not the compiler's.
  WritePaths(main_ + "/DATA");
  ASSERT_TRUE(FindInstallDirs(main_, dirs));
  tree_.Write("BBS/DATA/net.1", "systemid=1\n");
  tree_.Write("BBS/DATA/NET.BAK", "x");
  ASSERT_TRUE(WriteCompiledFiles(dirs, {{"NET.1", "systemid=2\n", 0600, Place::kData}}));
  EXPECT_EQ(tree_.Read("BBS/DATA/net.1"), "systemid=2\n");
  EXPECT_EQ(ListCompiledFiles(dirs), std::vector<std::string>{"NET.1"});
}

}  // namespace
}  // namespace quorim::tconfig

namespace quorim::tconfig {
namespace {

// decision: a recompiled configuration keeps the run dates the node wrote.
TEST(EventRunDates, ARecompileKeepsTheDateOfEachUnchangedEvent) {
  TempTree tree;
  const std::string main = tree.MakeDir("BBS").string();
  InstallDirs dirs;
  ASSERT_TRUE(FindInstallDirs(main, dirs));
  auto compile = [](const std::string& source) {
    std::vector<OutputFile> out;
    std::vector<SourceError> errors;
    EXPECT_TRUE(CompileSource(source, out, errors));
    return out;
  };
  const std::string three = "[event 1]\ntime = 03:00\ncommand = TCLEANDB /PACK\n";
  const std::string four = "[event 2]\ntime = 04:00\ncommand = backup\n";
  ASSERT_TRUE(WriteCompiledFiles(dirs, compile(three + four)));
  // The node ran both today.
  std::string bytes = tree.Read("BBS/EVENTS.CFG");
  ASSERT_EQ(bytes.size(), 90u);
  bytes.replace(5, 6, "261219");
  bytes.replace(50, 6, "261219");
  tree.Write("BBS/EVENTS.CFG", bytes);
  // The sysop moves the second event and adds a third.
  ASSERT_TRUE(WriteCompiledFiles(
      dirs, compile(three + "[event 2]\ntime = 05:00\ncommand = backup\n"
                            "[event 3]\ntime = 06:00\ncommand = other\n")));
  const std::string after = tree.Read("BBS/EVENTS.CFG");
  ASSERT_EQ(after.size(), 135u);
  EXPECT_EQ(after.substr(5, 6), "261219");   // unchanged: kept
  EXPECT_EQ(after.substr(50, 6), "      ");  // a new time: runs at it
  EXPECT_EQ(after.substr(95, 6), "      ");
  EXPECT_EQ(after.substr(45, 5), "05:00");
}

}  // namespace
}  // namespace quorim::tconfig
