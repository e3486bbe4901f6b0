/*
 * Feeds arbitrary bytes to the phone book parser, then looks up a fixed number in the result.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "tools/vmodem/phonebook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> errors;
  auto book = quorim::vmodem::PhoneBook::Parse(std::string(reinterpret_cast<const char*>(data), size), &errors);
  book.Lookup("5551234");
  return 0;
}
