// The "IEV" block of vector objects (header, measure scale, picture table
// as PNG streams, then the object records deflated) and the block that puts
// the layers stream and an "IEV" block together. Readers take every older
// record version; a block is parsed whole into new lists and only then
// replaces the view's objects, so a damaged one changes nothing.
#include <algorithm>
#include <cstring>

#include "imaging/core/ieutils_Streams.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/core/iezlib.h"
#include "imaging/formats/ielimits.h"
#include "imaging/io/imagingio.h"
#include "imaging/views/imagingvect.h"
#include "imaging/views/imagingview_streams_p.h"

namespace imaging {

using namespace viewsdetail::stream;
using platform::TPoint;
using platform::TRect;
using platform::TStream;

namespace {

constexpr char kWriteVersion = 'R';
// Groups deeper than this are refused rather than followed down the stack.
constexpr int kMaxGroupDepth = 16;
// The bytes every record holds whatever its version and kind.
constexpr int64_t kMinRecord = 40;
// The bytes every record of the newest version holds (an object of no kind,
// written as an empty group, holds 84).
constexpr int64_t kMinWrittenRecord = 81;
// Stored without compression, a record's bytes need as many packed bytes
// read, and a reader holds for each record read whole its bytes and the
// room of an object: within the least bound a packed byte allows, so a
// stored block always reads back.
static_assert(sizeof(TIEVRecord) + kMinWrittenRecord <=
              kIEMinObjectBytesPerPackedByte * kMinWrittenRecord);

// The bytes a reader of deflated records may hold at once: those inflated
// and the room of each record read whole.
int64_t RecordsHold(int64_t inflated, int64_t wholeRecords) {
  return inflated + wholeRecords * static_cast<int64_t>(sizeof(TIEVRecord));
}

// True when a reader of the records Packed, which end at Ends (inflated
// offsets), never holds more than the packed bytes it has read allow
// (IEObjectBytesAllowed): checked at every step of 1 KB of them, as a reader
// that has read any packed byte of a step may hold all that step inflates.
bool ReadsWithinObjectBound(platform::TMemoryStream& packed, const std::vector<int64_t>& ends) {
  constexpr int64_t kStep = 1024;
  return ZInflateSteps(packed.Memory(), packed.Size(), kStep, [&](int64_t before, int64_t after) {
    const int64_t whole = std::upper_bound(ends.begin(), ends.end(), after) - ends.begin();
    return RecordsHold(after, whole) <= IEObjectBytesAllowed(before);
  });
}

bool ReadHeader(TStream& s, char& version) {
  char h[4];
  if (s.Read(h, 4) != 4) return false;
  if (std::memcmp(h, "IEV", 3) != 0 || h[3] < '1' || h[3] > kWriteVersion) return false;
  version = h[3];
  return true;
}

void WriteText(TStream& s, const std::optional<std::string>& t) {
  const std::string& v = t ? *t : std::string();
  WriteI32(s, static_cast<int32_t>(v.size()));
  if (!v.empty()) s.WriteBuffer(v.data(), static_cast<int64_t>(v.size()));
}

void WriteFont(TStream& s, const std::optional<TIEVFont>& f) {
  WriteU8(s, f ? 1 : 0);
  if (f) s.WriteBuffer(f->data(), 60);
}

}  // namespace

bool IsIEVStream(TStream& stream) {
  const int64_t pos = stream.Position();
  char version;
  const bool ok = ReadHeader(stream, version);
  stream.SetPosition(pos);
  return ok;
}

// ---- Writing ----

class TVectStreamWriter {
 public:
  static void WriteObject(TStream& s, int handle, const TIEVRecord& r) {
    WriteI32(s, handle);
    for (int32_t v : {r.X1, r.Y1, r.X2, r.Y2}) WriteI32(s, v);
    WriteU8(s, r.Kind);
    WriteU8(s, r.KeepAspect);
    WriteU8(s, r.BlendOperation);
    WriteU8(s, r.Shadow.Enabled ? 1 : 0);
    WriteF64(s, r.Shadow.Radius);
    WriteI32(s, r.Shadow.OffsetX);
    WriteI32(s, r.Shadow.OffsetY);
    WriteI32(s, r.Shadow.Intensity);
    s.WriteBuffer(r.Shadow.ShadowColor.data(), 3);
    WriteText(s, r.Name);
    s.WriteBuffer(r.Reserved.data(), 4);
    WriteI32(s, r.PenColor);
    WriteU8(s, r.PenStyle);
    WriteI32(s, r.PenWidth);
    WriteI32(s, r.BrushColor);
    WriteU8(s, r.BrushStyle);
    WriteU8(s, r.Style);
    WriteI32(s, r.Transparency);
    WriteU8(s, r.Highlighter);
    WriteU8(s, r.TextQuality);
    WriteI32(s, static_cast<int32_t>(r.OwnedUserData.size()));
    if (!r.OwnedUserData.empty())
      s.WriteBuffer(r.OwnedUserData.data(), static_cast<int64_t>(r.OwnedUserData.size()));
    const TIEVKind k = r.Kind;
    if (k == vkNone) {
      // Kind 0 marks a group in the stream: an object of no kind goes as an
      // empty group, so the stream still reads back.
      WriteI32(s, 0);
      return;
    }
    if (k == vkLabelLine) {
      WriteI32(s, r.LabelBrushColor);
      WriteU8(s, r.LabelBrushStyle);
      WriteU8(s, r.LabelPosition);
      WriteU8(s, r.LabelShape);
    }
    if (k == vkLine || k == vkLabelLine) {
      WriteU8(s, r.BeginShape);
      WriteU8(s, r.EndShape);
      WriteI32(s, r.ShapeWidth);
      WriteI32(s, r.ShapeHeight);
    }
    if (k == vkArc) {
      WriteF64(s, r.ArcStart);
      WriteF64(s, r.ArcEnd);
    }
    if (k == vkBitmap) {
      WriteI32(s, r.BitmapIndex);
      WriteU8(s, r.BitmapBorder);
      WriteText(s, r.Text);
    }
    if (k == vkText || k == vkLabelLine || k == vkCustom) {
      WriteU8(s, r.TextAlign);
      WriteU8(s, r.AutoSize);
      WriteText(s, r.Text);
      WriteFont(s, r.Font);
      WriteI32(s, static_cast<int32_t>(r.TextPath.size()));
      if (!r.TextPath.empty()) {
        for (const auto& p : r.TextPath) {
          WriteF64(s, p[0]);
          WriteF64(s, p[1]);
        }
        WriteI32(s, r.TextPathAngle);
      }
    }
    if (k == vkMemo) {
      WriteText(s, r.Text);
      WriteFont(s, r.Font);
      // One index per character of the text, or none at all.
      const size_t t = r.Text ? r.Text->size() : 0;
      const bool indexes = !r.CharFormatIndexes.empty() && r.CharFormatIndexes.size() >= t;
      WriteU8(s, indexes ? 1 : 0);
      if (indexes)
        for (size_t i = 0; i < t; ++i) WriteI32(s, r.CharFormatIndexes[i]);
      WriteI32(s, static_cast<int32_t>(r.CharFormats.size()));
      for (const TIEVCharFormat& f : r.CharFormats) s.WriteBuffer(f.data(), 280);
      WriteU8(s, r.SingleFormat);
      WriteU8(s, r.AutoSize);
      WriteI32(s, r.LineSpacing);
      WriteI32(s, r.BorderColor);
      WriteU8(s, r.BorderStyle);
      WriteU8(s, r.TextAlign);
      WriteI32(s, r.FixedLineHeight);
      WriteU8(s, r.HasBitmap);
      if (r.HasBitmap) {
        WriteI32(s, r.BitmapIndex);
        WriteU8(s, r.BitmapBorder);
      }
      for (double m : r.Margins) WriteF64(s, m);
      WriteU8(s, r.TextBackStyle);
    }
    WriteU8(s, r.Editable);
    if (k == vkRuler) {
      WriteU8(s, r.RulerUnit);
      WriteU8(s, r.RulerStyle);
      WriteFont(s, r.Font);
    }
    if (k == vkPolyline) {
      WriteI32(s, static_cast<int32_t>(r.Points.size()));
      for (const TPoint& p : r.Points) {
        WriteI32(s, p.X);
        WriteI32(s, p.Y);
      }
      for (int32_t v :
           {r.PointBounds.Left, r.PointBounds.Top, r.PointBounds.Right, r.PointBounds.Bottom})
        WriteI32(s, v);
      WriteU8(s, r.Closed);
    }
    if (k == vkAngle) {
      for (const TPoint& p : r.AnglePoints) {
        WriteI32(s, p.X);
        WriteI32(s, p.Y);
      }
      WriteFont(s, r.Font);
    }
    if (k == vkCustom) {
      // Its data has no length: a reader finds its end only through the
      // class, so an object whose class has no registered name is written
      // without its plug-in part rather than as a block no one can skip.
      const std::string name = r.CustomObject ? IEVPlugObjectClassName(*r.CustomObject.get()) : "";
      WriteU8(s, name.empty() ? 0 : 1);
      if (!name.empty()) {
        WriteText(s, name);
        r.CustomObject->SaveToStream(s);
      }
    }
  }
};

void TImagingVect::SaveObjectsToStream(TStream& s) {
  CompactBitmapTable();
  const int64_t start = s.Position();
  s.WriteBuffer("IEV", 3);
  const char version = kWriteVersion;
  s.WriteBuffer(&version, 1);
  WriteI32(s, 0);
  WriteF64(s, measureScale_);
  WriteI32(s, BitmapTableSize());
  for (int i = 0; i < BitmapTableSize(); ++i) {
    const int uses = bitmaps_[i].Refs - (i == template_.BitmapIndex ? 1 : 0);
    WriteI32(s, uses);
    if (uses > 0) {
      TImagingIO io;
      io.SetAttachedBitmap(bitmaps_[i].Bitmap.get());
      io.SaveToStreamPNG(s);
      if (io.Aborting)
        throw platform::EWriteError("A picture of the vector objects cannot be written");
    }
  }
  // The records are laid out first, where each ends noted, and deflated in
  // one piece.
  platform::TMemoryStream records;
  std::vector<int64_t> ends;
  ends.reserve(order_.size());
  WriteI32(records, ObjectsCount());
  for (int h : order_) {
    TVectStreamWriter::WriteObject(records, h, records_[h]);
    ends.push_back(records.Size());
  }
  const auto pack = [&](TStream& to, uint8_t level) {
    TZCompressionStream z(to, level);
    z.WriteBuffer(records.Memory(), records.Size());
    z.Finish();
  };
  platform::TMemoryStream packed;
  pack(packed, zcDefault);
  if (ReadsWithinObjectBound(packed, ends)) {
    s.WriteBuffer(packed.Memory(), packed.Size());
  } else {
    // Packed, somewhere in the block, more tightly than a reader trusts the
    // packed bytes it has read, as many alike objects pack: stored instead,
    // which always reads back.
    pack(s, zcNone);
  }
  const int64_t end = s.Position();
  s.SetPosition(start + 4);
  WriteI32(s, static_cast<int32_t>(std::min<int64_t>(end - start, INT32_MAX)));
  s.SetPosition(end);
}

// ---- Reading ----

class TVectStreamReader {
 public:
  TVectStreamReader(char version, TImagingVect* view) : View(view), v_(version) {}

