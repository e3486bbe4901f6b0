/*
 * Pins the edge cases of the text helpers: cutting, padding, embedded NULs and bytes above 127.
 */
#include "common/base/text_util.h"

#include <gtest/gtest.h>

namespace quorim {
namespace {

TEST(TextUtil, ColumnsAndTrimming) {
  EXPECT_EQ(FitLeft("abc", 5), "abc  ");
  EXPECT_EQ(FitLeft("abcdef", 3), "abc");
  EXPECT_EQ(FitLeft("", 2), "  ");
  EXPECT_EQ(AlignRight("7", 3), "  7");
  EXPECT_EQ(AlignRight("12345", 3), "12345");
  // The explicit length makes the two NULs part of the text; a plain literal would end at the
  // first.
  EXPECT_EQ(TrimRight(std::string_view("ab  \0\0", 6)), "ab");
  EXPECT_EQ(TrimRight("  "), "");
  EXPECT_EQ(Trim(" \tab c \t"), "ab c");
  EXPECT_EQ(ToUpperAscii("aZ\x81q"), "AZ\x81Q");
  EXPECT_EQ(ToLowerAscii("SystemID="), "systemid=");
}

TEST(TextUtil, StripControlCharactersKeepsPrintableAndHighBytes) {
  EXPECT_EQ(StripControlCharacters("Bob\r\nCH 0 forged"), "BobCH 0 forged");
  // Only the ESC byte goes; the printable rest of the sequence, [2J, stays.
  EXPECT_EQ(StripControlCharacters("a\tb\x1b[2Jc\x7f\x03"), "a b[2Jc");
  EXPECT_EQ(StripControlCharacters("M\xfcller \xb0"), "M\xfcller \xb0");
  EXPECT_EQ(StripControlCharacters(std::string_view("x\0y", 3)), "xy");
}

}  // namespace
}  // namespace quorim
