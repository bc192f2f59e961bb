// TImagingIO: metafiles drawn into the target at their own size or one the
// caller asks for, with an alpha channel that is transparent wherever the
// metafile draws nothing.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>

#include <QImage>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/pngfilt.h"
#include "imaging/io/imagingio.h"
#include "imaging/io/imagingio_registry.h"
#include "platform/Graphics.h"
#include "platform/Metafile.h"
#include "platform/System.h"

namespace imaging {

namespace {

// Drawn under a metafile that combines with the picture under it, in the
// pass that finds its alpha: a pixel still of this colour afterwards was
// not painted.
constexpr platform::TColor kKeyColor = 0x010203;  // red 3, green 2, blue 1
// The key as the drawn picture holds it, red in the third byte.
constexpr uint32_t kKeyPixel = (kKeyColor & 0xFF) << 16 | (kKeyColor & 0xFF00) | kKeyColor >> 16;

// The two row loops below are kept plain, with no call per pixel, for the
// compiler to turn into vector code.

// Alpha of one drawn row: clear where the key shows. Returns the bytes
// and-ed together (255 when every pixel is painted).
uint8_t KeyedRowToAlpha(const uint32_t* __restrict drawn, int width, uint8_t* __restrict alpha) {
  uint8_t all = 255;
  for (int x = 0; x < width; ++x) {
    alpha[x] = (drawn[x] & 0xFFFFFF) == kKeyPixel ? 0 : 255;
    all &= alpha[x];
  }
  return all;
}

// Alpha of one row drawn over a clear picture: opaque where painted at
// all. Returns the bytes and-ed together.
uint8_t MarkedRowToAlpha(const uint32_t* __restrict drawn, int width, uint8_t* __restrict alpha) {
  uint8_t all = 255;
  for (int x = 0; x < width; ++x) {
    alpha[x] = drawn[x] >> 24 == 0 ? 0 : 255;
    all &= alpha[x];
  }
  return all;
}

// One drawn row as 24-bit pixels, blue first.
void DrawnRowToRGB(const uint32_t* __restrict drawn, int width, uint8_t* __restrict out) {
  for (int x = 0; x < width; ++x, out += 3) {
    out[0] = uint8_t(drawn[x]);
    out[1] = uint8_t(drawn[x] >> 8);
    out[2] = uint8_t(drawn[x] >> 16);
  }
}

const uint32_t* DrawnRow(const QImage& image, int y) {
  return reinterpret_cast<const uint32_t*>(image.constScanLine(y));
}

// The picture size for a request of Width x Height (a negative side follows
// the other in the natural proportions; both negative keep the natural
// size), brought within the raster limit with its proportions kept.
void PictureSize(int naturalWidth, int naturalHeight, int width, int height, int& w, int& h) {
  int64_t x = naturalWidth, y = naturalHeight;
  if (width > 0 && height > 0) {
    x = width, y = height;
  } else if (width < 0 && height > 0) {
    x = int64_t{naturalWidth} * height / naturalHeight, y = height;
  } else if (height < 0 && width > 0) {
    x = width, y = int64_t{naturalHeight} * width / naturalWidth;
  }
  const int64_t limit = std::max(1, IEMetafileRasterLimit);
  if (x > limit || y > limit) {
    if (y > x)
      x = x * limit / y, y = limit;
    else
      y = y * limit / x, x = limit;
  }
  // A side that the proportions take below one pixel still gets one.
  w = int(std::max<int64_t>(x, 1));
  h = int(std::max<int64_t>(y, 1));
}

// Set when a picture that a bitmap of the drawing holds was read only in
// part (a JPEG cut short, a PNG spoilt after its image data): the drawing
// shows what was decoded, and its parameters say it is damaged, as those of
// such a picture file of its own do. The player reads the pictures on the
// thread that draws.
thread_local bool pictureDamaged = false;

// The picture the metafile is drawn on, 32 bits a pixel, in memory of its
// own: its rows are given back to the system as they are taken into the
// target, so that the drawing and the picture it becomes are never held
// whole at once.
class TDrawing {
  static constexpr size_t kReleaseStep = size_t(4) << 20;

