/*
 * Switches one flag letter in the caller's stored record, then applies the settings again so the
 * running session follows the change.
 */
#include "node/user_flags.h"

#include "common/terminal/session_time.h"
#include "common/base/text_util.h"
#include "platform/clock.h"

namespace quorim::node {

void SetUserFlag(CallerSession& s, const std::string& letter, const std::string& mode) {
  const std::string l = ToUpperAscii(letter);
  // The size test comes first, so l[0] is read only for a one-character string.
  if (l.size() != 1 || l[0] < 'A' || l[0] > 'Z' || s.ctx.userNumber < 1) return;
  const char c = l[0];
  const std::string m = ToUpperAscii(mode);
  UpdateUserRecord(s, 0, [&](UserRecord& u) {
    if (m == "ON") {
      u.SetFlagLetter(c, true);
    } else if (m == "OFF") {
      u.SetFlagLetter(c, false);
    } else if (m == "FF") {
      // A blank becomes the letter; anything else there, a blank.
      const size_t k = static_cast<size_t>(c - 'A');
      // Positions past the end of a shortened field count as blank: with "A" stored, toggling C (k
      // = 2) sets it.
      const bool blank = k >= u.flagLetters.size() || u.flagLetters[k] == ' ' || u.flagLetters[k] == '\0';
      u.SetFlagLetter(c, blank);
    }
  });
  ApplyUserSettings(s.ctx, Clock().NowLocal());
}

}  // namespace quorim::node
