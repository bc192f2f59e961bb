// The image library's shared start-up and shut-down, its library-wide
// settings, the processor core count and the thread pool.
//
// The start-up runs these steps in this order; the shut-down runs their
// counterparts in exactly the reverse order:
//
//    1. canvas unit                  slot iessCanvas        (views)
//    2. gray weights, preview layout SetDefaultGrayWeights  (here)
//    3. library-wide settings        InitLibraryGlobals     (here)
//    4. JPEG 2000 unit               slot iessJpeg2000      (formats)
//    5. vector view unit             slot iessVect          (views)
//    6. input/output unit            slot iessImageIO       (io)
//    7. processing tables            slot iessProcTables    (processing)
//    8. image view unit              slot iessImageView     (views)
//    9. CCITT decoding trees         slot iessCcitt         (formats)
//   10. text control unit            slot iessTextControl   (views)
//   11. preset pictures              slot iessPresetImages  (io)
//
// The units above this one take their place by filling their slot with
// RegisterStartupStep from their own static initialisation, so this library
// never links upward. Static initialisation order across files is not fixed:
// a unit that registers after the start-up has already run is started at
// once; its shut-down still runs in its own place of the reverse order.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace imaging {

enum TIEStartupSlot : int {
  iessCanvas = 0,
  iessJpeg2000,
  iessVect,
  iessImageIO,
  iessProcTables,
  iessImageView,
  iessCcitt,
  iessTextControl,
  iessPresetImages,
  iessSlotCount
};

using TIEStartupProc = void (*)();
// Fills (or, with two nulls, empties) a slot.
void RegisterStartupStep(TIEStartupSlot slot, TIEStartupProc init, TIEStartupProc final);

// Reference counted: the first call starts everything, the last matching
// LibraryStaticFinal stops everything. A step that raises stops the sequence
// and the exception reaches the caller; the count stays 0.
void LibraryStaticInit();
void LibraryStaticFinal();
int LibraryStartupCount();

void SetDefaultGrayWeights();
void InitLibraryGlobals();
void FreeLibraryGlobals();
void BuildCosineRamp();

// ---- Library-wide settings (written only by the start-up) ----
extern int GrayWeightRed, GrayWeightGreen, GrayWeightBlue;  // percent: 21, 71, 8
extern uint8_t PreviewLayout;                               // save-preview dialog layout
extern int ProcessorCoreCountCache;                         // -1 until known
extern uint8_t WindowsVersionCode;                          // 9: "any other system"
extern bool IsNTFamily;                                     // wide-character file calls
extern void (*CenterWindowHook)(void* window);  // replaces CenterWindowOnMonitor when set
extern int64_t MemoryThresholdOverride;         // -1: threshold from the memory size
extern bool FileFallbackEnabled;
extern bool RowBlocksEnabled;
extern void* ColorManagementHandle;  // loaded by the ICC code on first use
extern int32_t CosineRamp[256];
// Folder for temporary picture files; empty means the system's.
extern std::string IETempFolder;

// Physical processor cores (not hardware threads) this process may run on,
// computed once per start-up; 1 when the system does not tell.
int GetProcessorCoreCount();

// Runs workers on their own threads and waits for them. A worker's exception
// is kept and the first one is raised again by WaitAll once every worker has
// finished, so no thread is left running behind it.
class TIEThreadPool {
 public:
  TIEThreadPool() = default;
  ~TIEThreadPool();
  TIEThreadPool(const TIEThreadPool&) = delete;
  TIEThreadPool& operator=(const TIEThreadPool&) = delete;

  void Add(std::function<void()> work);
  void WaitAll();
  int Count() const { return static_cast<int>(threads_.size()); }

 private:
  struct Worker {
    std::thread thread;
    std::exception_ptr error;
  };
  std::vector<std::unique_ptr<Worker>> threads_;
};

}  // namespace imaging
