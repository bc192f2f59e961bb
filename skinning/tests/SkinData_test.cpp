/*
 * Builds skin archives in memory from an ini text and letter pictures, and loads them into
 * TSkinData as a bare stream, from a store, from a form stream and from a file. The checks then
 * compare the parsed definition with kIni and kBitmaps, so a change to either constant shifts
 * expected values in several tests. Two tests also replace process-wide state, the message handler
 * and the skin manager with its factory, and put it back or clear it before they end. The manager
 * is a fake that logs its calls, which lets the order of requests be compared as text.
 */
#include "skinning/SkinData.h"

#include <gtest/gtest.h>

#include "SkinTestUtil.h"
#include "platform/tests/TempDir.h"
#include "skinning/SkinMessage.h"
#include "skinning/SkinRead.h"
#include "skinning/SkinStore.h"
#include "skinning/tools/SkinPack.h"

using namespace skinning;
using skintest::BmpFile;
using Rows = std::vector<std::string>;

namespace {

// Gives h rows of w equal letters; BmpFile turns the rows into a bitmap file in which each letter
// stands for a colour.
Rows Solid(int w, int h, char c) {
  return Rows(static_cast<size_t>(h), std::string(static_cast<size_t>(w), c));
}

pack::Bytes B(const std::string& s) {
  return pack::Bytes(s.begin(), s.end());
}

// Packs the ini first, then the bitmaps, then the extra members. The order matters for duplicates:
// an extra member named like a bitmap stands behind it, which FailedLoadsKeepTheSkin uses to show
// which of the two is read.
pack::Bytes Archive(const std::string& ini,
                    const std::vector<std::pair<std::string, Rows>>& bitmaps,
                    const std::vector<pack::Member>& extra = {}) {
  std::vector<pack::Member> members{{"skin.ini", B(ini)}};
  for (const auto& [name, rows] : bitmaps) members.push_back({name, B(BmpFile(rows))});
  members.insert(members.end(), extra.begin(), extra.end());
  return pack::PackArchive(pack::BuildContainer(members));
}

platform::TMemoryStream Stream(const pack::Bytes& b) {
  platform::TMemoryStream s;
  s.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
  // Writing leaves the position at the end; without the rewind a reader would find nothing.
  s.SetPosition(0);
  return s;
}

// Many entries are odd on purpose: numbers with too few or too many parts, a frame count of 0 or
// -3, an empty image key, a colour section without a colour. ButtonGone and ButtonShown share
// Action=-1, and Visibility=0 is what keeps the second one in the list.
const char* kIni = R"([Personality]
Top=top.bmp
TopTopHeight=4
TopBotHeight=5
TopFrame=0
Left=side.bmp
LeftTopHeight=2
LeftStretch=7
menuBar=bar.bmp
[Colours]
ButtonFace=227, 228, 220
WindowText=227 228 220
Menu=7
Hilight=1 2
HilightText=1 2 3 4
[Buttons]
Bitmap=button.bmp
RadioButton=radio.bmp
CheckButton=check.bmp
Tile=5
NormalColour2=10 20 30
[Tab.Pane]
Image=pane.bmp
LeftWidth=7
TopHeight=3
[SunkEdge]
Image=sunk.bmp
LeftWidth=2
[ExtraImages]
Image=UPPER.BMP
[Headerbar]
Image=
[Progress.Chunk]
Image=pane.bmp
Frame=-3
[ButtonClose]
Action=0
Align=1
Xcoord=20
ButtonImage=close.bmp
[ButtonGone]
Action=-1
ButtonImage=close.bmp
[ButtonShown]
Action=-1
Visibility=0
ButtonImage=wide.bmp
[ButtonHelp]
Action=4
[ButtonMax]
Action=1
Visibility=2
Xcoord=44
Ycoord=3
[Button.Radio]
Image=x.bmp
[COLOUR1]
color=1,2,3
[Colour2]
[MDICONTROLS]
Image=mdi.bmp
)";

