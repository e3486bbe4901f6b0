// A random-access file of fixed-length records, numbered from 1.
//
// Opens are shared (other processes may read and write the file at the same
// time; serialise read-modify-write cycles with the system's locks). Records
// past the end are made by appending zero records through an O_APPEND
// descriptor, re-checking the size before each append, so the filler never
// lands on a record another process appended meanwhile. A last record cut
// short (a crash mid-write, a foreign tool) counts as a record: reading it is
// an error (EBADMSG) for that record only, and writing it completes it.
//
// One RecordFile is not for use from several threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/record.h"

namespace quorim::rec {

class RecordFile {
 public:
  RecordFile() = default;
  RecordFile(RecordFile&&) = default;
  RecordFile& operator=(RecordFile&&) = default;

  // Opens path, whose records are record_size (> 0) bytes long. Closes what
  // was open before.
  IoStatus Open(const std::string& path, size_t record_size, Access mode,
                Create create = Create::kNo);
  void Close();
  bool is_open() const { return file_.is_open(); }
  const std::string& path() const { return path_; }
  size_t record_size() const { return size_; }

  // Records in the file now, a cut-short last one included (0 when closed).
  int64_t Count() const;

  // Reads record n (1..Count()) into out (record_size bytes). Errors: ERANGE
  // for n outside 1..Count(), EBADMSG for a cut-short record (out then holds
  // the bytes present, then zeros).
  IoStatus ReadRaw(int64_t n, std::span<uint8_t> out) const;

  // Writes record n (>= 1) from in (record_size bytes). Beyond the end the
  // file is first extended with zero records up to n.
  IoStatus WriteRaw(int64_t n, std::span<const uint8_t> in);

  // Appends in (record_size bytes) as one write after the last record and
  // sets number to its record number.
  IoStatus AppendRaw(std::span<const uint8_t> in, int64_t& number);

  // Typed access through a layout (whose size must be record_size: EINVAL
  // otherwise). The forms without a layout use R::Layout().
  template <class R>
  IoStatus Read(const Layout<R>& layout, int64_t n, R& out) const;
  template <class R>
  IoStatus Read(int64_t n, R& out) const {
    return Read(R::Layout(), n, out);
  }

  // Rewrites an existing record keeping its undeclared bytes (needs
  // Access::kReadWrite: EBADF otherwise); a record beyond the end is written
  // new, zeros in its undeclared bytes.
  template <class R>
  IoStatus Write(const Layout<R>& layout, int64_t n, const R& in);
  template <class R>
  IoStatus Write(int64_t n, const R& in) {
    return Write(R::Layout(), n, in);
  }

  // Appends a new record; returns its number, or 0 with *status (when given)
  // saying why.
  template <class R>
  int64_t Append(const Layout<R>& layout, const R& in, IoStatus* status = nullptr);
  template <class R>
  int64_t Append(const R& in, IoStatus* status = nullptr) {
    return Append(R::Layout(), in, status);
  }

 // Tests only: called before each filler append, so a test can play another
  // process appending at that moment.
  void SetBeforeFillForTest(std::function<void()> f) { before_fill_ = std::move(f); }

 private:
  IoStatus CheckSize(size_t layout_size) const;
  IoStatus ExtendTo(int64_t n);
  IoStatus PadTail();
  IoStatus CurrentSize(int64_t& size) const;

  File file_;
  File append_;  // O_APPEND, same file; open when writing is allowed
  std::string path_;
  size_t size_ = 0;
  Access mode_ = Access::kRead;
  std::function<void()> before_fill_;
};

template <class R>
IoStatus RecordFile::Read(const Layout<R>& layout, int64_t n, R& out) const {
  if (IoStatus s = CheckSize(layout.size); !s) return s;
  std::vector<uint8_t> buf(size_);
  IoStatus s = ReadRaw(n, buf);
  if (s) Decode(layout, buf, out);
  return s;
}

template <class R>
IoStatus RecordFile::Write(const Layout<R>& layout, int64_t n, const R& in) {
  if (IoStatus s = CheckSize(layout.size); !s) return s;
  if (n >= 1 && n <= Count()) {
    if (mode_ != Access::kReadWrite) {
      return IoStatus::Fail(EBADF, "rewrite a record (needs read-write) in", path_);
    }
    std::vector<uint8_t> buf(size_);
    IoStatus s = ReadRaw(n, buf);
    if (!s && s.error != EBADMSG) return s;  // a cut-short record gets completed
    Encode(layout, in, buf);
    return WriteRaw(n, buf);
  }
  return WriteRaw(n, EncodeNew(layout, in));
}

template <class R>
int64_t RecordFile::Append(const Layout<R>& layout, const R& in, IoStatus* status) {
  int64_t number = 0;
  IoStatus s = CheckSize(layout.size);
  if (s) s = AppendRaw(EncodeNew(layout, in), number);
  if (!s) number = 0;
  if (status) *status = s;
  return number;
}

}  // namespace quorim::rec
