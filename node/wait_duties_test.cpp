/*
 * Tests the waiting node's duties, first the two pure functions with tables of cases, then
 * WaitDuties against real files and a clock set by the test. Most tests go through Pass, which
 * loads the event table and runs channel 1's duties once, and then look at the returned step, the
 * commands that were run and the files left behind. The last test uses two nodes on separate
 * threads to check that an exclusive event sends the other channel off line and lets it return.
 */
#include "node/wait_duties.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/records/event_entry.h"
#include "common/records/main_config.h"
#include "common/records/system_statistics.h"
#include "node/offline_event.h"
#include "node/wait_fixture.h"
#include "platform/record.h"

namespace quorim::node {
namespace {

// The start minute counts from midnight, so 180 stands for 03:00. An empty last date means the
// event has not run yet.
EventSlot Slot(int minute, int16_t exclusive, const char* last = "") {
  EventSlot e;
  e.startMinute = minute;
  e.exclusive = exclusive;
  e.lastRunDate = last;
  e.command = "x";
  return e;
}

// Today is 261219 in these cases. When several events are due, the position in the file decides
// and not the start time: with 180 listed before 170, index 0 is expected at minute 200.
TEST(DueEvent, TheFirstEntryDueAndNotRunTodayInFileOrder) {
  struct Case {
    const char* what;
    std::vector<EventSlot> events;
    int now;
    int due;
  };
  const Case cases[] = {
      {"not yet", {Slot(180, 0)}, 179, -1},
      {"at its minute", {Slot(180, 0)}, 180, 0},
      {"later, as after a call that kept the channel busy", {Slot(120, 0)}, 190, 0},
      {"ran today", {Slot(180, 0, "261219")}, 200, -1},
      {"ran yesterday", {Slot(180, 0, "261218")}, 200, 0},
      {"00:00 never runs", {Slot(0, 1)}, 0, -1},
      {"two due: the first", {Slot(180, 0), Slot(170, 0)}, 200, 0},
      {"the first ran: the second", {Slot(180, 0, "261219"), Slot(180, 0)}, 200, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DueEventIndex(c.events, c.now, "261219"), c.due) << c.what;
  }
}

// The expected values are distances in minutes. A closing time of 12:30 is minute 750, which is
// 150 away from 600; with events at 900 and 700, the nearer one gives 100. The result 32767 means
// that nothing limits the time.
TEST(MinutesToEvent, ExclusiveEventsAndTheClosingTimeCount) {
  struct Case {
    const char* what;
    std::vector<EventSlot> events;
    int now;
    const char* closedFrom;
    int minutes;
  };
  const Case cases[] = {
      {"nothing", {}, 600, "00:00", 32767},
      {"a non-exclusive event does not count", {Slot(660, 0)}, 600, "00:00", 32767},
      {"an exclusive one in an hour", {Slot(660, 1)}, 600, "00:00", 60},
      {"any non-zero value limits", {Slot(660, 2)}, 600, "", 60},
      {"past midnight", {Slot(60, 1)}, 1380, "00:00", 120},
      {"the nearest wins", {Slot(900, 1), Slot(700, 1)}, 600, "00:00", 100},
      {"00:00 never limits", {Slot(0, 1)}, 1430, "00:00", 32767},
      {"now and not yet run", {Slot(600, 1)}, 600, "00:00", 0},
      {"now and already run today", {Slot(600, 1, "261219")}, 600, "00:00", 32767},
      {"ran today, due tomorrow", {Slot(300, 1, "261219")}, 600, "00:00", 1140},
      {"the closing time", {}, 600, "12:30", 150},
      {"closing sooner than the event", {Slot(900, 1)}, 600, "11:00", 60},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MinutesToEvent(c.events, c.now, "261219", c.closedFrom), c.minutes) << c.what;
  }
}

class WaitDutiesTest : public WaitFixture {
 protected:
  // The clock starts at 03:00 on 19 December 2026. The maintenance date is set to the same day
  // because the daily maintenance comes first in a pass and would otherwise run instead of the
  // event under test.
  WaitDutiesTest() {
    SetTime(3, 0);
    ctx_.mainConfig.maintenanceDate = "261219";  // done today
  }
  // Builds the bytes of one event record; a test joins several of them to make up a whole events
  // file.
  static std::string Event(const char* time, int exclusive, const std::string& command,
                           const char* last = "") {
    EventEntry e;
    e.startTime = time;
    e.exclusive = static_cast<int16_t>(exclusive);
    e.command = command;
    e.lastRunDate = last;
    std::vector<uint8_t> b = rec::EncodeNew(EventEntry::Layout(), e);
    return std::string(b.begin(), b.end());
  }
  // Records are counted from 1, so record n starts (n - 1) * kEventEntrySize bytes into the file.
  EventEntry Record(int n) {
    const std::string b = Main(kEventsFile);
    EventEntry e;
    EXPECT_GE(b.size(), static_cast<size_t>(n) * kEventEntrySize);
    rec::Decode(EventEntry::Layout(),
                std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(b.data()) +
                                             (n - 1) * kEventEntrySize,
                                         kEventEntrySize),
                e);
    return e;
  }
  // One pass of the wait: the table read at its start, then channel 1's duties.
  WaitStep Pass(int64_t secondsWaited = 0) {
    // The table is read from the file on each pass, so a run date counts in the next pass only if
    // it was written to the file or remembered by duties_.
    duties_.LoadEvents(session());
    return duties_.ChannelOneDuties(session(), secondsWaited);
  }
  // One object serves the whole test, so the run dates it remembers survive from pass to pass.
  WaitDuties duties_{actions_};
};

