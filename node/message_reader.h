// The message reader: walking the current base entry by entry with its
// commands and reply threads, and the ways into it (new messages over the
// topics, reading from a number or by a search, the title scan). Each
// entry point is a script statement's procedure.
#pragma once

#include <cstdint>
#include <string>

#include "common/messages/database_selection.h"
#include "node/caller_session.h"

namespace quorim::node {

enum class ReadMode {
  kAll = 0,       // every live entry from the start number on
  kNew = 1,       // new messages (the quick scan)
  kPersonal = 2,  // new messages addressed to the caller
};

// Reads the current base from entry `number` on until the caller quits,
// the base ends or the line drops. searchText (any case) limits the shown
// entries to those whose title, names or text hold it. exitKey gets the
// last command typed ("Q" ends a scan over several bases). number is left
// at the entry the reader stopped on.
void ReadMessages(CallerSession& s, DatabaseSelection& sel, int64_t& number, ReadMode mode,
                  std::string& exitKey, const std::string& searchText);

// READSEQMSG: asks where to start (Enter: the first new one, S: a search)
// and reads the current base from there.
void ReadSequentialMessages(CallerSession& s, DatabaseSelection& sel);

// READNEWMSG (personal false) and READNEWPERSONALMSG (true): the new
// messages of the current group, or of every group of topicLetters (the
// current menu's) when the caller says so. The group and base current
// before are current again afterwards.
void ReadNewMessages(CallerSession& s, DatabaseSelection& sel, bool personal,
                     const std::string& topicLetters);

// The title scan, eight entries to a page from `number` on. A number typed
// opens the reader there (fromReader false) or is left in `number` for the
// reader that called it (fromReader true).
void ScanMessages(CallerSession& s, DatabaseSelection& sel, int64_t& number, bool fromReader);

// SCANMSG: the title scan from the first entry.
void ScanMessagesFromStart(CallerSession& s, DatabaseSelection& sel);

// Raises the caller's last-read pointer of the current base to n while the
// base is in the caller's quick scan.
void AdvanceLastRead(CallerSession& s, DatabaseSelection& sel, int64_t n);

}  // namespace quorim::node
