/*
 * Turns phone book text into a map of entries and looks dialled numbers up in it. Parse and Lookup
 * both pass numbers through Normalize, so differently punctuated spellings meet at one key. The
 * rest of a line is tried as a scripted result first, then as a host and port; a line that fits
 * neither is reported and parsing goes on.
 */
#include "tools/vmodem/phonebook.h"

#include <cctype>
#include <sstream>

namespace quorim::vmodem {

std::string PhoneBook::Normalize(const std::string& number) {
  std::string out;
  for (char c : number) {
    if (c == ' ' || c == '\t' || c == '-' || c == '(' || c == ')' || c == '.') continue;
    // toupper is undefined for negative values, so bytes above 127 are made unsigned first.
    out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return out;
}

PhoneBook PhoneBook::Parse(const std::string& text, std::vector<std::string>* errors) {
  PhoneBook book;
  std::istringstream in(text);
  std::string line;
  int line_no = 0;
  auto fail = [&](const std::string& why) {
    if (errors) errors->push_back("line " + std::to_string(line_no) + ": " + why);
  };
  while (std::getline(in, line)) {
    ++line_no;
    if (size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string number, target, rest;
    // Blank and comment-only lines have no first word and are passed over without an error.
    if (!(words >> number)) continue;
    std::getline(words >> std::ws, rest);
    while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back()))) rest.pop_back();
    std::string upper;
    for (char c : rest) upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    PhoneEntry e;
    if (upper == "BUSY") {
      e.kind = PhoneEntry::kBusy;
    } else if (upper == "NO DIALTONE" || upper == "NO DIAL TONE") {
      e.kind = PhoneEntry::kNoDialtone;
    } else if (upper == "NO CARRIER") {
      e.kind = PhoneEntry::kNoCarrier;
    } else if (upper == "NO ANSWER") {
      e.kind = PhoneEntry::kNoAnswer;
    } else {
      std::istringstream t(rest);
      std::string mode, extra;
      t >> target >> mode >> extra;
      // The last colon splits host from port, so "[::1]:23" gives "[::1]" and "23".
      size_t colon = target.rfind(':');
      if (target.empty() || colon == std::string::npos || colon == 0 || !extra.empty()) {
        fail("expected <number> <host>:<port> [telnet|raw] or a result");
        continue;
      }
      std::string port = target.substr(colon + 1);
      // At most five digits reach stoi, which would throw on a number too big for int. "99999"
      // still gets through and falls to the range check, as does the 0 used for non-digits.
      bool digits = !port.empty() && port.size() <= 5;
      for (char c : port) digits = digits && std::isdigit(static_cast<unsigned char>(c));
      int p = digits ? std::stoi(port) : 0;
      if (p < 1 || p > 65535) {
        fail("bad port \"" + port + "\"");
        continue;
      }
      if (mode != "" && mode != "telnet" && mode != "raw") {
        fail("unknown call mode \"" + mode + "\"");
        continue;
      }
      e.kind = PhoneEntry::kCall;
      e.host = target.substr(0, colon);
      if (e.host.size() > 2 && e.host.front() == '[' && e.host.back() == ']')
        e.host = e.host.substr(1, e.host.size() - 2);
      e.port = p;
      e.telnet = mode != "raw";
    }
    // A later line with the same normalized number replaces the earlier one.
    book.entries_[Normalize(number)] = e;
  }
  return book;
}

PhoneEntry PhoneBook::Lookup(const std::string& number) const {
  auto it = entries_.find(Normalize(number));
  if (it == entries_.end()) return PhoneEntry{};
  return it->second;
}

}  // namespace quorim::vmodem