TEST_F(WaitDutiesTest, AnEventAtThreeRunsOnceThatDayAndItsRunDateIsWritten) {
  WriteMain(kEventsFile, Event("03:00", 0, "echo ran >> ran.txt", "261218"));
  // Minute 179 is one short of the event's start at 180.
  SetTime(2, 59);
  EXPECT_EQ(Pass(), WaitStep::kGoOn);
  EXPECT_EQ(Main("ran.txt"), "");
  SetTime(3, 0);
  EXPECT_EQ(Pass(), WaitStep::kStartOver);
  EXPECT_EQ(Main("ran.txt"), "ran\n");
  EXPECT_EQ(Record(1).lastRunDate, "261219");
  EXPECT_EQ(Record(1).command, "echo ran >> ran.txt");
  EXPECT_TRUE(Logged("*12-19-2026 03:00:00 Executed Event echo ran >> ran.txt"));
  EXPECT_EQ(offHooks_, 1);
  EXPECT_EQ(runs_, std::vector<std::string>{"echo ran >> ran.txt"});  // the console, not the line
  // Started over, and later the same day: nothing more.
  EXPECT_EQ(Pass(), WaitStep::kGoOn);
  SetTime(23, 59);
  EXPECT_EQ(Pass(), WaitStep::kGoOn);
  EXPECT_EQ(Main("ran.txt"), "ran\n");
  // The next day at three it runs again.
  SetTime(3, 0, 20);
  // Without this the new day would start with the daily maintenance, and the pass would return
  // kInitialise instead of running the event.
  ctx_.mainConfig.maintenanceDate = "261220";
  EXPECT_EQ(Pass(), WaitStep::kStartOver);
  EXPECT_EQ(Main("ran.txt"), "ran\nran\n");
  EXPECT_EQ(Record(1).lastRunDate, "261220");
}

