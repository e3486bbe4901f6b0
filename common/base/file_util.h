// File helpers with the old programs' answers: a size of -1/0/n instead of
// an error, deletes that do nothing when there is nothing, free space in
// kilobytes, and line appends that other processes never split.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorim {

// Paths here are Linux paths of the system; an existing file or directory
// is found whatever the case of its name (platform/paths.h ResolvePath),
// a new one is made with the spelling given.

// -1 when the directory the path names does not exist; 0 when the file does
// not exist, is no regular file or cannot be opened for reading; else its
// length in bytes (64-bit).
int64_t GetFileSize(const std::string& path);

// Removes the file when GetFileSize says it exists (an empty file too).
// Returns true when a file was removed.
bool DeleteFileIfPresent(const std::string& path);

// Free and total space of the file system holding path, in kilobytes,
// computed in 64 bits. Both are 1 when path is empty or the query fails
// (the old defaults). The *32 values are clamped to the i32 range for
// the fields and checks that keep 32 bits.
struct DiskSpace {
  int64_t free_kb = 1;
  int64_t total_kb = 1;
  int32_t free_kb32() const;
  int32_t total_kb32() const;
};
DiskSpace GetDiskSpace(const std::string& path);

// Appends bytes to the file (created mode 0644 when missing) with one
// write() on an O_APPEND descriptor opened for this call alone, so appends
// of other processes land before or after it, never inside. Returns false
// when the file cannot be opened or the write fails or is short.
bool AppendToFile(const std::string& path, std::string_view bytes);

// Makes path the current directory. Path text in the old form is taken
// too: "\" separators and a leading drive letter ("C:\QRM") go through
// FromOutsidePath. False when there is no such directory.
bool ChangeDirectory(std::string_view path);

// The directory search of FindFirstFile/FindNextFile: files (not
// directories) of the pattern's directory matching its last component by
// DOS wildcard rules, without regard to case, in name order. Patterns in
// the old form are taken as ChangeDirectory takes paths.
class FileSearch {
 public:
  // The first matching name (without its directory), "" when none.
  std::string First(std::string_view pattern);
  // The next one, "" at the end.
  std::string Next();

 private:
  std::vector<std::string> names_;
  size_t next_ = 0;
};

// dir + "/" + name; dir may be empty (then name alone) or end in "/" or "\".
std::string JoinPath(std::string_view dir, std::string_view name);

}  // namespace quorim
