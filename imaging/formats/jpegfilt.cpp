#include "imaging/formats/jpegfilt.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "imaging/core/ieutils_Bands.h"
#include "imaging/core/ieutils_Bits.h"
#include "imaging/core/ieutils_Orientation.h"
#include "imaging/core/ieutils_Streams.h"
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

constexpr int kScanBufferSize = 8192;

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

// The message of the code with "?" where the codec would format a value.
void PlainMessage(j_common_ptr c, char* out) {
  const jpeg_error_mgr* e = c->err;
  const char* fmt = nullptr;
  int code = e->msg_code;
  if (code > 0 && code <= e->last_jpeg_message) fmt = e->jpeg_message_table[code];
  if (!fmt) {
    std::snprintf(out, JMSG_LENGTH_MAX, "JPEG error %d", code);
    return;
  }
  int n = 0;
  for (const char* p = fmt; *p && n < JMSG_LENGTH_MAX - 1; ++p) {
    if (*p == '%' && p[1] && p[1] != '%') {
      ++p;
      while (*p && !std::strchr("diouxXscfeEgGp", *p)) ++p;
      if (!*p) break;
      out[n++] = '?';
    } else {
      out[n++] = *p;
      if (*p == '%') ++p;
    }
  }
  out[n] = 0;
}

void ErrorExit(j_common_ptr c) {
  auto* e = reinterpret_cast<ErrorManager*>(c->err);
  if (e->abortFlag) *e->abortFlag = true;
  PlainMessage(c, e->message);
  std::longjmp(e->jump, 1);
}

void EmitMessage(j_common_ptr c, int level) {
  if (level != -1) return;
  c->err->num_warnings++;
  reinterpret_cast<ErrorManager*>(c->err)->lastWarning = c->err->msg_code;
  switch (c->err->msg_code) {
    case JWRN_HIT_MARKER:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
      reinterpret_cast<ErrorManager*>(c->err)->damaged = true;
      break;
    default:
      break;
  }
}

void OutputMessage(j_common_ptr) {}
void FormatMessage(j_common_ptr, char* buffer) {
  buffer[0] = 0;
}
void ResetErrorManager(j_common_ptr c) {
  c->err->num_warnings = 0;
  c->err->msg_code = 0;
}

