#include "imaging/formats/iej2000.h"

#include <openjpeg.h>

#include <algorithm>
#include <climits>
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
#include "imaging/io/imagingio_color.h"
#include "imaging/io/imagingio_params.h"
#include "platform/Process.h"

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

// A picture as the codec describes it: each component's place on the
// reference grid and, once decoded, its samples (one byte each, as J2kTo8
// gives them, or the codec's 32-bit samples in this machine's order).
struct Plane {
  uint32_t w = 0, h = 0, x0 = 0, y0 = 0, dx = 1, dy = 1, prec = 8;
  bool sgnd = false, alpha = false;
  const uint8_t* bytes = nullptr;
};
struct Picture {
  OPJ_COLOR_SPACE colorSpace = OPJ_CLRSPC_UNKNOWN;
  std::vector<Plane> comps;
  size_t Count() const { return comps.size(); }
};

Picture Describe(const opj_image_t& img) {
  Picture p;
  p.colorSpace = img.color_space;
  for (OPJ_UINT32 i = 0; i < img.numcomps; ++i) {
    const opj_image_comp_t& c = img.comps[i];
    p.comps.push_back({c.w, c.h, c.x0, c.y0, c.dx, c.dy, c.prec, c.sgnd != 0, c.alpha != 0});
  }
  return p;
}

// Where a component's samples are for each pixel, which is a sample of the
// first component.
struct Sampler {
  const Plane* c = nullptr;
  std::vector<int> colOf;  // picture column -> component column

  void Init(const Picture& pic, int index, int width) {
    c = &pic.comps[index];
    colOf.resize(width);
    const Plane& first = pic.comps[0];
    for (int x = 0; x < width; ++x)
      colOf[x] = static_cast<int>(Sample(int64_t{first.x0} + x, first.dx, c->x0, c->dx, c->w));
  }
  // The component row of picture row Y, or null when it has none.
  const uint8_t* Row(const Picture& pic, int y) const {
    const Plane& first = pic.comps[0];
    const int64_t row = Sample(int64_t{first.y0} + y, first.dy, c->y0, c->dy, c->h);
    if (!c->bytes || row < 0) return nullptr;
    return c->bytes + row * c->w;
  }
  // Pixels are the first component's samples, at (origin + index) x step on
  // the reference grid; another component gives each the sample whose cell
  // holds that point, the nearest one at its edges (its cells need not start
  // where the first component's do). -1 for a component without samples.
  static int64_t Sample(int64_t at, uint32_t firstStep, uint32_t origin, uint32_t step,
                        uint32_t count) {
    if (count == 0) return -1;
    const int64_t grid = at * std::max<uint32_t>(firstStep, 1);
    return std::clamp<int64_t>(grid / std::max<uint32_t>(step, 1) - int64_t{origin}, 0,
                               int64_t{count} - 1);
  }
  uint8_t At(const uint8_t* row, int x) const { return row && colOf[x] >= 0 ? row[colOf[x]] : 0; }
};

bool IsRgbLike(const Picture& img) {
  if (img.Count() < 3) return false;
  // Chroma at a coarser step than luma can only be YCbCr.
  return !(img.comps[1].dx > img.comps[0].dx || img.comps[1].dy > img.comps[0].dy);
}

// The picture's colour space, or false when it is none this reader turns
// into RGB.
bool SpaceOf(const Picture& img, Space& space) {
  switch (img.colorSpace) {
    case OPJ_CLRSPC_GRAY:
      space = Space::Grey;
      return img.Count() >= 1;
    case OPJ_CLRSPC_SRGB:
      space = Space::Rgb;
      return img.Count() >= 3;
    case OPJ_CLRSPC_SYCC:
      space = Space::Ycc;
      return img.Count() >= 3;
    case OPJ_CLRSPC_UNKNOWN:
    case OPJ_CLRSPC_UNSPECIFIED:
      // A code stream says nothing of its colours: one or two components are
      // grey, three or four RGB, unless the chroma is subsampled.
      if (img.Count() <= 2) {
        space = Space::Grey;
        return img.Count() >= 1;
      }
      space = IsRgbLike(img) ? Space::Rgb : Space::Ycc;
      return true;
    default:
      return false;  // CMYK, e-YCC
  }
}

