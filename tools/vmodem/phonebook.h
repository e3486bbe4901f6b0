// The virtual modem's phone book: what a dialled number reaches.
//
// A text file, one entry a line, '#' starts a comment:
//   <number>  <host>:<port> [telnet|raw]   a TCP call (telnet unless raw)
//   <number>  BUSY | NO DIALTONE | NO CARRIER | NO ANSWER   a scripted result
// Numbers match after dropping blanks, '-', '(', ')' and '.', ignoring case.
// A number not in the book gives NO CARRIER: only the sysop's entries are
// ever called, whatever a dial string holds.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace quorim::vmodem {

struct PhoneEntry {
  enum Kind { kCall, kBusy, kNoDialtone, kNoCarrier, kNoAnswer } kind = kNoCarrier;
  std::string host;
  int port = 0;
  bool telnet = true;
};

class PhoneBook {
 public:
  // Parses the text; *errors gets one message per bad line ("line 3: ...")
  // and those lines are skipped.
  static PhoneBook Parse(const std::string& text, std::vector<std::string>* errors);
  // The entry for a dialled number (modifiers already removed).
  PhoneEntry Lookup(const std::string& number) const;
  size_t size() const { return entries_.size(); }

  static std::string Normalize(const std::string& number);

 private:
  std::map<std::string, PhoneEntry> entries_;
};

}  // namespace quorim::vmodem
