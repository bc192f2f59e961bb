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
// Each unit that keeps process-wide state declares its step once, at the end
// of its source file (see IE_STARTUP_UNIT below); this library never links
// upward. The declarations fill their slots before any ordinary static
// initialisation runs, and the library starts only once every declared unit
// has initialised its own globals, so the steps run in this order on
// constructed state whatever order the linker gives the files.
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
// Fills (or, with two nulls, empties) a slot. Into a started library a step
// is started at once, which keeps the order only while no later step has
// run: a step that would run out of its order raises EInvalidOperation and
// leaves the slot as it was.
void RegisterStartupStep(TIEStartupSlot slot, TIEStartupProc init, TIEStartupProc final);

// ---- Units ----
//
// A unit declares its step once, at the end of its source file, after every
// global its steps touch:
//
//   IE_STARTUP_UNIT(iessProcTables, InitProcTables, FreeProcTables);
//
// and a file whose globals another unit's step writes ends with
//
//   IE_STARTUP_STATE();
//
// Each declaration is two objects. The first has an early initialisation
// priority, so it runs before any ordinary static initialiser of the program
// whatever the link order: it fills the slot and counts the unit as pending.
// The second is an ordinary one that runs once the file's own globals exist:
// it marks the unit ready, and the last one ready (or this library's own,
// whichever comes last) starts the library. At exit the first of them to be
// destroyed stops it, before any of those files' globals are destroyed.

class TIEStartupUnitPending {
 public:
  TIEStartupUnitPending(TIEStartupSlot slot, TIEStartupProc init, TIEStartupProc final);
  TIEStartupUnitPending();
};

class TIEStartupUnitReady {
 public:
  TIEStartupUnitReady();
  ~TIEStartupUnitReady();
  TIEStartupUnitReady(const TIEStartupUnitReady&) = delete;
  TIEStartupUnitReady& operator=(const TIEStartupUnitReady&) = delete;
};

// Whether the units have started the library (and not yet stopped it).
bool StartupUnitsStarted();

#define IE_STARTUP_PRIORITY 200
#define IE_STARTUP_JOIN2(a, b) a##b
#define IE_STARTUP_JOIN(a, b) IE_STARTUP_JOIN2(a, b)
#define IE_STARTUP_UNIT(slot, init, final)                                            \
  [[gnu::init_priority(IE_STARTUP_PRIORITY)]] static ::imaging::TIEStartupUnitPending \
      IE_STARTUP_JOIN(ieStartupPending, __LINE__){slot, init, final};                 \
  static ::imaging::TIEStartupUnitReady IE_STARTUP_JOIN(ieStartupReady, __LINE__)
#define IE_STARTUP_STATE()                                                            \
  [[gnu::init_priority(IE_STARTUP_PRIORITY)]] static ::imaging::TIEStartupUnitPending \
      IE_STARTUP_JOIN(ieStartupPending, __LINE__);                                    \
  static ::imaging::TIEStartupUnitReady IE_STARTUP_JOIN(ieStartupReady, __LINE__)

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
