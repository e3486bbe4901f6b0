// Plain file access: the size test, shared opens with an explicit mode,
// appends, whole-file rewrites, free space. Paths here are used exactly as
// given; resolve outside names through platform/paths.h first.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorim {

// Outcome of a file operation: ok, or an errno value with a message that
// names the operation and the path.
struct IoStatus {
  int error = 0;
  std::string message;

  bool ok() const { return error == 0; }
  explicit operator bool() const { return ok(); }

  static IoStatus Ok() { return {}; }
  // error must be non-zero. The message reads "<what> <path>: <strerror>".
  static IoStatus Fail(int error, std::string_view what, std::string_view path);
};

// The access a shared open asks for. Opens never deny others anything.
enum class Access { kRead, kWrite, kReadWrite };

// Whether an open may make the file.
enum class Create { kNo, kIfMissing };

// An owned file descriptor, closed on destruction.
class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  File(File&& o) noexcept : fd_(o.Release()) {}
  File& operator=(File&& o) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { Close(); }

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  // Gives up ownership; returns the descriptor (or -1).
  int Release();
  void Close();

 private:
  int fd_ = -1;
};

// The size test: -1 when path is missing (or not a regular file), 0 when
// empty, else its length in bytes.
int64_t FileSize(const std::string& path);

// Opens path for shared use (close-on-exec). A new file gets mode 0644
// (less the umask).
IoStatus OpenShared(const std::string& path, Access mode, Create create, File& out);

// Writes all of data at offset (pwrite, retried on short writes and EINTR).
IoStatus WriteAt(int fd, int64_t offset, std::span<const uint8_t> data, std::string_view path);

// Reads up to data.size() bytes at offset; got is how many (short only at
// end-of-file).
IoStatus ReadAt(int fd, int64_t offset, std::span<uint8_t> data, size_t& got,
                std::string_view path);

// Writes data with a single write() call on a descriptor opened with
// O_APPEND, so concurrent appenders never interleave within one call.
// A short write is reported as an error (ENOSPC when errno says nothing).
IoStatus AppendOnce(int fd, std::span<const uint8_t> data, std::string_view path);

}  // namespace quorim
