// TImagingIO: the per-format load and save operations of the library's own
// formats, the stream headers that frame JPEG and TIFF data, and the refresh
// of a JPEG's metadata markers before it is written.
#include <cstring>

#include "imaging/core/iemask.h"
#include "imaging/core/ieutils_Bits.h"
#include "imaging/core/ieutils_Streams.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/giffilter.h"
#include "imaging/formats/iecameraraw.h"
#include "imaging/formats/iedicom.h"
#include "imaging/formats/ieexif.h"
#include "imaging/formats/iehdphoto.h"
#include "imaging/formats/iej2000.h"
#include "imaging/formats/iepsd.h"
#include "imaging/formats/ietgafil.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/pcxfilter.h"
#include "imaging/formats/pngfilt.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/io/imagingio.h"
#include "platform/SysUtils.h"

namespace imaging {

namespace {

// EXIF and XMP both travel in APP1 segments, so this type alone does not identify a block. The
// code below also tests the content with IsExifHeader or FindXMPPayload.
constexpr uint8_t kAPP1 = 0xE1;
// Photoshop's segment, which holds both the IPTC data and the resolution resource handled below.
constexpr uint8_t kAPP13 = 0xED;
// The most a JPEG marker segment carries after its length word.
constexpr size_t kMaxSegment = 65533;

// Stores the lowest byte first whatever the machine's byte order: 0x12345678 becomes 78 56 34 12.
void Put32LE(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The inverse of Put32LE. Each byte is widened to unsigned before the shift, because a byte
// promoted to int and moved up 24 bits could run into the sign bit.
uint32_t Get32LE(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads a 12-byte stream header with the given magic. On a match the data
// length follows; otherwise the stream is put back where it was.
bool ReadStreamHeader(platform::TStream& s, const char* magic, int64_t& start, uint32_t& length) {
  // Set on a failed match too. After a match the stream stands at start + 12, the first byte of
  // the data.
  start = s.Position();
  uint8_t h[12] = {};
  // A stream with fewer than 12 bytes left has no header and falls through to the rewind.
  if (s.Read(h, 12) == 12) {
    const size_t n = std::strlen(magic);
    // A magic shorter than four characters must be followed by a zero byte, so that it does not
    // match the beginning of a longer word. "JFIF" and "TIFF" fill all four bytes and need no such
    // test.
    if (std::memcmp(h, magic, n) == 0 && (n >= 4 || h[n] == 0)) {
      length = Get32LE(h + 8);
      return true;
    }
  }
  // Callers that accept bare data rely on this rewind and go on reading from the same place.
  s.SetPosition(start);
  return false;
}

// Writes the picture through Write after a 12-byte placeholder that becomes
// the header (magic, four zero bytes, data length) once the length is known.
template <class F>
void WithStreamHeader(platform::TStream& s, const char* magic, bool& failed, F&& write) {
  const int64_t start = s.Position();
  uint8_t h[12] = {};
  // Reserves the room first, since the length is known only after the picture has been written.
  // The stream must therefore allow seeking back.
  WriteChecked(s, failed, h, 12);
  write();
  const int64_t end = s.Position();
  // Copies four bytes without looking at the string's length, so the magic must have at least four
  // characters. Bytes 4 to 7 keep their zeros.
  std::memcpy(h, magic, 4);
  // The length leaves out the header itself: a start of 100 and an end of 5112 give 5000.
  Put32LE(h + 8, static_cast<uint32_t>(end - start - 12));
  s.SetPosition(start);
  WriteChecked(s, failed, h, 12);
  // Returns to the end of the data, so whatever the caller writes next does not overwrite the
  // picture.
  s.SetPosition(end);
}

// The resolution resource (0x03ED) of a Photoshop APP13 block takes the
// record's DPI, so that programs reading it agree with the JFIF header.
void RefreshResolutionResource(TIEMarkerList& markers, int dpiX, int dpiY) {
  for (int i = 0; i < markers.Count(); ++i) {
    if (markers.MarkerType(i) != kAPP13) continue;
    // The block is edited in place and keeps its length, so no marker has to be replaced.
    uint8_t* d = markers.MarkerData(i);
    const int len = markers.MarkerLength(i);
    // Looks for the resource signature at every byte offset instead of stepping from resource to
    // resource. The bound keeps the six compared bytes inside the marker.
    for (int k = 0; k + 6 <= len; ++k) {
      if (std::memcmp(d + k, "8BIM\x03\xED", 6) != 0) continue;
      int at = k + 6;
      if (at >= len) return;
      // The resource name is a length byte followed by its characters, padded to an even total. An
      // empty name takes 1 byte rounded up to 2; a name of three characters takes 4 and needs no
      // padding.
      int nameLen = d[at] + 1;
      if (nameLen & 1) ++nameLen;
      at += nameLen;
      // The four size bytes must lie inside the marker before they are read.
      if (at + 4 > len) return;
      // Photoshop stores its numbers with the highest byte first, unlike the stream headers above.
      const uint32_t size =
          uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | d[at + 3];
      at += 4;
      // Sixteen bytes are rewritten below, so both the declared size and the bytes really left in
      // the marker must allow for them. A shorter resource is left as it is.
      if (size < 16 || at + 16 > len) return;
      // Writes eight bytes: the DPI as a 16.16 fixed-point number, then two 16-bit unit codes. A
      // DPI of 300 becomes 01 2C 00 00.
      auto putFixed = [&](int pos, int dpi) {
        const uint32_t v = static_cast<uint32_t>(dpi) << 16;
        d[pos] = static_cast<uint8_t>(v >> 24);
        d[pos + 1] = static_cast<uint8_t>(v >> 16);
        d[pos + 2] = static_cast<uint8_t>(v >> 8);
        d[pos + 3] = static_cast<uint8_t>(v);
        d[pos + 4] = 0;
        d[pos + 5] = 1;  // pixels per inch
        d[pos + 6] = 0;
        d[pos + 7] = 1;  // inches
      };
      // The horizontal half takes bytes 0 to 7 and the vertical half bytes 8 to 15.
      putFixed(at, dpiX);
      putFixed(at + 8, dpiY);
      // Only the first resolution resource found is updated.
      return;
    }
  }
}

// Brings the marker list in line with the record just before WriteJpegStream uses it. It changes
// the record's own JpegMarkers, so the new blocks are still there after the save. Markers it does
// not recognise are left alone.
void RefreshJpegMarkers(TIOParamsVals& p) {
  TIEMarkerList& m = p.JpegMarkers;
  RefreshResolutionResource(m, p.DpiX, p.DpiY);
  // IPTC data are rebuilt when the user changed them, or when there are some but no markers at
  // all. Otherwise the existing APP13 block stays as it is.
  if (p.IPTCInfo.UserChanged() || (p.IPTCInfo.Count() > 0 && m.Count() == 0)) {
    // Other programs find IPTC data only inside the "Photoshop 3.0" wrapper.
    const std::vector<uint8_t> block = p.IPTCInfo.SaveToBuffer(true);
    const int at = m.IndexOf(kAPP13);
    // A block with content replaces the first APP13 marker or is added when there is none. An
    // empty block means that the IPTC data are gone, so the marker goes as well.
    if (!block.empty()) {
      if (at >= 0)
        m.SetMarker(at, kAPP13, block.data(), static_cast<int>(block.size()));
      else
        m.AddMarker(kAPP13, block.data(), static_cast<int>(block.size()));
    } else if (at >= 0) {
      m.DeleteMarker(at);
    }
  }
  if (p.HasEXIFData) {
    std::vector<uint8_t> block = SaveExifToBuffer(p, true);
    // A second attempt makes sense only when there is a thumbnail to leave out.
    if (block.size() > kMaxSegment && p.EXIFThumbnail) {
      // A thumbnail that would not let the block fit one segment is left out
      // rather than the block being cut short.
      std::unique_ptr<TIEBitmap> thumbnail = std::move(p.EXIFThumbnail);
      // Built again while p.EXIFThumbnail is null, which is what keeps the thumbnail out of the
      // block.
      block = SaveExifToBuffer(p, true);
      // The thumbnail goes back into the record, so saving does not cost the caller its copy.
      p.EXIFThumbnail = std::move(thumbnail);
    }
    // Thrown before the old EXIF marker is deleted, so that marker is still in the list after the
    // failure.
    if (block.size() > kMaxSegment)
      throw platform::EWriteError("The EXIF data are too large for a JPEG file");
    // Takes out the previous EXIF block first; adding the new one alone would leave two in the
    // file. The content test spares an XMP block of the same marker type.
    for (int i = 0; i < m.Count(); ++i)
      if (m.MarkerType(i) == kAPP1 && IsExifHeader(m.MarkerData(i), m.MarkerLength(i))) {
        m.DeleteMarker(i);
        break;
      }
    m.AddMarker(kAPP1, block.data(), static_cast<int>(block.size()));
  }
  // Runs even when XMPInfo is empty, so clearing the text also removes the packet from the file.
  for (int i = 0; i < m.Count(); ++i)
    if (m.MarkerType(i) == kAPP1 && FindXMPPayload(m.MarkerData(i), m.MarkerLength(i))) {
      m.DeleteMarker(i);
      break;
    }
  // An empty text adds no block, which leaves the JPEG without the XMP packet that was just
  // removed.
  if (!p.XMPInfo.empty()) {
    const std::string block = BuildXMPBlock(p.XMPInfo);
    m.AddMarker(kAPP1, block.data(), static_cast<int>(block.size()));
  }
}

}  // namespace

// ---- JPEG

void TImagingIO::LoadFromFileJpeg(const std::string& fileName) {
  if (HandOff([=, this] { LoadFromFileJpeg(fileName); })) return;
  LoadFrameFile(fileName, ioJPEG, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    // The first false after the progress record asks for the pixels; ParamsInternal passes true in
    // that place and null for the bitmap.
    ReadJpegStream(s, nullptr, target_, *params_, progress, false, false, true, false, true, true,
                   -1, params_->NativePixelFormat);
  });
}

// Accepts framed and bare JPEG data alike. The StreamHeaders option is not consulted, because
// ReadStreamHeader rewinds when it finds no header.
void TImagingIO::LoadFromStreamJpeg(platform::TStream& stream) {
  if (HandOff([=, this, s = &stream] { LoadFromStreamJpeg(*s); })) return;
  LoadFrameStream(stream, ioJPEG, false, [this](platform::TStream& s, TIEProgressRecord& progress) {
    int64_t start = 0;
    uint32_t length = 0;
    const bool framed = ReadStreamHeader(s, "JFIF", start, length);
    ReadJpegStream(s, nullptr, target_, *params_, progress, false, false, true, false, true, true,
                   -1, params_->NativePixelFormat);
    // Moves to the end of the framed data wherever the decoder stopped, so the next item in the
    // stream can be read. A start of 0 and a length of 5000 lead to 5012. Bare data have no known
    // length, so the position is left to the reader.
    if (framed) s.SetPosition(start + 12 + length);
  });
}

void TImagingIO::SaveToFileJpeg(const std::string& fileName) {
  if (HandOff([=, this] { SaveToFileJpeg(fileName); })) return;
  SaveFrameFile(fileName, ioJPEG, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    // Has to come before the write, which would otherwise put out the markers as they were before
    // the record was edited.
    RefreshJpegMarkers(*params_);
    WriteJpegStream(s, target_, *params_, progress);
  });
}

void TImagingIO::SaveToStreamJpeg(platform::TStream& stream) {
  if (HandOff([=, this, s = &stream] { SaveToStreamJpeg(*s); })) return;
  SaveFrameStream(stream, ioJPEG, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    // Done ahead of the header, so EXIF data that are too large raise their error before the
    // 12-byte placeholder is in the stream.
    RefreshJpegMarkers(*params_);
    // The abort flag itself is handed over as the failure flag, so a header that cannot be written
    // is reported like other failures of the save.
    if (StreamHeaders)
      WithStreamHeader(s, "JFIF", *Aborting.Get(),
                       [&] { WriteJpegStream(s, target_, *params_, progress); });
    else
      WriteJpegStream(s, target_, *params_, progress);
  });
}

