#include "imaging/formats/iecameraraw.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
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

// The bytes from the stream's position to its end, the position restored.
bool ReadRest(platform::TStream& stream, std::vector<uint8_t>& data) {
  const int64_t start = stream.Position(), n = stream.Size() - start;
  if (n <= 0 || n > kMaxRawFileBytes) return false;
  data.resize(static_cast<size_t>(n));
  const bool ok = stream.Read(data.data(), n) == n;
  stream.SetPosition(start);
  return ok;
}

void Report(TIEProgressRecord& progress, int percent) {
  if (progress.OnProgress) progress.OnProgress(progress.Sender, percent);
}

// The library's state is large: kept on the heap, one per call.
std::unique_ptr<LibRaw> Identify(std::vector<uint8_t>& data) {
  auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
  // Broken data reach the caller as a failed read, not as lines on stderr.
  raw->set_dataerror_handler([](void*, const char*, int) {}, nullptr);
  if (raw->open_buffer(data.data(), data.size()) != LIBRAW_SUCCESS) return nullptr;
  return raw;
}

// The EXIF group and thumbnail of a TIFF-built raw file, and the resolution
// they give; false when the file has no TIFF header or no resolution.
bool ReadExifStep(platform::TStream& stream, TIOParamsVals& params) {
  const int64_t start = stream.Position();
  const int64_t header = FindTiffHeader(stream);
  if (header < 0) return false;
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

// Develops the library's linear RGB into Bitmap: the white point is the
// magnitude that 1 % of the pixels (0.5 % for FUJIFILM) exceed, and each
// pixel is scaled by a curve of its magnitude, so that hue is kept while
// brightness follows the gamma.
bool Develop(LibRaw& raw, int trim, bool deep, double gamma, double bright, TIEBitmap& bitmap) {
  const int w = raw.imgdata.sizes.iwidth, h = raw.imgdata.sizes.iheight;
  uint16_t(*image)[4] = raw.imgdata.image;
  if (!image || w <= 2 * trim || h <= 2 * trim) return false;
  std::vector<int64_t> histogram(8192, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint16_t* px = image[int64_t{y} * w + x];
      const double r = px[0], g = px[1], b = px[2];
      const double m = std::min(65535.0, std::trunc(std::sqrt(r * r + g * g + b * b) / 2));
      px[3] = static_cast<uint16_t>(m);
      if (y >= trim && y < h - trim && x >= trim && x < w - trim) ++histogram[px[3] >> 3];
    }
  const double r = std::strcmp(raw.imgdata.idata.make, "FUJIFILM") == 0 ? 0.005 : 0.01;
  const int64_t limit = static_cast<int64_t>(double(w) * h * r);
  int v = 8191;
  for (int64_t sum = 0; v > 0; --v) {
    sum += histogram[v];
    if (sum > limit) break;
  }
  const double white = v > 0 ? v * 16.0 : 1.0;
  const double maxOut = deep ? 65535.0 : 255.0;
  const double mul = bright * 442 / white * (deep ? 65535.0 / 255 : 1.0);
  std::vector<double> curve(65536);
  curve[0] = 0;
  for (int i = 1; i < 65536; ++i) curve[i] = std::pow(2.0 * i / white, gamma - 1) * mul;

  const int ow = w - 2 * trim, oh = h - 2 * trim;
  if (!bitmap.Allocate(ow, oh, deep ? ieRGB48 : ie24RGB)) return false;
  for (int y = 0; y < oh; ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    const uint16_t(*src)[4] = image + int64_t{y + trim} * w + trim;
    for (int x = 0; x < ow; ++x) {
      const double k = curve[src[x][3]];
      double c[3];
      for (int i = 0; i < 3; ++i) c[i] = std::min(maxOut, std::trunc(src[x][i] * k));
      if (deep) {
        const uint16_t words[3] = {uint16_t(c[0]), uint16_t(c[1]), uint16_t(c[2])};
        std::memcpy(row + x * 6, words, 6);
      } else {
        row[x * 3] = uint8_t(c[2]);
        row[x * 3 + 1] = uint8_t(c[1]);
        row[x * 3 + 2] = uint8_t(c[0]);
      }
    }
  }
  return true;
}

bool ReadRaw(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
             TIEProgressRecord& progress, bool paramsOnly) {
  std::vector<uint8_t> data;
  if (!ReadRest(stream, data)) return false;

  const bool preview = params.RawLoadThumbnail && !paramsOnly && bitmap;
  if (preview && params.EXIFThumbnail) params.EXIFThumbnail->FreeImage(true);
  const bool dpiFromExif = ReadExifStep(stream, params);
  // The EXIF preview is delivered even when the camera is not known.
  bool delivered = false;
  if (preview && params.EXIFThumbnail && !params.EXIFThumbnail->IsEmpty()) {
    bitmap->Assign(params.EXIFThumbnail.get());
    delivered = true;
  }

  std::unique_ptr<LibRaw> raw = Identify(data);
  if (!raw) return false;
  const libraw_iparams_t& id = raw->imgdata.idata;
  params.RawCamera = std::string(id.make) + " " + id.model + " ";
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
  if (!IEReadSizeAllowed(raw->imgdata.sizes.raw_width, raw->imgdata.sizes.raw_height)) return false;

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
  if (raw->unpack() != LIBRAW_SUCCESS) return false;
  Report(progress, 40);
  if (progress.Aborted()) return false;
  if (raw->dcraw_process() != LIBRAW_SUCCESS) return false;
  Report(progress, 85);
  // Matching the camera's own rendering starts from a darker development.
  TIEBitmap* reference = params.EXIFThumbnail.get();
  const bool match = params.RawAutoAdjustColors && reference && !reference->IsEmpty();
  const double bright = match ? 0.5 : params.RawBright;
  if (!Develop(*raw, trim, deep, static_cast<float>(params.RawGamma), static_cast<float>(bright),
               *bitmap))
    return false;
  Report(progress, 90);
  if (match) {
    TIEBitmap rgb;
    if (reference->PixelFormat() != ie24RGB) {
      rgb.Assign(reference);
      rgb.SetPixelFormat(ie24RGB);
      reference = &rgb;
    }
    MatchHistogram(reference, bitmap);
  }
  Report(progress, 100);
  return true;
}

}  // namespace

bool IsCameraRawStream(platform::TStream& stream) {
  try {
    std::vector<uint8_t> data;
    return ReadRest(stream, data) && Identify(data) != nullptr;
  } catch (...) {
    return false;
  }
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