// The sizes carry meaning where a frame count is worked out from the picture, as for radio.bmp,
// check.bmp, close.bmp, wide.bmp and mdi.bmp. Changing one of these changes an expected count
// below.
const std::vector<std::pair<std::string, Rows>> kBitmaps = {
    {"top.bmp", Solid(9, 6, 'R')},      {"side.bmp", Solid(4, 8, 'G')},
    {"bar.bmp", Solid(8, 4, 'B')},      {"button.bmp", Solid(20, 8, 'S')},
    {"radio.bmp", Solid(104, 13, 'W')}, {"check.bmp", Solid(48, 16, 'W')},
    {"pane.bmp", Solid(12, 12, 'Y')},   {"sunk.bmp", Solid(40, 10, 'C')},
    {"close.bmp", Solid(120, 40, 'K')}, {"wide.bmp", Solid(150, 20, 'K')},
    {"mdi.bmp", Solid(48, 10, 'D')},
};

}  // namespace

TEST(SkinColor, Parse) {
  // A number that ends the text counts only as the third part: "1 2" keeps the 1 and loses the 2,
  // and "7" leaves black. Numbers after the third are ignored, and a part above 255 keeps its low
  // byte, so 300 becomes 44.
  const std::pair<const char*, TColor> cases[] = {
      {"227, 228, 220", platform::RGB(227, 228, 220)},
      {"227 228 220", platform::RGB(227, 228, 220)},
      {"7", 0},
      {"1 2", platform::RGB(1, 0, 0)},
      {"1 2 3 4", platform::RGB(1, 2, 3)},
      {"", 0},
      {"  300,2,3", platform::RGB(300 & 0xFF, 2, 3)},
      {"99999999999 5 6", platform::RGB(0, 5, 6)},  // a run that does not convert is skipped
  };
  for (auto [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseSkinColor(text), want);
  }
}

TEST(SkinData, ReadsTheDefinition) {
  TSkinData data;
  auto archive = Stream(Archive(kIni, kBitmaps));
  ASSERT_TRUE(data.ParseSkinStream(archive));
  EXPECT_FALSE(data.SkinEmpty());
  const TSkinDefinition& s = data.Skin();

  // Borders: horizontal strips take their heights as widths; a frame count
  // of 0 is read as 1; a missing image leaves an empty bitmap.
  const TDataSkinBorder& top = *s.Borders[2];
  EXPECT_EQ(top.LeftWidth, 4);
  EXPECT_EQ(top.RightWidth, 5);
  EXPECT_EQ(top.Frame, 1);
  EXPECT_EQ(top.Trans, 1);
  EXPECT_EQ(top.Bitmap.Width(), 9);
  const TDataSkinBorder& left = *s.Borders[0];
  EXPECT_EQ(left.TopHeight, 2);
  // LeftStretch=7 is read as 1, while Tile=5 under [Buttons] is read as 0 further down: the two
  // keys treat values above 1 differently.
  EXPECT_EQ(left.Tile, 1);
  EXPECT_TRUE(s.Borders[1]->Bitmap.Empty());

  // Colours.
  EXPECT_EQ(s.Colors[csButtonFace], platform::RGB(227, 228, 220));
  EXPECT_EQ(s.Colors[csWindowText], platform::RGB(227, 228, 220));
  // kIni gives no menu bar colour, so it follows ButtonFace. ColorSet stays false, which keeps a
  // borrowed colour apart from one the skin has set.
  EXPECT_EQ(s.Colors[csMenubar], s.Colors[csButtonFace]);
  EXPECT_FALSE(s.ColorSet[csMenubar]);
  EXPECT_EQ(s.Colors[csMenu], 0);
  EXPECT_EQ(s.Colors[csHilight], platform::RGB(1, 0, 0));
  EXPECT_EQ(s.Colors[csHilightText], platform::RGB(1, 2, 3));
  // Not named in kIni, so this is the default.
  EXPECT_EQ(s.Colors[csButtonText], static_cast<TColor>(0xFF000012));
  // TColor keeps red in the low byte: 0x0000FF is the red of top.bmp, not blue.
  EXPECT_EQ(s.Colors[csFrameColor], 0x0000FF);  // a pixel of the top border
  // [Colour2] has no color key but still takes its place in the list, with a default value.
  EXPECT_EQ(s.ColorList,
            (std::vector<TColor>{platform::RGB(1, 2, 3), static_cast<TColor>(0xFF000008)}));

  // Buttons: radio frames from the strip's width, at least 4; Tile above 1 is 0.
  EXPECT_EQ(s.Buttons->Frame, 5);
  // 104 / 13 gives 8 radio frames. For the check boxes 48 / 16 gives 3, which is raised to 4.
  EXPECT_EQ(s.Buttons->RadioButtonFrame, 8);
  EXPECT_EQ(s.Buttons->CheckButtonFrame, 4);
  EXPECT_EQ(s.Buttons->Tile, 0);
  EXPECT_TRUE(s.Buttons->HasNormalColour2);
  EXPECT_EQ(s.Buttons->NormalColour2, platform::RGB(10, 20, 30));
  EXPECT_FALSE(s.Buttons->HasPressedColour2);

  // Objects: margins of the tab pane stop at 4; an upper-case extension or an
  // empty image key gives no image or no object; a negative frame count is 1.
  ASSERT_NE(s.TabPane, nullptr);
  EXPECT_EQ(s.TabPane->LeftWidth, 4);
  EXPECT_EQ(s.TabPane->TopHeight, 3);
  ASSERT_NE(s.ExtraImages, nullptr);
  EXPECT_TRUE(s.ExtraImages->Bitmap.Empty());
  EXPECT_EQ(s.Headerbar, nullptr);
  EXPECT_EQ(s.ProgressChunk->Frame, 1);
  // The menu bar's image key stands in [Personality], and the object is found under that section's
  // name. kIni sets neither its frame count nor its margin, so the next two values are defaults.
  EXPECT_EQ(s.Find("Personality"), s.MenuBar.get());
  EXPECT_EQ(s.MenuBar->Frame, 2);
  EXPECT_EQ(s.MenuBar->LeftWidth, 1);

  // SunkEdge without ComboButton: no strip, no arrow image.
  EXPECT_EQ(s.SunkEdge->Bitmap.Width(), 40);
  EXPECT_EQ(s.ComboButton, nullptr);
  ASSERT_NE(s.ComboxArrow, nullptr);
  EXPECT_TRUE(s.ComboxArrow->Bitmap.Empty());

  // The built-in track images.
  EXPECT_EQ(s.Track->Bitmap.Width(), 16);
  EXPECT_EQ(s.Track->Frame, 1);
  EXPECT_EQ(s.TrackVert->Bitmap.Height(), 16);
  EXPECT_EQ(s.Toolbar->Bitmap.Height(), 40);
}