 public:
  TDrawing(int width, int height)
      : width_(width),
        height_(height),
        stride_(size_t(width) * 4),
        size_(stride_ * size_t(height)) {
    void* p = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw platform::EOutOfMemory();
    // Every page is written as the picture is filled: in large pages that
    // costs the system a fraction of the faults.
    platform::AdviseLargePages(p, size_);
    bits_ = static_cast<uchar*>(p);
    SetFormat(QImage::Format_RGB32);
  }
  ~TDrawing() {
    image_ = QImage();
    ::munmap(bits_, size_);
  }
  TDrawing(const TDrawing&) = delete;
  TDrawing& operator=(const TDrawing&) = delete;

  QImage& Image() { return image_; }
  // The same memory read as a picture of Format, 32 bits a pixel.
  void SetFormat(QImage::Format format) {
    image_ = QImage(bits_, width_, height_, qsizetype(stride_), format);
  }
  // Gives back the rows above Y, which are not read again, a few megabytes
  // at a time: each call costs the system a pass over the process's page
  // tables and a word to every processor it ran on, a row at a time seconds
  // for a picture at the raster limit.
  void Release(int y) {
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const size_t end = size_t(y) * stride_ / page * page;
    if (end < released_ + kReleaseStep) return;
    ::madvise(bits_ + released_, end - released_, MADV_DONTNEED);
    released_ = end;
  }

 private:
  int width_, height_;
  size_t stride_, size_;
  uchar* bits_ = nullptr;
  size_t released_ = 0;
  QImage image_;
};

// Asked as a metafile is read into IO, before it is drawn: tells IO's
// progress the read has begun, and stops it once Aborting is raised.
platform::TMetafileProgress ReadHeed(TImagingIO& io) {
  return [&io, told = false](int) mutable {
    if (!told) io.DoProgress(&io, 0);
    told = true;
    return bool(io.Aborting);
  };
}

}  // namespace

QImage ReadMetafilePicture(platform::TMetafilePicture kind, const uint8_t* data, size_t size,
                           const std::function<void(int width, int height)>& accept) {
  platform::TReadOnlyMemoryStream file(data, int64_t(size));
  TIOParamsVals params;
  bool aborted = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborted;
  auto read = [&](TIEBitmap* bitmap, bool paramsOnly) {
    file.SetPosition(0);
    if (kind == platform::TMetafilePicture::Jpeg)
      ReadJpegStream(file, nullptr, bitmap, params, progress, paramsOnly, false, false, false,
                     false, false, -1, false);
    else
      ReadPngStream(file, bitmap, params, progress, paramsOnly);
  };
  // The header first: its size is accepted before any pixel is decoded.
  read(nullptr, true);
  if (aborted || params.Width <= 0 || params.Height <= 0) return {};
  accept(params.Width, params.Height);
  TIEBitmap bitmap;
  read(&bitmap, false);
  if (aborted || bitmap.IsEmpty()) return {};
  pictureDamaged = pictureDamaged || params.Damaged;
  if (bitmap.PixelFormat() != ie24RGB) bitmap.ConvertInPlace(ie24RGB);
  if (bitmap.PixelFormat() != ie24RGB) return {};
  const int w = bitmap.Width(), h = bitmap.Height();
  QImage picture(w, h, QImage::Format_ARGB32);
  if (picture.isNull()) throw platform::EOutOfMemory();
  TIEBitmap* alpha = bitmap.HasAlphaChannel() ? bitmap.GetAlphaChannel() : nullptr;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = bitmap.GetScanline(y);
    const uint8_t* a = alpha ? alpha->GetScanline(y) : nullptr;
    auto* out = reinterpret_cast<QRgb*>(picture.scanLine(y));
    for (int x = 0; x < w; ++x, row += 3) out[x] = qRgba(row[2], row[1], row[0], a ? a[x] : 255);
  }
  return picture;
}