// ---- BMP

void TImagingIO::LoadFromFileBMP(const std::string& fileName) {
  if (HandOff([=, this] { LoadFromFileBMP(fileName); })) return;
  LoadFrameFile(fileName, ioBMP, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    // The reader's last argument has the opposite sense of the option, hence the negation; the BMP
    // writer takes BmpUseAlpha as it is.
    ReadBmpStream(s, target_, 0, *params_, progress, false, !params_->BmpUseAlpha);
  });
}

void TImagingIO::LoadFromStreamBMP(platform::TStream& stream) {
  if (HandOff([=, this, s = &stream] { LoadFromStreamBMP(*s); })) return;
  LoadFrameStream(stream, ioBMP, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    ReadBmpStream(s, target_, 0, *params_, progress, false, !params_->BmpUseAlpha);
  });
}

void TImagingIO::SaveToFileBMP(const std::string& fileName) {
  if (HandOff([=, this] { SaveToFileBMP(fileName); })) return;
  SaveFrameFile(fileName, ioBMP, false, [this](platform::TStream& s, TIEProgressRecord& progress) {
    // Passed without negation, unlike in the loads above.
    WriteBmpStream(s, target_, *params_, progress, params_->BmpUseAlpha);
  });
}

void TImagingIO::SaveToStreamBMP(platform::TStream& stream) {
  if (HandOff([=, this, s = &stream] { SaveToStreamBMP(*s); })) return;
  SaveFrameStream(stream, ioBMP, false, [this](platform::TStream& s, TIEProgressRecord& progress) {
    WriteBmpStream(s, target_, *params_, progress, params_->BmpUseAlpha);
  });
}