// At 03:10 both A (03:00) and B (02:00) are due. A runs first because it stands first in the file,
// although B has the earlier time, and B has to wait for the next pass. The 00:00 record is
// skipped even at midnight, so its run date stays empty.
TEST_F(WaitDutiesTest, TwoDueEventsRunInTwoPassesInFileOrderAndMidnightNeverRuns) {
  WriteMain(kEventsFile, Event("00:00", 1, "echo never >> ran.txt") +
                             Event("03:00", 0, "echo A >> ran.txt") +
                             Event("02:00", 0, "echo B >> ran.txt"));
  SetTime(0, 0);
  EXPECT_EQ(Pass(), WaitStep::kGoOn);
  SetTime(3, 10);
  EXPECT_EQ(Pass(), WaitStep::kStartOver);
  EXPECT_EQ(Main("ran.txt"), "A\n");
  EXPECT_EQ(Pass(), WaitStep::kStartOver);
  EXPECT_EQ(Main("ran.txt"), "A\nB\n");
  EXPECT_EQ(Pass(), WaitStep::kGoOn);
  EXPECT_EQ(Record(1).lastRunDate, "");
  EXPECT_EQ(Record(3).lastRunDate, "261219");
}

// decision: an event runs once a day even when its run date cannot be written.
TEST_F(WaitDutiesTest, AnEventWhoseRunDateCannotBeWrittenStillRunsOnlyOnce) {
  // This test calls LoadEvents and ChannelOneDuties separately, because the file has to be there
  // for the reading and gone when the run date is written.
  WriteMain(kEventsFile, Event("03:00", 0, "echo ran >> ran.txt"));
  const std::filesystem::path events = inst_.home / kEventsFile;
  duties_.LoadEvents(session());
  // The file is away while the run date is written, then back unchanged.
  std::filesystem::rename(events, inst_.home / "away");
  EXPECT_EQ(duties_.ChannelOneDuties(session(), 0), WaitStep::kStartOver);
  std::filesystem::rename(inst_.home / "away", events);
  EXPECT_TRUE(Logged("Event 1: run date not written"));
  // The file still says the event has not run, so the next pass is held back only by the date kept
  // in memory.
  EXPECT_EQ(Record(1).lastRunDate, "");
  EXPECT_EQ(Pass(), WaitStep::kGoOn);
  EXPECT_EQ(Main("ran.txt"), "ran\n");
}

// decision: an exclusive event whose OFFLINE.EVT cannot be made does not run.
TEST_F(WaitDutiesTest, AnExclusiveEventDoesNotRunWithoutItsOfflineMark) {
  // A directory with the flag's name stands where the file should go, so the flag cannot be made.
  // The step is still kStartOver, and the event already counts as run, which is why the second
  // pass finds nothing due.
  WriteMain(kEventsFile, Event("03:00", 1, "echo ran >> ran.txt"));
  std::filesystem::create_directories(inst_.home / kOfflineFlagFile);  // in the way
  EXPECT_EQ(Pass(), WaitStep::kStartOver);
  EXPECT_TRUE(Logged("Event 1 not run: OFFLINE.EVT not made"));
  EXPECT_FALSE(MainExists("ran.txt"));
  EXPECT_EQ(Pass(), WaitStep::kGoOn);  // not tried again every pass
}

// The maintenance date is old and an event is due, so either would start something on channel 1.
// On channel 2 nothing may run.
TEST_F(WaitDutiesTest, OnlyChannelOneHasDuties) {
  WriteMain(kEventsFile, Event("03:00", 0, "echo ran >> ran.txt"));
  ctx_.channel = 2;
  ctx_.mainConfig.maintenanceDate = "261001";
  EXPECT_EQ(Pass(1000), WaitStep::kGoOn);
  EXPECT_TRUE(runs_.empty());
}

