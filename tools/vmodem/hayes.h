// A Hayes-compatible modem as a state machine: bytes from the port (the
// node), calls coming and going, DTR and time go in; bytes to the port,
// bytes to the call, DCD and call actions come out. No I/O of its own, so
// tests drive it with plain calls and a made-up time.
#pragma once

#include <cstdint>
#include <string>

namespace quorim::vmodem {

enum class DialOutcome { kPending, kBusy, kNoDialtone, kNoCarrier, kNoAnswer };

class HayesModem {
 public:
  class Actions {
   public:
    virtual ~Actions() = default;
    virtual void ToPort(const std::string& bytes) = 0;
    virtual void ToCall(const std::string& bytes) = 0;
    // Must reach the port's owner before any later ToPort bytes do.
    virtual void SetDcd(bool on) = 0;
    virtual void AnswerCall() = 0;  // the ringing call is taken
    // Starts a call to number; kPending means DialConnected or DialFailed
    // follows (or the modem's own time-out ends it with EndCall).
    virtual DialOutcome Dial(const std::string& number) = 0;
    virtual void EndCall() = 0;  // drop the call, ringing or dialling
  };

  // speed: the rate reported in "CONNECT <speed>".
  HayesModem(Actions* actions, int speed);

  void FromPort(const std::string& bytes, int64_t now_ms);
  void FromCall(const std::string& bytes);
  // A caller is on the line: rings until answered (ATA, or S0 rings) or
  // the caller gives up. False when the modem is busy (refuse the call).
  bool IncomingCall(int64_t now_ms);
  void CallerGone();  // the far side hung up
  void DialConnected(int64_t now_ms);
  void DialFailed(DialOutcome why);
  void SetDtr(bool on);
  // Runs timers: rings, the escape guard time, the dial time-out.
  void Tick(int64_t now_ms);
  // When Tick next has something to do; -1 for never.
  int64_t NextDeadline() const;

  enum class State { kIdle, kRinging, kDialing, kOnline, kOnlineCommand };
  State state() const { return state_; }
  bool dtr() const { return dtr_; }
  int Register(int n) const { return s_[n]; }

  // A telnet caller hears no bell: the line rings every 2 seconds, so a
  // node that was busy (hanging up, initialising) answers soon after.
  static constexpr int64_t kRingIntervalMs = 2000;
  static constexpr int kMaxRings = 30;  // a minute; then the call is refused

 private:
  void Reset();
  void CommandByte(uint8_t b, int64_t now_ms);
  void Execute(const std::string& line, int64_t now_ms);
  void Result(int code, const std::string& text);
  void Connect(int64_t now_ms);
  void Hangup();
  void Ring(int64_t now_ms);
  int64_t GuardMs() const { return s_[12] * 20; }

  Actions* a_;
  int speed_;
  State state_ = State::kIdle;
  bool dtr_ = true;
  bool echo_ = true, quiet_ = false, verbose_ = true;
  int s_[256] = {};
  std::string line_, last_line_;
  int64_t next_ring_ = -1;
  int64_t dial_deadline_ = -1;
  int64_t last_data_ms_ = 0;
  int plus_count_ = 0;
  int64_t escape_at_ = -1;
};

}  // namespace quorim::vmodem