TEST(SkinData, CaptionButtons) {
  TSkinData data;
  auto archive = Stream(Archive(kIni, kBitmaps));
  ASSERT_TRUE(data.ParseSkinStream(archive));
  const auto& b = data.Skin().SysButtons;
  // Four buttons come from the ini: ButtonClose, ButtonShown, ButtonHelp and ButtonMax. ButtonGone
  // is dropped, and [MDICONTROLS] adds three at the end.
  ASSERT_EQ(b.size(), 4u + 3u);
  EXPECT_EQ(b[0]->Name, "BUTTONCLOSE");
  EXPECT_EQ(b[0]->Frame, 3);  // 120 x 40: no wider than 3.8 to 1
  EXPECT_EQ(b[1]->Name, "BUTTONSHOWN");
  // 150 / 20 is 7.5 to 1, above the limit, so the strip counts as six frames instead of three.
  EXPECT_EQ(b[1]->Frame, 6);  // 150 x 20
  EXPECT_EQ(b[1]->Visibility1, -1);
  EXPECT_EQ(b[2]->Name, "BUTTONHELP");
  // The order of sections in kIni matters: ButtonMax stands below ButtonHelp, so its Xcoord of 44
  // is not known yet when the help button is read.
  EXPECT_EQ(b[2]->Xcoord, 0);  // no maximize button before it
  EXPECT_EQ(b[3]->Xcoord, 44);
  // One strip is cut into three buttons of four frames each, 4 pixels to a frame. Their actions
  // are 7, 8 and 9, and their Xcoord values run down: 24, 16, 8.
  for (int i = 0; i < 3; ++i) {
    const TDataSkinSysButton& mdi = *b[4 + static_cast<size_t>(i)];
    EXPECT_EQ(mdi.Action, 7 + i);
    EXPECT_EQ(mdi.Frame, 4);
    EXPECT_EQ(mdi.Bitmap.Width(), 16);  // 48 / 12 x 4
    EXPECT_EQ(mdi.Xcoord, 8 * (3 - i));
  }
}

