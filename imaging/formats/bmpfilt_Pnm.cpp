// The portable any-map family (P1 to P6) and the wireless bitmap.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/ieutils_Streams.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/iebytes_p.h"
#include "imaging/formats/ielimits.h"
#include "imaging/formats/iepalette.h"
#include "imaging/io/ieviewlink.h"
#include "imaging/io/imagingio_params.h"

namespace imaging {

namespace {

// ASCII ranges only, so the result does not depend on the locale. A negative end-of-data value
// falls outside all three ranges and counts as a separator.
bool IsAlnum(int c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A decimal number, or -1 when the token is none (or too long to be a size).
int64_t Number(const std::string& t) {
  // Nine digits at most keep a value within int (999999999) and the product of two such values
  // within int64_t, which ReadPnmStream relies on for w * h.
  if (t.empty() || t.size() > 9) return -1;
  int64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

// The token reader and the samples share one buffered reader.
class PnmReader : public formats_p::TByteReader {
 public:
  using TByteReader::TByteReader;
  // The token as ReadPnmToken gives it.
  std::string Token() {
    // An empty result means the data has ended. A comment comes back with a leading '#', so even a
    // blank one ("#") differs from the end.
    std::string t;
    int c = Get();
    while (c >= 0 && !IsAlnum(c) && c != '#') c = Get();
    if (c == '#') {
      // The line break that closes the comment is consumed, and blanks and control characters at
      // both ends are trimmed.
      std::string line;
      for (c = Get(); c >= 0 && c != '\r' && c != '\n'; c = Get()) line += static_cast<char>(c);
      const auto keep = [](unsigned char ch) { return ch > ' '; };
      const auto b = std::find_if(line.begin(), line.end(), keep);
      const auto e = std::find_if(line.rbegin(), line.rend(), keep).base();
      return "#" + (b < e ? std::string(b, e) : std::string());
    }
    // The character that ends the token is consumed too. After the last header token that is the
    // single separator, so the binary samples start at the next byte.
    while (c >= 0 && IsAlnum(c)) {
      t += static_cast<char>(c);
      if (t.size() > 64) break;  // a token that long is no number
      c = Get();
    }
    // A comment may follow a token without a blank between.
    if (c == '#') Unget();
    return t;
  }
  // The next decimal value of a text sample, 0 when there is none.
  int64_t Sample() {
    // Comments between text samples are skipped here and not collected. Data that has run out
    // gives an empty token, which Number turns into -1 and this method into 0.
    std::string t = Token();
    while (!t.empty() && t[0] == '#') t = Token();
    const int64_t v = Number(t);
    return v < 0 ? 0 : v;
  }
};

uint8_t Level(TRGB c) {
  // The weights add up to 256, so a grey pixel keeps its value: 255 * 256 >> 8 is 255 again.
  return static_cast<uint8_t>((c.r * 77 + c.g * 150 + c.b * 29) >> 8);
}

}  // namespace

std::string ReadPnmToken(platform::TStream& stream) {
  // One byte at a time, so that the stream stays where the token ends.
  std::string t;
  uint8_t c = 0;
  // Overwrites c with the next byte. The code below looks at c after the call, so the order of the
  // calls matters.
  auto next = [&]() { return stream.Read(&c, 1) == 1; };
  bool more = next();
  while (more && !IsAlnum(c) && c != '#') more = next();
  if (!more) return t;
  if (c == '#') {
    std::string line;
    while (next() && c != '\r' && c != '\n') line += static_cast<char>(c);
    const auto keep = [](unsigned char ch) { return ch > ' '; };
    const auto b = std::find_if(line.begin(), line.end(), keep);
    const auto e = std::find_if(line.rbegin(), line.rend(), keep).base();
    return "#" + (b < e ? std::string(b, e) : std::string());
  }
  // The length is tested before next(), so a token cut off at 65 characters reads no further byte.
  // Otherwise the byte that ends the token has been consumed, and only a '#' is given back below.
  do {
    t += static_cast<char>(c);
  } while (t.size() <= 64 && next() && IsAlnum(c));
  if (c == '#') stream.Seek(-1, platform::soCurrent);  // a comment right after the token
  return t;
}

bool IsPnmStream(platform::TStream& stream) {
  const int64_t p = stream.Position();
  std::vector<std::string> tokens;
  // Comments count towards the 501 rounds, so a stream of endless comment lines cannot hold the
  // check up for long.
  for (int n = 0; n < 501 && tokens.size() < 4; ++n) {
    const std::string t = ReadPnmToken(stream);
    if (t.empty()) break;
    if (t[0] == '#') continue;
    tokens.push_back(t);
    // A first token other than P1 to P6 ends the check at once; with fewer than three tokens the
    // result is false.
    if (tokens.size() == 1 && (t.size() != 2 || t[0] != 'P' || t[1] < '1' || t[1] > '6')) break;
    if (tokens.size() == 3 && (t == "1" || tokens[0] == "P1" || tokens[0] == "P4")) break;
  }
  // The position is restored whatever was found, so a caller can go on to read the same stream
  // from where it stood.
  stream.SetPosition(p);
  // Only the magic, the width and the height decide. A maxval may have been read, but it is not
  // judged here; ReadPnmStream does that.
  return tokens.size() >= 3 && tokens[0].size() == 2 && tokens[0][0] == 'P' &&
         tokens[0][1] >= '1' && tokens[0][1] <= '6' && Number(tokens[1]) > 0 &&
         Number(tokens[2]) > 0;
}

void ReadPnmStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                   TIEProgressRecord& progress, bool paramsOnly) {
  params.PnmComments.Clear();
  params.Damaged = false;
  PnmReader in(stream);
  std::vector<std::string> head;
  while (head.size() < 4) {
    const std::string t = in.Token();
    if (t.empty()) break;
    if (t[0] == '#') {
      params.PnmComments.Add(t.substr(1));
      continue;
    }
    head.push_back(t);
    // P1 and P4 carry no maxval. Asking for a fourth token would eat into their pixels.
    if (head.size() == 3 && (head[0] == "P1" || head[0] == "P4")) break;
  }
  const std::string magic = head.empty() ? "" : head[0];
  const bool bits = magic == "P1" || magic == "P4";
  // Missing tokens become -1 and are refused by the same test as malformed ones.
  const int64_t w = head.size() > 1 ? Number(head[1]) : -1;
  const int64_t h = head.size() > 2 ? Number(head[2]) : -1;
  const int64_t maxval = bits ? 1 : head.size() > 3 ? Number(head[3]) : -1;
  // A maxval of 0 or one that is no number would divide by nothing.
  const bool known = magic.size() == 2 && magic[0] == 'P' && magic[1] >= '1' && magic[1] <= '6';
  if (!known || w <= 0 || h <= 0 || maxval <= 0 || maxval > 65535) {
    progress.Abort();
    return;
  }
  const int kind = magic[1] - '0';
  const bool wide = maxval > 255;
  params.FreeColorMap();
  params.Width = params.OriginalWidth = static_cast<int>(w);
  params.Height = params.OriginalHeight = static_cast<int>(h);
  params.SetDpiX(DefaultDpiX);
  params.SetDpiY(DefaultDpiY);
  params.SetImageCount(1);
  params.BitsPerSample = bits ? 1 : wide ? 16 : 8;
  params.SamplesPerPixel = kind == 3 || kind == 6 ? 3 : 1;
  // The parameters are complete at this point, and bitmap has not been touched, so it may be null
  // when only they are wanted.
  if (paramsOnly) return;
  // Only binary samples can stay at 16 bits. Wide text samples are scaled down to 8 bits a
  // channel, although BitsPerSample still reports 16.
  const bool native = params.NativePixelFormat && wide && (kind == 5 || kind == 6);
  const TIEPixelFormat format = bits ? ie1g : native ? (kind == 5 ? ie16g : ieRGB48) : ie24RGB;
  // Text needs a byte a sample at least, binary a bit a pixel: a header
  // asking for more than the rest of the stream could give is refused.
  const int64_t left = in.Remaining();
  // The tests run from left to right, so memory is allocated only for a size that has passed. With
  // 11 bytes left, at most (11 + 1) * 8 = 96 pixels are accepted.
  if (!bitmap || !IEReadSizeAllowed(w, h) || w * h > (left + 1) * 8 ||
      !bitmap->Allocate(static_cast<int>(w), static_cast<int>(h), format)) {
    progress.Abort();
    return;
  }
  const int W = static_cast<int>(w), H = static_cast<int>(h);
  // Samples of any maxval span the full range, rounded to the nearest.
  auto to8 = [maxval](int64_t v) {
    // Adding half of maxval before the division rounds to the nearest: with maxval 2, a sample of
    // 1 gives (255 + 1) / 2 = 128. Samples above maxval are clamped first, or the cast would wrap
    // them.
    return static_cast<uint8_t>((std::min(v, maxval) * 255 + maxval / 2) / maxval);
  };
  // The same scaling to 16 bits: with maxval 300, a sample of 150 gives (9830250 + 150) / 300 =
  // 32768.
  auto to16 = [maxval](int64_t v) {
    return static_cast<uint16_t>((std::min(v, maxval) * 65535 + maxval / 2) / maxval);
  };
  const int channels = params.SamplesPerPixel;
  const int sampleBytes = wide ? 2 : 1;
  std::vector<uint8_t> raw(static_cast<size_t>(W) * channels * sampleBytes + 8);
  IEProgressBegin(progress, H);
  for (int y = 0; y < H; ++y) {
    uint8_t* out = bitmap->GetScanline(y);
    if (kind == 1) {
      // Every bit starts as 0, which stands for black, and only a '0' in the text sets one. Pixels
      // missing at the end of the data therefore stay black.
      std::memset(out, 0, bitmap->RowLen());
      for (int x = 0; x < W;) {
        const int c = in.Get();
        if (c < 0) break;
        // P1 digits need no blanks between them, so single characters are read instead of tokens.
        // Anything else is passed over without advancing x.
        if (c != '0' && c != '1') continue;
        // The leftmost pixel is the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in out[1].
        if (c == '0') out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        ++x;
      }
    } else if (kind == 4) {
      in.Bytes(out, (W + 7) / 8);
      // In the file a 1 bit is black, in the ie1g bitmap it is white, so each byte is inverted.
      for (int i = 0; i < (W + 7) / 8; ++i) out[i] = static_cast<uint8_t>(~out[i]);
    } else if (kind == 2 || kind == 3) {
      TRGB* px = reinterpret_cast<TRGB*>(out);
      for (int x = 0; x < W; ++x) {
        if (kind == 2) {
          const uint8_t v = to8(in.Sample());
          px[x] = TRGB{v, v, v};
        } else {
          // Separate declarations fix the reading order as red, green, blue. Calling Sample inside
          // the TRGB braces would read blue first, because that is the first member.
          const uint8_t r = to8(in.Sample()), g = to8(in.Sample()), b = to8(in.Sample());
          px[x] = TRGB{b, g, r};
        }
      }
    } else {
      in.Bytes(raw.data(), int64_t(W) * channels * sampleBytes);
      auto sample = [&](int i) -> int64_t {
        // Two-byte samples are stored with the most significant byte first.
        return wide ? (raw[i * 2] << 8 | raw[i * 2 + 1]) : raw[i];
      };
      if (!native && maxval == 255 && channels == 3) {
        // The common case needs no scaling: red, green, blue become blue,
        // green, red.
        for (int x = 0; x < W; ++x) {
          out[x * 3] = raw[x * 3 + 2];
          out[x * 3 + 1] = raw[x * 3 + 1];
          out[x * 3 + 2] = raw[x * 3];
        }
      } else if (native) {
        uint16_t* o = reinterpret_cast<uint16_t*>(out);
        // The native formats keep the file's channel order, red first, unlike the 24-bit rows,
        // which put blue first.
        for (int i = 0; i < W * channels; ++i) o[i] = to16(sample(i));
      } else {
        TRGB* px = reinterpret_cast<TRGB*>(out);
        for (int x = 0; x < W; ++x) {
          if (channels == 1) {
            const uint8_t v = to8(sample(x));
            px[x] = TRGB{v, v, v};
          } else {
            px[x] = TRGB{to8(sample(x * 3 + 2)), to8(sample(x * 3 + 1)), to8(sample(x * 3))};
          }
        }
      }
    }
    if (IEProgressStep(progress, y + 1)) break;
  }
  // Damage is a flag and not an abort, so the rows already decoded stay in the bitmap.
  if (in.Ended()) params.Damaged = true;
}

void WritePnmStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                    TIEProgressRecord& progress) {
  if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0) {
    progress.Abort();
    return;
  }
  // A reference to the caller's abort flag, so AbortFlag must not be null. WriteChecked receives
  // the same flag, and the row loop stops once it is set.
  bool& failed = *progress.AbortFlag;
  const int w = bitmap->Width(), h = bitmap->Height();
  std::string comments;
  // Each comment gets a line of its own between the magic and the size, as in "P6 ", "# text", "12
  // 34 255".
  for (int i = 0; i < params.PnmComments.Count(); ++i)
    comments += "\n# " + params.PnmComments.Strings(i) + "\n";
  TIEBitmap copy;
  TIEBitmap* src = bitmap;
  const TIEPixelFormat f = bitmap->PixelFormat();
  // A 1-bit bitmap is written as P4 whatever the parameters say; other formats become P4 only when
  // the parameters ask for one bit and one sample.
  const bool mono = f == ie1g || (params.BitsPerSample == 1 && params.SamplesPerPixel == 1);
  const bool rgb48 = f == ieRGB48;
  const bool grey = !mono && params.SamplesPerPixel == 1;
  const bool wide = rgb48 || (!mono && !grey && params.BitsPerSample == 16);
  if (mono && f != ie1g) {
    TRGB dark, light;
    if (!ConvertTwoColorsTo1BitCopy(*bitmap, copy, dark, light))
      ConvertTo1BitThreshold(*bitmap, copy);
    // src points into a local object, so copy has to live until the last row is written.
    src = &copy;
  } else if (!mono && !rgb48 && f != ie24RGB) {
    // Conversion comes before the header, so a failure here leaves nothing in the stream.
    if (!ConvertTo24Copy(*bitmap, copy)) {
      progress.Abort();
      return;
    }
    src = &copy;
  }
  const std::string magic = mono ? "P4 " : grey ? "P5 " : "P6 ";
  const std::string maxval = mono ? "" : wide ? " 65535" : " 255";
  const std::string header =
      magic + comments + std::to_string(w) + " " + std::to_string(h) + maxval + "\n";
  WriteChecked(stream, failed, header.data(), static_cast<int64_t>(header.size()));
  // For a width of 10 this gives 2 bytes for P4, 10 for P5, 30 for P6 and 60 for wide P6.
  const int rowBytes = mono ? (w + 7) / 8 : grey ? w : w * 3 * (wide ? 2 : 1);
  std::vector<uint8_t> row(static_cast<size_t>(rowBytes) + 8);
  IEProgressBegin(progress, h);
  for (int y = 0; y < h && !failed; ++y) {
    const uint8_t* in = src->GetScanline(y);
    if (mono) {
      // The counterpart of the inversion in ReadPnmStream. It also flips the padding bits, so the
      // mask must come after it.
      for (int i = 0; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(~in[i]);
      // Bits past the width are padding and stay 0.
      if (w & 7) row[rowBytes - 1] &= static_cast<uint8_t>(0xFF00 >> (w & 7));
    } else if (grey) {
      const TRGB* px = reinterpret_cast<const TRGB*>(in);
      for (int x = 0; x < w; ++x) row[x] = Level(px[x]);
    } else if (rgb48) {
      const uint16_t* px = reinterpret_cast<const uint16_t*>(in);
      // Stored red, green, blue; written most significant byte first.
      for (int i = 0; i < w * 3; ++i) {
        row[i * 2] = static_cast<uint8_t>(px[i] >> 8);
        row[i * 2 + 1] = static_cast<uint8_t>(px[i]);
      }
    } else {
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) {
          // Turns the stored blue, green, red around: c = 0 takes red from offset 2.
          const uint8_t v = in[x * 3 + 2 - c];
          if (wide) {
            row[(x * 3 + c) * 2] = row[(x * 3 + c) * 2 + 1] = v;  // v x 257
          } else {
            row[x * 3 + c] = v;
          }
        }
    }
    WriteChecked(stream, failed, row.data(), rowBytes);
    if (IEProgressStep(progress, y + 1)) break;
  }
}

