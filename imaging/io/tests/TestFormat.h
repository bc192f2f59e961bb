// A tiny picture format registered by the tests, and a stand-in for an image
// view, so the component can be driven without the real formats and views.
//
// "QPX1" file: magic, then 16-bit little-endian width, height, dpi x, dpi y,
// then height rows of width B, G, R pixels, top row first.
#pragma once

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"

namespace qpx {

using namespace imaging;

// Gives tests a complete but minimal picture format and a view that only records calls. Register
// puts Read, Write and Test into the component's format table, after which QPX1 data goes through
// the same load and save paths as a real format, while Make builds such files in memory with
// predictable pixels. FakeView holds the bitmap and counts or timestamps nothing by clock: it
// keeps counters, the last resolution and the threads that made certain calls, for tests to
// compare. Call Register before using the format.
constexpr int kType = 200;

inline void Read(platform::TStream& s, TIEBitmap* bitmap, TIOParamsVals& params,
                 TIEProgressRecord& progress, bool paramsOnly) {
  uint8_t h[12];
  // A file shorter than the header is treated like one with the wrong magic: the load aborts and
  // the parameters stay untouched.
  if (s.Read(h, 12) != 12 || std::memcmp(h, "QPX1", 4) != 0) {
    progress.Abort();
    return;
  }
  // Low byte first: the bytes 0x2C 0x01 give 300.
  int w = h[4] | (h[5] << 8), ht = h[6] | (h[7] << 8);
  params.Width = params.OriginalWidth = w;
  params.Height = params.OriginalHeight = ht;
  params.SetDpiX(h[8] | (h[9] << 8));
  params.SetDpiY(h[10] | (h[11] << 8));
  params.SetImageCount(1);
  // The parameters are filled in by now, so a query for them alone needs no bitmap and accepts an
  // empty picture, which a full load refuses.
  if (paramsOnly) return;
  if (w == 0 || ht == 0 || !bitmap->Allocate(w, ht, ie24RGB)) {
    progress.Abort();
    return;
  }
  IEProgressBegin(progress, ht);
  for (int y = 0; y < ht; ++y) {
    // Rows in the file have no padding, so exactly three bytes per pixel are read, whatever the
    // bitmap's row length. A truncated file aborts here with the earlier rows already in place.
    if (s.Read(bitmap->GetScanline(y), int64_t(w) * 3) != int64_t(w) * 3) {
      progress.Abort();
      return;
    }
    // True asks the loop to stop; the rows read so far stay in the bitmap.
    if (IEProgressStep(progress, y + 1)) return;
  }
}

inline void Write(platform::TStream& s, TIEBitmap* bitmap, TIOParamsVals& params,
                  TIEProgressRecord& progress) {
  int w = bitmap->Width(), h = bitmap->Height();
  uint8_t head[12] = {'Q', 'P', 'X', '1'};
  // Stores a value low byte first, the order Read expects.
  auto put16 = [&](int at, int v) {
    head[at] = static_cast<uint8_t>(v);
    head[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  put16(4, w);
  put16(6, h);
  put16(8, params.DpiX);
  put16(10, params.DpiY);
  s.WriteBuffer(head, 12);
  IEProgressBegin(progress, h);
  for (int y = 0; y < h; ++y) {
    s.WriteBuffer(bitmap->GetScanline(y), int64_t(w) * 3);
    if (IEProgressStep(progress, y + 1)) return;
  }
}

inline bool Test(platform::TStream& s, int) {
  // Zeroed, and the count is tested first, so a stream of fewer than four bytes simply does not
  // match.
  char m[4] = {};
  return s.Read(m, 4) == 4 && std::memcmp(m, "QPX1", 4) == 0;
}

inline void Register() {
  auto e = std::make_unique<TIEFileFormatInfo>();
  e->FileType = kType;
  e->Description = "Quilt test pixels";
  e->Extensions = "QPX";
  e->Reader = Read;
  e->Writer = Write;
  e->ContentTest = Test;
  // The registry takes over ownership; the entry must not be used here afterwards.
  RegisterFileFormat(std::move(e));
}

// A w x h file whose pixel (x, y) is (x, y, x ^ y) as B, G, R.
inline std::vector<uint8_t> Make(int w, int h, int dpiX = 96, int dpiY = 96) {
  std::vector<uint8_t> v = {'Q',           'P',
                            'X',           '1',
                            uint8_t(w),    uint8_t(w >> 8),
                            uint8_t(h),    uint8_t(h >> 8),
                            uint8_t(dpiX), uint8_t(dpiX >> 8),
                            uint8_t(dpiY), uint8_t(dpiY >> 8)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Values wrap at 256. Pixel (3, 5) is stored as 3, 5, 6.
      v.push_back(uint8_t(x));
      v.push_back(uint8_t(y));
      v.push_back(uint8_t(x ^ y));
    }
  return v;
}

// Records what the component asks of a view.
class FakeView : public TIEAttachedView {
 public:
  ~FakeView() override {
    // Walks a copy, because a callback may remove its registration and so change the list. The
    // true passed here, against false in BitmapChanged, marks the view as going away.
    auto regs = registrations_;
    for (auto& r : regs) r.callback(nullptr, true);
  }
  platform::TColor Background() const override { return background; }
  void SetBackground(platform::TColor c) override { background = c; }
  platform::TBitmap* GetTBitmap() override { return nullptr; }
  TIEBitmap* GetIEBitmap() override { return &bitmap; }
  void SetDpi(int x, int y) override {
    // Zero leaves that axis as it was.
    if (x) dpiX = x;
    if (y) dpiY = y;
    dpiThread = std::this_thread::get_id();
  }
  int DpiX() const override { return dpiX; }
  int DpiY() const override { return dpiY; }
  void ImageChange() override { ++imageChanges; }
  void Update() override {
    ++updates;
    updateThread = std::this_thread::get_id();
  }
  void* RegisterBitmapChangeEvent(TIEBitmapChangeEvent cb, void* owner) override {
    // Ids start at 1 and are not reused, so a handle is never null and a stale one cannot match a
    // later registration.
    registrations_.push_back({std::move(cb), owner, ++nextId_});
    return reinterpret_cast<void*>(static_cast<intptr_t>(nextId_));
  }
  void RemoveBitmapChangeEvent(void* reg) override {
    for (auto it = registrations_.begin(); it != registrations_.end(); ++it)
      if (reinterpret_cast<void*>(static_cast<intptr_t>(it->id)) == reg) {
        // Erasing invalidates the iterator, so the search must end here. An unknown handle changes
        // nothing.
        registrations_.erase(it);
        return;
      }
  }
  bool IsImagingView() const override { return true; }
  void LockUpdate() override { ++locks; }
  // Returns the locks still held; 0 means that each lock was matched by an unlock.
  int UnlockUpdateNoUpdate() override { return --locks; }
  int RegistrationCount() const { return static_cast<int>(registrations_.size()); }
  // Walks the live list, so callbacks must not register or remove anything during this call.
  void BitmapChanged() {
    for (auto& r : registrations_) r.callback(nullptr, false);
  }

  TIEBitmap bitmap;
  platform::TColor background = 0x123456;
  int dpiX = 72, dpiY = 72;
  int imageChanges = 0, updates = 0, locks = 0;
  std::thread::id updateThread, dpiThread;  // where the last call came from

 private:
  struct Reg {
    TIEBitmapChangeEvent callback;
    void* owner;
    int id;
  };
  std::vector<Reg> registrations_;
  int nextId_ = 0;
};

}  // namespace qpx
