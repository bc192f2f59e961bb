// A Cancel raised while the decoder is inside a frame is heard at once: the
// decode is held inside the decoder (from its taking of the frame's buffer)
// until the read has returned, so a read that waited for the decoder could
// never return. What the read left behind then finishes that one frame and
// frees everything, the caller and its abort flag long gone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "platform/MediaFile.h"
#include "platform/SysUtils.h"
#include "platform/tests/CraftedMedia.h"
#include "platform/tests/MediaReadHere.h"
#include "platform/tests/TempDir.h"

using namespace imaging;

namespace {

using platform::testing::Ffmpeg;
using platform::testing::TempDir;

// For the files opened while it lives: holds the decoder inside each
// frame's decode for which OnDecode (run on the decoding thread) answers
// true, until released.
class THeldDecode {
  // The hook runs in the decoding, which runs here for it.
  platform::testing::TMediaReadHere here_;

 public:
  explicit THeldDecode(std::function<bool()> onDecode) : onDecode_(std::move(onDecode)) {
    platform::MediaDecodeHook = [this] { Hold(); };
  }
  ~THeldDecode() {
    Release();
    platform::WaitForMediaReads();
    platform::MediaDecodeHook = nullptr;
  }
  void Release() {
    std::lock_guard<std::mutex> hold(lock_);
    released_ = true;
    changed_.notify_all();
  }
  int Decodes() const { return decodes_; }
  // True when a decode was still held as the release came: the reader had
  // returned while the decoder was at work.
  bool HeldUntilReleased() const { return heldUntilReleased_; }

 private:
  void Hold() {
    ++decodes_;
    if (!onDecode_()) return;
    std::unique_lock<std::mutex> hold(lock_);
    // The bound only keeps a broken reader from hanging the test: a reader
    // that waits for the decoder fails HeldUntilReleased.
    if (!changed_.wait_for(hold, std::chrono::seconds(60), [this] { return released_; }))
      heldUntilReleased_ = false;
  }

  std::function<bool()> onDecode_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool released_ = false;
  std::atomic<int> decodes_{0};
  std::atomic<bool> heldUntilReleased_{true};
};

// Three frames, each decoded on its own.
std::string MakeClip(const TempDir& dir) {
  const std::string path = dir.File("clip.avi");
  if (!Ffmpeg("-f lavfi -i testsrc=s=64x48:r=25 -frames:v 3 -c:v mpeg4 -g 1 " + path))
    ADD_FAILURE() << "ffmpeg failed";
  return path;
}

}  // namespace

// The full open of a video by name: Cancel raised inside the decode of the
// frame ends the load, without the picture, before the decoder is let go;
// the reader and its flag are gone when the decode ends.
TEST(MediaCancel, LoadFromFileReturnsWhileTheFrameDecodes) {
  InitializeImageIO();
  TempDir dir;
  const std::string path = MakeClip(dir);
  TIEBitmap picture;
  std::atomic<TImagingIO*> reader{nullptr};
  {
    THeldDecode held([&] {
      reader.load()->Aborting = true;
      return true;
    });
    {
      TImagingIO io;
      io.SetAttachedBitmap(&picture);
      reader = &io;
      io.LoadFromFile(path);
      EXPECT_TRUE(io.Aborting);
      EXPECT_EQ(held.Decodes(), 1);
    }
    EXPECT_EQ(picture.Width(), 0);
    held.Release();
    platform::WaitForMediaReads();
    EXPECT_TRUE(held.HeldUntilReleased());
    EXPECT_EQ(held.Decodes(), 1);
  }
  EXPECT_EQ(platform::MediaReadsRunning(), 0);
  // Without Cancel the same file loads.
  TImagingIO io;
  io.SetAttachedBitmap(&picture);
  io.LoadFromFile(path);
  EXPECT_FALSE(io.Aborting) << io.MediaFailure();
  EXPECT_EQ(picture.Width(), 64);
}

// The abort is looked at once after it is raised, and the read raises
// EAbort then; a read asked while the one given up still decodes hears the
// abort too; once that decode is over, nothing more of it is decoded, and
// the file reads on.
TEST(MediaCancel, AReadReturnsAtTheFirstLookAtTheAbort) {
  TempDir dir;
  const std::string path = MakeClip(dir);
  std::atomic<bool> armed{false}, raised{false};
  std::atomic<int> looksAfter{0};
  THeldDecode held([&] {
    if (!armed) return false;
    raised = true;
    return true;
  });
  platform::TMediaFile file(path, [&] {
    if (raised) ++looksAfter;
    return raised.load();
  });
  const int decodesOfOpening = held.Decodes();
  std::vector<uint8_t> pixels;
  armed = true;
  EXPECT_THROW(file.ReadFrame(1, pixels), platform::EAbort);
  EXPECT_EQ(looksAfter, 1);
  EXPECT_EQ(held.Decodes(), decodesOfOpening + 1);
  EXPECT_THROW(file.ReadFrame(2, pixels), platform::EAbort);
  armed = false;
  held.Release();
  platform::WaitForMediaReads();
  EXPECT_TRUE(held.HeldUntilReleased());
  EXPECT_EQ(held.Decodes(), decodesOfOpening + 1);
  raised = false;
  file.ReadFrame(2, pixels);
  EXPECT_EQ(pixels.size(), 64u * 48 * 3);
  EXPECT_EQ(file.Width(), 64);
  platform::WaitForMediaReads();
  EXPECT_EQ(platform::MediaReadsRunning(), 0);
}