TEST(SkinData, ComboImages) {
  // With both sections present the two pictures are combined. The margin on the arrow's side grows
  // from the ini's 1 or 2 to ScrollArrowWidth + 4, so that it covers the arrow, and the arrow
  // picture gets 68 / 4 = 17 pixels a frame.
  const char* ini =
      "[SunkEdge]\nImage=sunk.bmp\nLeftWidth=2\nTopHeight=2\nRightWidth=2\nBottomHeight=2\n"
      "[ComboButton]\nImage=combo.bmp\nLeftWidth=1\nRightWidth=1\n";
  TSkinData data;
  auto archive =
      Stream(Archive(ini, {{"sunk.bmp", Solid(40, 10, 'C')}, {"combo.bmp", Solid(40, 10, 'G')}}));
  ASSERT_TRUE(data.ParseSkinStream(archive));
  const TSkinDefinition& s = data.Skin();
  EXPECT_EQ(s.ComboButton->Style, 2);
  EXPECT_EQ(s.ComboButton->Bitmap.Width(), 200);
  EXPECT_EQ(s.ComboButton->RightWidth, ScrollArrowWidth + 4);
  EXPECT_EQ(s.ComboButton->Bitmap2.Width(), 40);  // the mirror of the image read
  EXPECT_EQ(s.SunkEdge->LeftWidth, ScrollArrowWidth + 4);
  EXPECT_EQ(s.SunkEdge->Bitmap.Width(), 200);
  EXPECT_EQ(s.ComboxArrow->Bitmap.Width(), 68);
  EXPECT_EQ(s.ComboxArrow->Frame, 4);
  // The edit area is see-through, the arrow is on the right and mirrored on the left.
  platform::TBitmap& combo = const_cast<platform::TBitmap&>(s.ComboButton->Bitmap);
  // 0xFF00FF is the magenta that marks see-through pixels. Canvas() is used here just to read, so
  // the cast above does not alter the skin.
  EXPECT_EQ(combo.Canvas().Pixel(10, 10), 0xFF00FF);
  EXPECT_EQ(combo.Canvas().Pixel(45, 10), 0x00FF00);
  platform::TBitmap& sunk = const_cast<platform::TBitmap&>(s.SunkEdge->Bitmap);
  EXPECT_EQ(sunk.Canvas().Pixel(4, 10), 0x00FF00);
}

TEST(SkinData, FailedLoadsKeepTheSkin) {
  TSkinStore store;
  // The order of the calls below fixes the store indexes: 0 is good, 1 has a duplicate member, 2
  // has a broken bitmap, 3 is cut short and 4 has an unknown format code.
  auto add = [&](const pack::Bytes& bytes) {
    auto& item = store.Store().Add();
    item.Data().WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  };
  add(Archive(kIni, kBitmaps));
  add(Archive(kIni, kBitmaps,
              {{"sunk.bmp", B("BM but not a bitmap")}}));  // replaces nothing: first wins
  {
    std::vector<pack::Member> members{{"skin.ini", B("[SunkEdge]\nImage=bad.bmp\n")},
                                      {"bad.bmp", B("BMxxxx")}};
    add(pack::PackArchive(pack::BuildContainer(members)));
  }
  {
    pack::Bytes cut = Archive(kIni, kBitmaps);
    cut.resize(cut.size() / 2);
    add(cut);
  }
  add(pack::PackArchive(pack::BuildContainer({{"skin.ini", B("")}}, 12345)));

  std::vector<std::string> messages;
  auto old = SetSkinMessageHandler([&](const std::string& m) { messages.push_back(m); });
  TSkinData data;
  // The store holds five items, so 5 is one past the last. That index is passed over quietly,
  // while -1 raises.
  data.LoadSkinFromStore(store, 5);  // at the count: ignored
  EXPECT_TRUE(data.SkinEmpty());
  EXPECT_THROW(data.LoadSkinFromStore(store, -1), platform::EListError);
  data.LoadSkinFromStore(store, 0);
  ASSERT_FALSE(data.SkinEmpty());
  // The address of the definition and the size of the stream serve as a fingerprint: a failed load
  // must neither swap the definition nor leave its own bytes in the stream.
  const TSkinDefinition* loaded = &data.Skin();
  const int64_t streamSize = data.SkinStream().Size();

  struct Case {
    const char* name;
    int index;
    bool raises;
  };
  const Case cases[] = {
      {"bitmap member that is no bitmap", 2, true},
      {"archive cut short", 3, true},
      {"unknown format code", 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.raises) {
      EXPECT_THROW(data.LoadSkinFromStore(store, c.index), platform::Exception);
    } else {
      data.LoadSkinFromStore(store, c.index);
    }
    EXPECT_EQ(&data.Skin(), loaded);
    EXPECT_FALSE(data.SkinEmpty());
    EXPECT_EQ(data.SkinStream().Size(), streamSize);
  }
  // One message in total: the unknown format code is reported and not raised, and the two raising
  // cases report nothing here.
  EXPECT_EQ(messages, (std::vector<std::string>{TSkinReader::OlderSkinMessage}));
  // The handler refers to the local messages, so it has to be replaced before that vector goes out
  // of scope.
  SetSkinMessageHandler(old);
  // Item 1 loads although its second sunk.bmp is no bitmap, which shows that the first member of a
  // name is the one used. The new address proves that a fresh definition has taken over.
  data.LoadSkinFromStore(store, 1);
  EXPECT_NE(&data.Skin(), loaded);
}

