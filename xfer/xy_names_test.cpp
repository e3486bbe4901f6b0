/*
 * Runs the name functions over tables of paths and hostile names and compares the exact results.
 * The inputs cover DOS and Unix separators, names made of dots alone and bytes outside printable
 * ASCII.
 */
#include "xfer/xy_names.h"

#include <gtest/gtest.h>

namespace quorim::xfer {
namespace {

TEST(XyNames, ShortFileName) {
  // The row ".." shows the cut at work: nothing stands before the first dot and the extension ends
  // at the second, which leaves ".".
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"C:\\IN\\NOTES.TXT", "NOTES.TXT"},
      {"/srv/files/archive.tar.gz", "archive.tar"},
      {"d:longname.text", "longname.tex"},
      {"VERYLONGNAME.C", "VERYLONG.C"},
      {"NODOTATALLLONGNAME", "NODOTATALLLONGNAME"},
      {"dir/", ""},
      {"..", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(XyShortFileName(c.in), c.out) << c.in;
}

TEST(XyNames, ReceivedNamesAreMadeSafe) {
  // Path parts vanish before bytes are replaced, so "../../etc/passwd" becomes "PASSWD" without
  // underscores from its slashes.
  struct Case {
    std::string in;
    const char* out;
  } cases[] = {
      {"notes.txt", "NOTES.TXT"},
      {"../../etc/passwd", "PASSWD"},
      {"..\\..\\AUTOEXEC.BAT", "AUTOEXEC.BAT"},
      {"C:\\DOS\\X.EXE", "X.EXE"},
      {"-rf", "_RF"},
      {".profile", "_PRO"},
      {"..", "_"},
      {".", "_"},
      {"", "NONAME"},
      {"/", "NONAME"},
      {"a b;c$(x).txt", "A_B_C__X.TXT"},
      {"\x1b[2J.txt", "__2J.TXT"},
      {std::string("ab\x01\x7f\xe9.z", 7), "AB___.Z"},
      {"$HOME", "_HOME"},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeReceivedName(c.in), c.out) << c.in;
}

// The length stays the same until the number is as long as the name.
TEST(XyNames, AlternativeNamesReplaceTheLastCharacters) {
  EXPECT_EQ(AlternativeName("NOTES.TXT", 0), "NOTES.TX0");
  EXPECT_EQ(AlternativeName("NOTES.TXT", 9), "NOTES.TX9");
  EXPECT_EQ(AlternativeName("NOTES.TXT", 10), "NOTES.T10");
  EXPECT_EQ(AlternativeName("NOTES.TXT", 999), "NOTES.999");
  EXPECT_EQ(AlternativeName("A", 5), "5");
  EXPECT_EQ(AlternativeName("AB", 12), "12");
}

TEST(XyNames, SlashPath) { EXPECT_EQ(SlashPath("C:\\IN\\X"), "C:/IN/X"); }

}  // namespace
}  // namespace quorim::xfer
