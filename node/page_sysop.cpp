/*
 * Tells the caller whether the sysop is being paged, judged by the size of the pager flag file.
 */
#include "node/page_sysop.h"

#include "common/base/file_util.h"
#include "common/base/text_util.h"
#include "platform/paths.h"

namespace quorim::node {

void PageSysop(CallerSession& s, const std::function<void()>& beep) {
  ChannelContext& ctx = s.ctx;
  s.out.PrintNewLine();
  const std::string sysop(TrimRight(ctx.mainConfig.sysopName));
  if (GetFileSize(ResolvePath(JoinPath(ctx.mainDir, kPagerFlag))) > 0) {
    // The base colour follows the name, so the highlight ends there and does not run on into the
    // dots.
    ctx.promptArgument = s.out.HighlightColor() + sysop + ctx.baseColor;
    s.out.ShowPrompt(297);
    for (int i = 0; i < 5; ++i) {
      if (beep) beep();
      s.out.PrintText(".");
    }
    s.out.PrintNewLine();
    return;
  }
  ctx.promptArgument = s.out.HighlightColor() + sysop;
  s.out.ShowPrompt(298);
}

}  // namespace quorim::node