// ---- WBMP

int ReadWbmpInteger(platform::TStream& stream) {
  int v = 0;
  for (int i = 0; i < 4; ++i) {
    uint8_t b = 0;
    if (stream.Read(&b, 1) != 1) return -1;
    // Seven bits a byte, highest group first, with the top bit saying that more follow: 0x82 0x2C
    // gives 2 << 7 | 44 = 300. Four bytes hold 28 bits, so v cannot overflow.
    v = v << 7 | (b & 127);
    if (!(b & 128)) return v;
  }
  return -1;  // more than four bytes: no size this reader takes
}

void ReadWbmpStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                    TIEProgressRecord& progress, bool paramsOnly) {
  // The four numbers must be read in this order, since each call moves the stream on. A failed
  // read gives -1, which the test below refuses.
  const int type = ReadWbmpInteger(stream), fixed = ReadWbmpInteger(stream);
  const int w = ReadWbmpInteger(stream), h = ReadWbmpInteger(stream);
  if (type != 0 || fixed != 0 || w <= 0 || h <= 0) {
    progress.Abort();
    return;
  }
  params.Damaged = false;
  params.BitsPerSample = 1;
  params.SamplesPerPixel = 1;
  params.Width = params.OriginalWidth = w;
  params.Height = params.OriginalHeight = h;
  params.SetDpiX(DefaultDpiX);
  params.SetDpiY(DefaultDpiY);
  params.FreeColorMap();
  params.SetImageCount(1);
  if (paramsOnly) return;
  const int64_t rowBytes = (int64_t(w) + 7) / 8;
  const int64_t left = stream.Size() - stream.Position();
  // Up to one row may be missing: a 10 x 3 picture needs 6 bytes and is accepted with 4 left. The
  // row loop fills the gap.
  if (!bitmap || !IEReadSizeAllowed(w, h) || rowBytes * h > left + rowBytes ||
      !bitmap->Allocate(w, h, ie1g)) {
    progress.Abort();
    return;
  }
  IEProgressBegin(progress, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* out = bitmap->GetScanline(y);
    // A negative result counts as nothing read, which keeps the memset below within the row. The
    // bits are used as they come, without the inversion that P4 needs.
    const int64_t got = std::max<int64_t>(0, stream.Read(out, rowBytes));
    if (got < rowBytes) {
      std::memset(out + got, 0, rowBytes - got);
      params.Damaged = true;
    }
    if (IEProgressStep(progress, y + 1)) break;
  }
}

void WriteWbmpStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals&,
                     TIEProgressRecord& progress) {
  if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0) {
    progress.Abort();
    return;
  }
  bool& failed = *progress.AbortFlag;
  TIEBitmap copy;
  TIEBitmap* src = bitmap;
  // Only one bit a pixel can be written. An exact two-colour conversion is tried first, and the
  // threshold is the fallback.
  if (bitmap->PixelFormat() != ie1g) {
    TRGB dark, light;
    if (!ConvertTwoColorsTo1BitCopy(*bitmap, copy, dark, light))
      ConvertTo1BitThreshold(*bitmap, copy);
    src = &copy;
  }
  // The whole picture: the format's sizes run far past 255.
  std::vector<uint8_t> head = {0, 0};
  for (int v : {src->Width(), src->Height()}) {
    // A positive int has 31 bits, so five groups of seven are enough.
    uint8_t digits[5];
    int n = 0;
    do {
      // The groups come out lowest first and are written in reverse: 300 gives 44 and 2, written
      // as 0x82 0x2C. Only the last byte lacks the top bit.
      digits[n++] = static_cast<uint8_t>(v & 127);
      v >>= 7;
    } while (v > 0);
    for (int k = n - 1; k >= 0; --k)
      head.push_back(static_cast<uint8_t>(digits[k] | (k > 0 ? 128 : 0)));
  }
  WriteChecked(stream, failed, head.data(), static_cast<int64_t>(head.size()));
  const int w = src->Width(), h = src->Height(), rowBytes = (w + 7) / 8;
  std::vector<uint8_t> row(rowBytes);
  IEProgressBegin(progress, h);
  for (int y = 0; y < h && !failed; ++y) {
    // The row is copied so that clearing its padding does not change src, which may be the
    // caller's own bitmap.
    std::memcpy(row.data(), src->GetScanline(y), rowBytes);
    // For a width of 10, 0xFF00 >> 2 is 0x3FC0, and its low byte 0xC0 keeps the two pixels of the
    // last byte. A width divisible by 8 has no padding to clear.
    if (w & 7) row[rowBytes - 1] &= static_cast<uint8_t>(0xFF00 >> (w & 7));
    WriteChecked(stream, failed, row.data(), rowBytes);
    if (IEProgressStep(progress, y + 1)) break;
  }
}

}  // namespace imaging
