// TImagingIO: the GIF loads, which compose an animation's frames as a viewer
// shows them, and the GIF saves.
#include <algorithm>
#include <cstring>
#include <memory>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/giffilter.h"
#include "imaging/formats/ielimits.h"
#include "imaging/io/imagingio.h"

namespace imaging {

namespace {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

// Fills R of the accumulator with the background, see-through.
void ClearRect(TIEBitmap& acc, const Rect& r, TRGB background) {
  const int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
  const int x1 = std::min(acc.Width(), r.x + r.w), y1 = std::min(acc.Height(), r.y + r.h);
  for (int y = y0; y < y1; ++y) {
    TRGB* row = reinterpret_cast<TRGB*>(acc.GetScanline(y));
    for (int x = x0; x < x1; ++x) row[x] = background;
    std::memset(acc.GetAlphaChannel()->GetScanline(y) + x0, 0, std::max(0, x1 - x0));
  }
}

// Draws the frame at (X, Y): its opaque pixels replace the accumulator's;
// where it is see-through, what was there shows.
void DrawFrame(TIEBitmap& acc, TIEBitmap& frame, int fx, int fy) {
  const int x0 = std::max(0, fx), y0 = std::max(0, fy);
  const int x1 = std::min(acc.Width(), fx + frame.Width());
  const int y1 = std::min(acc.Height(), fy + frame.Height());
  TIEBitmap* fa = frame.HasAlphaChannel() ? frame.GetAlphaChannel() : nullptr;
  for (int y = y0; y < y1; ++y) {
    TRGB* out = reinterpret_cast<TRGB*>(acc.GetScanline(y));
    uint8_t* outA = acc.GetAlphaChannel()->GetScanline(y);
    const uint8_t* inA = fa ? fa->GetScanline(y - fy) : nullptr;
    for (int x = x0; x < x1; ++x) {
      if (inA && inA[x - fx] == 0) continue;
      out[x] = frame.GetPixelRGB(x - fx, y - fy);
      outA[x] = 255;
    }
  }
}

// Makes the accumulator at least W x H; the new area shows the background,
// see-through.
void GrowCanvas(TIEBitmap& acc, int w, int h, TRGB background) {
  if (acc.Width() > 0 && acc.Width() >= w && acc.Height() >= h) return;
  TIEBitmap grown(w, h, ie24RGB);
  for (int y = 0; y < h; ++y) {
    TRGB* row = reinterpret_cast<TRGB*>(grown.GetScanline(y));
    std::fill(row, row + w, background);
  }
  grown.GetAlphaChannel()->Fill(0);
  if (acc.Width() > 0) {
    if (acc.PixelFormat() != ie24RGB) acc.SetPixelFormat(ie24RGB);
    acc.CopyRectTo(&grown, 0, 0, 0, 0, acc.Width(), acc.Height());
    acc.CopyAlphaRectTo(&grown, 0, 0, 0, 0, acc.Width(), acc.Height());
  }
  acc.Assign(&grown);
}

}  // namespace

int TImagingIO::ComposeGifFrames(platform::TStream& stream, TIEProgressRecord& progress) {
  TIOParamsVals& p = *params_;
  const int64_t start = stream.Position();
  const int wanted = p.GifImageIndex;
  TIEProgressRecord silent;
  silent.AbortFlag = progress.AbortFlag;
  TIEBitmap acc;
  std::unique_ptr<TIEBitmap> saved;  // what a "restore previous" frame gives back
  Rect previous;
  int previousDisposal = 0;
  int count = 0;
  TIEPixelFormat own = ie24RGB;  // the last frame read, which the target takes
  bool composed = false;         // the target holds a picture of this file
  bool damaged = false;          // a frame shown lacks pixels, or one was passed over
  for (int i = 0;; ++i) {
    TIEBitmap frame;
    stream.SetPosition(start);
    p.SetImageIndex(i);
    // The reader raises a flag of the frame's own, so that a frame it
    // refuses is told apart from a stop the caller asks for through Aborting.
    bool refused = false;
    TIEProgressRecord frameProgress = wanted < 1 ? progress : silent;
    frameProgress.AbortFlag = &refused;
    ReadGifStream(stream, &frame, count, p, frameProgress, false, false);
    if (Aborting) break;
    if (refused) {
      // The reader's walk ends at the image it refuses: the images after
      // it are counted apart.
      stream.SetPosition(start);
      count = std::max(count, CountGifFrames(stream));
      // A frame that cannot be read is no picture when it is the one asked
      // for, or the file's only one. In an animation it shows nothing, and
      // what it would have disposed of is disposed of all the same.
      if (count <= 1 || i == wanted) {
        Aborting = true;
        break;
      }
      damaged = true;
    } else {
      own = frame.PixelFormat();
      damaged = damaged || p.Damaged;
    }
    if (count <= i) break;
    TIEBitmap* result = &frame;
    if (count > 1) {
      const TRGB background = p.GifBackground;
      if (previousDisposal == 2) ClearRect(acc, previous, background);
      if (previousDisposal == 3 && saved) acc.Assign(saved.get());
      if (!refused) {
        const int w = std::max(p.GifScreenWidth, frame.Width());
        const int h = std::max(p.GifScreenHeight, frame.Height());
        // The logical screen is the file's word only: it must be a size the
        // reader may allocate and that the file's data could fill.
        const int64_t bytes = stream.Size() - start;
        if (!IEReadSizeAllowed(w, h) || int64_t(w) * h > (bytes + 1) * 8 / 3 * 4095) {
          Aborting = true;
          break;
        }
        GrowCanvas(acc, w, h, background);
      }
      if (p.GifDisposal == 3) {
        saved = std::make_unique<TIEBitmap>();
        saved->Assign(&acc);
      }
      if (!refused) {
        DrawFrame(acc, frame, p.GifXPos, p.GifYPos);
        acc.GetAlphaChannel()->SetFull(false);
      }
      // A refused frame's rectangle is its descriptor's.
      previous = Rect{p.GifXPos, p.GifYPos, refused ? p.Width : frame.Width(),
                      refused ? p.Height : frame.Height()};
      previousDisposal = p.GifDisposal;
      p.GifDisposal = 2;
      p.GifXPos = p.GifYPos = 0;
      result = &acc;
    }
    // Until a frame is drawn there is nothing to show.
    if (result->Width() > 0) {
      target_->Assign(result);
      if (target_->PixelFormat() != own) target_->SetPixelFormat(own);
      composed = true;
    }
    if (OnProgress && count > 0) DoProgress(this, static_cast<int>(int64_t(i) * 100 / count));
    if (Aborting || i + 1 >= count || i == wanted) break;
  }
  // A file without a single image holds no picture, nor does one whose
  // every frame was refused: no success.
  if (count == 0 || !composed) Aborting = true;
  p.Damaged = damaged;
  p.SetImageIndex(wanted);
  return count;
}

int TImagingIO::LoadFromFileGIF(const std::string& fileName) {
  if (HandOff([=, this] { LoadFromFileGIF(fileName); })) return -1;
  int frames = 0;
  LoadFrameFile(fileName, ioGIF, true, [&](platform::TStream& s, TIEProgressRecord& progress) {
    frames = ComposeGifFrames(s, progress);
  });
  SetGifBackground();
  return frames;
}

int TImagingIO::LoadFromStreamGIF(platform::TStream& stream) {
  if (HandOff([=, this, s = &stream] { LoadFromStreamGIF(*s); })) return -1;
  int frames = 0;
  LoadFrameStream(stream, ioGIF, true, [&](platform::TStream& s, TIEProgressRecord& progress) {
    frames = ComposeGifFrames(s, progress);
  });
  SetGifBackground();
  return frames;
}

void TImagingIO::SetGifBackground() {
  const TRGB c = params_->GifTransparent ? params_->GifTransparentColor : params_->GifBackground;
  SetBackground(c.r | c.g << 8 | c.b << 16);
}

void TImagingIO::SaveToFileGIF(const std::string& fileName) {
  if (HandOff([=, this] { SaveToFileGIF(fileName); })) return;
  SaveFrameFile(fileName, ioGIF, false, [this](platform::TStream& s, TIEProgressRecord& progress) {
    WriteGifStream(s, target_, *params_, progress);
  });
}

void TImagingIO::SaveToStreamGIF(platform::TStream& stream) {
  if (HandOff([=, this, s = &stream] { SaveToStreamGIF(*s); })) return;
  SaveFrameStream(stream, ioGIF, false, [this](platform::TStream& s, TIEProgressRecord& progress) {
    WriteGifStream(s, target_, *params_, progress);
  });
}

}  // namespace imaging
