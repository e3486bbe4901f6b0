/*
 * Plays whole login dialogues against a script and a small in-memory user list. ScriptedIo hands
 * out the queued lines and records prompts, log texts and delays, while Directory supplies the
 * lookups. The tests then compare the result and the recorded traces. StripNetworkSuffixes is also
 * called directly, because its outcome depends on the order of the suffixes.
 */
#include "node/login.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

namespace quorim::node {
namespace {

class ScriptedIo : public LoginIo {
 public:
  std::deque<std::optional<std::string>> lines;
  std::vector<int> prompts;
  std::vector<std::string> logs;
  std::vector<int64_t> delays;
  void ShowPrompt(int n) override { prompts.push_back(n); }
  void NewLine() override {}
  std::optional<std::string> ReadLine(const std::string&) override {
    // A script that runs out reads as a lost carrier, so a dialogue that asks for more lines than
    // planned ends with kCarrierLost.
    if (lines.empty()) return std::nullopt;
    auto l = lines.front();
    lines.pop_front();
    return l;
  }
  void Log(const std::string& t) override { logs.push_back(t); }
  void Delay(int64_t ms) override { delays.push_back(ms); }
};

// Six users: number 5 is the one whose password can match, and number 2 has level 0. The handle
// map is static, so the lambdas can still use it after this function has returned.
LoginDirectory Directory() {
  static const std::map<std::string, int32_t> handles = {{"ZED", 5}, {"LOCKED", 2}};
  LoginDirectory d;
  d.findHandle = [](const std::string& n) {
    std::string up;
    for (char c : n) up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto it = handles.find(up);
    return it == handles.end() ? 0 : it->second;
  };
  d.userCount = [] { return 6; };
  d.readUser = [](int32_t n) -> std::optional<LoginUser> {
    if (n < 1 || n > 6) return std::nullopt;
    return LoginUser{n, static_cast<int16_t>(n == 2 ? 0 : 10)};
  };
  // An exact comparison, so "secret " gets through only because the login code trims and
  // upper-cases it first.
  d.checkPassword = [](int32_t n, const std::string& p) { return n == 5 && p == "SECRET"; };
  return d;
}

// decision: growing delay after wrong passwords (docs/DECISIONS.md).
TEST(Login, ThreeWrongPasswords) {
  ScriptedIo io;
  // Three rounds of name and password, all reaching user 5, by handle in two spellings and by
  // number.
  io.lines = {"Zed", "a", "zed", "b", "5", "c"};
  LoginResult r = AskNameAndPassword(io, Directory());
  EXPECT_EQ(r.outcome, LoginOutcome::kFailed);
  EXPECT_EQ(io.logs, std::vector<std::string>(3, "User # 5 INVALID PASSWORD"));
  EXPECT_EQ(io.delays, (std::vector<int64_t>{0, 2000, 4000}));
  EXPECT_EQ(io.prompts, (std::vector<int>{1, 2, 3, 5, 2, 3, 5, 2, 3, 5}));
}

TEST(Login, Outcomes) {
  struct Case {
    std::deque<std::optional<std::string>> lines;
    LoginOutcome outcome;
    int32_t user;
    int kind;
  };
  // The last row needs all three tries: an empty name, an empty password, then a good login. The
  // row with "0" and "32701" falls just outside both ends of the accepted numbers.
  const Case cases[] = {
      {{" zed ", "secret "}, LoginOutcome::kLoggedIn, 5, 0},
      {{"5", "Secret"}, LoginOutcome::kLoggedIn, 5, 0},
      {{"zed.ppp", "secret"}, LoginOutcome::kLoggedIn, 5, 4},
      {{"Zed.UUCP", "secret"}, LoginOutcome::kLoggedIn, 5, 1},
      {{"new"}, LoginOutcome::kNewUser, 0, 0},
      {{"locked", "2", "7"}, LoginOutcome::kFailed, 0, 0},  // level 0 and beyond the file
      {{"0", "", "32701"}, LoginOutcome::kFailed, 0, 0},
      {{"zed", std::nullopt}, LoginOutcome::kCarrierLost, 0, 0},
      {{"", "zed", "", "zed", "secret"}, LoginOutcome::kLoggedIn, 5, 0},
  };
  for (const Case& c : cases) {
    ScriptedIo io;
    io.lines = c.lines;
    LoginResult r = AskNameAndPassword(io, Directory());
    SCOPED_TRACE(c.lines.empty() || !c.lines.front() ? "" : *c.lines.front());
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.userNumber, c.user);
    if (c.outcome == LoginOutcome::kLoggedIn) {
      EXPECT_EQ(r.networkLoginKind, c.kind);
    }
    EXPECT_TRUE(io.logs.empty());
  }
}

TEST(Login, NotFoundShowsPromptFour) {
  ScriptedIo io;
  io.lines = {"nobody", "locked", "9"};
  EXPECT_EQ(AskNameAndPassword(io, Directory()).outcome, LoginOutcome::kFailed);
  // No 3 appears, since a name that is not found or has level 0 ends the round before the password
  // question.
  EXPECT_EQ(io.prompts, (std::vector<int>{1, 2, 4, 2, 4, 2, 4}));
}

TEST(Login, Suffixes) {
  int kind = 0;
  EXPECT_EQ(StripNetworkSuffixes("bob.cslip", kind), "bob");
  EXPECT_EQ(kind, 3);
  kind = 0;
  EXPECT_EQ(StripNetworkSuffixes("bob.PPP.uucp", kind), "bob");  // each test on what is left
  EXPECT_EQ(kind, 4);
  kind = 0;
  // .UUCP is tested before .PPP has been cut off, and there is no second pass, so it stays in the
  // name.
  EXPECT_EQ(StripNetworkSuffixes("bob.uucp.ppp", kind), "bob.uucp");
  EXPECT_EQ(kind, 4);
}

}  // namespace
}  // namespace quorim::node
