// The sysop page (the PAGESYSOP statement): the sysop is paged while
// PAGER.FLG in the main directory is there and not empty.
#pragma once

#include <functional>

#include "node/caller_session.h"

namespace quorim::node {

inline constexpr char kPagerFlag[] = "PAGER.FLG";

// Newline; with the sysop available prompt 297 (the sysop's name in the
// highlight colour), five beeps on the local console (beep; empty: none)
// each with a "." to the caller, and a newline; else prompt 298.
void PageSysop(CallerSession& s, const std::function<void()>& beep);

}  // namespace quorim::node
