/*
 * Checks the byte layout against hand-written strings, then feeds encoder output, a cut-off file
 * and an overlong one to the decoder.
 */
#include "common/terminal/prompt_file.h"

#include <gtest/gtest.h>

namespace quorim {
namespace {

TEST(PromptFile, EncodeLaysOutTitleThenNulTerminatedPrompts) {
  std::string bytes;
  ASSERT_TRUE(EncodePromptFile("English", {"One\r", "", "Three"}, &bytes));
  // The length 12 is passed because the literal holds NULs: 4 bytes for the first prompt with its
  // CR, 5 for Three and 3 terminators.
  EXPECT_EQ(bytes, std::string("English") + std::string(25, ' ') +
                       std::string("One\r\0\0Three\0", 12));
}

TEST(PromptFile, TitleIsCutOrPadded) {
  std::string bytes;
  ASSERT_TRUE(EncodePromptFile(std::string(40, 'T'), {}, &bytes));
  EXPECT_EQ(bytes, std::string(32, 'T'));
  ASSERT_TRUE(EncodePromptFile("", {}, &bytes));
  EXPECT_EQ(bytes, std::string(32, ' '));
}

// decision: NUL in a prompt source is an error (docs/DECISIONS.md).
TEST(PromptFile, PromptHoldingNulIsRefused) {
  std::string bytes = "unchanged";
  EXPECT_FALSE(EncodePromptFile("T", {std::string("a\0b", 3)}, &bytes));
  EXPECT_EQ(bytes, "unchanged");
}

TEST(PromptFile, DecodeRoundTripsAndTrimsTitle) {
  // The last literal is split because a hex escape takes all the hex digits after it, so 1 and B
  // would be read as part of the code.
  std::vector<std::string> prompts = {"Hello %handle\r", "", "\x03" "1Bye"};
  std::string bytes, error;
  ASSERT_TRUE(EncodePromptFile("Deutsch", prompts, &bytes));
  PromptFileContents c;
  ASSERT_TRUE(DecodePromptFile(bytes, &c, &error));
  EXPECT_EQ(c.title, "Deutsch");
  EXPECT_EQ(c.prompts, prompts);
  EXPECT_FALSE(c.truncated);
  EXPECT_EQ(PromptFileTitle(bytes), "Deutsch");
}

TEST(PromptFile, DecodeEdgeCases) {
  std::string error;
  PromptFileContents c;
  EXPECT_FALSE(DecodePromptFile("short", &c, &error));
  EXPECT_FALSE(error.empty());

  // A cut-off file keeps its last partial prompt and says so.
  ASSERT_TRUE(DecodePromptFile(std::string(32, ' ') + std::string("a\0par", 5), &c, &error));
  // The 5 bytes split at the NUL into a and par, and par has no NUL of its own.
  EXPECT_EQ(c.prompts, (std::vector<std::string>{"a", "par"}));
  EXPECT_TRUE(c.truncated);

  // No more than 500 prompts are kept.
  std::string many(32, ' ');
  for (int i = 0; i < 510; ++i) many += std::string("x\0", 2);
  ASSERT_TRUE(DecodePromptFile(many, &c, &error));
  EXPECT_EQ(c.prompts.size(), 500u);
  // Ten strings were left over, but truncated reports a missing final NUL, not the cap.
  EXPECT_FALSE(c.truncated);
}

}  // namespace
}  // namespace quorim
