// Test-only: the account fixture with message bases to read and post in.
// Group M holds GENERAL (record 1) and TECH (record 2); EMAIL-like private
// bases are made with AddBase(..., private). Entries are appended straight
// to the base files with the serial and sender the test gives.
#pragma once

#include <string>

#include "common/messages/database_selection.h"
#include "common/messages/message_store.h"
#include "common/records/database_group.h"
#include "common/records/last_read.h"
#include "common/records/message_header.h"
#include "node/account_settings_fixture.h"

namespace quorim::node {

class ReaderFixture : public AccountFixture {
 protected:
  void SetUp() override {
    ctx_.systemId = 77;
    ctx_.databaseDir = inst_.database.string();
    ctx_.homeDir = inst_.home.string() + "/";
    // Keys typed ahead stand for keys typed at each prompt: listings must
    // not take them as pause or abort keys on the way.
    out_->hooks().check_abort_key = nullptr;
  }
  void AddGroup(const char* letter, const char* title, int first, int last) {
    rec::RecordFile f;
    ASSERT_TRUE(OpenDatabaseGroups(ctx_.mainDir, f));
    DatabaseGroup g;
    g.groupLetter = letter;
    g.title = title;
    g.firstRecord = first;
    g.lastRecord = last;
    ASSERT_GT(f.Append(g), 0);
  }
  void AddBase(const char* name, const char* letter, int16_t privateArea = 0,
               int16_t writeSecurity = 0, int16_t moderator = 0, int16_t nameMode = 0) {
    rec::RecordFile f;
    ASSERT_TRUE(OpenDatabaseConfig(ctx_.mainDir, f));
    DatabaseDefinition d;
    d.baseName = name;
    d.groupLetter = letter;
    d.title = std::string("The ") + name + " base";
    d.privateArea = privateArea;
    d.writeSecurity = writeSecurity;
    d.moderatorUser = moderator;
    d.nameMode = nameMode;
    ASSERT_GT(f.Append(d), 0);
  }
  // Selects base n of group letter.
  void Select(const char* letter, int n) {
    ASSERT_TRUE(SelectDatabaseGroup(ctx_, sel_, letter));
    ASSERT_TRUE(SelectDatabase(ctx_, sel_, n));
  }
  // Appends an entry to base; returns its record number.
  int64_t AddEntry(const char* base, MessageHeader h, const std::string& body) {
    if (h.fromAddress.empty()) h.fromAddress = "77";
    if (h.fromNetwork == 0) h.fromNetwork = 1;
    if (h.dateText.empty()) h.dateText = "Sat Dec 19 2026 10:00:00";
    int64_t record = 0;
    EXPECT_TRUE(AppendMessageRecord(ctx_.databaseDir, base, *locks_, h, body, &record));
    return record;
  }
  MessageHeader Entry(const char* base, int64_t n) {
    rec::RecordFile f;
    EXPECT_TRUE(OpenBaseHeaders(ctx_.databaseDir, base, f));
    MessageHeader h;
    EXPECT_TRUE(f.Read(n, h));
    return h;
  }
  int64_t Count(const char* base) {
    rec::RecordFile f;
    int64_t n = 0;
    EXPECT_TRUE(OpenBaseHeaders(ctx_.databaseDir, base, f, &n));
    return n;
  }
  int32_t Pointer(const char* base) {
    rec::RecordFile f;
    EXPECT_TRUE(OpenLastReadPointers(ctx_.databaseDir, base, ctx_.userNumber, f));
    int32_t p = -1;
    EXPECT_TRUE(ReadLastReadPointer(f, ctx_.userNumber, p));
    return p;
  }
  static MessageHeader From(const char* name, int32_t user, int32_t serial, const char* title) {
    MessageHeader h;
    h.fromName = name;
    h.fromUser = user;
    h.serial = serial;
    h.title = title;
    return h;
  }

  DatabaseSelection sel_;
};

}  // namespace quorim::node
