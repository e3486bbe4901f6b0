// Where the system's shared files are found: a file is opened under the
// spelling that exists (any case), and created under the spelling its format
// gives. Directory texts are "" (the current directory) or end with "/".
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/record_file.h"

namespace quorim {

// dir + name when that exists or nothing matches; else the one existing
// entry of dir whose name matches name without regard to case.
std::string SharedFilePath(const std::string& dir, std::string_view name);

// Opens the record file name in dir shared, read/write, creating it (under
// the given spelling) when missing.
IoStatus OpenSharedRecords(const std::string& dir, std::string_view name, size_t recordSize,
                           rec::RecordFile& out, Access access = Access::kReadWrite,
                           Create create = Create::kIfMissing);

// Reads the whole of path into out. A missing file gives ENOENT.
IoStatus ReadWholeFile(const std::string& path, std::string& out);

// Replaces path whole: writes data to a temporary file in the same
// directory with the given mode, syncs it and renames it over path, so
// readers see the old file or the new one, never a mixture.
IoStatus ReplaceFile(const std::string& path, std::string_view data, mode_t mode = 0644);

// "dir/" for a directory text: "" stays "", a trailing "/" is not doubled.
std::string WithSlash(std::string_view dir);

}  // namespace quorim
