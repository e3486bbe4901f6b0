// A prompt reaches a caller who dials in with the real telnet client
// through the virtual modem: compiled from the default source, shown with
// the caller's colours, byte for byte as written.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "testing/piped_child.h"

#include "common/terminal/caller_output.h"
#include "common/context/channel_context.h"
#include "platform/serial_port.h"
#include "common/prompts/prompt_compiler.h"

extern char** environ;

namespace quorim {
namespace {

namespace fs = std::filesystem;

int64_t NowMs() { return testing::RealNowMs(); }

using Child = testing::PipedChild;

// Reads in slices of 50 ms so that the deadline is checked even when the line is silent. On a
// timeout or a read error it returns what has arrived, so callers must look for needle themselves.
// Bytes that came in behind needle are returned too and are gone from the line.
std::string PortUntil(Line& line, const std::string& needle, int ms) {
  std::string got;
  int64_t end = NowMs() + ms;
  uint8_t buf[512];
  while (got.find(needle) == std::string::npos && NowMs() < end) {
    int r = line.Read(buf, sizeof buf, 50);
    if (r < 0) break;
    got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(r));
  }
  return got;
}

// The shell's exit status is 0 only when it finds the command.
bool HaveTelnet() { return system("command -v telnet >/dev/null 2>&1") == 0; }

// Drops the compiler's output and answers questions with an empty line, so the compilation runs
// unattended.
class QuietScreen : public prompts::CompilerScreen {
 public:
  void Clear() override {}
  void PrintLine(std::string_view) override {}
  void PrintAt(int, int, std::string_view) override {}
  std::string ReadLine(std::string_view) override { return ""; }
};

TEST(PromptTelnetE2e, CallerSeesTheDefaultPromptInColour) {
  if (!HaveTelnet()) GTEST_SKIP() << "telnet is not installed";
  // mkdtemp replaces the X characters in place, so this must be a writable array.
  char tmpl[] = "/tmp/quorim-prompt-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  fs::create_directories(dir + "/text");
  // Compiles a copy, so the .STR file lands in the temporary directory and not in the source tree.
  fs::copy_file(fs::path(QUORIM_SOURCE_DIR) / "dist" / "prompts" / "DEFAULT.S",
                dir + "/text/DEFAULT.S");
  QuietScreen quiet;
  ASSERT_EQ(prompts::CompilePromptFile(dir + "/text/DEFAULT.S", quiet),
            prompts::CompileResult::kCompiled);

  Child vmodem = Child::Spawn({std::string(QUORIM_BIN_DIR) + "/vmodem", "--dir", dir, "--port",
                               "1:0", "--log", dir + "/vmodem.log"});
  std::string ready = vmodem.ReadUntil("\n", 10000);
  // The TCP port follows the last colon of the first output line; stoi stops at the line end.
  size_t colon = ready.rfind(':');
  ASSERT_NE(colon, std::string::npos) << ready;
  int tcp_port = std::stoi(ready.substr(colon + 1));

  ChannelContext ctx;
  std::string error;
  ctx.serialHandle = OpenComPort(dir, 1, {115200, true}, &error);
  ASSERT_NE(ctx.serialHandle, nullptr) << error;
  Line& line = *ctx.serialHandle;
  // Turns command echo off, so the searches below meet the modem's answers and not the commands
  // sent.
  ASSERT_TRUE(line.Write("ATE0\r"));
  ASSERT_NE(PortUntil(line, "OK", 5000).find("OK"), std::string::npos);

  // -8 asks for an eight-bit path and -E removes the escape character, so telnet passes the bytes
  // through unchanged.
  Child telnet = Child::Spawn({"telnet", "-8", "-E", "127.0.0.1", std::to_string(tcp_port)});
  ASSERT_NE(PortUntil(line, "RING", 5000).find("RING"), std::string::npos);
  ASSERT_TRUE(line.Write("ATA\r"));
  ASSERT_NE(PortUntil(line, "CONNECT", 5000).find("CONNECT"), std::string::npos);
  // The search can stop in the middle of the CONNECT line. This takes the rest, waiting at most a
  // second.
  PortUntil(line, "\n", 1000);

  // An ANSI caller: prompt colour bright yellow, highlight green.
  ctx.emulation = kEmulationAnsiEnhanced;
  ctx.textDir = dir + "/text/";
  // Entry 1 comes out as "1;33" and entry 2 as "0;32": the first number is the intensity, the
  // second the foreground colour.
  ctx.colorTable.SetEntry(1, {1, 3, 0});
  ctx.colorTable.SetEntry(2, {0, 2, 0});
  ctx.promptColor = MakeColorCode(1);
  ctx.baseColor = MakeColorCode(0);
  ctx.currentUser.headerColorCode = 2;
  ctx.currentUser.handle = "Caller";
  CallerOutput out(ctx, nullptr);
  ASSERT_TRUE(out.LoadPromptFile("DEFAULT.STR"));
  out.ShowPrompt(2);
  out.PrintNewLine();
  // Must be set before ShowPrompt, which puts it into the text as the minutes.
  ctx.promptArgument = "42";
  out.ShowPrompt(281);

  std::string want2 = "\x1b[1;33mEnter your handle, real name or user number: ";
  std::string want281 = "\x1b[0;32mThank you for calling, Caller. You were on for 42 minute(s).\x1b[0m";
  // ReadUntil returns everything seen so far, so waiting for the later prompt also covers the
  // earlier one.
  std::string seen = telnet.ReadUntil(want281, 5000);
  EXPECT_NE(seen.find(want2), std::string::npos) << seen;
  EXPECT_NE(seen.find(want281), std::string::npos) << seen;

  // The modem goes last of the three, and the directory is removed after it because its log is in
  // there.
  telnet.Stop();
  ctx.serialHandle.reset();
  vmodem.Stop();
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace quorim
