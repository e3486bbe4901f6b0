// The installation's configuration as one text source, compiled into the
// files the programs read and dumped back from them.
//
// Source form (lines end in LF or CR LF):
//   # comment            (a line whose first non-blank is '#' or ';')
//   [main]               MAIN.CFG record 1
//   systemName = Quorim Demo
//   [channel 1]          record 1 of channelx.cfg (channels 1..1024)
//   init1 = "ATZ"        text may be quoted: \" \\ and \xHH inside quotes
//   [colors]             COLOR.CFG: code = intensity foreground background
//   1 = 1 7 0
//   [archiver 1]         group 1 of ARCS.CFG (numbered 1, 2, ... without gaps)
//   id = 504B03 ZIP      one to three bytes as hex pairs, then a free label
//   template.1 = zip -q -j %1 %2     command templates 1 to 6
//   [network 3]          the NETWORKS.LST line of network 3 (1..999)
//   type = 3             1 TaveloNET, 3 UUCP, 4 FidoNet, 2 and 5 not offered
//   name = Internet      to callers, 6 like 1; network 1 takes letter only
//   letter = U           flag letter callers need; "-" or empty: open to all
//   [net 3]              NET.3, line by line in source order: key = value
//   systemid = bbs.example.org       gives "systemid=bbs.example.org";
//   "any line"           a quoted text alone is written as it is
//   [gateway 3]          GATEWAY.3: network 3 is reached through a gateway
//   address = @42        the gateway system's address in the carrier network
//   network = 1          the carrier network
//   [database 1]         record 1 of DATABASE.CFG: one base or file area
//   baseName = GENERAL   the stem of its files: 1 to 8 of A-Z, 0-9, _, -
//   [group 1]            record 1 of DBGROUP.CFG: a topic of bases
//   groupLetter = M      its bases are DATABASE.CFG records firstRecord to
//   firstRecord = 1      lastRecord that carry the same letter
//   [door 1]             record 1 of DOORS.CFG: a door of the door menu
//   [quickval 1]         record 1 of QUICKVAL.CFG: the user editor's quick-
//                        validation profile 1 (1..9; securityLevel 0..255)
//   [event 1]            record 1 of EVENTS.CFG (1..48): a timed event of
//   time = 03:00         channel 1, run once a day from HH:MM (00:01-23:59)
//   exclusive = yes      yes: the other channels go offline; limit: callers'
//                        time is limited only; no (the default)
//   command = TCLEANDB /PACK   at most 32 characters
//   [panelkey 1]         record 1 of CTRLPANL.CFG (1..40: F1-F10, Shift-,
//   label = Backup       Ctrl- and Alt-F1-F10): the control panel's key
//   command = backup.sh  label at most 16, command at most 60 characters
// Keys of the record sections are the record's field names; a list field
// takes name.K (K from 1). Numbers are decimal; yes/no fields take yes or
// no. A key left out is zero or blank. Reserved bytes are always written as
// zero. The text files are written with LF line ends. A key of [main] and
// [channel N] takes only what the programs can use: a range (security
// levels 0-255, channels 0-1024, ...) or a form (times HH:MM,
// dates yymmdd, blank for none).
//
// Sections that are absent give no file, and a file whose section is taken
// out of the source is left as it is.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace quorim::tconfig {

// The usual name of the source in the main directory.
inline constexpr char kSourceFile[] = "quorim.conf";

struct SourceError {
  int line = 0;  // 1-based, 0 when the fault belongs to no line
  std::string message;
};

// Where a file lives: the main directory or the data directory.
enum class Place { kMain, kData };

struct OutputFile {
  std::string name;   // as created in its directory
  std::string bytes;
  mode_t mode = 0644; // 0600 for files that hold passwords
  Place place = Place::kMain;
};

// Checks and compiles source text. Every error found is added to errors
// (with its line); out is filled only when there are none. warnings (when
// given) gets what compiles but will not work as the sysop likely meant
// (answerRings 0: no call is ever answered).
bool CompileSource(std::string_view text, std::vector<OutputFile>& out,
                   std::vector<SourceError>& errors, std::vector<SourceError>* warnings = nullptr);

// The source text for the given files (name -> bytes, names as in
// OutputFile; a file missing from the map gives no section). A short
// record file is dumped with zeros for what it lacks, and a text line the
// programs ignore as a comment, each with a comment saying so. A stored
// value the compiler would refuse is dumped as one it takes (0 as the key
// left out), with a comment naming what was stored.
std::string DumpSource(const std::map<std::string, std::string>& files);

// The name a compiled file has when name (as found on disk, any case) is
// one: MAIN.CFG, channelx.cfg, COLOR.CFG, ARCS.CFG, DATABASE.CFG, DBGROUP.CFG,
// DOORS.CFG, QUICKVAL.CFG, EVENTS.CFG, CTRLPANL.CFG in the main directory;
// NETWORKS.LST, NET.<n>, GATEWAY.<n> (n 1..999 written as the programs
// write it) in the data directory. "" for any other name.
std::string CompiledFileName(std::string_view name, Place* place = nullptr);

// "line N: message" (or the message alone for line 0).
std::string FormatError(const SourceError& e);

}  // namespace quorim::tconfig