// ---- PNG

void TImagingIO::LoadFromFilePNG(const std::string& fileName) {
  if (HandOff([=, this] { LoadFromFilePNG(fileName); })) return;
  // Gives the reader the current background as its starting colour. It has to be set before the
  // load, since the record's colour is copied back afterwards.
  params_->PngBackground = TColorToTRGB(Background());
  LoadFrameFile(fileName, ioPNG, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    ReadPngStream(s, target_, *params_, progress, false);
  });
  // Read from the record after the load, so a background colour that the reader stored there is
  // the one that takes effect.
  const TRGB bg = params_->PngBackground;
  // Packs the colour with red in the low byte, as platform colours have it: red 255, green 128 and
  // blue 0 give 0x0080FF.
  SetBackground(bg.r | bg.g << 8 | bg.b << 16);
}

void TImagingIO::LoadFromStreamPNG(platform::TStream& stream) {
  if (HandOff([=, this, s = &stream] { LoadFromStreamPNG(*s); })) return;
  LoadFrameStream(stream, ioPNG, false, [this](platform::TStream& s, TIEProgressRecord& progress) {
    ReadPngStream(s, target_, *params_, progress, false);
  });
  const TRGB bg = params_->PngBackground;
  SetBackground(bg.r | bg.g << 8 | bg.b << 16);
}

