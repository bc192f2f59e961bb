#include "skinning/SkinControl_Choice.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

#include "platform/Controls.h"
#include "platform/SysUtils.h"
#include "platform/ThemeParts.h"
#include "skinning/SkinButton.h"
#include "skinning/SkinCheckBox.h"
#include "skinning/SkinControl.h"
#include "skinning/SkinData.h"
#include "skinning/SkinEdit.h"
#include "skinning/SkinForm.h"
#include "skinning/SkinGroupBox.h"
#include "skinning/SkinHeader.h"
#include "skinning/SkinMenuBar.h"
#include "skinning/SkinRange.h"
#include "skinning/SkinScrollBar.h"
#include "skinning/SkinTab.h"
#include "skinning/SkinUpDown.h"

namespace skinning {

namespace {

using K = TPainterKind;

bool Has(const TSkinData& data, TSkinControlType member) {
  return data.SkinControls() & Bit(member);
}

// The keywords Skin3rd may give a class; a keyword needing a member the
// skin data lacks, or one not listed, leaves the control unskinned.
TPainterChoice ByKeyword(const std::string& keyword, const TSkinData& data) {
  static const struct {
    const char* word;
    int member;  // -1: none needed
    TPainterKind kind;
    bool setColor;
    int subKind;
  } table[] = {
      {"combobox", xcCombo, K::Combo, false, 0},
      {"comboboxex", xcCombo, K::Combo, false, 1},
      {"edit", xcEdit, K::Edit, false, 0},
      {"radiobutton", xcRadioButton, K::RadioButton, false, 0},
      {"panel", xcPanel, K::Panel, true, 0},
      {"trackbar", xcButton, K::TrackBar, false, 0},
      {"button", xcButton, K::Button, false, 0},
      {"bitbtn", xcButton, K::Button, false, 0},
      {"menubtn", xcButton, K::MenuButton, false, 0},
      {"speedbutton", xcSpeedButton, K::SpeedButton, false, 0},
      {"tab", xcTab, K::Tab, false, 0},
      {"progress", xcProgress, K::Progress, false, 0},
      {"scrollbar", xcScrollbar, K::Scrollbar, false, 0},
      {"singlescrollbar", xcScrollbar, K::Scrollbar, false, 1},
      {"groupbox", xcGroupBox, K::GroupBox, true, 0},
      {"radiogroup", xcGroupBox, K::GroupBox, true, 0},
      {"checkgroup", xcGroupBox, K::GroupBox, true, 0},
      {"checkbox", xcCheckBox, K::CheckBox, false, 0},
  };
  for (const auto& row : table)
    if (keyword == row.word) {
      if (row.member >= 0 && !Has(data, static_cast<TSkinControlType>(row.member))) return {};
      if (row.kind == K::Tab && !data.Skin().Tabs) return {};
      return {row.kind, row.setColor, row.subKind};
    }
  return {};  // "nil", "container" and words we do not know
}

bool Skin3rdKeyword(const std::string& className, TSkinData& data, std::string& keyword) {
  const std::string lower = platform::LowerCase(className) + "=";
  platform::TStringList& list = data.Skin3rd();
  for (int i = 0; i < list.Count(); ++i) {
    const std::string line = platform::LowerCase(list.Strings(i));
    if (line.compare(0, lower.size(), lower) != 0) continue;
    keyword = line.substr(lower.size(), 50);
    return true;
  }
  return false;
}

// A scroll bar a scroll area holds is drawn with the area.
bool InScrollArea(const QWidget* w) {
  const QWidget* p = w->parentWidget();
  return p && p->objectName().startsWith(QLatin1String("qt_scrollarea_"));
}

bool IsPanelFrame(const QFrame* f) {
  const QFrame::Shape s = f->frameShape();
  return s == QFrame::Box || s == QFrame::Panel || s == QFrame::StyledPanel ||
         s == QFrame::WinPanel;
}

}  // namespace

TPainterChoice ChoosePainter(const QWidget* c, TSkinData& data) {
  std::string keyword;
  if (Skin3rdKeyword(c->metaObject()->className(), data, keyword)) return ByKeyword(keyword, data);
  // Parts of a composite control are drawn with the control.
  if (qobject_cast<const QComboBox*>(c->parentWidget()) ||
      qobject_cast<const QAbstractSpinBox*>(c->parentWidget()))
    return {};
  // A header is drawn by the painter of the view it heads.
  if (qobject_cast<const QHeaderView*>(c)) return {};
  const auto rule = [&](bool matches, TSkinControlType member, TPainterKind kind,
                        bool setColor = false) -> std::optional<TPainterChoice> {
    if (!matches || !Has(data, member)) return std::nullopt;
    return TPainterChoice{kind, setColor, 0};
  };
  const bool tabs = data.Skin().Tabs != nullptr;
  const std::optional<TPainterChoice> rules[] = {
      rule(tabs && (qobject_cast<const QTabWidget*>(c) || qobject_cast<const QTabBar*>(c)), xcTab,
           K::Tab),
      rule(qobject_cast<const QCheckBox*>(c), xcCheckBox, K::CheckBox),
      rule(qobject_cast<const QSlider*>(c), xcTrackBar, K::TrackBar),
      rule(qobject_cast<const QAbstractSpinBox*>(c), xcSpin, K::UpDown),
      rule(qobject_cast<const QGroupBox*>(c), xcPanel, K::GroupBox),
      rule(qobject_cast<const QRadioButton*>(c), xcRadioButton, K::RadioButton),
      rule(qobject_cast<const QToolBar*>(c), xcToolbar, K::Panel),
      rule(qobject_cast<const QProgressBar*>(c), xcProgress, K::Progress),
      rule(qobject_cast<const QComboBox*>(c), xcCombo, K::Combo),
      rule(qobject_cast<const QToolButton*>(c), xcSpeedButton, K::SpeedButton),
      rule(qobject_cast<const QPushButton*>(c) && static_cast<const QPushButton*>(c)->menu(),
           xcButton, K::MenuButton),
      rule(qobject_cast<const QPushButton*>(c), xcButton, K::Button),
      rule(qobject_cast<const QStatusBar*>(c), xcStatusBar, K::StatusBar),
      rule(qobject_cast<const QMenuBar*>(c), xcMainMenu, K::MenuBar),
      rule(qobject_cast<const QScrollBar*>(c) && !InScrollArea(c), xcScrollbar, K::ScrollControl),
      rule(qobject_cast<const QAbstractItemView*>(c), xcScrollbar, K::ListView),
      rule(qobject_cast<const QAbstractScrollArea*>(c), xcScrollbar, K::Scrollbar),
      rule(c->property(platform::ScrollBarPartsProperty).toBool(), xcScrollbar, K::ScrollBarParts),
      // A memo without the scroll-bar painter is still an edit.
      rule(qobject_cast<const QTextEdit*>(c) || qobject_cast<const QPlainTextEdit*>(c) ||
               qobject_cast<const QLineEdit*>(c),
           xcEdit, K::Edit),
      rule(qobject_cast<const QFrame*>(c) && !qobject_cast<const QLabel*>(c) &&
               !qobject_cast<const QAbstractScrollArea*>(c) &&
               IsPanelFrame(static_cast<const QFrame*>(c)),
           xcPanel, K::Panel, true),
  };
  for (const auto& r : rules)
    if (r) return *r;
  return {};
}

TSkinControl* MakePainter(TPainterKind kind, QWidget* control) {
  switch (kind) {
    case K::Button:
      return new TSkinButton(control);
    case K::MenuBar:
      return new TSkinMenuBar(control);
    case K::CheckBox:
      return new TSkinCheckBox(control);
    case K::RadioButton:
      return new TSkinRadioButton(control);
    case K::Progress:
      return new TSkinProgress(control);
    case K::TrackBar:
      return new TSkinTrackBar(control);
    case K::GroupBox:
      return new TSkinGroupBox(control);
    case K::Edit:
      return new TSkinEdit(control);
    case K::Combo:
      return new TSkinComBox(control);
    case K::Panel:
      // Panels only take the skin's face, which attaching puts on.
      return new TSkinControl(control);
    case K::Tab:
      return new TSkinTab(control);
    case K::ScrollControl:
      return new TSkinScrollBar(control);
    case K::ScrollBarParts:
      return new TSkinScrollBarParts(control);
    case K::UpDown:
      return new TSkinUpDown(control);
    case K::Scrollbar:
      return new TSkinScrollArea(control);
    case K::ListView:
      return new TSkinListView(control);
    default:
      return nullptr;
  }
}

bool SkinControl(QWidget* control, TSkinForm& form) {
  TSkinData* data = form.Data();
  if (!control || !data || data->SkinEmpty() || control->isWindow() || IsFramePiece(control))
    return false;
  const int disableTag = data->DisableTag();
  if (platform::TagOf(control) == disableTag) {
    // A group kept unskinned keeps its buttons unskinned too.
    const std::string lower = platform::LowerCase(control->metaObject()->className());
    if (lower.find("radiogroup") != std::string::npos ||
        lower.find("checkgroup") != std::string::npos)
      for (QWidget* child : control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        platform::SetTagOf(child, disableTag);
    return false;
  }
  if (!control->parentWidget()) return false;
  if (TSkinControl::AttachedPainterOf(control)) return true;
  if (data->OnSkinControl) {
    // The program's own answer ends the choice, whatever it is.
    QObject* answer = nullptr;
    data->OnSkinControl(&form, data, control->parentWidget(), control,
                        platform::UpperCase(control->metaObject()->className()), answer);
    auto* painter = dynamic_cast<TSkinControl*>(answer);
    if (!painter) return false;
    if (!painter->IsAttached()) painter->Attach(&form, data, painter->SetColor);
    return painter->IsAttached();
  }
  // A header a skinned view takes after its painter came is drawn by that
  // painter too.
  if (qobject_cast<QHeaderView*>(control))
    if (auto* view = dynamic_cast<TSkinListView*>(
            TSkinControl::AttachedPainterOf(control->parentWidget()))) {
      view->AttachParts();
      return TSkinControl::AttachedPainterOf(control) != nullptr;
    }
  const TPainterChoice choice = ChoosePainter(control, *data);
  TSkinControl* painter = MakePainter(choice.Kind, control);
  if (!painter) return false;
  painter->Kind = choice.SubKind;
  painter->Attach(&form, data, choice.SetColor);
  if (auto* tab = dynamic_cast<TSkinTab*>(painter); tab && tab->IsAttached())
    tab->AttachCloseBoxes();
  if (painter->IsAttached()) return true;
  delete painter;
  return false;
}

void SkinAllControls(TSkinForm& form) {
  QWidget* window = form.Window();
  if (!window) return;
  for (QWidget* c : window->findChildren<QWidget*>())
    if (!c->isWindow() && c->window() == window) SkinControl(c, form);
}

}  // namespace skinning
