// The vector objects of an image view: the object store, the shared
// picture table, polylines, the selection and hit tests.
#include "imaging/views/imagingvect.h"
#include "imaging/views/imagingvect_TextEditors.h"

#include <QTimer>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "imaging/core/ieutils_Geometry.h"
#include "imaging/core/ieutils_Helpers.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/processing/imagingproc_Dib.h"
#include "platform/SystemIcon.h"

namespace imaging {

using platform::TPoint;
using platform::TRect;

// Packs a font into the byte layout of a Windows LOGFONT: height at offset 0, weight at 16, face
// name at 28. The weight is little-endian, 0x0190 = 400. At most 31 bytes of the name are copied
// into the zeroed record, so a terminating zero remains.
TIEVFont MakeVectFont(const std::string& face, int height) {
  TIEVFont f{};
  const int32_t h = height;
  std::memcpy(f.data(), &h, 4);
  f[16] = 0x90;  // weight 400, normal
  f[17] = 0x01;
  std::memcpy(f.data() + 28, face.data(), std::min<size_t>(face.size(), 31));
  return f;
}

int VectFontHeight(const TIEVFont& font) {
  int32_t h;
  std::memcpy(&h, font.data(), 4);
  return h;
}

// Bounded to the 32 bytes of the name field, so a name that fills it without a terminator does not
// read on.
std::string VectFontFace(const TIEVFont& font) {
  const char* p = reinterpret_cast<const char*>(font.data() + 28);
  return std::string(p, strnlen(p, 32));
}

std::string IEUnitName(int unit) {
  static const char* const names[] = {"pixels",  "inches",     "km",   "mt",    "cm",   "mm",
                                      "microns", "nanometers", "feet", "yards", "miles"};
  // Values from 128 up fold onto the same units: 130 gives 2, "km". A negative remainder fails the
  // range test and yields an empty name.
  unit %= 128;
  return unit >= 0 && unit <= ieuMILES ? names[unit] : "";
}

// The template takes the unit too, so rulers made from it later start with it; rulers already in
// the view keep their own.
void TImagingVect::SetMUnit(TIEUnits unit) {
  mUnit_ = unit;
  template_.RulerUnit = unit;
  RefreshMeasureHint();
  Update();
}

void TImagingVect::SetFloatDigits(int value) {
  floatDigits_ = value;
  RefreshMeasureHint();
  Update();
}

void TImagingVect::SetFloatPrecision(int value) {
  floatPrecision_ = value;
  RefreshMeasureHint();
  Update();
}

void TImagingVect::SetMeasureScale(double value) {
  measureScale_ = value;
  RefreshMeasureHint();
  Update();
}

void TImagingVect::SetDpiX(int value) {
  TImagingView::SetDpiX(value);
  RefreshMeasureHint();
  Update();
}

void TImagingVect::SetDpiY(int value) {
  TImagingView::SetDpiY(value);
  RefreshMeasureHint();
  Update();
}

// Gives the size of one pixel in the unit, separately for each axis since the resolutions may
// differ. It goes through inches: at 254 dpi a pixel is 1/254 inch, times 25.4 is 0.1 mm, and a
// measure scale of 50 makes that 5 mm. The scale applies to plain pixels as well.
void TImagingVect::UnitsPerPixel(int unit, double& ux, double& uy) const {
  unit %= 128;
  if (unit == ieuPIXELS) {
    ux = uy = 1.0;
  } else {
    // A resolution is never 0 (the setters keep the old one).
    ux = 1.0 / DpiX();
    uy = 1.0 / DpiY();
    double f = 1.0;
    switch (unit) {
      case ieuKM:
        f = 2.54 / 100000;
        break;
      case ieuMETERS:
        f = 2.54 / 100;
        break;
      case ieuCENTIMETERS:
        f = 2.54;
        break;
      case ieuMILLIMETERS:
        f = 25.4;
        break;
      case ieuMICRONS:
        f = 25400;
        break;
      case ieuNANOMETERS:
        f = 2.54 * 10000000;
        break;
      case ieuFEET:
        f = 1.0 / 12;
        break;
      case ieuYARDS:
        f = 1.0 / 36;
        break;
      case ieuMILES:
        f = 1.0 / 63360;
        break;
      // Inches need no factor, so they pass with 1.0.
      default:
        break;
    }
    ux *= f;
    uy *= f;
  }
  ux *= measureScale_;
  uy *= measureScale_;
}

TImagingVect::TImagingVect(platform::TObject* owner) : TImagingView(owner) {
  template_.Font = MakeVectFont("Arial", 12);
  // A picture object made with the mouse shows this until it is given one.
  // A program without windows may find no icon (there only the theme's are
  // at hand): its objects get their pictures from code.
  try {
    SetObjectBitmapFromIcon(IEV_TEMPLATE, platform::siHand, 64, 64);
  } catch (const platform::EInvalidGraphic&) {
  }
  MeasureHintFont.SetColor(platform::clBlack);
  MeasureHintFont.SetStyle(platform::fsBold);
}

TImagingVect::~TImagingVect() {
  // Set before the text edit is ended, so that code reached from there can tell the view is going
  // away.
  destroying_ = true;
  EndTextEdit();
  // The window's editors may outlive the view: they must not call it back.
  if (TVectTextEditors* editors = editorsHooked_ ? Editors() : nullptr) {
    editors->SetHooks({});
    editors->HideLine();
    editors->HideMemo();
  }
}

// Resolves a handle, which is an index into records_, or one of the special values for the
// template and the last object. An unknown handle gives null, which callers test. The pointer is
// into the store, so it must not be held across RemoveAllObjects.
TIEVRecord* TImagingVect::GetObjectRecord(int hobj) {
  if (hobj == IEV_TEMPLATE) return &template_;
  if (hobj == IEV_LAST) return records_.empty() ? nullptr : &records_.back();
  if (hobj < 0 || hobj >= static_cast<int>(records_.size())) return nullptr;
  return &records_[hobj];
}

namespace {

bool IsEndPointKind(TIEVKind k) {
  return k == vkLine || k == vkRuler || k == vkLabelLine;
}

}  // namespace

// Brings a record into the shape its kind needs and drops what belongs to other kinds. Corners are
// put in order except for lines, rulers, label lines and polylines, where the direction from first
// to second point carries meaning.
void TImagingVect::NormalizeRecord(TIEVRecord& rec) {
  rec.ScreenPoints.clear();
  const TIEVKind k = rec.Kind;
  if (k != vkMemo) {
    rec.CharFormatIndexes.clear();
    rec.CharFormats.clear();
  }
  if (!rec.Name) rec.Name = std::string();
  if ((k == vkText || k == vkLabelLine || k == vkCustom) && !rec.Text) rec.Text = std::string();
  if (!IsEndPointKind(k) && k != vkPolyline) OrderRect(rec.X1, rec.Y1, rec.X2, rec.Y2);
  if (k != vkCustom) rec.CustomObject = TIEVPlugObjectRef();
  if (k != vkPolyline) {
    rec.Points.clear();
    rec.PointBounds = TRect{0, 0, 0, 0};
    rec.Closed = 0;
  }
}

// Appends a normalized copy and returns its handle. The handle is the place in records_, while
// order_ holds the stacking separately, so the two may differ.
int TImagingVect::AddObject(const TIEVRecord& record) {
  TIEVRecord rec = record;
  // The copied index has not been counted in the picture table. Left in place, it would later be
  // released as if this object had held a reference; SetObjectBitmapIndex below takes a proper
  // one. User data is not carried over either.
  rec.BitmapIndex = -1;
  rec.OwnedUserData.clear();
  rec.UserData = nullptr;
  NormalizeRecord(rec);
  const TIEVKind k = rec.Kind;
  records_.push_back(std::move(rec));
  const int h = static_cast<int>(records_.size()) - 1;
  order_.push_back(h);
  // The record's copy duplicated the plug-in object; the duplicate is this
  // view's and answers to the new handle.
  if (TIEVPlugObject* p = records_[h].CustomObject.get()) {
    p->owner_ = this;
    p->SetHandle(h);
  }
  if ((k == vkBitmap || (k == vkMemo && record.HasBitmap)) && record.BitmapIndex >= 0)
    SetObjectBitmapIndex(h, record.BitmapIndex);
  return h;
}

// The new object is the template with another kind and position, so pen, brush, font and the other
// defaults come from there. Corners may arrive in either order; AddObject sorts them where the
// kind asks for it.
int TImagingVect::AddNewObject(TIEVKind kind, const TRect& r) {
  TIEVRecord rec = template_;
  rec.Kind = kind;
  rec.X1 = r.Left;
  rec.Y1 = r.Top;
  rec.X2 = r.Right;
  rec.Y2 = r.Bottom;
  const int h = AddObject(rec);
  if (template_.BitmapIndex >= 0 && kind == vkBitmap)
    SetObjectBitmapIndex(h, template_.BitmapIndex);
  return h;
}

void TImagingVect::RemoveAllObjects() {
  ResetInteraction();
  // Comes before the records are cleared, while there is still a state to keep.
  SaveUndoAtPress();
  for (TIEVRecord& rec : records_) ReleaseBitmapEntry(rec.BitmapIndex);
  records_.clear();
  order_.clear();
  selection_.clear();
  // Only the template's picture is left in the table.
  for (int i = 0; i < BitmapTableSize(); ++i)
    if (i != template_.BitmapIndex) bitmaps_[i] = TBitmapEntry{};
  DoObjectsChanged();
  Update();
}

void TImagingVect::DoObjectsChanged() {
  changed_ = true;
  changing_ = false;
  if (OnVectorialChanged) OnVectorialChanged(this);
}

// ---- Picture table ----

TIEBitmap* TImagingVect::GetBitmapTableEntry(int index) const {
  if (index < 0 || index >= BitmapTableSize()) return nullptr;
  return bitmaps_[index].Bitmap.get();
}

int TImagingVect::GetBitmapTableRefs(int index) const {
  if (index < 0 || index >= BitmapTableSize()) return 0;
  return bitmaps_[index].Refs;
}

// Gives up one reference; the last one frees the picture but leaves the slot empty, so the indexes
// held by other objects stay valid. An index of -1 or an empty slot is ignored.
void TImagingVect::ReleaseBitmapEntry(int index) {
  if (index < 0 || index >= BitmapTableSize() || !bitmaps_[index].Bitmap) return;
  if (bitmaps_[index].Refs <= 1)
    bitmaps_[index] = TBitmapEntry{};
  else
    --bitmaps_[index].Refs;
}

// Finds a slot but does not reserve it: until the caller stores a picture there, the next call
// returns the same index. Growing the table moves its entries, so keep indexes, not references to
// them.
int TImagingVect::FreeBitmapEntry() {
  for (int i = 0; i < BitmapTableSize(); ++i)
    if (!bitmaps_[i].Bitmap) return i;
  bitmaps_.emplace_back();
  return BitmapTableSize() - 1;
}

// Points an object at a picture already in the table. With ShareBitmaps it adds a reference;
// otherwise the object gets a copy in a slot of its own. An index without a picture leaves the
// object with none.
void TImagingVect::SetObjectBitmapIndex(int hobj, int index) {
  TIEVRecord* rec = GetObjectRecord(hobj);
  if (!rec) return;
  const int old = rec->BitmapIndex;
  rec->BitmapIndex = -1;
  TIEBitmap* source = GetBitmapTableEntry(index);
  if (source) {
    if (ShareBitmaps) {
      ++bitmaps_[index].Refs;
      rec->BitmapIndex = index;
    } else {
      const int e = FreeBitmapEntry();
      bitmaps_[e].Bitmap = std::make_unique<TIEBitmap>();
      bitmaps_[e].Bitmap->Assign(bitmaps_[index].Bitmap.get());
      bitmaps_[e].Refs = 1;
      rec->BitmapIndex = e;
    }
  }
  // Released after taking the new one, so that giving an object its own
  // entry again never frees the picture in between.
  ReleaseBitmapEntry(old);
}

void TImagingVect::SetObjectBitmap(int hobj, TIEBitmap* bitmap) {
  TIEVRecord* rec = GetObjectRecord(hobj);
  if (!rec) return;
  ReleaseBitmapEntry(rec->BitmapIndex);
  rec->BitmapIndex = -1;
  if (!bitmap) return;
  // Looks for an equal picture first, from the newest entry back, so that giving the same image to
  // many objects stores it once. The comparison is by content, not by pointer.
  if (ShareBitmaps)
    for (int i = BitmapTableSize() - 1; i >= 0; --i)
      if (bitmaps_[i].Bitmap && SameBitmapContent(bitmaps_[i].Bitmap.get(), bitmap)) {
        ++bitmaps_[i].Refs;
        rec->BitmapIndex = i;
        return;
      }
  const int e = FreeBitmapEntry();
  bitmaps_[e].Bitmap = std::make_unique<TIEBitmap>();
  bitmaps_[e].Bitmap->Assign(bitmap);
  bitmaps_[e].Refs = 1;
  rec->BitmapIndex = e;
}

void TImagingVect::SetObjectBitmapFromIcon(int hobj, int icon, int width, int height) {
  const QImage image = platform::SystemIcon(icon, width, height);
  if (image.isNull())
    throw platform::EInvalidGraphic("There is no system icon " + std::to_string(icon) + " of " +
                                    std::to_string(width) + " x " + std::to_string(height));
  TIEBitmap picture(width, height, ie24RGB);
  for (int y = 0; y < height; ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    uint8_t* out = picture.GetScanline(y);
    for (int x = 0; x < width; ++x, out += 3) {
      const int a = qAlpha(in[x]);
      // Blends the icon over white, because the 24-bit picture has no alpha: a black pixel with
      // alpha 128 becomes 255 * 127 / 255 = 127.
      const auto over = [a](int c) {
        return static_cast<uint8_t>((c * a + 255 * (255 - a)) / 255);
      };
      // Scanlines of the picture hold blue first, then green and red.
      out[0] = over(qBlue(in[x]));
      out[1] = over(qGreen(in[x]));
      out[2] = over(qRed(in[x]));
    }
  }
  SetObjectBitmap(hobj, &picture);
}

// Closes the gaps left by released pictures and renumbers the records and the template. With only
// slots 1 and 3 in use, remap is {-1, 0, -1, 1}, so an object on 3 moves to 1. Indexes a caller
// noted earlier no longer hold.
void TImagingVect::CompactBitmapTable() {
  std::vector<int> remap(bitmaps_.size(), -1);
  std::vector<TBitmapEntry> kept;
  for (int i = 0; i < BitmapTableSize(); ++i)
    if (bitmaps_[i].Bitmap) {
      remap[i] = static_cast<int>(kept.size());
      kept.push_back(std::move(bitmaps_[i]));
    }
  bitmaps_ = std::move(kept);
  auto renumber = [&](TIEVRecord& r) {
    if (r.BitmapIndex >= 0 && r.BitmapIndex < static_cast<int>(remap.size()))
      r.BitmapIndex = remap[r.BitmapIndex];
  };
  for (TIEVRecord& r : records_) renumber(r);
  renumber(template_);
}

// ---- Fonts and user data ----

void TImagingVect::SetObjectFont(int hobj, const platform::TFont& font) {
  TIEVRecord* rec = GetObjectRecord(hobj);
  if (!rec) return;
  // Starts from the present font so that fields not set below keep their values.
  TIEVFont f = rec->Font ? *rec->Font : MakeVectFont("", 0);
  const int32_t height = font.Height();
  const int32_t weight = (font.Style() & platform::fsBold) ? 700 : 400;
  std::memcpy(f.data(), &height, 4);
  std::memset(f.data() + 4, 0, 4);  // the width follows the height
  std::memcpy(f.data() + 16, &weight, 4);
  f[20] = (font.Style() & platform::fsItalic) ? 1 : 0;
  f[21] = (font.Style() & platform::fsUnderline) ? 1 : 0;
  f[22] = (font.Style() & platform::fsStrikeOut) ? 1 : 0;
  // The whole name field is zeroed first; otherwise the tail of a longer old name would follow a
  // shorter new one.
  std::memset(f.data() + 28, 0, 32);
  std::memcpy(f.data() + 28, font.Name().data(), std::min<size_t>(font.Name().size(), 31));
  rec->Font = f;
  // The font's colour has no place in the packed font, so it goes to the pen colour.
  rec->PenColor = font.Color();
  if (hobj != IEV_TEMPLATE) Update();
}

uint8_t TImagingVect::GetObjectFontStyles(int hobj) {
  const TIEVRecord* rec = GetObjectRecord(hobj);
  if (!rec || !rec->Font) return 0;
  TLogFont lf;
  static_assert(sizeof(TLogFont) == sizeof(TIEVFont));
  std::memcpy(&lf, rec->Font->data(), sizeof lf);
  return LogFontToFontStyles(&lf);
}

void TImagingVect::SetObjectUserData(int hobj, void* data) {
  TIEVRecord* rec = GetObjectRecord(hobj);
  if (!rec) return;
  // Keeps only the caller's pointer and drops an earlier copy. SetObjectUserDataLen can then copy
  // the bytes into the record, so it has to be called second.
  rec->UserData = data;
  rec->OwnedUserData.clear();
}

void TImagingVect::SetObjectUserDataLen(int hobj, int32_t length) {
  TIEVRecord* rec = GetObjectRecord(hobj);
  if (!rec) return;
  if (length <= 0) {
    rec->OwnedUserData.clear();
    return;
  }
  if (!rec->UserData)
    throw platform::EInvalidOperation("The object has no user data to keep " +
                                      std::to_string(length) + " bytes of");
  // The pointer must be good for length bytes at this moment, as they are read right away.
  // UserData itself still points at the caller's memory.
  const auto* p = static_cast<const uint8_t*>(rec->UserData);
  rec->OwnedUserData.assign(p, p + length);
}

// ---- Objects into another view ----

void TImagingVect::CopyObjectsTo(TImagingVect& dest) {
  // Adding to the same view appends to order_, so looping over the live list would go on to the
  // objects just added.
  const std::vector<int> order = order_;  // Dest may be this view
  for (int h : order) {
    TIEVRecord rec = records_[h];
    const int index = rec.BitmapIndex;
    // The index means something only in this view's table; in the destination it could name
    // another picture. The picture itself is copied over below, into a slot of its own even when
    // the destination shares bitmaps.
    rec.BitmapIndex = -1;
    const int n = dest.AddObject(rec);
    TIEBitmap* pic = GetBitmapTableEntry(index);
    if (pic && (rec.Kind == vkBitmap || (rec.Kind == vkMemo && rec.HasBitmap))) {
      const int e = dest.FreeBitmapEntry();
      dest.bitmaps_[e].Bitmap = std::make_unique<TIEBitmap>();
      dest.bitmaps_[e].Bitmap->Assign(pic);
      dest.bitmaps_[e].Refs = 1;
      dest.records_[n].BitmapIndex = e;
    }
  }
  dest.Update();
}

void TImagingVect::Assign(TImagingView* source) {
  TImagingView::Assign(source);
  auto* vect = dynamic_cast<TImagingVect*>(source);
  // A source that is a plain view, or this view itself, leaves the objects as they are. A null
  // source goes on and removes them.
  if (source && (!vect || vect == this)) return;
  EndTextEdit();
  RemoveAllObjects();
  if (!vect) return;
  vect->CopyObjectsTo(*this);
  measureScale_ = vect->measureScale_;
  DoObjectsChanged();
  Update();
}

// ---- Polylines ----

void TImagingVect::AddPolylinePoint(int hobj, int x, int y) {
  TIEVRecord* rec = GetObjectRecord(hobj);
  if (!rec) return;
  // Repeating the last point adds nothing, so a mouse that rests does not pile up points.
  if (!rec->Points.empty() && rec->Points.back().X == x && rec->Points.back().Y == y) return;
  // The first point sets the bounds, since growing them from the record's old corners would
  // include a place the line never touches.
  if (rec->Points.empty()) {
    rec->X1 = rec->X2 = x;
    rec->Y1 = rec->Y2 = y;
  }
  rec->Points.push_back(TPoint{x, y});
  rec->X1 = std::min(rec->X1, x);
  rec->Y1 = std::min(rec->Y1, y);
  rec->X2 = std::max(rec->X2, x);
  rec->Y2 = std::max(rec->Y2, y);
  rec->PointBounds = TRect{rec->X1, rec->Y1, rec->X2, rec->Y2};
}

// Maps the stored points from PointBounds onto the object's present corners, so moving or resizing
// need not rewrite them. Bounds 0 to 10 on an object from 100 to 120 give a scale of 2, and a
// point at 5 lands on 110. Swapped corners give a negative scale and so a mirrored line.
std::vector<TPoint> TImagingVect::ScaledPolylinePoints(const TIEVRecord& rec) const {
  const TRect& b = rec.PointBounds;
  const double dx = b.Right - b.Left, dy = b.Bottom - b.Top;
  // A line with no width or height would divide by zero; its scale of 1 leaves the points on X1 or
  // Y1.
  const double sx = dx != 0 ? (rec.X2 - rec.X1) / dx : 1.0;
  const double sy = dy != 0 ? (rec.Y2 - rec.Y1) / dy : 1.0;
  std::vector<TPoint> out;
  out.reserve(rec.Points.size());
  for (const TPoint& p : rec.Points)
    out.push_back(TPoint{rec.X1 + static_cast<int>(std::nearbyint((p.X - b.Left) * sx)),
                         rec.Y1 + static_cast<int>(std::nearbyint((p.Y - b.Top) * sy))});
  return out;
}

// Makes the corners enclose the mapped points and PointBounds enclose the stored ones. Both mapped
// and stored are worked out before the record is written, because the mapping reads the old
// values.
void TImagingVect::FitPolylineBounds(TIEVRecord& rec) {
  TRect mapped{1000000, 1000000, -1000000, -1000000};
  for (const TPoint& p : ScaledPolylinePoints(rec)) ExtendBoundsToPoint(mapped, p.X, p.Y);
  TRect stored{1000000, 1000000, -1000000, -1000000};
  for (const TPoint& p : rec.Points) ExtendBoundsToPoint(stored, p.X, p.Y);
  rec.X1 = mapped.Left;
  rec.Y1 = mapped.Top;
  rec.X2 = mapped.Right;
  rec.Y2 = mapped.Bottom;
  rec.PointBounds = stored;
}

// The size needed from the origin to hold the objects, hidden ones included. Coordinates name
// pixels, so an object ending at 99 needs 100; an empty view gives a zero rectangle.
TRect TImagingVect::GetObjectsExtent() const {
  TRect r{0, 0, 0, 0};
  for (const TIEVRecord& rec : records_) {
    r.Right = std::max({r.Right, rec.X1 + 1, rec.X2 + 1});
    r.Bottom = std::max({r.Bottom, rec.Y1 + 1, rec.Y2 + 1});
  }
  return r;
}

// ---- Selection ----

void TImagingVect::AddToSelection(int hobj) {
  // Turned into a real handle so that the selection holds plain indexes. Without objects this
  // gives -1, which the test for negative handles refuses.
  if (hobj == IEV_LAST) hobj = static_cast<int>(records_.size()) - 1;
  const TIEVRecord* rec = GetObjectRecord(hobj);
  // Objects that are not selectable and those already selected are passed over silently, so a
  // handle is not listed twice.
  if (!rec || hobj < 0 || !(rec->Style & ievsSelectable) || IsSelected(hobj)) return;
  selection_.push_back(hobj);
}

void TImagingVect::SelectAndNotify(int hobj) {
  AddToSelection(hobj);
  // Fires even when AddToSelection refused the object.
  if (OnSelectObject) OnSelectObject(this);
}

bool TImagingVect::IsSelected(int hobj) const {
  return std::find(selection_.begin(), selection_.end(), hobj) != selection_.end();
}

void TImagingVect::RemoveFromSelection(int hobj) {
  selection_.erase(std::remove(selection_.begin(), selection_.end(), hobj), selection_.end());
  if (OnSelectObject) OnSelectObject(this);
}

void TImagingVect::ClearSelection() {
  selection_.clear();
  if (OnSelectObject) OnSelectObject(this);
}

// Takes only objects that lie wholly inside, edges included, and adds to the present selection
// without calling OnSelectObject. The rectangle must come with ordered corners. The records are
// copied so that ordering their corners leaves the direction of lines intact.
void TImagingVect::SelectObjectsInRect(int x1, int y1, int x2, int y2) {
  for (int h : order_) {
    TIEVRecord r = records_[h];
    OrderRect(r.X1, r.Y1, r.X2, r.Y2);
    if (r.X1 >= x1 && r.X2 <= x2 && r.Y1 >= y1 && r.Y2 <= y2) AddToSelection(h);
  }
}

TRect TImagingVect::GetSelectionBounds() {
  // Starts inside out so that the first object sets the edges. With nothing selected it is
  // returned that way, left beyond right for an image with any width.
  TRect b{ImageWidth(), ImageHeight(), 0, 0};
  for (int h : selection_) {
    const TIEVRecord& r = records_[h];
    b.Left = std::min({b.Left, r.X1, r.X2});
    b.Top = std::min({b.Top, r.Y1, r.Y2});
    b.Right = std::max({b.Right, r.X1, r.X2});
    b.Bottom = std::max({b.Bottom, r.Y1, r.Y2});
  }
  return b;
}

// ---- Hit tests ----

double TImagingVect::DistanceToObject(const TIEVRecord& rec, int x, int y) {
  const int w = rec.PenWidth;
  switch (rec.Kind) {
    case vkLine:
    case vkLabelLine: {
      double d = DistanceToSegment(x, y, rec.X1, rec.Y1, rec.X2, rec.Y2);
      // Measured from the edge of the stroke: with a pen of 6, a point 5 away from the axis is 2
      // away, and one 2 away counts as a hit.
      if (w > 1) d = std::max(0.0, d - w / 2.0);
      if (rec.Kind == vkLabelLine) {
        const TRect& l = rec.LabelRect;
        d = std::min(d, DistanceToRectangle(x, y, l.Left, l.Top, l.Right, l.Bottom, true, 1));
      }
      return d;
    }
    case vkEllipse:
      return DistanceToEllipse(x, y, rec.X1, rec.Y1, rec.X2, rec.Y2,
                               rec.BrushStyle != platform::bsClear, w);
    case vkArc:
      return DistanceToEllipse(x, y, rec.X1, rec.Y1, rec.X2, rec.Y2, false, w);
    case vkBitmap: {
      const double d = DistanceToRectangle(x, y, rec.X1, rec.Y1, rec.X2, rec.Y2, true, w);
      TIEBitmap* pic = GetBitmapTableEntry(rec.BitmapIndex);
      // A picture squeezed to no width or height has no pixels to test.
      if (d == 0 && BitmapAlphaHitTest && pic && pic->HasAlphaChannel() && pic->Width() > 0 &&
          pic->Height() > 0 && rec.X2 != rec.X1 && rec.Y2 != rec.Y1) {
        const double fx = double(rec.X2 - rec.X1) / pic->Width();
        const double fy = double(rec.Y2 - rec.Y1) / pic->Height();
        // Converts the point to a pixel of the picture: with 100 pixels drawn 200 wide, fx is 2
        // and an offset of 50 gives column 25. The offset 200 at the far edge would give 100, one
        // too many, hence the clamp.
        const int col = std::clamp(int(std::nearbyint((x - rec.X1) / fx)), 0, pic->Width() - 1);
        const int row = std::clamp(int(std::nearbyint((y - rec.Y1) / fy)), 0, pic->Height() - 1);
        // A fully transparent pixel counts as far away, so an object seen through it can win
        // instead.
        if (pic->GetAlphaChannel()->GetScanline(row)[col] == 0) return 1000;
      }
      return d;
    }
    case vkRuler:
      return DistanceToSegment(x, y, rec.X1, rec.Y1, rec.X2, rec.Y2);
    case vkPolyline: {
      // No points, nothing near: the large value lets other objects win.
      if (rec.Points.empty()) return 1000000;
      const std::vector<TPoint> pts = ScaledPolylinePoints(rec);
      const int n = static_cast<int>(pts.size());
      if (rec.Closed && rec.BrushStyle != platform::bsClear &&
          PointInScaledPolygon(x, y, pts.data(), n, 0, 0, 0, 0, 1, 1))
        return 0;
      return DistanceToPolyline(x, y, pts.data(), n, 0, 0, 0, 0, 1, 1, w, rec.Closed != 0);
    }
    case vkAngle: {
      std::vector<TPoint> pts;
      // Corners still holding the marker -1000000 have not been placed, so a half-drawn angle is
      // tested by the points it has.
      for (const TPoint& p : rec.AnglePoints)
        if (p.X != -1000000) pts.push_back(p);
      return DistanceToPolyline(x, y, pts.data(), static_cast<int>(pts.size()), 0, 0, 0, 0, 1, 1, 1,
                                false);
    }
    case vkBox:
    case vkText:
    case vkMemo:
    case vkCustom: {
      const bool filled =
          rec.Kind != vkBox || rec.BrushStyle != platform::bsClear || FillClearBoxes;
      return DistanceToRectangle(x, y, rec.X1, rec.Y1, rec.X2, rec.Y2, filled, w);
    }
    default:
      return -1;
  }
}

int TImagingVect::FindObjectAt(int x, int y, bool onlySelectable, double& distance) {
  int best = IEV_ALL;
  distance = 2147483647.0;
  // Goes from the top of the stacking order down, and only a strictly smaller distance replaces
  // the best, so of two objects equally near the upper one is found.
  for (int i = ObjectsCount() - 1; i >= 0; --i) {
    const TIEVRecord& rec = records_[order_[i]];
    if (!(rec.Style & ievsVisible)) continue;
    if (onlySelectable && !(rec.Style & ievsSelectable)) continue;
    const double d = DistanceToObject(rec, x, y);
    if (d >= 0 && d < distance) {
      distance = d;
      best = order_[i];
    }
  }
  // MaxPickDistance is in screen pixels, the distances in bitmap pixels. At a zoom of 200 a limit
  // of 6 allows 3 bitmap pixels. A negative limit accepts an object at whatever distance.
  const double bitmapPerScreen = Zoom() > 0 ? 100.0 / Zoom() : 1.0;
  if (best != IEV_ALL && MaxPickDistance >= 0 && distance > MaxPickDistance * bitmapPerScreen)
    return IEV_ALL;
  return best;
}

}  // namespace imaging
