/*
 * Feeds command lines to the parser and compares the fields it returns. The table covers the
 * simple switches, channel limits, protocol codes in either case, paths that contain switch or
 * code text, and the error messages. A second test hands over ready-made words to check the port
 * and speed values and the two code lookups. No state passes from one case to the next.
 */
#include "xfer/command_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace quorim::xfer {
namespace {

// Splits at runs of white space and knows no quoting, so "file one.txt" reaches the parser as two
// words. The row expecting that argument therefore also checks that loose words are joined again
// with a space.
std::vector<std::string> Words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> w;
  std::string x;
  while (in >> x) w.push_back(x);
  return w;
}

// decision: transfer command line as tokens (docs/DECISIONS.md).
TEST(TxyCommandLine, Table) {
  // In rows with ok false the code and argument columns are filler, because the loop stops before
  // comparing them.
  struct Case {
    std::string line;
    bool ok;
    std::string error;
    int channel;
    ProtocolCode code;
    std::string argument;
    bool resume, stand_alone, no_caller;
  };
  using P = ProtocolCode;
  const Case cases[] = {
      {"3 /N -ZS @/out/list.txt", true, "", 3, P::kZS, "@/out/list.txt", false, false, true},
      {"2 -YR", true, "", 2, P::kYR, "./", false, false, false},
      {"2 -zr", true, "", 2, P::kZR, "./", false, false, false},
      {"1 /r /s -ZR /srv/bbs/in/", true, "", 1, P::kZR, "/srv/bbs/in/", true, true, false},
      // Paths holding switch and code texts change nothing.
      {"5 -ZS /srv/NET/R/MY-TRICK.ZIP", true, "", 5, P::kZS, "/srv/NET/R/MY-TRICK.ZIP", false,
       false, false},
      {"5 -ZR /var/S/N/R/-XR/", true, "", 5, P::kZR, "/var/S/N/R/-XR/", false, false, false},
      {"5 -ZS X-GS.ZIP", true, "", 5, P::kZS, "X-GS.ZIP", false, false, false},
      // Two codes: the first in table order wins, as before.
      {"4 -ZS -XR X.DAT", true, "", 4, P::kXR, "X.DAT", false, false, false},
      // Switches after the argument, /B with its value, DOS separators.
      {"7 /B 38400 -ZR C:\\IN\\ /R", true, "", 7, P::kZR, "C:/IN/", true, false, false},
      {"1024 /B2400 /M /Y /Z -KS file one.txt", true, "", 1024, P::kKS, "file one.txt", false,
       false, false},
      {"6 -ZS /Pub/B1/x.zip /Y", true, "", 6, P::kZS, "/Pub/B1/x.zip", false, false, false},
      {"6 /N -ZS /R/x", true, "", 6, P::kZS, "/R/x", false, false, true},
      {"70 -XR X.DAT", true, "", 70, P::kXR, "X.DAT", false, false, false},
      {"1025 -XR X.DAT", false, "Channel must be 1 to 1024", 0, P::kXR, "", false, false, false},
      {"0 -XR X.DAT", false, "Channel must be 1 to 1024", 0, P::kXR, "", false, false, false},
      {"-XR X.DAT", false, "Channel must be 1 to 1024", 0, P::kXR, "", false, false, false},
      {"1 /N", false, "Unknown Command", 1, P::kXR, "", false, false, true},
      {"1 -ZS", false, "Filename or Pathname missing", 1, P::kZS, "", false, false, false},
      {"1 -XR /R", false, "Filename or Pathname missing", 1, P::kXR, "", true, false, false},
  };
  for (const auto& c : cases) {
    TxyCommand cmd = ParseTxyCommandLine(Words(c.line));
    EXPECT_EQ(cmd.ok, c.ok) << c.line;
    EXPECT_EQ(cmd.error, c.error) << c.line;
    // After a channel error only ok and error count, so the 0 in those rows' channel column is not
    // checked.
    if (!c.error.empty() && c.error.rfind("Channel", 0) == 0) continue;
    EXPECT_EQ(cmd.channel, c.channel) << c.line;
    EXPECT_EQ(cmd.resume, c.resume) << c.line;
    EXPECT_EQ(cmd.stand_alone, c.stand_alone) << c.line;
    EXPECT_EQ(cmd.no_caller, c.no_caller) << c.line;
    // Lines that fail later still had channel and switches compared above: "1 -XR /R" must report
    // resume although its argument is missing.
    if (!c.ok) continue;
    // Guards the dereference below; a failure here ends the whole test, so later rows do not run.
    ASSERT_TRUE(cmd.code) << c.line;
    EXPECT_EQ(*cmd.code, c.code) << c.line;
    EXPECT_EQ(cmd.argument, c.argument) << c.line;
  }
}

TEST(TxyCommandLine, PortAndSpeed) {
  TxyCommand cmd = ParseTxyCommandLine({"2", "/P", "/dev/ttyUSB0", "/B", "19200", "-ZS", "a"});
  ASSERT_TRUE(cmd.ok);
  EXPECT_EQ(cmd.port, "/dev/ttyUSB0");
  EXPECT_EQ(cmd.bps, 19200);
  // The value may also be glued to its switch: "/PCOM3" gives the same kind of result as "/P"
  // followed by a word.
  EXPECT_EQ(ParseTxyCommandLine({"2", "/PCOM3", "-ZS", "a"}).port, "COM3");
  EXPECT_TRUE(IsReceiveCode(ProtocolCode::kGR));
  EXPECT_STREQ(ProtocolCodeText(ProtocolCode::kZS), "-ZS");
}

}  // namespace
}  // namespace quorim::xfer
