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
// The templates run through /bin/sh, but no value is ever written into the
// text the shell parses: each placeholder becomes a quoted reference to a
// positional parameter ("${1}", "${2}" ...) and the values are handed over
// as those parameters (RunArchiverCommand), so a name holding quotes,
// backticks or "$(...)" stays data even where the sysop put the
// placeholder inside "$( )" or backticks. A relative name beginning with
// "-" gets "./" in front (no archiver takes it for an option). A template
// with a placeholder inside arithmetic "$(( ))" (where a shell evaluates
// the value) is refused. Names from outside (uploads, packets, archive
// members) must still be reduced with SafeBaseName (platform/paths.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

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

// A command built from a template: shell text and the values its
// "${n}" references stand for.
struct ArchiverCommand {
  std::string script = kNoCommand;  // kNoCommand: nothing to run
  std::vector<std::string> values;  // $1, $2, ...
  std::string error;                // why a template was refused

  bool runnable() const { return script != kNoCommand; }
  // For logs and screens only: the text with each reference replaced by
  // its value, shell-quoted. Never run this.
  std::string Display() const;
};

// A template with its first "%1", "%2" and "%3" replaced: %1 by a reference
// to the archive path, %2 and %3 by one reference for each of their words,
// joined by blanks (no words: nothing). A placeholder inside the sysop's
// quotes closes them around the references; a value the template already
// put in double quotes ("%1") loses those quotes for its own. Refused
// (script kNoCommand, error set) for a placeholder inside "$(( ))".
ArchiverCommand BuildArchiverCommand(std::string_view templ, std::string_view archive_path,
                                     const std::vector<std::string>& arg2,
                                     const std::vector<std::string>& arg3);

// Runs a built command with /bin/sh, its values as positional parameters.
// kNotStarted for a command that is not runnable.
int RunArchiverCommand(const ArchiverCommand& command, const ProcessOptions& opt = {});

// Where GetArchiverCommand reads the table and logs (AppendSystemLog).
struct ArchiverSetting {
  std::string table_path = kArchiverTableName;
  std::function<void(std::string_view)> log;
};

// Command number command (1..6) of archiver `archiver`, or of the archiver
// detected from the archive's first bytes when archiver is 0 (archiver
// then holds the number found and "ID <n>" is logged). The command is
// logged as "ARC-CMD: <command as Display shows it>" and returned. Not
// runnable (script "REM") when no archiver is recognised, the table has no
// group `archiver`, that template is empty or it was refused; all but the
// first are logged. arg2 and arg3 are word lists
// (an empty list substitutes nothing).
ArchiverCommand GetArchiverCommand(int command, int& archiver, std::string_view archive_path,
                                   const std::vector<std::string>& arg2,
                                   const std::vector<std::string>& arg3,
                                   const ArchiverSetting& setting);
// The same with one word each ("" = nothing).
ArchiverCommand GetArchiverCommand(int command, int& archiver, std::string_view archive_path,
                                   std::string_view arg2, std::string_view arg3,
                                   const ArchiverSetting& setting);

}  // namespace quorim
