/*
 * Keeps one last-read pointer per user in a file for each base. OpenLastReadPointers comes first:
 * it repairs a cut-short end and grows the file to the wanted user, and the read and write
 * functions then work on the open file by user number, counted from 1.
 */
#include "common/records/last_read.h"

#include <cerrno>
#include <vector>

#include "common/records/shared_file.h"

namespace quorim {

const rec::Layout<LastReadPointer>& LastReadPointer::Layout() {
  static const rec::Layout<LastReadPointer> l{"LastReadPointer", kLastReadPointerSize, {
      {"pointer", 0, 4, &LastReadPointer::pointer},
  }};
  return l;
}

bool IsOutOfQuickScan(int32_t pointer, int64_t entryCount) {
  if (pointer < 0 || pointer >= kQuickScanOff) return true;
  // The older markers depend on the size of the base: 32760 means off with 32699 entries, but is
  // an ordinary pointer with 50000.
  return pointer >= kLegacyQuickScanFrom && entryCount < kLegacyQuickScanFrom;
}

int32_t NormalizeLastReadPointer(int32_t pointer, int64_t entryCount) {
  return IsOutOfQuickScan(pointer, entryCount) ? kQuickScanOff : pointer;
}

std::string LastReadFileName(const std::string& baseName) { return baseName + ".QSC"; }

IoStatus OpenLastReadPointers(const std::string& databaseDir, const std::string& baseName,
                              int32_t userNumber, rec::RecordFile& out, int64_t* count) {
  IoStatus s = OpenSharedRecords(WithSlash(databaseDir), LastReadFileName(baseName),
                                 kLastReadPointerSize, out);
  if (!s) return s;
  // A file that is long enough and ends on a whole pointer needs no lock. The size is compared too
  // because a 6-byte file has a broken last pointer even when the count suffices.
  if (out.Count() >= userNumber && out.Count() * 4 == FileSize(out.path())) {
    if (count) *count = out.Count();
    return s;
  }
  FileGrowthLock lock(out.path());
  // A cut-short last pointer (a crash mid-write) is completed with zeros.
  if (int64_t last = out.Count(); last > 0) {
    std::vector<uint8_t> raw(kLastReadPointerSize, 0);
    // This must come before the append, or the new zeros would start in the middle of a pointer
    // and shift those after it.
    if (IoStatus r = out.ReadRaw(last, raw); !r && r.error == EBADMSG) {
      s = out.WriteRaw(last, raw);
      if (!s) return s;
    }
  }
  // The missing pointers in one append: a board of 200 000 users would
  // otherwise make as many writes. Appends never overwrite, so a pointer
  // another channel writes meanwhile is kept.
  const int64_t want = static_cast<int64_t>(userNumber) * kLastReadPointerSize;
  // Counted again under the lock, because another process may have grown the file while this one
  // waited.
  if (const int64_t have = out.Count() * kLastReadPointerSize; have < want) {
    File append;
    s = OpenForAppend(out.path(), append);
    if (s) {
      const std::vector<uint8_t> zeros(static_cast<size_t>(want - have), 0);
      s = AppendOnce(append.fd(), zeros, out.path());
    }
    if (!s) return s;
  }
  if (count) *count = out.Count();
  return IoStatus::Ok();
}

IoStatus ReadLastReadPointer(const rec::RecordFile& file, int32_t userNumber, int32_t& pointer) {
  pointer = 0;
  if (userNumber < 1) return IoStatus::Fail(ERANGE, "read a pointer of user 0 in", file.path());
  // A user beyond the end of the file is no error: the pointer stays 0 and the status is good.
  if (userNumber > file.Count()) return IoStatus::Ok();
  LastReadPointer p;
  IoStatus s = file.Read(userNumber, p);
  if (s) pointer = p.pointer;
  return s;
}

IoStatus WriteLastReadPointer(rec::RecordFile& file, int32_t userNumber, int32_t pointer) {
  if (userNumber < 1) return IoStatus::Fail(ERANGE, "write a pointer of user 0 in", file.path());
  return file.Write(userNumber, LastReadPointer{pointer});
}

}  // namespace quorim
