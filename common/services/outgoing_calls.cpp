/*
 * Books one outgoing session in two steps, the counters first and the list line second, because
 * the line carries the total that the update has just produced.
 */
#include "common/services/outgoing_calls.h"

#include <cerrno>

#include "common/records/system_statistics.h"

namespace quorim {

IoStatus RecordOutgoingCall(const LogPlace& place, std::string_view system_name,
                            std::string_view address) {
  SystemStatistics now;
  IoStatus s = UpdateSystemStatistics(
      place.data_dir,
      [](SystemStatistics& st) {
        st.networkSessionsTotal += 1;
        st.networkSessionsToday += 1;
        st.activeMinutesTotal += 2;
        st.activeMinutesToday += 2;
      },
      &now);
  if (!s) return s;
  if (!AppendCallerList(place, "N", now.networkSessionsTotal, system_name, address, "")) {
    // EIO stands in when errno is 0, so the failure still carries a nonzero code.
    return IoStatus::Fail(errno ? errno : EIO, "append to", kNetworkCallerListName);
  }
  return IoStatus::Ok();
}

}  // namespace quorim
