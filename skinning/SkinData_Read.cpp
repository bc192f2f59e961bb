// Reading a skin definition: the ini sections and keys in their fixed order,
// the bitmaps they name, and the images derived from them.
#include <algorithm>

#include "platform/SysUtils.h"
#include "skinning/ImgUtil.h"
#include "skinning/SkinData.h"
#include "skinning/SkinForm_Draw.h"
#include "skinning/SkinIni.h"
#include "skinning/SkinRead.h"

namespace skinning {

using platform::TMemoryStream;
using platform::UpperCase;

// Title, Buttons and the four Borders exist from construction, because their readers dereference
// them without a null test. The other objects stay null until their section is read or a
// substitute is made, so code using those must test first.
TSkinDefinition::TSkinDefinition()
    : Title(std::make_unique<TDataSkinTitle>("Title")),
      Buttons(std::make_unique<TDataSkinButton>("Buttons")) {
  // The order is the index order of Borders: 0 and 1 are the side strips that ReadBorders treats
  // differently, and 2 is the top one that GetTopBorderColor samples. The names also serve as ini
  // key prefixes, so "Left" leads to the key "LeftTopHeight".
  const char* names[4] = {"Left", "Right", "Top", "Bottom"};
  for (int i = 0; i < 4; ++i)
    Borders[static_cast<size_t>(i)] = std::make_unique<TDataSkinBorder>(names[i]);
}

// The table is rebuilt on every call from the current pointers, so it stays right after a slot is
// replaced. The caller gets a borrowed pointer that lives as long as this definition. SysButtons
// are not in the table and have to be searched separately.
TDataSkinObject* TSkinDefinition::Find(const std::string& section) const {
  const std::pair<const char*, TDataSkinObject*> table[] = {
      {"Title", Title.get()},
      {"Buttons", Buttons.get()},
      {"Tabs", Tabs.get()},
      {"UpDown.Horz", UpDownHorz.get()},
      {"UpDown.Vert", UpDownVert.get()},
      {"SunkEdge", SunkEdge.get()},
      {"ExtraImages", ExtraImages.get()},
      {"ComboButton", ComboButton.get()},
      {"ComboxArrow", ComboxArrow.get()},
      {"GroupBoxEdge", GroupBoxEdge.get()},
      {"Toolbar", Toolbar.get()},
      {"ToolBars", ToolBars.get()},
      {"Progress", Progress.get()},
      {"Progress.Chunk", ProgressChunk.get()},
      {"GroupBox", GroupBox.get()},
      {"StatusBarEdges", StatusBarEdges.get()},
      {"Tab.Pane", TabPane.get()},
      {"Headerbar", Headerbar.get()},
      {"Personality", MenuBar.get()},
      {"MenuItem", MenuItem.get()},
      {"MenuBackground", MenuBackground.get()},
      {"Scrollbar", Scrollbar.get()},
      {"HorzScroll", HorzScroll.get()},
      {"VertScroll", VertScroll.get()},
      {"HorzScrollThumb", HorzScrollThumb.get()},
      {"VertScrollThumb", VertScrollThumb.get()},
      {"Trackbar.ThumbHorz", TrackbarThumbHorz.get()},
      {"Trackbar.ThumbVert", TrackbarThumbVert.get()},
      {"Trackbar.ThumbLeft", TrackbarThumbLeft.get()},
      {"Trackbar.ThumbRight", TrackbarThumbRight.get()},
      {"Trackbar.ThumbUp", TrackbarThumbUp.get()},
      {"Trackbar.ThumbDown", TrackbarThumbDown.get()},
      {"Track", Track.get()},
      {"TRACKVERT", TrackVert.get()},
      {"Left", Borders[0].get()},
      {"Right", Borders[1].get()},
      {"Top", Borders[2].get()},
      {"Bottom", Borders[3].get()},
  };
  // A known section whose slot is empty returns null here, just as an unknown name does below.
  for (const auto& [name, object] : table)
    if (platform::SameText(name, section)) return object;
  return nullptr;
}

// Collects runs of digits and stores each one when a separator ends it. "255, 128, 0" stores 255
// at the comma, skips the blank because the run is empty, stores 128 at the second comma and takes
// the final 0 after the loop, giving red 255, green 128, blue 0.
TColor ParseSkinColor(const std::string& source) {
  if (source.empty()) return 0;
  const std::string text = platform::Trim(source);
  int rgb[3] = {0, 0, 0};
  int counter = 1;
  std::string run;
  auto store = [&] {
    int v = 0;
    // A run too large for an int leaves its component at 0, but the counter still moves on, so
    // later numbers keep their places. Numbers after the third are dropped.
    if (counter <= 3 && platform::TryStrToInt(run, v)) rgb[counter - 1] = v;
    ++counter;
    run.clear();
  };
  for (char ch : text) {
    if (ch >= '0' && ch <= '9') {
      run += ch;
    } else if (!run.empty()) {
      store();
    }
  }
  // Two numbers ended by separators: the unfinished run is blue.
  if (counter == 3 && !run.empty()) store();
  // Each component keeps its low eight bits, so 300 becomes 44 and is not capped at 255.
  return platform::RGB(rgb[0] & 0xFF, rgb[1] & 0xFF, rgb[2] & 0xFF);
}

// The match on "TRACKVERT" is exact; any other name yields the horizontal image. Each character of
// a row string is one pixel, so the row tables must agree with w and h.
void LoadBuiltinSkinBitmap(TBitmap& bitmap, const std::string& name) {
  static const char* const track[] = {"88777777777777FF", "88FFFFFFFFFFFFFF", "78FFFFFFFFFFFFFF",
                                      "88FFFFFFFFFFFFFF"};
  static const char* const trackVert[] = {"8878", "8888", "7FFF", "7FFF", "7FFF", "7FFF",
                                          "7FFF", "7FFF", "7FFF", "7FFF", "7FFF", "7FFF",
                                          "7FFF", "7FFF", "FFFF", "FFFF"};
  const bool vertical = name == "TRACKVERT";
  const char* const* rows = vertical ? trackVert : track;
  const int w = vertical ? 4 : 16, h = vertical ? 16 : 4;
  bitmap.SetPixelFormat(platform::pf24bit);
  bitmap.SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = bitmap.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      const char c = rows[y][x];
      // All three channels get the same value, so the pixel is a grey and the byte order within it
      // does not matter.
      const uint8_t v = c == '7' ? 0x80 : c == '8' ? 0xC0 : 0xFF;
      p[3 * x] = p[3 * x + 1] = p[3 * x + 2] = v;
    }
  }
}

