/*
 * Parses a command line into a channel, a feature and its argument. The line is upper-cased, tabs
 * and line ends become blanks, the leading number gives the channel, and the blank-separated
 * tokens are held against a keyword table. The first hit fills in that feature's argument and ends
 * the search. The same table turns a feature back into its word.
 */
#include "aux/command_line.h"

#include <cctype>
#include <vector>

#include "common/base/numbers.h"
#include "common/base/text_util.h"

namespace quorim::aux {

namespace {

struct Keyword {
  const char* word;
  Feature feature;
  // The word takes its argument glued on ("IP:2", "HELP12"): the token
  // only has to begin with it.
  bool prefix;
};

// Table order decides when a line holds two keywords.
constexpr Keyword kKeywords[] = {
    {"IPDIAL:", Feature::kIpDial, true},     {"TELECON", Feature::kTelecon, false},
    {"TEXTFILES", Feature::kTextFiles, false}, {"LISTUSERS", Feature::kListUsers, false},
    {"SECURITY", Feature::kSecurity, false}, {"WHO", Feature::kWho, false},
    {"CHECKVOTE", Feature::kCheckVote, false}, {"VOTE", Feature::kVote, false},
    {"LISTNET", Feature::kListNet, false},   {"HELP", Feature::kHelp, true},
    {"TEST", Feature::kTest, false},         {"CBV", Feature::kCallBack, false},
    {"KNOWLEDGEBASE", Feature::kKnowledgeBase, false},
    {"SYSOPCMD", Feature::kSysopCommand, false}, {"IP:", Feature::kIp, true},
};

struct Token {
  std::string text;
  size_t end;  // offset just past the token in the line
};

std::vector<Token> Tokens(const std::string& s) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    size_t start = i;
    while (i < s.size() && s[i] != ' ') ++i;
    if (i > start) out.push_back({s.substr(start, i - start), i});
  }
  return out;
}

bool Matches(const Keyword& k, const std::string& token) {
  const std::string_view w = k.word;
  if (!k.prefix) return token == w;
  // A token shorter than the word compares unequal here, and "IPDIAL:2" does not pass for "IP:" as
  // its third character differs.
  if (token.compare(0, w.size(), w) != 0) return false;
  if (k.feature != Feature::kHelp) return true;
  // "HELP" alone or followed by its topic digits; "HELPDESK" is no keyword.
  for (size_t i = w.size(); i < token.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(token[i]))) return false;
  return true;
}

// One digit is read: "IP:12" gives 1, "IP:" gives 0.
int Digit(const std::string& token, size_t at) {
  if (at < token.size() && std::isdigit(static_cast<unsigned char>(token[at]))) return token[at] - '0';
  return 0;
}

}  // namespace

XtraCommand ParseXtraCommandLine(std::string_view line) {
  XtraCommand c;
  c.text = ToUpperAscii(line);
  for (char& ch : c.text)
    if (ch == '\t' || ch == '\r' || ch == '\n') ch = ' ';
  const int32_t ch = ParseLeadingInteger(c.text);
  c.channel = (ch >= 0 && ch <= kMaxChannel) ? ch : 0;
  const std::vector<Token> tokens = Tokens(c.text);
  // Keywords are the outer loop, so a word's place in the line does not count: "2 WHO TELECON"
  // finds TELECON first.
  for (const Keyword& k : kKeywords) {
    for (size_t t = 0; t < tokens.size(); ++t) {
      const std::string& tok = tokens[t].text;
      if (!Matches(k, tok)) continue;
      c.feature = k.feature;
      const size_t w = std::string_view(k.word).size();
      switch (k.feature) {
        case Feature::kIpDial:
        case Feature::kIp:
          c.provider = Digit(tok, w);
          break;
        case Feature::kHelp: {
          // Matches has made sure that only digits follow; four are kept, so "HELP123456" gives
          // 1234. Bare "HELP" takes the next token instead.
          std::string digits = tok.substr(w, 4);
          if (digits.empty() && t + 1 < tokens.size()) digits = tokens[t + 1].text.substr(0, 4);
          c.helpTopic = ParseLeadingInteger(digits);
          break;
        }
        case Feature::kTest:
          // end + 1 steps over the blank after TEST. For "1 TEST" both end and size are 6, so the
          // check keeps substr in range and quiz stays empty.
          if (tokens[t].end + 1 <= c.text.size())
            c.quiz = std::string(Trim(std::string_view(c.text).substr(tokens[t].end + 1)));
          break;
        default:
          break;
      }
      return c;
    }
  }
  // No keyword: the channel still stands, so "5 WHOEVER" gives channel 5 and kNone.
  return c;
}

const char* FeatureName(Feature f) {
  for (const Keyword& k : kKeywords)
    if (k.feature == f) return k.word;
  return "";
}

}  // namespace quorim::aux
