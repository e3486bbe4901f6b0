// The message store's hot paths: every post, e-mail and file entry is one
// SaveMessage, and every caller's new-message scan selects each base once.
// The yardstick is a plain sequential write of the same bytes.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <benchmark/benchmark.h>

#include "common/messages/database_selection.h"
#include "common/messages/message_store.h"
#include "common/records/database_group.h"
#include "common/records/last_read.h"
#include "testing/temp_tree.h"

namespace {

using namespace quorim;

// Members are built in this order and destroyed in reverse: inst needs tree, the constructor body
// reads inst for the context's paths, and locks go away before the directories they were opened
// on. The first three paths get a trailing slash, while databaseDir does not, so code here adds
// its own.
struct Board {
  testing::TempTree tree;
  testing::TestInstallation inst{tree};
  ChannelContext ctx;
  std::unique_ptr<SharedLocks> locks;
  Board() {
    ctx.mainDir = inst.home.string() + "/";
    ctx.dataDir = inst.data.string() + "/";
    ctx.controlDir = inst.control.string() + "/";
    ctx.databaseDir = inst.database.string();
    ctx.systemId = 1;
    ctx.userNumber = 1;
    ctx.currentUser.securityLevel = 255;
    locks = std::make_unique<SharedLocks>(ctx.controlDir, 1);
  }
};

// 602 bytes: 600 characters and one line end. Both write benchmarks use this body, which keeps
// their rates comparable.
const std::string kBody = std::string(600, 'x') + "\r\n";

void BM_SaveMessages(benchmark::State& state) {
  for (auto _ : state) {
    // A fresh installation is set up with the clock stopped, so the saves start on a new board and
    // its creation is not counted.
    state.PauseTiming();
    Board b;
    b.ctx.currentDatabase.baseName = "GENERAL";
    state.ResumeTiming();
    for (int64_t i = 0; i < state.range(0); ++i) {
      // The header lives in the context and would otherwise carry over from one save to the next,
      // so each post starts from a blank one.
      b.ctx.header = MessageHeader{};
      SaveMessageRequest r;
      r.title = "post";
      if (!SaveMessage(b.ctx, *b.locks, r, kBody)) state.SkipWithError("save failed");
    }
  }
  // The rate counter multiplies the value by the number of iterations and divides by the elapsed
  // time. With one iteration of 100000 saves taking 4 seconds it shows 25000 messages/s.
  state.counters["messages/s"] =
      benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SaveMessages)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The bytes a save writes (text, header record, spool entry), written
// sequentially to three files without locks or serials.
void BM_SequentialWriteOfTheSameBytes(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Board b;
    const std::string dir = b.ctx.databaseDir + "/";
    int bin = open((dir + "G.BIN").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    int dat = open((dir + "G.DAT").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    int spool = open((b.ctx.dataDir + "SPOOL.NET").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const std::string header(kMessageHeaderSize, 'h');
    // The spool entry repeats header and text, so each message costs two headers and two bodies
    // across the three files.
    const std::string entry = header + kBody;
    state.ResumeTiming();
    for (int64_t i = 0; i < state.range(0); ++i) {
      // A short write counts as a failure too, and the && chain skips the remaining files of that
      // message once one write fails.
      bool ok = write(bin, kBody.data(), kBody.size()) == static_cast<ssize_t>(kBody.size()) &&
                write(dat, header.data(), header.size()) == static_cast<ssize_t>(header.size()) &&
                write(spool, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size());
      if (!ok) state.SkipWithError("write failed");
    }
    close(bin);
    close(dat);
    close(spool);
  }
  state.counters["messages/s"] =
      benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SequentialWriteOfTheSameBytes)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

// One caller's quick scan over 1000 bases in 10 groups: each base is
// selected (entry count and last-read pointer) and its new entries counted.
void BM_QuickScan1000Bases(benchmark::State& state) {
  // The board is filled once, before the timing loop, so the scan alone is measured.
  Board b;
  {
    rec::RecordFile groups, bases;
    OpenDatabaseGroups(b.ctx.mainDir, groups);
    OpenDatabaseConfig(b.ctx.mainDir, bases);
    for (int g = 0; g < 10; ++g) {
      DatabaseGroup grp;
      grp.groupLetter = std::string(1, static_cast<char>('A' + g));
      // Record numbers count from 1 and groups are contiguous: group B (g = 1) covers records 101
      // to 200, which hold the bases B100 to B199 appended below.
      grp.firstRecord = g * 100 + 1;
      grp.lastRecord = g * 100 + 100;
      groups.Append(grp);
      for (int i = 0; i < 100; ++i) {
        DatabaseDefinition d;
        d.baseName = "B" + std::to_string(g * 100 + i);
        d.groupLetter = grp.groupLetter;
        bases.Append(d);
        rec::RecordFile dat;
        OpenBaseHeaders(b.ctx.databaseDir, d.baseName, dat);
        for (int e = 0; e < 20; ++e) dat.Append(MessageHeader{});
        rec::RecordFile qsc;
        OpenLastReadPointers(b.ctx.databaseDir, d.baseName, 1, qsc);
        // The pointer is stored for user 1, the caller set in Board. With 20 entries per base, i %
        // 20 leaves between 1 and 20 unread, 1050 per group and 10500 in all if no base is left
        // out of the scan.
        WriteLastReadPointer(qsc, 1, i % 20);
      }
    }
  }
  int64_t fresh = 0;
  for (auto _ : state) {
    // Reset on each pass, so the counter reports the entries of one scan and not a sum that grows
    // with the iterations.
    fresh = 0;
    for (int g = 0; g < 10; ++g) {
      DatabaseSelection sel;
      SelectDatabaseGroup(b.ctx, sel, std::string(1, static_cast<char>('A' + g)));
      for (int d = 1; d <= sel.count(); ++d) {
        SelectDatabase(b.ctx, sel, d);
        if (!IsOutOfQuickScan(sel.lastRead, sel.entryCount)) fresh += sel.entryCount - sel.lastRead;
      }
    }
    benchmark::DoNotOptimize(fresh);
  }
  state.counters["new entries"] = static_cast<double>(fresh);
}
BENCHMARK(BM_QuickScan1000Bases)->Unit(benchmark::kMillisecond);

}  // namespace
