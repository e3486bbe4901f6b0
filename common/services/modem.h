// The serial port and modem layer of the common library: the port
// operations every program uses on its channel's line, the modem command
// language, connect results and dialling out.
//
// A program opens its channel's line once with OpenSerialPort (or, when the
// node started it for a caller, with OpenSerialPortOnStdio) and keeps it
// until CloseSerialPort. Channel 0, and a channel whose COM port is 0,
// works in local mode: nothing touches a device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/records/channel_config.h"
#include "common/services/logs.h"
#include "platform/console.h"
#include "platform/line.h"

namespace quorim {

// One channel's port state: the channel context fields of this layer
// (channel, comPort, localMode, carrier and the serial handle) with what
// it needs besides.
struct SerialChannel {
  int channel = 0;
  int comPort = 0;
  bool localMode = false;
  int carrier = 0;              // set by CheckCarrier: 1 local, -1 carrier, 0 none
  std::unique_ptr<Line> line;   // the serial handle; null in local mode
  ChannelConfig config;         // the channel's channelx.cfg record (ReadChannelConfig)
  std::string mainDir;          // where COM<n> is looked for
  LogPlace log;                 // network.log for DialOut
  Console* console = nullptr;   // the local screen and keyboard; null: none
  int dialAttempts = 1;         // from the main configuration
};

// Local mode for channel 0 or COM port 0 (config.comPort); else opens COM<n>
// (platform/serial_port.h) 8N1 with DTR on and RTS/CTS when flowControl is 1.
// On failure shows "Error Opening Serial Port" on the console and returns
// false with *error set: the program must then end.
bool OpenSerialPort(SerialChannel& ch, std::string* error = nullptr);
// For a program the node started for a caller: the line is standard input
// and output (local mode still for channel 0 or COM port 0).
void OpenSerialPortOnStdio(SerialChannel& ch);
void CloseSerialPort(SerialChannel& ch);

// Sets and returns ch.carrier: 1 in local mode, else -1 with carrier, 0 without.
int CheckCarrier(SerialChannel& ch);
// -1 when at least one byte waits, else 0.
int16_t IsSerialInputWaiting(SerialChannel& ch);
// The next byte 0..255; 0 when none arrives within 1 second (or no line).
int16_t ReadSerialByte(SerialChannel& ch);
// The whole text in one write; errors are ignored.
void WriteSerial(SerialChannel& ch, std::string_view text);
// One character at a time with 1 ms after each.
void WriteSerialSlowly(SerialChannel& ch, std::string_view text);
void SetBaudRate(SerialChannel& ch, int32_t rate);
// Non-zero: DTR and RTS on; 0: DTR off, RTS on. Nothing in local mode.
void SetDtr(SerialChannel& ch, int16_t on);
// Reads and drops waiting bytes until none waits, for at most 5 seconds.
void PurgeSerialInput(SerialChannel& ch);
// carrier = 0; on channels 1 and above DTR off for 2 seconds, then on.
void HangUp(SerialChannel& ch);

// Channels 1 and above: DTR on; with an off-hook command configured, shows
// the "Modem Off-Hook" box, waits 1 s, sends the command (stored back
// changed) and purges the input.
void TakeModemOffHook(SerialChannel& ch);

// Sends a command in the modem command language: characters 1 ms apart;
// "~" waits 2 seconds; "{" sends CR and then, unless the character sent
// just before it was "A", reads the modem's reply lines. A command not
// ending in "{" gets one; command is changed to the trimmed text with it.
// Returns the reply lines read (CR ends a line, LF is dropped, at most 100
// characters kept, 2 s without a byte ends a line; reading stops at "OK",
// "ERROR" or a second empty line in a row).
std::vector<std::string> SendModemCommand(SerialChannel& ch, std::string& command);

// Reply reading as SendModemCommand does it.
std::vector<std::string> ReadModemReplies(SerialChannel& ch);

// A result not beginning "CONNECT": "ERROR" and 0; exactly "CONNECT": "300"
// and 300; else the speed text is everything from column 9 and the rate the
// whole number it starts with ("2400/ARQ" 2400, "115200" 115200), where a
// number that reads as 14 ("14.4") means 14400. A rate is never negative:
// "CONNECT -1" gives 0, as a result without a number does.
void ParseConnectResult(std::string_view result, std::string& speedText, int32_t& rate);

// Dials up to three numbers joined by "_OR_" for the system called name:
// the init strings (stored back changed), then up to dialAttempts attempts,
// each waiting 70 seconds for a result; "NO DIALTONE" redials the same
// number up to four times within an attempt; "BUSY" moves to the next
// number; Space on the console cancels. Every result line goes to
// network.log. Returns the connect rate, 0 on failure.
int32_t DialOut(SerialChannel& ch, const std::string& numbers, const std::string& name);

// A number that came from an account (call-back, sign-up) reduced to
// dial characters (digits, blanks, "-", "(", ")", ",", "*", "#", "+",
// "W", "P", "T"), so no command character of the modem command language
// or the "_OR_" separator comes along. Use it before DialOut.
std::string AccountDialNumber(std::string_view number);

}  // namespace quorim
