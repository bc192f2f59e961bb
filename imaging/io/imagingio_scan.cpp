/*
 * Takes one picture from a scanner into the component's target bitmap, all within a single call of
 * AcquireFromScanner. SettingsOf turns the stored choices into a scan request, the platform scans
 * while reporting progress, and CopyInto converts the rows before Params is rewritten to match.
 * The Aborting flag ties the steps together: it is cleared before the scan, read after each
 * progress report and raised on failure.
 */
#include "imaging/io/imagingio_scan.h"

#include <cmath>
#include <cstring>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "platform/Scanner.h"

namespace imaging {

namespace {

// Only the first entry of each list counts; an empty list leaves the default of TScanSettings in
// place. Resolutions are rounded, so 299.6 asks for 300.
platform::TScanSettings SettingsOf(TIETWainParams& t) {
  platform::TScanSettings s;
  if (t.XResolutions.Count() > 0) s.Resolution = int(std::lround(t.XResolutions.Get(0)));
  if (t.PixelTypes.Count() > 0) {
    const int type = t.PixelTypes.Get(0);
    // A value other than 0 or 1 ends up as colour.
    s.Mode = type == 0   ? platform::TScanMode::LineArt
             : type == 1 ? platform::TScanMode::Gray
                         : platform::TScanMode::Color;
  }
  return s;
}

// The scanned rows must lie one after another without padding, as the source offset is simply y
// times the row's bytes.
void CopyInto(const platform::TScannedImage& image, TIEBitmap& target) {
  const TIEPixelFormat format = image.BitsPerPixel == 24  ? ie24RGB
                                : image.BitsPerPixel == 8 ? ie8g
                                                          : ie1g;
  if (!target.Allocate(image.Width, image.Height, format)) throw platform::EOutOfMemory();
  // Bytes of a row, rounded up to whole ones: 10 pixels take (10 + 7) / 8 = 2 bytes at 1 bit and
  // 30 bytes at 24 bits. The size_t cast keeps the product out of int range limits.
  const size_t row = (size_t(image.Width) * image.BitsPerPixel + 7) / 8;
  for (int y = 0; y < image.Height; ++y) {
    const uint8_t* src = image.Pixels.data() + size_t(y) * row;
    uint8_t* dst = target.GetScanline(y);
    if (format == ie24RGB) {
      for (int x = 0; x < image.Width; ++x) {
        // The first and third bytes of each pixel trade places, because the two sides store red
        // and blue in opposite order.
        dst[x * 3] = src[x * 3 + 2];
        dst[x * 3 + 1] = src[x * 3 + 1];
        dst[x * 3 + 2] = src[x * 3];
      }
    } else if (format == ie1g) {
      // The scanner marks black with 1, the picture white.
      for (size_t i = 0; i < row; ++i) dst[i] = uint8_t(~src[i]);
    } else {
      std::memcpy(dst, src, row);
    }
  }
}

}  // namespace

void AcquireFromScanner(TImagingIO& io) {
  // The picture may still be in a worker's hands.
  io.WaitThreads(false);
  // Cleared only after the wait, so that an abort meant for the earlier work does not stop this
  // scan at its first progress report.
  io.Aborting = false;
  TIETWainParams& t = io.TWainParams();
  try {
    std::string device = t.SourceName;
    if (device.empty()) {
      const auto devices = platform::ScannerDevices();
      if (devices.empty()) throw platform::EScannerError("No scanner was found");
      device = devices[0].Name;
    }
    const platform::TScannedImage image = platform::Scan(device, SettingsOf(t), [&io](int percent) {
      io.DoProgress(&io, percent);
      // The handler called just before may have raised Aborting; false then tells the scan to
      // stop.
      return !io.Aborting;
    });
    if (!io.TargetBitmap()) throw platform::EScannerError("No picture to acquire into");
    CopyInto(image, *io.TargetBitmap());
    // Params is touched only once the pixels are in the target, so a scan that fails leaves the
    // old description with the old picture.
    TIOParamsVals& p = io.Params();
    p.ResetInfo();
    p.FileName.clear();
    p.FileType = ioUnknown;
    p.BitsPerSample = image.BitsPerPixel == 1 ? 1 : 8;
    p.SamplesPerPixel = image.BitsPerPixel == 24 ? 3 : 1;
    p.Width = p.OriginalWidth = image.Width;
    p.Height = p.OriginalHeight = image.Height;
    const int dpi = image.Resolution > 0 ? image.Resolution : DefaultDpiX;
    p.SetDpiX(dpi);
    p.SetDpiY(dpi);
    p.FreeColorMap();
    io.UpdateAttached();
  } catch (const platform::Exception&) {
    // The exception ends here, so a caller learns of the failure from Aborting alone.
    io.Aborting = true;
  }
  io.DoFinishWork();
}

}  // namespace imaging
