#include "imaging/core/ieutils_Startup.h"

#include <dirent.h>
#include <sched.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <numbers>
#include <set>
#include <utility>

#include "imaging/core/iedefs_Messages.h"
#include "imaging/core/ieutils_Lab.h"
#include "platform/SysUtils.h"

namespace imaging {

// ---- Settings ----

int GrayWeightRed = 21, GrayWeightGreen = 71, GrayWeightBlue = 8;
uint8_t PreviewLayout = 0;
int ProcessorCoreCountCache = -1;
uint8_t WindowsVersionCode = 9;
bool IsNTFamily = true;
void (*CenterWindowHook)(void* window) = nullptr;
int64_t MemoryThresholdOverride = -1;
bool FileFallbackEnabled = true;
bool RowBlocksEnabled = true;
void* ColorManagementHandle = nullptr;
int32_t CosineRamp[256] = {};
std::string IETempFolder;

// ---- Start-up state ----
//
// All of it is constant-initialised, so units may register from their own
// static initialisation whatever order the files are initialised in.

namespace {

struct Slot {
  TIEStartupProc init = nullptr;
  TIEStartupProc final = nullptr;
  bool started = false;
};

constinit Slot gSlots[iessSlotCount] = {};
constinit int gCount = 0;
constinit bool gStarted = false;  // every step has run and not yet been undone
std::mutex gLock;                 // constexpr constructor: usable before main

void RunSlot(TIEStartupSlot s) {
  Slot& slot = gSlots[s];
  if (slot.init && !slot.started) slot.init();
  slot.started = true;
}

void FinalSlot(TIEStartupSlot s) {
  Slot& slot = gSlots[s];
  if (slot.started && slot.final) slot.final();
  slot.started = false;
}

}  // namespace

void RegisterStartupStep(TIEStartupSlot slot, TIEStartupProc init, TIEStartupProc final) {
  if (slot < 0 || slot >= iessSlotCount) return;
  std::lock_guard<std::mutex> guard(gLock);
  if (gStarted && init) {
    for (int later = slot + 1; later < iessSlotCount; ++later)
      if (gSlots[later].started && gSlots[later].init)
        throw platform::EInvalidOperation(
            "An image library unit cannot start after a unit that follows it has started");
  }
  Slot& s = gSlots[slot];
  if (gStarted && s.started && s.final && !init) s.final();  // emptied while running
  s.init = init;
  s.final = final;
  s.started = false;
  if (gStarted && init) {
    init();
    s.started = true;
  }
}

void LibraryStaticInit() {
  std::lock_guard<std::mutex> guard(gLock);
  if (gCount == 0) {
    RunSlot(iessCanvas);
    SetDefaultGrayWeights();
    InitLibraryGlobals();
    RunSlot(iessJpeg2000);
    RunSlot(iessVect);
    RunSlot(iessImageIO);
    RunSlot(iessProcTables);
    RunSlot(iessImageView);
    RunSlot(iessCcitt);
    RunSlot(iessTextControl);
    RunSlot(iessPresetImages);
    gStarted = true;
  }
  ++gCount;
}

void LibraryStaticFinal() {
  std::lock_guard<std::mutex> guard(gLock);
  if (gCount == 0) return;
  if (--gCount > 0) return;
  gStarted = false;
  FinalSlot(iessPresetImages);
  FinalSlot(iessTextControl);
  FinalSlot(iessCcitt);
  FinalSlot(iessImageView);
  FinalSlot(iessProcTables);
  FinalSlot(iessImageIO);
  FinalSlot(iessVect);
  FinalSlot(iessJpeg2000);
  FreeLibraryGlobals();
  // the gray weights have nothing to undo
  FinalSlot(iessCanvas);
}

int LibraryStartupCount() {
  std::lock_guard<std::mutex> guard(gLock);
  return gCount;
}

void SetDefaultGrayWeights() {
  GrayWeightRed = 21;
  GrayWeightGreen = 71;
  GrayWeightBlue = 8;
  PreviewLayout = 0;
}

void InitLibraryGlobals() {
  ProcessorCoreCountCache = -1;
  WindowsVersionCode = GetWindowsVersionCode();
  IsNTFamily = WindowsVersionCode > 2;
  FillLocalizedMessages();
  CenterWindowHook = nullptr;
  MemoryThresholdOverride = -1;
  FileFallbackEnabled = true;
  RowBlocksEnabled = true;
  ColorManagementHandle = nullptr;
  BuildCosineRamp();
}

void FreeLibraryGlobals() {
  // The ICC code owns what the handle stands for and releases it itself;
  // here it is only forgotten.
  ColorManagementHandle = nullptr;
}

void BuildCosineRamp() {
  for (int i = 0; i < 256; ++i)
    CosineRamp[i] = static_cast<int32_t>(
        std::nearbyint(64.0L - std::cos(i * std::numbers::pi_v<long double> / 255.0L) * 64.0L));
}

// ---- Core count ----

namespace {

// Distinct (package, core) pairs among the processors this process may use.
int CountPhysicalCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  std::set<std::pair<int, int>> cores;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    auto readInt = [cpu](const char* name) {
      char path[128];
      std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu%d/topology/%s", cpu, name);
      FILE* f = std::fopen(path, "r");
      if (!f) return -1;
      int v = -1;
      if (std::fscanf(f, "%d", &v) != 1) v = -1;
      std::fclose(f);
      return v;
    };
    const int core = readInt("core_id"), package = readInt("physical_package_id");
    // Without topology each processor counts as a core of its own.
    cores.insert(core < 0 ? std::make_pair(-1, cpu) : std::make_pair(package, core));
  }
  return static_cast<int>(cores.size());
}

}  // namespace

