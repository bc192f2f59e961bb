/*
 * Checks that calls posted from a worker thread run on the owner's thread, then checks a picture's
 * change event and an image's destruction callbacks. Posted calls wait for the event loop, so
 * their effects are checked only after PumpEvents.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <thread>
#include <vector>

#include "platform/ExtCtrls.h"
#include "platform/Forms.h"
#include "platform/Threads.h"

namespace platform {
namespace {

void PumpEvents() {
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
}

TEST(PostTargetTest, CallsRunOnTheOwnersThreadInOrderAndDieWithIt) {
  EnsureWidgetApplication();
  std::vector<int> ran;
  std::vector<std::thread::id> threads;
  {
    TPostTarget target;
    EXPECT_TRUE(target.OnOwnerThread());
    std::thread worker([&] {
      EXPECT_FALSE(target.OnOwnerThread());
      for (int i = 0; i < 5; ++i)
        target.Post([&, i] {
          ran.push_back(i);
          threads.push_back(std::this_thread::get_id());
        });
    });
    // With the worker ended, all five calls are posted and the checks cannot race with it.
    worker.join();
    EXPECT_TRUE(ran.empty());  // nothing runs before the event loop does
    PumpEvents();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
    for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());

    // What a call raises goes to the application's handler.
    std::string shown;
    Application.ShowMessageHook = [&](const std::string& m) { shown = m; };
    target.Post([] { throw EInvalidOperation("posted failure"); });
    PumpEvents();
    // The hook holds a reference to the local string, so it must not outlive this block.
    Application.ShowMessageHook = nullptr;
    EXPECT_NE(shown.find("posted failure"), std::string::npos);

    // Left unpumped, so the call is still pending when target is destroyed; had it run, the size
    // would be 6.
    target.Post([&] { ran.push_back(99); });
  }
  PumpEvents();
  EXPECT_EQ(ran.size(), 5u);
}

TEST(ImageControlTest, ModifiedPictureRepaintsAndFreeNotificationFiresOnce) {
  EnsureWidgetApplication();
  int notified = 0, changes = 0;
  auto image = std::make_unique<TImage>();
  image->Picture().OnChange = [&](TObject*) { ++changes; };
  TBitmap& b = image->Picture().Bitmap();
  // Creating the bitmap may itself raise OnChange, so later changes count from here.
  const int afterCreate = changes;
  b.SetModified(false);
  EXPECT_FALSE(b.Modified());
  b.SetModified(true);
  EXPECT_TRUE(b.Modified());
  EXPECT_EQ(changes, afterCreate + 1);
  void* kept = image->FreeNotification([&] { ++notified; });
  // Adding 100 makes a wrongly kept callback show as 101.
  void* dropped = image->FreeNotification([&] { notified += 100; });
  image->RemoveFreeNotification(dropped);
  (void)kept;
  image.reset();
  EXPECT_EQ(notified, 1);
}

}  // namespace
}  // namespace platform
