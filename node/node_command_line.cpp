/*
 * Turns the command text into a NodeCommandLine by searching one upper-cased copy for each item
 * separately, so the switches may stand in any order and an unknown word raises no error.
 */
#include "node/node_command_line.h"

#include <cctype>

#include "common/base/numbers.h"

namespace quorim::node {

namespace {

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

NodeCommandLine ParseNodeCommandLine(std::string_view text) {
  NodeCommandLine out;
  const std::string up = Upper(text);
  const double channel = ParseLeadingNumber(up);
  // The range test works on the double, before the cast, so a huge number cannot overflow int.
  out.channel = (channel < 0 || channel > kMaxChannel) ? 0 : static_cast<int>(channel);
  out.alreadyConnected = up.find("/AC") != std::string::npos;
  out.hangUpAfter = up.find("/H") != std::string::npos;
  out.fastLocalLogin = up.find("/FL") != std::string::npos;
  if (size_t b = up.find("/B"); b != std::string::npos) {
    int64_t speed = 0;
    for (size_t i = b + 2; i < up.size() && std::isdigit(static_cast<unsigned char>(up[i])); ++i) {
      speed = speed * 10 + (up[i] - '0');
      // Tested after each digit, so the next step stays far inside int64_t. 2147483648 is one too
      // many and gives 0, the same as no /B.
      if (speed > INT32_MAX) { speed = 0; break; }
    }
    out.connectSpeed = static_cast<int32_t>(speed);
  }
  if (size_t star = up.find('*'); star != std::string::npos) {
    std::string name = Trim(up.substr(star + 1));
    if (!name.empty()) out.startScript = name;
  }
  return out;
}

}  // namespace quorim::node
