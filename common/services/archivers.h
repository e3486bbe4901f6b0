// The archiver table ARCS.CFG and the commands built from it, through which
// every program packs and unpacks archives without knowing the archivers.
//
// ARCS.CFG (the current directory) is sysop-written text in groups of 7
// lines; group k is archiver k (from 1, in file order):
//   line 1    identification: up to three bytes as pairs of hex digits
//             (further characters ignored; "00" matches any byte, missing
//             pairs count as 00)
//   lines 2-7 command templates 1 to 6; the first "%1" is the archive, the
//             first "%2" and "%3" two further arguments
// Template use is fixed by the callers: 1 add files, 2 add a file,
// 3 extract (%2 names or nothing = all, %3 target directory), 4 list into
// the file %2, 5 test with the report in %2, 6 add the comment file %2.
//
// The templates run through /bin/sh (RunShell), so every substituted value
// is quoted as one shell word and a relative name beginning with "-" gets
// "./" in front (no archiver takes it for an option). Names from outside
// (uploads, packets, archive members) must be reduced with SafeBaseName
// (platform/paths.h) before they are passed here.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorim {

inline constexpr const char* kArchiverTableName = "ARCS.CFG";
inline constexpr const char* kNoCommand = "REM";

struct ArchiverDefinition {
  std::array<uint8_t, 3> id{};  // 0 matches any byte
  std::array<std::string, 6> templates;  // "" where the file gave none
};

// Parses ARCS.CFG bytes: CR LF or LF lines, a missing last line end, a
// last group cut short (its missing templates empty); blank lines at the
// end are ignored. Never fails.
std::vector<ArchiverDefinition> ParseArchiverTable(std::string_view bytes);

// Reads the identification line's hex pairs.
std::array<uint8_t, 3> ParseArchiverId(std::string_view line);

// The number (from 1) of the first archiver whose identification matches
// head, the archive's first bytes (fewer than 3 count as three blanks);
// 0 when none does.
int DetectArchiver(const std::vector<ArchiverDefinition>& table, std::string_view head);

// A template with its first "%1", "%2" and "%3" replaced: %1 by the quoted
// archive path, %2 and %3 by their words, each quoted, joined by blanks
// (no words: nothing). A value the template already put in double quotes
// ("%1") loses those quotes for its own.
std::string BuildArchiverCommand(std::string_view templ, std::string_view archive_path,
                                 const std::vector<std::string>& arg2,
                                 const std::vector<std::string>& arg3);

// Where GetArchiverCommand reads the table and logs (AppendSystemLog).
struct ArchiverSetting {
  std::string table_path = kArchiverTableName;
  std::function<void(std::string_view)> log;
};

// Command number command (1..6) of archiver `archiver`, or of the archiver
// detected from the archive's first bytes when archiver is 0 (archiver
// then holds the number found and "ID <n>" is logged). The command is
// logged as "ARC-CMD: <command>" and returned. "REM" (nothing to run) when
// no archiver is recognised, the table has no group `archiver` or that
// template is empty; the last two are logged. arg2 and arg3 are word lists
// (an empty list substitutes nothing).
std::string GetArchiverCommand(int command, int& archiver, std::string_view archive_path,
                               const std::vector<std::string>& arg2,
                               const std::vector<std::string>& arg3,
                               const ArchiverSetting& setting);
// The same with one word each ("" = nothing).
std::string GetArchiverCommand(int command, int& archiver, std::string_view archive_path,
                               std::string_view arg2, std::string_view arg3,
                               const ArchiverSetting& setting);

}  // namespace quorim
