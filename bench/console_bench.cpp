// The local console's hot paths: every byte a caller sees is also shown
// locally, so CP437 conversion and ANSI stripping run on all of it.
#include <string>

#include <benchmark/benchmark.h>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/keys.h"

namespace {

// A screenful of a typical ANSI menu: colour changes, box lines, text.
std::string MenuScreen() {
  std::string s;
  for (int row = 0; row < 25; ++row) {
    s += "\x1b[0;1;33;44m\xBA\x1b[0;37;40m ";
    s += "[" + std::to_string(row) + "] Message areas, files and doors ";
    s += std::string(20, '\xCD');
    s += "\x1b[0;1;36;40m\xBA\r\n";
  }
  return s;
}

void BM_Cp437ToUtf8(benchmark::State& state) {
  const std::string screen = MenuScreen();
  for (auto _ : state) benchmark::DoNotOptimize(quorim::Cp437ToUtf8(screen));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * screen.size()));
}
BENCHMARK(BM_Cp437ToUtf8);

void BM_RemoveAnsiSequences(benchmark::State& state) {
  const std::string screen = MenuScreen();
  for (auto _ : state) benchmark::DoNotOptimize(quorim::RemoveAnsiSequences(screen));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * screen.size()));
}
BENCHMARK(BM_RemoveAnsiSequences);

void BM_DecodeKeys(benchmark::State& state) {
  std::string typed;
  for (int i = 0; i < 100; ++i) typed += "hello\x1bOP\x1b[15;5~\x1b[A\xc3\xa9\r";
  for (auto _ : state) benchmark::DoNotOptimize(quorim::DecodeKeys(typed));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * typed.size()));
}
BENCHMARK(BM_DecodeKeys);

}  // namespace
