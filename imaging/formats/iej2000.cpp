#include "imaging/formats/iej2000.h"

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_Streams.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/iej2000_p.h"
#include "imaging/formats/ielimits.h"
#include "imaging/io/ieviewlink.h"
#include "imaging/io/imagingio_params.h"

namespace imaging {

namespace {

// ---- Colour tables

// YCbCr to RGB offsets of the ITU-R BT.601 matrix, by the 8-bit chroma sample.
struct YccTables {
  int redFromCr[256], blueFromCb[256], greenFromCr[256], greenFromCb[256];
  YccTables() {
    for (int i = 0; i < 256; ++i) {
      const float r = static_cast<float>(i - 128);
      // lrint rounds halves to even, as the tables always have.
      redFromCr[i] = static_cast<int>(std::lrint(1.402f * r));
      blueFromCb[i] = static_cast<int>(std::lrint(1.772f * r));
      greenFromCr[i] = -static_cast<int>(std::lrint(0.714136f * r));
      greenFromCb[i] = -static_cast<int>(std::lrint(0.344136f * r));
    }
  }
};

const YccTables& Ycc() {
  static const YccTables tables;
  return tables;
}

uint8_t Clamp255(int v) {
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// ---- Stream callbacks
// The codec sees the bytes from the position at entry to the end of the
// stream (reading) or from that position on (writing); its offsets count
// from there.

struct StreamState {
  platform::TStream* stream = nullptr;
  int64_t start = 0;
  bool failed = false;
};

OPJ_SIZE_T ReadFn(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* s = static_cast<StreamState*>(user);
  int64_t got = 0;
  try {
    got = s->stream->Read(buffer, static_cast<int64_t>(count));
  } catch (...) {
    got = 0;
  }
  return got > 0 ? static_cast<OPJ_SIZE_T>(got) : static_cast<OPJ_SIZE_T>(-1);
}

OPJ_SIZE_T WriteFn(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* s = static_cast<StreamState*>(user);
  try {
    WriteChecked(*s->stream, s->failed, buffer, static_cast<int64_t>(count));
  } catch (...) {
    s->failed = true;
  }
  return s->failed ? static_cast<OPJ_SIZE_T>(-1) : count;
}

OPJ_OFF_T SkipFn(OPJ_OFF_T count, void* user) {
  auto* s = static_cast<StreamState*>(user);
  try {
    const int64_t pos = s->stream->Position();
    const int64_t target = pos + count;
    if (target < s->start) return -1;
    s->stream->SetPosition(target);
    return count;
  } catch (...) {
    return -1;
  }
}

OPJ_BOOL SeekFn(OPJ_OFF_T offset, void* user) {
  auto* s = static_cast<StreamState*>(user);
  if (offset < 0) return OPJ_FALSE;
  try {
    s->stream->SetPosition(s->start + offset);
    return s->stream->Position() == s->start + offset ? OPJ_TRUE : OPJ_FALSE;
  } catch (...) {
    return OPJ_FALSE;
  }
}

// Messages go nowhere; the first error is kept for debugging.
void IgnoreMessage(const char*, void*) {}
void KeepError(const char* msg, void* user) {
  auto* first = static_cast<std::string*>(user);
  if (first->empty() && msg) *first = msg;
}

struct CodecDeleter {
  void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
  void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct ImageDeleter {
  void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};
using CodecPtr = std::unique_ptr<opj_codec_t, CodecDeleter>;
using StreamPtr = std::unique_ptr<opj_stream_t, StreamDeleter>;
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

constexpr OPJ_SIZE_T kStreamBuffer = 1 << 16;

StreamPtr MakeStream(StreamState& state, bool input) {
  StreamPtr s(opj_stream_create(kStreamBuffer, input ? OPJ_TRUE : OPJ_FALSE));
  if (!s) return s;
  opj_stream_set_user_data(s.get(), &state, nullptr);
  if (input) {
    int64_t length = 0;
    try {
      length = std::max<int64_t>(0, state.stream->Size() - state.start);
    } catch (...) {
      length = 0;
    }
    opj_stream_set_user_data_length(s.get(), static_cast<OPJ_UINT64>(length));
    opj_stream_set_read_function(s.get(), ReadFn);
  } else {
    opj_stream_set_write_function(s.get(), WriteFn);
  }
  opj_stream_set_skip_function(s.get(), SkipFn);
  opj_stream_set_seek_function(s.get(), SeekFn);
  return s;
}

void SetHandlers(opj_codec_t* codec, std::string& firstError) {
  opj_set_info_handler(codec, IgnoreMessage, nullptr);
  opj_set_warning_handler(codec, IgnoreMessage, nullptr);
  opj_set_error_handler(codec, KeepError, &firstError);
}

bool ReadBytes(platform::TStream& s, uint8_t* out, int n) {
  const int64_t p = s.Position();
  const int64_t got = s.Read(out, n);
  s.SetPosition(p);
  return got == n;
}

// ---- Reading

enum class Space { Grey, Rgb, Ycc };

// How a component's samples become 8-bit values: signed samples are moved
// up by half their range; deeper samples keep their top 8 bits, shallower
// ones are stretched to the full range so that their white stays white.
struct Sampler {
  const opj_image_comp_t* c = nullptr;
  int offset = 0, shift = 0, max = 0;
  bool stretch = false;
  std::vector<int> colOf;  // picture column -> component column, -1 outside

  void Init(const opj_image_t& img, int index, int width) {
    c = &img.comps[index];
    const int prec = static_cast<int>(std::clamp<OPJ_UINT32>(c->prec, 1, 31));
    offset = c->sgnd ? 1 << (prec - 1) : 0;
    max = prec >= 31 ? INT32_MAX : (1 << prec) - 1;
    shift = prec > 8 ? prec - 8 : 0;
    stretch = prec < 8;
    colOf.resize(width);
    const opj_image_comp_t& first = img.comps[0];
    for (int x = 0; x < width; ++x)
      colOf[x] = static_cast<int>(Sample(int64_t{first.x0} + x, first.dx, c->x0, c->dx, c->w));
  }
  // The component row of picture row Y, or null when it has none.
  const OPJ_INT32* Row(const opj_image_t& img, int y) const {
    const opj_image_comp_t& first = img.comps[0];
    const int64_t row = Sample(int64_t{first.y0} + y, first.dy, c->y0, c->dy, c->h);
    if (!c->data || row < 0) return nullptr;
    return c->data + row * c->w;
  }
  // Pixels are the first component's samples, at (origin + index) x step on
  // the reference grid; another component gives each the sample whose cell
  // holds that point, the nearest one at its edges (its cells need not start
  // where the first component's do). -1 for a component without samples.
  static int64_t Sample(int64_t at, OPJ_UINT32 firstStep, OPJ_UINT32 origin, OPJ_UINT32 step,
                        OPJ_UINT32 count) {
    if (count == 0) return -1;
    const int64_t grid = at * std::max<OPJ_UINT32>(firstStep, 1);
    return std::clamp<int64_t>(grid / std::max<OPJ_UINT32>(step, 1) - int64_t{origin}, 0,
                               int64_t{count} - 1);
  }
  uint8_t At(const OPJ_INT32* row, int x) const {
    if (!row || colOf[x] < 0) return 0;
    int64_t v = int64_t{row[colOf[x]]} + offset;
    v = std::clamp<int64_t>(v, 0, max);
    if (stretch) return static_cast<uint8_t>(v * 255 / max);
    return static_cast<uint8_t>(v >> shift);
  }
};

bool IsRgbLike(const opj_image_t& img) {
  if (img.numcomps < 3) return false;
  // Chroma at a coarser step than luma can only be YCbCr.
  return !(img.comps[1].dx > img.comps[0].dx || img.comps[1].dy > img.comps[0].dy);
}

// The picture's colour space, or false when it is none this reader turns
// into RGB.
bool SpaceOf(const opj_image_t& img, Space& space) {
  switch (img.color_space) {
    case OPJ_CLRSPC_GRAY:
      space = Space::Grey;
      return img.numcomps >= 1;
    case OPJ_CLRSPC_SRGB:
      space = Space::Rgb;
      return img.numcomps >= 3;
    case OPJ_CLRSPC_SYCC:
      space = Space::Ycc;
      return img.numcomps >= 3;
    case OPJ_CLRSPC_UNKNOWN:
    case OPJ_CLRSPC_UNSPECIFIED:
      // A code stream says nothing of its colours: one or two components are
      // grey, three or four RGB, unless the chroma is subsampled.
      if (img.numcomps <= 2) {
        space = Space::Grey;
        return img.numcomps >= 1;
      }
      space = IsRgbLike(img) ? Space::Rgb : Space::Ycc;
      return true;
    default:
      return false;  // CMYK, e-YCC
  }
}

// The component that carries opacity, or -1: the one marked so, else the
// one after the colours when the picture has exactly one more.
int AlphaComponent(const opj_image_t& img, int colours) {
  for (OPJ_UINT32 i = 0; i < img.numcomps; ++i)
    if (img.comps[i].alpha && static_cast<int>(i) >= colours) return static_cast<int>(i);
  return static_cast<int>(img.numcomps) == colours + 1 ? colours : -1;
}

bool AlphaIsWanted(const opj_image_t& img, int colours) {
  const int a = AlphaComponent(img, colours);
  if (a < 0) return false;
  // More components than colours and opacity are some other kind of data.
  return static_cast<int>(img.numcomps) == colours + 1 || img.comps[a].alpha;
}

bool DecodeRows(const opj_image_t& img, Space space, TIEBitmap& bmp, TIEProgressRecord& progress) {
  const int w = bmp.Width(), h = bmp.Height();
  const int colours = space == Space::Grey ? 1 : 3;
  Sampler s[3];
  for (int i = 0; i < colours; ++i) s[i].Init(img, i, w);
  Sampler alpha;
  const bool hasAlpha = AlphaIsWanted(img, colours);
  if (hasAlpha) alpha.Init(img, AlphaComponent(img, colours), w);
  TIEBitmap* alphaBmp = hasAlpha ? bmp.GetAlphaChannel() : nullptr;
  const YccTables& t = Ycc();
  const bool bilevel = bmp.PixelFormat() == ie1g;
  IEProgressBegin(progress, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = bmp.GetScanline(y);
    const OPJ_INT32* r0 = s[0].Row(img, y);
    if (bilevel) {
      std::memset(row, 0, static_cast<size_t>((w + 7) / 8));
      for (int x = 0; x < w; ++x)
        if (s[0].At(r0, x)) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    } else if (colours == 1) {
      for (int x = 0; x < w; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = s[0].At(r0, x);
    } else {
      const OPJ_INT32* r1 = s[1].Row(img, y);
      const OPJ_INT32* r2 = s[2].Row(img, y);
      for (int x = 0; x < w; ++x) {
        const uint8_t a = s[0].At(r0, x), b = s[1].At(r1, x), c = s[2].At(r2, x);
        uint8_t* p = row + 3 * x;
        if (space == Space::Rgb) {
          p[0] = c;
          p[1] = b;
          p[2] = a;
        } else {
          p[2] = Clamp255(a + t.redFromCr[c]);
          p[1] = Clamp255(a + t.greenFromCb[b] + t.greenFromCr[c]);
          p[0] = Clamp255(a + t.blueFromCb[b]);
        }
      }
    }
    if (alphaBmp) {
      const OPJ_INT32* ra = alpha.Row(img, y);
      uint8_t* arow = alphaBmp->GetScanline(y);
      for (int x = 0; x < w; ++x) arow[x] = alpha.At(ra, x);
    }
    if (IEProgressStep(progress, y + 1)) return false;
  }
  if (alphaBmp) alphaBmp->UpdateFull();
  return true;
}

}  // namespace

// ---- Content tests

bool IsJp2FileStream(platform::TStream& stream) {
  static const uint8_t kSignature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  uint8_t b[12];
  return ReadBytes(stream, b, 12) && std::memcmp(b, kSignature, 12) == 0;
}

bool IsJ2kCodestreamStream(platform::TStream& stream) {
  uint8_t b[4];
  return ReadBytes(stream, b, 4) && b[0] == 0xFF && b[1] == 0x4F && b[2] == 0xFF && b[3] == 0x51;
}

// ---- Reading

namespace {

// One decode: the codec over the stream from its position, and the picture
// it yields (the header only until Decode).
struct Decoder {
  StreamState state;
  std::string firstError;
  CodecPtr codec;
  StreamPtr input;
  ImagePtr img;

  bool ReadHeader(platform::TStream& stream) {
    OPJ_CODEC_FORMAT format = OPJ_CODEC_UNKNOWN;
    try {
      if (IsJp2FileStream(stream))
        format = OPJ_CODEC_JP2;
      else if (IsJ2kCodestreamStream(stream))
        format = OPJ_CODEC_J2K;
      state.stream = &stream;
      state.start = stream.Position();
    } catch (...) {
      return false;
    }
    if (format == OPJ_CODEC_UNKNOWN) return false;
    try {
      if (!j2k_p::CodestreamFitsStream(j2k_p::MeasureCodestream(stream, format == OPJ_CODEC_JP2)))
        return false;
    } catch (...) {
      return false;
    }
    codec.reset(opj_create_decompress(format));
    input = MakeStream(state, true);
    if (!codec || !input) return false;
    SetHandlers(codec.get(), firstError);
    opj_dparameters_t dp;
    opj_set_default_decoder_parameters(&dp);
    opj_image_t* raw = nullptr;
    const bool ok =
        opj_setup_decoder(codec.get(), &dp) && opj_read_header(input.get(), codec.get(), &raw);
    img.reset(raw);
    if (!ok || !img || img->numcomps == 0) return false;
    // The codec holds every component at its own size.
    for (OPJ_UINT32 i = 0; i < img->numcomps; ++i)
      if (!IEReadSizeAllowed(img->comps[i].w, img->comps[i].h)) return false;
    return true;
  }
  // The codec sets aside four bytes a sample before it reads any code
  // block, and fills what a cut-off stream lacks with zeros. Real pictures
  // take far more than a byte per 4,096 samples even at the lowest rates, so
  // a header asking for more samples than that for the bytes the stream
  // holds is refused before the codec sets its buffers aside.
  bool BackedByData() const {
    int64_t available = 0;
    try {
      available = state.stream->Size() - state.start;
    } catch (...) {
      return false;
    }
    int64_t samples = 0;
    for (OPJ_UINT32 i = 0; i < img->numcomps; ++i)
      samples += int64_t{img->comps[i].w} * img->comps[i].h;
    return samples / 4096 <= available;
  }
  // The picture is the first component at its own resolution, as the codec's
  // own tools show it: the reference grid is as large only when that
  // component takes every point of it.
  int64_t Width() const { return img->comps[0].w; }
  int64_t Height() const { return img->comps[0].h; }

  // Cut-off or broken data fails the decode, as it does for the codec's own
  // tools: nothing half-decoded is handed on as a picture.
  bool Decode() {
    if (!opj_decode(codec.get(), input.get(), img.get()) ||
        !opj_end_decompress(codec.get(), input.get()))
      return false;
    for (OPJ_UINT32 i = 0; i < img->numcomps; ++i)
      if (!img->comps[i].data) return false;
    return true;
  }
};

}  // namespace

void ReadJpeg2000Stream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                        TIEProgressRecord& progress, bool paramsOnly) {
  Decoder d;
  Space space = Space::Rgb;
  if (!d.ReadHeader(stream) || !SpaceOf(*d.img, space)) {
    progress.Abort();
    return;
  }
  const opj_image_t& img = *d.img;
  const int w = static_cast<int>(d.Width()), h = static_cast<int>(d.Height());
  params.SetImageCount(1);
  params.BitsPerSample = static_cast<int>(img.comps[0].prec);
  params.SamplesPerPixel = space == Space::Grey ? 1 : 3;
  if (AlphaIsWanted(img, params.SamplesPerPixel)) ++params.SamplesPerPixel;
  params.SetDpiX(DefaultDpiX);
  params.SetDpiY(DefaultDpiY);
  params.FreeColorMap();
  params.Width = params.OriginalWidth = w;
  params.Height = params.OriginalHeight = h;
  if (paramsOnly) return;
  // A palette box turns one component into three only when decoded.
  if (!bitmap || !d.BackedByData() || !d.Decode() || !SpaceOf(img, space)) {
    progress.Abort();
    return;
  }
  const bool bilevel = space == Space::Grey && img.comps[0].prec == 1 && !AlphaIsWanted(img, 1);
  if (!bitmap->Allocate(w, h, bilevel ? ie1g : ie24RGB)) {
    progress.Abort();
    return;
  }
  if (!DecodeRows(img, space, *bitmap, progress)) progress.Abort();
}

bool DecodeJpeg2000Samples(platform::TStream& stream, TIEComponentSamples& out,
                           int64_t maxSamples) {
  Decoder d;
  if (!d.ReadHeader(stream)) return false;
  const opj_image_t& img = *d.img;
  const int64_t n = img.numcomps;
  if (n > 4 || d.Width() * d.Height() * n > maxSamples || !d.BackedByData() || !d.Decode())
    return false;
  const opj_image_comp_t& c0 = img.comps[0];
  // Components of other sizes would need a sampling map; deep-sample
  // pictures with them do not occur.
  if (c0.prec < 1 || c0.prec > 31) return false;
  for (int64_t i = 1; i < n; ++i) {
    const opj_image_comp_t& c = img.comps[i];
    if (c.w != c0.w || c.h != c0.h || c.prec != c0.prec || c.sgnd != c0.sgnd) return false;
  }
  out.width = static_cast<int>(c0.w);
  out.height = static_cast<int>(c0.h);
  out.components = static_cast<int>(n);
  out.precision = static_cast<int>(c0.prec);
  out.isSigned = c0.sgnd != 0;
  const size_t pixels = static_cast<size_t>(c0.w) * c0.h;
  out.samples.resize(pixels * static_cast<size_t>(n));
  for (size_t i = 0; i < pixels; ++i)
    for (int64_t k = 0; k < n; ++k) out.samples[i * n + k] = img.comps[k].data[i];
  return true;
}

// ---- Writing

void WriteJpeg2000Stream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                         TIEProgressRecord& progress, int format) {
  if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0 ||
      (format != j2kFormatJP2 && format != j2kFormatJ2K)) {
    progress.Abort();
    return;
  }
  // Other pixel formats are written from a 24-bit copy.
  TIEBitmap* source = bitmap;
  std::unique_ptr<TIEBitmap> copy;
  if (bitmap->PixelFormat() != ie24RGB && bitmap->PixelFormat() != ie1g) {
    copy = std::make_unique<TIEBitmap>(bitmap);
    copy->SetPixelFormat(ie24RGB);
    if (copy->PixelFormat() != ie24RGB) {
      progress.Abort();
      return;
    }
    source = copy.get();
  }
  const bool bilevel = source->PixelFormat() == ie1g;
  if (bilevel) {
    params.BitsPerSample = 1;
    params.J2000ColorSpace = 0;
  }
  const int bits = std::clamp(params.BitsPerSample, 1, 16);
  const int w = source->Width(), h = source->Height();
  const bool grey = params.J2000ColorSpace == 0;
  TIEBitmap* alpha = bitmap->HasAlphaChannel() ? bitmap->GetAlphaChannel() : nullptr;
  if (alpha && (alpha->Full() || alpha->Width() != w || alpha->Height() != h)) alpha = nullptr;
  const int colours = grey ? 1 : 3;
  const int count = colours + (alpha ? 1 : 0);

