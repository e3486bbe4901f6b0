// The shared logs: the system log bbs.log and the network log network.log
// (one ChannelLogLine per event), and the caller lists CALLERS.LST and
// NETCALLS.LST (one CallerLogLine per call), all in the data directory.
// Every line ends in CR LF and is appended with one write() on an O_APPEND
// descriptor opened for that line, so lines of different processes never
// mix. Texts from outside lose their control characters first: a name
// holding CR LF cannot forge a line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quorim {

// Where this process logs: the data directory and its channel number.
struct LogPlace {
  std::string data_dir;
  int channel = 0;
};

inline constexpr const char* kSystemLogName = "bbs.log";
inline constexpr const char* kNetworkLogName = "network.log";
inline constexpr const char* kCallerListName = "CALLERS.LST";
inline constexpr const char* kNetworkCallerListName = "NETCALLS.LST";

// "CH", the channel with its sign blank (" 3", "-1"), one blank, the text
// without control characters, CR LF: "CH 3 text\r\n".
std::string ChannelLogLine(int channel, std::string_view text);

// One caller-list line (colour codes are byte 3 and a digit):
// ^C2 call number right-aligned in 7, ^C5 ": ", ^C6 "@" for kind "N" else
// ^C7 "#", the trimmed number text padded to at least 9, ^C5 " " and the
// name cut or padded to 30, ^C1 "Ch " and the channel right-aligned in 2,
// " " ^C6 time_hhmm, " " ^C5 speed text, ^C0, CR LF. Name, number and
// speed texts lose their control characters.
std::string CallerLogLine(std::string_view kind, int32_t call_number, std::string_view name,
                          std::string_view number_text, int channel, std::string_view time_hhmm,
                          std::string_view speed_text);

// Appends ChannelLogLine(place.channel, text) to bbs.log / network.log.
// False when the line could not be written.
bool AppendSystemLog(const LogPlace& place, std::string_view text);
bool AppendNetworkLog(const LogPlace& place, std::string_view text);

// As AppendSystemLog, but a non-empty pending line (a line a routine left
// for the next log write) goes first, as its own line, and is cleared once
// written.
bool AppendSystemLog(const LogPlace& place, std::string& pending_line, std::string_view text);

// A sink that appends each text it gets to the system log of place: the
// log hook of the shared locks and the archiver commands.
std::function<void(std::string_view)> SystemLogSink(LogPlace place);

// Appends a CallerLogLine stamped with the time of Clock() to NETCALLS.LST
// for kind "N" (network sessions), else to CALLERS.LST.
bool AppendCallerList(const LogPlace& place, std::string_view kind, int32_t call_number,
                      std::string_view name, std::string_view number_text,
                      std::string_view speed_text);

}  // namespace quorim
