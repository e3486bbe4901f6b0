#include "xfer/command_line.h"

#include <cctype>

namespace quorim::xfer {
namespace {

struct CodeEntry {
  const char* text;
  ProtocolCode code;
  bool receive;
  bool default_here;  // an empty argument means "./"
};

// Table order decides when a line holds several codes.
const CodeEntry kCodes[] = {
    {"-XR", ProtocolCode::kXR, true, false}, {"-7R", ProtocolCode::k7R, true, false},
    {"-7S", ProtocolCode::k7S, false, false}, {"-TR", ProtocolCode::kTR, true, false},
    {"-YR", ProtocolCode::kYR, true, true},   {"-GR", ProtocolCode::kGR, true, true},
    {"-XS", ProtocolCode::kXS, false, false}, {"-TS", ProtocolCode::kTS, false, false},
    {"-KS", ProtocolCode::kKS, false, false}, {"-YS", ProtocolCode::kYS, false, false},
    {"-GS", ProtocolCode::kGS, false, false}, {"-ZR", ProtocolCode::kZR, true, true},
    {"-ZS", ProtocolCode::kZS, false, false},
};

std::string Upper(const std::string& s) {
  std::string u = s;
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

int CodeIndex(const std::string& word) {
  std::string u = Upper(word);
  for (size_t i = 0; i < std::size(kCodes); ++i)
    if (u == kCodes[i].text) return static_cast<int>(i);
  return -1;
}

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// "/Y", "/r", "/N/S", ...: switches with nothing attached, alone or
// written together. Only these may stand where the argument goes;
// "/Pub/x.zip" there is a path.
bool IsBareSwitch(const std::string& word) {
  std::string u = Upper(word);
  if (u.size() < 2 || u.size() % 2 != 0) return false;
  for (size_t i = 0; i < u.size(); i += 2) {
    if (u[i] != '/' || std::string("YZRSNMBP").find(u[i + 1]) == std::string::npos) return false;
    // B and P take a value: only alone may they stand bare.
    if ((u[i + 1] == 'B' || u[i + 1] == 'P') && u.size() > 2) return false;
  }
  return true;
}

// "/N/S" or "/B2400/Y": switches written together, split at each '/'.
// Empty when the word is not made of switches only.
std::vector<std::string> SplitJoinedSwitches(const std::string& word) {
  std::vector<std::string> parts;
  if (word.size() < 4 || word[0] != '/') return parts;
  size_t at = 0;
  while (at < word.size()) {
    size_t next = word.find('/', at + 1);
    parts.push_back(word.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next == std::string::npos ? word.size() : next;
  }
  return parts.size() > 1 ? parts : std::vector<std::string>{};
}

// A switch word; *takes_next when its value is the next word.
bool ApplySwitch(const std::string& word, const std::string* next, bool* takes_next,
                 TxyCommand& cmd) {
  *takes_next = false;
  std::string u = Upper(word);
  if (u.size() < 2 || u[0] != '/') return false;
  char s = u[1];
  std::string rest = word.substr(2);
  if (rest.empty()) {
    switch (s) {
      case 'Y': cmd.trace = true; return true;
      case 'Z': cmd.beep = true; return true;
      case 'R': cmd.resume = true; return true;
      case 'S': cmd.stand_alone = true; return true;
      case 'N': cmd.no_caller = true; return true;
      case 'M': return true;
      default: break;
    }
  }
  if (s == 'B') {
    if (rest.empty() && next && AllDigits(*next) && next->size() <= 5) {
      cmd.bps = std::stoi(*next);
      *takes_next = true;
      return true;
    }
    if (AllDigits(rest) && rest.size() <= 5) {
      cmd.bps = std::stoi(rest);
      return true;
    }
  }
  if (s == 'P') {
    if (rest.empty() && next) {
      cmd.port = *next;
      *takes_next = true;
      return true;
    }
    std::string ur = Upper(rest);
    if (AllDigits(rest) || (ur.rfind("COM", 0) == 0 && AllDigits(rest.substr(3)))) {
      cmd.port = rest;
      return true;
    }
  }
  return false;
}

}  // namespace

const char* ProtocolCodeText(ProtocolCode code) {
  for (const auto& e : kCodes)
    if (e.code == code) return e.text;
  return "";
}

bool IsReceiveCode(ProtocolCode code) {
  for (const auto& e : kCodes)
    if (e.code == code) return e.receive;
  return false;
}

TxyCommand ParseTxyCommandLine(const std::vector<std::string>& words) {
  TxyCommand cmd;
  for (size_t i = 0; i < words.size(); ++i) cmd.text += (i ? " " : "") + words[i];
  if (words.empty() || !AllDigits(words[0]) || words[0].size() > 5 ||
      std::stoi(words[0]) < 1 || std::stoi(words[0]) > kMaxChannel) {
    cmd.error = "Channel must be 1 to " + std::to_string(kMaxChannel);
    return cmd;
  }
  cmd.channel = std::stoi(words[0]);
  // Switches and codes are whole words. The word after a code is its
  // argument, whatever it holds; later words are switches when they are
  // one, else more of the argument (a path with blanks given unquoted).
  int best = -1;
  bool have_argument = false;
  std::vector<std::string> argument_words;
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    const std::string* next = i + 1 < words.size() ? &words[i + 1] : nullptr;
    int ci = CodeIndex(w);
    if (ci >= 0 && !have_argument) {
      if (best < 0 || ci < best) best = ci;
      // The argument is the word after the last code word.
      if (next && CodeIndex(*next) < 0) {
        if (!IsBareSwitch(*next)) {
          argument_words.push_back(*next);
          have_argument = true;
          ++i;
        }
      }
      continue;
    }
    bool takes = false;
    if (ApplySwitch(w, next, &takes, cmd)) {
      if (takes) ++i;
      continue;
    }
    if (std::vector<std::string> parts = SplitJoinedSwitches(w); !parts.empty()) {
      // Applied only when every part is a switch with its value attached.
      TxyCommand trial = cmd;
      bool all = true;
      for (const std::string& part : parts) {
        bool part_takes = false;
        if (!ApplySwitch(part, nullptr, &part_takes, trial)) all = false;
      }
      if (all) {
        cmd = trial;
        continue;
      }
    }
    if (have_argument) argument_words.push_back(w);
    // Other words before the code are ignored, as unknown switches were.
  }
  if (best < 0) {
    cmd.error = "Unknown Command";
    return cmd;
  }
  cmd.code = kCodes[best].code;
  for (size_t i = 0; i < argument_words.size(); ++i)
    cmd.argument += (i ? " " : "") + argument_words[i];
  for (char& c : cmd.argument)
    if (c == '\\') c = '/';
  if (cmd.argument.empty()) {
    if (kCodes[best].default_here) {
      cmd.argument = "./";
    } else {
      cmd.error = "Filename or Pathname missing";
      return cmd;
    }
  }
  cmd.ok = true;
  return cmd;
}

}  // namespace quorim::xfer