  TImagingVect* View;  // the plug-in objects' owner

  struct Entry {
    std::unique_ptr<TIEBitmap> Bitmap;
    int Refs = 0;
  };
  std::vector<TIEVRecord> Records;
  std::vector<Entry> Table;
  double Scale = 1;

  void ReadTable(TStream& s) {
    const int32_t n = ReadI32(s);
    // Each entry holds at least its 4-byte use count.
    if (n < 0 || int64_t(n) * 4 > Remaining(s))
      throw EIEStreamCorrupt("The picture count of the vector objects exceeds the stream");
    Table.resize(n);
    for (Entry& e : Table) {
      if (ReadI32(s) <= 0) continue;
      e.Bitmap = std::make_unique<TIEBitmap>();
      TImagingIO io;
      io.SetAttachedBitmap(e.Bitmap.get());
      if (v_ > '2')
        io.LoadFromStreamPNG(s);
      else
        io.LoadFromStreamBMP(s);
      if (io.Aborting || e.Bitmap->Width() < 1 || e.Bitmap->Height() < 1)
        throw EIEStreamCorrupt("A picture of the vector objects cannot be read");
      if (v_ >= '7' && v_ <= '<') ReadAlphaRows(s, e.Bitmap.get());
    }
  }

  // Puts what was read into the view in place of its objects.
  void TakeInto(TImagingVect& view);

