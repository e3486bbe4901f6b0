/*
 * Turns the bytes a node writes and the events of a call into modem behaviour, around one state
 * variable that decides what each input means. Port bytes are call data while online, an abort
 * while dialling and AT command text otherwise; a finished command line is run letter by letter.
 * Commands, call events and timers all change the same state and S registers, and report back
 * through the Actions callbacks. Time comes in as an argument, so rings, dial time-outs and the
 * "+++" escape advance only when Tick is called, and NextDeadline tells the owner when that is
 * due.
 */
#include "tools/vmodem/hayes.h"

#include <cctype>
#include <cstdio>

namespace quorim::vmodem {

namespace {

constexpr int kOk = 0, kConnect = 1, kRing = 2, kNoCarrier = 3, kError = 4, kNoDialtone = 6,
              kBusy = 7, kNoAnswer = 8;
constexpr size_t kMaxLine = 255;

// Reads a decimal number at s[*i] (none: 0).
int Number(const std::string& s, size_t* i) {
  int v = 0;
  while (*i < s.size() && std::isdigit(static_cast<unsigned char>(s[*i]))) {
    // Stops growing at six digits, so a long run cannot overflow int, yet the digits are still
    // consumed: "1234567" gives 123456 and leaves *i past the 7.
    if (v < 100000) v = v * 10 + (s[*i] - '0');
    ++*i;
  }
  return v;
}

}  // namespace

HayesModem::HayesModem(Actions* actions, int speed) : a_(actions), speed_(speed) { Reset(); }

// Restores settings only. The call state, timers, DTR and the line kept for "A/" survive, so a
// caller who is ringing is not lost; S0 returns to 0, which turns auto-answer off.
void HayesModem::Reset() {
  echo_ = true;
  quiet_ = false;
  verbose_ = true;
  for (int& r : s_) r = 0;
  s_[2] = '+';
  s_[3] = '\r';
  s_[4] = '\n';
  s_[5] = 8;
  s_[6] = 2;
  s_[7] = 50;
  s_[8] = 2;
  s_[10] = 14;
  s_[12] = 50;
}

void HayesModem::Result(int code, const std::string& text) {
  // Quiet mode silences RING and CONNECT too, not just replies to commands; DCD still changes.
  if (quiet_) return;
  if (verbose_) {
    a_->ToPort("\r\n" + text + "\r\n");
  } else {
    a_->ToPort(std::to_string(code) + "\r");
  }
}

void HayesModem::Connect(int64_t now_ms) {
  a_->SetDcd(true);  // before the result, so the port sees carrier with it
  state_ = State::kOnline;
  // Counts as data, so the guard time before a "+++" runs from the moment of connecting.
  last_data_ms_ = now_ms;
  plus_count_ = 0;
  escape_at_ = -1;
  Result(kConnect, "CONNECT " + std::to_string(speed_));
}

void HayesModem::Hangup() {
  // Must be read before the state is overwritten below. DCD is dropped only if it was raised, and
  // no result is sent here: callers report their own.
  bool had_carrier = state_ == State::kOnline || state_ == State::kOnlineCommand;
  if (state_ != State::kIdle) a_->EndCall();
  state_ = State::kIdle;
  next_ring_ = dial_deadline_ = escape_at_ = -1;
  s_[1] = 0;
  if (had_carrier) a_->SetDcd(false);
}

void HayesModem::FromPort(const std::string& bytes, int64_t now_ms) {
  std::string data;  // online bytes go to the call in one piece
  for (unsigned char b : bytes) {
    if (state_ != State::kOnline && !data.empty()) {
      a_->ToCall(data);
      data.clear();
    }
    switch (state_) {
      // With S12=50 the guard is 50 * 20 = 1000 ms: the first '+' needs at least 1000 ms of
      // silence before it, the next two must each follow within less. A fourth '+' resets the
      // count. The plus signs still go to the call as data, and the switch to command mode is left
      // to Tick.
      case State::kOnline:
        // "+++" counts only with the guard time of silence on both sides.
        if (b == s_[2] && ((plus_count_ == 0 && now_ms - last_data_ms_ >= GuardMs()) ||
                           (plus_count_ > 0 && plus_count_ < 3 && now_ms - last_data_ms_ < GuardMs()))) {
          if (++plus_count_ == 3) escape_at_ = now_ms + GuardMs();
        } else {
          plus_count_ = 0;
          escape_at_ = -1;
        }
        last_data_ms_ = now_ms;
        data.push_back(static_cast<char>(b));
        break;
      case State::kDialing:
        // Any key aborts a dial, as on a real modem.
        Hangup();
        Result(kNoCarrier, "NO CARRIER");
        line_.clear();
        break;
      default:
        CommandByte(b, now_ms);
    }
  }
  if (!data.empty()) a_->ToCall(data);
}

void HayesModem::CommandByte(uint8_t b, int64_t now_ms) {
  // Echo comes before the byte is acted on, so the whole of "ATE0" and its CR is still echoed.
  if (echo_) a_->ToPort(std::string(1, static_cast<char>(b)));
  if (b == s_[3]) {
    std::string line;
    line.swap(line_);
    // Anything before the last "AT" is line noise.
    size_t at = std::string::npos;
    for (size_t i = 0; i + 1 < line.size(); ++i) {
      if (std::toupper(line[i]) == 'A' && std::toupper(line[i + 1]) == 'T') at = i;
    }
    if (at == std::string::npos) {
      return;
    }
    std::string cmd = line.substr(at + 2);
    // Stored without its "AT", ready for "A/" to run again.
    last_line_ = cmd;
    Execute(cmd, now_ms);
    return;
  }
  if (b == s_[5] || b == 127) {
    if (!line_.empty()) line_.pop_back();
    return;
  }
  // Ignoring LF lets a node end its lines with CR LF.
  if (b == '\n' || b == 0) return;
  line_.push_back(static_cast<char>(b));
  // "A/" acts at once, without waiting for a CR, but only as the first two characters of a line.
  if (line_.size() == 2 && std::toupper(line_[0]) == 'A' && line_[1] == '/') {
    line_.clear();
    Execute(last_line_, now_ms);
    return;
  }
  if (line_.size() > kMaxLine) {
    line_.clear();
    Result(kError, "ERROR");
  }
}

// Runs commands from left to right and sends one OK at the end. An error stops the line but does
// not undo what came before: "E0J" turns echo off, then answers ERROR. A, O and D send their own
// results or wait for the dial, so they return and the rest of the line is not run.
void HayesModem::Execute(const std::string& raw, int64_t now_ms) {
  std::string s;
  for (char c : raw) {
    if (c != ' ') s.push_back(c);
  }
  size_t i = 0;
  while (i < s.size()) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i++])));
    switch (c) {
      case 'Z':
        Number(s, &i);
        // On hook already while the line rings: the caller rings on.
        if (state_ != State::kRinging) Hangup();
        Reset();
        break;
      case '&': {
        // A lone '&' at the end of the line gives 0, which is no letter and so an ERROR.
        char sub = i < s.size() ? static_cast<char>(std::toupper(s[i++])) : 0;
        if (!std::isalpha(static_cast<unsigned char>(sub))) return Result(kError, "ERROR");
        Number(s, &i);
        if (sub == 'F') Reset();
        break;
      }
      case '\\':
      case '%':
      case '#':
      case '*':
        if (i >= s.size() || !std::isalpha(static_cast<unsigned char>(s[i]))) return Result(kError, "ERROR");
        ++i;
        Number(s, &i);
        break;
      case '+':  // extended commands: accepted as a whole
        while (i < s.size() && s[i] != ';') ++i;
        if (i < s.size()) ++i;
        break;
      case 'E':
        echo_ = Number(s, &i) != 0;
        break;
      case 'Q':
        quiet_ = Number(s, &i) != 0;
        break;
      case 'V':
        verbose_ = Number(s, &i) != 0;
        break;
      case 'S': {
        if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return Result(kError, "ERROR");
        int reg = Number(s, &i);
        // The range check must precede the indexing of s_ below, which has 256 entries.
        if (reg > 255 || i >= s.size()) return Result(kError, "ERROR");
        if (s[i] == '=') {
          ++i;
          // "S0=" without digits stores 0, since Number returns 0 when it finds none.
          int v = Number(s, &i);
          if (v > 255) return Result(kError, "ERROR");
          s_[reg] = v;
        } else if (s[i] == '?') {
          ++i;
          char buf[8];
          std::snprintf(buf, sizeof buf, "%03d", s_[reg]);
          if (!quiet_) a_->ToPort(verbose_ ? "\r\n" + std::string(buf) + "\r\n" : std::string(buf) + "\r");
        } else {
          return Result(kError, "ERROR");
        }
        break;
      }
      case 'H':
        // Only H or H0 hangs up; H1 is accepted without effect.
        if (Number(s, &i) == 0 && state_ != State::kRinging) Hangup();
        break;
      case 'I':
        Number(s, &i);
        if (!quiet_) a_->ToPort("\r\nQuorim virtual modem\r\n");
        break;
      case 'A':
        if (state_ != State::kRinging) {
          // With nobody ringing, ATA also ends a call that was left in command mode.
          Hangup();
          return Result(kNoCarrier, "NO CARRIER");
        }
        next_ring_ = -1;
        a_->AnswerCall();
        return Connect(now_ms);
      case 'O':
        Number(s, &i);
        if (state_ != State::kOnlineCommand) return Result(kNoCarrier, "NO CARRIER");
        // Returning to the call goes through Connect, so the port sees DCD on and CONNECT again.
        return Connect(now_ms);
      case 'D': {
        // The rest of the line is the number, less dial modifiers and punctuation: "T555-1234"
        // dials "5551234".
        std::string number;
        for (; i < s.size(); ++i) {
          char d = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
          if (d == 'T' || d == 'P' || d == 'W' || d == ',' || d == ';' || d == '@' || d == '!' ||
              d == '-' || d == '(' || d == ')')
            continue;
          number.push_back(d);
        }
        if (state_ == State::kOnline || state_ == State::kOnlineCommand) return Result(kError, "ERROR");
        if (state_ == State::kRinging) Hangup();
        if (number.empty()) return Result(kNoCarrier, "NO CARRIER");
        // Set before Dial is called, because DialFailed does nothing in any other state and an
        // immediate failure would go unreported.
        state_ = State::kDialing;
        // S7 is in seconds, with 0 taken as 50: S7=5 gives up 5000 ms from now.
        dial_deadline_ = now_ms + static_cast<int64_t>(s_[7] > 0 ? s_[7] : 50) * 1000;
        switch (a_->Dial(number)) {
          case DialOutcome::kPending: return;
          case DialOutcome::kBusy: return DialFailed(DialOutcome::kBusy);
          case DialOutcome::kNoDialtone: return DialFailed(DialOutcome::kNoDialtone);
          case DialOutcome::kNoAnswer: return DialFailed(DialOutcome::kNoAnswer);
          case DialOutcome::kNoCarrier: return DialFailed(DialOutcome::kNoCarrier);
        }
        return;
      }
      case 'B': case 'C': case 'L': case 'M': case 'N': case 'P': case 'T': case 'W': case 'X':
      case 'Y':
        Number(s, &i);
        break;
      default:
        return Result(kError, "ERROR");
    }
  }
  Result(kOk, "OK");
}

