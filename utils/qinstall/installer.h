// The installer's work without its screen: a new installation (directories,
// syspaths.cfg, the distribution's copy groups, the sysop's account) or an
// upgrade (the file-index field, the program and prompt groups) of a main
// directory, every step checked and every failure named.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/records/password_store.h"
#include "common/records/system_paths.h"

namespace quorim::install {

enum class Mode { kNew, kUpgrade };
enum class When { kAlways, kNew, kUpgrade };
enum class Dest { kHome, kScript, kData, kText };

struct CopyGroup {
  const char* pattern;  // DOS wildcard, any case
  Dest dest;
  const char* label;
  When when;
};

// The copy groups in the order they run. The distribution holds no user
// file: the sysop's account is made at installation.
const std::vector<CopyGroup>& CopyGroups();

// The record a new installation writes for main directory p (no trailing
// "/"): the nine directories below it, net blank.
SystemPaths NewSystemPaths(std::string_view p);

// The longest main directory path that keeps every field within 40 bytes.
inline constexpr size_t kMaxMainPath = 32;

struct Request {
  Mode mode = Mode::kNew;
  std::string distDir;        // the distribution: files there and in its sub-folders
  std::string target;         // the main directory; relative paths are made absolute
  std::string sysopName;      // new installations: user 1
  std::string sysopPassword;  // new installations: hashed, never stored in the clear
  PasswordHashCost cost = PasswordHashCost::Interactive();
};

struct Result {
  bool ok = false;
  bool noSystemPaths = false;  // upgrade of a directory without syspaths.cfg
  std::string home;            // the main directory as written
  std::vector<std::string> failures;  // each failed step, in order
};

// Lines the installer shows as it goes (copy labels and what it did).
using Progress = std::function<void(const std::string&)>;

// What the login reads, the width of the user record's password field (8):
// a longer password is stored as its first 8 characters, and said so.
size_t MaxSysopPassword();
// "" when password may be the sysop's (as long as every caller's must be,
// kMinimumPasswordLength), else why not.
std::string SysopPasswordProblem(const std::string& password);

// "" when the request can run, else why not (nothing is written then).
std::string CheckRequest(const Request& request);

// Checks the request first (a bad request writes nothing), then runs it. A
// new installation compiles the configuration source it copied into the
// installation's files (tconfig's work) and makes the sysop's account with
// the new-user values of that configuration. Both modes compile the prompt
// sources they copied into their .STR files (tstring's work). ok only when
// every directory, the record, every copy, each compile and the account
// succeeded.
Result Run(const Request& request, const Progress& progress);

// The main directory as the installer uses it: absolute, no trailing "/",
// case kept. "" when p is empty.
std::string MainDirectory(std::string_view p);

}  // namespace quorim::install