// decision: the daily maintenance writes only the maintenanceDate field.
TEST_F(WaitDutiesTest, DailyMaintenanceStoresOnlyItsDateAndRunsTheCleaner) {
  MainConfig m;
  m.systemName = "Before";
  m.maintenanceDate = "261218";
  std::vector<uint8_t> b = rec::EncodeNew(MainConfig::Layout(), m);
  WriteMain(kMainConfigFile, std::string(b.begin(), b.end()));
  // The node keeps the record with the name Before, while the file is about to get a newer name.
  // Writing the whole record back from memory would undo that change.
  ctx_.mainConfig = m;
  // The sysop saves a change while the node still holds the old record.
  m.systemName = "Changed meanwhile";
  b = rec::EncodeNew(MainConfig::Layout(), m);
  WriteMain(kMainConfigFile, std::string(b.begin(), b.end()));
  // A small script takes the place of the cleaning program and notes its arguments, so the test
  // can see that it ran once and with /DAILY.
  tree_.WriteExecutable("bin/tcleandb", "#!/bin/sh\necho \"clean $*\" >> clean.txt\n");

  // decision: the modem is initialised again after the daily maintenance.
  EXPECT_EQ(Pass(), WaitStep::kInitialise);
  // The file must match the changed record byte for byte, with the date as the only difference.
  m.maintenanceDate = "261219";
  b = rec::EncodeNew(MainConfig::Layout(), m);
  EXPECT_EQ(Main(kMainConfigFile), std::string(b.begin(), b.end()));
  EXPECT_EQ(Main("clean.txt"), "clean /DAILY\n");
  EXPECT_EQ(activities_, (std::vector<std::string>{"Daily Maintenance", "Waiting..."}));
  EXPECT_EQ(offHooks_, 1);
  EXPECT_EQ(Pass(), WaitStep::kGoOn);  // once a day
  EXPECT_EQ(Main("clean.txt"), "clean /DAILY\n");
}

// With pollSeconds at 60, a wait of exactly 60 seconds is not enough. The list of runs grows over
// the whole test, so the second poll shows up as another /POLL followed by /TOSS. Only the tosser
// takes the modem off hook, hence the single count at the end.
TEST_F(WaitDutiesTest, TheMailPollRunsOnceItsSecondsHavePassedThenTheTosserWhenMailWaits) {
  recordRuns_ = true;
  ctx_.mainConfig.pollSeconds = 60;
  EXPECT_EQ(Pass(60), WaitStep::kGoOn);
  EXPECT_EQ(Pass(61), WaitStep::kStartOver);
  EXPECT_EQ(runs_, std::vector<std::string>{"TME 1 /POLL"});
  EXPECT_EQ(offHooks_, 0);  // a poll keeps the modem on hook
  tree_.Write((inst_.data / "SPOOL.NET").string(), "queued");
  EXPECT_EQ(Pass(61), WaitStep::kStartOver);
  EXPECT_EQ(runs_, (std::vector<std::string>{"TME 1 /POLL", "TME 1 /POLL", "TME 1 /TOSS"}));
  EXPECT_EQ(offHooks_, 1);
  ctx_.mainConfig.pollSeconds = 0;
  EXPECT_EQ(Pass(100000), WaitStep::kGoOn);
}

TEST_F(WaitDutiesTest, IdleMinutesAreCountedOnChannelOneOnly) {
  SystemStatistics st;
  // Channel 2 comes first because both use the same statistics file: after channel 1 had added its
  // 15 minutes, a check for 0 could no longer succeed.
  for (int channel : {2, 1}) {
    ctx_.channel = static_cast<int16_t>(channel);
    SetTime(23, 50);
    duties_.LoadEvents(session());
    // From 23:50 to 00:05 on the next day is 15 minutes, which also tests the step over midnight.
    SetTime(0, 5, 20);
    duties_.CountIdleMinutes(session());
    duties_.CountIdleMinutes(session());  // the mark moved: nothing more
    rec::RecordFile f;
    ASSERT_TRUE(LoadSystemStatistics(ctx_.dataDir, f, st));
    EXPECT_EQ(st.idleMinutesTotal, channel == 1 ? 15 : 0) << channel;
    EXPECT_EQ(st.idleMinutesToday, channel == 1 ? 15 : 0) << channel;
  }
}