// The component that carries opacity, or -1: the one marked so, else the
// one after the colours when the picture has exactly one more.
int AlphaComponent(const Picture& img, int colours) {
  for (size_t i = 0; i < img.Count(); ++i)
    if (img.comps[i].alpha && static_cast<int>(i) >= colours) return static_cast<int>(i);
  return static_cast<int>(img.Count()) == colours + 1 ? colours : -1;
}

bool AlphaIsWanted(const Picture& img, int colours) {
  const int a = AlphaComponent(img, colours);
  if (a < 0) return false;
  // More components than colours and opacity are some other kind of data.
  return static_cast<int>(img.Count()) == colours + 1 || img.comps[a].alpha;
}

// Rows from the decoded picture; progress goes on from Done of Units.
bool DecodeRows(const Picture& img, Space space, TIEBitmap& bmp, TIEProgressRecord& progress,
                int done) {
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
  for (int y = 0; y < h; ++y) {
    uint8_t* row = bmp.GetScanline(y);
    const uint8_t* r0 = s[0].Row(img, y);
    if (bilevel) {
      std::memset(row, 0, static_cast<size_t>((w + 7) / 8));
      for (int x = 0; x < w; ++x)
        if (s[0].At(r0, x)) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    } else if (colours == 1) {
      for (int x = 0; x < w; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = s[0].At(r0, x);
    } else {
      const uint8_t* r1 = s[1].Row(img, y);
      const uint8_t* r2 = s[2].Row(img, y);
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
      const uint8_t* ra = alpha.Row(img, y);
      uint8_t* arow = alphaBmp->GetScanline(y);
      for (int x = 0; x < w; ++x) arow[x] = alpha.At(ra, x);
    }
    if (IEProgressStep(progress, done + y + 1)) return false;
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

std::string Jpeg2000HelperProgram;
int Jpeg2000HelperTimeoutMs = 0;
void (*Jpeg2000HelperOrdered)(const TJpeg2000HelperOrder& order) = nullptr;

std::string Jpeg2000HelperPath() {
  if (!Jpeg2000HelperProgram.empty()) return Jpeg2000HelperProgram;
#ifdef QP_J2K_HELPER_BUILT
  return platform::HelperProgramPath("quiltorpro-j2k", QP_J2K_HELPER_BUILT);
#else
  return platform::HelperProgramPath("quiltorpro-j2k", nullptr);
#endif
}

namespace {

// The header of the picture at the stream's position, read here: the codec
// decodes in the helper. The stream's structure is measured first, and a
// header asking for more bookkeeping than the stream can back is refused
// before the codec reads it.
struct StreamHeader {
  int64_t start = 0;
  j2k_p::TCodestreamMeasure measure;
  Picture picture;

  bool Read(platform::TStream& stream) {
    OPJ_CODEC_FORMAT format = OPJ_CODEC_UNKNOWN;
    StreamState state;
    try {
      if (IsJp2FileStream(stream))
        format = OPJ_CODEC_JP2;
      else if (IsJ2kCodestreamStream(stream))
        format = OPJ_CODEC_J2K;
      state.stream = &stream;
      state.start = start = stream.Position();
      if (format == OPJ_CODEC_UNKNOWN) return false;
      measure = j2k_p::MeasureCodestream(stream, format == OPJ_CODEC_JP2);
      if (!j2k_p::CodestreamFitsStream(measure)) return false;
    } catch (...) {
      return false;
    }
    std::string firstError;
    CodecPtr codec(opj_create_decompress(format));
    StreamPtr input = MakeStream(state, true);
    if (!codec || !input) return false;
    SetHandlers(codec.get(), firstError);
    opj_dparameters_t dp;
    opj_set_default_decoder_parameters(&dp);
    opj_image_t* raw = nullptr;
    const bool ok =
        opj_setup_decoder(codec.get(), &dp) && opj_read_header(input.get(), codec.get(), &raw);
    ImagePtr img(raw);
    try {
      stream.SetPosition(start);
    } catch (...) {
      return false;
    }
    if (!ok || !img || img->numcomps == 0) return false;
    // The codec holds every component at its own size.
    for (OPJ_UINT32 i = 0; i < img->numcomps; ++i)
      if (!IEReadSizeAllowed(img->comps[i].w, img->comps[i].h)) return false;
    picture = Describe(*img);
    return true;
  }
  double Samples() const {
    double n = 0;
    for (const Plane& c : picture.comps) n += double(c.w) * c.h;
    return std::max(n, measure.samples);
  }
  // The largest reduction that keeps the picture at least Width x Height:
  // each halves every side, as far as every component of every tile has
  // levels to halve.
  int ReductionFor(int width, int height) const {
    const Plane& c = picture.comps[0];
    int r = 0;
    while (r < measure.minLevels && CeilHalvings(c.w, r + 1) >= width &&
           CeilHalvings(c.h, r + 1) >= height)
      ++r;
    return r;
  }
  static int64_t CeilHalvings(uint32_t v, int r) {
    return (int64_t{v} + (int64_t{1} << r) - 1) >> r;
  }
  // The samples decoded at Reduce halvings, every component.
  double SamplesAt(int reduce) const {
    if (reduce == 0) return Samples();
    double n = 0;
    for (const Plane& c : picture.comps)
      n += double(CeilHalvings(c.w, reduce)) * double(CeilHalvings(c.h, reduce));
    return n;
  }
  // The codec's bookkeeping, which it sets aside for every resolution at
  // any reduction: as measured, or where the stream could not be measured
  // all that a picture of its size may take.
  double Structure() const {
    return measure.parsed ? measure.structureBytes : j2k_p::StructureAllowance(Samples());
  }
  // Whether a read that shows less than the picture may decode it at Reduce
  // halvings: the samples and the codec's bookkeeping within their budget.
  bool FitsReducedBudget(int reduce) const {
    return SamplesAt(reduce) <= j2k_p::kReducedReadSamples &&
           Structure() <= j2k_p::kReducedReadStructureBytes;
  }
  // Why a read that shows less than the picture was refused, in words that
  // also go to the debug log.
  std::string TooLargeToShowReduced(int reduce) const {
    const Plane& c = picture.comps[0];
    std::string words = "The JPEG 2000 picture of " + std::to_string(c.w) + " x " +
                        std::to_string(c.h) +
                        " is too large to preview: it cannot be decoded smaller than " +
                        std::to_string(CeilHalvings(c.w, reduce)) + " x " +
                        std::to_string(CeilHalvings(c.h, reduce)) + " within a preview's budget";
    try {
      WriteDebugLog(words);
    } catch (const platform::Exception&) {
      // A log that cannot be written does not turn the refusal into another.
    }
    return words;
  }
};

// What the helper is asked to send: bytes as the picture shows them, the
// codec's 32-bit samples, or samples of 8 bits or fewer (Narrow) or of 16
// or fewer (Words) as they are.
enum class Answer { Shown, Deep, Narrow, Words };

int BytesPerSample(Answer kind) {
  return kind == Answer::Deep ? 4 : kind == Answer::Words ? 2 : 1;
}

// The bytes of the picture from the stream's position to its end.
bool ReadInput(platform::TStream& stream, int64_t start, std::vector<uint8_t>& data) {
  try {
    stream.SetPosition(start);
    return ReadRestOfStream(stream, data, int64_t{1} << 31);
  } catch (...) {
    return false;
  }
}

// What the helper sent, in Answer, as a picture whose planes point into it.
bool ParseAnswer(const std::vector<uint8_t>& answer, Answer kind, Picture& pic) {
  const uint32_t each = static_cast<uint32_t>(BytesPerSample(kind));
  using namespace j2k_p;
  if (answer.size() < kJ2kHeaderSize || std::memcmp(answer.data(), kJ2kMagic, 4) != 0) return false;
  const uint32_t n = J2kGet32(&answer[4]);
  if (n == 0 || n > kJ2kMaxComponents) return false;
  size_t at = kJ2kHeaderSize + size_t{n} * kJ2kComponentSize;
  if (answer.size() < at) return false;
  pic.colorSpace = static_cast<OPJ_COLOR_SPACE>(static_cast<int32_t>(J2kGet32(&answer[8])));
  pic.comps.assign(n, Plane{});
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* f = &answer[kJ2kHeaderSize + size_t{i} * kJ2kComponentSize];
    Plane& c = pic.comps[i];
    c.w = J2kGet32(f);
    c.h = J2kGet32(f + 4);
    c.x0 = J2kGet32(f + 8);
    c.y0 = J2kGet32(f + 12);
    c.dx = J2kGet32(f + 16);
    c.dy = J2kGet32(f + 20);
    c.prec = J2kGet32(f + 24);
    c.sgnd = J2kGet32(f + 28) != 0;
    c.alpha = J2kGet32(f + 32) != 0;
    if (J2kGet32(f + 36) != each || !IEReadSizeAllowed(c.w, c.h)) return false;
    const size_t bytes = size_t{c.w} * c.h * each;
    if (answer.size() - at < bytes) return false;
    c.bytes = answer.data() + at;
    at += bytes;
  }
  return at == answer.size() && pic.comps[0].w > 0 && pic.comps[0].h > 0;
}

// Runs the helper on the picture that Head describes, at Reduce halvings;
// its answer goes to Answer. Reduced: a read that shows less than the
// picture, whose helper is limited by what it decodes at the reduction
// rather than by the picture's size. The read's abort flag ends the helper
// at once. Progress counts the tiles the codec has decoded as the first
// TileUnits of the read (none: the helper is not asked for them), then the
// answer as it arrives as Units more.
bool RunHelper(platform::TStream& stream, const StreamHeader& head, Answer kind, int reduce,
               bool reduced, TIEProgressRecord* progress, int tileUnits, int units,
               std::vector<uint8_t>& answer) {
  std::vector<uint8_t> input;
  if (!ReadInput(stream, head.start, input)) return false;
  const bool deep = kind == Answer::Deep;
  const int each = BytesPerSample(kind);
  TJpeg2000HelperOrder order;
  order.reduce = reduce;
  order.samples = head.SamplesAt(reduce);
  order.bytesPerSample = each;
  order.memory = reduced
                     ? j2k_p::J2kReducedHelperMemory(input.size(), order.samples, head.Structure())
                     : j2k_p::J2kHelperMemory(input.size(), order.samples);
  order.seconds = j2k_p::J2kHelperSeconds(input.size(), order.samples, head.Structure());
  if (Jpeg2000HelperOrdered) Jpeg2000HelperOrdered(order);
  std::vector<std::string> args;
  if (deep) args.push_back("deep");
  if (kind == Answer::Narrow) args.push_back("narrow");
  if (kind == Answer::Words) args.push_back("words");
  if (reduce > 0) args.push_back("reduce=" + std::to_string(reduce));
  if (progress && tileUnits > 0) args.push_back("tiles");
  args.push_back("memory=" + std::to_string(order.memory));
  args.push_back("seconds=" + std::to_string(order.seconds));
  // The answer is the decoded picture and a header; a palette may turn one
  // component into up to four.
  size_t expected = j2k_p::kJ2kHeaderSize;
  for (const Plane& c : head.picture.comps)
    expected += j2k_p::kJ2kComponentSize + size_t(StreamHeader::CeilHalvings(c.w, reduce) *
                                                  StreamHeader::CeilHalvings(c.h, reduce)) *
                                               static_cast<size_t>(each);
  const size_t maxOutput = 4 * expected + (size_t{1} << 16);
  platform::TProcessOptions options;
  options.ExpectedOutput = expected;
  if (progress) options.Stop = [progress] { return progress->Aborted(); };
  // A Cancel ends the helper within a tenth of a second, on a loaded machine
  // too: the flag is looked at every few milliseconds, which costs nothing
  // beside the decode.
  options.PollMs = 5;
  if (progress && tileUnits > 0) {
    options.OnErrorLine = [progress, tileUnits](const std::string& line) {
      uint32_t done = 0, of = 0;
      if (j2k_p::J2kReadTilesLine(line, done, of))
        IEProgressStep(*progress, static_cast<int>(int64_t{tileUnits} * done / of));
    };
  }
  if (progress && units > 0) {
    options.OnOutput = [progress, tileUnits, units, expected](std::vector<uint8_t>& got) {
      IEProgressStep(*progress,
                     tileUnits + static_cast<int>(
                                     std::min(1.0, double(got.size()) / double(expected)) * units));
    };
  }
  // No clock but the caller's: the helper's processor time is limited, and
  // a Cancel ends it.
  const int timeoutMs = Jpeg2000HelperTimeoutMs > 0 ? Jpeg2000HelperTimeoutMs : INT_MAX;
  platform::TProcessResult r = platform::RunProcess(Jpeg2000HelperPath(), args, input.data(),
                                                    input.size(), maxOutput, timeoutMs, options);
  input = {};
  if (r.Succeeded()) {
    answer = std::move(r.Output);
    return true;
  }
  // A refusal is the data's; anything else is the helper's, and goes to the
  // debug log so that the reason can be found.
  const bool refused =
      r.End == platform::TProcessResult::peExited && r.ExitCode == j2k_p::j2kRefused;
  if (!refused && r.End != platform::TProcessResult::peStopped) {
    try {
      WriteDebugLog("The JPEG 2000 decoder " + platform::ProcessFailureText(r));
    } catch (const platform::Exception&) {
      // A log that cannot be written does not turn the failure into another.
    }
  }
  return false;
}

}  // namespace

void ReadJpeg2000Stream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                        TIEProgressRecord& progress, bool paramsOnly) {
  StreamHeader head;
  Space space = Space::Rgb;
  if (!head.Read(stream) || !SpaceOf(head.picture, space)) {
    progress.Abort();
    return;
  }
  const Plane& first = head.picture.comps[0];
  params.SetImageCount(1);
  params.BitsPerSample = static_cast<int>(first.prec);
  params.SamplesPerPixel = space == Space::Grey ? 1 : 3;
  if (AlphaIsWanted(head.picture, params.SamplesPerPixel)) ++params.SamplesPerPixel;
  params.SetDpiX(DefaultDpiX);
  params.SetDpiY(DefaultDpiY);
  params.FreeColorMap();
  const bool reduced =
      params.JpegScale == 0 && params.Width > 0 && params.Height > 0 && !paramsOnly;
  const int reduce = reduced ? head.ReductionFor(params.Width, params.Height) : 0;
  params.Width = params.OriginalWidth = static_cast<int>(first.w);
  params.Height = params.OriginalHeight = static_cast<int>(first.h);
  if (paramsOnly) return;
  if (!bitmap) {
    progress.Abort();
    return;
  }
  if (reduced && !head.FitsReducedBudget(reduce)) {
    params.PreviewRefusal = head.TooLargeToShowReduced(reduce);
    params.TooLargeToPreview = params.CodingCannotReduce = true;
    progress.Abort();
    return;
  }
  // The answer's share of the progress: as much as the rows'. The codec's
  // decode is most of the work, but it tells how far it is only by the
  // tiles it has done: a picture of several has them as half of the read
  // (within the units a count holds, for the tallest picture read).
  const int rowUnits = static_cast<int>(StreamHeader::CeilHalvings(first.h, reduce));
  const int tileUnits = !reduced && head.measure.tiles > 1
                            ? static_cast<int>(std::min<int64_t>(2 * int64_t{rowUnits},
                                                                 INT_MAX - 2 * int64_t{rowUnits}))
                            : 0;
  IEProgressBegin(progress, tileUnits + 2 * rowUnits);
  std::vector<uint8_t> answer;
  Picture img;
  // A palette box turns one component into three only when decoded.
  if (!RunHelper(stream, head, Answer::Shown, reduce, reduced, &progress, tileUnits, rowUnits,
                 answer) ||
      !ParseAnswer(answer, Answer::Shown, img) || !SpaceOf(img, space)) {
    progress.Abort();
    return;
  }
  const int w = static_cast<int>(img.comps[0].w), h = static_cast<int>(img.comps[0].h);
  const bool bilevel = space == Space::Grey && img.comps[0].prec == 1 && !AlphaIsWanted(img, 1);
  if (!bitmap->Allocate(w, h, bilevel ? ie1g : ie24RGB)) {
    progress.Abort();
    return;
  }
  params.Width = w;
  params.Height = h;
  // The rows go on from the percentage the answer reached, without showing
  // it again.
  const int shown = progress.Value;
  IEProgressBegin(progress, tileUnits + rowUnits + h);
  progress.Value = shown;
  if (!DecodeRows(img, space, *bitmap, progress, tileUnits + rowUnits)) progress.Abort();
}

bool DecodeJpeg2000Samples(platform::TStream& stream, TIEComponentSamples& out, int64_t maxSamples,
                           TIEProgressRecord* progress, const TJpeg2000SampleRequest& request) {
  StreamHeader head;
  if (!head.Read(stream)) return false;
  const Plane& first = head.picture.comps[0];
  const int64_t n = static_cast<int64_t>(head.picture.Count());
  if (n > 4 || int64_t{first.w} * first.h * n > maxSamples) return false;
  const bool reduced = request.width > 0 && request.height > 0;
  const int reduce = reduced ? head.ReductionFor(request.width, request.height) : 0;
  if (reduced && !head.FitsReducedBudget(reduce)) {
    out.previewRefusal = head.TooLargeToShowReduced(reduce);
    out.tooLargeToPreview = true;
    return false;
  }
  // Samples of 8 bits or fewer come a byte each, of 16 or fewer two, not in
  // the codec's 32 bits.
  bool narrow = request.narrow, words = request.words;
  for (const Plane& c : head.picture.comps) {
    narrow = narrow && c.prec >= 1 && c.prec <= 8;
    words = words && c.prec >= 1 && c.prec <= 16;
  }
  const Answer kind = narrow ? Answer::Narrow : words ? Answer::Words : Answer::Deep;
  std::vector<uint8_t> answer;
  Picture img;
  if (!RunHelper(stream, head, kind, reduce, reduced, progress, 0, 0, answer) ||
      !ParseAnswer(answer, kind, img) || static_cast<int64_t>(img.Count()) != n)
    return false;
  const Plane& c0 = img.comps[0];
  // Components of other sizes would need a sampling map; deep-sample
  // pictures with them do not occur.
  if (c0.prec < 1 || c0.prec > (narrow ? 8u : kind == Answer::Words ? 16u : 31u)) return false;
  for (int64_t i = 1; i < n; ++i) {
    const Plane& c = img.comps[i];
    if (c.w != c0.w || c.h != c0.h || c.prec != c0.prec || c.sgnd != c0.sgnd) return false;
  }
  out.width = static_cast<int>(c0.w);
  out.height = static_cast<int>(c0.h);
  out.components = static_cast<int>(n);
  out.precision = static_cast<int>(c0.prec);
  out.isSigned = c0.sgnd;
  const size_t pixels = static_cast<size_t>(c0.w) * c0.h;
  out.samples.clear();
  out.narrow.clear();
  out.words.clear();
  if (narrow && n == 1) {
    // One component is the answer's own bytes after its header.
    const size_t at = static_cast<size_t>(c0.bytes - answer.data());
    answer.erase(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(at));
    out.narrow = std::move(answer);
    return true;
  }
  if (narrow) {
    out.narrow.resize(pixels * static_cast<size_t>(n));
    for (int64_t k = 0; k < n; ++k) {
      const uint8_t* from = img.comps[k].bytes;
      for (size_t i = 0; i < pixels; ++i) out.narrow[i * n + k] = from[i];
    }
    return true;
  }
  if (kind == Answer::Words) {
    out.words.resize(pixels * static_cast<size_t>(n));
    for (int64_t k = 0; k < n; ++k) {
      const uint8_t* from = img.comps[k].bytes;
      if (n == 1) {
        std::memcpy(out.words.data(), from, pixels * sizeof(uint16_t));
        break;
      }
      for (size_t i = 0; i < pixels; ++i) std::memcpy(&out.words[i * n + k], from + 2 * i, 2);
    }
    return true;
  }
  out.samples.resize(pixels * static_cast<size_t>(n));
  for (int64_t k = 0; k < n; ++k) {
    const uint8_t* from = img.comps[k].bytes;
    for (size_t i = 0; i < pixels; ++i) std::memcpy(&out.samples[i * n + k], from + 4 * i, 4);
  }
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
