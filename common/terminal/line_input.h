// The line editor: one line of caller input under the rules of an input
// mode, on top of the key source.
//
// Modes: "" free text (80); "M" several lines (160; Enter is kept as CR,
// Ctrl-Z ends); "X" masked echo; "X8" masked, 8 at most (becomes "X"); a
// number: free text of that length (becomes "", the field drawn first when
// drawInputFields is set); "#..." a digit pattern whose "-" are inserted by
// themselves (Enter only when full); "F" a DOS file name; "G" a file
// pattern, expanded to 12 characters ("A*.B*" -> "A???????.B??"); "N" a
// number (digits, "-", "."; 9); "Z" a number of at most 8 digits when the
// first key is a digit, else text up to 40; "W" a message line whose last
// word carries over to the next call past column 78.
// Ctrl-C or Ctrl-P and a key store a colour code (not in F, G, N), Tab
// moves to the next fifth column, Ctrl-X empties the line, Ctrl-R centres a
// "W" line. A prompt of "~" shows nothing and keeps the last prompt.
#pragma once

#include <string>
#include <string_view>

#include "common/terminal/key_input.h"

namespace quorim {

// Reads a line; carrier loss ends it with what was typed. mode may be
// changed as noted above.
std::string InputLine(KeyInput& keys, std::string& mode, const std::string& prompt);

// text with every answer lately typed at a masked question (mode "X", kept
// by InputLine in ctx.typedSecrets; any case) replaced by "********": what a
// caller types at a password question, or types again at a later one by
// mistake, never reaches a log.
std::string HideTypedSecrets(const ChannelContext& ctx, std::string_view text);

// Mode "G"'s expansion of a file pattern to 12 characters (name filled with
// "?" to 8 at a "*" or the ".", the extension's "*" filled to 12).
std::string ExpandFilePattern(const std::string& pattern);

}  // namespace quorim
