#include "mosaic/engine/MainProgram_Source.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "bitmap32/BM32.h"
#include "imaging/core/ieutils_FileBuffer.h"
#include "imaging/core/ieutils_Helpers.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "imaging/io/imagingio_registry.h"
#include "mosaic/engine/Functions32.h"
#include "mosaic/engine/LanguageRead.h"
#include "platform/SysUtils.h"

namespace mosaic {

int64_t SourceMemoryLimitOverride = -1;

namespace {

// The header of FileName read as FileType; Read only when the reader took it.
TSourceHeader ReadHeaderAs(const std::string& fileName, int fileType) {
  TSourceHeader header;
  imaging::TIEBitmap none;
  auto io = imaging::TImagingIO::CreateForBitmap(&none);
  io->Params().SetEnableAdjustOrientation(true);
  io->ParamsFromFileFormat(fileName, fileType);
  header.Failure = io->ParamsFailure();
  if (io->Aborting || io->Params().FileType == imaging::ioUnknown) return header;
  header.Read = true;
  header.Width = io->Params().Width;
  header.Height = io->Params().Height;
  header.FileType = fileType;
  return header;
}

}  // namespace

TSourceHeader ReadSourceHeader(const std::string& fileName) {
  if (fileName.empty()) return {};
  const imaging::TIEFileFormatInfo* named =
      imaging::FindFileFormatByExtension(platform::LowerCase(platform::ExtractFileExt(fileName)));
  TSourceHeader header;
  if (named) {
    header = ReadHeaderAs(fileName, named->FileType);
    if (header.Read) return header;
  }
  // A picture saved under another format's extension is read as what it
  // holds; one whose content names no other format stays unread.
  const int content = imaging::FindFileFormat(fileName, false);
  if (content == imaging::ioUnknown || content == imaging::ioAVI ||
      (named && named->FileType == content))
    return header;
  return ReadHeaderAs(fileName, content);
}

std::string SourceUnreadableReason(const std::string& fileName, const std::string& readerReason) {
  if (!readerReason.empty()) return readerReason;
  std::error_code error;
  if (std::filesystem::file_size(fileName, error) == 0 && !error) return "the file is empty";
  const std::string ext = platform::ExtractFileExt(fileName);
  const int content = imaging::FindFileFormat(fileName, false);
  if (content == imaging::ioUnknown || content == imaging::ioAVI) {
    if (ext.size() > 1 && imaging::FindFileFormatByExtension(platform::LowerCase(ext)))
      return "the file is not a " + platform::UpperCase(ext.substr(1)) + " picture";
    return "the file is not a picture of a kind the program reads";
  }
  // Its beginning is a picture's that its reader knows, but the reader
  // could not read it through.
  return "the file is cut short or damaged";
}

int64_t SourceMemoryNeed(int width, int height) {
  return int64_t{std::max(width, 0)} * std::max(height, 0) * 4 * 2;
}

int64_t SourceMemoryLimit() {
  if (SourceMemoryLimitOverride >= 0) return SourceMemoryLimitOverride;
  return imaging::GetPhysicalMemory(false);
}

std::string MemoryAmountText(int64_t bytes) {
  char text[64];
  const double mb = static_cast<double>(bytes) / 1e6;
  if (mb >= 1000)
    std::snprintf(text, sizeof text, "%.1f Gb", mb / 1000);
  else
    std::snprintf(text, sizeof text, "%.0f Mb", mb);
  return text;
}

namespace {

// "20000 x 20000 (400 MPix)" and the memory it needs, lines of both texts.
std::string SourceSizeLines(int width, int height, int64_t need) {
  char size[96];
  std::snprintf(size, sizeof size, "%d x %d (%.0f MPix)", width, height,
                static_cast<double>(width) * height / 1e6);
  return std::string(size) + "\n" + Lang(384) + ": " + MemoryAmountText(need);
}

}  // namespace

std::string SourceRefusalText(const std::string& fileName, int width, int height, int64_t need,
                              int64_t limit) {
  return Lang(383) + ":\n" + fileName + "\n" + SourceSizeLines(width, height, need) + "\n" +
         Lang(385) + ": " + MemoryAmountText(limit);
}

std::string SourceOutOfMemoryText(const std::string& fileName) {
  std::string text = Lang(SourceOutOfMemoryKey) + ":\n" + fileName;
  const TSourceHeader header = ReadSourceHeader(fileName);
  if (header.Read)
    text += "\n" + SourceSizeLines(header.Width, header.Height,
                                   SourceMemoryNeed(header.Width, header.Height));
  return text;
}

bool CopySourcePicture(imaging::TIEBitmap& picture, bm32::TBitmap32& dest,
                       const std::function<bool(int rowsDone)>& progress) {
  const imaging::TIEPixelFormat format = picture.PixelFormat();
  if (format != imaging::ie24RGB && format != imaging::ie32RGB)
    picture.SetPixelFormat(imaging::ie24RGB);
  const int w = picture.Width(), h = picture.Height();
  const int step = picture.PixelFormat() == imaging::ie24RGB ? 3 : 4;
  imaging::TIEBitmap* alpha = picture.HasAlphaChannel() ? picture.GetAlphaChannel() : nullptr;
  // The rows are only read: a row of a picture kept in a temporary file goes
  // back to the file only when written, and each would be copied back into
  // it (and to the disk) for nothing.
  struct TReadOnly {
    imaging::TIEBitmap* bitmap;
    uint8_t access;
    explicit TReadOnly(imaging::TIEBitmap* b) : bitmap(b), access(b ? b->Access : 0) {
      if (bitmap) bitmap->Access = imaging::iefbRead;
    }
    ~TReadOnly() {
      if (bitmap) bitmap->Access = access;
    }
    TReadOnly(const TReadOnly&) = delete;
    TReadOnly& operator=(const TReadOnly&) = delete;
  } readPicture(&picture), readAlpha(alpha);
  // Every pixel is written: the memory is taken as the rows come.
  if (dest.Width() != w || dest.Height() != h) dest.SetSize(0, 0);
  dest.SetSizeToWrite(w, h);
  // Bands of ReduceBandPixels pixels between the reports, as the other
  // passes over a large picture make them.
  const int band =
      static_cast<int>(std::clamp<int64_t>(ReduceBandPixels / std::max(w, 1), 1, std::max(h, 1)));
  for (int y = 0; y < h; ++y) {
    // One row of each: a row from a temporary file stays valid only until
    // the next row of that bitmap is asked for.
    const uint8_t* in = picture.GetScanline(y);
    const uint8_t* a = alpha ? alpha->GetScanline(y) : nullptr;
    bm32::TColor32* out = dest.Bits() + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x, in += step)
      out[x] = (a ? static_cast<uint32_t>(a[x]) << 24 : 0xFF000000u) |
               static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[1]) << 8 | in[0];
    if (progress && ((y + 1) % band == 0 || y + 1 == h) && !progress(y + 1)) {
      dest.SetSize(0, 0);
      return false;
    }
  }
  dest.Changed();
  return true;
}

}  // namespace mosaic
