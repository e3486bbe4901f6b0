// File names of the transfer program: 8.3 reduction, names received from a
// peer, receive targets that never replace an existing file, and send lists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorim::xfer {

// Reduces a path to its 8.3 name: drops everything up to the last ':',
// then the last '\', then the last '/'. A name holding '.' becomes up to 8
// characters before the first '.', '.', and up to 3 after it, cut at a
// further '.'; a name without '.' stays as it is. ".." gives ".".
std::string ShortFileName(std::string_view path);

// A name sent by a peer made safe to create: its 8.3 base name with control
// characters removed and no leading '-' or '.'; "NONAME.TMP" when nothing is
// left. Never holds '/', '\' or "..".
std::string SafeReceivedName(std::string_view sent);

// Where a received file goes.
struct ReceiveTarget {
  enum Kind { kNew, kResume, kSkip, kError } kind = kError;
  std::string path;    // the file to write
  int64_t offset = 0;  // kResume: bytes already there
  int fd = -1;         // open for writing (kNew, kResume); the caller closes it
  std::string error;   // kError: why ("Bad Pathname")
};

// Opens the target for a received file. argument is a directory ending in
// '/' (the file goes there under safe_name) or a target file (safe_name is
// not used). An existing file is never replaced:
//  - with resume, an existing file shorter than announced_size (or any,
//    when the size is unknown, announced_size <= 0) is continued at its end;
//    one of the announced size already is whole: kSkip;
//  - otherwise a fresh name is made by replacing the name's last character
//    with 0..9, then A..Z; none free: kSkip.
// Fresh files are created with O_EXCL, so a file appearing meanwhile is not
// overwritten either.
ReceiveTarget OpenReceiveTarget(const std::string& argument, const std::string& safe_name,
                                bool resume, int64_t announced_size);

struct TransferListEntry {
  std::string path;
  int64_t size = 0;
};

// The files to send. "@list": the list file's lines, trimmed, empty lines
// skipped, each naming an existing file with more than 0 bytes, at most
// limit entries ('\' in them read as '/'). Any other argument: that one
// entry, with its size (-1 when it does not exist).
std::vector<TransferListEntry> ReadTransferList(const std::string& argument, size_t limit);

// Size of a file: -1 when it does not exist or is not a regular file.
int64_t FileSize(const std::string& path);

}  // namespace quorim::xfer