void TImagingIO::RenderMetafile(const platform::TMetafile& metafile, int width, int height,
                                bool withAlpha) {
  Aborting = false;
  if (metafile.Width() <= 0 || metafile.Height() <= 0) {
    Aborting = true;
    return;
  }
  if (width == 0 || height == 0 || !CheckTargetBitmap(false)) return;
  int w = 0, h = 0;
  PictureSize(metafile.Width(), metafile.Height(), width, height, w, h);
  // The drawing is made whole before anything changes, so a metafile the
  // player fails on, or a drawing stopped, leaves the picture and its
  // parameters as they were. With its alpha it is drawn once over a clear
  // picture of the background, each pixel's alpha then telling whether it
  // was painted. One that combines with the picture under it (a raster
  // operation, a flood fill) is drawn twice instead: over a key colour,
  // straight into the channel held aside, then over the background. One
  // drawn picture, the channel and the target as it is taken from the
  // drawing are all that is ever held. The picture is made once, and filled
  // once for each drawing: the rows the key pass's alpha is taken from are
  // laid with the background as they are read, for the second pass to draw
  // on.
  std::unique_ptr<TIEBitmap> alpha;
  pictureDamaged = false;
  // Progress over the drawing (both passes and the alpha taken between
  // them, when there are two); the drawing stops once Aborting is raised,
  // as a reader stops: between records and within a long one, and between
  // the bands of rows in which the picture is filled and its alpha taken.
  // Only what is past what it has told: a drawing drawn again does not
  // take the bar back.
  int told = -1;
  const auto tell = [this, &told](int now) {
    if (now > told) {
      told = now;
      DoProgress(this, now);
    }
    return bool(Aborting);
  };
  const auto pass = [&tell](int from, int share) -> platform::TMetafileProgress {
    return [&tell, from, share](int percent) { return tell(from + percent * share / 100); };
  };
  // The drawing takes the progress up to the target's share, the drawing
  // taken into the target.
  constexpr int kTakenFrom = 95;
  std::optional<TDrawing> drawing;
  // Drawn once over a clear picture, its alpha in the drawing's.
  bool marked = false;
  // Of two passes, drawn once by the alpha pass alone.
  bool once = false;
  try {
    drawing.emplace(w, h);
    if (withAlpha) {
      // Every byte of the channel is written below: it is not filled first.
      alpha = std::make_unique<TIEBitmap>();
      alpha->SetLocation(target_->Location() == ieTBitmap ? ieMemory : target_->Location());
      if (!alpha->Allocate(w, h, ie8g)) throw platform::EOutOfMemory();
      drawing->SetFormat(QImage::Format_ARGB32_Premultiplied);
      marked = metafile.DrawTransparent(w, h, Background(), drawing->Image(), pass(0, kTakenFrom));
    }
    if (withAlpha && !marked) {
      drawing->SetFormat(QImage::Format_RGB32);
      // The shares of the progress: the alpha pass, the alpha taken, the
      // second pass.
      constexpr int alphaFrom = 45, secondFrom = 50;
      // The second pass lays what the first worked out of the figures.
      platform::TMetafileMemo memo;
      metafile.Draw(w, h, kKeyColor, drawing->Image(), pass(0, alphaFrom), &memo);
      // A drawing that laid a plain colour over all of its picture painted
      // every pixel, and from then on drew the same over the key as it
      // would over the background: it is the picture, wholly opaque, even
      // where it painted the key's own colour. Charts that begin by filling
      // their page so are drawn once.
      once = memo.HidesBackground();
      const platform::TColor rgb = platform::ColorToRGB(Background());
      const uint32_t back =
          qRgb(platform::GetRValue(rgb), platform::GetGValue(rgb), platform::GetBValue(rgb));
      uint8_t all = 255;
      QImage& image = drawing->Image();
      platform::InBandsOfRows(
          w, h,
          [&](int row) {
            return tell(alphaFrom + int(int64_t(row) * (secondFrom - alphaFrom) / h));
          },
          [&](int from, int to) {
            for (int y = from; y < to; ++y) {
              if (once) {
                std::fill_n(alpha->GetScanline(y), w, uint8_t(255));
                continue;
              }
              auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
              all &= KeyedRowToAlpha(row, w, alpha->GetScanline(y));
              std::fill(row, row + w, back);
            }
          });
      alpha->SetFull(all == 255);
      if (!once)
        metafile.Draw(w, h, Background(), drawing->Image(),
                      pass(secondFrom, kTakenFrom - secondFrom), &memo, true);
    } else if (!withAlpha) {
      metafile.Draw(w, h, Background(), drawing->Image(), pass(0, kTakenFrom));
    }
  } catch (const platform::EAbort&) {
    Aborting = true;
    return;
  }
  // The drawing is taken into a bitmap of its own, a band of rows at a
  // time as Aborting is heard (its new rows cost the system as much as the
  // picture's did), and only then made the target's: a Cancel while it is
  // taken leaves the target as it was. For a target held in a framework
  // bitmap it is taken into a framework bitmap made aside, whose picture a
  // caller's framework bitmap then takes over, staying the object the
  // caller holds.
  TIEBitmap taken;
  taken.SetMemoryThreshold(target_->MemoryThreshold());
  taken.SetAllocMode(target_->AllocMode());
  taken.SetRowAlignment(target_->RowAlign());
  taken.SetLocation(target_->Location());
  try {
    if (Aborting) throw platform::EAbort();
    if (!taken.Allocate(w, h, ie24RGB)) throw platform::EOutOfMemory();
    uint8_t all = 255;
    platform::InBandsOfRows(
        w, h,
        [&](int from) { return tell(kTakenFrom + int(int64_t(from) * (100 - kTakenFrom) / h)); },
        [&](int from, int to) {
          for (int y = from; y < to; ++y) {
            const uint32_t* row = DrawnRow(drawing->Image(), y);
            DrawnRowToRGB(row, w, taken.GetScanline(y));
            if (marked) all &= MarkedRowToAlpha(row, w, alpha->GetScanline(y));
            drawing->Release(y + 1);
          }
        });
    if (marked) alpha->SetFull(all == 255);
  } catch (const platform::EAbort&) {
    Aborting = true;
    return;
  }
  drawing.reset();
  if (target_->Location() == ieTBitmap && target_->ExternalBitmap()) {
    platform::TBitmap* frame = target_->GetTBitmap();
    frame->TakeImage(*taken.GetTBitmap());
    // Wrapped anew: the channel, palette and rows of the picture it held go.
    target_->AttachTBitmap(frame, true);
  } else {
    taken.MoveStorageTo(target_);
  }

  TIOParamsVals& p = *params_;
  p.ResetInfo();
  p.Damaged = pictureDamaged;
  p.FileName.clear();
  p.FileType = metafile.Enhanced() ? ioEMF : ioWMF;
  p.BitsPerSample = 8;
  p.SamplesPerPixel = 3;
  p.Width = p.OriginalWidth = w;
  p.Height = p.OriginalHeight = h;
  p.SetDpiX(DefaultDpiX);
  p.SetDpiY(DefaultDpiY);
  p.FreeColorMap();
  UpdateViewDPI();

  drawing.reset();
  if (alpha)
    target_->AttachAlphaChannel(alpha.release());
  else
    target_->RemoveAlphaChannel(false, platform::clWhite);
  UpdateAttached();
}