TEST_F(WaitDutiesTest, MinutesToEventAreSetAndLogged) {
  // From 03:00 to 04:30 is 90 minutes. The event at 03:30 is nearer, but it is not exclusive and
  // so does not count.
  WriteMain(kEventsFile, Event("04:30", 1, "TCLEANDB /PACK") + Event("03:30", 0, "x"));
  duties_.LoadEvents(session());
  duties_.ComputeMinutesToEvent(session());
  EXPECT_EQ(ctx_.minutesToEvent, 90);
  EXPECT_TRUE(Logged("NHE 90"));
}

// The cases cover empty queue files, a busy flag, names in lower case and a channel other than 1.
// When both programs are wanted, the tosser comes first and CR LF stands between the two lines.
TEST_F(WaitDutiesTest, TheLogoffCommandsNameTheTosserAndTheScanner) {
  struct Case {
    const char* what;
    int channel;
    std::vector<std::pair<std::string, std::string>> files;  // DATA/ or main-directory name
    const char* text;
  };
  const Case cases[] = {
      {"nothing queued", 1, {{"DATA/SPOOL.NET", ""}}, ""},
      {"mail queued", 1, {{"DATA/SPOOL.NET", "x"}}, "TME 1 /TOSS"},
      {"local mail", 1, {{"DATA/local.net", "x"}}, "TME 1 /TOSS"},
      {"a tosser busy", 1, {{"DATA/DISTRIB.NET", "x"}, {"bt3.flg", ""}}, ""},
      {"uploads to scan", 1, {{"NEWUPLDS.LST", "F.ZIP"}}, "TSCAN 1"},
      {"both", 1, {{"DATA/LOCAL.NET", "x"}, {"NEWUPLDS.LST", "F.ZIP"}}, "TME 1 /TOSS\r\nTSCAN 1"},
      {"another channel", 2, {{"DATA/LOCAL.NET", "x"}, {"NEWUPLDS.LST", "F.ZIP"}}, ""},
  };
  for (const Case& c : cases) {
    // Each case gets a directory tree of its own, so files from one case cannot affect the next.
    quorim::testing::TempTree tree;
    quorim::testing::TestInstallation inst(tree);
    ChannelContext ctx;
    ctx.channel = static_cast<int16_t>(c.channel);
    ctx.mainDir = inst.home.string() + "/";
    ctx.dataDir = inst.data.string() + "/";
    for (const auto& [name, bytes] : c.files) {
      // The DATA/ prefix only tells which directory the file belongs in; its five characters are
      // cut off before the file is written.
      if (name.rfind("DATA/", 0) == 0) {
        tree.Write((inst.data / name.substr(5)).string(), bytes);
      } else {
        tree.Write((inst.home / name).string(), bytes);
      }
    }
    EXPECT_EQ(BuildLogoffCommand(ctx), c.text) << c.what;
  }
}

// A second node of the same installation on channel 2.
class SecondChannel {
 public:
  // The directories are those of the first node, so both see the same flag and lock files, but the
  // locks are taken as channel 2. The callbacks keep a pointer to this object, so it must not be
  // moved after construction.
  explicit SecondChannel(const ChannelContext& first) {
    ctx.mainDir = first.mainDir;
    ctx.dataDir = first.dataDir;
    ctx.controlDir = first.controlDir;
    ctx.channel = 2;
    out = std::make_unique<CallerOutput>(ctx, &console);
    keys = std::make_unique<KeyInput>(&console, *out);
    locks = std::make_unique<SharedLocks>(ctx.controlDir, 2);
    store = std::make_unique<PasswordStore>(ctx.dataDir, PasswordHashCost::Minimum());
    session = std::make_unique<CallerSession>(ctx, *out, *keys, *locks, *store);
    session->log = [this](std::string_view t) { log.emplace_back(t); };
    actions.console = &console;
    actions.offHook = [this] { ++offHooks; };
  }
  // Members are destroyed in reverse order, so the session goes before the store, locks, keys and
  // output it was made from.
  ChannelContext ctx;
  FakeConsole console;
  std::unique_ptr<CallerOutput> out;
  std::unique_ptr<KeyInput> keys;
  std::unique_ptr<SharedLocks> locks;
  std::unique_ptr<PasswordStore> store;
  std::unique_ptr<CallerSession> session;
  WaitActions actions;
  std::vector<std::string> log;
  int offHooks = 0;
};