  // The records are inflated as they are read: a count makes room only for
  // bytes that are really there, and the deflated data ends with the last
  // record. What the records make this reader hold (the bytes inflated and
  // the room of each record read) is bounded by the packed bytes read so
  // far, so that a block outrunning the bound is refused as it does, before
  // the rest of it is inflated.
  void ReadRecords(TZMemoryDecompressionStream& s) {
    s.SetInflateBound([this](int64_t packedRead) {
      return IEObjectBytesAllowed(packedRead) - RecordsHold(0, records_);
    });
    try {
      const int32_t count = ReadI32(s);
      CheckCount(s, count, kMinRecord);
      counted_ = count;
      for (int32_t i = 0; i < count; ++i) ReadObject(s, 0);
      if (!s.EndsWithin(0)) throw EIEStreamCorrupt("The vector objects go on past their count");
    } catch (const EZInflateBoundError&) {
      throw EIEStreamCorrupt("The vector objects are too large to read");
    }
  }

 private:
  using TRecordSource = TZMemoryDecompressionStream;

  static void CheckCount(TStream& s, int64_t count, int64_t each) {
    if (count < 0 || count * each > Remaining(s))
      throw EIEStreamCorrupt("A count of the vector objects exceeds the stream");
  }
  // Refuses at once a count the rest of the data cannot hold.
  static void CheckCount(TRecordSource& s, int64_t count, int64_t each) {
    if (count < 0 || count * each > s.MostRemaining())
      throw EIEStreamCorrupt("A count of the vector objects exceeds the stream");
  }
  // Before room is made for Count items: their bytes are inflated (within
  // the bound) and there.
  static void Need(TRecordSource& s, int64_t count, int64_t each) {
    CheckCount(s, count, each);
    if (!s.Has(count * each))
      throw EIEStreamCorrupt("A count of the vector objects exceeds the stream");
  }
  // A record was read whole: its room counts against the bound from now on.
  void Counted(TRecordSource& s) {
    ++records_;
    s.CheckInflateBound();
  }

