/*
 * Tests the splitting of text into editor lines, the loading and clearing of the buffer, and the
 * extraction of an entry to a file. The first test needs only strings; the others use
 * ReaderFixture for a context, users and message bases. The sizes are chosen to fall just on
 * either side of the limits in the header.
 */
#include "node/message_buffer.h"

#include <gtest/gtest.h>

#include "common/base/file_util.h"
#include "node/reader_fixture.h"

namespace quorim::node {
namespace {

TEST(MessageBufferLines, SplitsCutsAndLimitsLines) {
  struct Case {
    std::string text;
    std::vector<size_t> lengths;
    bool whole;
  } cases[] = {
      {"ab\r\ncd\r\n", {2, 2}, true},
      {"a\a\nb\rtail", {2, 4}, true},            // LF and BEL dropped, tail kept
      {std::string(1500, 'x') + "\r", {1024, 476}, true},
      {"", {}, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    EXPECT_EQ(AppendTextLines(c.text, lines), c.whole);
    std::vector<size_t> lengths;
    for (const auto& l : lines) lengths.push_back(l.size());
    EXPECT_EQ(lengths, c.lengths) << c.text.substr(0, 20);
  }
  std::string many;
  // 250 lines against a limit of 200: the call must report the loss and still keep the first 200.
  for (int i = 0; i < 250; ++i) many += "line\r\n";
  std::vector<std::string> lines;
  EXPECT_FALSE(AppendTextLines(many, lines));
  EXPECT_EQ(lines.size(), 200u);
}

class MessageBufferTest : public ReaderFixture {};

TEST_F(MessageBufferTest, LoadsFilesBelowTheLimitAndNothingFromLargerOnes) {
  const std::string path = MessageBufferPath(ctx_);
  EXPECT_EQ(path, inst_.home.string() + "/B1.TMP");
  // 19997 + 2 bytes make 19999, the largest size that is still loaded.
  ASSERT_TRUE(RewriteFile(path, std::string(19997, 'a') + "\r\n"));
  // Loading appends after the counted lines, so the count goes back to 0 before each load.
  ctx_.textLineCount = 0;
  EXPECT_EQ(LoadFileIntoBuffer(ctx_, path), LoadResult::kWhole);
  EXPECT_EQ(ctx_.textLineCount, 20);  // 19 full lines of 1024 and the rest

  // One byte more makes exactly 20000, which is already refused.
  ASSERT_TRUE(RewriteFile(path, std::string(19998, 'a') + "\r\n"));
  ctx_.textLineCount = 0;
  EXPECT_EQ(LoadFileIntoBuffer(ctx_, path), LoadResult::kTooLarge);
  EXPECT_EQ(ctx_.textLineCount, 1);  // an editor always gets one line
  EXPECT_EQ(ctx_.textLines.at(1), "");

  ClearMessageBuffer(ctx_);
  EXPECT_EQ(GetFileSize(path), 0);
  ASSERT_TRUE(AppendBufferLine(ctx_, "one"));
  ASSERT_TRUE(AppendBufferLine(ctx_, ""));
  std::string bytes;
  ASSERT_TRUE(ReadFile(path, bytes));
  EXPECT_EQ(bytes, "one\r\n\r\n");
}

TEST_F(MessageBufferTest, ExtractionAsksOnlyTheSysopAtTheConsoleAndWritesTheHeaderBlock) {
  AddUsers({{"Sysop", 255}, {"Caller", 50}});
  AddGroup("M", "Messages", 1, 1);
  AddBase("GENERAL", "M");
  // The blanks around the title and the date must be gone from the written block.
  MessageHeader h = From("Ann", 2, 1, "Hello  ");
  h.dateText = "  Sat Dec 19 2026  ";
  AddEntry("GENERAL", h, "text\r\n");
  Select("M", 1);
  ctx_.header = Entry("GENERAL", 1);
  const std::string target = inst_.home.string() + "/out.txt";

  LogOn(2);  // a caller never gets the question
  Type(target + "\r");
  ExtractMessageAsk(session());
  EXPECT_EQ(GetFileSize(target), 0);

  LogOn(1);
  ctx_.localMode = 1;  // the keys now come from the console
  // Only the path is queued: the target has size 0 at this point, so the overwrite question does
  // not come up.
  console_.PushInput(target + "\r");
  ExtractMessageAsk(session());
  std::string bytes;
  ASSERT_TRUE(ReadFile(target, bytes));
  EXPECT_EQ(bytes, "From:  Ann #2 @77 TaveloNET\r\nTitle: Hello\r\nDate:  Sat Dec 19 2026\r\n\r\n"
                   "text\r\n");
  // The file now has content, so the question appears and "A" answers it.
  console_.PushInput(target + "\r" "A");
  ExtractMessageAsk(session());
  EXPECT_NE(console_.Text().find("File Exists: O)verwrite A)ppend Q)uit:"), std::string::npos);
  ASSERT_TRUE(ReadFile(target, bytes));
  // The block and text come to 75 bytes; appended once more, that makes 150.
  EXPECT_EQ(bytes.size(), 150u);
}

}  // namespace
}  // namespace quorim::node
