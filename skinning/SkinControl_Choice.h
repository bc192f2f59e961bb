// Which painter each control of a skinned window gets: the program's own
// answer (OnSkinControl), the class keywords of Skin3rd, then the rules by
// the control's class, each asking for its member of SkinControls. Size
// grips and the controls of a dialog placed inside a window go by the rules
// for the window system's own controls (SkinWindowByClass), as the
// toolkit's dialogs stand where the system's would.
#pragma once

#include <string>

class QWidget;

namespace skinning {

class TSkinControl;
class TSkinData;
class TSkinForm;

enum class TPainterKind {
  None,
  Button,
  BitButton,
  SpeedButton,
  MenuButton,
  CheckBox,
  RadioButton,
  ObjImage,  // a check box or radio button of another family given glyph strips
  GroupBox,
  Panel,    // a box: the control takes the skin's face
  ToolBar,  // a box whose ground and buttons the skin draws
  BoxH,
  Sizer,
  Tab,
  TabBtn,
  Tab31,
  TabSheet,
  AdvPage,
  Combo,
  Edit,
  DateTime,
  MediaPlayer,
  Scrollbar,
  ScrollControl,
  ListView,        // item views: the scroll area's parts and their headers
  ScrollBarParts,  // our own controls that paint their scroll-bar parts
  EmbedScrollbar,  // no painter; its children with scroll bars get one each
  RadioGroup,      // its buttons radio buttons, itself a group box
  CheckGroup,      // its buttons check boxes, itself a group box with xcGroupBox
  Progress,
  TrackBar,
  UpDown,
  UpDownArrow,
  StatusBar,
  MenuBar,
};

struct TPainterChoice {
  TPainterKind Kind = TPainterKind::None;
  bool SetColor = false;     // the control fills its ground with the skin's face
  int SubKind = 0;           // the painter's Kind before attaching; for bit and
                             // speed buttons 1 draws the "PngGlyph" picture
  bool Transparent = false;  // the control's "Transparent" property is set first
  bool operator==(const TPainterChoice&) const = default;
};

// A control's class name as the rules read it: without a namespace.
std::string ControlClassName(const QWidget* control);
// The keyword Skin3rd gives the class (first matching line, any letter
// case), or false when it names none.
bool SkinByKeyword(const std::string& className, TSkinData& data, std::string& keyword);
// The painter kind for a control by Skin3rd and the class rules (the tag,
// the program's answer and controls already served are the caller's).
TPainterChoice ChoosePainter(const QWidget* control, TSkinData& data);
// The class name and style bits a control has as a window of the window
// system, for SkinWindowByClass.
struct TRawClass {
  std::string Name;  // lower case: "button", "combobox", "#32770", ...
  unsigned Style = 0;
};
TRawClass RawClassOf(const QWidget* control);
// The choice for a window system control by its class and style.
TPainterChoice SkinWindowByClass(const TRawClass& raw, TSkinData& data);
// Whether the control keeps window scroll bars (a scroll area).
bool NeedsScrollBarPainter(const QWidget* control);
// A new painter of the kind for the control, or null for a kind that has
// no painter.
TSkinControl* MakePainter(TPainterKind kind, QWidget* control);

// Gives the control its painter when it should have one; true when a
// painter now serves it.
bool SkinControl(QWidget* control, TSkinForm& form);
// Every control of the form's window.
void SkinAllControls(TSkinForm& form);

}  // namespace skinning