  // The alpha rows of older pictures: deflated, from the last row up, each
  // row of the same length.
  void ReadAlphaRows(TStream& s, TIEBitmap* bmp) {
    const int32_t size = ReadI32(s);
    CheckCount(s, size, 1);
    std::vector<uint8_t> packed(static_cast<size_t>(size));
    if (size > 0) s.ReadBuffer(packed.data(), size);
    const int w = bmp->Width(), h = bmp->Height();
    std::vector<uint8_t> rows;
    ZDecompressBuffer(packed.data(), size, rows, 0, int64_t(w + 4) * h);
    const int64_t stride = rows.size() / h;
    if (rows.size() % h != 0 || stride < w)
      throw EIEStreamCorrupt("The alpha rows of a picture do not match its size");
    TIEBitmap* alpha = bmp->GetAlphaChannel();
    for (int y = 0; y < h; ++y)
      std::memcpy(alpha->GetScanline(y), rows.data() + (h - 1 - y) * stride, w);
  }

  std::optional<std::string> ReadText(TRecordSource& s) {
    const int32_t n = ReadI32(s);
    Need(s, n, 1);
    std::string t(static_cast<size_t>(n), '\0');
    if (n > 0) s.ReadBuffer(t.data(), n);
    return t;
  }

  std::optional<TIEVFont> ReadFont(TRecordSource& s) {
    if (ReadU8(s) != 1) return std::nullopt;
    TIEVFont f;
    s.ReadBuffer(f.data(), 60);
    return f;
  }

  int32_t ReadBitmapIndex(TRecordSource& s) {
    const int32_t i = ReadI32(s);
    if (i < -1 || i >= static_cast<int32_t>(Table.size()))
      throw EIEStreamCorrupt("A vector object names a picture the table does not hold");
    return Table.empty() || i < 0 || !Table[i].Bitmap ? -1 : i;
  }

