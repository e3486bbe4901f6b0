// File helpers with the old programs' answers: a size of -1/0/n instead of
// an error, deletes that do nothing when there is nothing, free space in
// kilobytes, and line appends that other processes never split.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorim {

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

// dir + "/" + name; dir may be empty (then name alone) or end in "/" or "\".
std::string JoinPath(std::string_view dir, std::string_view name);

}  // namespace quorim
