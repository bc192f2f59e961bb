// TIEView, the base of the image views: background, border, print
// resolution, the image-access interface the image components use, and the
// list of bitmap-change callbacks through which attached components learn
// that the view's bitmap was replaced or that the view is going away.
//
// The view is a model: it needs no window. A widget shows it through a host
// (see TIEViewHost), so views can live off screen as picture holders.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/io/ieviewlink.h"
#include "imaging/processing/imagingproc_Transitions.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"

namespace imaging {

class TIEBitmap;

enum TIEBorderStyle : uint8_t { bsNone = 0, bsSingle = 1 };

// A view is also what the transition engine plays on.
class TIEView : public platform::TObject, public TIEAttachedView, public TIETransitionView {
 public:
  explicit TIEView(platform::TObject* owner = nullptr);
  ~TIEView() override;
  TIEView(const TIEView&) = delete;
  TIEView& operator=(const TIEView&) = delete;

  platform::TObject* Owner() const { return owner_; }

  // ---- Shared properties ----
  platform::TColor Background() const override { return background_; }
  void SetBackground(platform::TColor color) override { background_ = color; }
  TIEBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TIEBorderStyle value);
  bool Ctl3D() const { return ctl3D_; }
  void SetCtl3D(bool value);
  int DpiX() const override { return dpiX_; }
  int DpiY() const override { return dpiY_; }
  // A zero leaves the stored value unchanged.
  virtual void SetDpiX(int value);
  virtual void SetDpiY(int value);
  void SetDpi(int x, int y) override;

  // ---- Image access ----
  platform::TBitmap* GetTBitmap() override { return nullptr; }
  TIEBitmap* GetIEBitmap() override { return nullptr; }
  virtual TIEBitmap* GetAlphaChannel() = 0;
  virtual bool HasAlphaChannel() = 0;
  virtual void RemoveAlphaChannel(bool merge) = 0;
  void LockPaint() override = 0;
  virtual int UnlockPaint() = 0;
  int UnlockPaintNoUpdate() override = 0;
  void ImageChange() override {}
  void Update() override {}
  // The window's own canvas, which transitions draw their frames on; null
  // for a view that has no such surface (off screen, or a view whose window
  // shows only what its paint composes).
  platform::TCanvas* GetControlCanvas() override { return nullptr; }

  // ---- Bitmap-change callbacks ----
  // Each registration is its own handle, also for the same callback twice.
  void* RegisterBitmapChangeEvent(TIEBitmapChangeEvent callback, void* owner) override;
  // Handles not in the list (already removed, null) are ignored.
  void RemoveBitmapChangeEvent(void* registration) override;
  // Tells every client, in registration order, that the bitmap changed. The
  // walk covers the clients registered when it starts.
  virtual void CallBitmapChangeEvents();
  int BitmapChangeEventCount() const { return static_cast<int>(callbacks_.size()); }

  // ---- Mouse enter and leave (the widget reports them) ----
  platform::TNotifyEvent OnMouseEnter;
  platform::TNotifyEvent OnMouseLeave;
  void DoMouseEnter();
  void DoMouseLeave();
  // ---- The keyboard focus coming to the view from another control and
  // leaving it for one (the widget reports them) ----
  platform::TNotifyEvent OnEnter;
  platform::TNotifyEvent OnExit;
  void DoEnter();
  void DoExit();

 protected:
  // Tells each remaining client once, first registered first, that the view
  // is going away and forgets it. Descendants call it while their image is
  // still alive; the base destructor calls it again for safety.
  void NotifyDestroying();
  // The border look changed: a shown view re-applies its frame.
  virtual void BorderChanged() {}

 private:
  struct Callback {
    TIEBitmapChangeEvent event;
    void* owner;
  };
  platform::TObject* owner_;
  TIEBorderStyle borderStyle_ = bsSingle;
  bool ctl3D_ = true;
  platform::TColor background_ = platform::clBtnFace;
  int dpiX_ = 0, dpiY_ = 0;
  std::vector<Callback*> callbacks_;
};

}  // namespace imaging
