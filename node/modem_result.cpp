/*
 * Turns the modem's bytes into result lines, sorts each line by its text and forms readable
 * caller-ID names and numbers. Feed keeps the unfinished line between calls; the other functions
 * hold no state.
 */
#include "node/modem_result.h"

namespace quorim::node {

bool ModemResultLines::Feed(uint8_t b, std::string& line) {
  if (b == '\r') {
    if (current_.empty()) return false;
    line.swap(current_);
    // The swap leaves the caller's old text in current_, which would otherwise begin the next
    // line.
    current_.clear();
    return true;
  }
  if (b < 32 || b == 127) return false;
  if (current_.size() < kModemResultMax) current_.push_back(static_cast<char>(b));
  return false;
}

ModemResultKind ClassifyModemResult(std::string_view line) {
  if (line == "RING") return ModemResultKind::kRing;
  // Tested before the fax marks, so that an echoed "AT+FCO" is not taken for a fax call.
  if (line == "OK" || line.substr(0, 2) == "AT") return ModemResultKind::kEcho;
  if (line.find("FAX") != std::string_view::npos || line.find("+FCO") != std::string_view::npos) {
    return ModemResultKind::kFax;
  }
  if (line == "+FDM" || line == "DATA") return ModemResultKind::kFaxData;
  return ModemResultKind::kOther;
}

namespace {

// The text from the eighth character ("NAME = " is seven).
std::string_view FromEighth(std::string_view line) {
  // substr would throw on a line shorter than seven characters.
  return line.size() > 7 ? line.substr(7) : std::string_view();
}

}  // namespace

std::string CallerIdName(std::string_view line) {
  if (line.substr(0, 4) != "NAME") return {};
  const std::string_view name = FromEighth(line);
  const size_t comma = name.find(',');
  if (comma == std::string_view::npos) return std::string(name);
  return std::string(name.substr(comma + 1)) + " " + std::string(name.substr(0, comma));
}

std::string CallerIdNumber(std::string_view line) {
  if (line.substr(0, 4) != "NMBR") return {};
  const std::string_view number = FromEighth(line);
  // Two dashes are added but seven characters were cut, so the result stays shorter than the line.
  if (number.size() != 10) return std::string(number);
  return std::string(number.substr(0, 3)) + "-" + std::string(number.substr(3, 3)) + "-" +
         std::string(number.substr(6));
}

}  // namespace quorim::node
