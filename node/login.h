// The name-and-password part of the login: three tries, a user number or a
// handle, the network suffixes of the login name. Input and output go
// through LoginIo, so the line and key layers plug in here (the node's
// prompt display and line input take its place as they land); password
// checks go through a PasswordCheck, so the stored hash is never read here.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quorim::node {

class LoginIo {
 public:
  virtual ~LoginIo() = default;
  virtual void ShowPrompt(int number) = 0;
  virtual void NewLine() = 0;
  // One line in an input mode ("Z" names, "X8" hidden passwords);
  // nullopt when the carrier went.
  virtual std::optional<std::string> ReadLine(const std::string& mode) = 0;
  // A ChannelLogLine text for bbs.log.
  virtual void Log(const std::string& text) = 0;
  // Waits (through the clock seam) before the next try.
  virtual void Delay(int64_t ms) = 0;
};

struct LoginUser {
  int32_t number = 0;
  int16_t securityLevel = 0;
};

struct LoginDirectory {
  std::function<int32_t(const std::string&)> findHandle;  // 0 when none
  std::function<int32_t()> userCount;
  std::function<std::optional<LoginUser>(int32_t)> readUser;
  // True when password is the user's (compared upper-cased).
  std::function<bool(int32_t, const std::string&)> checkPassword;
};

enum class LoginOutcome { kLoggedIn, kNewUser, kFailed, kCarrierLost };

struct LoginResult {
  LoginOutcome outcome = LoginOutcome::kFailed;
  int32_t userNumber = 0;
  int networkLoginKind = 0;  // 1 .UUCP, 2 .SLIP, 3 .CSLIP, 4 .PPP
};

// Strips the suffixes .UUCP, .SLIP, .CSLIP, .PPP (in that order, case
// ignored) from name; kind gets the last one found.
std::string StripNetworkSuffixes(std::string name, int& kind);

// Delay after the n-th failed password of a call: 0, 2, 4 seconds ...
inline int64_t FailedPasswordDelayMs(int failures) { return failures <= 1 ? 0 : (failures - 1) * 2000; }

// Prompt 1, then up to three tries of prompt 2 (name), prompt 3 (password).
// Not found or level 0: prompt 4. Wrong password: prompt 5 and the log line
// "User #<n> INVALID PASSWORD", then a growing delay. "NEW" gives kNewUser.
LoginResult AskNameAndPassword(LoginIo& io, const LoginDirectory& users);

}  // namespace quorim::node
