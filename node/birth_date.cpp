/*
 * Gathers month, day and year in local variables and writes them in one record update after the
 * last answer, so a call that breaks off midway leaves no partial date.
 */
#include "node/birth_date.h"

#include "common/base/numbers.h"
#include "platform/clock.h"

namespace quorim::node {

int StoredBirthYear(int typed) { return typed < 1890 ? 1900 + typed % 100 : typed; }

bool AskBirthDate(CallerSession& s) {
  // InputNumber takes no leading 0 and ends at the maximum, so each answer
  // is in range unless the carrier went.
  auto ask = [&](int prompt, int maximum, int minimum, int& out) {
    while (true) {
      s.out.ShowPrompt(prompt);
      const std::string typed = s.keys.InputNumber("", maximum, "");
      // Tested before parsing: digits typed just before a hang-up could pass the range test and
      // count as an answer.
      if (!s.keys.CheckCarrier()) return false;
      out = ParseLeadingInteger(typed);
      if (out >= minimum && out <= maximum) return true;
    }
  };
  int month = 0, day = 0, year = 0;
  if (!ask(28, 12, 1, month) || !ask(29, 31, 1, day)) return false;
  if (!ask(30, Clock().NowLocal().year - 1, 1, year)) return false;
  const int stored = StoredBirthYear(year);
  IoStatus st = UpdateUserRecord(s, 0, [&](UserRecord& u) {
    u.birthMonth = static_cast<int16_t>(month);
    u.birthDay = static_cast<int16_t>(day);
    u.birthYear = static_cast<int16_t>(stored);
    u.verifyBirthday = 0;
  });
  // A failed write is only logged, so true means the questions were answered, not that the date
  // was stored.
  if (!st) s.Log("Birth date not saved: " + st.message);
  return true;
}

}  // namespace quorim::node
