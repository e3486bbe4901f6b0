// The channel's work directory <tempDir>N<channel>: uploads, archive members
// and packets of the call pass through it, so names in it come from callers
// and peers. It is emptied in-process, never through a shell.
#pragma once

#include <string>

#include "platform/files.h"

namespace quorim::node {

// <tempDir>N<channel> (tempDir ends with "/" or is empty).
std::string WorkDirectoryPath(const std::string& tempDir, int channel);

// Makes the directory (and missing parents) when it is not there.
IoStatus MakeWorkDirectory(const std::string& path);

// Removes every file in path with unlink(); subdirectories are left alone,
// symbolic links are removed themselves and never followed. removed gets the
// count. A missing directory is no error.
IoStatus EmptyWorkDirectory(const std::string& path, int* removed = nullptr);

}  // namespace quorim::node