bool HayesModem::IncomingCall(int64_t now_ms) {
  if (state_ != State::kIdle) return false;
  state_ = State::kRinging;
  s_[1] = 0;
  // Due at once, but the first RING is sent by the next Tick, not here.
  next_ring_ = now_ms;
  return true;
}

void HayesModem::Ring(int64_t now_ms) {
  Result(kRing, "RING");
  ++s_[1];
  // Counted from this ring, so a late Tick sends one RING rather than a burst of missed ones.
  next_ring_ = now_ms + kRingIntervalMs;
  // S1 already includes this ring: with S0=2 the call is answered right after the second RING.
  // With DTR off the caller just rings on until kMaxRings.
  if (dtr_ && s_[0] > 0 && s_[1] >= s_[0]) {
    next_ring_ = -1;
    a_->AnswerCall();
    Connect(now_ms);
  } else if (s_[1] >= kMaxRings) {
    Hangup();
  }
}

void HayesModem::CallerGone() {
  State was = state_;
  // A dial in progress ends through DialFailed or its time-out instead. No EndCall is made below,
  // as the far side has already gone.
  if (was == State::kIdle || was == State::kDialing) return;
  state_ = State::kIdle;
  next_ring_ = escape_at_ = -1;
  s_[1] = 0;
  if (was == State::kOnline || was == State::kOnlineCommand) {
    a_->SetDcd(false);
    Result(kNoCarrier, "NO CARRIER");
  }
}

