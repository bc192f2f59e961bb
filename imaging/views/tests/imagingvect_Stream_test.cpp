#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "imaging/core/ieutils_Streams.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/core/iezlib.h"
#include "imaging/formats/ielimits.h"
#include "imaging/views/imagingvect.h"
#include "imaging/views/tests/ManyObjects.h"
#include "platform/Classes.h"
#include "platform/tests/TempDir.h"

namespace imaging {
namespace {

using platform::TMemoryStream;
using platform::TRect;

std::string Bytes(TMemoryStream& s) {
  return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

// A record in the making: little-endian fields appended to a string.
struct Rec {
  std::string b;
  Rec& i32(int32_t v) {
    b.append(reinterpret_cast<const char*>(&v), 4);
    return *this;
  }
  Rec& u8(uint8_t v) {
    b.push_back(static_cast<char>(v));
    return *this;
  }
  Rec& f64(double v) {
    b.append(reinterpret_cast<const char*>(&v), 8);
    return *this;
  }
  Rec& raw(const std::string& s) {
    b += s;
    return *this;
  }
};

// The fields every version 'R' record starts with, up to its user block.
Rec Common(TIEVKind kind, int x1 = 1, int y1 = 2, int x2 = 30, int y2 = 40) {
  Rec r;
  r.i32(0).i32(x1).i32(y1).i32(x2).i32(y2).u8(kind).u8(0).u8(0);
  r.u8(0).f64(3).i32(2).i32(2).i32(100).u8(0).u8(0).u8(0);  // shadow
  r.i32(0).i32(0);                                          // name, reserved
  r.i32(0).u8(0).i32(1).i32(0xFFFFFF).u8(1).u8(15).i32(255).u8(0).u8(0);
  r.i32(0);  // no user data
  return r;
}

// An "IEV" block of version V with no pictures around Records (the count
// and the records, deflated).
std::string Block(char v, const std::string& records, int tableCount = 0) {
  TMemoryStream packed;
  {
    TZCompressionStream z(packed, zcDefault);
    z.WriteBuffer(records.data(), static_cast<int64_t>(records.size()));
    z.Finish();
  }
  Rec head;
  head.raw("IEV").u8(static_cast<uint8_t>(v)).i32(0).f64(1.5).i32(tableCount);
  for (int i = 0; i < tableCount; ++i) head.i32(0);
  return head.b + Bytes(packed);
}

std::string Records(std::initializer_list<std::string> recs) {
  Rec r;
  r.i32(static_cast<int32_t>(recs.size()));
  for (const std::string& s : recs) r.raw(s);
  return r.b;
}

bool Load(TImagingVect& view, const std::string& bytes) {
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  s.SetPosition(0);
  return view.LoadObjectsFromStream(s);
}

std::string Save(TImagingVect& view) {
  TMemoryStream s;
  view.SaveObjectsToStream(s);
  return Bytes(s);
}

// A view with one object of every kind the stream knows, three of them
// sharing one picture.
void Populate(TImagingVect& view, TIEBitmap& pic) {
  auto add = [&](TIEVKind k, int x1, int y1, int x2, int y2) {
    TIEVRecord r;
    r.Kind = k;
    r.X1 = x1;
    r.Y1 = y1;
    r.X2 = x2;
    r.Y2 = y2;
    const int h = view.AddObject(r);
    return view.GetObjectRecord(h);
  };
  TIEVRecord* box = add(vkBox, 1, 2, 3, 4);
  box->Transparency = 100;
  box->Shadow.Enabled = true;
  box->Shadow.ShadowColor = {1, 2, 3};
  box->Name = "frame";
  box->OwnedUserData = {9, 8, 7};
  box->BlendOperation = 5;
  TIEVRecord* line = add(vkLine, 50, 5, 10, 5);
  line->BeginShape = 1;
  line->EndShape = 2;
  add(vkEllipse, 0, 0, 9, 9)->BrushStyle = platform::bsSolid;
  add(vkArc, 0, 0, 9, 9)->ArcStart = 1.25;
  for (int i = 0; i < 3; ++i) {
    TIEVRecord* r = add(vkBitmap, i, i, 20, 20);
    r->Text = "caption";
    view.SetObjectBitmap(view.ObjectsCount() - 1, &pic);
  }
  TIEVRecord* text = add(vkText, 5, 5, 60, 20);
  text->Text = "along";
  text->Font = MakeVectFont("Serif", 17);
  text->TextPath = {{0, 0}, {0.5, 1}, {1, 0}};
  text->TextPathAngle = 30;
  TIEVRecord* ruler = add(vkRuler, 0, 0, 40, 0);
  ruler->RulerStyle = 0;
  ruler->Font = MakeVectFont("Arial", 12);
  const int poly = view.AddNewObject(vkPolyline, TRect{0, 0, 0, 0});
  for (auto [x, y] : {std::pair{3, 4}, {20, 4}, {20, 30}}) view.AddPolylinePoint(poly, x, y);
  view.GetObjectRecord(poly)->Closed = 1;
  TIEVRecord* angle = add(vkAngle, 0, 0, 10, 10);
  angle->AnglePoints = {platform::TPoint{1, 2}, {3, 4}, {5, -1000000}};
  angle->Font = MakeVectFont("Arial", 10);
  TIEVRecord* memo = add(vkMemo, 0, 0, 80, 40);
  memo->Text = "ab";
  memo->CharFormatIndexes = {0, 1};
  memo->CharFormats.resize(2);
  memo->CharFormats[1][7] = 42;
  memo->HasBitmap = 1;
  memo->Margins = {1, 2, 3, 4};
  view.SetObjectBitmap(view.ObjectsCount() - 1, &pic);
  TIEVRecord* label = add(vkLabelLine, 0, 0, 30, 30);
  label->Text = "here";
  label->LabelShape = 3;
}

TEST(ImagingVectStreamTest, EveryKindComesBackAsWritten) {
  TIEBitmap pic(6, 5, ie24RGB);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) pic.SetPixel24(x, y, TRGB{uint8_t(x * 40), uint8_t(y * 50), 7});
  // Without template pictures the tables hold the objects' pictures alone,
  // in the same order on both sides.
  TImagingVect a;
  a.SetObjectBitmap(IEV_TEMPLATE, nullptr);
  Populate(a, pic);
  a.SetMeasureScale(2.5);
  const std::string first = Save(a);

  TImagingVect b;
  b.SetObjectBitmap(IEV_TEMPLATE, nullptr);
  b.AddObject(TIEVRecord{});
  ASSERT_TRUE(Load(b, first));
  ASSERT_EQ(b.ObjectsCount(), a.ObjectsCount());
  EXPECT_EQ(b.MeasureScale(), 2.5);
  // Written again, the objects give the same bytes: no field is lost.
  EXPECT_EQ(Save(b), first);
  const TIEVRecord* box = b.GetObjectRecord(0);
  EXPECT_EQ(box->Transparency, 100);
  EXPECT_EQ(*box->Name, "frame");
  EXPECT_EQ(box->OwnedUserData, (std::vector<uint8_t>{9, 8, 7}));
  EXPECT_EQ(b.GetObjectRecord(1)->X1, 50);  // a line keeps its drawing order
  const int entry = b.GetObjectRecord(4)->BitmapIndex;
  EXPECT_EQ(b.GetBitmapTableRefs(entry), 4);  // three pictures and the memo
  EXPECT_EQ(b.GetBitmapTableEntry(entry)->GetPixel24(5, 4), pic.GetPixel24(5, 4));
  EXPECT_EQ(b.GetObjectRecord(7)->TextPath.size(), 3u);
  EXPECT_EQ(VectFontFace(*b.GetObjectRecord(7)->Font), "Serif");
  EXPECT_EQ(b.GetObjectRecord(9)->Points.size(), 3u);
  EXPECT_EQ(b.GetObjectRecord(11)->CharFormats[1][7], 42);
}

TEST(ImagingVectStreamTest, EmptyViewAndHeaders) {
  TImagingVect empty;
  const std::string bytes = Save(empty);
  EXPECT_EQ(bytes.substr(0, 4), "IEV" + std::string(1, 'R'));
  int32_t length;
  std::memcpy(&length, bytes.data() + 4, 4);
  EXPECT_EQ(length, static_cast<int32_t>(bytes.size()));
  TImagingVect b;
  EXPECT_TRUE(Load(b, bytes));
  EXPECT_EQ(b.ObjectsCount(), 0);
  for (const char* h : {"IEVS", "IEV0", "IEW1", "IE"}) {
    TMemoryStream s;
    s.WriteBuffer(h, static_cast<int64_t>(std::strlen(h)));
    s.SetPosition(0);
    EXPECT_FALSE(IsIEVStream(s)) << h;
    EXPECT_EQ(s.Position(), 0);
    EXPECT_FALSE(b.LoadObjectsFromStream(s)) << h;
    EXPECT_EQ(s.Position(), 0);
  }
}

TEST(ImagingVectStreamTest, OlderVersionsAndGroups) {
  TImagingVect view;
  // A group of two boxes adds two objects and nothing for itself.
  const std::string box = Common(vkBox).u8(1).b;
  ASSERT_TRUE(Load(view, Block('R', Records({Common(vkNone).i32(2).b + box + box}))));
  EXPECT_EQ(view.ObjectsCount(), 2);
  EXPECT_EQ(view.GetObjectRecord(0)->Y2, 40);

  // Polylines as versions ':' and ';' wrote them: no handle, shadow,
  // transparency, user data or Editable yet; only ';' has the Closed byte.
  auto poly = [](char v) {
    Rec r;
    r.i32(1).i32(1).i32(9).i32(9).u8(vkPolyline);
    r.i32(0).i32(0).i32(0).u8(0).i32(1).i32(0).u8(1).u8(15);
    r.i32(2).i32(1).i32(1).i32(9).i32(9).i32(1).i32(1).i32(9).i32(9);
    if (v == ';') r.u8(1);
    return r.b;
  };
  for (char v : {':', ';'}) {
    ASSERT_TRUE(Load(view, Block(v, Records({poly(v)})))) << v;
    ASSERT_EQ(view.ObjectsCount(), 1);
    const TIEVRecord* r = view.GetObjectRecord(0);
    EXPECT_EQ(r->Closed, v == ';' ? 1 : 0);
    EXPECT_EQ(r->Points.size(), 2u);
    EXPECT_EQ(r->Shadow.OffsetX, 2);
    EXPECT_EQ(r->Transparency, 255);
  }
}

TEST(ImagingVectStreamTest, DamagedStreamsLeaveTheObjectsAsTheyWere) {
  TIEBitmap pic(4, 4, ie24RGB);
  TImagingVect good;
  Populate(good, pic);
  const std::string whole = Save(good);
  std::string deep = Common(vkBox).u8(1).b;
  for (int i = 0; i < 20; ++i) deep = Common(vkNone).i32(1).b + deep;
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"cut short", whole.substr(0, whole.size() - 6)},
      {"object count beyond the data", Block('R', Rec().i32(1000000).raw(Common(vkBox).b).b)},
      {"groups too deep", Block('R', Records({deep}))},
      {"picture index beyond the table",
       Block('R', Records({Common(vkBitmap).i32(3).u8(0).i32(0).u8(1).b}), 1)},
      {"text longer than the data",
       Block('R', Records({Common(vkText).u8(0).u8(0).i32(1 << 30).b}))},
      {"format index beyond the formats",
       Block('R', Records({Common(vkMemo).i32(1).raw("x").u8(0).u8(1).i32(3).i32(0).b}))},
      {"plug-in object of unknown class", Block('R', Records({Common(vkCustom)
                                                                  .u8(0)
                                                                  .u8(0)
                                                                  .i32(0)
                                                                  .u8(0)
                                                                  .i32(0)
                                                                  .u8(1)
                                                                  .u8(1)
                                                                  .i32(6)
                                                                  .raw("Spline")
                                                                  .i32(77)
                                                                  .b}))},
      {"table count beyond the data",
       Block('R', Records({}), 0).replace(16, 4, "\xFF\xFF\xFF\x0F")},
      {"points beyond the data", Block('R', Records({Common(vkPolyline).u8(1).i32(1 << 28).b}))},
  };
  for (const auto& c : cases) {
    TImagingVect view;
    view.AddObject(TIEVRecord{});
    view.GetObjectRecord(0)->X1 = 17;
    bool taken = false;
    try {
      taken = Load(view, c.bytes);
    } catch (const std::exception&) {
      taken = false;
    }
    EXPECT_FALSE(taken) << c.what;
    ASSERT_EQ(view.ObjectsCount(), 1) << c.what;
    EXPECT_EQ(view.GetObjectRecord(0)->X1, 17) << c.what;
  }
}