void TImagingIO::SaveToFilePNG(const std::string& fileName) {
  if (HandOff([=, this] { SaveToFilePNG(fileName); })) return;
  SaveFrameFile(fileName, ioPNG, false, [this](platform::TStream& s, TIEProgressRecord& progress) {
    // The picture is asked whether it has an alpha channel before the channel is fetched; a null
    // pointer tells the writer that there is none.
    WritePngStream(s, target_, *params_, progress,
                   target_->HasAlphaChannel() ? target_->GetAlphaChannel() : nullptr);
  });
}

void TImagingIO::SaveToStreamPNG(platform::TStream& stream) {
  if (HandOff([=, this, s = &stream] { SaveToStreamPNG(*s); })) return;
  SaveFrameStream(stream, ioPNG, false, [this](platform::TStream& s, TIEProgressRecord& progress) {
    WritePngStream(s, target_, *params_, progress,
                   target_->HasAlphaChannel() ? target_->GetAlphaChannel() : nullptr);
  });
}

// ---- TIFF

int TImagingIO::ReadTiffPage(platform::TStream& stream, TIEProgressRecord& progress,
                             bool relativeOffsets) {
  int pages = 0;
  // ReadTiffStream may fill this with a separate transparency mask. It is freed when the method
  // returns, so its content has to be copied into the target first.
  std::unique_ptr<TIEMask> mask;
  ReadTiffStream(target_, stream, pages, params_.get(), progress, false, mask, relativeOffsets,
                 false, false);
  // A full mask hides nothing and an aborted read may have left it incomplete, so neither reaches
  // the alpha channel.
  if (mask && !mask->Full && !Aborting) target_->GetAlphaChannel()->CopyFromMask(mask.get());
  return pages;
}

// There is no HandOff here, unlike in the JPEG, BMP and PNG loads, because the page count must be
// known when the method returns. The callback can capture the local count by reference for the
// same reason.
int TImagingIO::LoadFromFileTIFF(const std::string& fileName) {
  int pages = 0;
  LoadFrameFile(fileName, ioTIFF, true, [&](platform::TStream& s, TIEProgressRecord& progress) {
    // Offsets are taken as relative unless StreamHeaders is on, the same rule as in the stream
    // load and in ParamsInternal.
    pages = ReadTiffPage(s, progress, !StreamHeaders);
  });
  return pages;
}