  void ReadObject(TRecordSource& s, int depth) {
    // Fields a record of this kind or version does not hold are 0, but
    // for those older versions lacked, which take their later defaults.
    TIEVRecord r;
    r.ShapeWidth = r.ShapeHeight = r.PenWidth = r.TextPathAngle = 0;
    r.LabelBrushColor = r.BorderColor = 0;
    r.LabelPosition = r.LabelShape = r.RulerStyle = 0;
    r.ArcEnd = 0;
    const auto has = [&](int c) { return v_ >= c; };
    if (has('<')) ReadI32(s);
    r.X1 = ReadI32(s);
    r.Y1 = ReadI32(s);
    r.X2 = ReadI32(s);
    r.Y2 = ReadI32(s);
    r.Kind = static_cast<TIEVKind>(ReadU8(s));
    if (has('M')) r.KeepAspect = ReadU8(s);
    if (has('R')) r.BlendOperation = ReadU8(s);
    r.Shadow.OffsetX = r.Shadow.OffsetY = 2;
    if (has('=')) {
      r.Shadow.Enabled = ReadU8(s) != 0;
      r.Shadow.Radius = ReadF64(s);
      r.Shadow.OffsetX = ReadI32(s);
      r.Shadow.OffsetY = ReadI32(s);
    }
    if (has('O')) {
      r.Shadow.Intensity = ReadI32(s);
      s.ReadBuffer(r.Shadow.ShadowColor.data(), 3);
    }
    r.Name = ReadText(s);
    s.ReadBuffer(r.Reserved.data(), 4);
    r.PenColor = ReadI32(s);
    r.PenStyle = ReadU8(s);
    r.PenWidth = ReadI32(s);
    r.BrushColor = ReadI32(s);
    r.BrushStyle = ReadU8(s);
    r.Style = ReadU8(s);
    if (has('=')) r.Transparency = ReadI32(s);
    if (has('@')) r.Highlighter = ReadU8(s);
    if (has('Q')) r.TextQuality = ReadU8(s);
    if (has('I')) {
      const int32_t m = ReadI32(s);
      if (m > 0) {
        Need(s, m, 1);
        r.OwnedUserData.resize(m);
        s.ReadBuffer(r.OwnedUserData.data(), m);
      }
    }
    const TIEVKind k = r.Kind;
    if (k == vkNone) {
      if (depth >= kMaxGroupDepth)
        throw EIEStreamCorrupt("The groups of the vector objects nest too deeply");
      const int32_t g = ReadI32(s);
      CheckCount(s, g, kMinRecord);
      for (int32_t i = 0; i < g; ++i) ReadObject(s, depth + 1);
      Counted(s);
      return;
    }
    if (k == vkLabelLine) {
      r.LabelBrushColor = ReadI32(s);
      r.LabelBrushStyle = ReadU8(s);
      r.LabelPosition = ReadU8(s);
      r.LabelShape = has('P') ? ReadU8(s) : 0;
    }
    if (k == vkLine || k == vkLabelLine) {
      r.BeginShape = ReadU8(s);
      r.EndShape = ReadU8(s);
      r.ShapeWidth = ReadI32(s);
      r.ShapeHeight = ReadI32(s);
    }
    if (k == vkArc) {
      r.ArcStart = ReadF64(s);
      r.ArcEnd = ReadF64(s);
    }
    if (k == vkBitmap) {
      r.BitmapIndex = ReadBitmapIndex(s);
      if (has('B')) r.BitmapBorder = ReadU8(s);
      if (has('F')) r.Text = ReadText(s);
    }
    if (k == vkText || k == vkLabelLine || k == vkCustom) {
      if (has('4')) r.TextAlign = ReadU8(s);
      if (has('9')) r.AutoSize = ReadU8(s);
      r.Text = ReadText(s);
      r.Font = ReadFont(s);
      if (has('?')) {
        const int32_t n = ReadI32(s);
        if (n > 0) {
          Need(s, n, 16);
          r.TextPath.resize(n);
          for (auto& p : r.TextPath) {
            p[0] = ReadF64(s);
            p[1] = ReadF64(s);
          }
          r.TextPathAngle = ReadI32(s);
        }
      }
    }
    if (k == vkMemo) ReadMemo(s, r);
    if (has('J')) r.Editable = ReadU8(s);
    if (k == vkRuler) {
      if (has('5')) {
        r.RulerUnit = ReadU8(s);
        r.RulerStyle = ReadU8(s);
        if (has('A')) r.Font = ReadFont(s);
      }
      // Every ruler needs a font to draw its length with.
      if (!r.Font) r.Font = MakeVectFont("Arial", 12);
    }
    if (k == vkPolyline && has('8')) {
      const int32_t p = ReadI32(s);
      Need(s, p, 8);
      r.Points.resize(p);
      for (TPoint& pt : r.Points) {
        pt.X = ReadI32(s);
        pt.Y = ReadI32(s);
      }
      r.PointBounds.Left = ReadI32(s);
      r.PointBounds.Top = ReadI32(s);
      r.PointBounds.Right = ReadI32(s);
      r.PointBounds.Bottom = ReadI32(s);
      if (has(';')) r.Closed = ReadU8(s);
    }
    if (k == vkAngle) {
      if (has(':'))
        for (TPoint& p : r.AnglePoints) {
          p.X = ReadI32(s);
          p.Y = ReadI32(s);
        }
      if (has('K')) r.Font = ReadFont(s);
      if (!r.Font) r.Font = MakeVectFont("Arial", 10);
    }
    if (k == vkCustom && has('N') && ReadU8(s) == 1) {
      // Its data has no length, so what follows cannot be found without
      // the class.
      const std::optional<std::string> name = ReadText(s);
      std::unique_ptr<TIEVPlugObject> object = IEVCreatePlugObject(*name);
      if (!object)
        throw EIEStreamCorrupt("The vector objects hold a plug-in object of unknown class \"" +
                               *name + "\"");
      object->owner_ = View;
      object->Init();
      object->LoadFromStream(s);
      r.CustomObject = TIEVPlugObjectRef(std::move(object));
    }
    TImagingVect::NormalizeRecord(r);
    if (r.BitmapIndex >= 0) ++Table[r.BitmapIndex].Refs;
    if (Records.capacity() == 0) {
      // Once a first object is there, room for as many as the count names,
      // up to what any block may make this reader hold: growing to them
      // would move them over and over.
      const int64_t most = IEObjectBytesAllowed(0) / static_cast<int64_t>(sizeof(TIEVRecord));
      Records.reserve(
          static_cast<size_t>(std::clamp<int64_t>(counted_, 1, std::max<int64_t>(most, 1))));
    }
    Records.push_back(std::move(r));
    Counted(s);
  }