// What a block's records make the reader hold is bounded: their bytes and
// the room of each object.
TEST(ImagingVectStreamTest, ABlockBeyondTheObjectBoundIsRefused) {
  TImagingVect many;
  for (int i = 0; i < 200; ++i) {
    TIEVRecord r;
    r.Kind = vkBox;
    r.X1 = i;
    many.AddObject(r);
  }
  const std::string bytes = Save(many);
  struct Bound {
    int64_t kept = IEMaxReadObjectBytes;
    ~Bound() { IEMaxReadObjectBytes = kept; }
  } bound;
  for (int64_t objects : {100, 300}) {
    SCOPED_TRACE(objects);
    IEMaxReadObjectBytes = objects * static_cast<int64_t>(sizeof(TIEVRecord));
    TImagingVect view;
    view.AddObject(TIEVRecord{});
    bool taken = false;
    try {
      taken = Load(view, bytes);
    } catch (const EIEStreamCorrupt&) {
      taken = false;
    }
    EXPECT_EQ(taken, objects == 300);
    EXPECT_EQ(view.ObjectsCount(), taken ? 200 : 1);
  }
}

// A view's own blocks read back however many objects it holds: beyond the
// bound for any block, boxes in their own places pack within what their
// bytes allow, and alike ones, which pack more tightly than a reader trusts
// a block, are stored. So are alike ones followed by texts that do not pack:
// the whole block would pack within the bound, but its alike part outruns
// the packed bytes that hold it, and a reader refuses a block as soon as it
// does. The same alike records packed tightly by another writer are
// refused.
TEST(ImagingVectStreamTest, AViewBeyondTheBoundReadsBackItsOwnBlocks) {
  platform::testing::TempDir dir;
  viewtest::ObjectBudget budget;
  const struct {
    const char* name;
    bool alike;
    int texts;
  } kinds[] = {
      {"in their own places", false, 0}, {"alike", true, 0}, {"alike, then texts", true, 10}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    TImagingVect view;
    viewtest::AddBoxes(view, viewtest::kManyBoxes, kind.alike);
    uint32_t x = 1;
    for (int i = 0; i < kind.texts; ++i) {
      TIEVRecord text;
      text.Kind = vkText;
      text.Text.emplace();
      while (text.Text->size() < 4096) {
        x = x * 1103515245 + 12345;
        *text.Text += static_cast<char>(x >> 24);
      }
      view.AddObject(text);
    }
    const int count = viewtest::kManyBoxes + kind.texts;
    view.GetObjectRecord(count - 1)->X2 = 177;
    const auto expectAll = [&](TImagingVect& back) {
      ASSERT_EQ(back.ObjectsCount(), count);
      EXPECT_EQ(back.GetObjectRecord(count - 1)->X2, 177);
    };
    TImagingVect fromStream;
    ASSERT_TRUE(Load(fromStream, Save(view)));
    expectAll(fromStream);
    const std::string file = dir.Path() + "/objects.iev";
    {
      TIEWideFileStream out(file, platform::fmCreate);
      view.SaveObjectsToStream(out);
    }
    TImagingVect fromFile;
    ASSERT_TRUE(fromFile.LoadObjectsFromFile(file));
    expectAll(fromFile);
    TMemoryStream all;
    view.SaveAllToStream(all);
    all.SetPosition(0);
    TImagingVect fromAll;
    ASSERT_TRUE(fromAll.LoadAllFromStream(all));
    expectAll(fromAll);
  }
  const std::string box = Common(vkBox).u8(1).b;
  Rec records;
  records.i32(viewtest::kManyBoxes);
  for (int i = 0; i < viewtest::kManyBoxes; ++i) records.raw(box);
  TImagingVect view;
  bool taken = true;
  try {
    taken = Load(view, Block('R', records.b));
  } catch (const EIEStreamCorrupt&) {
    taken = false;
  }
  EXPECT_FALSE(taken);
  EXPECT_EQ(view.ObjectsCount(), 0);
}

