/*
 * Leads a caller through the name and password questions and reports how that ended. Each round
 * turns the typed name into a user number, looks the record up through the LoginDirectory
 * callbacks and only then asks for the password. An unusable answer moves on to the next round and
 * so costs one of the three tries. A lost carrier, "NEW" or a right password ends the dialogue at
 * once.
 */
#include "node/login.h"

#include <cctype>

#include "common/base/numbers.h"

namespace quorim::node {

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return s.substr(b, e - b);
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

std::string StripNetworkSuffixes(std::string name, int& kind) {
  static const struct {
    const char* suffix;
    int kind;
  } kSuffixes[] = {{".UUCP", 1}, {".SLIP", 2}, {".CSLIP", 3}, {".PPP", 4}};
  // The dot belongs to the suffix, so "bob.cslip" does not match ".SLIP": its last five characters
  // are "cslip".
  for (const auto& s : kSuffixes) {
    const std::string suffix = s.suffix;
    if (name.size() >= suffix.size() && Upper(name.substr(name.size() - suffix.size())) == suffix) {
      name.erase(name.size() - suffix.size());
      kind = s.kind;
    }
  }
  return name;
}

LoginResult AskNameAndPassword(LoginIo& io, const LoginDirectory& users) {
  LoginResult result;
  io.ShowPrompt(1);
  int failures = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    io.ShowPrompt(2);
    std::optional<std::string> line = io.ReadLine("Z");
    if (!line) return {LoginOutcome::kCarrierLost, 0, 0};
    std::string name = Trim(*line);
    if (Upper(name) == "NEW") return {LoginOutcome::kNewUser, 0, 0};
    // Cleared on each try, so a suffix typed with an earlier name does not stick to a later one.
    result.networkLoginKind = 0;
    name = StripNetworkSuffixes(name, result.networkLoginKind);
    if (name.empty()) {
      io.NewLine();
      continue;
    }
    int32_t number = 0;
    if (std::isdigit(static_cast<unsigned char>(name[0]))) {
      const int32_t n = ParseLeadingInteger(name);
      // A number out of range leaves 0, which skips readUser and ends as not found.
      if (n >= 1 && n <= 32700 && n <= users.userCount()) number = n;
    } else {
      number = users.findHandle(name);
    }
    std::optional<LoginUser> user;
    if (number > 0) user = users.readUser(number);
    if (!user || user->securityLevel == 0) {
      io.ShowPrompt(4);
      io.NewLine();
      continue;
    }
    io.ShowPrompt(3);
    std::optional<std::string> password = io.ReadLine("X8");
    if (!password) return {LoginOutcome::kCarrierLost, 0, 0};
    const std::string typed = Upper(TrimRight(*password));
    if (typed.empty()) {
      io.NewLine();
      continue;
    }
    if (users.checkPassword(number, typed)) {
      result.outcome = LoginOutcome::kLoggedIn;
      result.userNumber = number;
      return result;
    }
    io.ShowPrompt(5);
    io.Log("User #" + FormatIntegerSigned(number) + " INVALID PASSWORD");
    // Counts wrong passwords, not rounds: an unknown name before the first wrong password still
    // leaves that one with a delay of 0.
    io.Delay(FailedPasswordDelayMs(++failures));
    io.NewLine();
  }
  result.outcome = LoginOutcome::kFailed;
  return result;
}

}  // namespace quorim::node
