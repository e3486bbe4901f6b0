#include "node/network_detect.h"

#include "common/base/numbers.h"
#include "common/base/text_util.h"
#include "node/chain_command.h"
#include "node/node_startup.h"  // kVersionText
#include "platform/clock.h"

namespace quorim::node {

namespace {

constexpr int kEsc = 27;
constexpr int kClientSyn = 22;
constexpr int kTsync = 174;
constexpr int kYooHoo = 241;
constexpr int kLiveLink = 204;
constexpr int kDirectMail = 202;
constexpr int kOwnNetwork = 201;
constexpr int kFidoNetwork = 4;  // the FidoNet programs' network number

// Network n's name for the activity text; the program's name when the
// network list has none.
std::string ActivityOf(const ChannelContext& ctx, int n, const char* program) {
  if (n >= 0 && static_cast<size_t>(n) < ctx.networkNames.size()) {
    std::string name(Trim(ctx.networkNames[static_cast<size_t>(n)]));
    if (!name.empty()) return name;
  }
  return program;
}

void SendEmsiRequest(Line& line) { line.Write(std::string(kEmsiRequest) + "\r"); }

// A line of text that reads no key (PrintLine looks for an abort key): the
// first bytes from the far end belong to the detection.
void TextLine(CallerSession& s, const std::string& text) {
  s.out.PrintText(text);
  s.out.PrintNewLine();
}

}  // namespace

int WaitForModemByte(Line& line) {
  const int64_t start = Clock().MonotonicMs();
  for (;;) {
    const int64_t left = kModemByteWaitMs - (Clock().MonotonicMs() - start);
    if (left <= 0) return 0;
    const int b = line.ReadByte(left);
    if (b < 0) return 0;  // silence, or the carrier is gone
    if (b != 0) return b;
  }
}

void ShowConnectBanner(CallerSession& s) {
  const ChannelContext& ctx = s.ctx;
  s.out.PrintNewLine();
  TextLine(s, "Connected @" + FormatIntegerSigned(ctx.connectSpeed) + " to " +
                  std::string(TrimRight(ctx.mainConfig.systemName)) + " on line" +
                  FormatIntegerSigned(ctx.channel));
  s.out.PrintNewLine();
  TextLine(s, std::string("Quorim ") + kVersionText + " for Linux");
  TextLine(s, "Multi-User Multi-Network Graphical Bulletin Board System");
  s.out.PrintNewLine();
}

std::string NetworkCommand(const std::string& program, int channel, const std::string& args) {
  return program + FormatIntegerSigned(channel) + " " + args;
}

DetectOutcome DetectNetworkCaller(CallerSession& s, const DetectSeams& seams) {
  ChannelContext& ctx = s.ctx;
  if (!ctx.serialHandle) return DetectOutcome::kLoginGoesOn;
  Line& line = *ctx.serialHandle;
  const bool fido = ctx.mainConfig.detectFidoCallers != 0;

  // The line goes to program: activity first, then the chain command. A
  // program that could not start is logged by the chain command; the call
  // ends either way, since whoever announced a mailer is no person at a
  // login prompt.
  auto handOver = [&](const std::string& activity, const std::string& program, const std::string& args) {
    if (seams.setActivity) seams.setActivity(activity);
    const std::string command = NetworkCommand(program, ctx.channel, args);
    if (seams.runChain) {
      seams.runChain(s, command);
    } else {
      RunChainCommand(s, command);
    }
    return DetectOutcome::kTakenOver;
  };

  s.out.PrintNewLine();
  TextLine(s, "Network Detection Phase");
  TextLine(s, "Press [Esc] Twice or wait for BBS.");
  line.Write(std::string("\xF8\xF8"));
  if (fido) {
    s.out.PrintNewLine();
    SendEmsiRequest(line);
  }

  int escapes = 0;
  for (int pass = 0; pass < kDetectionPasses;) {
    const int b = WaitForModemByte(line);
    switch (b) {
      case 0:
        return DetectOutcome::kLoginGoesOn;
      case kEsc:
        if (++escapes >= 2) return DetectOutcome::kLoginGoesOn;
        continue;  // an ESC uses up no pass
      case kClientSyn:
        if (!seams.clientPacket) return DetectOutcome::kLoginGoesOn;
        seams.clientPacket(s);
        return ctx.userNumber > 0 ? DetectOutcome::kClientLoggedIn : DetectOutcome::kLoginGoesOn;
      case '*':
      case kTsync:
      case kYooHoo: {
        if (!fido) return DetectOutcome::kLoginGoesOn;
        const char* what = b == '*'      ? "EMSI Detected"
                           : b == kTsync ? "FTS-0001 (TSYNC) Detected"
                                         : "FTS-0006 (YOOHOO) Detected";
        const char* mode = b == '*' ? "/HOST" : b == kTsync ? "/TSYNCH" : "/YOOHOO";
        s.Log(what);
        return handOver(ActivityOf(ctx, kFidoNetwork, "TFIDO"), "TFIDO",
                        std::string(mode) + " NETWORKID=" + FormatInteger(kFidoNetwork));
      }
      case kLiveLink:
        if (ctx.mainConfig.liveLinkAllowed == 0) {
          s.Log("Live link call refused (liveLinkAllowed is 0)");
          return DetectOutcome::kLoginGoesOn;
        }
        return handOver("TLive", "TLV", "/HOST");
      case kDirectMail:
        if (ctx.mainConfig.directLink == 0) return DetectOutcome::kLoginGoesOn;
        return handOver("DirectLink", "TDM", "/DIRECTIN");
      case kOwnNetwork: {
        int n = WaitForModemByte(line);
        if (n == kOwnNetwork || n == 0) n = 1;
        if (n < 1 || n > ctx.networkCount) return DetectOutcome::kLoginGoesOn;
        return handOver(ActivityOf(ctx, n, "TNET"), "TNET", "/HOST NETWORKID=" + FormatInteger(n));
      }
      default:
        if (b == '\r') SendEmsiRequest(line);
        ++pass;
        break;
    }
  }
  return DetectOutcome::kLoginGoesOn;
}

}  // namespace quorim::node
