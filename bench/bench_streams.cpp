/*
 * Measures memory stream throughput, with each iteration's timing including the stream's
 * construction and destruction.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/Classes.h"

// Writing and reading back a memory stream in 4 KiB blocks.
static void BM_MemoryStreamRoundTrip(benchmark::State& state) {
  std::vector<uint8_t> block(4096, 0x5A);
  const int64_t blocks = state.range(0);
  for (auto _ : state) {
    platform::TMemoryStream s;
    for (int64_t i = 0; i < blocks; ++i) s.WriteBuffer(block.data(), 4096);
    // The writes leave the position at the end, so rewind before reading.
    s.SetPosition(0);
    for (int64_t i = 0; i < blocks; ++i) s.ReadBuffer(block.data(), 4096);
    benchmark::DoNotOptimize(block.data());
  }
  // Bytes written and read back count once: 256 blocks give 1 MiB per iteration.
  state.SetBytesProcessed(state.iterations() * blocks * 4096);
}
BENCHMARK(BM_MemoryStreamRoundTrip)->Arg(256);
