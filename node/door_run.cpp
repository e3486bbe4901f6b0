#include "node/door_run.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/base/numbers.h"
#include "common/base/text_util.h"
#include "node/chain_command.h"
#include "node/drop_files.h"
#include "platform/file_lock.h"
#include "platform/process.h"

namespace quorim::node {

namespace {

// Held while a channel's drop files lie in the shared main directory.
constexpr char kMainDropFilesLock[] = "DROPFILE.LCK";

// A directory as doors are told it: ending in "/", "./" for the current one.
std::string AsDirectory(const std::string& dir) {
  if (dir.empty()) return "./";
  return dir.back() == '/' ? dir : dir + "/";
}

}  // namespace

int DoorLineFd(const ChannelContext& ctx) {
  if (ctx.localMode != 0 || !ctx.serialHandle) return -1;
  return ctx.serialHandle->HandoverFd();
}

ExpandedDoorCommand ExpandDoorMacros(const ChannelContext& ctx, const std::string& command,
                                     int lineFd) {
  const std::string part9 = std::string(TrimRight(ctx.currentUser.doorMacroPart1)) +
                            std::string(TrimRight(ctx.currentUser.doorMacroPart2));
  const std::pair<const char*, std::string> macros[] = {
      {"%1", FormatInteger(ctx.channel)},
      {"%2", FormatInteger(DoorPortNumber(ctx))},
      {"%3", FormatInteger(ctx.connectSpeed)},
      {"%4", ctx.flowControl},
      {"%9", std::string(TrimRight(part9))},
      {"%C", FormatInteger(lineFd < 0 ? 0 : lineFd)},
      {"%W", AsDirectory(ctx.workDir)},
      {"%M", AsDirectory(ctx.mainDir)},
  };
  // Every macro's first place in the sysop's text, found before any value
  // goes in, so a value holding "%C" can never take another macro's place.
  struct Hit {
    size_t at;
    const std::string* value;
  };
  std::vector<Hit> hits;
  ExpandedDoorCommand out;
  for (const auto& [name, value] : macros) {
    const size_t at = command.find(name);
    if (at == std::string::npos) continue;
    hits.push_back({at, &value});
    if (std::string_view(name) == "%M") out.mainDirectoryCopies = true;
  }
  std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.at < b.at; });
  size_t from = 0;
  for (const Hit& h : hits) {
    out.text.append(command, from, h.at - from);
    // An empty value stays one (empty) word.
    out.text += h.value->empty() ? std::string("''") : ShellQuote(*h.value);
    from = h.at + 2;
  }
  out.text.append(command, from, std::string::npos);
  return out;
}

int RunDoor(CallerSession& s, std::string& commandLine) {
  ChannelContext& ctx = s.ctx;
  // An empty chain command would end the node program: no door runs.
  if (Trim(commandLine).empty()) {
    s.Log("Door not started: its command line is empty");
    return kNotStarted;
  }
  const int lineFd = DoorLineFd(ctx);
  ExpandedDoorCommand door = ExpandDoorMacros(ctx, commandLine, lineFd);
  commandLine = door.text;

  WholeFileLock shared;
  if (door.mainDirectoryCopies) {
    if (IoStatus st = shared.TryAcquire(ctx.controlDir + kMainDropFilesLock); !st) {
      s.Log("Door not started, the main directory's drop files are another line's: " +
            StripControlCharacters(commandLine));
      s.out.PrintLine(kDoorMainDirectoryBusy);
      return kNotStarted;
    }
    // Nobody else's door has them now: what lies there is a dead node's.
    RemoveMainDirectoryDropFiles(ctx);
  }
  DropFileOptions opt;
  opt.mainDirectoryCopies = door.mainDirectoryCopies;
  WriteDropFiles(s, opt);

  s.Log("Door: " + StripControlCharacters(commandLine) + " (from " + s.resumeName +
        (s.resumeKind == 1 ? ".FB" : ".T") + ")");
  // The Enter that chose the door is the node's, not the door's input.
  s.keys.TakeEnterTail();
  ChainOptions chain;
  if (lineFd >= 0) chain.inheritFds.push_back(lineFd);
  const int status = RunChainCommand(s, commandLine, chain);
  if (door.mainDirectoryCopies) RemoveMainDirectoryDropFiles(ctx);
  return status;
}

int RunCommandProcessorDoor(CallerSession& s, const std::string& comspec) {
  if (s.ctx.currentUser.securityLevel < 255) {
    s.Log("Command processor not given to user #" + FormatInteger(s.ctx.userNumber) +
          ": below the sysop's level");
    s.out.PrintLine(kShellDoorRefused);
    return kNotStarted;
  }
  std::string line = comspec;
  return RunDoor(s, line);
}

}  // namespace quorim::node