// Waits (really) until done says so, at most about 10 seconds.
template <class F>
bool Eventually(F done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One more check, for a condition that came true during the last sleep.
  return done();
}

TEST_F(WaitDutiesTest, AnExclusiveEventTakesChannelTwoOfflineAndBack) {
  // The event waits for "release", and notes that its heartbeat touched
  // OFFLINE.EVT while it ran.
  WriteMain(kEventsFile,
            Event("03:00", 1, "sh -c 'sh event.sh'"));
  // The script compares the flag's modification time in whole seconds, so a heartbeat shows only
  // once the second has changed. Both loops stop after 1000 turns, which keeps a missing release
  // or heartbeat from hanging the test.
  WriteMain("event.sh",
            "first=$(stat -c %Y OFFLINE.EVT)\n"
            "i=0\n"
            "while [ ! -f release ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done\n"
            "i=0\n"
            "while [ \"$(stat -c %Y OFFLINE.EVT)\" = \"$first\" ] && [ $i -lt 1000 ]; do\n"
            "  sleep 0.01; i=$((i+1)); done\n"
            "[ \"$(stat -c %Y OFFLINE.EVT)\" != \"$first\" ] && echo beat > beat.txt\n"
            "echo done > event.txt\n");
  SecondChannel two(ctx_);
  EXPECT_EQ(RunOfflineCheck(*two.session, two.actions), WaitStep::kGoOn);  // no event yet

  WaitStep oneStep = WaitStep::kGoOn;
  // Channel 1 needs its own thread because Pass does not return until the event's command has
  // ended, and that command waits for the release file.
  std::thread one([&] { oneStep = Pass(); });
  const std::string flag = (inst_.home / kOfflineFlagFile).string();
  ASSERT_TRUE(Eventually([&] { return tree_.Exists(flag); }));
  // Channel 2 calls this before its tests for the flag. At number 3 the event is released, and the
  // callback waits until the flag is gone, so the outcome does not depend on how fast the two
  // threads run.
  two.actions.beforeOfflineTest = [&](int n) {
    if (n == 3) {
      tree_.Write((inst_.home / "release").string(), "");
      Eventually([&] { return !tree_.Exists(flag); });
    }
  };
  EXPECT_EQ(RunOfflineCheck(*two.session, two.actions), WaitStep::kInitialise);
  // Joining first means that the event has ended before its step and its output files are checked.
  one.join();
  EXPECT_EQ(oneStep, WaitStep::kStartOver);
  EXPECT_EQ(Main("event.txt"), "done\n");
  EXPECT_EQ(Main("beat.txt"), "beat\n");
  EXPECT_FALSE(tree_.Exists(flag));
  EXPECT_EQ(two.offHooks, 1);
  const std::string screen = two.console.Text();
  EXPECT_NE(screen.find(">> Offline for event <<"), std::string::npos);
  EXPECT_NE(screen.find("Waiting for Channel 1 to finish."), std::string::npos);
  EXPECT_NE(screen.find("Press [A] to Override"), std::string::npos);
  EXPECT_NE(screen.find(".."), std::string::npos);
  EXPECT_TRUE(two.log.empty());
  // Back: the next check finds nothing.
  EXPECT_EQ(RunOfflineCheck(*two.session, two.actions), WaitStep::kGoOn);
}

}  // namespace
}  // namespace quorim::node
