#include "common/config/config_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
  std::string pack = GetArchiverCommand(1, archiver, archive, "-odd name.txt", "", setting);
  ProcessOptions opt;
  opt.cwd = work;
  opt.log_path = work + "/out.log";
  ASSERT_EQ(RunShell(pack, opt), 0) << pack;

  archiver = 0;  // recognised from its first bytes
  tree_.MakeDir("out");
  std::string extract =
      GetArchiverCommand(3, archiver, archive, "", tree_.Path("out").string(), setting);
  EXPECT_EQ(archiver, 1);
  ASSERT_EQ(RunShell(extract, opt), 0) << extract;
  EXPECT_EQ(tree_.Read("out/-odd name.txt"), "archived text");
  std::string list = GetArchiverCommand(4, archiver, archive, work + "/list.txt", "", setting);
  ASSERT_EQ(RunShell(list, opt), 0) << list;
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
