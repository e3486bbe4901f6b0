/*
 * Exercises listing and choosing languages over a temporary directory tree. The fixture provides
 * two usable prompt files and an empty one, and the tests add list files and typed keys as they
 * need them. Results are checked in the returned list, the text sent to the caller, the title of
 * the loaded prompts and the stored status record.
 */
#include "node/language.h"

#include <gtest/gtest.h>

#include "common/records/channel_status.h"
#include "node/account_settings_fixture.h"

namespace quorim::node {
namespace {

class LanguageTest : public AccountFixture {
 protected:
  LanguageTest() {
    WritePrompts("Default.str", "English");
    WritePrompts("GERMAN.STR", "Deutsch");
    tree_.Write("BBS/TXT/EMPTY.STR", "");
    OpenChannelStatusFile(ctx_.controlDir, 2, control_);
  }
  // ASSERT_TRUE needs a function returning void, and a failure leaves just this helper, before the
  // file is written.
  void WritePrompts(const std::string& file, const std::string& title) {
    std::string bytes;
    ASSERT_TRUE(EncodePromptFile(title, {"<1>", "<2>"}, &bytes));
    tree_.Write("BBS/TXT/" + file, bytes);
  }
  // Reads the record back through the control file, so the tests see what was really stored and
  // not a value held by the session.
  std::string Language() {
    ChannelStatus c;
    EXPECT_TRUE(ReadChannelStatus(control_, 1, c));
    return c.language;
  }
  rec::RecordFile control_;
};

// decision: long language names skipped (docs/DECISIONS.md).
TEST_F(LanguageTest, ListSkipsWhatCannotBeLoaded) {
  // Empty lines, an empty file, a missing one, a path and a name too long
  // for the status record are all left out.
  tree_.Write("BBS/LANGUAGE.CFG", "  German \r\n\r\nEmpty\r\nNope\r\n../Default\r\nVeryLongName\r\n");
  std::vector<LanguageEntry> list = ListLanguages(ctx_.mainDir, ctx_.textDir);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].file, "Default.str");
  EXPECT_EQ(list[0].title, "English");
  // The file on disk is GERMAN.STR: the lookup ignores case, while the entry keeps the spelling of
  // the list.
  EXPECT_EQ(list[1].file, "German.STR");
  EXPECT_EQ(list[1].title, "Deutsch");

  // Repeats are kept, so 120 equal lines are enough to reach the limit: the default plus 98 of
  // them.
  std::string many;
  for (int i = 0; i < 120; ++i) many += "German\n";
  tree_.Write("BBS/LANGUAGE.CFG", many);
  EXPECT_EQ(ListLanguages(ctx_.mainDir, ctx_.textDir).size(), static_cast<size_t>(kMaxLanguages));
}

TEST_F(LanguageTest, TheShippedListAsksNothing) {
  // With the list from the source tree's dist directory, only the default entry may remain, which
  // is the case where SelectLanguage puts no question.
  EXPECT_EQ(ListLanguages(std::string(QUORIM_SOURCE_DIR) + "/dist/", ctx_.textDir).size(), 1u);
}

TEST_F(LanguageTest, QuestionMarkListsAgainAndTheChoiceIsRecorded) {
  tree_.Write("BBS/language.cfg", "German\n");
  // The question mark shows the menu a second time before 2 picks German, so the entry has to turn
  // up twice in the sent text.
  Type("?2");
  ASSERT_TRUE(SelectLanguage(session(), control_));
  EXPECT_EQ(out_->prompts().Title(), "Deutsch");
  EXPECT_EQ(Language(), "German");
  const std::string sent = Sent();
  size_t first = sent.find("2. Deutsch");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(sent.find("2. Deutsch", first + 1), std::string::npos) << sent;
  EXPECT_NE(sent.find("1. English"), std::string::npos);
  EXPECT_NE(sent.find("<85>"), std::string::npos);
}

TEST_F(LanguageTest, EnterTakesTheDefault) {
  tree_.Write("BBS/LANGUAGE.CFG", "German\n");
  Type("\r");
  ASSERT_TRUE(SelectLanguage(session(), control_));
  EXPECT_EQ(out_->prompts().Title(), "English");
  EXPECT_EQ(Language(), "Default");
}

TEST_F(LanguageTest, OneEntryAsksNothing) {
  ASSERT_TRUE(SelectLanguage(session(), control_));  // no LANGUAGE.CFG
  EXPECT_EQ(Sent().find("<85>"), std::string::npos);
  EXPECT_EQ(out_->prompts().Title(), "English");
  EXPECT_EQ(Language(), "Default");
  // Nope has no prompt file, and DEFAULT matches the built-in entry whatever its case, so one
  // entry is left.
  tree_.Write("BBS/LANGUAGE.CFG", "Nope\nDEFAULT\n");  // only missing files and the default
  ASSERT_TRUE(SelectLanguage(session(), control_));
  EXPECT_EQ(Sent().find("<85>"), std::string::npos);
}

TEST_F(LanguageTest, CarrierLossLoadsNothing) {
  tree_.Write("BBS/LANGUAGE.CFG", "German\n");
  // A value that no choice here could store, so that an untouched record can be told from one
  // rewritten with the default.
  UpdateChannelStatus(control_, 1, [](ChannelStatus& c) { c.language = "Old"; });
  EXPECT_FALSE(SelectLanguage(session(), control_));
  EXPECT_EQ(Language(), "Old");
  EXPECT_EQ(out_->prompts().Count(), 500);  // the prompts in use stay
}

}  // namespace
}  // namespace quorim::node
