// The system's text is CP437 (the PC character set, box characters
// included). Callers get it as raw bytes; the local console and logs read
// by people get it as UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorim {

// The character the PC showed for byte b, for all 256 bytes: the graphic
// forms for 0x01-0x1F and 0x7F (U+263A for 0x01, U+2302 for 0x7F), U+0000
// for 0x00.
char32_t Cp437Glyph(uint8_t b);

// The byte of a character in CP437, or -1 when CP437 has none. ASCII maps
// to itself, control characters included.
int UnicodeToCp437(char32_t c);

// Appends c as UTF-8 (invalid code points as U+FFFD).
void AppendUtf8(std::string& out, char32_t c);

// CP437 text with ANSI sequences to UTF-8 for a terminal. The bytes a
// terminal acts on pass unchanged: BEL, BS, TAB, LF, CR and ESC (so ANSI
// sequences, all ASCII, go through untouched); NUL is dropped; every other
// byte becomes its glyph (0x01 a smiley, 0xC9 a box corner, 0x9B a cent
// sign, never a C1 control).
std::string Cp437ToUtf8(std::string_view cp437);

// UTF-8 to CP437: characters CP437 lacks become '?', and bytes that are no
// valid UTF-8 are kept as they are (already CP437).
std::string Utf8ToCp437(std::string_view utf8);

}  // namespace quorim
