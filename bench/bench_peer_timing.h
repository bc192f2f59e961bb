// How the benchmarks that the peer scripts (bench/*-peers.sh) set beside
// other programs are timed: wall time in milliseconds, with the processor
// time of the whole process beside it. On one pinned core the processor
// time is the work alone, without the waits for the core that other
// programs on a shared machine cause; the peers' harnesses report the same
// two figures.
#pragma once

#include <benchmark/benchmark.h>

namespace benchtiming {

inline void PeerTimed(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
}

}  // namespace benchtiming
