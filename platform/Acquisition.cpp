/*
 * Keeps two replaceable hooks, a maker of image-device managers and a table of window functions,
 * and forwards each call to what is installed, with a built-in answer where nothing is.
 */
#include "platform/Acquisition.h"

#include <dlfcn.h>

#include <mutex>

#include "platform/Scanner.h"

namespace platform {

namespace {
std::mutex makerLock;
TWiaDevMgrMaker& Maker() {
  static TWiaDevMgrMaker maker;
  return maker;
}

TWindowFunctions windows;
}  // namespace

std::unique_ptr<IWiaDevMgr> CreateWiaDevMgr() {
  TWiaDevMgrMaker maker;
  {
    // The lock covers only the copy, so the maker runs unlocked and may itself call
    // SetWiaDevMgrMaker without deadlock.
    std::lock_guard<std::mutex> l(makerLock);
    maker = Maker();
  }
  return maker ? maker() : MakeScannerDevMgr();
}

void SetWiaDevMgrMaker(TWiaDevMgrMaker maker) {
  std::lock_guard<std::mutex> l(makerLock);
  Maker() = std::move(maker);
}

bool FreeLibrary(void* module) {
  return module && dlclose(module) == 0;
}

bool IsWindow(uintptr_t window) {
  return windows.IsWindow && windows.IsWindow(window);
}

bool DestroyWindow(uintptr_t window) {
  return windows.DestroyWindow && windows.DestroyWindow(window);
}

uintptr_t GetActiveWindow() {
  return windows.GetActiveWindow ? windows.GetActiveWindow() : 0;
}

void SetWindowFunctions(const TWindowFunctions& functions) {
  windows = functions;
}

}  // namespace platform
