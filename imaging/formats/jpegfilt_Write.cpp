// JPEG writing: the stream destination manager, the record's choices on
// the compressor, and large pictures encoded in bands on every core.
#include "imaging/formats/jpegfilt.h"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <memory>
#include <vector>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "imaging/core/ieutils_Bands.h"
#include "imaging/core/ieutils_Streams.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/jpegfilt_p.h"
#include "imaging/io/ieviewlink.h"
#include "imaging/io/imagingio_color.h"
#include "imaging/io/imagingio_params.h"

namespace imaging {

namespace {

using namespace jpeg_p;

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
  SetDctMethod(c.dct_method, p.JpegDCTMethod);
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

}  // namespace imaging