void HayesModem::DialConnected(int64_t now_ms) {
  // An outcome that arrives after the dial was aborted or timed out is ignored.
  if (state_ != State::kDialing) return;
  dial_deadline_ = -1;
  Connect(now_ms);
}

void HayesModem::DialFailed(DialOutcome why) {
  if (state_ != State::kDialing) return;
  a_->EndCall();
  state_ = State::kIdle;
  dial_deadline_ = -1;
  switch (why) {
    case DialOutcome::kBusy: return Result(kBusy, "BUSY");
    case DialOutcome::kNoDialtone: return Result(kNoDialtone, "NO DIALTONE");
    case DialOutcome::kNoAnswer: return Result(kNoAnswer, "NO ANSWER");
    default: return Result(kNoCarrier, "NO CARRIER");
  }
}

void HayesModem::FromCall(const std::string& bytes) {
  if (state_ == State::kOnline) a_->ToPort(bytes);
  // In command mode and while ringing the caller's bytes go nowhere.
}

void HayesModem::SetDtr(bool on) {
  bool was = dtr_;
  dtr_ = on;
  // Dropping DTR hangs up a call or a dial (&D2); a ringing call rings on.
  if (was && !on && state_ != State::kIdle && state_ != State::kRinging) Hangup();
}

void HayesModem::Tick(int64_t now_ms) {
  if (state_ == State::kRinging && next_ring_ >= 0 && now_ms >= next_ring_) Ring(now_ms);
  if (state_ == State::kDialing && dial_deadline_ >= 0 && now_ms >= dial_deadline_)
    DialFailed(DialOutcome::kNoCarrier);
  if (state_ == State::kOnline && escape_at_ >= 0 && now_ms >= escape_at_) {
    // If the third '+' came at 5000 ms with a 1000 ms guard, the escape happens at 6000 ms; a byte
    // in between would have cleared escape_at_. The call itself stays up, with DCD on, until ATH
    // or ATO.
    if (now_ms - last_data_ms_ >= GuardMs() && plus_count_ == 3) {
      state_ = State::kOnlineCommand;
      Result(kOk, "OK");
    }
    escape_at_ = -1;
    plus_count_ = 0;
  }
}

// Only the timer of the current state counts, matching the checks in Tick, and -1 marks a timer
// that is not set.
int64_t HayesModem::NextDeadline() const {
  int64_t next = -1;
  auto take = [&next](int64_t t) {
    if (t >= 0 && (next < 0 || t < next)) next = t;
  };
  if (state_ == State::kRinging) take(next_ring_);
  if (state_ == State::kDialing) take(dial_deadline_);
  if (state_ == State::kOnline) take(escape_at_);
  return next;
}

}  // namespace quorim::vmodem
