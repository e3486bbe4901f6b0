// Where the system's shared files are found: a file is opened under the
// spelling that exists (any case), and created under the spelling its format
// gives. Directory texts are "" (the current directory) or end with "/".
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/record_file.h"

namespace quorim {

// dir + name resolved by the case rule of platform/paths.h: the existing
// spelling when there is one, else the name as given (for creating).
std::string SharedFilePath(const std::string& dir, std::string_view name);

// Opens the record file name in dir shared, read/write, creating it (under
// the given spelling) when missing.
IoStatus OpenSharedRecords(const std::string& dir, std::string_view name, size_t recordSize,
                           rec::RecordFile& out, Access access = Access::kReadWrite,
                           Create create = Create::kIfMissing);

// An exclusive flock on path held for the object's life: serialises the
// growth of a shared record file between processes (only growers take it).
class FileGrowthLock {
 public:
  explicit FileGrowthLock(const std::string& path);
  ~FileGrowthLock();
  FileGrowthLock(const FileGrowthLock&) = delete;
  FileGrowthLock& operator=(const FileGrowthLock&) = delete;

 private:
  File file_;
};

// Whole-file reads and rewrites are platform/files.h's ReadFile and
// RewriteFile.

// The lines of a text file: CR LF or LF ends a line, a missing final line
// end is taken, no empty line is made after a final line end.
std::vector<std::string_view> TextLines(std::string_view bytes);

// "dir/" for a directory text: "" stays "", a trailing "/" is not doubled.
std::string WithSlash(std::string_view dir);

}  // namespace quorim
