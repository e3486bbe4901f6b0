#include "node/chain_command.h"

#include "common/base/file_util.h"
#include "common/base/text_util.h"
#include "platform/fd_line.h"
#include "platform/file_lock.h"
#include "platform/paths.h"

namespace quorim::node {

std::string ChainRunningPath(const ChannelContext& ctx) {
  return JoinPath(ctx.mainDir, "CHAIN" + std::to_string(ctx.channel) + ".RUN");
}

bool ClearChainRunning(const ChannelContext& ctx, const std::function<void(std::string_view)>& say) {
  const std::string path = ResolvePath(ChainRunningPath(ctx));
  if (FileSize(path) < 0) return false;
  WholeFileLock lock;
  if (!lock.TryAcquire(path)) {
    if (say) say("The program the last node started still runs on the line; waiting for it to end");
    if (IoStatus st = lock.Acquire(path); !st && say) say(st.message);
  }
  DeleteFileIfPresent(path);
  return true;
}

IoStatus WriteChainCommand(const ChannelContext& ctx, const std::string& command) {
  const std::string path = ResolvePath(ChainCommandPath(ctx));
  if (command.empty()) {
    DeleteFileIfPresent(ResolvePath(path));
    return IoStatus::Ok();
  }
  return RewriteFile(path, command + "\r\n");
}

int RunChainCommand(CallerSession& s, const std::string& command, const ChainOptions& chain) {
  ChannelContext& ctx = s.ctx;
  if (IoStatus st = WriteChainCommand(ctx, command); !st) {
    s.Log("Chain command not written: " + st.message);
  }
  if (command.empty()) return kChainEndsNode;

  ProcessOptions opt;
  if (!ctx.mainDir.empty()) opt.cwd = ctx.mainDir;
  // A remote caller's line becomes the program's standard input and
  // output; a local caller shares the console's terminal with it.
  if (ctx.localMode == 0 && ctx.serialHandle) {
    ctx.serialHandle->Drain();
    opt.stdio_fd = ctx.serialHandle->HandoverFd();
  }
  opt.inherit_fds = chain.inheritFds;
  // Held by us and by the program: a node started after ours died finds it
  // and waits for the program to let go of the line.
  const std::string running = ResolvePath(ChainRunningPath(ctx));
  WholeFileLock runningLock;
  if (IoStatus st = runningLock.Acquire(running); !st) {
    s.Log("Chain mark not written: " + st.message);
  } else {
    opt.inherit_fds.push_back(runningLock.fd());
  }
  int status;
  {
    const BlockingReads blocking(opt.stdio_fd);
    status = RunShell(command, opt);
  }
  DeleteFileIfPresent(running);
  runningLock.Release();
  s.out.ClearLocalScreen();

  const std::string shown = StripControlCharacters(command);
  // sh reports a command it could not find or execute as 127 or 126.
  if (status == kNotStarted || status == 126 || status == 127) {
    s.Log("Chain command could not be started (status " + std::to_string(status) + "): " + shown);
    s.out.PrintLine(kProgramNotStarted);
  } else if (status != 0) {
    s.Log("Chain command ended with status " + std::to_string(status) + ": " + shown);
    s.out.PrintLine(kProgramFailed);
  }
  return status;
}

}  // namespace quorim::node