namespace {

// Tells a missing key from a colour: ParseSkinColor turns empty text into 0, which is black, so
// the default has to be chosen before parsing.
TColor ColorOrDefault(const std::string& text, TColor def) {
  return text.empty() ? def : ParseSkinColor(text);
}

// One pass of reading: the archive, the ini and the definition being built.
class SkinReading {
 public:
  // Keeps references only, so the reader, the ini and the definition must outlive this object.
  // ReadSkin uses it as a temporary for a single Run.
  SkinReading(TSkinReader& reader, const TQuickIni& ini, TSkinDefinition& d)
      : reader_(reader), ini_(ini), d_(d) {}

  void Run();

 private:
  std::string Str(const std::string& s, const std::string& k, const std::string& def = "") {
    return ini_.ReadString(s, k, def);
  }
  int Int(const std::string& s, const std::string& k, int def) {
    return ini_.ReadInteger(s, k, def);
  }
  void LoadSkinBitmap(TBitmap& bitmap, const std::string& fileName);
  void ReadColourKeys(TDataSkinObject& o, const std::string& s);
  void ReadMargins(TDataSkinObject& o, const std::string& s);
  void ReadBorders();
  void ReadSystemColor(int index, const std::string& key, TColor def);
  void ReadColours();
  void ReadSysButtons();
  void ReadMDIButtons(size_t count);
  void ReadButtons();
  void ReadTitle(const std::string& s);
  void ReadRGBColor(const std::string& s, const std::string& prefix, TColor& color);
  template <typename T>
  T* ReadSkinObject(std::unique_ptr<T>& slot, const std::string& s, bool withFrame = true);
  void ReadSkinBorder(std::unique_ptr<TDataSkinBorder>& slot, const std::string& s,
                      const std::string& secondKey);
  void ReadBitmapBorder(std::unique_ptr<TDataSkinBorder>& slot, const std::string& s);
  void ReadBoxLabel(const std::string& s);
  void ReadMenuBar(const std::string& s);
  void SetFrameCounts();
  void MakeComboImages();
  void MakeComboArrow();
  void MakeToolbarBack();
  TColor GetTopBorderColor();

