/*
 * Drives a modem over a channel's line: it opens the port, sends paced command strings, collects
 * reply lines and runs the dial-out loop with its box on the screen. The caller's SerialChannel
 * holds the shared state, and local mode or a null line turns the port operations into no-ops.
 * Commands and dial strings both pass through Transmit, but replies are read there only for
 * commands. DialOut reads the dial result itself, byte by byte, so that whatever follows a CONNECT
 * stays on the line for the session. Pauses and deadlines go through Clock(), so an installed test
 * clock controls them.
 */
#include "common/services/modem.h"

#include "common/base/numbers.h"
#include "common/base/text_util.h"
#include "platform/clock.h"
#include "platform/fd_line.h"
#include "platform/keys.h"
#include "platform/serial_port.h"

namespace quorim {

namespace {

constexpr int64_t kReadTimeoutMs = 1000;
constexpr int64_t kReplyLineTimeoutMs = 2000;
// A longer line is still read to its end, but the rest is dropped, so a stream without CR cannot
// grow the buffer.
constexpr size_t kMaxReplyLine = 100;
constexpr int64_t kPurgeLimitMs = 5000;
constexpr int64_t kDialWaitMs = 70000;
constexpr int64_t kDialPollMs = 200;
constexpr int kNoDialtoneLimit = 5;

// The dial-out box: rows 9 to 16 from column 20, 39 wide.
constexpr int kBoxTop = 9, kBoxLeft = 20, kBoxHeight = 8, kBoxWidth = 39;
constexpr uint8_t kBoxAttr = 0x1F;
constexpr uint8_t kOffHookAttr = 0x14;  // colour 4 on 1
enum BoxRow { kRowHint = 10, kRowStatus = 11, kRowNumber = 12, kRowAttempt = 13, kRowTime = 14, kRowResult = 15 };

// Draws the frame with the line-drawing bytes of code page 437, one write per row. width must be
// at least 2, because width - 2 is used as an unsigned count.
void DrawBox(Console& c, int top, int left, int height, int width, uint8_t attr) {
  c.SetAttribute(attr);
  for (int r = 0; r < height; ++r) {
    c.MoveCursor(top + r, left);
    std::string row;
    bool edge = r == 0 || r == height - 1;
    row.push_back(static_cast<char>(r == 0 ? 0xDA : r == height - 1 ? 0xC0 : 0xB3));
    row.append(width - 2, edge ? static_cast<char>(0xC4) : ' ');
    row.push_back(static_cast<char>(r == 0 ? 0xBF : r == height - 1 ? 0xD9 : 0xB3));
    c.Write(row);
  }
}

// The text starts one blank inside the border and is fitted to 35 columns (39 - 4), which keeps it
// off the right border. Names and modem results come through here, so control characters are
// removed before they reach the screen.
void BoxLine(SerialChannel& ch, int row, std::string_view text) {
  if (!ch.console) return;
  ch.console->SetAttribute(kBoxAttr);
  ch.console->MoveCursor(row, kBoxLeft + 2);
  ch.console->Write(FitLeft(StripControlCharacters(text), kBoxWidth - 4));
}

int PollKey(SerialChannel& ch) { return ch.console ? ch.console->ReadKey(0) : kNoKey; }

// Waits until the modem or the local keyboard has something, or timeout_ms
// passes: one wait on both, so a result line is read as it arrives.
void WaitForLineOrKey(SerialChannel& ch, int64_t timeout_ms) {
  const int sources[2] = {ch.line ? ch.line->ReadableFd() : -1,
                          ch.console ? ch.console->ReadableFd() : -1};
  Clock().WaitAnyReadable(sources, timeout_ms);
}

// Only a is trimmed, so b must be given without outer blanks.
bool SameText(std::string_view a, std::string_view b) { return Trim(a) == b; }

// Sends text in the command language; reads replies at a "{" only when
// read_replies (the dial string's result is left for DialOut to read).
std::vector<std::string> Transmit(SerialChannel& ch, const std::string& text, bool read_replies) {
  std::vector<std::string> replies;
  // "~" leaves this unchanged, so "ATA~{" skips the reply read just as "ATA{" does. After a "{" it
  // holds CR, so a second "{" does read replies.
  char last_sent = 0;
  for (char c : text) {
    if (c == '~') {
      Clock().SleepMs(2000);
    } else if (c == '{') {
      WriteSerial(ch, "\r");
      bool answer = last_sent == 'A';
      last_sent = '\r';
      if (read_replies && !answer) {
        auto lines = ReadModemReplies(ch);
        replies.insert(replies.end(), lines.begin(), lines.end());
      }
    } else {
      WriteSerial(ch, std::string_view(&c, 1));
      last_sent = c;
      Clock().SleepMs(1);
    }
  }
  return replies;
}

bool HasLine(const SerialChannel& ch) { return !ch.localMode && ch.line != nullptr; }

}  // namespace

bool OpenSerialPort(SerialChannel& ch, std::string* error) {
  ch.localMode = false;
  // The old handle is released before anything is opened, so a second call does not hold the port
  // twice.
  ch.line.reset();
  if (ch.channel == 0) {
    ch.comPort = 0;
    ch.localMode = true;
    return true;
  }
  ch.comPort = ch.config.comPort;
  if (ch.comPort == 0) {
    ch.localMode = true;
    return true;
  }
  PortSettings settings;
  settings.rts_cts = ch.config.flowControl == 1;
  std::string why;
  ch.line = OpenComPort(ch.mainDir, ch.comPort, settings, &why);
  if (!ch.line) {
    if (ch.console) ch.console->Write("Error Opening Serial Port\r\n");
    if (error) *error = why;
    return false;
  }
  return true;
}

void OpenSerialPortOnStdio(SerialChannel& ch) {
  ch.line.reset();
  ch.comPort = ch.channel == 0 ? 0 : ch.config.comPort;
  ch.localMode = ch.comPort == 0;
  if (!ch.localMode) ch.line = FdLine::Stdio();
}

void CloseSerialPort(SerialChannel& ch) { ch.line.reset(); }

int CheckCarrier(SerialChannel& ch) {
  if (ch.localMode) {
    ch.carrier = 1;
  } else {
    // Outside local mode a missing line counts as no carrier.
    ch.carrier = ch.line && ch.line->Carrier() ? -1 : 0;
  }
  return ch.carrier;
}

int16_t IsSerialInputWaiting(SerialChannel& ch) {
  if (!HasLine(ch)) return 0;
  return ch.line->InputWaiting() > 0 ? -1 : 0;
}

int16_t ReadSerialByte(SerialChannel& ch) {
  if (!HasLine(ch)) return 0;
  int b = ch.line->ReadByte(kReadTimeoutMs);
  // A received zero byte, a timeout and a lost device all give 0 here; a caller that must tell
  // them apart needs IsSerialInputWaiting or the line itself.
  return static_cast<int16_t>(b < 0 ? 0 : b);
}

void WriteSerial(SerialChannel& ch, std::string_view text) {
  if (!HasLine(ch) || text.empty()) return;
  ch.line->Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void WriteSerialSlowly(SerialChannel& ch, std::string_view text) {
  for (char c : text) {
    WriteSerial(ch, std::string_view(&c, 1));
    Clock().SleepMs(1);
  }
}

void SetBaudRate(SerialChannel& ch, int32_t rate) {
  // A rate of 0 or less leaves the port's speed alone, so DialOut with a lockedSpeed of 0 changes
  // nothing.
  if (HasLine(ch) && rate > 0) ch.line->SetBaudRate(rate);
}

void SetDtr(SerialChannel& ch, int16_t on) {
  if (HasLine(ch)) ch.line->SetDtr(on != 0);
}

void PurgeSerialInput(SerialChannel& ch) {
  if (!HasLine(ch)) return;
  // The deadline ends the loop on a line that never stops sending; the reads themselves do not
  // wait.
  int64_t end = Clock().MonotonicMs() + kPurgeLimitMs;
  uint8_t scrap[256];
  while (Clock().MonotonicMs() < end) {
    if (ch.line->Read(scrap, sizeof scrap, 0) <= 0) return;
  }
}

void HangUp(SerialChannel& ch) {
  ch.carrier = 0;
  // Channel 0 has its carrier cleared but skips the DTR drop and its 2-second wait.
  if (ch.channel < 1) return;
  SetDtr(ch, 0);
  Clock().SleepMs(2000);
  SetDtr(ch, 1);
}

void TakeModemOffHook(SerialChannel& ch) {
  if (ch.channel < 1) return;
  SetDtr(ch, 1);
  if (Trim(ch.config.offHookCommand).empty()) return;
  if (ch.console) {
    ch.console->ClearScreen();
    DrawBox(*ch.console, 11, 30, 3, 20, kOffHookAttr);
    ch.console->MoveCursor(12, 33);
    ch.console->Write("Modem Off-Hook");
  }
  Clock().SleepMs(1000);
  // The command is passed by reference, so the configuration keeps the normalised form: "ATH1"
  // becomes "ATH1{", which a later call leaves as it is.
  SendModemCommand(ch, ch.config.offHookCommand);
  PurgeSerialInput(ch);
}

std::vector<std::string> ReadModemReplies(SerialChannel& ch) {
  std::vector<std::string> lines;
  if (!HasLine(ch)) return lines;
  std::string cur;
  int empty_in_a_row = 0;
  for (;;) {
    int b = ch.line->ReadByte(kReplyLineTimeoutMs);
    if (b == -2) {  // the device is gone
      if (!cur.empty()) lines.push_back(cur);
      return lines;
    }
    // Skipping LF keeps CR LF from counting as two line ends. "\r\nOK\r\n" gives "" and "OK", and
    // its last LF is still on the line when the function returns.
    if (b == '\n') continue;
    if (b >= 0 && b != '\r') {
      if (cur.size() < kMaxReplyLine) cur.push_back(static_cast<char>(b));
      continue;
    }
    // CR, or 2 seconds of silence: the line is complete.
    lines.push_back(cur);
    bool stop = cur == "OK" || cur == "ERROR";
    // A silent modem costs two timeouts, 4 seconds in all, before the second empty line ends the
    // reading. A line with text starts the count again.
    empty_in_a_row = cur.empty() ? empty_in_a_row + 1 : 0;
    cur.clear();
    if (stop || empty_in_a_row >= 2) return lines;
  }
}

std::vector<std::string> SendModemCommand(SerialChannel& ch, std::string& command) {
  command = std::string(Trim(command));
  // An empty command becomes "{", which sends a bare CR and still reads replies.
  if (command.empty() || command.back() != '{') command.push_back('{');
  return Transmit(ch, command, true);
}

void ParseConnectResult(std::string_view result, std::string& speedText, int32_t& rate) {
  if (result.substr(0, 7) != "CONNECT") {
    speedText = "ERROR";
    rate = 0;
    return;
  }
  if (result == "CONNECT") {
    speedText = "300";
    rate = 300;
    return;
  }
  // Position 7 is skipped whatever it holds: "CONNECT 2400/ARQ" gives "2400/ARQ" and "CONNECTED"
  // gives "D". "CONNECT" with one trailing blank gives an empty text.
  speedText = std::string(result.size() > 8 ? result.substr(8) : std::string_view());
  // The whole leading number: "115200" is not cut to five digits.
  rate = ParseLeadingInteger(speedText);
  if (rate < 0) rate = 0;  // a sign is no part of a speed: "-1" reads as no number
  // Parsing "14.4" stops at the point and yields 14.
  if (rate == 14) rate = 14400;
}

std::string AccountDialNumber(std::string_view number) {
  std::string out;
  for (char c : number) {
    char u = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if ((u >= '0' && u <= '9') || u == ' ' || u == '-' || u == '(' || u == ')' || u == ',' || u == '*' ||
        u == '#' || u == '+' || u == 'W' || u == 'P' || u == 'T')
      out.push_back(u);
  }
  return out;
}

int32_t DialOut(SerialChannel& ch, const std::string& numbers, const std::string& name) {
  std::vector<std::string> alternatives;
  // Splits at each "_OR_" and stops after three parts; anything behind the third is ignored. There
  // is at least one entry even for an empty string, so alternatives[current] is valid.
  for (size_t start = 0;;) {
    size_t sep = numbers.find("_OR_", start);
    alternatives.push_back(numbers.substr(start, sep == std::string::npos ? std::string::npos : sep - start));
    if (sep == std::string::npos || alternatives.size() == 3) break;
    start = sep + 4;
  }
  int32_t rate = 0;
  if (!ch.line) return 0;
  SetBaudRate(ch, ch.config.lockedSpeed);
  ch.localMode = false;
  SetDtr(ch, 1);
  if (ch.console) {
    DrawBox(*ch.console, kBoxTop, kBoxLeft, kBoxHeight, kBoxWidth, kBoxAttr);
    BoxLine(ch, kRowHint, "     (Space-Bar Cancels Dialout)");
  }

  // The CR stops a dial in progress, and the pause lets the modem's answer arrive so that the
  // purge removes it. The result is 0, so callers can return it directly.
  auto cancel = [&ch]() {
    BoxLine(ch, kRowStatus, "Cancelling...");
    WriteSerial(ch, "\r");
    Clock().SleepMs(1000);
    PurgeSerialInput(ch);
    return 0;
  };

  BoxLine(ch, kRowStatus, "Initializing ");
  SendModemCommand(ch, ch.config.init1);
  SendModemCommand(ch, ch.config.init2);
  SendModemCommand(ch, ch.config.init3);
  Clock().SleepMs(1000);
  // Late answers to the init strings must be gone before dialling, or the loop below would take
  // them for dial results.
  PurgeSerialInput(ch);
  if (PollKey(ch) == ' ') return cancel();

  size_t current = 0;
  const int attempts = ch.dialAttempts < 1 ? 1 : ch.dialAttempts;
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    int no_dialtone = 0;
    Clock().SleepMs(1000);
    // Bound for the whole attempt: a BUSY changes current, which takes effect only when the next
    // attempt starts.
    const std::string& number = alternatives[current];
    AppendNetworkLog(ch.log, "Dialing " + name + " " + number);
    BoxLine(ch, kRowStatus, "Dialing " + name);
    BoxLine(ch, kRowNumber, "Number  " + number);
    BoxLine(ch, kRowAttempt, "Attempt" + FormatInteger(attempt) + " /" + FormatInteger(ch.dialAttempts));
    // The dial string goes out without a reply read, so an early CONNECT
    // or BUSY is read below and not swallowed.
    Transmit(ch, std::string(Trim(ch.config.dialPrefix)) + number + "{", false);

    int64_t start = Clock().MonotonicMs();
    int64_t shown = -1;
    // Kept across the waits, so a result line that arrives in pieces is put together.
    std::string cur;
    bool next_attempt = false;
    while (!next_attempt) {
      int64_t left = kDialWaitMs - (Clock().MonotonicMs() - start);
      if (left <= 0) {
        WriteSerial(ch, "\r");  // abort the call
        break;
      }
      // Rounds up to whole seconds and redraws only on a change: 70000 and 69001 ms left both show
      // 70, and 69000 shows 69.
      if ((left + 999) / 1000 != shown) {
        shown = (left + 999) / 1000;
        BoxLine(ch, kRowTime, "Time   " + FormatInteger(shown));
      }
      int key = PollKey(ch);
      if (key == ' ') return cancel();
      if (key != kNoKey) {
        WriteSerial(ch, "\r");  // abandon this attempt: stop the dial in progress
        break;
      }
      // Byte by byte, so what follows a CONNECT stays on the line.
      for (;;) {
        int b = ch.line->ReadByte(0);
        // The device is gone, so further attempts would be pointless and the whole dial-out ends.
        if (b == -2) return cancel();
        if (b < 0) break;
        if (b == '\n' || b == 0) continue;
        if (b != '\r') {
          if (cur.size() < kMaxReplyLine) cur.push_back(static_cast<char>(b));
          continue;
        }
        std::string result = std::string(Trim(cur));
        cur.clear();
        BoxLine(ch, kRowResult, result);
        // Blank lines, a late OK, the echo of the dial command and RINGING are no final result, so
        // the wait goes on without logging them.
        if (result.empty() || result == "OK" || result.rfind("AT", 0) == 0 || result == "RINGING") continue;
        AppendNetworkLog(ch.log, result);
        if (SameText(result, "NO DIALTONE") || SameText(result, "NO DIAL TONE")) {
          // The count runs per attempt: the first to fourth dial again after 2 seconds with a new
          // 70-second limit, and the fifth falls through as a failed result.
          if (++no_dialtone < kNoDialtoneLimit) {
            Clock().SleepMs(2000);
            Transmit(ch, std::string(Trim(ch.config.dialPrefix)) + number + "{", false);
            start = Clock().MonotonicMs();
            continue;
          }
        }
        // With three numbers the index runs 0, 1, 2, 0. Other failures keep the same number for
        // the next attempt.
        if (SameText(result, "BUSY") && alternatives.size() > 1) {
          current = (current + 1) % alternatives.size();
        }
        std::string speed;
        ParseConnectResult(result, speed, rate);
        Clock().SleepMs(1000);
        // Any result without a usable rate, such as NO CARRIER, ends the attempt. On success
        // nothing more is read, so even the LF after the CONNECT line is still waiting.
        if (rate != 0) return rate;
        next_attempt = true;
        break;
      }
      if (!next_attempt) WaitForLineOrKey(ch, kDialPollMs);
    }
  }
  return 0;
}

}  // namespace quorim
