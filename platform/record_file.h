// A random-access file of fixed-length records, numbered from 1.
//
// Opens are shared (other processes may read and write the file at the same
// time; serialise read-modify-write cycles with the system's locks). A
// record past the end is made in one write through an O_APPEND descriptor,
// the zero records before it and the record itself together, so a crash
// never leaves a zero record where a record was being written; when another
// process grew the file meanwhile the filler lands after its records, never
// on them. A last record cut short (a crash mid-write, a foreign tool)
// counts as a record: reading it is an error (EBADMSG) for that record only,
// and writing it completes it.
//
// With record locks on, every read holds a shared fcntl lock on the
// record's byte range and every write an exclusive one, so nobody reads a
// record half-written by another process. The write journal guards against
// a writer killed in the middle of its write: the kernel may stop a write
// at a page boundary, leaving a record new up to the boundary and old after
// it. Each record is first written, with a check sum, to its slot in the
// journal beside the file (path + ".JNL"); a reader that finds the record
// equal to its journal slot up to a page boundary and different after it
// reads the journal's copy, and the next writer of the record first mends
// it from there, then writes the slot, then the record.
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

  // Byte-range locks around each read and write (see above). Set after Open.
  void EnableRecordLocks() { record_locks_ = true; }
  // The write journal (implies record locks). Set after Open.
  void EnableWriteJournal() {
    record_locks_ = true;
    journal_ = true;
  }
  // Waits for an exclusive lock on the whole file, held through this
  // object's descriptor until Close: a read-modify-write cycle that no other
  // locker interleaves. Reads and writes through this object then take no
  // record locks of their own (the whole lock covers them).
  IoStatus LockWhole();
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

 // Tests only: called before the growing append, so a test can play
  // another process appending at that moment.
  void SetBeforeFillForTest(std::function<void()> f) { before_fill_ = std::move(f); }

 private:
  IoStatus CheckSize(size_t layout_size) const;
  IoStatus Grow(int64_t n, std::span<const uint8_t> in, int64_t size);
  IoStatus CurrentSize(int64_t& size) const;
  IoStatus LockRange(int64_t n, short type) const;
  void UnlockRange(int64_t n) const;
  IoStatus WriteJournal(int64_t n, std::span<const uint8_t> in);
  void ReadJournal(int64_t n, std::span<uint8_t> out, size_t got, bool& used) const;

  File file_;
  mutable File journal_file_;  // opened when first needed
  File append_;  // O_APPEND, same file; open when writing is allowed
  std::string path_;
  size_t size_ = 0;
  Access mode_ = Access::kRead;
  bool record_locks_ = false;
  bool journal_ = false;
  bool whole_locked_ = false;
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
