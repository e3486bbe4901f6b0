// EventEntry: one timed event of EVENTS.CFG in the main directory, a
// 45-byte record. tconfig writes the file; channel 1's waiting node reads
// it at the start of every wait and rewrites lastRunDate of an event it
// runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/record.h"

namespace quorim {

inline constexpr char kEventsFile[] = "EVENTS.CFG";
inline constexpr size_t kEventEntrySize = 45;
// The events table holds this many; later records are not read.
inline constexpr int kEventTableSize = 48;

struct EventEntry {
  std::string startTime;    // 0 s5 "HH:MM"; "00:00" or blank: the entry is not used
  std::string lastRunDate;  // 5 s6 yymmdd of the day it last ran
  int16_t exclusive = 0;    // 11: 1 = the other channels go offline; any
                            // non-zero value limits callers' time
  std::string command;      // 13 s32, run through the chain command

  static const rec::Layout<EventEntry>& Layout();
};

// The start minute of an entry (hours x 60 + minutes); 0 for an entry not
// used: blank, "00:00", or a time that is no time of day ("25:00", "ab").
int EventStartMinute(std::string_view startTime);

// One record of the table as read.
struct LoadedEvent {
  int record = 0;  // 1-based record number in EVENTS.CFG
  EventEntry entry;
};

// Reads EVENTS.CFG of dir (ending in "/") into out, at most
// kEventTableSize records in file order; a missing file is created empty.
// *ignored (when given) gets the number of records beyond the table. A
// cut-short last record is left out and reported in *ignored too.
IoStatus ReadEventTable(const std::string& dir, std::vector<LoadedEvent>& out,
                        int* ignored = nullptr);

// Rereads record n, sets its lastRunDate to date and writes it back (the
// rest of the record as it is on disk now).
IoStatus WriteEventRunDate(const std::string& dir, int n, const std::string& date);

}  // namespace quorim