// Returns the page count, or 0 when the promised header is missing. With StreamHeaders off the
// data are read from the current position; with it on a "TIFF" header is required, which is
// stricter than the JPEG load.
int TImagingIO::LoadFromStreamTIFF(platform::TStream& stream) {
  int pages = 0;
  LoadFrameStream(stream, ioTIFF, true, [&](platform::TStream& s, TIEProgressRecord& progress) {
    int64_t start = 0;
    uint32_t length = 0;
    if (!StreamHeaders) {
      pages = ReadTiffPage(s, progress, true);
    } else if (ReadStreamHeader(s, "TIFF", start, length)) {
      pages = ReadTiffPage(s, progress, false);
      // Skips to the end of the framed data, because a TIFF reader jumps between offsets and may
      // stop anywhere inside them.
      s.SetPosition(start + 12 + length);
    } else {
      // The caller promised a stream header and there is none.
      Aborting = true;
    }
  });
  return pages;
}

void TImagingIO::SaveToFileTIFF(const std::string& fileName) {
  SaveFrameFile(fileName, ioTIFF, false, [this](platform::TStream& s, TIEProgressRecord& progress) {
    WriteTiffStream(s, false, target_, *params_, progress);
  });
}

// StreamHeaders must have the same setting here as in the later load: data saved without the
// header are refused by LoadFromStreamTIFF when the option is on.
void TImagingIO::SaveToStreamTIFF(platform::TStream& stream) {
  SaveFrameStream(stream, ioTIFF, false, [this](platform::TStream& s, TIEProgressRecord& progress) {
    if (StreamHeaders)
      WithStreamHeader(s, "TIFF", *Aborting.Get(),
                       [&] { WriteTiffStream(s, false, target_, *params_, progress); });
    else
      WriteTiffStream(s, false, target_, *params_, progress);
  });
}

// ---- Dispatch from the generic operations

bool TImagingIO::LoadInternalFile(int fileType, const std::string& fileName) {
  // True means that the type belongs to this table, not that the load went well; failure shows in
  // the abort flag or as an exception. The stream version below follows the same rule.
  switch (fileType) {
    case ioTIFF:
      // The page count is dropped here; a caller that needs it calls the TIFF method directly.
      LoadFromFileTIFF(fileName);
      return true;
    case ioJPEG:
      LoadFromFileJpeg(fileName);
      return true;
    case ioBMP:
      LoadFromFileBMP(fileName);
      return true;
    case ioPNG:
      LoadFromFilePNG(fileName);
      return true;
    case ioGIF:
      LoadFromFileGIF(fileName);
      return true;
    case ioTGA:
      LoadFromFileTGA(fileName);
      return true;
    case ioPCX:
      LoadFromFilePCX(fileName);
      return true;
    case ioDCX:
      LoadFromFileDCX(fileName);
      return true;
    case ioPXM:
      LoadFromFilePNM(fileName);
      return true;
    case ioWBMP:
      LoadFromFileWBMP(fileName);
      return true;
    case ioICO:
      LoadFromFileICO(fileName);
      return true;
    case ioCUR:
      LoadFromFileCUR(fileName);
      return true;
    // Both metafile kinds share one import, called with -1 for the two numbers where a caller
    // could give its own.
    case ioWMF:
    case ioEMF:
      ImportMetafile(fileName, -1, -1, true);
      return true;
    case ioBMPRAW:
      LoadFromFileRawBitmap(fileName);
      return true;
    case ioJP2:
      LoadFromFileJP2(fileName);
      return true;
    case ioJ2K:
      LoadFromFileJ2K(fileName);
      return true;
    case ioDICOM:
      LoadFromFileDICOM(fileName);
      return true;
    case ioRAW:
      LoadFromFileRAW(fileName);
      return true;
    case ioPSD:
      LoadFromFilePSD(fileName);
      return true;
    case ioHDP:
      LoadFromFileHDP(fileName);
      return true;
    // One method serves the three types, so the type code is passed on to tell them apart.
    case ioIEV:
    case ioLYR:
    case ioALL:
      LoadFromFileVectorsLayers(fileName, fileType);
      return true;
    // False tells the caller that nothing was attempted for this type.
    default:
      return false;
  }
}

