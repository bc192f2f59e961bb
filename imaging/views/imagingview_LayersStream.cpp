// The layers stream ("IMAGINGLAYERS": every layer's settings and pixels)
// and the undo record of one layer.
//
// The reader parses the whole stream into new layers first and puts them in
// place only when all of it was good: a damaged file never costs the layers
// the view holds.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "imaging/core/ieutils_Helpers.h"
#include "imaging/core/ieutils_Streams.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/core/iezlib.h"
#include "imaging/formats/ielimits.h"
#include "imaging/io/imagingio.h"
#include "imaging/views/imagingview.h"
#include "imaging/views/imagingview_p.h"
#include "imaging/views/imagingview_streams_p.h"
#include "platform/AtomicFile.h"
#include "platform/SysUtils.h"

namespace imaging {

using namespace viewsdetail::stream;

namespace {

// Stream layout: this magic, version, picture format and layer count, then the records of all
// layers, then the pictures. Each record ends in a 64-bit position that leads to its picture. The
// array has no terminating zero, so it is written and compared with an explicit length of 13.
constexpr char kMagic[13] = {'I', 'M', 'A', 'G', 'I', 'N', 'G', 'L', 'A', 'Y', 'E', 'R', 'S'};
constexpr int32_t kVersion = 6;
// 13 bytes of magic and three 32-bit numbers: 13 + 3 * 4 = 25.
constexpr int kHeaderSize = 25;
// The fewest bytes a layer record of version 1 takes (no name, no user data).
constexpr int kMinRecord = 42;
// 16,777,216. It bounds offsets in both directions as well as the override sizes.
constexpr int32_t kMaxSize = 1 << 24;

// Tells a foreign stream (false) from a layers stream without judging version or count; that is
// left to the callers. The bytes read stay consumed on failure too, so a caller that wants to try
// another reader must put the position back itself.
bool ReadHeader(platform::TStream& stream, int32_t& version, int32_t& format, int32_t& count) {
  uint8_t h[kHeaderSize];
  if (stream.Read(h, kHeaderSize) != kHeaderSize) return false;
  if (std::memcmp(h, kMagic, 13) != 0) return false;
  // The twelve bytes after the magic pass through a memory stream so that the same ReadI32 decodes
  // them as everywhere else.
  platform::TMemoryStream m;
  m.WriteBuffer(h + 13, 12);
  m.SetPosition(0);
  version = ReadI32(m);
  format = ReadI32(m);
  count = ReadI32(m);
  return true;
}

void WriteString(platform::TStream& s, const std::string& text) {
  WriteI32(s, static_cast<int32_t>(text.size()));
  if (!text.empty()) s.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

// The length is compared with what the stream still holds before the string is allocated, so a
// damaged count cannot ask for gigabytes. Undo records read their name through here too.
std::string ReadString(platform::TStream& s) {
  const int32_t n = ReadI32(s);
  if (n < 0 || n > Remaining(s)) throw EIEStreamCorrupt("A layer's name runs past the stream");
  std::string text(static_cast<size_t>(n), '\0');
  if (n > 0) s.ReadBuffer(text.data(), n);
  return text;
}

// The settings of one layer as a layers stream keeps them.
struct LayerFields {
  // These defaults stand in for settings an older record lacks when there is no layer to keep them
  // from: the second layer of a version 3 stream has no pickable flag and comes out pickable.
  bool visible = true, showBox = true;
  int32_t transparency = 255, offsetX = 0, offsetY = 0;
  bool clipToImage = false, fixed = false;
  TIEMagnifier magnifier;
  uint8_t blendOperation = 0;
  int32_t widthOverride = 0, heightOverride = 0;
  uint8_t filter = 0;
  bool useOwnFilter = false;
  std::string name;
  std::vector<uint8_t> userData;
  bool isMaskLayer = false, pickable = true, dimOutside = false;
  // Counted from the start of the stream, not from the magic, so a layers stream embedded in a
  // larger one must be read at the position where it was written.
  uint64_t imagePosition = 0;
  // ApplyFields looks at this to tell "no user data" from "a version that does not record user
  // data".
  int version = kVersion;
};

// Zero passes. The text in what goes into the message, and the undo record's reader uses the same
// check.
void CheckSize(int32_t v, const char* what) {
  if (v < 0 || v > kMaxSize)
    throw EIEStreamCorrupt(std::string("A layer's ") + what + " is impossible");
}

// Reads the fields in exactly the order WriteLayerRecord writes them; a new field needs a higher
// version and its own version test here, or older streams get read out of step. keep is the view's
// base layer for the first record and null for the others, which start from the defaults.
LayerFields ReadFields(platform::TStream& s, int version, const TIELayer* keep) {
  LayerFields f;
  if (keep) {
    // What this version does not hold keeps the layer's value.
    f.magnifier = keep->Magnifier;
    f.filter = static_cast<uint8_t>(keep->Filter);
    f.useOwnFilter = keep->UseOwnFilter;
    f.name = keep->Name;
    f.isMaskLayer = keep->IsMaskLayer;
    f.pickable = keep->Pickable;
    f.dimOutside = keep->DimOutside;
  }
  f.version = version;
  f.visible = ReadBool(s);
  f.showBox = ReadBool(s);
  f.transparency = ReadI32(s);
  f.offsetX = ReadI32(s);
  f.offsetY = ReadI32(s);
  // Compared as a range: the magnitude of the most negative value does not fit.
  if (f.offsetX < -kMaxSize || f.offsetX > kMaxSize || f.offsetY < -kMaxSize ||
      f.offsetY > kMaxSize)
    throw EIEStreamCorrupt("A layer's offset is impossible");
  f.clipToImage = ReadBool(s);
  f.fixed = ReadBool(s);
  f.magnifier.Enabled = ReadBool(s);
  f.magnifier.Rate = ReadF64(s);
  // Infinity is refused along with NaN.
  if (!std::isfinite(f.magnifier.Rate))
    throw EIEStreamCorrupt("A layer's magnifier rate is not a number");
  f.magnifier.Shape = ReadU8(s);
  if (version >= 3) f.magnifier.Source = ReadU8(s);
  f.blendOperation = ReadU8(s);
  f.widthOverride = ReadI32(s);
  f.heightOverride = ReadI32(s);
  CheckSize(f.widthOverride, "width");
  CheckSize(f.heightOverride, "height");
  if (version >= 3) {
    f.filter = ReadU8(s);
    // The value is unsigned, so the upper bound is the whole check.
    if (f.filter > rfProjectWB) throw EIEStreamCorrupt("A layer's filter is unknown");
    f.useOwnFilter = ReadBool(s);
    f.name = ReadString(s);
    const int32_t n = ReadI32(s);
    if (n < 0 || n > Remaining(s))
      throw EIEStreamCorrupt("A layer's user data runs past the stream");
    f.userData.resize(static_cast<size_t>(n));
    if (n > 0) s.ReadBuffer(f.userData.data(), n);
    f.isMaskLayer = ReadBool(s);
  }
  // Version 5 has no test of its own: it is read like version 4, with DimOutside kept or
  // defaulted.
  if (version >= 4) f.pickable = ReadBool(s);
  if (version >= 6) f.dimOutside = ReadBool(s);
  f.imagePosition = ReadLE<uint64_t>(s);
  return f;
}

// Sets everything but the picture, which the caller puts in place. Transparency, blend operation
// and magnifier shape are taken over as read.
void ApplyFields(TIELayer* layer, const LayerFields& f) {
  layer->Visible = f.visible;
  layer->ShowBox = f.showBox;
  layer->Transparency = f.transparency;
  layer->OffsetX = f.offsetX;
  layer->OffsetY = f.offsetY;
  layer->ClipToImage = f.clipToImage;
  layer->Fixed = f.fixed;
  layer->Magnifier = f.magnifier;
  layer->BlendOperation = f.blendOperation;
  layer->WidthOverride = f.widthOverride;
  layer->HeightOverride = f.heightOverride;
  layer->Filter = f.filter;
  layer->UseOwnFilter = f.useOwnFilter;
  layer->Name = f.name;
  // Records before version 3 hold no user data, so the layer keeps its own block.
  if (f.version >= 3) {
    // A size above zero marks a block the layer owns through malloc. With size zero UserData may
    // be a bare reference belonging to someone else, which must not be freed.
    if (layer->UserDataSize > 0) std::free(layer->UserData);
    layer->UserData = nullptr;
    // Pointer and size are cleared before the allocation, so a failing malloc leaves a layer
    // without user data rather than one pointing at freed memory.
    layer->UserDataSize = 0;
    if (!f.userData.empty()) {
      layer->UserData = std::malloc(f.userData.size());
      if (!layer->UserData) throw platform::EOutOfMemory("Out of memory for a layer's user data");
      std::memcpy(layer->UserData, f.userData.data(), f.userData.size());
      layer->UserDataSize = static_cast<int32_t>(f.userData.size());
    }
  }
  layer->IsMaskLayer = f.isMaskLayer;
  layer->Pickable = f.pickable;
  layer->DimOutside = f.dimOutside;
  // The stream does not hold the screen rectangle, and the old one belonged to the previous
  // picture.
  layer->ScreenRect = platform::TRect{};
}

// Reads one layer's picture (at the stream's position) into Bitmap.
void ReadLayerImage(platform::TStream& s, int format, bool mask, TIEBitmap* bitmap) {
  // Format -1 is a deflated raw picture and -2 a plain raw one, both behind a 32-bit byte count.
  // Other values go to TImagingIO as a file format.
  if (format == -1 || format == -2) {
    const int32_t n = ReadI32(s);
    if (n < 0 || n > Remaining(s)) throw EIEStreamCorrupt("A layer's picture runs past the stream");
    std::vector<uint8_t> packed(static_cast<size_t>(n));
    if (n > 0) s.ReadBuffer(packed.data(), n);
    bool good;
    if (format == -1) {
      // Inflated no further than the picture's header says it needs, and only
      // as far as the bytes are really there: a small block of deflated
      // zeros never claims gigabytes. The writer puts nothing after the
      // picture, so the data must end there with its check intact.
      TZMemoryDecompressionStream raw(packed.data(), n);
      // The result is ignored on purpose: a picture may be shorter than the largest header.
      // RawStreamExtent judges whatever bytes are held.
      raw.Has(TIEBitmap::kRawHeaderMaxSize);
      TIEBitmap::TRawStreamExtent e;
      if (!TIEBitmap::RawStreamExtent(raw.Held(), raw.HeldSize(), e))
        throw EIEStreamCorrupt("A layer's picture is damaged");
      // A picture of no pixels is refused with the other empty ones below.
      if (e.Width > 0 && e.Height > 0 && !IEReadSizeAllowed(e.Width, e.Height))
        throw EIEStreamCorrupt("A layer's picture is too large");
      if (e.Least > raw.MostRemaining() || !raw.EndsWithin(e.Most))
        throw EIEStreamCorrupt("A layer's picture is damaged");
      good = bitmap->LoadRawFromStream(raw.Held(), raw.HeldSize(), nullptr);
    } else {
      good = bitmap->LoadRawFromStream(packed.data(), n, nullptr);
    }
    if (!good) throw EIEStreamCorrupt("A layer's picture is damaged");
    return;
  }
  TImagingIO io;
  io.SetAttachedBitmap(bitmap);
  io.SetNativePixelFormat(mask);
  io.LoadFromStreamFormat(s, format);
  // A failed load shows in Aborting, so it is turned into an exception here to stop the whole load
  // before a layer changes.
  if (io.Aborting) throw EIEStreamCorrupt("A layer's picture cannot be read");
}

void WriteLayerImage(platform::TStream& s, int format, TIEBitmap* bitmap) {
  if (format == -1 || format == -2) {
    platform::TMemoryStream packed;
    // Room for half the picture up front when memory allows; the stream
    // grows by itself otherwise.
    const int64_t estimate = static_cast<int64_t>(bitmap->Height()) * bitmap->RowLen() / 2 +
                             (bitmap->HasAlphaChannel() ? static_cast<int64_t>(bitmap->Height()) *
                                                              bitmap->AlphaChannel()->RowLen()
                                                        : 0);
    // The alpha channel counts in full, the pixels by half: 1000 rows of 3000 bytes with an alpha
    // row of 1000 bytes give 1,500,000 + 1,000,000 bytes.
    if (GetPhysicalMemory(true) > estimate) {
      try {
        packed.SetSize(estimate);
      } catch (const std::exception&) {
      }
    }
    packed.SetPosition(0);
    if (format == -1) {
      TZCompressionStream z(packed, zcDefault);
      bitmap->SaveRawToStream(nullptr, &z);
      // Finish must come before the position is read below, since the compressor may still hold
      // back output until then.
      z.Finish();
    } else {
      bitmap->SaveRawToStream(nullptr, &packed);
    }
    // The position, not the size: the room reserved above can make the stream longer than what was
    // written.
    const int64_t n = packed.Position();
    if (n > INT32_MAX)
      throw platform::EWriteError("A layer's picture is too large for a layers stream");
    WriteI32(s, static_cast<int32_t>(n));
    if (n > 0) s.WriteBuffer(packed.Memory(), n);
    return;
  }
  TImagingIO io;
  io.SetAttachedBitmap(bitmap);
  TIOParamsVals& p = io.Params();
  // The picture decides the depth: ie1g gives one sample of 1 bit, ie8g one of 8 bits, and other
  // formats three of 8 bits, 24 bits a pixel.
  switch (bitmap->PixelFormat()) {
    case ie1g:
      p.BitsPerSample = 1;
      p.SamplesPerPixel = 1;
      break;
    case ie8g:
      p.BitsPerSample = 8;
      p.SamplesPerPixel = 1;
      p.JpegColorSpace = 1;
      break;
    default:
      p.BitsPerSample = 8;
      p.SamplesPerPixel = 3;
      p.JpegColorSpace = 2;
      break;
  }
  io.SaveToStream(s, format);
  if (io.Aborting) throw platform::EWriteError("A layer's picture cannot be written");
}

}  // namespace

// Peeks without consuming: the position is put back after success, failure and exception alike, so
// the caller can go on to a real load. The version is not looked at.
bool IsLayersStream(platform::TStream& stream) {
  const int64_t pos = stream.Position();
  int32_t version = 0, format = 0, count = 0;
  bool ok = false;
  try {
    ok = ReadHeader(stream, version, format, count) && count > 0;
  } catch (const std::exception&) {
    ok = false;
  }
  stream.SetPosition(pos);
  return ok;
}

// ---- Writing ----

void TImagingView::WriteLayerRecord(platform::TStream& s, TIELayer* layer, int offsetX, int offsetY,
                                    bool turned) {
  // Must stay in step with ReadFields. The offsets come as arguments because turning a picture can
  // shift it, and the picture position is left to the caller, which does not know it yet.
  WriteBool(s, layer->Visible);
  WriteBool(s, layer->ShowBox);
  WriteI32(s, layer->Transparency);
  WriteI32(s, offsetX);
  WriteI32(s, offsetY);
  WriteBool(s, layer->ClipToImage);
  WriteBool(s, layer->Fixed);
  WriteBool(s, layer->Magnifier.Enabled);
  WriteF64(s, layer->Magnifier.Rate);
  WriteU8(s, layer->Magnifier.Shape);
  WriteU8(s, layer->Magnifier.Source);
  WriteU8(s, layer->BlendOperation);
  // A turned picture is written at the size it is shown.
  WriteI32(s, turned ? 0 : layer->WidthOverride);
  WriteI32(s, turned ? 0 : layer->HeightOverride);
  WriteU8(s, static_cast<uint8_t>(layer->Filter));
  WriteBool(s, layer->UseOwnFilter);
  WriteString(s, layer->Name);
  // With size zero a bare reference in UserData is not written; such a layer loads with a null
  // pointer.
  WriteI32(s, layer->UserDataSize);
  if (layer->UserDataSize > 0) s.WriteBuffer(layer->UserData, layer->UserDataSize);
  WriteBool(s, layer->IsMaskLayer);
  WriteBool(s, layer->Pickable);
  WriteBool(s, layer->DimOutside);
}

void TImagingView::SaveLayersToStream(platform::TStream& stream, int imageFormat) {
  SyncLayers();
  // Replaced before the header is written, so header and pictures name the same format.
  if (imageFormat == 1) imageFormat = 8;
  const int count = GetLayerCount();
  // A layer still waiting for its rotation is written as it is shown: the
  // stream keeps no angle, and the unturned picture would come back.
  struct Shown {
    std::unique_ptr<TIEBitmap> bitmap;
    int offsetX = 0, offsetY = 0;
  };
  // The turned copies are all made before the first byte goes out, so running out of memory here
  // leaves the stream untouched. A layer without an angle keeps a null bitmap and is written from
  // its own picture.
  std::vector<Shown> shown(count);
  for (int i = 0; i < count; ++i) {
    TIELayer* layer = layers_[i];
    shown[i].offsetX = layer->OffsetX;
    shown[i].offsetY = layer->OffsetY;
    if (layer->Angle() == 0) continue;
    shown[i].bitmap = std::make_unique<TIEBitmap>(layer->Bitmap);
    // Works on the copy: first the size override, then the turn about the pivot. The layer itself
    // keeps its picture, offsets and angle.
    ResampleToShownSize(layer, shown[i].bitmap.get());
    TurnPicture(shown[i].bitmap.get(), layer->Angle(), layer->PivotX, layer->PivotY,
                shown[i].offsetX, shown[i].offsetY);
  }

  stream.WriteBuffer(kMagic, 13);
  WriteI32(stream, kVersion);
  WriteI32(stream, imageFormat);
  WriteI32(stream, count);
  // Two passes, because a picture's position is known only after all records are written. Two
  // layers give header, record 0, record 1, picture 0, picture 1, with each zero placeholder
  // patched in the second pass.
  std::vector<int64_t> placeholders(count);
  const uint64_t zero = 0;
  for (int i = 0; i < count; ++i) {
    WriteLayerRecord(stream, layers_[i], shown[i].offsetX, shown[i].offsetY,
                     shown[i].bitmap != nullptr);
    placeholders[i] = stream.Position();
    stream.WriteBuffer(&zero, 8);
  }
  for (int i = 0; i < count; ++i) {
    // Pictures are appended at the end of the stream. That end is first patched into the record,
    // then the position returns to it for the picture.
    const int64_t p = stream.Seek(0, platform::soEnd);
    stream.SetPosition(placeholders[i]);
    WriteLE<uint64_t>(stream, static_cast<uint64_t>(p));
    stream.SetPosition(p);
    WriteLayerImage(stream, imageFormat,
                    shown[i].bitmap ? shown[i].bitmap.get() : layers_[i]->Bitmap);
    // Leaves the stream at its end wherever the picture writer stopped, also after the last layer.
    stream.Seek(0, platform::soEnd);
  }
}

void TImagingView::SaveLayersToFile(const std::string& fileName, int imageFormat) {
  // Written beside the file and put in its place once whole: a save that
  // fails leaves what the file held. The writers raise on a short write
  // without the system's reason; the file kept it.
  platform::TAtomicFileStream file(fileName);
  try {
    SaveLayersToStream(file, imageFormat);
  } catch (const std::exception&) {
    // When a write failed, CheckWrites raises with the reason the file kept; otherwise the
    // original exception goes on.
    file.CheckWrites();
    throw;
  }
  file.Commit();
}

// ---- Reading ----

bool TImagingView::LoadLayersFromStream(platform::TStream& stream) {
  // Two ways to fail: a stream that is not a layers stream returns false with the position
  // restored, while a damaged one throws EIEStreamCorrupt.
  const int64_t start = stream.Position();
  int32_t version = 0, format = 0, count = 0;
  if (!ReadHeader(stream, version, format, count)) {
    stream.SetPosition(start);
    return false;
  }
  bool result = false;
  if (version >= 1) {
    // Bounds the reserve below: 1000 layers need at least 42,000 bytes left. The product is taken
    // in 64 bits because a large count would overflow 32.
    if (count < 1 || static_cast<int64_t>(count) * kMinRecord > Remaining(stream))
      throw EIEStreamCorrupt("The layer count exceeds the stream");
    SyncLayers();
    std::vector<LayerFields> fields;
    fields.reserve(count);
    // The first record lands in the existing base layer, so fields its version lacks are kept from
    // that layer.
    for (int i = 0; i < count; ++i)
      fields.push_back(ReadFields(stream, version, i == 0 ? layers_[0] : nullptr));
    const int64_t recordsEnd = stream.Position();
    const int64_t size = stream.Size();
    std::vector<std::unique_ptr<TIEBitmap>> pictures;
    for (int i = 0; i < count; ++i) {
      const uint64_t at = fields[i].imagePosition;
      // Compared unsigned, so a value too large for int64_t is refused before the cast. A picture
      // may not start inside the records.
      if (at < static_cast<uint64_t>(recordsEnd) || at >= static_cast<uint64_t>(size))
        throw EIEStreamCorrupt("A layer's picture lies outside the stream");
      stream.SetPosition(static_cast<int64_t>(at));
      auto bitmap = std::make_unique<TIEBitmap>();
      ReadLayerImage(stream, format, fields[i].isMaskLayer, bitmap.get());
      // A raw picture may name a size with no pixel format: it holds nothing.
      if (bitmap->Width() < 1 || bitmap->Height() < 1 || bitmap->PixelFormat() == ieNone)
        throw EIEStreamCorrupt("A layer's picture is empty");
      pictures.push_back(std::move(bitmap));
    }

    // All good: the new layers take the place of the old ones.
    for (size_t i = layers_.size(); i-- > 1;) delete layers_[i];
    // The base layer survives as an object and has its contents replaced; the others are deleted
    // and built anew, each taking over its bitmap through release().
    layers_.resize(1);
    TIELayer* base = layers_[0];
    base->Bitmap->Assign(pictures[0].get());
    ApplyFields(base, fields[0]);
    for (int i = 1; i < count; ++i) {
      auto* layer = new TIELayer(this, true, pictures[i].release());
      ApplyFields(layer, fields[i]);
      layers_.push_back(layer);
    }
    // The last layer of the stream becomes the current one, and the view's image must follow it.
    currentLayer_ = count - 1;
    SetImage(layers_[currentLayer_]->Bitmap);
    CallBitmapChangeEvents();
    // The position ends up after the records, not after the pictures; a caller reading on must not
    // expect to be past the whole layers stream.
    stream.SetPosition(recordsEnd);
    result = true;
  }
  if (io_) {
    TIOParamsVals& p = io_->Params();
    p.Width = p.OriginalWidth = layers_[0]->Bitmap->Width();
    p.Height = p.OriginalHeight = layers_[0]->Bitmap->Height();
  }
  Update();
  return result;
}

bool TImagingView::LoadLayersFromFile(const std::string& fileName) {
  TIEWideFileStream file(fileName, platform::fmOpenRead | platform::fmShareDenyWrite);
  return LoadLayersFromStream(file);
}

// ---- The undo record of one layer ----

void TIELayer::SaveToStream(platform::TStream& s, bool withBitmap) {
  // Writes a zero length first and patches it at the end. Unlike a layers stream this record keeps
  // Guid, screen rectangle, angle and pivot, so the layer comes back unturned but with its
  // rotation.
  const int64_t start = s.Position();
  WriteI32(s, 0);
  s.WriteBuffer(Guid, 16);
  WriteI32(s, WidthOverride);
  WriteI32(s, HeightOverride);
  WriteBool(s, Visible);
  WriteBool(s, ShowBox);
  WriteBool(s, Pickable);
  WriteI32(s, Transparency);
  WriteI32(s, OffsetX);
  WriteI32(s, OffsetY);
  for (int v : {ScreenRect.Left, ScreenRect.Top, ScreenRect.Right, ScreenRect.Bottom})
    WriteI32(s, v);
  WriteBool(s, ClipToImage);
  WriteBool(s, Fixed);
  // Padding around the magnifier, 1 + 7 + 8 + 1 + 1 + 6 = 24 bytes. LoadFromStream must skip the
  // same 7 and 6 bytes.
  const uint8_t filler[7] = {};
  WriteBool(s, Magnifier.Enabled);
  s.WriteBuffer(filler, 7);
  WriteF64(s, Magnifier.Rate);
  WriteU8(s, Magnifier.Shape);
  WriteU8(s, Magnifier.Source);
  s.WriteBuffer(filler, 6);
  WriteU8(s, BlendOperation);
  // The user data itself: a reference kept in the record would outlive the
  // block it points to once the layer frees it.
  WriteI32(s, UserDataSize);
  // With size zero the pointer value itself is stored, which has a meaning only within the running
  // process.
  if (UserDataSize > 0)
    s.WriteBuffer(UserData, UserDataSize);
  else
    WriteLE<uint64_t>(s, reinterpret_cast<uintptr_t>(UserData));
  WriteU8(s, static_cast<uint8_t>(Filter));
  WriteBool(s, UseOwnFilter);
  WriteString(s, Name);
  WriteBool(s, IsMaskLayer);
  WriteBool(s, DimOutside);
  WriteF64(s, angle_);
  WriteF64(s, PivotX);
  WriteF64(s, PivotY);
  WriteBool(s, withBitmap);
  if (withBitmap) Bitmap->SaveRawToStream(nullptr, &s);
  const int64_t end = s.Position();
  s.SetPosition(start);
  // The length counts its own four bytes.
  WriteI32(s, static_cast<int32_t>(end - start));
  s.SetPosition(end);
}

// Reads everything into locals first, so a damaged record throws before the layer changes. The
// order must match SaveToStream.
void TIELayer::LoadFromStream(platform::TStream& s) {
  ReadI32(s);  // the record's length
  uint8_t guid[16];
  s.ReadBuffer(guid, 16);
  // Declarators are evaluated from left to right, so two reads on one line keep the stream order;
  // as arguments of one call their order would be open.
  const int32_t wo = ReadI32(s), ho = ReadI32(s);
  CheckSize(wo, "width");
  CheckSize(ho, "height");
  const bool visible = ReadBool(s), showBox = ReadBool(s), pickable = ReadBool(s);
  const int32_t transparency = ReadI32(s), ox = ReadI32(s), oy = ReadI32(s);
  platform::TRect sr;
  sr.Left = ReadI32(s), sr.Top = ReadI32(s), sr.Right = ReadI32(s), sr.Bottom = ReadI32(s);
  const bool clip = ReadBool(s), fixed = ReadBool(s);
  TIEMagnifier mag;
  uint8_t filler[7];
  mag.Enabled = ReadBool(s);
  s.ReadBuffer(filler, 7);
  mag.Rate = ReadF64(s);
  mag.Shape = ReadU8(s);
  mag.Source = ReadU8(s);
  s.ReadBuffer(filler, 6);
  const uint8_t blend = ReadU8(s);
  const int32_t userSize = ReadI32(s);
  if (userSize < 0 || userSize > Remaining(s))
    throw EIEStreamCorrupt("A layer's user data runs past the record");
  std::vector<uint8_t> user(static_cast<size_t>(userSize));
  void* userRef = nullptr;
  if (userSize > 0)
    s.ReadBuffer(user.data(), userSize);
  else
    userRef = reinterpret_cast<void*>(static_cast<uintptr_t>(ReadLE<uint64_t>(s)));
  const uint8_t filter = ReadU8(s);
  const bool ownFilter = ReadBool(s);
  const std::string name = ReadString(s);
  const bool isMask = ReadBool(s), dim = ReadBool(s);
  const double angle = ReadF64(s), px = ReadF64(s), py = ReadF64(s);
  TIEBitmap picture;
  const bool withBitmap = ReadBool(s);
  if (withBitmap && !picture.LoadRawFromStream(nullptr, 0, &s))
    throw EIEStreamCorrupt("The layer's picture is damaged");

  std::memcpy(Guid, guid, 16);
  WidthOverride = wo, HeightOverride = ho;
  Visible = visible, ShowBox = showBox, Pickable = pickable;
  Transparency = transparency, OffsetX = ox, OffsetY = oy;
  ScreenRect = sr;
  ClipToImage = clip, Fixed = fixed;
  Magnifier = mag;
  BlendOperation = blend;
  if (UserDataSize > 0) std::free(UserData);
  // userRef is null when the record carried bytes, so a failing malloc below leaves the layer with
  // no user data and size zero.
  UserData = userRef;
  UserDataSize = 0;
  if (userSize > 0) {
    UserData = std::malloc(static_cast<size_t>(userSize));
    if (!UserData) throw platform::EOutOfMemory("Out of memory for a layer's user data");
    std::memcpy(UserData, user.data(), user.size());
    UserDataSize = userSize;
  }
  Filter = filter;
  UseOwnFilter = ownFilter;
  Name = name;
  IsMaskLayer = isMask;
  DimOutside = dim;
  SetAngle(angle);
  PivotX = px, PivotY = py;
  // A record without a picture leaves the layer's present pixels alone.
  if (withBitmap) Bitmap->Assign(&picture);
}

}  // namespace imaging
