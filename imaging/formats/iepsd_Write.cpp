// Writing layered documents (PSD): the document is built in memory and
// handed to the stream whole, so a refused picture leaves nothing behind.
#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/iepsd.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/tiffilt_p.h"
#include "imaging/io/ieicc.h"
#include "imaging/io/imagingio_params.h"
#include "imaging/processing/imagingproc.h"

namespace imaging {

namespace {

class Out {
 public:
  std::vector<uint8_t> b;
  size_t Pos() const { return b.size(); }
  void U8(int v) { b.push_back(static_cast<uint8_t>(v)); }
  void U16(int v) {
    U8(v >> 8);
    U8(v);
  }
  void U32(uint32_t v) {
    U16(static_cast<int>(v >> 16));
    U16(static_cast<int>(v & 0xFFFF));
  }
  void Bytes(const void* p, size_t n) {
    const auto* c = static_cast<const uint8_t*>(p);
    b.insert(b.end(), c, c + n);
  }
  void Text(const char* s) { Bytes(s, std::strlen(s)); }
  void Patch16(size_t at, int v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
  }
  void Patch32(size_t at, uint32_t v) {
    Patch16(at, static_cast<int>(v >> 16));
    Patch16(at + 2, static_cast<int>(v & 0xFFFF));
  }
  // A 32-bit length counting everything written after it.
  size_t OpenLength() {
    const size_t at = Pos();
    U32(0);
    return at;
  }
  void CloseLength(size_t at) { Patch32(at, static_cast<uint32_t>(Pos() - at - 4)); }
};

struct Mode {
  int mode = 0, depth = 8, colours = 1;
  TIEPixelFormat format = ieNone;  // what every layer is converted to
};

bool ModeOf(TIEPixelFormat f, Mode& m) {
  switch (f) {
    case ie1g:
      m = {0, 1, 1, ie1g};
      return true;
    case ie8p:
      m = {2, 8, 1, ie8p};
      return true;
    case ie8g:
      m = {1, 8, 1, ie8g};
      return true;
    case ie16g:
      m = {1, 16, 1, ie16g};
      return true;
    case ie24RGB:
    case ie32RGB:  // its fourth byte is no colour: written as 8-bit RGB
      m = {3, 8, 3, ie24RGB};
      return true;
    case ieRGB48:
      m = {3, 16, 3, ieRGB48};
      return true;
    case ieCMYK:
      m = {4, 8, 4, ieCMYK};
      return true;
    case ieCIELab:
      m = {9, 8, 3, ieCIELab};
      return true;
    default:
      return false;
  }
}

// The samples of colour channel C of row Y as the document stores them.
void ChannelRow(TIEBitmap& b, const Mode& m, int c, int y, std::vector<uint8_t>& row) {
  const int w = b.Width();
  const uint8_t* s = b.GetScanline(y);
  if (m.depth == 1) {
    row.resize(static_cast<size_t>((w + 7) / 8));
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(~s[i]);
    return;
  }
  if (m.depth == 16) {
    row.resize(static_cast<size_t>(w) * 2);
    for (int x = 0; x < w; ++x) {
      uint16_t v;
      std::memcpy(&v, s + (x * m.colours + c) * 2, 2);
      row[x * 2] = static_cast<uint8_t>(v >> 8);
      row[x * 2 + 1] = static_cast<uint8_t>(v);
    }
    return;
  }
  row.resize(static_cast<size_t>(w));
  const int step = m.colours;
  const int at = m.format == ie24RGB ? 2 - c : c;
  const int add = m.format == ieCIELab && c > 0 ? 128 : 0;
  for (int x = 0; x < w; ++x) row[x] = static_cast<uint8_t>(s[x * step + at] + add);
}

// An 8-bit plane (alpha, mask) row at the document's depth: 16-bit samples
// take each byte times 257. A 1-bit document keeps whole bytes per row.
void PlaneRow(TIEBitmap& plane, const Mode& m, int y, std::vector<uint8_t>& row) {
  const int w = plane.Width();
  const uint8_t* s = plane.GetScanline(y);
  if (m.depth == 16) {
    row.resize(static_cast<size_t>(w) * 2);
    for (int x = 0; x < w; ++x) row[x * 2] = row[x * 2 + 1] = s[x];
  } else {
    row.assign(s, s + w);
  }
}

// Packs Height rows of one channel after a table of their byte counts.
template <class RowOf>
void PackedRows(Out& o, size_t table, int height, RowOf rowOf) {
  std::vector<uint8_t> row;
  for (int y = 0; y < height; ++y) {
    rowOf(y, row);
    const size_t before = o.Pos();
    PackBitsEncodeRow(row.data(), static_cast<int64_t>(row.size()), o.b);
    // A row's count has 16 bits: a row too wide for it cannot be stored.
    if (o.Pos() - before > 0xFFFF) throw std::length_error("PSD row too long");
    o.Patch16(table + static_cast<size_t>(y) * 2, static_cast<int>(o.Pos() - before));
  }
}

void Resource(Out& o, int id, const void* data, size_t size) {
  if (o.Pos() % 2) o.U8(0);
  o.Text("8BIM");
  o.U16(id);
  o.U16(0);  // empty name
  o.U32(static_cast<uint32_t>(size));
  o.Bytes(data, size);
}

// The palette index whose pixels are exactly the transparent ones, or -1.
int TransparentIndex(TIEBitmap& b) {
  if (!b.HasAlphaChannel()) return -1;
  int index = -1;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (b.GetAlphaPixel(x, y) == 0) {
        index = b.GetScanline(y)[x];
        y = b.Height();
        break;
      }
  if (index < 0) return -1;
  for (int y = 0; y < b.Height(); ++y) {
    const uint8_t* s = b.GetScanline(y);
    for (int x = 0; x < b.Width(); ++x)
      if ((s[x] == index) != (b.GetAlphaPixel(x, y) == 0)) return -1;
  }
  return index;
}

void Resources(Out& o, TIOParamsVals& params, TIEBitmap& merged, const Mode& m) {
  const size_t length = o.OpenLength();
  uint8_t res[16] = {};
  const auto fixed = [](uint8_t* p, int dpi) {
    const uint32_t v = static_cast<uint32_t>(std::clamp(dpi, 0, 32767)) << 16;
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
  };
  fixed(res, params.DpiX);
  fixed(res + 8, params.DpiY);
  res[5] = res[7] = res[13] = res[15] = 1;
  Resource(o, 1005, res, sizeof res);
  if (m.mode == 2) {
    // Only an index that stands for exactly the transparent pixels is named:
    // naming one that also colours opaque pixels would lose them.
    const int index = TransparentIndex(merged);
    if (index >= 0) {
      const uint8_t v[2] = {0, static_cast<uint8_t>(index)};
      Resource(o, 1047, v, 2);
    }
  }
  const std::vector<uint8_t> iptc = params.IPTCInfo.SaveToBuffer(false);
  if (!iptc.empty()) Resource(o, 1028, iptc.data(), iptc.size());
  if (params.HasInputICCProfile()) {
    const std::vector<uint8_t>& icc = params.GetInputICCProfile()->BytesToEmbed();
    if (!icc.empty()) Resource(o, 1039, icc.data(), icc.size());
  }
  if (params.EXIFThumbnail && !params.EXIFThumbnail->IsEmpty()) {
    TIEBitmap thumb;
    thumb.Assign(params.EXIFThumbnail.get());
    thumb.SetPixelFormat(ie24RGB);
    platform::TMemoryStream jpeg;
    TIOParamsVals p;
    bool aborted = false;
    TIEProgressRecord pr;
    pr.AbortFlag = &aborted;
    WriteJpegStream(jpeg, &thumb, p, pr);
    if (!aborted && jpeg.Size() > 0) {
      Out t;
      const uint32_t w = static_cast<uint32_t>(thumb.Width()),
                     h = static_cast<uint32_t>(thumb.Height());
      for (uint32_t v : {1u, w, h, w * 3, w * h * 3, static_cast<uint32_t>(jpeg.Size())}) t.U32(v);
      t.U16(24);
      t.U16(1);
      t.Bytes(jpeg.Memory(), static_cast<size_t>(jpeg.Size()));
      Resource(o, 1036, t.b.data(), t.b.size());
    }
  }
  if (!params.XMPInfo.empty()) Resource(o, 1060, params.XMPInfo.data(), params.XMPInfo.size());
  if (o.Pos() % 2) o.U8(0);
  o.CloseLength(length);
}

// A layer ready to write: a copy in the document's format at its shown size.
struct Prepared {
  const TPsdWriteLayer* layer;
  std::unique_ptr<TIEBitmap> bitmap;
  const TPsdWriteLayer* mask = nullptr;
};

bool SamePalette(TIEBitmap& a, TIEBitmap& b) {
  if (a.GetPaletteLength() != b.GetPaletteLength()) return false;
  for (int i = 0; i < a.GetPaletteLength(); ++i)
    if (!(a.GetPaletteEntry(i) == b.GetPaletteEntry(i))) return false;
  return true;
}

bool PrepareLayers(const std::vector<TPsdWriteLayer>& layers, TIEBitmap& merged, const Mode& m,
                   std::vector<Prepared>& out) {
  for (const TPsdWriteLayer& l : layers) {
    if (l.IsMask) {
      // A mask without a layer before it belongs to nothing.
      // A 1-bit document has no 8-bit plane to keep it in.
      if (out.empty() || out.back().mask || !l.Bitmap || l.Bitmap->PixelFormat() != ie8g ||
          m.depth == 1)
        return false;
      out.back().mask = &l;
      continue;
    }
    if (!l.Bitmap || l.Bitmap->IsEmpty()) return false;
    auto b = std::make_unique<TIEBitmap>();
    b->Assign(l.Bitmap);
    if (m.mode == 2) {
      // Layers share the document's colour table: a layer of its own
      // palette would come back in other colours.
      if (b->PixelFormat() != ie8p || !SamePalette(*b, merged)) return false;
    } else {
      b->SetPixelFormat(m.format);
      if (b->PixelFormat() != m.format) return false;
    }
    const int w = l.ShownWidth > 0 ? l.ShownWidth : b->Width();
    const int h = l.ShownHeight > 0 ? l.ShownHeight : b->Height();
    if (w != b->Width() || h != b->Height()) {
      auto r = std::make_unique<TIEBitmap>();
      const auto filter = l.UseOwnFilter ? static_cast<TResampleFilter>(l.Filter) : rfNone;
      r->Allocate(w, h, m.format);
      ResampleBitmap(b.get(), r.get(), filter, nullptr, nullptr);
      r->SetPixelFormat(m.format);
      if (r->PixelFormat() != m.format || r->Width() != w || r->Height() != h) return false;
      b = std::move(r);
    }
    out.push_back({&l, std::move(b)});
  }
  return true;
}

void LayerSection(Out& o, std::vector<Prepared>& layers, const Mode& m,
                  TIEProgressRecord& progress) {
  const size_t section = o.OpenLength();
  if (layers.empty()) return;
  const size_t info = o.OpenLength();
  o.U16(static_cast<int>(layers.size()));
  // Where each channel's data length goes, per layer, in writing order.
  std::vector<std::vector<size_t>> lengths(layers.size());
  for (size_t i = 0; i < layers.size(); ++i) {
    const Prepared& p = layers[i];
    TIEBitmap& b = *p.bitmap;
    // A 1-bit document has no 8-bit plane to keep a layer's alpha in.
    const bool alpha = b.HasAlphaChannel() && m.depth != 1;
    o.U32(static_cast<uint32_t>(p.layer->Y));
    o.U32(static_cast<uint32_t>(p.layer->X));
    o.U32(static_cast<uint32_t>(p.layer->Y + b.Height()));
    o.U32(static_cast<uint32_t>(p.layer->X + b.Width()));
    o.U16(m.colours + (alpha ? 1 : 0) + (p.mask ? 1 : 0));
    std::vector<int> ids;
    if (alpha) ids.push_back(-1);
    for (int c = 0; c < m.colours; ++c) ids.push_back(c);
    if (p.mask) ids.push_back(-2);
    for (int id : ids) {
      o.U16(id & 0xFFFF);
      lengths[i].push_back(o.OpenLength());
    }
    o.Text("8BIMnorm");
    o.U8(std::clamp(p.layer->Transparency, 0, 255));
    o.U8(p.layer->ClipBase ? 0 : 1);
    o.U8(p.layer->Visible ? 0 : 2);
    o.U8(0);
    const size_t extra = o.OpenLength();
    if (p.mask) {
      TIEBitmap& k = *p.mask->Bitmap;
      o.U32(20);
      o.U32(static_cast<uint32_t>(p.mask->Y));
      o.U32(static_cast<uint32_t>(p.mask->X));
      o.U32(static_cast<uint32_t>(p.mask->Y + k.Height()));
      o.U32(static_cast<uint32_t>(p.mask->X + k.Width()));
      o.U32(0);  // default colour, flags and two bytes of padding
    } else {
      o.U32(0);
    }
    o.U32(0);  // no blending ranges
    const std::string name = p.layer->Name.substr(0, 255);
    o.U8(static_cast<int>(name.size()));
    o.Bytes(name.data(), name.size());
    while ((o.Pos() - extra - 4) % 4) o.U8(1);
    o.CloseLength(extra);
  }
  for (size_t i = 0; i < layers.size(); ++i) {
    TIEBitmap& b = *layers[i].bitmap;
    size_t next = 0;
    // One channel: its compression word, its row table and rows, and its
    // length back into the record.
    const auto channel = [&](int height, const auto& rowOf) {
      const size_t start = o.Pos();
      o.U16(1);
      const size_t table = o.Pos();
      o.b.resize(o.b.size() + static_cast<size_t>(height) * 2);
      PackedRows(o, table, height, rowOf);
      o.Patch32(lengths[i][next++], static_cast<uint32_t>(o.Pos() - start));
    };
    if (b.HasAlphaChannel() && m.depth != 1)
      channel(b.Height(),
              [&](int y, std::vector<uint8_t>& r) { PlaneRow(*b.GetAlphaChannel(), m, y, r); });
    for (int c = 0; c < m.colours; ++c)
      channel(b.Height(), [&](int y, std::vector<uint8_t>& r) { ChannelRow(b, m, c, y, r); });
    if (layers[i].mask) {
      TIEBitmap& k = *layers[i].mask->Bitmap;
      channel(k.Height(), [&](int y, std::vector<uint8_t>& r) { PlaneRow(k, m, y, r); });
    }
    IEProgressReport(progress, static_cast<int>(100 * i / layers.size()));
  }
  if (o.Pos() % 2) o.U8(0);
  o.CloseLength(info);
  o.U32(0);  // no global mask information
  o.CloseLength(section);
}

bool Write(platform::TStream& s, TIOParamsVals& params, TIEProgressRecord& progress,
           const std::vector<TPsdWriteLayer>& layers, TIEBitmap* bitmap) {
  if (!bitmap || bitmap->IsEmpty()) return false;
  Mode m;
  if (!ModeOf(bitmap->PixelFormat(), m)) return false;
  TIEBitmap merged;
  merged.Assign(bitmap);
  merged.SetPixelFormat(m.format);
  if (merged.PixelFormat() != m.format) return false;
  std::vector<Prepared> prepared;
  if (!PrepareLayers(layers, merged, m, prepared)) return false;

  // The picture's transparency goes as one more channel, which readers take
  // for its alpha; indexed pictures name a transparent entry instead, and
  // 1-bit ones have no plane for it.
  const bool alpha = merged.HasAlphaChannel() && m.mode != 0 && m.mode != 2;
  const int channels = m.colours + (alpha ? 1 : 0);

  Out o;
  o.Text("8BPS");
  o.U16(1);
  o.Bytes("\0\0\0\0\0\0", 6);
  o.U16(channels);
  o.U32(static_cast<uint32_t>(merged.Height()));
  o.U32(static_cast<uint32_t>(merged.Width()));
  o.U16(m.depth);
  o.U16(m.mode);
  if (m.mode == 2) {
    o.U32(768);
    uint8_t table[768] = {};
    for (int i = 0; i < std::min(256, merged.GetPaletteLength()); ++i) {
      const TRGB e = merged.GetPaletteEntry(i);
      table[i] = e.r, table[256 + i] = e.g, table[512 + i] = e.b;
    }
    o.Bytes(table, sizeof table);
  } else {
    o.U32(0);
  }
  Resources(o, params, merged, m);
  LayerSection(o, prepared, m, progress);

  o.U16(1);
  const int h = merged.Height();
  const size_t table = o.Pos();
  o.b.resize(o.b.size() + static_cast<size_t>(channels) * h * 2);
  for (int c = 0; c < channels; ++c) {
    PackedRows(o, table + static_cast<size_t>(c) * h * 2, h, [&](int y, std::vector<uint8_t>& r) {
      if (c < m.colours)
        ChannelRow(merged, m, c, y, r);
      else
        PlaneRow(*merged.GetAlphaChannel(), m, y, r);
    });
    if (!prepared.empty()) IEProgressReport(progress, 100 * c / channels);
    if (progress.Aborted()) return false;
  }
  IEProgressReport(progress, 100);
  return s.Write(o.b.data(), static_cast<int64_t>(o.b.size())) == static_cast<int64_t>(o.b.size());
}

}  // namespace

void WritePsdStream(platform::TStream& stream, TIOParamsVals& params, TIEProgressRecord& progress,
                    const std::vector<TPsdWriteLayer>& layers, TIEBitmap* bitmap) {
  bool ok = false;
  try {
    ok = Write(stream, params, progress, layers, bitmap);
  } catch (...) {
    ok = false;
  }
  if (!ok) progress.Abort();
}

}  // namespace imaging
