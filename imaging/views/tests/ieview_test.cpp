#include "imaging/views/ieview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/views/imagingview.h"

namespace imaging {
namespace {

TEST(IEViewTest, CallbacksAreToldOfChangesAndOnceOfDestruction) {
  std::vector<std::string> log;
  void* second = nullptr;
  {
    TImagingView view;
    const int base = view.BitmapChangeEventCount();
    for (const char* name : {"a", "b", "c"}) {
      void* h = view.RegisterBitmapChangeEvent(
          [&log, name](platform::TObject*, bool destroying) {
            log.push_back(std::string(name) + (destroying ? "!" : "."));
          },
          nullptr);
      if (std::string(name) == "b") second = h;
    }
    EXPECT_EQ(view.BitmapChangeEventCount(), base + 3);
    view.CallBitmapChangeEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"a.", "b.", "c."}));
    view.RemoveBitmapChangeEvent(second);
    view.RemoveBitmapChangeEvent(second);  // already gone: ignored
    view.RemoveBitmapChangeEvent(nullptr);
    EXPECT_EQ(view.BitmapChangeEventCount(), base + 2);
    log.clear();
  }
  EXPECT_EQ(log, (std::vector<std::string>{"a!", "c!"}));
}

TEST(IEViewTest, ClientRemovingItselfDuringTheWalkIsSafe) {
  // Declared before the view: its destructor calls the events once more.
  int calls = 0;
  void* self = nullptr;
  TImagingView view;
  self = view.RegisterBitmapChangeEvent(
      [&](platform::TObject*, bool destroying) {
        ++calls;
        if (!destroying) view.RemoveBitmapChangeEvent(self);
      },
      nullptr);
  view.RegisterBitmapChangeEvent([&](platform::TObject*, bool) { ++calls; }, nullptr);
  view.CallBitmapChangeEvents();
  EXPECT_EQ(calls, 2);
  view.CallBitmapChangeEvents();
  EXPECT_EQ(calls, 3);
}

TEST(IEViewTest, ZeroResolutionKeepsTheStoredOne) {
  TImagingView view;
  EXPECT_EQ(view.DpiX(), 300);
  view.SetDpi(0, 150);
  EXPECT_EQ(view.DpiX(), 300);
  EXPECT_EQ(view.DpiY(), 150);
}

}  // namespace
}  // namespace imaging
