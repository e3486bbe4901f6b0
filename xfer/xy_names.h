// File names for the block protocols: the 8.3 short form a sender announces,
// the safe form a received name is reduced to, and the choice of a target
// that never replaces an existing file.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quorim::xfer {

// Reduces a path to its 8.3 file name: everything up to the last ":", "\"
// and "/" goes; with a "." the result is up to 8 characters before the
// first "." + "." + up to 3 after it (cut at a further "."); a name without
// "." stays whole.
std::string XyShortFileName(const std::string& path);

// A name that came from a peer, made safe to use as a file name in the
// target directory and as one word on a command line or a log line: the
// short form, upper-cased; every byte outside A-Z 0-9 "_" "-" "." becomes
// "_"; a leading "." or "-" becomes "_"; an empty result is "NONAME".
std::string SafeReceivedName(const std::string& raw);

// The name of the n-th alternative for a taken name: the last characters
// are replaced by the number (n = 0: "NOTES.TX0", 10: "NOTES.T10").
std::string AlternativeName(const std::string& name, int n);

// Turns "\" into "/" (paths from command lines written for DOS).
std::string SlashPath(const std::string& path);

}  // namespace quorim::xfer
