// The skin objects of a parsed skin definition: an image (usually a strip of
// equal frames side by side) with its nine-grid margins, frame count,
// transparency and colours, and the colour slots. Painters name objects by
// their ini section and colour slots by their ini key.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/Graphics.h"

namespace skinning {

using platform::TBitmap;
using platform::TColor;

class TDataSkinObject {
 public:
  explicit TDataSkinObject(std::string name) : Name(std::move(name)) {}
  virtual ~TDataSkinObject() = default;
  TDataSkinObject(const TDataSkinObject&) = delete;
  TDataSkinObject& operator=(const TDataSkinObject&) = delete;

  int LeftWidth = 0, TopHeight = 0, RightWidth = 0, BottomHeight = 0;
  TBitmap Bitmap;
  int Trans = 0;  // 1: magenta is transparent
  int Tile = 0;   // 0 stretch the middle parts, 1 tile them
  std::string Name;
  int Frame = 0;  // frames held side by side in Bitmap, never below 1 once read
  int Style = 0;
  TColor NormalColour = -1, MouseOverColour = -1, PressedColour = -1;
  TColor NormalColour2 = 0, MouseOverColour2 = 0, PressedColour2 = 0;

  platform::TRect Margins() const { return {LeftWidth, TopHeight, RightWidth, BottomHeight}; }
};

class TDataSkinBorder : public TDataSkinObject {
 public:
  using TDataSkinObject::TDataSkinObject;
  TBitmap Bitmap2;
};

// The caption text: Bitmap is its background, LeftWidth the text shift,
// TopHeight the vertical shift and RightWidth the right clip.
class TDataSkinTitle : public TDataSkinObject {
 public:
  using TDataSkinObject::TDataSkinObject;
  int TextAlignment = 0, Textbackground = 0, FontHeight = 14, TXTBackleft = 0, TXTBackRight = 0;
  TColor ActiveTextColor = platform::clNone, InActiveTextColor = platform::clNone;
};

class TDataSkinButton : public TDataSkinObject {
 public:
  using TDataSkinObject::TDataSkinObject;
  TBitmap CheckButton, RadioButton;
  int RadioButtonFrame = 0, CheckButtonFrame = 0;
  bool HasNormalColour2 = false, HasMouseOverColour2 = false, HasPressedColour2 = false;
};

class TDataSkinSysButton : public TDataSkinObject {
 public:
  using TDataSkinObject::TDataSkinObject;
  int Action = 0, Align = 0, Xcoord = 0, Ycoord = 0, CombineOp = -1, Visibility = 0,
      Visibility1 = 0;
};

class TDataSkinBoxLabel : public TDataSkinObject {
 public:
  using TDataSkinObject::TDataSkinObject;
  int BackgroundLeftShift = 0, BackgroundRightShift = 0, BackgroundAlignment = 0;
};

// Colour slot indices (the keys of the "Colours" section).
enum TSkinColorSlot {
  csWindowText = 0,
  csTitleTextActive = 1,
  csTitleTextNoActive = 2,
  csButtonFace = 3,
  csButtonText = 4,
  csButtonHilight = 5,
  csButtonlight = 6,
  csButtonShadow = 7,
  csButtonDkShadow = 8,
  csHilightText = 11,
  csHilight = 12,
  csMenubar = 13,
  csMenuBarText = 14,
  csMenuText = 15,
  csMenu = 16,
  csFrameColor = 17,
  csScrollbar = 18,
  csColorSlotCount = 19
};

// Everything one parse of a skin definition yields. A parse builds a new one
// apart and the skin data swaps it in only when it is complete.
struct TSkinDefinition {
  TSkinDefinition();

  std::unique_ptr<TDataSkinTitle> Title;
  std::vector<std::unique_ptr<TDataSkinSysButton>> SysButtons;  // caption buttons, then 3 MDI
  std::unique_ptr<TDataSkinButton> Buttons;
  std::unique_ptr<TDataSkinBorder> Tabs, UpDownHorz, UpDownVert, ComboButton, Progress;
  std::unique_ptr<TDataSkinObject> SunkEdge, ExtraImages, ComboxArrow, GroupBoxEdge, Toolbar,
      ToolBars, ProgressChunk, StatusBarEdges, TabPane, Headerbar, MenuBar, MenuItem,
      MenuBackground, Scrollbar, HorzScroll, VertScroll, HorzScrollThumb, VertScrollThumb,
      TrackbarThumbHorz, TrackbarThumbVert, TrackbarThumbLeft, TrackbarThumbRight, TrackbarThumbUp,
      TrackbarThumbDown, Track, TrackVert;
  std::unique_ptr<TDataSkinBoxLabel> GroupBox;
  // The frame borders Left, Right, Top, Bottom.
  std::array<std::unique_ptr<TDataSkinBorder>, 4> Borders;

  std::array<TColor, csColorSlotCount> Colors{};
  std::array<bool, csColorSlotCount> ColorSet{};
  std::vector<TColor> ColorList;  // the "COLOUR..." sections in order
  platform::TBrush FaceBrush;

  // The object read from Section (the menu bar is "Personality"), or null.
  TDataSkinObject* Find(const std::string& section) const;
};

}  // namespace skinning