// Handles the same types as LoadInternalFile; a format added to one switch normally belongs in the
// other too.
bool TImagingIO::LoadInternalStream(int fileType, platform::TStream& stream) {
  switch (fileType) {
    case ioTIFF:
      LoadFromStreamTIFF(stream);
      return true;
    case ioJPEG:
      LoadFromStreamJpeg(stream);
      return true;
    case ioBMP:
      LoadFromStreamBMP(stream);
      return true;
    case ioPNG:
      LoadFromStreamPNG(stream);
      return true;
    case ioGIF:
      LoadFromStreamGIF(stream);
      return true;
    case ioTGA:
      LoadFromStreamTGA(stream);
      return true;
    case ioPCX:
      LoadFromStreamPCX(stream);
      return true;
    case ioDCX:
      LoadFromStreamDCX(stream);
      return true;
    case ioPXM:
      LoadFromStreamPNM(stream);
      return true;
    case ioWBMP:
      LoadFromStreamWBMP(stream);
      return true;
    case ioICO:
      LoadFromStreamICO(stream);
      return true;
    case ioCUR:
      LoadFromStreamCUR(stream);
      return true;
    case ioWMF:
    case ioEMF:
      ImportMetafileStream(stream, -1, -1, true);
      return true;
    case ioBMPRAW:
      LoadFromStreamRawBitmap(stream);
      return true;
    case ioJP2:
      LoadFromStreamJP2(stream);
      return true;
    case ioJ2K:
      LoadFromStreamJ2K(stream);
      return true;
    case ioDICOM:
      LoadFromStreamDICOM(stream);
      return true;
    case ioRAW:
      LoadFromStreamRAW(stream);
      return true;
    case ioPSD:
      LoadFromStreamPSD(stream);
      return true;
    case ioHDP:
      LoadFromStreamHDP(stream);
      return true;
    case ioIEV:
    case ioLYR:
    case ioALL:
      LoadFromStreamVectorsLayers(stream, fileType);
      return true;
    default:
      return false;
  }
}

// The set differs from the loads. PS and PDF can only be saved here, while CUR, the metafiles, raw
// bitmaps, DICOM, camera raw and the vector and layer types have no case and give false.
bool TImagingIO::SaveInternalFile(int fileType, const std::string& fileName) {
  switch (fileType) {
    case ioTIFF:
      SaveToFileTIFF(fileName);
      return true;
    case ioJPEG:
      SaveToFileJpeg(fileName);
      return true;
    case ioBMP:
      SaveToFileBMP(fileName);
      return true;
    case ioPNG:
      SaveToFilePNG(fileName);
      return true;
    case ioGIF:
      SaveToFileGIF(fileName);
      return true;
    case ioTGA:
      SaveToFileTGA(fileName);
      return true;
    case ioPCX:
      SaveToFilePCX(fileName);
      return true;
    case ioDCX:
      SaveToFileDCX(fileName);
      return true;
    case ioPXM:
      SaveToFilePNM(fileName);
      return true;
    case ioWBMP:
      SaveToFileWBMP(fileName);
      return true;
    case ioICO:
      SaveToFileICO(fileName);
      return true;
    case ioJP2:
      SaveToFileJP2(fileName);
      return true;
    case ioJ2K:
      SaveToFileJ2K(fileName);
      return true;
    case ioPS:
      SaveToFilePS(fileName);
      return true;
    case ioPDF:
      SaveToFilePDF(fileName);
      return true;
    case ioPSD:
      SaveToFilePSD(fileName);
      return true;
    case ioHDP:
      SaveToFileHDP(fileName);
      return true;
    default:
      return false;
  }
}

// Covers the same types as SaveInternalFile. The framing of JPEG and TIFF data is decided inside
// their own methods, not here.
bool TImagingIO::SaveInternalStream(int fileType, platform::TStream& stream) {
  switch (fileType) {
    case ioTIFF:
      SaveToStreamTIFF(stream);
      return true;
    case ioJPEG:
      SaveToStreamJpeg(stream);
      return true;
    case ioBMP:
      SaveToStreamBMP(stream);
      return true;
    case ioPNG:
      SaveToStreamPNG(stream);
      return true;
    case ioGIF:
      SaveToStreamGIF(stream);
      return true;
    case ioTGA:
      SaveToStreamTGA(stream);
      return true;
    case ioPCX:
      SaveToStreamPCX(stream);
      return true;
    case ioDCX:
      SaveToStreamDCX(stream);
      return true;
    case ioPXM:
      SaveToStreamPNM(stream);
      return true;
    case ioWBMP:
      SaveToStreamWBMP(stream);
      return true;
    case ioICO:
      SaveToStreamICO(stream);
      return true;
    case ioJP2:
      SaveToStreamJP2(stream);
      return true;
    case ioJ2K:
      SaveToStreamJ2K(stream);
      return true;
    case ioPS:
      SaveToStreamPS(stream);
      return true;
    case ioPDF:
      SaveToStreamPDF(stream);
      return true;
    case ioPSD:
      SaveToStreamPSD(stream);
      return true;
    case ioHDP:
      SaveToStreamHDP(stream);
      return true;
    default:
      return false;
  }
}

