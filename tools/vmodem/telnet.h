// Telnet for the virtual modem's calls: option negotiation (binary, echo,
// suppress-go-ahead; everything else refused) and IAC escaping both ways,
// so 8-bit transfers pass unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorim::vmodem {

inline constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251,
                         kSb = 250, kSe = 240;
inline constexpr uint8_t kOptBinary = 0, kOptEcho = 1, kOptSga = 3;

class TelnetCodec {
 public:
  // server: we answered the call (we echo); otherwise we dialled out.
  explicit TelnetCodec(bool server);

  // The opening offers of the answering side: WILL ECHO, WILL SGA, DO SGA,
  // WILL BINARY, DO BINARY. Empty for the dialling side, which only answers.
  std::string Greeting();

  // Takes bytes from the network; appends the data for the port to *data
  // and the negotiation answers to send back to *reply. Any byte sequence
  // is accepted; a command split across calls is completed by the next.
  void Decode(const uint8_t* in, size_t n, std::string* data, std::string* reply);

  // Data for the network: IAC doubled; a CR gets a NUL after it unless the
  // far side agreed to receive binary.
  std::string Encode(const uint8_t* in, size_t n) const;
  std::string Encode(const std::string& s) const {
    return Encode(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  }

  bool we_binary() const { return us_[kOptBinary]; }
  bool they_binary() const { return him_[kOptBinary]; }

 private:
  bool AcceptUs(uint8_t opt) const;
  bool AcceptHim(uint8_t opt) const;
  void Negotiate(uint8_t verb, uint8_t opt, std::string* reply);

  enum State { kData, kGotIac, kGotVerb, kInSb, kInSbIac, kGotCr };
  bool server_;
  State state_ = kData;
  uint8_t verb_ = 0;
  bool us_[256] = {};         // options in effect on our side
  bool him_[256] = {};        // options in effect on their side
  bool asked_us_[256] = {};   // we sent WILL and wait for DO/DONT
  bool asked_him_[256] = {};  // we sent DO and wait for WILL/WONT
};

}  // namespace quorim::vmodem
