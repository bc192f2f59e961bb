#include "imaging/formats/iecameraraw.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/iecameraraw_develop.h"
#include "imaging/formats/iecameraraw_p.h"
#include "imaging/formats/ieexif.h"
#include "imaging/formats/ielimits.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/io/ieviewlink.h"
#include "imaging/io/imagingio_params.h"
#include "imaging/processing/imagingproc_Color.h"

namespace imaging {

namespace {

// The library wants the whole file in memory; a stream longer than this is
// refused rather than read.
constexpr int64_t kMaxRawFileBytes = int64_t{1} << 31;

// Sensor data take a bit or more a pixel, and even a flat frame in the most
// compact codings a fraction of that: a file that claims more pixels than
// this for each of its bytes is refused before the library sets memory
// aside and works through pixels its data cannot fill.
constexpr int64_t kMaxRawPixelsPerByte = 64;

// The library's view of a stream that it reads piece by piece, for the
// identification alone: only the bytes it asks for are read, through a small
// window, so that a content test of a large file that is no raw file costs a
// few reads and no copy.
class StreamSource : public LibRaw_abstract_datastream {
 public:
  explicit StreamSource(platform::TStream& stream)
      : stream_(stream),
        start_(stream.Position()),
        size_(std::max<int64_t>(0, stream.Size() - start_)) {}
  int valid() override { return 1; }
  int read(void* ptr, size_t size, size_t count) override {
    if (size == 0 || count == 0) return 0;
    auto* out = static_cast<uint8_t*>(ptr);
    const int64_t want = std::min<int64_t>(int64_t(size) * int64_t(count), size_ - pos_);
    int64_t done = 0;
    while (done < want) {
      if (!Fill()) break;
      const int64_t n = std::min<int64_t>(want - done, windowEnd() - pos_);
      std::memcpy(out + done, window_.data() + (pos_ - windowStart_), static_cast<size_t>(n));
      pos_ += n;
      done += n;
    }
    return static_cast<int>(done / int64_t(size));
  }
  int seek(INT64 o, int whence) override {
    int64_t p = whence == SEEK_SET ? o : whence == SEEK_CUR ? pos_ + o : size_ + o;
    if (p < 0) return -1;
    pos_ = std::min<int64_t>(p, size_);
    return 0;
  }
  INT64 tell() override { return pos_; }
  INT64 size() override { return size_; }
  int get_char() override {
    if (pos_ >= size_ || !Fill()) return -1;
    return window_[static_cast<size_t>(pos_++ - windowStart_)];
  }
  char* gets(char* s, int sz) override {
    if (sz <= 0 || pos_ >= size_) return nullptr;
    int i = 0;
    while (i < sz - 1) {
      const int c = get_char();
      if (c < 0) break;
      s[i++] = static_cast<char>(c);
      if (c == '\n') break;
    }
    s[i] = 0;
    return i ? s : nullptr;
  }
  int scanf_one(const char* fmt, void* val) override {
    if (pos_ >= size_) return EOF;
    char text[26] = {};
    const int64_t at = pos_;
    for (int i = 0; i < 25; ++i) {
      const int c = get_char();
      if (c < 0) break;
      text[i] = static_cast<char>(c);
    }
    pos_ = at;
    const int got = std::sscanf(text, fmt, val);
    if (got > 0) {
      // Past the token, as the library's own sources step.
      for (int n = 0; pos_ < size_;) {
        ++pos_;
        ++n;
        const int c =
            pos_ < size_ ? (Fill(), window_[static_cast<size_t>(pos_ - windowStart_)]) : 0;
        if (c == 0 || c == ' ' || c == '\t' || c == '\n' || n > 24) break;
      }
    }
    return got;
  }
  int eof() override { return pos_ >= size_; }
  void* make_jas_stream() override { return nullptr; }

