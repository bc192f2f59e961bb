// Which painter each control of a skinned window gets: the program's own
// answer (OnSkinControl), the class keywords of Skin3rd, then the rules by
// the control's class, each asking for its member of SkinControls.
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
  SpeedButton,
  MenuButton,
  CheckBox,
  RadioButton,
  GroupBox,
  Panel,
  Tab,
  Combo,
  Edit,
  Scrollbar,
  ScrollControl,
  ListView,        // item views: the scroll area's parts and their headers
  ScrollBarParts,  // our own controls that paint their scroll-bar parts
  Progress,
  TrackBar,
  UpDown,
  StatusBar,
  MenuBar,
};

struct TPainterChoice {
  TPainterKind Kind = TPainterKind::None;
  bool SetColor = false;  // the control fills its ground with the skin's face
  int SubKind = 0;        // the painter's Kind before attaching
  bool operator==(const TPainterChoice&) const = default;
};

// The painter kind for a control by Skin3rd and the class rules (the tag,
// the program's answer and controls already served are the caller's).
TPainterChoice ChoosePainter(const QWidget* control, TSkinData& data);
// A new painter of the kind for the control, or null for a kind whose
// controls are drawn by the platform's style with the skin's colours.
TSkinControl* MakePainter(TPainterKind kind, QWidget* control);

// Gives the control its painter when it should have one; true when a
// painter now serves it.
bool SkinControl(QWidget* control, TSkinForm& form);
// Every control of the form's window.
void SkinAllControls(TSkinForm& form);

}  // namespace skinning
