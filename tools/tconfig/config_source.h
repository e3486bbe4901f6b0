// The installation's configuration as one text source, compiled into the
// record files the programs read (MAIN.CFG, channelx.cfg, COLOR.CFG) and
// dumped back from them.
//
// Source form (lines end in LF or CR LF):
//   # comment            (a line whose first non-blank is '#' or ';')
//   [main]               MAIN.CFG record 1
//   systemName = Quorim Demo
//   [channel 1]          record 1 of channelx.cfg (channels 1..250)
//   init1 = "ATZ"        text may be quoted: \" \\ and \xHH inside quotes
//   [colors]             COLOR.CFG: code = intensity foreground background
//   1 = 1 7 0
// Keys are the record's field names; a list field takes name.K (K from 1).
// Numbers are decimal; yes/no fields take yes or no. A key left out is
// zero or blank. Reserved bytes are always written as zero.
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

struct OutputFile {
  std::string name;   // as created in the main directory
  std::string bytes;
  mode_t mode = 0644; // 0600 for files that hold passwords
};

// Checks and compiles source text. Every error found is added to errors
// (with its line); out is filled only when there are none. Sections that
// are absent give no file, so a source need not name every file.
bool CompileSource(std::string_view text, std::vector<OutputFile>& out,
                   std::vector<SourceError>& errors);

// The source text for the given files (name -> bytes, names as in
// OutputFile; a file missing from the map gives no section). A short file
// is dumped with zeros for what it lacks and a comment saying so.
std::string DumpSource(const std::map<std::string, std::string>& files);

// The names of the files this compiler writes, in the order it writes them.
const std::vector<std::string>& CompiledFileNames();

// "line N: message" (or the message alone for line 0).
std::string FormatError(const SourceError& e);

}  // namespace quorim::tconfig
