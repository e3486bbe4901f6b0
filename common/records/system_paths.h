// SystemPaths: record 1 of syspaths.cfg in the main directory, 400 bytes,
// ten s40 directory texts without a trailing separator. The installer writes
// it; every program loads it first.
#pragma once

#include <string>

#include "platform/files.h"
#include "platform/record.h"

namespace quorim {


inline constexpr char kSystemPathsFile[] = "syspaths.cfg";
inline constexpr size_t kSystemPathsSize = 400;

struct SystemPaths {
  std::string home;       // 0 s40 -> homeDir
  std::string script;     // 40 -> scriptDir
  std::string data;       // 80 -> dataDir
  std::string net;        // 120 -> netDir (unless NET.1 names one)
  std::string text;       // 160 -> textDir
  std::string control;    // 200 -> controlDir
  std::string temp;       // 240 -> tempDir
  std::string database;   // 280 -> databaseDir (no trailing separator)
  std::string sysop;      // 320, read from the record by its users
  std::string fileIndex;  // 360, read from the record by its users

  static const rec::Layout<SystemPaths>& Layout();
};

// A directory text of the configuration as a system path: trimmed, '\' made
// '/', a drive letter mapped, and "/" appended; a blank text stays "" (the
// current directory), never "/".
std::string ConfigDirectory(std::string_view text);

}  // namespace quorim