  TSkinReader& reader_;
  const TQuickIni& ini_;
  TSkinDefinition& d_;
  // Scratch list, refilled from the ini by ReadColours and by ReadSysButtons.
  std::vector<std::string> sections_;
  // Scratch stream for the archive member being loaded; each bitmap load that reaches the archive
  // reuses it.
  TMemoryStream member_;
};

// Fills the bitmap from the archive member of that name, or clears it when there is no usable
// member. An exception from damaged image data is not caught here and ends the whole reading.
void SkinReading::LoadSkinBitmap(TBitmap& bitmap, const std::string& fileName) {
  // Names may carry a folder written either way.
  const size_t slash = fileName.find_last_of("/\\");
  // Archive members are asked for by bare file name: "blue\Button.bmp" is looked up as
  // "Button.bmp".
  const std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  const size_t dot = name.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  // The extension is compared exactly, in lower case. An empty file name, as from a missing ini
  // key, also ends here with a cleared bitmap.
  if (name.empty() || ext != ".bmp") {
    bitmap.Assign(nullptr);
    return;
  }
  reader_.GetMember(name, member_);
  if (member_.Size() > 0) {
    bitmap.LoadFromStream(member_);
  } else {
    bitmap.Assign(nullptr);
  }
}

// The first three colours are plain integers with -1 for not given, while the three ending in 2
// are red, green, blue text. The latter fall back to the button text colour, so ReadColours must
// have run before.
void SkinReading::ReadColourKeys(TDataSkinObject& o, const std::string& s) {
  o.NormalColour = Int(s, "NormalColour", -1);
  o.MouseOverColour = Int(s, "MouseOverColour", -1);
  o.PressedColour = Int(s, "PressedColour", -1);
  const TColor text = d_.Colors[csButtonText];
  o.NormalColour2 = ColorOrDefault(Str(s, "NormalColour2"), text);
  o.MouseOverColour2 = ColorOrDefault(Str(s, "MouseOverColour2"), text);
  o.PressedColour2 = ColorOrDefault(Str(s, "PressedColour2"), text);
}

void SkinReading::ReadMargins(TDataSkinObject& o, const std::string& s) {
  o.LeftWidth = Int(s, "LeftWidth", 0);
  o.RightWidth = Int(s, "RightWidth", 0);
  o.TopHeight = Int(s, "TopHeight", 0);
  o.BottomHeight = Int(s, "BottomHeight", 0);
}

// The four borders share the "Personality" section and differ by key prefix. The TopHeight and
// BotHeight keys give the two fixed ends of a strip, whichever way it runs: "LeftTopHeight" = 20
// sets the TopHeight of the left border, but "TopTopHeight" = 20 sets the LeftWidth of the top
// border.
void SkinReading::ReadBorders() {
  const std::string s = "Personality";
  for (int i = 0; i < 4; ++i) {
    TDataSkinBorder& b = *d_.Borders[static_cast<size_t>(i)];
    const std::string& n = b.Name;
    const int first = Int(s, n + "TopHeight", 0), second = Int(s, n + "BotHeight", 0);
    if (i < 2) {  // the side strips run down
      b.TopHeight = first;
      b.BottomHeight = second;
      b.LeftWidth = b.RightWidth = 0;
    } else {
      b.LeftWidth = first;
      b.RightWidth = second;
      b.TopHeight = b.BottomHeight = 0;
    }
    b.Frame = Int(s, n + "Frame", 1);
    // The Stretch key lands in Tile, where 1 means tiling, and that is also the default. Values
    // above 1 count as 1 here, whereas ReadSkinObject and ReadButtons turn them into 0.
    b.Tile = std::min(Int(s, n + "Stretch", 1), 1);
    b.Trans = Int(s, n + "Trans", 1);
    LoadSkinBitmap(b.Bitmap, Str(s, n));
  }
}

// ColorSet records whether the skin itself gave the colour, which the value alone cannot show when
// it equals the default.
void SkinReading::ReadSystemColor(int index, const std::string& key, TColor def) {
  const std::string value = Str("Colours", key);
  d_.ColorSet[static_cast<size_t>(index)] = !value.empty();
  d_.Colors[static_cast<size_t>(index)] = value.empty() ? def : ParseSkinColor(value);
}

// Defaults are stored as system colour codes, not as RGB values, so code that needs real channels
// must pass a slot through ColorToRGB first, as MakeToolbarBack does. The frame colour is not read
// here; Run derives it at the end.
void SkinReading::ReadColours() {
  auto sys = [](uint32_t v) { return static_cast<TColor>(v); };
  ReadSystemColor(csWindowText, "WindowText", sys(0xFF000008));
  ReadSystemColor(csButtonFace, "ButtonFace", sys(0xFF00000F));
  ReadSystemColor(csScrollbar, "Scrollbar", sys(0xFF000000));
  ReadSystemColor(csHilightText, "HilightText", sys(0xFF00000E));
  ReadSystemColor(csHilight, "Hilight", sys(0xFF00000D));
  // Menubar defaults to the button face, so ButtonFace must be read before this line.
  ReadSystemColor(csMenubar, "Menubar", d_.Colors[csButtonFace]);
  ReadSystemColor(csMenu, "Menu", sys(0xFF000004));
  ReadSystemColor(csMenuText, "MenuText", sys(0xFF000007));
  ReadSystemColor(csButtonText, "ButtonText", sys(0xFF000012));
  ReadSystemColor(csButtonHilight, "ButtonHilight", sys(0xFF000014));
  ReadSystemColor(csButtonlight, "Buttonlight", sys(0xFF000014));
  ReadSystemColor(csButtonShadow, "ButtonShadow", sys(0xFF000010));
  ReadSystemColor(csButtonDkShadow, "ButtonDkShadow", sys(0xFF000015));
  ReadSystemColor(csMenuBarText, "MenuBarText", sys(0xFF000007));
  ReadSystemColor(csTitleTextActive, "TitleTextActive", sys(0xFF000009));
  ReadSystemColor(csTitleTextNoActive, "TitleTextNoActive", sys(0xFF000013));

  ini_.ReadSections(sections_);
  d_.ColorList.clear();
  for (const std::string& name : sections_) {
    const std::string up = UpperCase(name);
    // Sections such as "Colour1" each add one entry in ini order; "Colours" itself holds the named
    // slots read above and is left out.
    if (up.rfind("COLOUR", 0) == 0 && up != "COLOURS")
      d_.ColorList.push_back(ColorOrDefault(Str(name, "color"), static_cast<TColor>(0xFF000008)));
  }
}

// Builds one object per caption button section in ini order, then appends three MDI buttons.
// Sections are filtered first, then read.
void SkinReading::ReadSysButtons() {
  ini_.ReadSections(sections_);
  std::vector<std::string> kept;
  for (const std::string& name : sections_) {
    const std::string up = UpperCase(name);
    // The name must begin with BUTTON, but the bare word, the push button section and the radio
    // and check box sections describe other controls and are skipped.
    if (up == "BUTTONS" || up == "BUTTON.RADIO" || up == "BUTTON.CHECKBOX" || up == "BUTTON" ||
        up.rfind("BUTTON", 0) != 0)
      continue;
    // A section with Action -1 is kept only if it says Visibility 0 outright: the default of -1
    // used here makes a missing key drop it, while the later read defaults to 0.
    if (Int(name, "Action", 0) == -1 && Int(name, "Visibility", -1) != 0) continue;
    kept.push_back(name);
  }
  d_.SysButtons.clear();
  int rememberedX = 0, rememberedY = 0;
  for (const std::string& name : kept) {
    auto b = std::make_unique<TDataSkinSysButton>(UpperCase(name));
    b->Action = Int(name, "Action", 0);
    b->Align = Int(name, "Align", 0);
    b->Xcoord = Int(name, "Xcoord", 0);
    b->Ycoord = Int(name, "Ycoord", 0);
    b->Visibility = Int(name, "Visibility", 0);
    b->Visibility1 = Int(name, "Visibility1", b->Action == -1 ? -1 : 0);
    // Buttons with Action 4 take the position of the last preceding button with Action 1 and
    // Visibility 2. This depends on the order of the ini sections; with no such button before it,
    // an Action 4 button lands at 0, 0.
    if (b->Action == 1 && b->Visibility == 2) {
      rememberedX = b->Xcoord;
      rememberedY = b->Ycoord;
    }
    if (b->Action == 4) {
      b->Xcoord = rememberedX;
      b->Ycoord = rememberedY;
    }
    b->CombineOp = Int(name, "CombineOp", -1);
    b->Frame = Int(name, "frame", 0);
    LoadSkinBitmap(b->Bitmap, Str(name, "ButtonImage"));
    // No frame count given, so it is guessed from the image shape. An image of 54 x 18 has ratio
    // 3.0 and gets 3 frames; one of 108 x 18 has ratio 6.0 and gets 6. An empty image keeps 6, and
    // the test for it also avoids dividing by a zero height.
    if (b->Frame == 0) {
      b->Frame = 6;
      if (!b->Bitmap.Empty())
        b->Frame = static_cast<double>(b->Bitmap.Width()) / b->Bitmap.Height() <= 3.8 ? 3 : 6;
      if (b->Action < 0) b->Frame = 6;
      if (b->Action == 3 || b->Action == 11) b->Bitmap.Assign(nullptr);
    }
    // A negative count from the ini would otherwise reach code that divides by it.
    b->Frame = std::max(b->Frame, 1);
    d_.SysButtons.push_back(std::move(b));
  }
  // Index of the first MDI button; ReadMDIButtons needs it to find the three added below.
  const size_t count = d_.SysButtons.size();
  // These are added even when the skin has no MDI image, so the last three entries of SysButtons
  // are the MDI ones in every case. Their bitmaps then stay empty.
  for (int action = 7; action <= 9; ++action) {
    auto b = std::make_unique<TDataSkinSysButton>("MDI" + std::to_string(action));
    b->Action = action;
    b->Align = b->Visibility = b->Visibility1 = 100;
    b->Frame = 4;
    d_.SysButtons.push_back(std::move(b));
  }
  ReadMDIButtons(count);
}

// The image holds three buttons of four frames each.
void SkinReading::ReadMDIButtons(size_t count) {
  TBitmap image;
  LoadSkinBitmap(image, Str("MDICONTROLS", "Image"));
  if (image.Empty()) return;
  // Width of one frame: 3 buttons x 4 frames = 12. A width of 195 gives 16, and the 3 columns left
  // over are ignored.
  const int a = image.Width() / 12, h = image.Height();
  for (int i = 0; i < 3; ++i) {
    TDataSkinSysButton& b = *d_.SysButtons[count + static_cast<size_t>(i)];
    b.Bitmap.SetPixelFormat(platform::pf24bit);
    b.Bitmap.SetSize(4 * a, h);
    b.Bitmap.Canvas().CopyRect({0, 0, 4 * a, h}, image.Canvas(),
                               {4 * a * i, 0, 4 * a * (i + 1), h});
    // Positions step by one frame plus 4 pixels and fall with the index: for a = 16 they are 60,
    // 40 and 20.
    b.Xcoord = (a + 4) * (3 - i);
  }
}

// The frame counts of the check and radio images may stay 0 here, which SetFrameCounts takes as a
// request to work them out from the image size.
void SkinReading::ReadButtons() {
  const std::string s = "Buttons";
  TDataSkinButton& b = *d_.Buttons;
  LoadSkinBitmap(b.Bitmap, Str(s, "Bitmap"));
  ReadMargins(b, s);
  b.Trans = Int(s, "Trans", 0);
  b.Tile = Int(s, "Tile", 0);
  if (b.Tile > 1) b.Tile = 0;
  LoadSkinBitmap(b.CheckButton, Str(s, "CheckButton"));
  LoadSkinBitmap(b.RadioButton, Str(s, "RadioButton"));
  b.NormalColour = Int(s, "NormalColour", -1);
  b.MouseOverColour = Int(s, "MouseOverColour", -1);
  b.PressedColour = Int(s, "PressedColour", -1);
  b.RadioButtonFrame = Int(s, "RadioButtonFrame", 0);
  b.CheckButtonFrame = Int(s, "CheckButtonFrame", 0);
  const TColor text = d_.Colors[csButtonText];
  // Besides the colour, records whether the skin gave it, because after the fallback to the button
  // text colour the value no longer tells.
  auto colour = [&](const char* key, TColor& c, bool& given) {
    const std::string v = Str(s, key);
    given = !v.empty();
    c = ColorOrDefault(v, text);
  };
  colour("NormalColour2", b.NormalColour2, b.HasNormalColour2);
  colour("MouseOverColour2", b.MouseOverColour2, b.HasMouseOverColour2);
  colour("PressedColour2", b.PressedColour2, b.HasPressedColour2);
}

// Changes the colour only if all three of the R, G and B keys are present and not negative.
// Otherwise the old value stays, so the caller must set a default first, as ReadTitle does with
// clNone.
void SkinReading::ReadRGBColor(const std::string& s, const std::string& prefix, TColor& color) {
  const int r = Int(s, prefix + "R", -1), g = Int(s, prefix + "G", -1),
            b = Int(s, prefix + "B", -1);
  if (r >= 0 && g >= 0 && b >= 0) color = platform::RGB(r & 0xFF, g & 0xFF, b & 0xFF);
}

void SkinReading::ReadTitle(const std::string& s) {
  TDataSkinTitle& t = *d_.Title;
  LoadSkinBitmap(t.Bitmap, Str(s, "TextBack"));
  t.LeftWidth = Int(s, "TextShift", 0);
  t.TopHeight = Int(s, "TextShiftVert", 0);
  t.RightWidth = Int(s, "TextRightClip", 0);
  t.BottomHeight = 0;
  t.TextAlignment = Int(s, "TextAlignment", 0);
  t.Textbackground = Int(s, "Textbackground", 0);
  // The font height comes from the "Fonts" section, not from the section passed in.
  t.FontHeight = Int("Fonts", "FontHeight", 14);
  t.TXTBackleft = Int(s, "TXTBackleft", 0);
  t.TXTBackRight = Int(s, "TXTBackRight", 0);
  t.ActiveTextColor = t.InActiveTextColor = platform::clNone;
  ReadRGBColor(s, "ActiveText", t.ActiveTextColor);
  ReadRGBColor(s, "InActiveText", t.InActiveTextColor);
}

// The slot is emptied first and stays null when the section has no Image key; that is how a skin
// leaves an object out. An Image key whose file cannot be found still makes an object, with an
// empty bitmap. The returned pointer is borrowed from the slot. Without withFrame, Frame stays 0
// until SetFrameCounts sets it.
template <typename T>
T* SkinReading::ReadSkinObject(std::unique_ptr<T>& slot, const std::string& s, bool withFrame) {
  slot.reset();
  const std::string image = Str(s, "Image");
  if (image.empty()) return nullptr;
  slot = std::make_unique<T>(s);
  T& o = *slot;
  LoadSkinBitmap(o.Bitmap, image);
  o.Style = Int(s, "Style", 0);
  ReadMargins(o, s);
  if (withFrame) o.Frame = Int(s, "Frame", 0);
  o.Trans = Int(s, "Trans", 0);
  o.Tile = Int(s, "Tile", 0);
  if (o.Tile > 1) o.Tile = 0;
  ReadColourKeys(o, s);
  return slot.get();
}

// The second image is optional, and Bitmap2 stays empty without it. Frame is not read, since the
// slots filled this way get fixed counts in SetFrameCounts.
void SkinReading::ReadSkinBorder(std::unique_ptr<TDataSkinBorder>& slot, const std::string& s,
                                 const std::string& secondKey) {
  if (TDataSkinBorder* b = ReadSkinObject(slot, s, false)) {
    const std::string second = Str(s, secondKey);
    if (!second.empty()) LoadSkinBitmap(b->Bitmap2, second);
  }
}

// Differs from ReadSkinObject in its image key, in treating Tile values above 1 as 1, and in
// reading no colours, which keep their initial values. Style matters later: SetFrameCounts derives
// the frame count from it.
void SkinReading::ReadBitmapBorder(std::unique_ptr<TDataSkinBorder>& slot, const std::string& s) {
  slot.reset();
  const std::string image = Str(s, "Bitmap");
  if (image.empty()) return;
  slot = std::make_unique<TDataSkinBorder>(s);
  TDataSkinBorder& b = *slot;
  LoadSkinBitmap(b.Bitmap, image);
  b.Style = Int(s, "Style", 0);
  ReadMargins(b, s);
  b.Trans = Int(s, "Trans", 0);
  b.Tile = std::min(Int(s, "Tile", 0), 1);
}

void SkinReading::ReadBoxLabel(const std::string& s) {
  if (TDataSkinBoxLabel* b = ReadSkinObject(d_.GroupBox, s, false)) {
    b->BackgroundAlignment = Int(s, "BackgroundAlignment", 0);
    b->BackgroundLeftShift = Int(s, "BackgroundLeftShift", 0);
    b->BackgroundRightShift = Int(s, "BackgroundRightShift", 0);
  }
}

// The menu bar shares its section with the borders and the title, hence the separate key names.
// Only the left and right ends are fixed, 1 pixel each by default; the height has no margins.
void SkinReading::ReadMenuBar(const std::string& s) {
  d_.MenuBar.reset();
  const std::string image = Str(s, "menuBar");
  if (image.empty()) return;
  d_.MenuBar = std::make_unique<TDataSkinObject>(s);
  TDataSkinObject& m = *d_.MenuBar;
  LoadSkinBitmap(m.Bitmap, image);
  m.TopHeight = m.BottomHeight = 0;
  m.Tile = std::min(Int(s, "TileMenu", 1), 1);
  m.LeftWidth = Int(s, "TileLeftMenu", 1);
  m.RightWidth = Int(s, "TileRightMenu", 1);
}

// Frame counts divide image widths everywhere, so none stays below 1.
void SkinReading::SetFrameCounts() {
  TDataSkinButton& b = *d_.Buttons;
  b.Frame = 5;
  // A count of 0 is estimated from the strip: frames are taken as 13 pixels wide below a height of
  // 16, else as 16 wide, with at least 4 frames. A 65 x 13 image gives 5 and a 96 x 16 image gives
  // 6. The outer max catches negative counts from the ini.
  auto strip = [](int frames, const TBitmap& image) {
    if (frames != 0) return frames;
    return std::max(4, image.Width() / (image.Height() < 16 ? 13 : 16));
  };
  b.RadioButtonFrame = std::max(1, strip(b.RadioButtonFrame, b.RadioButton));
  b.CheckButtonFrame = std::max(1, strip(b.CheckButtonFrame, b.CheckButton));
  // Overwrites whatever Frame the section gave, and skips objects the skin does not have.
  auto set = [](auto& slot, int frames) {
    if (slot) slot->Frame = frames;
  };
  set(d_.Title, 2);
  set(d_.Tabs, 5);
  set(d_.UpDownHorz, 8);
  set(d_.UpDownVert, 8);
  set(d_.SunkEdge, 4);
  set(d_.ExtraImages, 5);
  set(d_.ComboButton, 4);
  set(d_.GroupBoxEdge, 2);
  set(d_.ToolBars, 5);
  if (d_.Progress) d_.Progress->Frame = d_.Progress->Style == 0 ? 2 : 1;
  set(d_.GroupBox, 1);
  set(d_.StatusBarEdges, 3);
  set(d_.TabPane, 1);
  // The ini count is respected here, and 5 only replaces a missing or zero one.
  if (d_.Headerbar && d_.Headerbar->Frame == 0) d_.Headerbar->Frame = 5;
  set(d_.MenuBar, 2);
  set(d_.MenuItem, 5);
  set(d_.MenuBackground, 1);
  set(d_.Scrollbar, 23);
  set(d_.HorzScroll, 4);
  set(d_.VertScroll, 4);
  set(d_.HorzScrollThumb, Int("HorzScrollThumb", "FrameCount", 3));
  set(d_.VertScrollThumb, Int("VertScrollThumb", "FrameCount", 3));
  for (auto* slot : {&d_.TrackbarThumbHorz, &d_.TrackbarThumbVert, &d_.TrackbarThumbLeft,
                     &d_.TrackbarThumbRight, &d_.TrackbarThumbUp, &d_.TrackbarThumbDown})
    set(*slot, 5);
  // These objects may carry a count straight from the ini, so zero and negative values are raised
  // to 1.
  const std::initializer_list<TDataSkinObject*> asRead = {
      d_.ProgressChunk.get(),   d_.Headerbar.get(),  d_.HorzScrollThumb.get(),
      d_.VertScrollThumb.get(), d_.Track.get(),      d_.TrackVert.get(),
      d_.Borders[0].get(),      d_.Borders[1].get(), d_.Borders[2].get(),
      d_.Borders[3].get()};
  for (TDataSkinObject* o : asRead)
    if (o && o->Frame < 1) o->Frame = 1;
}

// One strip of combo-box frames shared by SunkEdge (mirrored, the arrow on
// the left) and ComboButton.
void SkinReading::MakeComboImages() {
  // Both images are needed for the combined strip. With only one of them, both slots stay as read
  // and MakeComboArrow picks another source.
  if (!d_.SunkEdge || !d_.ComboButton) return;
  TDataSkinObject& sunk = *d_.SunkEdge;
  TDataSkinBorder& combo = *d_.ComboButton;
  // a is 17 + 2 = 19, so the arrow cell spans x 31 to 50 of a frame 50 wide and 21 high. With the
  // 4 frames that SetFrameCounts gives SunkEdge, the strip is 200 wide.
  const int a = ScrollArrowWidth + 2, frames = sunk.Frame;
  const TRect arrow{50 - a, 0, 50, 21};
  TBitmap cell, strip;
  cell.SetPixelFormat(platform::pf24bit);
  cell.SetSize(50, 21);
  strip.SetPixelFormat(platform::pf24bit);
  strip.SetSize(50 * frames, 21);
  strip.Canvas().Brush().SetColor(SkinKeyColor);
  strip.Canvas().FillRect({0, 0, strip.Width(), 21});
  // The drawing helpers are given frame numbers from 1, while the copy offset counts from 0, so
  // frame n goes to x (n - 1) * 50. The cell is reused and must be refilled with the key colour
  // each time, or the previous frame would show through.
  for (int n = 1; n <= frames; ++n) {
    TCanvas& c = cell.Canvas();
    c.Brush().SetColor(SkinKeyColor);
    c.FillRect({0, 0, 50, 21});
    DrawNineGrid(c, {0, 0, 50, 21}, sunk.Bitmap, sunk.Margins(), n, frames, sunk.Trans == 1, false,
                 false);
    DrawNineGrid(c, arrow, combo.Bitmap, combo.Margins(), n, combo.Frame, true, false, false);
    if (d_.ExtraImages)
      DrawStripFrameCentered(c, arrow, d_.ExtraImages->Bitmap, n, d_.ExtraImages->Frame, true);
    // Blanks the text area, x 2 to 30 and y 2 to 18, back to the key colour so that only the edge
    // and the arrow part remain. It has to come after the drawing above.
    c.Brush().SetColor(SkinKeyColor);
    c.FillRect({2, 2, 49 - a, 18});
    strip.Canvas().CopyRect({(n - 1) * 50, 0, n * 50, 21}, c, {0, 0, 50, 21});
  }
  // Style 2 marks the combined strip, and MakeComboArrow tests for it. The right margin of 21
  // covers the whole arrow cell, so the arrow is kept out of the stretched middle.
  combo.Style = 2;
  combo.LeftWidth = 2;
  combo.TopHeight = sunk.TopHeight;
  combo.RightWidth = a + 2;
  combo.BottomHeight = sunk.BottomHeight;
  combo.Bitmap.Assign(&strip);
  combo.Frame = frames;
  // ComboButton has taken the strip before the flip and SunkEdge takes it after, so their left and
  // right margins are exchanged too. Both source images are replaced only now because the loop
  // above still draws from them.
  FlipHorizontal(strip);
  sunk.Bitmap.Assign(&strip);
  sunk.LeftWidth = a + 2;
  sunk.RightWidth = 2;
}

// Makes the arrow image from the combo button in one of two ways, or leaves it empty with one
// frame. Must follow MakeComboImages, whose strip and Style it reads.
void SkinReading::MakeComboArrow() {
  if (!d_.ComboxArrow) d_.ComboxArrow = std::make_unique<TDataSkinObject>("ComboxArrow");
  TDataSkinObject& arrow = *d_.ComboxArrow;
  // A skin without a combo button shows no arrow of an earlier skin.
  arrow.Bitmap.Assign(nullptr);
  arrow.Frame = 1;
  if (!d_.ComboButton) return;
  const TDataSkinBorder& combo = *d_.ComboButton;
  if (!d_.SunkEdge) {
    arrow.Bitmap.Assign(&combo.Bitmap);
    // The key becomes the face colour as it shows on screen.
    ReplaceMagenta(arrow.Bitmap, platform::ColorToRGB(d_.Colors[csButtonFace]));
    arrow.Frame = combo.Frame;
  } else if (combo.Style == 2) {
    // The combined strip has frames 50 wide, so w is 50 and the 17 x 17 arrow face is cut from x
    // 31 to 48 and y 2 to 19 of frame 0, then from x 81 to 98 of frame 1, and so on.
    const int frames = d_.SunkEdge->Frame, w = combo.Bitmap.Width() / frames;
    arrow.Bitmap.SetPixelFormat(platform::pf24bit);
    arrow.Bitmap.SetSize(17 * frames, 17);
    TBitmap& source = const_cast<TBitmap&>(combo.Bitmap);
    for (int i = 0; i < frames; ++i)
      arrow.Bitmap.Canvas().CopyRect({17 * i, 0, 17 * (i + 1), 17}, source.Canvas(),
                                     {w * (i + 1) - 19, 2, w * (i + 1) - 2, 19});
    arrow.Frame = frames;
  }
}

// Samples one pixel a third of the way across and a third of the way down the first frame: in a
// 300 x 60 image with 2 frames that is (100, 10). Without an image it returns the button face,
// which may still be a system colour code.
TColor SkinReading::GetTopBorderColor() {
  const TDataSkinBorder& top = *d_.Borders[2];
  if (top.Bitmap.Empty()) return d_.Colors[csButtonFace];
  TBitmap& image = const_cast<TBitmap&>(top.Bitmap);
  return image.Canvas().Pixel(image.Width() / 3, (image.Height() / std::max(1, top.Frame)) / 3);
}

void SkinReading::MakeToolbarBack() {
  const TColor face = platform::ColorToRGB(d_.Colors[csButtonFace]);
  // Both colours are resolved to RGB first, because either may be a system colour code and
  // blending needs real channels.
  const TColor frame = platform::ColorToRGB(GetTopBorderColor());
  const TColor c1 = BlendColors(face, 0xFFFFFF, 150);
  TColor c2 = BlendColors(0x808080, frame, 150);
  const int saturation = ColorSaturation(frame);
  // A strongly coloured frame tints the lower gradient colour itself instead of being mixed with
  // grey. The weight falls as saturation rises: 111 gives 2850 / 140 + 50 = 70, and 225 gives 50.
  if (saturation > 110) c2 = BlendColors(frame, 0xFFFFFF, (5625 - 25 * saturation) / 140 + 50);
  if (!d_.Toolbar) d_.Toolbar = std::make_unique<TDataSkinObject>("Toolbar");
  TBitmap& image = d_.Toolbar->Bitmap;
  image.SetPixelFormat(platform::pf24bit);
  image.SetSize(10, 40);
  GradientFillRect(image.Canvas(), {0, 0, 10, 40}, c1, c2, true);
  d_.Toolbar->Frame = 1;
}

// The order matters. Colours come before the objects that default to them, all sections before
// SetFrameCounts, and the frame counts before the combo images, which divide and loop by them. The
// toolbar and frame colour need the borders and colours.
void SkinReading::Run() {
  ReadBorders();
  ReadColours();
  ReadSysButtons();
  ReadButtons();
  ReadTitle("Personality");
  ReadBitmapBorder(d_.Progress, "Progress");
  ReadSkinObject(d_.ProgressChunk, "Progress.Chunk");
  ReadMenuBar("Personality");
  ReadSkinObject(d_.GroupBoxEdge, "GroupBoxEdge");
  ReadBoxLabel("GroupBox");
  ReadSkinBorder(d_.Tabs, "Tabs", "Border");
  ReadSkinObject(d_.StatusBarEdges, "StatusBarEdges");
  // The pane margins are capped at 4 pixels each; smaller values from the skin stay.
  if (TDataSkinObject* pane = ReadSkinObject(d_.TabPane, "Tab.Pane"))
    for (int* m : {&pane->LeftWidth, &pane->TopHeight, &pane->RightWidth, &pane->BottomHeight})
      *m = std::min(*m, 4);
  ReadSkinObject(d_.ToolBars, "ToolBars");
  ReadSkinBorder(d_.ComboButton, "ComboButton", "****");
  if (d_.ComboButton && !d_.ComboButton->Bitmap.Empty()) {
    // The mirrored copy is made now because MakeComboImages may later replace Bitmap with the
    // combined strip; Bitmap2 then still holds the plain button.
    d_.ComboButton->Bitmap2.Assign(&d_.ComboButton->Bitmap);
    d_.ComboButton->Bitmap2.SetPixelFormat(platform::pf24bit);
    FlipHorizontal(d_.ComboButton->Bitmap2);
  }
  ReadSkinObject(d_.SunkEdge, "SunkEdge");
  ReadSkinObject(d_.ExtraImages, "ExtraImages");
  ReadSkinObject(d_.Headerbar, "Headerbar");
  ReadSkinObject(d_.MenuItem, "MenuItem");
  ReadSkinObject(d_.MenuBackground, "MenuBackground");
  ReadSkinObject(d_.Scrollbar, "Scrollbar");
  ReadSkinObject(d_.HorzScroll, "HorzScroll");
  ReadSkinObject(d_.VertScroll, "VertScroll");
  ReadSkinObject(d_.HorzScrollThumb, "HorzScrollThumb");
  ReadSkinObject(d_.VertScrollThumb, "VertScrollThumb");
  ReadSkinObject(d_.TrackbarThumbHorz, "Trackbar.ThumbHorz");
  ReadSkinObject(d_.TrackbarThumbVert, "Trackbar.ThumbVert");
  ReadSkinObject(d_.TrackbarThumbLeft, "Trackbar.ThumbLeft");
  ReadSkinObject(d_.TrackbarThumbRight, "Trackbar.ThumbRight");
  ReadSkinObject(d_.TrackbarThumbUp, "Trackbar.ThumbUp");
  ReadSkinObject(d_.TrackbarThumbDown, "Trackbar.ThumbDown");
  ReadSkinBorder(d_.UpDownHorz, "UpDown.Horz", "GlyphImage");
  ReadSkinBorder(d_.UpDownVert, "UpDown.Vert", "GlyphImage");
  ReadSkinObject(d_.Track, "Track");
  ReadSkinObject(d_.TrackVert, "TRACKVERT");
  // Gives both slider tracks a built-in image when the skin has no such section or no Image key in
  // it, so neither slot is null after reading. A section naming a file that is not found keeps its
  // empty bitmap.
  for (auto [slot, name] : {std::pair{&d_.Track, "TRACK"}, std::pair{&d_.TrackVert, "TRACKVERT"}})
    if (!*slot) {
      *slot = std::make_unique<TDataSkinObject>(name);
      LoadBuiltinSkinBitmap((*slot)->Bitmap, name);
      (*slot)->LeftWidth = (*slot)->TopHeight = (*slot)->RightWidth = (*slot)->BottomHeight = 3;
      (*slot)->Tile = 0;
      (*slot)->Frame = 1;
    }
  SetFrameCounts();
  MakeComboImages();
  MakeComboArrow();
  MakeToolbarBack();
  // This slot is derived, not read, so its ColorSet flag stays false.
  d_.Colors[csFrameColor] = GetTopBorderColor();
  d_.FaceBrush.SetColor(d_.Colors[csButtonFace]);
  d_.FaceBrush.SetStyle(platform::bsSolid);
}

}  // namespace

// Builds the definition apart from any in use and hands over ownership only when it is complete.
// If reading throws, the half-built one is destroyed on the way out. The reader and the ini are
// used only during the call.
std::unique_ptr<TSkinDefinition> ReadSkin(TSkinReader& reader, const TQuickIni& ini) {
  auto definition = std::make_unique<TSkinDefinition>();
  SkinReading(reader, ini, *definition).Run();
  return definition;
}

}  // namespace skinning
