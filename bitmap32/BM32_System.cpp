#include "bitmap32/BM32_System.h"

#include <chrono>
#include <cmath>

#include "platform/System.h"

namespace bm32 {

namespace {

int64_t PerformanceCounter() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr int64_t kPerformanceFrequency = 1000000000;  // counts per second

bool themeLibraryLoaded = false;

}  // namespace

uint32_t ReadTickCount() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  return static_cast<uint32_t>(ms);
}

void TPerfTimer::Start() {
  start_ = PerformanceCounter();
}

int64_t TPerfTimer::ElapsedMicroseconds() {
  stop_ = PerformanceCounter();
  frequency_ = kPerformanceFrequency;
  // Scale in floating point: counts times a million overflows 64 bits once
  // the machine has been up for a few hours and the timer was never started.
  const long double micro = static_cast<long double>(stop_ - start_) * 1000000.0L / frequency_;
  return std::llrint(micro);
}

// The processors this process may run on, not all the machine has.
int ProcessorCount() {
  return platform::ProcessorCount();
}

bool UseThemes = false;
HTHEME ScrollBarTheme = 0;
HTHEME GlobalsTheme = 0;

bool LoadThemeLibrary() {
  return themeLibraryLoaded;
}

void ReleaseThemeLibrary() {
  themeLibraryLoaded = false;
}

bool ThemesActive() {
  return themeLibraryLoaded;
}

TThemeNexus::TThemeNexus() {
  OpenThemes();
}

TThemeNexus::~TThemeNexus() {
  CloseThemes();
}

void TThemeNexus::ThemeChanged() {
  CloseThemes();
  OpenThemes();
}

void TThemeNexus::OpenThemes() {
  UseThemes = false;
  if (LoadThemeLibrary()) UseThemes = ThemesActive();
}

void TThemeNexus::CloseThemes() {
  if (ThemesActive()) {
    ScrollBarTheme = 0;
    GlobalsTheme = 0;
  }
  ReleaseThemeLibrary();
}

TThemeNexus& ThemeNexus() {
  static TThemeNexus nexus;
  return nexus;
}

}  // namespace bm32