 private:
  static constexpr int64_t kWindow = 4096;
  int64_t windowEnd() const { return windowStart_ + static_cast<int64_t>(window_.size()); }
  // Makes the window hold the byte at the current position.
  bool Fill() {
    if (pos_ >= windowStart_ && pos_ < windowEnd()) return true;
    if (pos_ >= size_) return false;
    windowStart_ = pos_;
    window_.resize(static_cast<size_t>(std::min(kWindow, size_ - pos_)));
    stream_.SetPosition(start_ + pos_);
    const int64_t got = stream_.Read(window_.data(), static_cast<int64_t>(window_.size()));
    window_.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
    return !window_.empty();
  }
  platform::TStream& stream_;
  const int64_t start_, size_;
  int64_t pos_ = 0, windowStart_ = 0;
  std::vector<uint8_t> window_;
};

// The library's state is large: kept on the heap, one per call.
std::unique_ptr<LibRaw> Identify(RawFileBytes& data) {
  auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
  // Broken data reach the caller as a failed read, not as lines on stderr.
  raw->set_dataerror_handler([](void*, const char*, int) {}, nullptr);
  // The library takes the buffer as writable but only reads it.
  if (raw->open_buffer(const_cast<uint8_t*>(data.bytes), data.size) != LIBRAW_SUCCESS)
    return nullptr;
  return raw;
}

// The EXIF group and thumbnail of a TIFF-built raw file, and the resolution
// they give; false when the file has no TIFF header or no resolution.
bool ReadExifStep(platform::TStream& stream, TIOParamsVals& params) {
  const int64_t start = stream.Position();
  const int64_t header = FindTiffHeader(stream);
  if (header < 0) {
    // No TIFF inside: the heap-structured files keep theirs in heaps.
    stream.SetPosition(start);
    ReadCameraRawPreviewInfo(stream, params);
    return false;
  }
  stream.SetPosition(start + header);
  const bool read = ReadRawExif(stream, params);
  stream.SetPosition(start);
  if (!read || params.EXIFXResolution <= 0 || params.EXIFYResolution <= 0) return false;
  const double f = params.EXIFResolutionUnit == 3 ? 2.54 : 1.0;
  params.SetDpiX(static_cast<int>(params.EXIFXResolution * f));
  params.SetDpiY(static_cast<int>(params.EXIFYResolution * f));
  return true;
}

// The library's own embedded preview (the largest it finds) into Bitmap;
// false, with Bitmap unchanged, when there is none it can hand over.
bool LoadLibraryPreview(LibRaw& raw, TIEBitmap& bitmap) {
  if (raw.unpack_thumb() != LIBRAW_SUCCESS) return false;
  int err = 0;
  libraw_processed_image_t* t = raw.dcraw_make_mem_thumb(&err);
  if (!t) return false;
  TIEBitmap preview;
  bool ok = false;
  if (t->type == LIBRAW_IMAGE_JPEG) {
    platform::TMemoryStream m;
    m.Write(t->data, t->data_size);
    m.SetPosition(0);
    TIOParamsVals p;
    bool aborted = false;
    TIEProgressRecord pr;
    pr.AbortFlag = &aborted;
    ReadJpegStream(m, nullptr, &preview, p, pr, false, false, false, false, false, false, -1,
                   false);
    ok = !aborted && !preview.IsEmpty();
  } else if (t->type == LIBRAW_IMAGE_BITMAP && t->colors == 3 && t->bits == 8 &&
             int64_t{t->width} * t->height * 3 <= t->data_size &&
             preview.Allocate(t->width, t->height, ie24RGB)) {
    for (int y = 0; y < t->height; ++y) {
      const uint8_t* s = t->data + int64_t{y} * t->width * 3;
      uint8_t* d = preview.GetScanline(y);
      for (int x = 0; x < t->width; ++x, s += 3, d += 3) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
      }
    }
    ok = true;
  }
  LibRaw::dcraw_clear_mem(t);
  if (ok) bitmap.Assign(&preview);
  return ok;
}

bool ReadRaw(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
             TIEProgressRecord& progress, bool paramsOnly) {
  RawFileBytes data;
  if (!ReadRawFileBytes(stream, data)) return false;
  // The metadata steps read the same bytes, not the stream piece by piece.
  platform::TReadOnlyMemoryStream held(data.bytes, static_cast<int64_t>(data.size));

  const bool preview = params.RawLoadThumbnail && !paramsOnly && bitmap;
  if (preview && params.EXIFThumbnail) params.EXIFThumbnail->FreeImage(true);
  const bool dpiFromExif = ReadExifStep(held, params);
  // The EXIF preview is delivered even when the camera is not known.
  bool delivered = false;
  if (preview && params.EXIFThumbnail && !params.EXIFThumbnail->IsEmpty()) {
    bitmap->Assign(params.EXIFThumbnail.get());
    delivered = true;
  }

  std::unique_ptr<LibRaw> raw = Identify(data);
  if (!raw) return false;
  const libraw_iparams_t& id = raw->imgdata.idata;
  params.RawCamera = std::string(id.make) + " " + id.model + " " + raw->imgdata.color.model2;
  if (!dpiFromExif) {
    params.SetDpiX(DefaultDpiX);
    params.SetDpiY(DefaultDpiY);
  }
  params.FreeColorMap();
  params.Width = std::max(0, int{raw->imgdata.sizes.width} - 2);
  params.Height = std::max(0, int{raw->imgdata.sizes.height} - 2);
  params.OriginalWidth = params.Width;
  params.OriginalHeight = params.Height;
  const bool deep = params.NativePixelFormat;
  params.BitsPerSample = deep ? 16 : 8;
  params.SamplesPerPixel = 3;
  params.SetImageCount(1);
  if (paramsOnly || !bitmap || delivered) return true;
  if (preview && LoadLibraryPreview(*raw, *bitmap)) return true;
  const int64_t sensorPixels =
      int64_t{raw->imgdata.sizes.raw_width} * raw->imgdata.sizes.raw_height;
  if (!IEReadSizeAllowed(raw->imgdata.sizes.raw_width, raw->imgdata.sizes.raw_height) ||
      sensorPixels > kMaxRawPixelsPerByte * static_cast<int64_t>(data.size))
    return false;

  const bool half = params.RawHalfSize && id.filters != 0;
  const int trim = id.filters != 0 && !half ? 1 : 0;
  libraw_output_params_t& o = raw->imgdata.params;
  o.half_size = half;
  o.four_color_rgb = params.RawFourColorRGB;
  o.use_auto_wb = params.RawUseAutoWB;
  o.use_camera_wb = params.RawUseCameraWB;
  o.user_qual = 0;  // the quick (bilinear) demosaic
  // The multipliers scale whichever white balance the library starts from:
  // the daylight one, or the camera's.
  libraw_colordata_t& color = raw->imgdata.color;
  color.pre_mul[0] *= static_cast<float>(params.RawRedScale);
  color.pre_mul[2] *= static_cast<float>(params.RawBlueScale);
  if (color.cam_mul[0] > 0) {
    color.cam_mul[0] *= static_cast<float>(params.RawRedScale);
    color.cam_mul[2] *= static_cast<float>(params.RawBlueScale);
  }
  // Sensors laid out on a 45-degree lattice are turned upright by the
  // library's processing, which leaves the picture at the size it gives as
  // width and height; its working size no longer describes the pixels then.
  o.use_fuji_rotate = 1;
  const bool lattice = raw->is_fuji_rotated() != 0;
  // Pixels that are not square are repeated by whole factors in the
  // development below. The same switch would have the library stretch them
  // too, by interpolation and to a size its working size does not give: it
  // is told the pixels are square.
  libraw_image_sizes_t& sizes = raw->imgdata.sizes;
  const double aspect = sizes.pixel_aspect;
  sizes.pixel_aspect = 1;
  if (raw->unpack() != LIBRAW_SUCCESS) return false;
  IEProgressReport(progress, 40);
  if (progress.Aborted()) return false;
  if (raw->dcraw_process() != LIBRAW_SUCCESS) return false;
  IEProgressReport(progress, 85);
  int w = sizes.iwidth, h = sizes.iheight;
  if (lattice) {
    if (!(raw->imgdata.progress_flags & LIBRAW_PROGRESS_FUJI_ROTATE) ||
        int64_t{sizes.width} * sizes.height > int64_t{w} * h)
      return false;
    w = sizes.width;
    h = sizes.height;
  }
  // Matching the camera's own rendering starts from a darker development.
  TIEBitmap* reference = params.EXIFThumbnail.get();
  const bool match = params.RawAutoAdjustColors && reference && !reference->IsEmpty();
  const double bright = match ? 0.5 : params.RawBright;
  const double clipShare = std::strcmp(id.make, "FUJIFILM") == 0 ? 0.005 : 0.01;
  // Sensors whose pixels are not square: each pixel is repeated across (wide
  // pixels) or each row down (tall ones) by the whole factor of their aspect.
  const int magX = aspect > 1 ? std::max(1, int(std::lround(aspect))) : 1;
  const int magY = aspect > 0 && aspect < 1 ? std::max(1, int(std::lround(1 / aspect))) : 1;
  const int64_t outW = int64_t{w - 2 * trim} * magX;
  const int64_t outH = int64_t{h - 2 * trim} * magY;
  if (!IEReadSizeAllowed(outW, outH)) return false;
  if (!DevelopLinearRgb(raw->imgdata.image, w, h, trim, deep, static_cast<float>(params.RawGamma),
                        static_cast<float>(bright), clipShare, *bitmap, magX, magY))
    return false;
  IEProgressReport(progress, 90);
  if (match) {
    TIEBitmap rgb;
    if (reference->PixelFormat() != ie24RGB) {
      rgb.Assign(reference);
      rgb.SetPixelFormat(ie24RGB);
      reference = &rgb;
    }
    MatchHistogram(reference, bitmap);
  }
  IEProgressReport(progress, 100);
  return true;
}

}  // namespace

