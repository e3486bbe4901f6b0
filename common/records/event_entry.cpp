/*
 * Loads the timed events into memory, turns their start texts into minutes of the day and stamps
 * the day an event ran back into its record. ReadEventTable keeps each entry's record number,
 * which is what WriteEventRunDate takes to find the same record again.
 */
#include "common/records/event_entry.h"

#include <cerrno>

#include "common/records/shared_file.h"
#include "platform/record_file.h"

namespace quorim {

const rec::Layout<EventEntry>& EventEntry::Layout() {
  using E = EventEntry;
  static const rec::Layout<E> l{"EventEntry", kEventEntrySize, {
      {"startTime", 0, 5, &E::startTime},
      {"lastRunDate", 5, 6, &E::lastRunDate},
      {"exclusive", 11, 2, &E::exclusive},
      {"command", 13, 32, &E::command},
  }};
  return l;
}

// Surrounding spaces are dropped first, then "7:05" gives 7 * 60 + 5 = 425. Since 0 means not
// used, midnight cannot be a start time.
int EventStartMinute(std::string_view t) {
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  auto digit = [&](size_t i) { return i < t.size() && t[i] >= '0' && t[i] <= '9'; };
  // "H:MM" or "HH:MM".
  const size_t colon = t.find(':');
  // Text without a colon ends here too, because npos is neither 1 nor 2.
  if (colon != 1 && colon != 2) return 0;
  // The length test demands exactly two minute digits, so "7:5" is rejected.
  if (t.size() != colon + 3 || !digit(0) || !digit(colon - 1) || !digit(colon + 1) ||
      !digit(colon + 2))
    return 0;
  const int hours = colon == 1 ? t[0] - '0' : (t[0] - '0') * 10 + (t[1] - '0');
  const int minutes = (t[colon + 1] - '0') * 10 + (t[colon + 2] - '0');
  if (hours > 23 || minutes > 59) return 0;
  return hours * 60 + minutes;
}

IoStatus ReadEventTable(const std::string& dir, std::vector<LoadedEvent>& out, int* ignored) {
  out.clear();
  if (ignored) *ignored = 0;
  rec::RecordFile f;
  // Opened for writing although it is only read, because that is how a missing file gets created.
  IoStatus s = OpenSharedRecords(dir, kEventsFile, kEventEntrySize, f, Access::kReadWrite,
                                 Create::kIfMissing);
  if (!s) {
    // A file the node may not write is still read.
    s = OpenSharedRecords(dir, kEventsFile, kEventEntrySize, f, Access::kRead, Create::kNo);
    if (!s) return s;
  }
  const int64_t count = f.Count();
  int skipped = 0;
  for (int64_t n = 1; n <= count; ++n) {
    // The loop goes on past the table just to count: 50 full records give 48 events and 2 ignored.
    if (n > kEventTableSize) {
      ++skipped;
      continue;
    }
    LoadedEvent e;
    e.record = static_cast<int>(n);
    IoStatus r = f.Read(n, e.entry);
    if (!r) {
      // Any other read error stops the load, with the events read so far still in out and *ignored
      // still 0.
      if (r.error != EBADMSG) return r;
      ++skipped;  // a record cut short is no event
      continue;
    }
    out.push_back(std::move(e));
  }
  if (ignored) *ignored = skipped;
  return IoStatus::Ok();
}

IoStatus WriteEventRunDate(const std::string& dir, int n, const std::string& date) {
  rec::RecordFile f;
  IoStatus s = OpenSharedRecords(dir, kEventsFile, kEventEntrySize, f, Access::kReadWrite,
                                 Create::kNo);
  if (!s) return s;
  // Without this check a stale record number could reach the write below.
  if (n < 1 || n > f.Count()) return IoStatus::Fail(ERANGE, "find event record in", f.path());
  EventEntry e;
  // The fresh read keeps changes made to the other fields since the table was loaded; a record cut
  // short fails here and is not written.
  if (IoStatus r = f.Read(n, e); !r) return r;
  e.lastRunDate = date;
  return f.Write(n, e);
}

}  // namespace quorim
