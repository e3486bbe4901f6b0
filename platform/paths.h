// The path layer: how path text from outside becomes a Linux path, how
// existing files are found without regard to case, DOS wildcards, and safe
// base names for names that come from callers and peers.
//
// Outside path text (configuration, records, packets, command lines) goes
// through FromOutsidePath once, where it enters the system:
//   - every `\` becomes `/`;
//   - a leading drive letter `X:` (any case) is replaced by the directory the
//     drive table gives for X: "C:\QRM\USERFILE.DAT" -> "<C>/QRM/USERFILE.DAT",
//     "C:FILE" -> "<C>/FILE", "C:" and "C:\" -> "<C>". Every letter maps to
//     the installation's main directory (SetMainDirectory, "." until set)
//     unless the configuration maps it elsewhere (SetDriveDirectory).
//   - nothing else changes (case is kept; resolve the result with
//     ResolvePath before use).
//
// Case rule: a file is created with the spelling given. Opening an existing
// path resolves each component in turn: the exact spelling when it exists,
// else the first entry, in name order, that matches without regard to ASCII
// case. Name order (CompareNames) compares names with ASCII letters folded to
// upper case, ties broken by the raw bytes (so "USERFILE.DAT" comes before
// "userfile.dat"). Bytes above 127 only ever match themselves.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorim {

// --- Outside text --------------------------------------------------------

// The main directory, the default target of every drive letter.
void SetMainDirectory(const std::string& dir);
std::string MainDirectory();

// Maps drive letter (a-z, any case) to dir; an empty dir restores the
// default (the main directory). Other characters are ignored.
void SetDriveDirectory(char letter, const std::string& dir);
// Restores every letter to the default.
void ClearDriveDirectories();
// The directory drive letter maps to (the main directory for non-letters).
std::string DriveDirectory(char letter);

// Converts outside path text by the rule above.
std::string FromOutsidePath(std::string_view text);

// (Joining a directory and a name: JoinPath in common/file_util.h.)

// --- Case-insensitive resolution ------------------------------------------

// Name order: <0, 0, >0 as a sorts before, equal to, after b.
int CompareNames(std::string_view a, std::string_view b);
// ASCII case-insensitive equality.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);

// The existing path that path names, each component resolved by the case
// rule ("." and ".." taken as they are); nullopt when some component has no
// match. Relative paths stay relative.
std::optional<std::string> FindExisting(std::string_view path);

// The path to use for path whether or not it exists: the existing spelling
// of as many leading components as exist, then the remaining components as
// given. Use it to open (existing file found) or create (new file keeps its
// spelling, in the existing directory whatever its case).
std::string ResolvePath(std::string_view path);

// --- Wildcards --------------------------------------------------------------

// DOS wildcard match, ignoring ASCII case. Name and pattern are split at
// their last '.' into base and extension (no dot: empty extension), and each
// part matches on its own: '*' matches any run of characters, '?' one
// character, or none once the part's name characters have run out (so
// "A?.TXT" matches "A.TXT"). Consequences: "*.*" matches every name, with or
// without a dot; "*." and a pattern without a dot match only names without
// one, except the pattern "*" alone, which matches every name. A leading '.'
// in both pattern and name is dropped first (".*.TMP" matches ".q12.tmp").
bool WildcardMatch(std::string_view pattern, std::string_view name);

enum class EntryKind { kFiles, kDirectories, kAll };

// Names in directory dir (resolved by the case rule) that match pattern and
// are of kind, in name order. "." and ".." never appear; names beginning with
// '.' (temporary and hidden files) only for a pattern beginning with '.'.
// Empty when dir is missing.
std::vector<std::string> ListDirectory(std::string_view dir, std::string_view pattern,
                                       EntryKind kind = EntryKind::kFiles);

// --- Names from outside -----------------------------------------------------

// Reduces a file name that came from outside (an upload, a packet, a TIC
// file, a QWK reply, a UUCP work file) to a safe base name: only the text
// after the last '/' or '\' (and after a drive "X:"), without control
// characters (bytes below 32 and 127), without leading blanks, dots and '-',
// without trailing blanks, cut to 255 bytes. Never "", ".", ".." nor a name
// with '/': fallback is returned when nothing is left.
std::string SafeBaseName(std::string_view outside, std::string_view fallback = "NONAME");

// Whether name is already a safe base name (SafeBaseName would keep it).
bool IsSafeBaseName(std::string_view name);

}  // namespace quorim