// Reads only the parameters by calling the readers with a null bitmap and, where they take one,
// the flag for parameters only. True means that the type is known, even when the read was aborted.
bool TImagingIO::ParamsInternal(int fileType, platform::TStream& stream) {
  TIEProgressRecord progress;
  // The readers report failure through this flag, so it must be set before any of them runs.
  // OnProgress stays empty and no percentage is reported.
  progress.AbortFlag = Aborting.Get();
  TIOParamsVals& p = *params_;
  switch (fileType) {
    case ioTIFF: {
      int64_t start = 0;
      uint32_t length = 0;
      // The header is demanded only when the option is on. A missing one raises the abort flag and
      // still answers true, because the type itself was recognised.
      if (StreamHeaders && !ReadStreamHeader(stream, "TIFF", start, length)) {
        Aborting = true;
        return true;
      }
      int pages = 0;
      std::unique_ptr<TIEMask> mask;
      // The page count and the mask are required by the call but not used afterwards.
      ReadTiffStream(nullptr, stream, pages, &p, progress, true, mask, !StreamHeaders, true, false);
      return true;
    }
    case ioJPEG: {
      int64_t start = 0;
      uint32_t length = 0;
      // The result can be ignored: the stream stands after the header on a match and at its old
      // position otherwise, so JPEG data follow in both cases.
      ReadStreamHeader(stream, "JFIF", start, length);
      ReadJpegStream(stream, nullptr, nullptr, p, progress, true, false, true, false, true, true,
                     -1, p.NativePixelFormat);
      return true;
    }
    case ioBMP:
      ReadBmpStream(stream, nullptr, 0, p, progress, true, !p.BmpUseAlpha);
      return true;
    case ioPNG:
      ReadPngStream(stream, nullptr, p, progress, true);
      return true;
    case ioGIF: {
      // Receives the frame count that the reader insists on returning; the value is not passed on.
      int frames = 0;
      ReadGifStream(stream, nullptr, frames, p, progress, true, true);
      return true;
    }
    case ioTGA:
      ReadTgaStream(stream, nullptr, p, progress, true, true);
      return true;
    case ioWMF:
    case ioEMF:
      ReadMetafileParams(stream);
      return true;
    case ioPCX:
      // This reader needs to be told how many bytes belong to the picture, which is everything
      // from the current position to the end of the stream.
      ReadPcxStream(stream, nullptr, p, stream.Size() - stream.Position(), progress, true);
      return true;
    case ioDCX:
      ReadDcxStream(stream, nullptr, p, progress, true);
      return true;
    case ioPXM:
      ReadPnmStream(stream, nullptr, p, progress, true);
      return true;
    case ioWBMP:
      ReadWbmpStream(stream, nullptr, p, progress, true);
      return true;
    case ioICO:
      ReadIcoStream(stream, nullptr, p, true, progress, true);
      return true;
    case ioCUR:
      ReadCurStream(stream, nullptr, p, true, progress, true);
      return true;
    // One reader handles both types, as it does in the full loads.
    case ioJP2:
    case ioJ2K:
      ReadJpeg2000Stream(stream, nullptr, p, progress, true);
      return true;
    case ioDICOM:
      ReadDicomStream(stream, p, nullptr, progress, true);
      return true;
    case ioRAW:
      ReadCameraRawStream(stream, nullptr, p, progress, true);
      return true;
    case ioPSD:
      ReadPsdStream(stream, nullptr, p, progress);
      return true;
    case ioHDP:
      ReadHdPhotoStream(stream, nullptr, p, progress, true);
      return true;
    // Raw bitmaps, the vector and layer types and the save-only PS and PDF end up here, with the
    // stream not touched.
    default:
      return false;
  }
}

}  // namespace imaging
