/*
 * Lets a moderator decide on held messages, one queue per network plus one for local posts.
 * ValidateMessages claims a busy flag, finds out which bases the caller may decide on, and loops
 * over a menu that hands the chosen queue to ValidatePass. The pass renames the queue to a work
 * file of its channel, parses it, and sorts its entries into approved, deleted and kept; MergeBack
 * writes the kept ones back. Other writers share the queue files, so the message base lock is held
 * around the takeover and the merge, but not while the caller is being asked.
 */
#include "node/validation.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>

#include "common/base/numbers.h"
#include "common/base/text_util.h"
#include "common/messages/message_store.h"
#include "common/records/database_definition.h"
#include "common/records/network_list.h"
#include "common/records/shared_file.h"
#include "platform/paths.h"

namespace quorim::node {

namespace {

std::span<const uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Channel 1 gives BT1.FLG. The name must match the BT*.FLG pattern that ValidateMessages searches
// for, or two busy channels would not notice each other.
std::string BusyFlagName(int channel) { return "BT" + FormatInteger(channel) + ".FLG"; }

// The pass's own copy of a queue, taken over from the nodes and programs
// that append to it.
std::string WorkFileName(int channel) { return "VALWORK." + FormatInteger(channel); }

struct Moderation {
  bool everything = false;            // the sysop moderates every base
  std::set<std::string> bases;        // upper case
};

// A caller at level 255 or above returns early, without a printed list. For others the
// configuration is read from record 1 up until it ends or 99 different bases are found.
Moderation ModeratedBases(CallerSession& s) {
  ChannelContext& ctx = s.ctx;
  Moderation m;
  m.everything = ctx.currentUser.securityLevel >= 255;
  if (m.everything) return m;
  s.out.PrintLine("You are *Moderator* of:");
  rec::RecordFile f;
  int64_t count = 0;
  if (OpenDatabaseConfig(ctx.mainDir, f, &count)) {
    for (int64_t n = 1; n <= count && m.bases.size() < 99; ++n) {
      DatabaseDefinition d;
      // A base without a moderator can hold 0 in moderatorUser, so a user number below 1 must not
      // be allowed to match.
      if (!f.Read(n, d) || d.moderatorUser != ctx.userNumber || ctx.userNumber < 1) continue;
      m.bases.insert(ToUpperAscii(TrimRight(d.baseName)));
      s.out.PrintLine(std::string(TrimRight(d.title)));
    }
  }
  if (m.bases.empty()) s.out.PrintLine("*none*");
  return m;
}

// base must already be trimmed and upper case, since only the record's name is converted before
// the comparison. An unreadable configuration or an unknown base gives an empty title.
std::string BaseTitle(const ChannelContext& ctx, const std::string& base) {
  rec::RecordFile f;
  int64_t count = 0;
  if (!OpenDatabaseConfig(ctx.mainDir, f, &count)) return "";
  for (int64_t n = 1; n <= count; ++n) {
    DatabaseDefinition d;
    if (f.Read(n, d) && ToUpperAscii(TrimRight(d.baseName)) == base) {
      return std::string(TrimRight(d.title));
    }
  }
  return "";
}

// networkTypes is indexed by the network number itself, so element 0 is not read and a number past
// the end counts as type 0.
int NetworkType(const ChannelContext& ctx, int n) {
  if (n < 1 || static_cast<size_t>(n) >= ctx.networkTypes.size()) return 0;
  return ctx.networkTypes[static_cast<size_t>(n)];
}

// Whether own-network sub key of network n is hosted here: a sub from 10000
// up with a non-empty T<sub>.NET in the netdir NET.<n> names.
bool HostedHere(const ChannelContext& ctx, int n, const std::string& key) {
  const int32_t sub = ParseLeadingInteger(key);
  if (sub < 10000) return false;
  NetKeys keys;
  if (!ReadNetKeys(ctx.dataDir, n, /*anyCase=*/true, keys) || !keys.netDir) return false;
  return FileSize(SharedFilePath(*keys.netDir, "T" + FormatInteger(sub) + ".NET")) > 0;
}

// Entries of bases the queue's network does not carry to this moderator are
// dropped unseen.
bool Dropped(const ChannelContext& ctx, int n, const std::string& base) {
  // A base linked to no network is dropped, even from queue 0. One met in queue 0, with several
  // links, or with its single link to another network stays. What is left is a base whose only
  // link is network n: it is dropped just for types 1 and 6, when the sub is not hosted here.
  std::vector<std::string> nets;
  if (!LoadDatabaseNetworks(ctx.databaseDir, base, ctx.networkCount, nets)) return true;
  std::vector<int> linked;
  for (size_t i = 1; i < nets.size(); ++i) {
    if (!nets[i].empty()) linked.push_back(static_cast<int>(i));
  }
  if (linked.empty()) return true;
  if (linked.size() != 1 || n == 0 || linked[0] != n) return false;
  const int type = NetworkType(ctx, n);
  if (type != 1 && type != 6) return false;
  return !HostedHere(ctx, n, nets[static_cast<size_t>(n)]);
}

// Types 1 and 6 depend on whether the sub is hosted here. Since Dropped runs first, an entry of
// these types reaches the distribution queue only if its base has several links or its single link
// is to another network.
std::string ApprovedQueue(const ChannelContext& ctx, int n, const std::string& base) {
  if (n == 0) return kSpoolQueueFile;
  const int type = NetworkType(ctx, n);
  if (type >= 2 && type <= 5) return kDistributionQueueFile;
  if (type == 1 || type == 6) {
    std::vector<std::string> nets;
    LoadDatabaseNetworks(ctx.databaseDir, base, ctx.networkCount, nets);
    const std::string key = static_cast<size_t>(n) < nets.size() ? nets[static_cast<size_t>(n)] : "";
    return HostedHere(ctx, n, key) ? kSpoolQueueFile : kDistributionQueueFile;
  }
  return kSpoolQueueFile;
}

void ShowEntry(CallerSession& s, const QueuedMessage& m) {
  ChannelContext& ctx = s.ctx;
  const MessageHeader& h = m.header;
  s.out.SetColor(0);
  s.out.PrintLine("Database: " + BaseTitle(ctx, ToUpperAscii(TrimRight(h.baseName))));
  s.out.PrintLine("From:     " + std::string(TrimRight(h.fromName)) + " #" +
                  FormatInteger(h.fromUser) + " @" + std::string(TrimRight(h.fromAddress)) + " " +
                  FormatNetworkName(h.fromNetwork, ctx.networkNames));
  if (h.toUser != 0 || !TrimRight(h.toName).empty()) {
    s.out.PrintLine("To:       " + std::string(TrimRight(h.toName)) + " #" +
                    FormatInteger(h.toUser) + " @" + std::string(TrimRight(h.toAddress)) + " " +
                    FormatNetworkName(h.toNetwork, ctx.networkNames));
  }
  s.out.PrintLine("Title:    " + std::string(TrimRight(h.title)));
  s.out.PrintLine("Date:     " + std::string(TrimRight(h.dateText)));
  s.out.PrintNewLine();
  for (const std::string& line : SplitTextLines(m.body)) s.out.PrintLine(line);
  s.out.PrintNewLine();
}


// Under MessageBaseLock: the queue becomes kept + whatever was appended to
// it since the pass took it over; the work file goes.
IoStatus MergeBack(CallerSession& s, const std::string& queue, const std::string& work,
                   const std::string& kept) {
  // The lock spans reading, joining and rewriting. A post appended between the read and the
  // rewrite would otherwise be overwritten.
  SharedLockGuard guard(s.locks, MessageBaseLock, kMessageBaseLockTimeoutMs);
  if (!guard.ok()) return IoStatus::Fail(EBUSY, "take the message base lock to restore", queue);
  std::string arrived;
  IoStatus r = ReadFile(queue, arrived);
  if (!r && r.error != ENOENT) return r;
  const std::string all = kept + arrived;
  if (all.empty()) {
    if (unlink(queue.c_str()) != 0 && errno != ENOENT) return IoStatus::Fail(errno, "remove", queue);
  } else if (IoStatus w = RewriteFile(queue, all); !w) {
    return w;
  }
  // The work file goes last: after a failure further up it is still there for a later pass to
  // find.
  if (unlink(work.c_str()) != 0 && errno != ENOENT) return IoStatus::Fail(errno, "remove", work);
  return IoStatus::Ok();
}

// One pass over network n's queue.
void ValidatePass(CallerSession& s, const Moderation& mod, int n) {
  ChannelContext& ctx = s.ctx;
  const std::string queue = SharedFilePath(ctx.dataDir, ValidationQueueFile(n));
  const std::string work = SharedFilePath(ctx.dataDir, WorkFileName(ctx.channel));
  // A pass that died left its copy: its entries go back first.
  std::string stale;
  // This has to come before the rename below, which would replace an old work file and lose its
  // entries.
  if (ReadFile(work, stale) && !stale.empty()) {
    if (IoStatus m = MergeBack(s, queue, work, stale); !m) {
      s.Log("Could not restore " + queue + ": " + m.message);
      return;
    }
  }
  {
    // The lock is held for the rename alone. Once the queue has its new name, writers start a
    // fresh file, and the questions below can take as long as the caller needs.
    SharedLockGuard guard(s.locks, MessageBaseLock, kMessageBaseLockTimeoutMs);
    if (!guard.ok() || rename(queue.c_str(), work.c_str()) != 0) {
      s.Log("Could not take over " + queue);
      return;
    }
  }
  std::string bytes;
  ReadFile(work, bytes);
  QueueContents q = ParseQueue(Bytes(bytes));
  std::string kept;
  size_t done = 0;  // entries decided
  bool quit = false;
  auto keep = [&](const QueuedMessage& m) {
    std::vector<uint8_t> e = EncodeQueueEntry(m.header, m.body);
    kept.append(e.begin(), e.end());
  };
  // done counts the entries dealt with. Leaving by break does not advance it, so the entry on
  // screen becomes the first one kept after the loop.
  for (; done < q.entries.size(); ++done) {
    const QueuedMessage& m = q.entries[done];
    const std::string base = ToUpperAscii(TrimRight(m.header.baseName));
    if (!IsSafeDatabaseName(base)) {
      // Decision: a base name that is no file name never becomes a path; the
      // entry stays in the queue for the sysop to look at.
      s.Log("Held post for a base named " + StripControlCharacters(base) + " kept in " + queue);
      keep(m);
      continue;
    }
    // This comes before the quit test, so entries of dropped bases disappear even after Q.
    if (Dropped(ctx, n, base)) continue;
    if (quit || (!mod.everything && mod.bases.count(base) == 0)) {
      keep(m);
      continue;
    }
    ShowEntry(s, m);
    const std::string key = s.keys.InputHotkey("ADSQ", "A)pprove D)elete S)kip for Later Q)uit:");
    if (!s.keys.CheckCarrier() || key.empty()) break;  // the rest is kept below
    s.out.PrintNewLine();
    if (key == "A") {
      // Sent is printed only once the append has succeeded; after a failure the entry goes back to
      // the queue.
      const std::string target = SharedFilePath(ctx.dataDir, ApprovedQueue(ctx, n, base));
      if (IoStatus a = AppendToQueueFile(target, s.locks, m.header, m.body); !a) {
        s.Log("Could not queue an approved post: " + a.message);
        keep(m);
        continue;
      }
      s.out.PrintLine("Sent");
    } else if (key == "S") {
      keep(m);
      s.out.PrintLine("Skipped");
    } else if (key == "Q") {
      // Q keeps the current entry and lets the loop run on without further questions.
      s.out.PrintLine("Working...");
      keep(m);
      quit = true;
    } else {
      s.out.PrintLine("Deleted");
    }
  }
  // Undecided entries (a dropped carrier) and a bad entry with all after it
  // stay in the queue as they were.
  for (size_t i = done; i < q.entries.size(); ++i) keep(q.entries[i]);
  if (!q.complete) {
    s.Log("Bad " + queue);
    // The bytes from the bad entry on are copied unparsed behind the kept entries, so nothing in
    // them is changed and the file order stays the same.
    kept.append(bytes, q.badOffset, std::string::npos);
  }
  if (IoStatus m = MergeBack(s, queue, work, kept); !m) {
    s.Log("Could not restore " + queue + ": " + m.message);
  }
}

}  // namespace

// The flag is looked for, made, and looked for again before the menu starts. Once the menu loop is
// reached, a quit, an empty list and a lost carrier all lead to the removal of the flag at the
// end.
void ValidateMessages(CallerSession& s) {
  ChannelContext& ctx = s.ctx;
  const std::string home = ctx.homeDir.empty() ? ctx.mainDir : ctx.homeDir;
  if (!ListDirectory(home, "BT*.FLG").empty()) {
    s.out.PrintNewLine();
    s.out.PrintLine("Mail Tosser Active - Try Again Later");
    return;
  }
  const std::string flag = SharedFilePath(home, BusyFlagName(ctx.channel));
  {
    File f;
    if (!OpenShared(flag, Access::kWrite, Create::kIfMissing, f) ||
        !WriteAt(f.fd(), 0, Bytes("Validation\r\n"), flag)) {
      s.Log("Could not create " + flag);
      return;
    }
  }
  // Another channel's flag made at the same moment: theirs wins.
  if (ListDirectory(home, "BT*.FLG").size() > 1) {
    unlink(flag.c_str());
    s.out.PrintNewLine();
    s.out.PrintLine("Mail Tosser Active - Try Again Later");
    return;
  }
  const Moderation mod = ModeratedBases(s);
  while (s.keys.CheckCarrier()) {
    s.out.PrintNewLine();
    std::string keys;
    bool any = false;
    // Only queues with something in them are listed. The list is built again after a pass, so a
    // queue that was emptied is no longer offered.
    for (int n = 1; n <= ctx.networkCount; ++n) {
      if (FileSize(SharedFilePath(ctx.dataDir, ValidationQueueFile(n))) > 0) {
        s.out.PrintLine(FormatInteger(n) + " - " + FormatNetworkName(n, ctx.networkNames));
        any = true;
      }
    }
    if (FileSize(SharedFilePath(ctx.dataDir, ValidationQueueFile(0))) > 0) {
      s.out.PrintLine("L - Validate Local Posts");
      keys = "L";
      any = true;
    }
    if (!any) {
      s.out.PrintLine("Nothing to Validate.");
      break;
    }
    const std::string typed =
        s.keys.InputNumber(keys + "Q", ctx.networkCount, "MultiNet Validation: Select (Q=Quit):");
    if (!s.keys.CheckCarrier() || typed == "Q" || typed.empty()) break;
    const int n = typed == "L" ? 0 : static_cast<int>(ParseLeadingInteger(typed));
    if (n < 0 || n > ctx.networkCount) continue;
    ValidatePass(s, mod, n);
  }
  if (unlink(flag.c_str()) != 0 && errno != ENOENT) s.Log("Could not remove " + flag);
}

}  // namespace quorim::node
