// The first bytes of a call come from whatever dialled in. Any stream (the
// first byte picks the settings) ends the detection within its passes,
// hands the line to at most one program, says kTakenOver exactly when one
// ran, and reads no more than the dispatch needs.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/context/channel_context.h"
#include "common/records/password_store.h"
#include "common/services/locks.h"
#include "common/terminal/caller_output.h"
#include "common/terminal/key_input.h"
#include "node/caller_session.h"
#include "node/network_detect.h"
#include "platform/clock.h"
#include "platform/memory_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorim;
  using namespace quorim::node;
  if (size == 0) return 0;
  static TestClock clock;
  static ScopedTestClock scoped(&clock);
  ChannelContext ctx;
  ctx.channel = 1;
  ctx.localMode = 0;
  ctx.mainConfig.detectFidoCallers = data[0] & 1;
  ctx.mainConfig.directLink = (data[0] >> 1) & 1;
  ctx.mainConfig.liveLinkAllowed = (data[0] >> 2) & 1;
  ctx.networkCount = static_cast<int16_t>((data[0] >> 3) & 7);
  const std::string stream(reinterpret_cast<const char*>(data + 1), size - 1);
  MemoryLinePair pair = MemoryLinePair::Make();
  MemoryLine* far = pair.b.get();
  ctx.serialHandle = std::move(pair.a);
  far->Write(stream);
  CallerOutput out(ctx, nullptr);
  KeyInput keys(nullptr, out);
  SharedLocks locks("/nonexistent/", 1);
  PasswordStore store("/nonexistent/");
  CallerSession s(ctx, out, keys, locks, store);
  int programs = 0;
  int packets = 0;
  DetectSeams seams;
  seams.runChain = [&](CallerSession&, const std::string& command) {
    ++programs;
    if (command.empty() || command[0] != 'T') __builtin_trap();
    return 0;
  };
  seams.clientPacket = [&](CallerSession&) { ++packets; };
  const DetectOutcome outcome = DetectNetworkCaller(s, seams);
  if (programs + packets > 1) __builtin_trap();
  if ((outcome == DetectOutcome::kTakenOver) != (programs == 1)) __builtin_trap();
  if (outcome == DetectOutcome::kClientLoggedIn) __builtin_trap();  // the stub logs nobody in
  // Bytes read, NULs aside: the passes, one ESC, the last byte and 201's number.
  const size_t unread = static_cast<size_t>(ctx.serialHandle->InputWaiting());
  size_t read = 0;
  for (size_t i = 0; i < stream.size() - unread; ++i) {
    if (stream[i] != 0) ++read;
  }
  if (read > static_cast<size_t>(kDetectionPasses) + 3) __builtin_trap();
  return 0;
}
