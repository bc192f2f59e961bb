// Process services of the bitmap library: tick count, performance timer,
// processor count and the visual-style handles of themed scroll-bar parts.
#pragma once

#include <cstdint>

namespace bm32 {

// Milliseconds since an arbitrary start, wrapping at 2^32 like a tick count.
uint32_t ReadTickCount();

// Measures from one Start to any number of later ElapsedMicroseconds calls.
class TPerfTimer {
 public:
  void Start();
  int64_t ElapsedMicroseconds();

 private:
  int64_t frequency_ = 0;
  int64_t start_ = 0;
  int64_t stop_ = 0;
};

// The number of processors the system offers this process (at least 1).
int ProcessorCount();

// Theme handles. Desktop visual styles are not reachable here, so the library
// never loads and the controls always draw their own classic look; the state
// and its life cycle stay so that callers read UseThemes as they paint.
using HTHEME = uintptr_t;

extern bool UseThemes;
extern HTHEME ScrollBarTheme;
extern HTHEME GlobalsTheme;

bool LoadThemeLibrary();
void ReleaseThemeLibrary();
bool ThemesActive();

class TThemeNexus {
 public:
  TThemeNexus();
  ~TThemeNexus();
  TThemeNexus(const TThemeNexus&) = delete;
  TThemeNexus& operator=(const TThemeNexus&) = delete;

  // What the hidden window did on a theme-change message: reopen the handles.
  void ThemeChanged();

 private:
  void OpenThemes();
  void CloseThemes();
};

// The process's theme nexus, alive for the whole run.
TThemeNexus& ThemeNexus();

}  // namespace bm32