int GetProcessorCoreCount() {
  // The workers of several pictures may ask at once: the count is read and
  // stored whole, and one of them counting again costs nothing but the time.
  std::atomic_ref<int> cache(ProcessorCoreCountCache);
  const int known = cache.load(std::memory_order_relaxed);
  if (known != -1) return known;
  const int n = CountPhysicalCores();
  const int count = n > 0 ? n : 1;
  cache.store(count, std::memory_order_relaxed);
  return count;
}

// ---- Thread pool ----

TIEThreadPool::~TIEThreadPool() {
  try {
    WaitAll();
  } catch (...) {
    // A destructor cannot raise; the caller that wanted the error calls WaitAll.
  }
}

void TIEThreadPool::Add(std::function<void()> work) {
  auto w = std::make_unique<Worker>();
  Worker* raw = w.get();
  threads_.push_back(std::move(w));
  try {
    raw->thread = std::thread([raw, work = std::move(work)] {
      try {
        work();
      } catch (...) {
        raw->error = std::current_exception();
      }
    });
  } catch (...) {
    threads_.pop_back();
    throw;
  }
}

void TIEThreadPool::WaitAll() {
  std::exception_ptr first;
  for (auto& w : threads_) {
    if (w->thread.joinable()) w->thread.join();
    if (w->error && !first) first = w->error;
  }
  threads_.clear();
  if (first) std::rethrow_exception(first);
}

// ---- Units ----

namespace {

constinit int gUnitsPending = 0;
constinit bool gUnitsStarted = false;
constinit bool gUnitsStopped = false;

}  // namespace

TIEStartupUnitPending::TIEStartupUnitPending(TIEStartupSlot slot, TIEStartupProc init,
                                             TIEStartupProc final) {
  RegisterStartupStep(slot, init, final);
  std::lock_guard<std::mutex> guard(gLock);
  ++gUnitsPending;
}

TIEStartupUnitPending::TIEStartupUnitPending() {
  std::lock_guard<std::mutex> guard(gLock);
  ++gUnitsPending;
}

TIEStartupUnitReady::TIEStartupUnitReady() {
  bool start = false;
  {
    std::lock_guard<std::mutex> guard(gLock);
    start = --gUnitsPending == 0 && !gUnitsStarted;
    if (start) gUnitsStarted = true;
  }
  if (start) LibraryStaticInit();
}

TIEStartupUnitReady::~TIEStartupUnitReady() {
  bool stop = false;
  {
    std::lock_guard<std::mutex> guard(gLock);
    stop = gUnitsStarted && !gUnitsStopped;
    if (stop) gUnitsStopped = true;
  }
  if (stop) LibraryStaticFinal();
}

bool StartupUnitsStarted() {
  std::lock_guard<std::mutex> guard(gLock);
  return gUnitsStarted && !gUnitsStopped;
}

// ---- Unit initialisation of ieutils ----
//
// The library starts while the process loads and stops at exit. This file
// defines the settings every unit reads, so any program that uses the
// library links it and its declaration.

IE_STARTUP_STATE();

}  // namespace imaging