  opj_image_cmptparm_t cp[4];
  std::memset(cp, 0, sizeof cp);
  for (int i = 0; i < count; ++i) {
    cp[i].dx = cp[i].dy = 1;
    cp[i].w = static_cast<OPJ_UINT32>(w);
    cp[i].h = static_cast<OPJ_UINT32>(h);
    cp[i].prec = static_cast<OPJ_UINT32>(bits);
    cp[i].sgnd = 0;
  }
  ImagePtr img(opj_image_create(static_cast<OPJ_UINT32>(count), cp,
                                grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
  if (!img) {
    progress.Abort();
    return;
  }
  img->x0 = img->y0 = 0;
  img->x1 = static_cast<OPJ_UINT32>(w);
  img->y1 = static_cast<OPJ_UINT32>(h);
  if (alpha) img->comps[colours].alpha = 1;

  const int64_t m = (int64_t{1} << bits) - 1;
  auto scale = [m](int v) { return static_cast<OPJ_INT32>(v * m / 255); };
  IEProgressBegin(progress, h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = source->GetScanline(y);
    const size_t at = static_cast<size_t>(y) * static_cast<size_t>(w);
    for (int x = 0; x < w; ++x) {
      if (bilevel) {
        img->comps[0].data[at + x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
      } else if (grey) {
        const uint8_t* p = row + 3 * x;
        const int g = (p[2] * GrayWeightRed + p[1] * GrayWeightGreen + p[0] * GrayWeightBlue) / 100;
        img->comps[0].data[at + x] = scale(g);
      } else {
        const uint8_t* p = row + 3 * x;
        img->comps[0].data[at + x] = scale(p[2]);
        img->comps[1].data[at + x] = scale(p[1]);
        img->comps[2].data[at + x] = scale(p[0]);
      }
    }
    if (alpha) {
      const uint8_t* a = alpha->GetScanline(y);
      for (int x = 0; x < w; ++x) img->comps[colours].data[at + x] = scale(a[x]);
    }
    if (IEProgressStep(progress, y + 1)) return;
  }

  opj_cparameters_t cparams;
  opj_set_default_encoder_parameters(&cparams);
  // Each resolution level halves the picture; the smallest must keep a pixel.
  int levels = 1;
  while (levels < 6 && (std::min(w, h) >> levels) >= 1) ++levels;
  cparams.numresolution = levels;
  cparams.tcp_numlayers = 1;
  cparams.cp_disto_alloc = 1;
  const double rate = params.J2000Rate;
  if (rate > 0 && rate < 1) {
    // The rate is the share of the uncompressed size; the codec takes the
    // compression ratio.
    cparams.irreversible = 1;
    cparams.tcp_rates[0] = static_cast<float>(1.0 / rate);
  } else {
    cparams.irreversible = 0;
    cparams.tcp_rates[0] = 0;  // lossless
  }
  if (params.J2000ScalableBy == 0) cparams.prog_order = OPJ_LRCP;
  if (params.J2000ScalableBy == 1) cparams.prog_order = OPJ_RLCP;
  cparams.tcp_mct = colours == 3 ? 1 : 0;

  StreamState state;
  state.stream = &stream;
  state.start = stream.Position();
  std::string firstError;
  CodecPtr codec(opj_create_compress(format == j2kFormatJP2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  StreamPtr output = MakeStream(state, false);
  if (!codec || !output) {
    progress.Abort();
    return;
  }
  SetHandlers(codec.get(), firstError);
  const bool ok = opj_setup_encoder(codec.get(), &cparams, img.get()) &&
                  opj_start_compress(codec.get(), img.get(), output.get()) &&
                  opj_encode(codec.get(), output.get()) &&
                  opj_end_compress(codec.get(), output.get());
  // The codec keeps written bytes in its stream buffer until it is destroyed.
  output.reset();
  if (!ok || state.failed) progress.Abort();
}

// ---- Start-up

void Jpeg2000UnitStartup() {
  Ycc();
}

void Jpeg2000UnitShutdown() {}

IE_STARTUP_UNIT(iessJpeg2000, Jpeg2000UnitStartup, Jpeg2000UnitShutdown);

}  // namespace imaging
