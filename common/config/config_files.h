// The compiled files of an installation on disk: the main directory and the
// data directory its syspaths.cfg names, read for a dump and written from a
// compile.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/files.h"
#include "common/config/config_source.h"

namespace quorim::tconfig {

struct InstallDirs {
  std::string main;  // "" for the current directory
  std::string data;
};

// The directories of the installation in mainDir: its data directory is the
// data field of syspaths.cfg there (a relative path taken from mainDir), or
// mainDir itself when there is no syspaths.cfg or the field is blank, as
// the programs' loaders read it.
IoStatus FindInstallDirs(const std::string& mainDir, InstallDirs& out);

// The path of a compiled file: in its directory, under the spelling already
// on disk when there is one.
std::string CompiledFilePath(const InstallDirs& dirs, const std::string& name, Place place);

// The compiled files present (names as CompiledFileName gives them).
std::vector<std::string> ListCompiledFiles(const InstallDirs& dirs);

// Reads every compiled file present into files (name -> bytes).
IoStatus ReadCompiledFiles(const InstallDirs& dirs, std::map<std::string, std::string>& files);

// EVENTS.CFG bytes as compiled, with the lastRunDate that old (the file on
// disk) holds for each record of the same number, time and command: a
// recompiled configuration does not run today's events again.
std::string KeepEventRunDates(const std::string& compiled, const std::string& old);

// Replaces the files as one set (EVENTS.CFG through KeepEventRunDates): the directories are checked, temporaries
// that a killed run left are removed, every file's temporary is written,
// then all are renamed into place. A failure names the file and leaves the
// old set whole, except a failed flush of the directory after the renames
// (reported; the new set is in place). *written (when given) names every
// file once the new set is in place.
IoStatus WriteCompiledFiles(const InstallDirs& dirs, const std::vector<OutputFile>& files,
                            std::vector<std::string>* written = nullptr);

}  // namespace quorim::tconfig
