/*
 * Formats lines for the system, network and caller logs and appends them to files in the data
 * directory of a LogPlace. The two line builders do no file work; the append functions hand their
 * lines to AppendToFile and pass its result back. Nothing is kept between calls here: a pending
 * line belongs to the caller.
 */
#include "common/services/logs.h"

#include "common/base/dates.h"
#include "common/base/file_util.h"
#include "common/base/numbers.h"
#include "common/base/text_util.h"
#include "platform/clock.h"

namespace quorim {
namespace {

std::string Color(char digit) { return std::string("\x03") + digit; }

}  // namespace

std::string ChannelLogLine(int channel, std::string_view text) {
  // The line end is added after the stripping, so it is not subject to it.
  return "CH" + FormatIntegerSigned(channel) + " " + StripControlCharacters(text) + "\r\n";
}

std::string CallerLogLine(std::string_view kind, int32_t call_number, std::string_view name,
                          std::string_view number_text, int channel, std::string_view time_hhmm,
                          std::string_view speed_text) {
  std::string number = StripControlCharacters(number_text);
  number = std::string(Trim(number));
  // A short number is filled with blanks ("42" gets seven); one longer than 9 stays whole and
  // shifts the columns after it.
  if (number.size() < 9) number.resize(9, ' ');
  std::string line = Color('2') + AlignRight(FormatInteger(call_number), 7);
  line += Color('5') + ": ";
  // Any kind but exactly "N", even an empty one, gets "#"; AppendCallerList picks the file by the
  // same test, so change both together.
  line += kind == "N" ? Color('6') + "@" : Color('7') + "#";
  line += number;
  line += Color('5') + " " + FitLeft(StripControlCharacters(name), 30);
  line += Color('1') + "Ch " + AlignRight(FormatInteger(channel), 2);
  line += " " + Color('6') + StripControlCharacters(time_hhmm);
  line += " " + Color('5') + StripControlCharacters(speed_text);
  line += Color('0') + "\r\n";
  return line;
}

bool AppendSystemLog(const LogPlace& place, std::string_view text) {
  return AppendToFile(JoinPath(place.data_dir, kSystemLogName), ChannelLogLine(place.channel, text));
}

bool AppendNetworkLog(const LogPlace& place, std::string_view text) {
  return AppendToFile(JoinPath(place.data_dir, kNetworkLogName),
                      ChannelLogLine(place.channel, text));
}

bool AppendSystemLog(const LogPlace& place, std::string& pending_line, std::string_view text) {
  if (!pending_line.empty()) {
    // On failure pending_line is kept for a later call and text is not written, which keeps the
    // order.
    if (!AppendSystemLog(place, pending_line)) return false;
    pending_line.clear();
  }
  return AppendSystemLog(place, text);
}

std::function<void(std::string_view)> SystemLogSink(LogPlace place) {
  // The append's result is dropped, so users of the sink do not learn of a failed write.
  return [place = std::move(place)](std::string_view text) { AppendSystemLog(place, text); };
}

bool AppendCallerList(const LogPlace& place, std::string_view kind, int32_t call_number,
                      std::string_view name, std::string_view number_text,
                      std::string_view speed_text) {
  const char* file = kind == "N" ? kNetworkCallerListName : kCallerListName;
  return AppendToFile(JoinPath(place.data_dir, file),
                      CallerLogLine(kind, call_number, name, number_text, place.channel,
                                    FormatTimeOfDay(Clock().NowLocal()), speed_text));
}

}  // namespace quorim