  void ReadMemo(TRecordSource& s, TIEVRecord& r) {
    const auto has = [&](int c) { return v_ >= c; };
    r.Text = ReadText(s);
    r.Font = ReadFont(s);
    const int64_t t = static_cast<int64_t>(r.Text->size());
    if (!has('C') || ReadU8(s) == 1) {
      Need(s, t, 4);
      r.CharFormatIndexes.resize(t);
      for (int32_t& i : r.CharFormatIndexes) i = ReadI32(s);
    }
    const int32_t c = ReadI32(s);
    Need(s, c, 280);
    r.CharFormats.resize(c);
    for (TIEVCharFormat& f : r.CharFormats) s.ReadBuffer(f.data(), 280);
    for (int32_t i : r.CharFormatIndexes)
      if (i < 0 || i >= c)
        throw EIEStreamCorrupt("A memo names a character format it does not hold");
    r.SingleFormat = ReadU8(s);
    r.AutoSize = ReadU8(s);
    r.LineSpacing = ReadI32(s);
    r.BorderColor = ReadI32(s);
    r.BorderStyle = ReadU8(s);
    r.TextAlign = ReadU8(s);
    r.FixedLineHeight = ReadI32(s);
    if (has('I')) r.HasBitmap = ReadU8(s);
    if (r.HasBitmap) {
      r.BitmapIndex = ReadBitmapIndex(s);
      r.BitmapBorder = ReadU8(s);
    }
    if (has('H'))
      for (double& m : r.Margins) m = ReadF64(s);
    if (has('L')) r.TextBackStyle = ReadU8(s);
  }

