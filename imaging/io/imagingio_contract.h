// The one calling contract of readers, writers and content tests: the
// progress record with its abort flag and the three function shapes that the
// format registry stores.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/Classes.h"

namespace imaging {

class TIEBitmap;
class TIOParamsVals;

// Sender, percentage.
using TIEProgressEvent = std::function<void(platform::TObject* sender, int per)>;

// Built by the caller for every call. The caller fills OnProgress, Sender and
// AbortFlag; the callee keeps its own counters in the other fields.
struct TIEProgressRecord {
  TIEProgressEvent OnProgress;
  platform::TObject* Sender = nullptr;
  int32_t Value = 0;
  int32_t Total = 0;
  double Step = 0;
  double Step2 = 0;
  bool* AbortFlag = nullptr;  // never null while a callee runs

  // The flag may be raised by another thread (a caller cancelling a worker
  // thread's load), so it is read and raised as an atomic.
  bool Aborted() const {
    return AbortFlag && std::atomic_ref<bool>(*AbortFlag).load(std::memory_order_relaxed);
  }
  void Abort() { std::atomic_ref<bool>(*AbortFlag).store(true, std::memory_order_relaxed); }
};

// Reports that Unit units of the callee's work are done when the percentage
// differs from the last one reported (kept in Value) and is below 100, then
// answers whether to stop.
bool IEProgressStep(TIEProgressRecord& progress, int unit);
// Sets Step for N units of work and forgets the last percentage reported.
void IEProgressBegin(TIEProgressRecord& progress, int units);
// Reports a percentage as it is, for work of a few uneven steps.
inline void IEProgressReport(TIEProgressRecord& progress, int percent) {
  if (progress.OnProgress) progress.OnProgress(progress.Sender, percent);
}

// Reader: Stream from its current position into Bitmap (may be null with
// ParamsOnly) and Params. Failure is reported through the abort flag.
using TIEReadFunction = void (*)(platform::TStream& stream, TIEBitmap* bitmap,
                                 TIOParamsVals& params, TIEProgressRecord& progress,
                                 bool paramsOnly);
// Writer: one complete picture at the stream's current position.
using TIEWriteFunction = void (*)(platform::TStream& stream, TIEBitmap* bitmap,
                                  TIOParamsVals& params, TIEProgressRecord& progress);
// Content test: reads a few bytes, answers, and leaves the position where it was.
using TIETryFunction = bool (*)(platform::TStream& stream, int fileType);

}  // namespace imaging
