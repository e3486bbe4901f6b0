// Plain file access: the size test, shared opens with an explicit mode,
// appends, whole-file rewrites, free space. Paths here are used exactly as
// given; resolve outside names through platform/paths.h first.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// Opens path for appending (O_APPEND, close-on-exec), made with mode 0644
// (less the umask) when missing. Pair with AppendOnce.
IoStatus OpenForAppend(const std::string& path, File& out);

// Reads the whole file into out.
IoStatus ReadFile(const std::string& path, std::string& out);

// Replaces the file at path with data: written to a temporary file in the
// same directory (".<name>.<pid>-<tag>", left out of wildcard listings),
// flushed to disk, then renamed over path, and the directory flushed. Any
// failure before the rename removes the temporary file and leaves the old
// file whole; a failed directory flush (EIO) is reported after the rename. mode < 0 keeps the old file's permissions
// (0644 less the umask for a new file); else the new file gets mode exactly
// (0600 for files holding secrets).
IoStatus RewriteFile(const std::string& path, std::string_view data, int mode = -1);

// Replaces several files as one set. Stage writes each new file's
// temporary (as RewriteFile does, flushed to disk); Commit renames them all
// over their files, then flushes each directory. A failure while staging
// removes every temporary; a failed rename puts back the files already
// replaced; either way the old set stays whole. *failed_path names the file
// whose rename failed (or the directory whose flush failed). The directory
// flush failing (EIO) is reported although the new set is in place
// (renamed() tells). Destruction without Commit discards what was staged.
class RewriteSet {
 public:
  RewriteSet() = default;
  RewriteSet(const RewriteSet&) = delete;
  RewriteSet& operator=(const RewriteSet&) = delete;
  ~RewriteSet();

  IoStatus Stage(const std::string& path, std::string_view data, int mode = -1);
  IoStatus Commit(std::string* failed_path = nullptr);
  void Discard();
  // The last Commit renamed every file.
  bool renamed() const { return renamed_; }

 private:
  struct Entry {
    std::string path, dir, tmp;
  };
  std::vector<Entry> staged_;
  bool renamed_ = false;
};

// Whether entry is a name RewriteFile or RewriteSet gives its temporaries
// (".<name>.<pid>-<tag>"); sets *base to <name> and *pid to the writer.
bool IsTemporaryName(std::string_view entry, std::string* base, pid_t* pid);

// Removes the temporaries in dir whose <name> ours() accepts and whose
// writer is no longer running (killed before it could clean up). Returns
// how many went.
int RemoveStaleTemporaries(const std::string& dir,
                           const std::function<bool(const std::string& name)>& ours);

// Free space for unprivileged users on the file system holding path (a
// directory or file), in bytes.
IoStatus FreeDiskBytes(const std::string& path, int64_t& free_bytes);

// Splits text into lines. A line ends at LF, one CR before the LF is
// dropped; a last line without a line end counts; a DOS end-of-file mark
// (Ctrl-Z) ends the text. "" gives no lines, "A\r\n" one.
std::vector<std::string> SplitLines(std::string_view text);

// Reads path as lines (see SplitLines).
IoStatus ReadTextLines(const std::string& path, std::vector<std::string>& lines);

// Reads a text file line by line without loading it whole; lines follow
// the rules of SplitLines.
class TextLineReader {
 public:
  IoStatus Open(const std::string& path);
  // Next line into line; false at the end or on an error (then status()).
  bool Next(std::string& line);
  const IoStatus& status() const { return status_; }

 private:
  bool Fill();

  File file_;
  std::string path_;
  std::string buf_;
  size_t pos_ = 0;
  bool eof_ = false;
  IoStatus status_;
};

// The system calls that writes make, behind a seam so tests can make one
// fail. The real ones by default.
class FileOps {
 public:
  virtual ~FileOps() = default;
  virtual ssize_t Write(int fd, const void* data, size_t size);
  virtual int Fsync(int fd);
  virtual int Rename(const char* from, const char* to);
};

FileOps& Ops();
// Installs ops (nullptr restores the real calls). Not owned. Tests only.
void SetFileOpsForTest(FileOps* ops);

}  // namespace quorim