void TImagingIO::ImportMetafile(const std::string& name, int width, int height, bool withAlpha) {
  if (HandOff([=, this] { ImportMetafile(name, width, height, withAlpha); })) return;
  try {
    platform::TMetafile metafile;
    // A flag raised while the interpreter scans the records, where it is
    // not asked, stops the drawing before it begins.
    Aborting = false;
    metafile.LoadFromFile(name, ReadHeed(*this));
    if (Aborting) throw platform::EAbort();
    RenderMetafile(metafile, width, height, withAlpha);
    // A drawing stopped left everything as it was.
    const bool stopped = Aborting && metafile.Width() > 0 && metafile.Height() > 0;
    if (!stopped) params_->FileName = name;
  } catch (const platform::EAbort&) {
    // Stopped while read: everything as it was.
    Aborting = true;
  } catch (...) {
    Aborting = true;
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}

void TImagingIO::ImportMetafileStream(platform::TStream& stream, int width, int height,
                                      bool withAlpha) {
  try {
    platform::TMetafile metafile;
    Aborting = false;
    metafile.LoadFromStream(stream, ReadHeed(*this));
    if (Aborting) throw platform::EAbort();
    RenderMetafile(metafile, width, height, withAlpha);
  } catch (const platform::EAbort&) {
    Aborting = true;
  } catch (...) {
    Aborting = true;
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}

void TImagingIO::ReadMetafileParams(platform::TStream& stream) {
  platform::TMetafile metafile;
  try {
    metafile.LoadFromStream(stream, [this](int) { return bool(Aborting); });
  } catch (const platform::EAbort&) {
    Aborting = true;
    return;
  }
  TIOParamsVals& p = *params_;
  p.FileName.clear();
  p.FileType = metafile.Enhanced() ? ioEMF : ioWMF;
  p.BitsPerSample = 8;
  p.SamplesPerPixel = 3;
  p.Width = p.OriginalWidth = metafile.Width();
  p.Height = p.OriginalHeight = metafile.Height();
  p.SetDpiX(DefaultDpiX);
  p.SetDpiY(DefaultDpiY);
  p.FreeColorMap();
}

}  // namespace imaging