namespace {
// Writes each call that changes something to a log owned by the test. The manager must therefore
// be destroyed before the log is.
struct FakeManager : TSkinManagerLink {
  std::vector<std::string>* log;
  int state = 0;
  explicit FakeManager(std::vector<std::string>* l) : log(l) {}
  void AddSkinData(TSkinData*) override { log->push_back("add"); }
  void RemoveSkinData(TSkinData*) override { log->push_back("remove"); }
  void SetCurrentSkinData(TSkinData*) override { log->push_back("current"); }
  void SkinChanged(TSkinData*) override { log->push_back("changed"); }
  void Request(int action, int delay) override {
    log->push_back("request " + std::to_string(action) + " " + std::to_string(delay));
  }
  int State() const override { return state; }
  void SetState(int s) override {
    state = s;
    log->push_back("state " + std::to_string(s));
  }
  void SetOn(bool) override { log->push_back("on"); }
  void InstallHook() override { log->push_back("hook"); }
};
using Log = std::vector<std::string>;
}  // namespace

TEST(SkinData, ActiveWithoutAndWithManager) {
  // Starts without a manager or a way to make one, whatever ran earlier in the process.
  DestroySkinManager();
  SetSkinManagerFactory(nullptr);
  TSkinStore store;
  pack::Bytes bytes = Archive(kIni, kBitmaps);
  store.Store().Add().Data().WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));

  TSkinData data;
  data.SetActive(true);  // no skin yet: stored, nothing asked
  EXPECT_TRUE(data.Active());
  EXPECT_EQ(data.PendingRequest(), 0);
  data.SetActive(false);
  // Switching off leaves a request even with no skin loaded; the later switch on replaces it,
  // since one pending request is held at a time.
  EXPECT_EQ(data.PendingRequest(), srSkinOff);
  data.LoadSkinFromStore(store, 0);
  data.SetActive(true);
  EXPECT_EQ(data.PendingRequest(), srSkinOn);  // kept until a manager exists

  Log log;
  SetSkinManagerFactory([&] { return std::make_unique<FakeManager>(&log); });
  // Loaded gets a manager from the factory, registers with it and hands over the held request,
  // which clears PendingRequest. The hook follows, and then srSkinOn is asked once more.
  data.Loaded();
  EXPECT_EQ(log, (Log{"add", "request 1 250", "hook", "request 1 250"}));
  EXPECT_EQ(data.PendingRequest(), 0);
  EXPECT_EQ(data.SkinControls() & Bit(xcMenuItem), 0u);
  EXPECT_NE(data.SkinControls() & Bit(xcSystemMenu), 0u);

  log.clear();
  data.SetActive(false);
  data.SetActive(true);
  EXPECT_EQ(log, (Log{"current", "request 2 250", "current", "request 1 250", "state 1"}));
  log.clear();
  data.LoadSkinFromStore(store, 0);  // the windows read it, and running, a re-skin is asked
  EXPECT_EQ(log, (Log{"changed", "current", "request 3 250"}));

  // While the form is read, switching on is only noted, also with a skin
  // that could be shown at once.
  TSkinData reading;
  reading.LoadSkinFromStore(store, 0);
  log.clear();
  reading.BeginLoading();
  reading.SetActive(true);
  EXPECT_TRUE(reading.Active());
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(reading.PendingRequest(), 0);

  log.clear();
  TSkinData loading;
  loading.BeginLoading();
  loading.SetActive(true);
  EXPECT_TRUE(log.empty());
  loading.Loaded();  // Active without a parsed skin turns back off
  EXPECT_FALSE(loading.Active());
  // Taking out the main menu makes Loaded drop the system menu as well; above, with the default
  // controls, it stayed set.
  loading.SetSkinControls(DefaultSkinControls & ~Bit(xcMainMenu));
  loading.Loaded();
  EXPECT_EQ(loading.SkinControls() & Bit(xcSystemMenu), 0u);
  // The factory holds a reference to the local log, so both it and the manager have to go before
  // the test returns.
  DestroySkinManager();
  SetSkinManagerFactory(nullptr);
}

