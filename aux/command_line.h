// qrmxtra's command line: "<channel> <keyword>[argument]", upper-cased.
// The channel is the leading number (1..1024, 0 for the console; anything
// else is the console). Keywords are whole words (tokens): a quiz called
// VOTEQUIZ is a quiz, not the polls. The first keyword of the table order
// that appears as a word wins.
#pragma once

#include <string>
#include <string_view>

namespace quorim::aux {

inline constexpr int kMaxChannel = 1024;

enum class Feature {
  kNone,          // start-up and end only
  kIpDial,        // "IPDIAL:<n>": port side of the pass-thru
  kTelecon,       // "TELECON"
  kTextFiles,     // "TEXTFILES"
  kListUsers,     // "LISTUSERS"
  kSecurity,      // "SECURITY"
  kWho,           // "WHO"
  kCheckVote,     // "CHECKVOTE"
  kVote,          // "VOTE"
  kListNet,       // "LISTNET"
  kHelp,          // "HELP<n>" or "HELP <n>"
  kTest,          // "TEST <name>": a quiz
  kCallBack,      // "CBV"
  kKnowledgeBase, // "KNOWLEDGEBASE"
  kSysopCommand,  // "SYSOPCMD"
  kIp,            // "IP:<n>": caller side of the pass-thru
};

struct XtraCommand {
  int channel = 0;
  Feature feature = Feature::kNone;
  int provider = 0;   // IPDIAL: and IP: digit
  int helpTopic = 0;  // HELP: up to 4 characters after the word, as a number
  std::string quiz;   // TEST: the rest of the line after "TEST" and one character
  std::string text;   // the whole line, upper-cased
};

XtraCommand ParseXtraCommandLine(std::string_view line);

const char* FeatureName(Feature f);

}  // namespace quorim::aux