// At the trust readers really give packed bytes: a view whose records pass
// the bytes a block may always make its reader hold nearly twice over, and
// nearly four times, reads back, its objects in their own places or alike. Past that
// floor only the bytes trusted for each packed byte count, so the floor is
// taken down from its 32 MB to 4 MB, and the views with it from a hundred
// and two hundred thousand boxes to an eighth of that: the same proportions
// at an eighth of the work.
TEST(ImagingVectStreamTest, AViewOfHundredsOfThousandsOfObjectsReadsBackItsOwnBlocks) {
  ASSERT_EQ(IEObjectBytesPerPackedByte, kIEDefaultObjectBytesPerPackedByte);
  const viewtest::ObjectBudget budget(kIEDefaultMaxReadObjectBytes / 8);
  for (bool alike : {false, true}) {
    TImagingVect view;
    for (int count : {100000 / 8, 200000 / 8}) {
      SCOPED_TRACE(testing::Message() << count << (alike ? " alike" : " in their own places"));
      ASSERT_GT(count * int64_t{sizeof(TIEVRecord)}, IEMaxReadObjectBytes * 3 / 2);
      viewtest::AddBoxes(view, count - view.ObjectsCount(), alike);
      view.GetObjectRecord(count - 1)->X2 += 321;
      TImagingVect back;
      ASSERT_TRUE(Load(back, Save(view)));
      ASSERT_EQ(back.ObjectsCount(), count);
      EXPECT_EQ(back.GetObjectRecord(count - 1)->X2, view.GetObjectRecord(count - 1)->X2);
      EXPECT_EQ(back.GetObjectRecord(count / 2)->X1, view.GetObjectRecord(count / 2)->X1);
    }
  }
}