void InitErrorManager(ErrorManager& e, bool* abortFlag) {
  jpeg_std_error(&e.pub);
  e.pub.error_exit = ErrorExit;
  e.pub.emit_message = EmitMessage;
  e.pub.output_message = OutputMessage;
  e.pub.format_message = FormatMessage;
  e.pub.reset_error_mgr = ResetErrorManager;
  e.abortFlag = abortFlag;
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

// ---- Stream destination manager

struct StreamDestination {
  jpeg_destination_mgr pub;
  platform::TStream* stream = nullptr;
  bool* abortFlag = nullptr;
  std::vector<JOCTET> buffer;
};

void WriteOut(StreamDestination* d, size_t count) {
  bool failed = false;
  try {
    WriteChecked(*d->stream, failed, d->buffer.data(), static_cast<int64_t>(count));
  } catch (...) {
    failed = true;
  }
  if (failed && d->abortFlag) *d->abortFlag = true;
}

void DestInit(j_compress_ptr c) {
  auto* d = reinterpret_cast<StreamDestination*>(c->dest);
  d->pub.next_output_byte = d->buffer.data();
  d->pub.free_in_buffer = kBufferSize;
}

boolean DestEmpty(j_compress_ptr c) {
  auto* d = reinterpret_cast<StreamDestination*>(c->dest);
  WriteOut(d, kBufferSize);
  d->pub.next_output_byte = d->buffer.data();
  d->pub.free_in_buffer = kBufferSize;
  return TRUE;
}

void DestTerm(j_compress_ptr c) {
  auto* d = reinterpret_cast<StreamDestination*>(c->dest);
  size_t pending = kBufferSize - d->pub.free_in_buffer;
  if (pending > 0) WriteOut(d, pending);
}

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
    switch (params.JpegDCTMethod) {
      case 0:
        c.dct_method = JDCT_ISLOW;
        break;
      case 1:
        c.dct_method = JDCT_IFAST;
        break;
      case 2:
        c.dct_method = JDCT_FLOAT;
        break;
      default:
        break;
    }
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
      params.TooLargeToPreview = true;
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

// ---- Writing

namespace {

struct WriteContext {
  jpeg_compress_struct cinfo{};
  ErrorManager err;
  StreamDestination dest;
  bool created = false;
  TIEBitmap* bitmap = nullptr;
  TIOParamsVals* params = nullptr;
  TIEProgressRecord* progress = nullptr;
  std::vector<uint8_t> buffer;
  bool cmykAsInk = false;
};

// The record's choices on a compressor for a picture of Width x Height.
// Calls into the codec: only from a frame its error jump can return to.
void ApplyWriteSettings(jpeg_compress_struct& c, const TIOParamsVals& p, bool cmykAsInk, int width,
                        int height) {
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 3;
  c.in_color_space = JCS_EXT_BGR;
  J_COLOR_SPACE fileSpace = JCS_RGB;
  switch (p.JpegColorSpace) {
    case 1:
      fileSpace = JCS_GRAYSCALE;
      break;
    case 2:
      fileSpace = JCS_YCbCr;
      break;
    case 3:
    case 4:
      c.input_components = 4;
      c.in_color_space = JCS_CMYK;
      fileSpace = p.JpegColorSpace == 3 ? JCS_CMYK : JCS_YCCK;
      break;
    default:
      break;
  }
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, fileSpace);
  c.density_unit = 1;
  c.X_density = static_cast<UINT16>(p.DpiX != 0 ? p.DpiX : DefaultDpiX);
  c.Y_density = static_cast<UINT16>(p.DpiY != 0 ? p.DpiY : DefaultDpiY);
  switch (p.JpegDCTMethod) {
    case 0:
      c.dct_method = JDCT_ISLOW;
      break;
    case 1:
      c.dct_method = JDCT_IFAST;
      break;
    case 2:
      c.dct_method = JDCT_FLOAT;
      break;
    default:
      break;
  }
  c.optimize_coding = p.JpegOptimalHuffman ? TRUE : FALSE;
  c.smoothing_factor = std::clamp(p.JpegSmoothing, 0, 100);
  jpeg_set_quality(&c, std::clamp(p.JpegQuality, 1, 100), TRUE);
  if (fileSpace == JCS_YCbCr) {
    jpeg_component_info* comp = c.comp_info;
    switch (p.JpegChromaSubsampling) {
      case 0:
        comp[0].h_samp_factor = 2;
        comp[0].v_samp_factor = 1;
        break;
      case 1:
        comp[0].h_samp_factor = 2;
        comp[0].v_samp_factor = 2;
        break;
      case 2:
        comp[0].h_samp_factor = 1;
        comp[0].v_samp_factor = 1;
        break;
      default:
        break;
    }
    comp[1].h_samp_factor = comp[1].v_samp_factor = 1;
    comp[2].h_samp_factor = comp[2].v_samp_factor = 1;
  }
  if (fileSpace == JCS_CMYK) c.write_JFIF_header = TRUE;
  if (cmykAsInk && c.in_color_space == JCS_CMYK) c.write_JFIF_header = c.write_Adobe_marker = FALSE;
  if (p.JpegProgressive) jpeg_simple_progression(&c);
}

// The record's markers after the file header, APP14 left to the codec.
void WriteMarkers(jpeg_compress_struct& c, TIEMarkerList& markers) {
  markers.SortMarkers();
  for (int i = 0; i < markers.Count(); ++i) {
    if (markers.MarkerType(i) == JPEG_APP0 + 14) continue;
    jpeg_write_marker(&c, markers.MarkerType(i), markers.MarkerData(i),
                      static_cast<unsigned>(markers.MarkerLength(i)));
  }
}

// ---- Large pictures: bands of rows encoded on every core
//
// A band of whole MCU rows encoded as a picture of its own gives, between
// its scan header and its end marker, exactly the entropy-coded data that
// the whole picture gets for those rows when a restart interval starts
// every band: the DC predictions start from zero and the last byte is
// padded in both. So the bands are encoded apart, on as many threads as
// there are, and joined behind the first band's headers, whose frame
// height becomes the picture's and which gain the restart interval, with
// the restart markers between them. Only the baseline codings whose tables
// and samples do not reach across rows are joined so: standard Huffman
// tables, no progression, no smoothing, no CMYK.

// Where the MCU rows of the compressor's settings lie: their height in
// pixel rows and how many MCUs make one.
struct McuGeometry {
  int height = 8, perRow = 1;
};

McuGeometry McuGeometryOf(const jpeg_compress_struct& c) {
  int h = 1, v = 1;
  for (int i = 0; i < c.num_components; ++i) {
    h = std::max(h, c.comp_info[i].h_samp_factor);
    v = std::max(v, c.comp_info[i].v_samp_factor);
  }
  // A scan of one component has blocks for MCUs, whatever its sampling.
  if (c.num_components == 1) h = v = 1;
  McuGeometry g;
  g.height = DCTSIZE * v;
  g.perRow = (static_cast<int>(c.image_width) + DCTSIZE * h - 1) / (DCTSIZE * h);
  return g;
}

// About 2 MB of pixels a band, in whole MCU rows, as many MCUs as a restart
// interval can count at most; the bands depend only on the picture and its
// settings, so the file does not depend on the thread count.
int BandRows(const jpeg_compress_struct& c) {
  const McuGeometry g = McuGeometryOf(c);
  const size_t mcuRowBytes = size_t(c.image_width) * 3 * g.height;
  const int byBytes = static_cast<int>(std::max<size_t>(1, (size_t(2) << 20) / mcuRowBytes));
  return g.height * std::max(1, std::min(byBytes, 65535 / g.perRow));
}

bool WritesInBands(const WriteContext& w) {
  const jpeg_compress_struct& c = w.cinfo;
  return c.in_color_space == JCS_EXT_BGR && !c.optimize_coding && c.smoothing_factor == 0 &&
         !w.params->JpegProgressive && w.bitmap->Height() > BandRows(c);
}

struct BandEncoder {
  jpeg_compress_struct cinfo{};
  ErrorManager err;
  bool created = false;
  unsigned char* out = nullptr;  // the codec's memory destination
  unsigned long size = 0;
  std::vector<JSAMPROW> rows;
};

bool EncodeBandPhase(BandEncoder& b, const WriteContext& w, bool first) {
  if (setjmp(b.err.jump)) return false;
  jpeg_compress_struct& c = b.cinfo;
  jpeg_create_compress(&c);
  b.created = true;
  jpeg_mem_dest(&c, &b.out, &b.size);
  ApplyWriteSettings(c, *w.params, w.cmykAsInk, w.bitmap->Width(), static_cast<int>(b.rows.size()));
  jpeg_start_compress(&c, TRUE);
  if (first) WriteMarkers(c, w.params->JpegMarkers);
  while (c.next_scanline < c.image_height)
    jpeg_write_scanlines(&c, b.rows.data() + c.next_scanline, c.image_height - c.next_scanline);
  jpeg_finish_compress(&c);
  return true;
}

// Out := rows First..Last - 1 encoded as a picture of their own.
void EncodeBand(const WriteContext& w, TRowTable& table, int first, int last,
                std::vector<uint8_t>& out) {
  BandEncoder b;
  InitErrorManager(b.err, nullptr);
  b.cinfo.err = &b.err.pub;
  for (int y = first; y < last; ++y) b.rows.push_back(table.Row(y));
  const bool ok = EncodeBandPhase(b, w, first == 0);
  if (b.created) jpeg_destroy_compress(&b.cinfo);
  if (ok) out.assign(b.out, b.out + b.size);
  std::free(b.out);
  if (!ok) throw EIEJpegException(b.err.message);
}

// The offsets of a band's frame header, its scan header and its
// entropy-coded data, found by walking its marker segments.
struct BandLayout {
  size_t frame = 0, scan = 0, data = 0;
};

BandLayout LayoutOf(const std::vector<uint8_t>& f) {
  BandLayout l;
  size_t i = 2;
  while (i + 4 <= f.size() && f[i] == 0xFF) {
    const int marker = f[i + 1];
    const size_t length = size_t(f[i + 2]) << 8 | f[i + 3];
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
      l.frame = i;
    if (marker == 0xDA) {
      l.scan = i;
      l.data = i + 2 + length;
      break;
    }
    i += 2 + length;
  }
  // Our own encoder's output: anything else is a fault of ours.
  if (l.frame == 0 || l.data == 0 || l.data + 2 > f.size() || f[f.size() - 2] != 0xFF ||
      f[f.size() - 1] != JPEG_EOI)
    throw EIEJpegException("A band of the JPEG picture could not be joined");
  return l;
}

bool WriteBands(WriteContext& w) {
  const jpeg_compress_struct& c = w.cinfo;
  const int height = w.bitmap->Height();
  const int rows = BandRows(c);
  const int count = (height + rows - 1) / rows;
  const int workers = PassWorkers(w.bitmap, nullptr, count);
  const McuGeometry g = McuGeometryOf(c);
  const int interval = g.perRow * (rows / g.height);
  TRowTable table(w.bitmap, true);
  bool failed = false;
  auto put = [&](const uint8_t* data, size_t n) {
    if (!failed) WriteChecked(*w.dest.stream, failed, data, static_cast<int64_t>(n));
  };
  IEProgressBegin(*w.progress, height);
  std::vector<std::vector<uint8_t>> bands;
  for (int b0 = 0; b0 < count; b0 += 2 * workers) {
    const int group = std::min(2 * workers, count - b0);
    bands.assign(size_t(group), {});
    RunRowBands(group, workers,
                [&](int k, int) {
                  const int first = (b0 + k) * rows;
                  EncodeBand(w, table, first, std::min(first + rows, height), bands[size_t(k)]);
                },
                {});
    for (int k = 0; k < group; ++k) {
      std::vector<uint8_t>& f = bands[size_t(k)];
      const BandLayout l = LayoutOf(f);
      const int band = b0 + k;
      if (band == 0) {
        f[l.frame + 5] = static_cast<uint8_t>(height >> 8);
        f[l.frame + 6] = static_cast<uint8_t>(height & 0xFF);
        put(f.data(), l.scan);
        const uint8_t dri[6] = {0xFF,
                                0xDD,
                                0,
                                4,
                                static_cast<uint8_t>(interval >> 8),
                                static_cast<uint8_t>(interval & 0xFF)};
        put(dri, 6);
        put(f.data() + l.scan, l.data - l.scan);
      } else {
        const uint8_t rst[2] = {0xFF, static_cast<uint8_t>(JPEG_RST0 + (band - 1) % 8)};
        put(rst, 2);
      }
      put(f.data() + l.data, f.size() - 2 - l.data);
    }
    if (failed) {
      if (w.progress->AbortFlag) *w.progress->AbortFlag = true;
      return true;
    }
    if (IEProgressStep(*w.progress, std::min(height, (b0 + group) * rows))) return true;
  }
  const uint8_t eoi[2] = {0xFF, JPEG_EOI};
  put(eoi, 2);
  if (failed && w.progress->AbortFlag) *w.progress->AbortFlag = true;
  return true;
}

bool WritePhase(WriteContext& w) {
  if (setjmp(w.err.jump)) return false;
  jpeg_compress_struct& c = w.cinfo;
  TIOParamsVals& p = *w.params;
  TIEBitmap& bmp = *w.bitmap;
  jpeg_create_compress(&c);
  w.created = true;
  c.dest = &w.dest.pub;
  if (w.progress->Aborted()) return true;
  ApplyWriteSettings(c, p, w.cmykAsInk, bmp.Width(), bmp.Height());
  if (WritesInBands(w)) return WriteBands(w);
  jpeg_start_compress(&c, TRUE);
  WriteMarkers(c, p.JpegMarkers);
  const int width = bmp.Width(), height = bmp.Height();
  IEProgressBegin(*w.progress, height);
  while (static_cast<int>(c.next_scanline) < height) {
    uint8_t* row = bmp.GetScanline(static_cast<int>(c.next_scanline));
    JSAMPROW source = row;
    if (c.in_color_space == JCS_CMYK) {
      IEConvertColorFunction(row, iecBGR, w.buffer.data(), iecCMYKInv, width, nullptr);
      if (w.cmykAsInk)
        for (int i = 0; i < width * 4; ++i) w.buffer[i] = static_cast<uint8_t>(255 - w.buffer[i]);
      source = w.buffer.data();
    }
    jpeg_write_scanlines(&c, &source, 1);
    if (IEProgressStep(*w.progress, static_cast<int>(c.next_scanline))) break;
  }
  if (!w.progress->Aborted()) jpeg_finish_compress(&c);
  return true;
}

}  // namespace

void WriteJpegStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                     TIEProgressRecord& progress, bool cmykAsInk) {
  if (!bitmap) {
    progress.Abort();
    return;
  }
  std::unique_ptr<TIEBitmap> converted;
  TIEBitmap* source = bitmap;
  if (bitmap->PixelFormat() != ie24RGB) {
    const int w = bitmap->Width(), h = bitmap->Height();
    converted = std::make_unique<TIEBitmap>(w, h, ie24RGB);
    if (w > 0 && h > 0 && converted->Width() != w) {
      progress.Abort();
      return;
    }
    for (int y = 0; y < h; ++y) {
      TRGB* d = reinterpret_cast<TRGB*>(converted->GetScanline(y));
      for (int x = 0; x < w; ++x) d[x] = bitmap->GetPixelRGB(x, y);
    }
    source = converted.get();
  }
  if (source->Width() <= 0 || source->Height() <= 0) {
    progress.Abort();
    return;
  }
  WriteContext w;
  w.bitmap = source;
  w.params = &params;
  w.progress = &progress;
  w.cmykAsInk = cmykAsInk;
  w.dest.stream = &stream;
  w.dest.abortFlag = progress.AbortFlag;
  w.dest.buffer.resize(kBufferSize);
  w.dest.pub.init_destination = DestInit;
  w.dest.pub.empty_output_buffer = DestEmpty;
  w.dest.pub.term_destination = DestTerm;
  w.buffer.assign(static_cast<size_t>(source->Width()) * 4 + 16, 0);
  InitErrorManager(w.err, progress.AbortFlag);
  w.cinfo.err = &w.err.pub;
  const bool ok = WritePhase(w);
  const int code = w.err.pub.msg_code;
  if (w.created) jpeg_destroy_compress(&w.cinfo);
  // Too few rows only means the write was stopped: the abort flag says so.
  if (!ok && code != JERR_TOO_LITTLE_DATA) throw EIEJpegException(w.err.message);
}

