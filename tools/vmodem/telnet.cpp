/*
 * Converts between a call's telnet stream and plain bytes. Decode is a state machine fed byte by
 * byte; its state outlives the call, so a sequence split between two reads is still understood. It
 * hands option requests to Negotiate, which updates the options in effect on each side and writes
 * any answers to reply. Those options in turn decide whether Decode and Encode treat a bare CR
 * specially.
 */
#include "tools/vmodem/telnet.h"

namespace quorim::vmodem {

namespace {
void Put3(std::string* out, uint8_t verb, uint8_t opt) {
  out->push_back(static_cast<char>(kIac));
  out->push_back(static_cast<char>(verb));
  out->push_back(static_cast<char>(opt));
}
}  // namespace

TelnetCodec::TelnetCodec(bool server) : server_(server) {}

// Echo is accepted in one direction only: the server side may echo, the calling side may not.
bool TelnetCodec::AcceptUs(uint8_t opt) const {
  return opt == kOptBinary || opt == kOptSga || (server_ && opt == kOptEcho);
}

bool TelnetCodec::AcceptHim(uint8_t opt) const {
  return opt == kOptBinary || opt == kOptSga || (!server_ && opt == kOptEcho);
}

// The opening offers of the answering side: WILL for all three options and DO for all but echo, 15
// bytes in total. Each is marked as asked, so that the reply to it is not answered again.
std::string TelnetCodec::Greeting() {
  std::string out;
  if (!server_) return out;
  for (uint8_t opt : {kOptEcho, kOptSga, kOptBinary}) {
    Put3(&out, kWill, opt);
    asked_us_[opt] = true;
    if (opt != kOptEcho) {
      Put3(&out, kDo, opt);
      asked_him_[opt] = true;
    }
  }
  return out;
}

// Answers so that no option is ever argued about twice: a request that
// matches the state in effect, or answers our own request, gets no reply.
void TelnetCodec::Negotiate(uint8_t verb, uint8_t opt, std::string* reply) {
  switch (verb) {
    case kWill:
      if (AcceptHim(opt)) {
        if (!him_[opt]) {
          him_[opt] = true;
          // For example, an unprompted WILL for SGA is answered with DO, but after Greeting has
          // sent DO the same WILL is taken as the reply and gets none.
          if (!asked_him_[opt]) Put3(reply, kDo, opt);
        }
      } else if (!asked_him_[opt]) {
        Put3(reply, kDont, opt);
      }
      asked_him_[opt] = false;
      break;
    case kWont:
      if (him_[opt]) {
        him_[opt] = false;
        if (!asked_him_[opt]) Put3(reply, kDont, opt);
      }
      asked_him_[opt] = false;
      break;
    case kDo:
      if (AcceptUs(opt)) {
        if (!us_[opt]) {
          us_[opt] = true;
          if (!asked_us_[opt]) Put3(reply, kWill, opt);
        }
      } else if (!asked_us_[opt]) {
        Put3(reply, kWont, opt);
      }
      asked_us_[opt] = false;
      break;
    case kDont:
      if (us_[opt]) {
        us_[opt] = false;
        if (!asked_us_[opt]) Put3(reply, kWont, opt);
      }
      asked_us_[opt] = false;
      break;
  }
}

void TelnetCodec::Decode(const uint8_t* in, size_t n, std::string* data, std::string* reply) {
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = in[i];
    switch (state_) {
      case kGotCr:
        state_ = kData;
        // A CR NUL from a side that does not send binary stands for CR.
        if (b == 0) break;
        // Any other byte after a CR is ordinary input, and may itself be an IAC or another CR.
        [[fallthrough]];
      case kData:
        if (b == kIac) {
          state_ = kGotIac;
        } else {
          data->push_back(static_cast<char>(b));
          if (b == '\r' && !him_[kOptBinary]) state_ = kGotCr;
        }
        break;
      case kGotIac:
        if (b == kIac) {
          data->push_back(static_cast<char>(kIac));
          state_ = kData;
        } else if (b >= kWill && b <= kDont) {
          // Kept in a member because the option byte may only arrive with the next block.
          verb_ = b;
          state_ = kGotVerb;
        } else if (b == kSb) {
          state_ = kInSb;
        } else {
          state_ = kData;  // NOP, GA, AYT and the like carry no data
        }
        break;
      case kGotVerb:
        Negotiate(verb_, b, reply);
        state_ = kData;
        break;
      case kInSb:
        // The contents of a subnegotiation are skipped; only IAC SE ends it, so a doubled IAC
        // inside does not.
        if (b == kIac) state_ = kInSbIac;
        break;
      case kInSbIac:
        state_ = b == kSe ? kData : kInSb;
        break;
    }
  }
}

// Doubles each IAC and, unless our side sends binary, follows a CR with NUL when no LF comes next:
// "a\rb" becomes a, CR, NUL, b. A CR at the end of the block gets the NUL too, as the next byte is
// not known yet.
std::string TelnetCodec::Encode(const uint8_t* in, size_t n) const {
  std::string out;
  out.reserve(n + n / 16);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(static_cast<char>(in[i]));
    if (in[i] == kIac) out.push_back(static_cast<char>(kIac));
    else if (in[i] == '\r' && !us_[kOptBinary] && (i + 1 == n || in[i + 1] != '\n'))
      out.push_back('\0');
  }
  return out;
}

}  // namespace quorim::vmodem
