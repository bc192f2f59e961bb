#include "imaging/formats/jpegfilt.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "imaging/core/ieutils_Bits.h"
#include "imaging/core/ieutils_Orientation.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/ieexif.h"
#include "imaging/formats/ielimits.h"
#include "imaging/formats/jpegfilt_Coefficients.h"
#include "imaging/formats/jpegfilt_p.h"
#include "imaging/io/ieicc.h"
#include "imaging/io/ieviewlink.h"
#include "imaging/io/imagingio_color.h"
#include "imaging/io/imagingio_params.h"
#include "imaging/io/imagingio_registry.h"

namespace imaging {

namespace {

using namespace jpeg_p;

// The blocks of a sequential arithmetic-coded frame a reduced read may
// decode: those of some 85 megapixels with chroma at half size, or 128 of
// grey; frames of headers alone decode at some 20 million blocks a second,
// honest data more slowly.
constexpr double kReducedArithmeticBlocks = 2e6;

// The blocks of every component of the frame, which a sequential frame's
// scans go through whatever the output's scale.
double SequentialBlocks(const jpeg_decompress_struct& c) {
  double blocks = 0;
  for (int i = 0; i < c.num_components; ++i)
    blocks += double(c.comp_info[i].width_in_blocks) * double(c.comp_info[i].height_in_blocks);
  return blocks;
}

// ---- Stream source manager

void SourceInit(j_decompress_ptr c) {
  reinterpret_cast<StreamSource*>(c->src)->startOfFile = true;
}

boolean SourceFill(j_decompress_ptr c) {
  auto* s = reinterpret_cast<StreamSource*>(c->src);
  s->CountTo(s->blockEnd);  // the codec asks for more when it has taken the block
  int64_t n = 0;
  try {
    if (!s->cut) n = s->stream->Read(s->buffer, kBufferSize);
  } catch (...) {
    n = 0;
  }
  if (n <= 0) {
    if (s->startOfFile && s->abortFlag) *s->abortFlag = true;
    if (!s->cut) s->ranDry = true;
    // An end-of-image marker lets the codec finish what it has.
    s->buffer[0] = 0xFF;
    s->buffer[1] = JPEG_EOI;
    n = 2;
  }
  s->SetBlock(s->buffer, static_cast<size_t>(n));
  s->startOfFile = false;
  return TRUE;
}

void SourceSkip(j_decompress_ptr c, long count) {
  if (count <= 0) return;
  auto* s = reinterpret_cast<StreamSource*>(c->src);
  while (count > static_cast<long>(s->pub.bytes_in_buffer)) {
    count -= static_cast<long>(s->pub.bytes_in_buffer);
    SourceFill(c);
  }
  s->pub.next_input_byte += count;
  s->pub.bytes_in_buffer -= static_cast<size_t>(count);
}

void SourceTerm(j_decompress_ptr) {}

void SetJpegStreamSource(jpeg_decompress_struct& c, StreamSource*& source,
                         platform::TStream& stream, bool* abortFlag) {
  if (!source) source = new StreamSource;
  source->pub.init_source = SourceInit;
  source->pub.fill_input_buffer = SourceFill;
  source->pub.skip_input_data = SourceSkip;
  source->pub.resync_to_restart = jpeg_resync_to_restart;
  source->pub.term_source = SourceTerm;
  source->SetBlock(nullptr, 0);
  source->data = TScanDataCount();
  source->stream = &stream;
  source->abortFlag = abortFlag;
  source->ranDry = false;
  source->cut = false;
  source->held.clear();
  c.src = &source->pub;
}

// ---- Memory of whole-picture coefficient buffers
// A file of several scans is held whole as coefficients (128 bytes a block,
// up to 96 MB for 16 megapixels; 2 bytes a block for a component read at 1/8
// from its DC scans alone) before any row comes out. Decodes that give a
// budget share it: one waits while those running hold too much with it.

class CoefficientGate {
 public:
  // False when Abort is raised while waiting.
  bool Acquire(int64_t bytes, int64_t budget, const TIEProgressRecord& progress) {
    std::unique_lock<std::mutex> l(lock_);
    while (inUse_ > 0 && inUse_ + bytes > budget) {
      if (progress.Aborted()) return false;
      freed_.wait_for(l, std::chrono::milliseconds(20));
    }
    inUse_ += bytes;
    return true;
  }
  void Release(int64_t bytes) {
    {
      std::lock_guard<std::mutex> l(lock_);
      inUse_ -= bytes;
    }
    freed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable freed_;
  int64_t inUse_ = 0;
};

CoefficientGate& SharedCoefficientGate() {
  static CoefficientGate gate;
  return gate;
}

// Holds a share of the gate from Acquire to its end.
struct CoefficientShare {
  int64_t Bytes = 0;
  ~CoefficientShare() {
    if (Bytes > 0) SharedCoefficientGate().Release(Bytes);
  }
};

// ---- Reading

struct ReadContext {
  jpeg_decompress_struct cinfo{};
  ErrorManager err;
  StreamSource* source = nullptr;
  ScanMonitor monitor;
  bool created = false;
  bool started = false;
  platform::TStream* stream = nullptr;
  platform::TStream* tables = nullptr;
  TIEBitmap* bitmap = nullptr;
  TIOParamsVals* params = nullptr;
  TIEProgressRecord* progress = nullptr;
  bool colorManaged = false;
  bool invertCMYK = false;
  bool rgbFile = false;
  int lineLimit = 0;
  int rowsRead = 0;
  int progressOffset = 0;      // progress units reported before the rows
  bool ownResolution = false;  // the JFIF marker gives inches or centimetres
  std::vector<uint8_t> buffer;
  bool* abortFlag = nullptr;
};

bool Aborted(const ReadContext& r) {
  return r.abortFlag && *r.abortFlag;
}

// Creation, tables, header and output size. False after a codec failure.
bool ReadHeaderPhase(ReadContext& r) {
  if (setjmp(r.err.jump)) return false;
  jpeg_create_decompress(&r.cinfo);
  r.created = true;
  if (r.tables && r.tables != r.stream) {
    SetJpegStreamSource(r.cinfo, r.source, *r.tables, r.abortFlag);
    if (Aborted(r)) return false;
    jpeg_read_header(&r.cinfo, FALSE);
  }
  SetJpegStreamSource(r.cinfo, r.source, *r.stream, r.abortFlag);
  if (Aborted(r)) return false;
  jpeg_save_markers(&r.cinfo, JPEG_COM, 0xFFFF);
  for (int m = 0; m < 16; ++m) jpeg_save_markers(&r.cinfo, JPEG_APP0 + m, 0xFFFF);
  jpeg_read_header(&r.cinfo, TRUE);
  return true;
}

bool CalcOutputPhase(ReadContext& r) {
  if (setjmp(r.err.jump)) return false;
  jpeg_calc_output_dimensions(&r.cinfo);
  return true;
}

bool StartPhase(ReadContext& r) {
  if (setjmp(r.err.jump)) return false;
  jpeg_start_decompress(&r.cinfo);
  r.started = true;
  return true;
}

// Decodes rows into the bitmap. False after a codec failure.
bool RowsPhase(ReadContext& r) {
  if (setjmp(r.err.jump)) return false;
  jpeg_decompress_struct& c = r.cinfo;
  TIEBitmap& bmp = *r.bitmap;
  const int width = static_cast<int>(c.output_width);
  const bool native = bmp.PixelFormat() != ie24RGB;
  while (c.output_scanline < c.output_height && r.rowsRead < r.lineLimit) {
    uint8_t* row = bmp.GetScanline(r.rowsRead);
    JSAMPROW target = row;
    const bool viaBuffer = c.out_color_space == JCS_CMYK ? !native : r.colorManaged;
    if (viaBuffer) target = r.buffer.data();
    int got = static_cast<int>(jpeg_read_scanlines(&c, &target, 1));
    if (got <= 0) break;
    if (c.out_color_space == JCS_CMYK) {
      if (Aborted(r)) return true;
      if (!native) {
        if (r.invertCMYK)
          for (int i = 0; i < width * 4; ++i) r.buffer[i] = static_cast<uint8_t>(255 - r.buffer[i]);
        IEConvertColorFunction(r.buffer.data(), iecCMYKInv, row, iecBGR, width, r.params);
      }
    } else if (viaBuffer) {
      IEConvertColorFunction(r.buffer.data(), iecBGR, row, iecBGR, width, r.params);
    }
    r.rowsRead += got;
    if (IEProgressStep(*r.progress, r.progressOffset + r.rowsRead)) break;
  }
  return true;
}

void FinishPhase(ReadContext& r) {
  if (setjmp(r.err.jump)) return;
  jpeg_finish_decompress(&r.cinfo);
}

void KeepMarkers(ReadContext& r) {
  TIEMarkerList& list = r.params->JpegMarkers;
  list.Clear();
  bool firstApp0 = true;
  for (jpeg_saved_marker_ptr m = r.cinfo.marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 && firstApp0) {
      firstApp0 = false;
      continue;
    }
    list.AddMarker(m->marker, m->data, static_cast<int>(m->data_length));
  }
}

// The orientation the first EXIF block among the codec's kept markers gives.
int PeekExifOrientation(const jpeg_decompress_struct& c) {
  for (jpeg_saved_marker_ptr m = c.marker_list; m; m = m->next)
    if (m->marker == JPEG_APP0 + 1 && IsExifHeader(m->data, static_cast<int>(m->data_length)))
      return ExifBlockOrientation(m->data, m->data_length);
  return 1;
}

// The first APP1 marker that is an EXIF block fills the EXIF group. Its
// resolution (in inches: the TIFF reader converts centimetres) becomes the
// picture's only when the JFIF marker gives none in inches or centimetres:
// the file's own density comes first, and the group's setters must not
// replace it. The orientation turns the decoded rows upright when asked.
void ReadExifMarkers(TIOParamsVals& p, TIEBitmap* bitmap, bool pixelsRead, bool ownResolution) {
  TIEMarkerList& list = p.JpegMarkers;
  for (int i = 0; i < list.Count(); ++i) {
    if (list.MarkerType(i) != JPEG_APP0 + 1) continue;
    const int dpiX = p.DpiX, dpiY = p.DpiY;
    const uint8_t* data = list.MarkerData(i);
    const int length = list.MarkerLength(i);
    if (!LoadExifFromBuffer(data, length, p)) continue;
    if (ownResolution) {
      // The resolution setters write the EXIF fields too; those keep the block's.
      const double exifX = p.EXIFXResolution, exifY = p.EXIFYResolution;
      p.SetDpiX(dpiX);
      p.SetDpiY(dpiY);
      p.EXIFXResolution = exifX;
      p.EXIFYResolution = exifY;
    }
    if (p.JpegEnableAdjustOrientation && bitmap && pixelsRead) {
      ApplyEXIFOrientation(bitmap, p.EXIFOrientation);
      p.SetEXIFOrientation(1);
      p.Width = bitmap->Width();
      p.Height = bitmap->Height();
    }
    return;
  }
}

void ReadMetadataMarkers(TIOParamsVals& p, TIEBitmap* bitmap, bool pixelsRead, bool ownResolution) {
  TIEMarkerList& list = p.JpegMarkers;
  for (int i = 0; i < list.Count(); ++i)
    if (list.MarkerType(i) == JPEG_APP0 + 13 &&
        p.IPTCInfo.LoadFromBuffer(list.MarkerData(i), list.MarkerLength(i)))
      break;
  ReadExifMarkers(p, bitmap, pixelsRead, ownResolution);
  for (int i = 0; i < list.Count(); ++i) {
    if (list.MarkerType(i) != JPEG_APP0 + 1) continue;
    if (FindXMPPayload(list.MarkerData(i), list.MarkerLength(i))) {
      ReadXMPBlock(list.MarkerData(i), list.MarkerLength(i), p.XMPInfo);
      break;
    }
  }
}

}  // namespace

int ReadJpegStream(platform::TStream& stream, platform::TStream* tablesStream, TIEBitmap* bitmap,
                   TIOParamsVals& params, TIEProgressRecord& progress, bool paramsOnly,
                   bool rawYCbCr, bool readMetadata, bool invertCMYK, bool dropICCMarkers,
                   bool readICC, int lineLimit, bool nativeFormat, bool replicateChroma) {
  if (params.JpegLoadEXIFThumbnail) {
    // A first pass reads the metadata alone; a thumbnail found there is the picture.
    if (params.EXIFThumbnail) params.EXIFThumbnail->FreeImage(true);
    params.JpegLoadEXIFThumbnail = false;
    const int wantedWidth = params.Width, wantedHeight = params.Height;
    const int64_t entry = stream.Position();
    ReadJpegStream(stream, tablesStream, bitmap, params, progress, true, rawYCbCr, true, invertCMYK,
                   dropICCMarkers, false, lineLimit, nativeFormat);
    stream.SetPosition(entry);
    params.JpegLoadEXIFThumbnail = true;
    if (bitmap && params.EXIFThumbnail && !params.EXIFThumbnail->IsEmpty()) {
      bitmap->Assign(params.EXIFThumbnail.get());
      return 0;
    }
    params.Width = params.OriginalWidth = wantedWidth;
    params.Height = params.OriginalHeight = wantedHeight;
  }
  params.JpegWarningCount = 0;
  params.JpegWarningCode = 0;
  params.Damaged = false;
  const int64_t found = FindJpegSignature(stream, true);
  if (found < 0) {
    progress.Abort();
    return 0;
  }
  stream.SetPosition(found);
  if (readICC) ReadJpegICCProfile(stream, params);
  const bool colorManaged = IEColorManagementEnabled && params.HasInputICCProfile();

  CoefficientShare share;  // given back after the codec is destroyed
  PooledCoefficientArrays pooled;
  ReadContext r;
  r.stream = &stream;
  r.tables = tablesStream;
  r.bitmap = bitmap;
  r.params = &params;
  r.progress = &progress;
  r.colorManaged = colorManaged && !nativeFormat;
  r.invertCMYK = invertCMYK;
  r.abortFlag = progress.AbortFlag;
  InitErrorManager(r.err, progress.AbortFlag);
  r.cinfo.err = &r.err.pub;

  bool ok = ReadHeaderPhase(r);
  bool multiScan = false;
  if (!ok) progress.Abort();
  if (ok && !progress.Aborted()) {
    jpeg_decompress_struct& c = r.cinfo;
    params.SetImageCount(1);
    params.BitsPerSample = 8;
    c.out_color_space = c.jpeg_color_space;
    // Other component layouts (two components, five and more) would write
    // rows wider than the bitmap's.
    bool knownSpace = true;
    switch (c.jpeg_color_space) {
      case JCS_GRAYSCALE:
        params.JpegColorSpace = 1;
        params.SamplesPerPixel = 1;
        c.out_color_space = JCS_GRAYSCALE;
        break;
      case JCS_RGB:
        params.JpegColorSpace = 0;
        params.SamplesPerPixel = 3;
        c.out_color_space = JCS_EXT_BGR;
        r.rgbFile = true;
        break;
      case JCS_YCbCr:
        params.JpegColorSpace = 2;
        params.SamplesPerPixel = 3;
        c.out_color_space = JCS_EXT_BGR;
        break;
      case JCS_CMYK:
        params.JpegColorSpace = 3;
        params.SamplesPerPixel = 4;
        c.out_color_space = JCS_CMYK;
        break;
      case JCS_YCCK:
        params.JpegColorSpace = 4;
        params.SamplesPerPixel = 4;
        c.out_color_space = JCS_CMYK;
        break;
      default:
        knownSpace = false;
        break;
    }
    // The samples as stored: no colour conversion, whichever of the two the
    // codec took the three components for.
    if (rawYCbCr && (c.jpeg_color_space == JCS_RGB || c.jpeg_color_space == JCS_YCbCr))
      c.out_color_space = c.jpeg_color_space;
    SetDctMethod(c.dct_method, params.JpegDCTMethod);
    if (replicateChroma) c.do_fancy_upsampling = FALSE;
    r.ownResolution = c.density_unit == 1 || c.density_unit == 2;
    if (c.density_unit == 0 || c.density_unit == 1) {
      params.SetDpiX(c.X_density);
      params.SetDpiY(c.Y_density);
    } else if (c.density_unit == 2) {
      params.SetDpiX(static_cast<int>(c.X_density * 2.54));
      params.SetDpiY(static_cast<int>(c.Y_density * 2.54));
    }
    params.FreeColorMap();
    params.JpegProgressive = jpeg_has_multiple_scans(&c);
    params.OriginalWidth = static_cast<int>(c.image_width);
    params.OriginalHeight = static_cast<int>(c.image_height);

    int denom = 1;
    switch (params.JpegScale) {
      case 1:
        denom = 1;
        break;
      case 2:
        denom = 2;
        break;
      case 3:
        denom = 4;
        break;
      case 4:
        denom = 8;
        break;
      case 0:
        if (params.Width > 0 && params.Height > 0) {
          // The wanted size is the upright picture's, which a turned camera
          // stored with its sides exchanged.
          int wantedWidth = params.Width, wantedHeight = params.Height;
          if (readMetadata && params.JpegEnableAdjustOrientation && PeekExifOrientation(c) >= 5)
            std::swap(wantedWidth, wantedHeight);
          for (int n = 3; n >= 0; --n)
            if (static_cast<int>(c.image_width >> n) >= wantedWidth &&
                static_cast<int>(c.image_height >> n) >= wantedHeight) {
              denom = 1 << n;
              break;
            }
        }
        break;
      default:
        break;
    }
    c.scale_num = 1;
    c.scale_denom = static_cast<unsigned>(denom);
    params.JpegScaleUsed = denom;
    // A sequential arithmetic-coded frame is entropy-decoded whole at any
    // scale, and its blocks have no least size a budget of its data could
    // bound: a read that shows less than the picture takes it only within a
    // fixed count of blocks.
    if (!paramsOnly && params.JpegScale == 0 && params.Width > 0 && params.Height > 0 &&
        c.arith_code && !c.progressive_mode && SequentialBlocks(c) > kReducedArithmeticBlocks) {
      params.PreviewRefusal = "The arithmetic-coded JPEG picture of " +
                              std::to_string(c.image_width) + " x " +
                              std::to_string(c.image_height) +
                              " is too large to preview: it is decoded whole at any size";
      try {
        WriteDebugLog(params.PreviewRefusal);
      } catch (const platform::Exception&) {
        // A log that cannot be written does not turn the refusal into another.
      }
      params.TooLargeToPreview = params.CodingCannotReduce = true;
      ok = false;
      progress.Abort();
    }

    if (paramsOnly) {
      params.Width = static_cast<int>(c.image_width);
      params.Height = static_cast<int>(c.image_height);
    } else if (!ok) {
      // Refused above.
    } else if (!knownSpace || !bitmap || !IEReadSizeAllowed(c.image_width, c.image_height)) {
      progress.Abort();
    } else {
      // The codec spreads grey samples to blue, green and red itself.
      if (!nativeFormat && c.out_color_space == JCS_GRAYSCALE) c.out_color_space = JCS_EXT_BGR;
      InstallScanMonitor(c, r.monitor, *r.source, progress);
      ok = ok && CalcOutputPhase(r);
      // A frame whose first scan cannot hold it is refused before anything
      // of its size is set aside; later scans are measured as they come.
      ok = ok && FirstScanBacked(c, *r.source, progress);
      const bool dcScansOnly = ok && denom == 8 && c.progressive_mode && c.Ss == 0 &&
                               HoldDcScansOnly(c, *r.source, progress);
      if (ok && jpeg_has_multiple_scans(&c) && params.JpegCoefficientBudget > 0) {
        const int64_t bytes = PooledCoefficientArrays::BytesNeeded(c, dcScansOnly);
        if (SharedCoefficientGate().Acquire(bytes, params.JpegCoefficientBudget, progress)) {
          share.Bytes = bytes;
          pooled.Install(c, params.JpegCoefficientBudget, dcScansOnly);
        } else {
          ok = false;
        }
      } else if (dcScansOnly) {
        pooled.Install(c, 0, true);
      }
      multiScan = ok && jpeg_has_multiple_scans(&c);
      if (multiScan) {
        // The scans are read before any row comes out: half of the progress.
        IEProgressBegin(progress, 2 * static_cast<int>(c.output_height));
        r.monitor.units = static_cast<int>(c.output_height);
        r.monitor.reporting = true;
      }
      ok = ok && StartPhase(r);
      r.monitor.reporting = false;
    }
    if (!ok) {
      progress.Abort();
    } else if (!paramsOnly && !progress.Aborted()) {
      const int w = static_cast<int>(c.output_width), h = static_cast<int>(c.output_height);
      params.Width = w;
      params.Height = h;
      r.buffer.assign(static_cast<size_t>(w) * 4 + 16, 0);
      TIEPixelFormat format = ie24RGB;
      bool allocate = true;
      if (nativeFormat) {
        switch (c.out_color_space) {
          case JCS_GRAYSCALE:
            format = ie8g;
            break;
          case JCS_CMYK:
            format = ieCMYK;
            break;
          case JCS_EXT_BGR:
          case JCS_YCbCr:
          case JCS_RGB:  // samples as stored, asked for with RawYCbCr
            format = ie24RGB;
            break;
          default:
            allocate = false;
        }
      }
      if (allocate && !bitmap->Allocate(w, h, format)) {
        progress.Abort();
      } else if (allocate) {
        r.lineLimit = lineLimit < 0 ? h : std::min(lineLimit, h);
        if (multiScan)
          r.progressOffset = h;
        else
          IEProgressBegin(progress, h);
        if (!RowsPhase(r)) progress.Abort();
        if (r.rowsRead < r.lineLimit) progress.Abort();
      }
    }
  }

  // Closing steps, whatever happened above.
  if (r.created) {
    KeepMarkers(r);
    if (dropICCMarkers && colorManaged && params.GetInputICCProfile()->HasTransform()) {
      params.GetInputICCProfile()->FreeTransform();
      for (int i = params.JpegMarkers.Count() - 1; i >= 0; --i)
        if (params.JpegMarkers.MarkerType(i) == JPEG_APP0 + 2) params.JpegMarkers.DeleteMarker(i);
    }
    if (!progress.Aborted() && !paramsOnly && r.started) {
      r.err.abortFlag = nullptr;
      FinishPhase(r);
    }
    // The codec completes a cut-off or corrupt picture from what it has and
    // fills the rest with grey: the load stands, and the record says so.
    if (!paramsOnly && r.started && r.rowsRead > 0 &&
        ((r.source && r.source->ranDry) || r.err.damaged || r.monitor.cut))
      params.Damaged = true;
    if (r.err.pub.num_warnings > 0) {
      params.JpegWarningCount = static_cast<int>(r.err.pub.num_warnings);
      params.JpegWarningCode = r.err.lastWarning;
    }
    jpeg_destroy_decompress(&r.cinfo);
  }
  delete r.source;
  if (readMetadata)
    ReadMetadataMarkers(params, bitmap, !paramsOnly && r.rowsRead > 0, r.ownResolution);
  return paramsOnly ? 0 : r.rowsRead;
}

}  // namespace imaging
