// The modem's result lines as the waiting node reads them: bytes collected
// into lines, each line told apart (a ring, an echo, caller identification,
// a fax, a connect or a failure), and the caller-ID texts formed for show.
// Every byte here comes from outside (the modem, or whatever drives the
// line): lines are bounded and carry no control characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorim::node {

// Longest result line kept; further characters are dropped.
inline constexpr size_t kModemResultMax = 100;

// Collects bytes into result lines: CR ends a line; LF, NUL and every other
// control byte are dropped; characters beyond kModemResultMax are dropped;
// empty lines are not reported.
class ModemResultLines {
 public:
  // True when b ended a line (returned in line).
  bool Feed(uint8_t b, std::string& line);
  // Forgets a line begun and not ended (after the modem was initialised).
  void Reset() { current_.clear(); }

 private:
  std::string current_;
};

enum class ModemResultKind {
  kRing,       // "RING"
  kEcho,       // "OK" or a command echo ("AT...")
  kFax,        // holds "FAX" or "+FCO": a fax call
  kFaxData,    // "+FDM" or "DATA": nothing to do
  kOther,      // before the answer: caller identification; after it: a connect or a failure
};

ModemResultKind ClassifyModemResult(std::string_view line);

// A caller-ID line "NAME = DOE,JOHN": the text from its eighth character,
// with the part after a comma put first ("JOHN DOE"). Empty for a line not
// beginning "NAME".
std::string CallerIdName(std::string_view line);

// A caller-ID line "NMBR = 5551234567": the text from its eighth character;
// exactly ten characters are shown as "555-123-4567". Empty for a line not
// beginning "NMBR".
std::string CallerIdNumber(std::string_view line);

}  // namespace quorim::node
