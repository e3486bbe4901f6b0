/*
 * Checks the parser with a table of command lines and then with lines that hold two keywords. A
 * row states the expected channel, feature and arguments, and the loop compares them one by one,
 * with the line itself as the trace on failure.
 */
#include "aux/command_line.h"

#include <gtest/gtest.h>

namespace quorim::aux {
namespace {

// The defaults are expectations too: a row that leaves out provider, help or quiz demands 0 or an
// empty quiz.
struct Case {
  const char* line;
  int channel;
  Feature feature;
  int provider = 0;
  int help = 0;
  const char* quiz = "";
};

TEST(XtraCommandLine, KeywordsAreTokensInTableOrder) {
  // Near misses count as much as hits: "WHOEVER" begins with a keyword that must match as a whole
  // token, so the feature has to stay kNone.
  const Case cases[] = {
      {"2 CHECKVOTE", 2, Feature::kCheckVote},
      {"2 vote", 2, Feature::kVote},
      {"3 IPDIAL:2", 3, Feature::kIpDial, 2},
      {"3 IP:4", 3, Feature::kIp, 4},
      {"1 HELP12", 1, Feature::kHelp, 0, 12},
      {"1 HELP 7", 1, Feature::kHelp, 0, 7},
      {"1 HELP123456", 1, Feature::kHelp, 0, 1234},
      {"1 TEST QUIZ1", 1, Feature::kTest, 0, 0, "QUIZ1"},
      // Quiz names that hold other keywords stay quizzes.
      {"1 TEST WHOAMI", 1, Feature::kTest, 0, 0, "WHOAMI"},
      {"1 TEST VOTEQUIZ", 1, Feature::kTest, 0, 0, "VOTEQUIZ"},
      {"1 TEST HELPDESK", 1, Feature::kTest, 0, 0, "HELPDESK"},
      {"1 TEST LISTNETS", 1, Feature::kTest, 0, 0, "LISTNETS"},
      {"4 telecon", 4, Feature::kTelecon},
      {"4 LISTUSERS", 4, Feature::kListUsers},
      {"4 SECURITY", 4, Feature::kSecurity},
      {"4 SYSOPCMD", 4, Feature::kSysopCommand},
      {"4 KNOWLEDGEBASE", 4, Feature::kKnowledgeBase},
      {"4 CBV", 4, Feature::kCallBack},
      {"4 LISTNET", 4, Feature::kListNet},
      {"4 TEXTFILES", 4, Feature::kTextFiles},
      // Channels as the node numbers them: up to 1024, 0 the console.
      {"65 WHO", 65, Feature::kWho},
      {"1024 WHO", 1024, Feature::kWho},
      {"1025 WHO", 0, Feature::kWho},
      {"-1 WHO", 0, Feature::kWho},
      {"", 0, Feature::kNone},
      {"5", 5, Feature::kNone},
      {"5 WHOEVER", 5, Feature::kNone},
      {"5 TELECONFERENCE", 5, Feature::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const XtraCommand cmd = ParseXtraCommandLine(c.line);
    EXPECT_EQ(cmd.channel, c.channel);
    EXPECT_EQ(cmd.feature, c.feature);
    EXPECT_EQ(cmd.provider, c.provider);
    EXPECT_EQ(cmd.helpTopic, c.help);
    // cmd.quiz is a std::string, so the characters are compared, not the pointers.
    EXPECT_EQ(cmd.quiz, c.quiz);
  }
}

TEST(XtraCommandLine, FirstKeywordOfTheTableWinsOverLaterOnes) {
  EXPECT_EQ(ParseXtraCommandLine("2 WHO TELECON").feature, Feature::kTelecon);
  // IPDIAL: is the table's first entry and wins though IP:1 is typed before it.
  EXPECT_EQ(ParseXtraCommandLine("2 IP:1 IPDIAL:3").feature, Feature::kIpDial);
}

}  // namespace
}  // namespace quorim::aux