TEST(ImagingVectStreamTest, LayersAndObjectsAfterOtherData) {
  TImagingVect a;
  a.GetIEBitmap()->Allocate(8, 6, ie24RGB);
  a.Update();
  a.AddObject(TIEVRecord{});
  a.GetObjectRecord(0)->Kind = vkEllipse;
  TMemoryStream s;
  s.WriteBuffer("prefix!", 7);
  a.SaveAllToStream(s);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Memory()), 7), "prefix!");
  s.SetPosition(7);
  EXPECT_TRUE(IsLayersAndObjectsStream(s));
  EXPECT_EQ(s.Position(), 7);
  TImagingVect b;
  ASSERT_TRUE(b.LoadAllFromStream(s));
  EXPECT_EQ(b.ObjectsCount(), 1);
  EXPECT_EQ(b.GetObjectRecord(0)->Kind, vkEllipse);
  EXPECT_EQ(b.GetIEBitmap()->Width(), 8);
  // An offset beyond the stream is not this kind of stream.
  TMemoryStream bad;
  bad.WriteBuffer(reinterpret_cast<const char*>(s.Memory()) + 7, s.Size() - 7);
  bad.SetPosition(0);
  const int32_t far = static_cast<int32_t>(bad.Size()) + 1;
  bad.WriteBuffer(&far, 4);
  bad.SetPosition(0);
  EXPECT_FALSE(IsLayersAndObjectsStream(bad));
}