// A copy is not cleared first: the read fills it, and a short read is refused.
bool ReadRawFileBytes(platform::TStream& stream, RawFileBytes& data) {
  const int64_t start = stream.Position(), n = stream.Size() - start;
  if (n <= 0 || n > kMaxRawFileBytes) return false;
  data.size = static_cast<size_t>(n);
  if (auto* memory = dynamic_cast<platform::TMemoryStream*>(&stream)) {
    data.bytes = memory->Memory() + start;
    return true;
  }
  if (auto* memory = dynamic_cast<platform::TReadOnlyMemoryStream*>(&stream)) {
    data.bytes = memory->Memory() + start;
    return true;
  }
  data.copy = std::make_unique_for_overwrite<uint8_t[]>(data.size);
  data.bytes = data.copy.get();
  const bool ok = stream.Read(data.copy.get(), n) == n;
  stream.SetPosition(start);
  return ok;
}

bool IsCameraRawStream(platform::TStream& stream) {
  const int64_t start = stream.Position();
  bool known = false;
  try {
    StreamSource source(stream);
    if (source.size() > 0) {
      auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
      raw->set_dataerror_handler([](void*, const char*, int) {}, nullptr);
      known = raw->open_datastream(&source) == LIBRAW_SUCCESS;
    }
  } catch (...) {
    known = false;
  }
  stream.SetPosition(start);
  return known;
}

void ReadCameraRawStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                         TIEProgressRecord& progress, bool paramsOnly) {
  const int64_t start = stream.Position();
  bool ok = false;
  try {
    ok = ReadRaw(stream, bitmap, params, progress, paramsOnly);
  } catch (...) {
    ok = false;
  }
  stream.SetPosition(start);
  if (!ok) progress.Abort();
}

}  // namespace imaging