TEST(SkinData, StoredSkinStreamAndDefaults) {
  TSkinData data;
  EXPECT_EQ(data.Skin3rd().Count(), 118);
  EXPECT_EQ(data.Skin3rd().Strings(0), "TCategoryButtons=scrollbar");
  EXPECT_EQ(data.Skin3rd().Strings(117), "TOVCDBNUMERICFIELD=Edit");
  // 0x1FFFFB has the low 21 bits set except bit 2.
  EXPECT_EQ(data.SkinControls(), 0x1FFFFBu);
  EXPECT_EQ(data.Options(), 0x48u);
  EXPECT_EQ(data.DisableTag(), 99);

  // The form stream is a four-byte length followed by that many bytes of archive. A length of 0
  // means no skin and must not raise.
  platform::TMemoryStream zero;
  const int32_t nothing = 0;
  zero.WriteBuffer(&nothing, 4);
  zero.SetPosition(0);
  data.ReadSkinStream(zero);
  EXPECT_TRUE(data.SkinEmpty());
  EXPECT_EQ(data.SkinStream().Size(), 0);

  pack::Bytes bytes = Archive(kIni, kBitmaps);
  platform::TMemoryStream form;
  const int32_t n = static_cast<int32_t>(bytes.size());
  form.WriteBuffer(&n, 4);
  form.WriteBuffer(bytes.data(), n);
  form.SetPosition(0);
  data.ReadSkinStream(form);
  EXPECT_FALSE(data.SkinEmpty());
  platform::TMemoryStream written;
  data.WriteSkinStream(written);
  EXPECT_EQ(written.Size(), form.Size());

  platform::TMemoryStream lying;
  // Claims 1 GiB with no byte behind it; the read has to fail with an exception and not return a
  // half-filled skin.
  const int32_t big = 1 << 30;
  lying.WriteBuffer(&big, 4);
  lying.SetPosition(0);
  EXPECT_THROW(data.ReadSkinStream(lying), platform::EReadError);

  // Without a handler this window class is refused, turning true into false. With OnFormSkin set,
  // the handler's answer is the one that comes back.
  bool doSkin = true;
  data.DoFormSkin(0, "SysMonthCal32", doSkin);
  EXPECT_FALSE(doSkin);
  data.OnFormSkin = [](TSkinData*, const std::string&, bool& d) { d = true; };
  data.DoFormSkin(0, "SysMonthCal32", doSkin);
  EXPECT_TRUE(doSkin);
}

TEST(SkinData, SkinFile) {
  platform::testing::TempDir temp;
  const std::string folder = temp.Path();
  const std::string path = folder + "/flat.skn";
  pack::Bytes bytes = Archive(kIni, kBitmaps);
  platform::TMemoryStream file = Stream(bytes);
  file.SaveToFile(path);

  TSkinData data;
  // A missing file does not raise: the name is kept and the skin stays empty. Setting a name that
  // exists loads the skin at once.
  data.SetSkinFile(folder + "/missing.skn");
  EXPECT_EQ(data.SkinFile(), folder + "/missing.skn");
  EXPECT_TRUE(data.SkinEmpty());
  data.SetSkinFile(path);
  EXPECT_FALSE(data.SkinEmpty());
  EXPECT_EQ(data.SkinStream().Size(), static_cast<int64_t>(bytes.size()));
}
