#include "node/chain_command.h"

#include "common/base/file_util.h"
#include "common/base/text_util.h"
#include "platform/fd_line.h"
#include "platform/paths.h"

namespace quorim::node {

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
  int status;
  {
    const BlockingReads blocking(opt.stdio_fd);
    status = RunShell(command, opt);
  }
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