  char v_;
  int64_t records_ = 0;  // read whole, groups included
  int64_t counted_ = 0;  // the objects the block's count names
};

namespace {

// A whole "IEV" block read and checked, not yet put in the view; End is
// where the block ends in its stream.
struct TParsedObjects {
  std::unique_ptr<TVectStreamReader> Reader;
  int64_t End = -1;
};

// Reads a whole block without touching the view. Nothing for another
// header (the position put back); raises for a damaged block.
TParsedObjects ParseObjectsBlock(TStream& s, TImagingVect* view) {
  const int64_t start = s.Position();
  char version;
  if (!ReadHeader(s, version)) {
    s.SetPosition(start);
    return {};
  }
  auto reader = std::make_unique<TVectStreamReader>(version, view);
  const int32_t length = ReadI32(s);
  reader->Scale = version == '1' ? static_cast<double>(ReadI32(s)) : ReadF64(s);
  reader->ReadTable(s);
  // The packed records are read as they inflate: a block refused early
  // costs the packed bytes it took, not the whole rest of the stream.
  const int64_t packedStart = s.Position(), packedSize = Remaining(s);
  TZMemoryDecompressionStream records(s, packedSize);
  reader->ReadRecords(records);
  TParsedObjects parsed;
  parsed.Reader = std::move(reader);
  parsed.End =
      length >= 8 && start + length <= s.Size() ? start + length : packedStart + packedSize;
  return parsed;
}

}  // namespace

void TVectStreamReader::TakeInto(TImagingVect& v) {
  // The new objects and table take the place of the old ones; the template
  // keeps its picture.
  std::vector<TImagingVect::TBitmapEntry> table(Table.size());
  for (size_t i = 0; i < table.size(); ++i)
    if (Table[i].Refs > 0) {
      table[i].Bitmap = std::move(Table[i].Bitmap);
      table[i].Refs = Table[i].Refs;
    }
  if (v.GetBitmapTableEntry(v.template_.BitmapIndex)) {
    table.push_back(std::move(v.bitmaps_[v.template_.BitmapIndex]));
    v.template_.BitmapIndex = static_cast<int>(table.size()) - 1;
    // The objects that shared it are gone: only the template uses it now.
    table.back().Refs = 1;
  }
  v.ResetInteraction();  // no handle of the old objects stays held
  v.bitmaps_ = std::move(table);
  v.records_ = std::move(Records);
  v.order_.resize(v.records_.size());
  for (size_t i = 0; i < v.order_.size(); ++i) {
    v.order_[i] = static_cast<int>(i);
    if (TIEVPlugObject* p = v.records_[i].CustomObject.get()) p->SetHandle(static_cast<int>(i));
  }
  v.selection_.clear();
  v.measureScale_ = Scale;
  v.DoObjectsChanged();
  v.Update();
}

bool TImagingVect::LoadObjectsFromStream(TStream& s) {
  TParsedObjects parsed = ParseObjectsBlock(s, this);
  if (!parsed.Reader) return false;
  s.SetPosition(parsed.End);
  parsed.Reader->TakeInto(*this);
  return true;
}

bool TImagingVect::LoadObjectsFromFile(const std::string& fileName) {
  if (fileName.empty()) return false;
  TIEWideFileStream file(fileName, platform::fmOpenRead | platform::fmShareDenyWrite);
  return LoadObjectsFromStream(file);
}

// ---- Layers and objects ----

void TImagingVect::SaveAllToStream(TStream& s, int imageFormat) {
  // The offset counts from this block's own start, where it is patched.
  const int64_t start = s.Position();
  WriteI32(s, 0);
  SaveLayersToStream(s, imageFormat);
  const int64_t objects = s.Position();
  SaveObjectsToStream(s);
  const int64_t end = s.Position();
  if (objects - start > INT32_MAX)
    throw platform::EWriteError("The layers are too large for a layers-and-objects stream");
  s.SetPosition(start);
  WriteI32(s, static_cast<int32_t>(objects - start));
  s.SetPosition(end);
}

bool IsLayersAndObjectsStream(TStream& s) {
  const int64_t start = s.Position();
  bool ok = false;
  try {
    const int32_t offset = ReadI32(s);
    if (offset >= 4 && start + offset <= s.Size() && IsLayersStream(s)) {
      s.SetPosition(start + offset);
      ok = IsIEVStream(s);
    }
  } catch (const platform::EReadError&) {
    ok = false;
  }
  s.SetPosition(start);
  return ok;
}

bool TImagingVect::LoadAllFromStream(TStream& s) {
  const int64_t start = s.Position();
  if (!IsLayersAndObjectsStream(s)) return false;
  const int32_t offset = ReadI32(s);
  // Both parts are read and checked before either is taken, so a damaged
  // objects part leaves the layers as they were too.
  s.SetPosition(start + offset);
  TParsedObjects parsed = ParseObjectsBlock(s, this);
  s.SetPosition(start + 4);
  if (!parsed.Reader || !LoadLayersFromStream(s)) {
    s.SetPosition(start);
    return false;
  }
  s.SetPosition(parsed.End);
  parsed.Reader->TakeInto(*this);
  return true;
}

bool TImagingVect::LoadAllFromFile(const std::string& fileName) {
  if (fileName.empty()) return false;
  TIEWideFileStream file(fileName, platform::fmOpenRead | platform::fmShareDenyWrite);
  return LoadAllFromStream(file);
}

}  // namespace imaging