// ---- Scans

namespace {

enum class TStartVerdict { Header, NoHeader, Unknown };

// Whether the start marker at Buf[0] is followed, after any stray bytes, by
// the markers of a header; Unknown when Buf ends first. The codec skips
// stray bytes (and stuffed FF 00 pairs) up to the next marker with a
// warning, as cameras and editors leave them, passes over restart and TEM
// markers, and takes the next marker as the next segment, whatever follows
// inside that segment.
TStartVerdict HeaderAfterStart(const uint8_t* buf, int64_t size) {
  int64_t i = 2;
  for (;;) {
    while (i < size && buf[i] != 0xFF) ++i;
    while (i < size && buf[i] == 0xFF) ++i;
    if (i >= size) return TStartVerdict::Unknown;
    const uint8_t m = buf[i++];
    if (m == 0 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;
    const bool header = (m >= 0xC0 && m <= 0xCF && m != 0xC8) || (m >= 0xDB && m <= 0xDD) ||
                        (m >= 0xE0 && m <= 0xEF) || m == 0xFE;
    return header ? TStartVerdict::Header : TStartVerdict::NoHeader;
  }
}

// Candidates lie in the first 150 bytes; the header that makes one a start
// is looked for this far behind them.
constexpr int kSignatureSearch = 150;
constexpr int kHeaderLookahead = 4096;

}  // namespace

int64_t FindJpegSignature(platform::TStream& stream, bool search) {
  const int64_t p0 = stream.Position();
  if (!search) {
    uint8_t b[3] = {};
    const int64_t got = stream.Read(b, 3);
    stream.SetPosition(p0);
    return got == 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF ? 0 : -1;
  }
  std::vector<uint8_t> buf(kSignatureSearch + kHeaderLookahead);
  const int64_t got = std::max<int64_t>(0, stream.Read(buf.data(), int64_t(buf.size())));
  stream.SetPosition(p0);
  // The first start marker that the codec would read a header behind is the
  // picture, stray bytes after it or not. The scan of a start that goes on
  // passes over every later one (a later start marker is no header), so a
  // start marker inside one of its segments, such as the thumbnail of an
  // extension segment, is never taken. Where the bytes end before a start
  // can be judged, the start marker followed by a marker's first byte is
  // taken, as the codec may still find its header.
  for (int64_t i = 0; i < kSignatureSearch && i + 2 <= got; ++i) {
    if (buf[i] != 0xFF || buf[i + 1] != 0xD8) continue;
    switch (HeaderAfterStart(&buf[i], got - i)) {
      case TStartVerdict::Header:
        return p0 + i;
      case TStartVerdict::Unknown:
        if (i + 3 <= got && buf[i + 2] == 0xFF) return p0 + i;
        break;
      case TStartVerdict::NoHeader:
        break;
    }
  }
  return -1;
}

bool IsJpegStream(platform::TStream& stream) {
  return FindJpegSignature(stream, true) >= 0;
}

namespace {

// Reads a big-endian 16-bit segment length; false at the end of data.
bool ReadSegmentLength(TIEBufferedReadStream& r, int& length) {
  uint8_t b[2];
  if (r.Read(b, 2) != 2) return false;
  length = (b[0] << 8) | b[1];
  return true;
}

}  // namespace

int64_t GetJpegStreamLength(platform::TStream& stream) {
  const int64_t p0 = stream.Position();
  int64_t length = 0;
  {
    TIEBufferedReadStream r(stream, true, kScanBufferSize);
    uint8_t b = 0;
    while (r.Read(&b, 1) == 1) {
      if (b != 0xFF) continue;
      uint8_t c = 0;
      if (r.Read(&c, 1) != 1) break;
      if ((c >= 0xC0 && c <= 0xCF) || (c >= 0xDA && c <= 0xFE)) {
        int l = 0;
        if (!ReadSegmentLength(r, l)) break;
        if (l > 2) r.Seek(l - 2, platform::soCurrent);
      } else if (c == 0xD9) {
        break;
      } else if (c == 0xFF) {
        // A fill byte: the next byte may start a marker.
        r.Seek(-1, platform::soCurrent);
      }
    }
    length = std::min(r.Position(), r.Size());
  }
  stream.SetPosition(p0);
  return length;
}

void ReadJpegICCProfile(platform::TStream& stream, TIOParamsVals& params) {
  const int64_t p0 = stream.Position();
  std::map<int, std::vector<uint8_t>> chunks;
  {
    TIEBufferedReadStream r(stream, true, kScanBufferSize);
    int chunkCount = -1;
    uint8_t b = 0;
    std::vector<uint8_t> seg;
    while (r.Read(&b, 1) == 1) {
      if (b != 0xFF) continue;
      uint8_t c = 0;
      if (r.Read(&c, 1) != 1) break;
      if (c <= 0xBF || (c >= 0xD0 && c <= 0xD8)) continue;
      if (c == 0xFF) {
        r.Seek(-1, platform::soCurrent);
        continue;
      }
      if (c == 0xC4 || c == 0xC8 || c == 0xCC || (c >= 0xDA && c <= 0xE1) ||
          (c >= 0xE3 && c <= 0xFE)) {
        int l = 0;
        if (!ReadSegmentLength(r, l)) break;
        if (l > 2) r.Seek(l - 2, platform::soCurrent);
        continue;
      }
      if (c != 0xE2) break;  // a frame or the end of the image: no more APP2 to come
      int l = 0;
      if (!ReadSegmentLength(r, l)) break;
      if (l < 2) continue;
      seg.resize(static_cast<size_t>(l - 2));
      if (r.Read(seg.data(), static_cast<int64_t>(seg.size())) != static_cast<int64_t>(seg.size()))
        break;
      if (seg.size() < 14 || std::memcmp(seg.data(), "ICC_PROFILE\0", 12) != 0) continue;
      const int seq = seg[12];
      chunkCount = seg[13];
      chunks[seq].assign(seg.begin() + 14, seg.end());
      if (static_cast<int>(chunks.size()) >= chunkCount) break;
    }
  }
  if (!chunks.empty()) {
    std::vector<uint8_t> profile;
    for (const auto& [seq, data] : chunks) profile.insert(profile.end(), data.begin(), data.end());
    params.GetInputICCProfile()->LoadFromBuffer(profile.data(),
                                                static_cast<int64_t>(profile.size()));
  }
  stream.SetPosition(p0);
}

}  // namespace imaging