TEST(ImagingVectStreamTest, DamagedObjectsPartLeavesTheLayersToo) {
  TImagingVect a;
  a.GetIEBitmap()->Allocate(8, 6, ie24RGB);
  a.Update();
  a.AddObject(TIEVRecord{});
  TMemoryStream s;
  a.SaveAllToStream(s);
  const std::string whole = Bytes(s);
  int32_t offset;
  std::memcpy(&offset, whole.data(), 4);
  std::string deep = Common(vkBox).u8(1).b;
  for (int i = 0; i < 20; ++i) deep = Common(vkNone).i32(1).b + deep;
  const std::string tails[] = {Block('R', Records({deep})),
                               whole.substr(offset, whole.size() - offset - 6)};
  for (const std::string& tail : tails) {
    TImagingVect b;
    b.GetIEBitmap()->Allocate(3, 3, ie24RGB);
    b.Update();
    b.AddObject(TIEVRecord{});
    b.GetObjectRecord(0)->X1 = 17;
    TMemoryStream damaged;
    const std::string bytes = whole.substr(0, offset) + tail;
    damaged.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    damaged.SetPosition(0);
    bool taken = false;
    try {
      taken = b.LoadAllFromStream(damaged);
    } catch (const std::exception&) {
      taken = false;
    }
    EXPECT_FALSE(taken);
    EXPECT_EQ(b.GetIEBitmap()->Width(), 3);
    EXPECT_EQ(b.GetLayerCount(), 1);
    ASSERT_EQ(b.ObjectsCount(), 1);
    EXPECT_EQ(b.GetObjectRecord(0)->X1, 17);
  }
}

}  // namespace
}  // namespace imaging
