/*
 * Decides which painter a control of a skinned window gets, then builds it and attaches it.
 * SkinControl handles one control: after its early refusals and the program's own answer it takes
 * a TPainterChoice from ChoosePainter, or from SkinWindowByClass for size grips and the contents
 * of embedded dialogs. AttachChoice turns the choice into an object through MakePainter and
 * deletes it again if it does not attach. The member bits of TSkinData and its Skin3rd list steer
 * the choice. SkinAllControls repeats this over a window, and a second run keeps the painters
 * already attached.
 */
#include "skinning/SkinControl_Choice.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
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
#include <QSizeGrip>
#include <QSlider>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <initializer_list>

#include "platform/Controls.h"
#include "platform/Forms.h"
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
#include "skinning/SkinMediaPlayer.h"
#include "skinning/SkinMenuBar.h"
#include "skinning/SkinRange.h"
#include "skinning/SkinScrollBar.h"
#include "skinning/SkinStatusBar.h"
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
TPainterChoice ByKeyword(const std::string& keyword, const TSkinData& data, const QWidget* c) {
  // Words are compared whole, so "combobox" and "comboboxex" do not clash and the order of the
  // rows does not matter. Each word must be lower case, because SkinByKeyword hands over
  // lower-cased text.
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
      {"datetimepicker", xcCombo, K::DateTime, false, 0},
      {"mediaplayer", xcButton, K::MediaPlayer, false, 0},
      {"bitbtn", xcButton, K::BitButton, false, 0},
      {"pngbitbtn", xcButton, K::BitButton, false, 1},
      {"pngspeedbutton", xcButton, K::SpeedButton, false, 1},
      {"menubtn", xcButton, K::MenuButton, false, 0},
      {"speedbutton", xcSpeedButton, K::SpeedButton, false, 0},
      {"tab", xcTab, K::Tab, false, 0},
      {"progress", xcProgress, K::Progress, false, 0},
      {"scrollbar", xcScrollbar, K::Scrollbar, false, 0},
      {"singlescrollbar", xcScrollbar, K::Scrollbar, false, 1},
      {"embedscrollbar", xcScrollbar, K::EmbedScrollbar, false, 0},
      {"groupbox", xcGroupBox, K::GroupBox, true, 0},
      {"advpagecontrol", xcTab, K::AdvPage, true, 4},
      {"radiogroup", xcGroupBox, K::RadioGroup, true, 0},
      {"checkgroup", xcPanel, K::CheckGroup, true, 0},
      {"checkbox", xcCheckBox, K::CheckBox, false, 0},
  };
  for (const auto& row : table)
    if (keyword == row.word) {
      if (row.member >= 0 && !Has(data, static_cast<TSkinControlType>(row.member))) return {};
      // The word "tab" also asks that the skin define tabs, as the tab rules of ChoosePainter do.
      if (row.kind == K::Tab && !data.Skin().Tabs) return {};
      // A bit button of that family that drops a menu down from its own
      // part is a menu button.
      if (keyword == "bitbtn" && platform::UpperCase(ControlClassName(c)) == "TCXBUTTON" &&
          GetEnumPropByName(c, "Kind") == "cxbkDropDownButton")
        return {K::MenuButton};
      // Panels and track bars of other families let the skinned ground
      // behind them show.
      const bool transparent = row.kind == K::Panel || row.kind == K::TrackBar;
      // With its member on, "panel" comes out as {Panel, true, 0, true} and "pngbitbtn" as
      // {BitButton, false, 1, false}.
      return {row.kind, row.setColor, row.subKind, transparent};
    }
  return {};  // "nil", "container" (its controls are skinned as any) and unknown words
}

// A scroll bar a scroll area holds is drawn with the area.
bool InScrollArea(const QWidget* w) {
  const QWidget* p = w->parentWidget();
  // Qt puts the bars of a scroll area into container widgets whose object names start this way, so
  // the bar's direct parent is the container and not the area itself.
  return p && p->objectName().startsWith(QLatin1String("qt_scrollarea_"));
}

bool IsPanelFrame(const QFrame* f) {
  // Plain lines and frames without a shape are not panels; a QFrame used as a separator therefore
  // stays unskinned.
  const QFrame::Shape s = f->frameShape();
  return s == QFrame::Box || s == QFrame::Panel || s == QFrame::StyledPanel ||
         s == QFrame::WinPanel;
}

// A page of a tab widget (its stack's child).
bool IsTabPage(const QWidget* w) {
  // QTabWidget keeps its pages in an inner QStackedWidget, so the tab widget is the page's
  // grandparent. Testing both levels keeps out the pages of a stack that stands alone.
  const QWidget* stack = w->parentWidget();
  return stack && qobject_cast<const QStackedWidget*>(stack) &&
         qobject_cast<const QTabWidget*>(stack->parentWidget());
}

// A dialog of the toolkit placed inside another window, or a control in one.
bool InsideEmbeddedDialog(const QWidget* w) {
  // The walk starts at the control itself, so an embedded dialog counts too. It stops at the first
  // window without testing it, so the controls of an ordinary top-level dialog are not caught
  // here.
  for (const QWidget* p = w; p && !p->isWindow(); p = p->parentWidget())
    if (qobject_cast<const QDialog*>(p)) return true;
  return false;
}

bool IsClass(const QWidget* c, const char* name) {
  // The name must be given in upper case, since only the control's side is converted.
  return platform::UpperCase(ControlClassName(c)) == name;
}

}  // namespace

std::string ControlClassName(const QWidget* control) {
  const std::string name = control->metaObject()->className();
  // The last "::" counts, so "a::b::TPanel" gives "TPanel". The + 2 in the cut below steps over
  // the two colons.
  const size_t colons = name.rfind("::");
  return colons == std::string::npos ? name : name.substr(colons + 2);
}

bool SkinByKeyword(const std::string& className, TSkinData& data, std::string& keyword) {
  // The "=" belongs to the text searched for, so "TPanel" looks for "tpanel=" and does not stop at
  // a line for "TPanelEx".
  const std::string lower = platform::LowerCase(className) + "=";
  platform::TStringList& list = data.Skin3rd();
  for (int i = 0; i < list.Count(); ++i) {
    const std::string line = platform::LowerCase(list.Strings(i));
    // Only the start of the line is compared and nothing is trimmed, so a space before the "="
    // keeps a line from matching.
    if (line.compare(0, lower.size(), lower) != 0) continue;
    // "TMyBtn=BitBtn" gives "bitbtn"; at most 50 characters are taken. A line that ends at the "="
    // gives an empty keyword and still returns true, which leaves the class unskinned.
    keyword = line.substr(lower.size(), 50);
    return true;
  }
  return false;
}

bool NeedsScrollBarPainter(const QWidget* control) {
  return qobject_cast<const QAbstractScrollArea*>(control) != nullptr;
}

TPainterChoice ChoosePainter(const QWidget* c, TSkinData& data) {
  std::string keyword;
  // A class listed in Skin3rd is settled here, even when ByKeyword returns an empty choice. This
  // is how a "nil" line keeps a control away from the rules below.
  if (SkinByKeyword(ControlClassName(c), data, keyword)) return ByKeyword(keyword, data, c);
  // Parts of a composite control are drawn with the control.
  const QWidget* parent = c->parentWidget();
  // A control without a parent passes, as qobject_cast gives null for null.
  if (qobject_cast<const QComboBox*>(parent) || qobject_cast<const QAbstractSpinBox*>(parent) ||
      qobject_cast<const QStatusBar*>(parent))
    return {};
  // A header is drawn by the painter of the view it heads.
  if (qobject_cast<const QHeaderView*>(c)) return {};
  // Controls of other families, known by their class names: some draw
  // themselves whatever the skin, some only hold controls that are skinned
  // as any.
  const std::string upper = platform::UpperCase(ControlClassName(c));
  const auto named = [&](std::initializer_list<const char*> names) {
    for (const char* n : names)
      if (upper == n) return true;
    return false;
  };
  if (named({"TDBCOMBOBOXEH", "TFRDESIGNERPAGE", "TFRPBOX", "TMVCPANEL"})) return {};
  if (named({"TDCEDIT", "TDCDBEDIT"})) {
    // An edit with one button is a combo box, one without an edit.
    const int buttons = GetOrdPropByName(c, "NumButtons");
    // With two or more buttons, or with the needed member off, the control stays unskinned and
    // does not reach the rules below.
    if (buttons == 1 && Has(data, xcCombo)) return {K::Combo};
    if (buttons == 0 && Has(data, xcEdit)) return {K::Edit};
    return {};
  }
  // Gives no value both when the test fails and when the member is off, so the search goes on to
  // later rules. A QTextEdit with xcScrollbar off thus passes the scroll-area rule and can still
  // become an Edit through xcEdit.
  const auto rule = [&](bool matches, TSkinControlType member, TPainterKind kind,
                        bool setColor = false, int subKind = 0) -> std::optional<TPainterChoice> {
    if (!matches || !Has(data, member)) return std::nullopt;
    return TPainterChoice{kind, setColor, subKind};
  };
  // Without a tab definition in the skin, every tab rule below is switched off at once.
  const bool tabs = data.Skin().Tabs != nullptr;
  const bool tabControl = qobject_cast<const QTabWidget*>(c) || qobject_cast<const QTabBar*>(c);
  const auto* push = qobject_cast<const QPushButton*>(c);
  const auto* tool = qobject_cast<const QToolButton*>(c);
  // Arrow buttons depend on xcSpin alone: the SpeedButton rule leaves them out, so with xcSpin off
  // they stay unskinned.
  const bool arrow = tool && tool->arrowType() != Qt::NoArrow;
  // A tool bar's buttons are drawn by the tool bar's painter, or not at all.
  if (tool && qobject_cast<const QToolBar*>(parent)) return {};
  // A push button with a glyph is a bit button, or nothing without its member.
  if (push && !push->icon().isNull() && !push->menu())
    return Has(data, xcBitBtn) ? TPainterChoice{K::BitButton, false, 0} : TPainterChoice{};
  // The first rule with a value wins, so narrow cases stand before wide ones: button tabs before
  // plain tabs, a push button with a menu before any push button, item views before scroll areas
  // in general. All the rules are worked out while the array is built, also those after the
  // winner, so each condition must be valid for any control. The static_cast to QFrame holds
  // because the qobject_cast before it in the same condition has already succeeded.
  const std::optional<TPainterChoice> rules[] = {
      rule(tabs && tabControl && HasButtonTabs(c), xcTab, K::TabBtn),
      rule(tabs && IsTabSet(c), xcTab, K::Tab31),
      rule(tabs && tabControl, xcTab, K::Tab),
      rule(tabs && IsTabPage(c), xcTab, K::TabSheet),
      rule(tabs && named({"TTABBEDNOTEBOOK"}), xcTab, K::Tab),
      rule(qobject_cast<const QCheckBox*>(c), xcCheckBox, K::CheckBox),
      rule(qobject_cast<const QSlider*>(c), xcTrackBar, K::TrackBar),
      rule(IsClass(c, "TUPDOWN") || IsClass(c, "TSPINBUTTON") ||
               qobject_cast<const QAbstractSpinBox*>(c),
           xcSpin, K::UpDown),
      rule(arrow, xcSpin, K::UpDownArrow),
      rule(IsClass(c, "TMEDIAPLAYER"), xcButton, K::MediaPlayer),
      rule(named({"TDBNAVIGATOR"}), xcPanel, K::Panel, true),
      rule(named({"TRZDBCHECKBOX", "TRZCHECKBOX"}), xcCheckBox, K::ObjImage, true, 1),
      rule(named({"TRZRADIOBUTTON", "TRZDBRADIOBUTTON"}), xcRadioButton, K::ObjImage, true, 2),
      rule(named({"TCXDBCHECKBOX", "TCXCHECKBOX"}), xcCheckBox, K::ObjImage, true, 3),
      rule(qobject_cast<const QGroupBox*>(c), xcPanel, K::GroupBox),
      rule(qobject_cast<const QRadioButton*>(c), xcRadioButton, K::RadioButton),
      rule(qobject_cast<const QToolBar*>(c), xcToolbar, K::ToolBar),
      rule(qobject_cast<const QProgressBar*>(c), xcProgress, K::Progress),
      rule(qobject_cast<const QComboBox*>(c) || named({"TTNTCOMBOBOX"}), xcCombo, K::Combo),
      rule(named({"TRICHEDIT", "TWWDBRICHEDIT", "TDXDBMEMO"}), xcScrollbar, K::Scrollbar),
      rule(tool && !arrow, xcSpeedButton, K::SpeedButton),
      rule(push && push->menu(), xcButton, K::MenuButton),
      rule(push, xcButton, K::Button),
      rule(named({"TDXTREELIST", "TDXDBTREELIST", "TDXDBGRID"}), xcScrollbar, K::Scrollbar),
      rule(qobject_cast<const QStatusBar*>(c), xcStatusBar, K::StatusBar),
      rule(qobject_cast<const QMenuBar*>(c), xcMainMenu, K::MenuBar),
      rule(qobject_cast<const QScrollBar*>(c) && !InScrollArea(c), xcScrollbar, K::ScrollControl),
      rule(qobject_cast<const QAbstractItemView*>(c), xcScrollbar, K::ListView),
      rule(NeedsScrollBarPainter(c), xcScrollbar, K::Scrollbar),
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
  // A form of the program placed inside another takes the face.
  if (dynamic_cast<const platform::TForm*>(c)) return {K::Panel, true, 0};
  // An empty choice has kind None, for which MakePainter returns null and SkinControl reports
  // false.
  return {};
}

// ---- the window system's own controls --------------------------------------------------

namespace {
// Style bits of the window system's controls the rules read.
enum : unsigned {
  BS_DEFPUSHBUTTON = 0x1,
  BS_AUTOCHECKBOX = 0x3,
  BS_GROUPBOX = 0x7,
  BS_AUTORADIOBUTTON = 0x9,
  CBS_DROPDOWN = 0x2,
  CBS_DROPDOWNLIST = 0x3,
  SBS_SIZEGRIP = 0x10,
  WS_TABSTOP = 0x10000,
};
}  // namespace

// Describes a Qt control in the terms SkinWindowByClass reads. The style holds just the bits those
// rules need to tell one case from another, not a full window style.
TRawClass RawClassOf(const QWidget* c) {
  // Any focus policy that includes tabbing counts, Qt::StrongFocus among them.
  const bool tabStop = c->focusPolicy() & Qt::TabFocus;
  if (const auto* push = qobject_cast<const QPushButton*>(c))
    return {"button", push->isDefault() ? BS_DEFPUSHBUTTON : 0u};
  if (qobject_cast<const QCheckBox*>(c)) return {"button", BS_AUTOCHECKBOX};
  if (qobject_cast<const QRadioButton*>(c)) return {"button", BS_AUTORADIOBUTTON};
  if (qobject_cast<const QGroupBox*>(c)) return {"button", BS_GROUPBOX};
  if (const auto* combo = qobject_cast<const QComboBox*>(c))
    return {"combobox", combo->isEditable() ? CBS_DROPDOWN : CBS_DROPDOWNLIST};
  // The grip shares the class name of a scroll bar. Its style 0x10 lacks WS_TABSTOP, and by that
  // SkinWindowByClass gives it the Sizer kind.
  if (qobject_cast<const QSizeGrip*>(c)) return {"scrollbar", SBS_SIZEGRIP};
  if (qobject_cast<const QScrollBar*>(c)) return {"scrollbar", tabStop ? WS_TABSTOP : 0u};
  // Must come before the item view test, because a QTreeView is also a QAbstractItemView.
  if (qobject_cast<const QTreeView*>(c)) return {"systreeview32", 0};
  if (qobject_cast<const QAbstractItemView*>(c)) return {"syslistview32", 0};
  if (qobject_cast<const QTabWidget*>(c) || qobject_cast<const QTabBar*>(c))
    return {"systabcontrol32", 0};
  if (qobject_cast<const QToolBar*>(c)) return {"toolbarwindow32", 0};
  // For dialogs WS_TABSTOP marks one that is a window of its own. An embedded dialog goes without
  // it and gets the BoxH painter.
  if (qobject_cast<const QDialog*>(c)) return {"#32770", c->isWindow() ? WS_TABSTOP : 0u};
  if (qobject_cast<const QLineEdit*>(c) || qobject_cast<const QTextEdit*>(c) ||
      qobject_cast<const QPlainTextEdit*>(c))
    return {"edit", 0};
  if (qobject_cast<const QProgressBar*>(c)) return {"msctls_progress32", 0};
  if (qobject_cast<const QLabel*>(c)) return {"static", 0};
  // Other controls go by their own class name in lower case, which is how names such as "tpanel"
  // reach SkinWindowByClass.
  return {platform::LowerCase(ControlClassName(c)), 0};
}

TPainterChoice SkinWindowByClass(const TRawClass& raw, TSkinData& data) {
  const std::string& c = raw.Name;
  const unsigned style = raw.Style;
  // Here a member that is off ends the choice; unlike in ChoosePainter, no later rule gets a try.
  const auto with = [&](TSkinControlType member, TPainterKind kind) -> TPainterChoice {
    return Has(data, member) ? TPainterChoice{kind, false, 0} : TPainterChoice{};
  };
  if (c == "button") {
    if ((style & 0xB) == 0xB) return {};  // drawn by its owner
    // The group box style 0x7 ends here, so a QGroupBox in an embedded dialog gets no painter.
    if ((style & 7) == 7 || (style & 0x80)) return {};
    // These tests overlap, so their order matters. A check box style of 0x3 passes (style & 3) ==
    // 3. A radio button style of 0x9 leaves 1 under each mask of this line and matches (style & 9)
    // == 9 on the next. A default push button, 0x1, matches neither and ends as a Button.
    if ((style & 3) == 3 || (style & 2) || (style & 5) == 5) return with(xcCheckBox, K::CheckBox);
    if ((style & 9) == 9 || (style & 4)) return with(xcRadioButton, K::RadioButton);
    return with(xcButton, K::Button);
  }
  // RawClassOf reports 2 or 3 for its combo boxes, so for those xcCombo alone decides.
  if (c == "combobox") return (style & 3) == 1 ? TPainterChoice{} : with(xcCombo, K::Combo);
  if (c == "comboboxex32") return with(xcCombo, K::Combo);
  if (c == "scrollbar") return (style & WS_TABSTOP) ? TPainterChoice{} : TPainterChoice{K::Sizer};
  if (c == "systreeview32") return {};
  if (c == "#32770") return (style & WS_TABSTOP) ? TPainterChoice{} : TPainterChoice{K::BoxH};
  // Panels only take the face; their controls are skinned as any (the
  // painter gives the colour back when the skin comes off).
  if (c == "tpanel" || c == "ttntpanel.unicodeclass" || c == "ttntsilentpaintpanel.unicodeclass" ||
      c == "tsilentpaintpanel")
    return {K::Panel, true, 0};
  if (c == "tcheckbox") return with(xcCheckBox, K::CheckBox);
  if (c == "tcombobox") return with(xcCombo, K::Combo);
  if (c == "tbutton") return with(xcButton, K::Button);
  if (c == "tprogressbar") return {K::Progress};
  // RawClassOf gives tab controls the style 0, so for them only xcTab counts.
  if (c == "systabcontrol32")
    return Has(data, xcTab) && !(style & 0x2000) ? TPainterChoice{K::Tab} : TPainterChoice{};
  if (c == "toolbarwindow32") return {K::BoxH};
  if (c == "edit") return with(xcEdit, K::Edit);
  // Names without a rule end here unskinned, among them "static", "syslistview32" and
  // "msctls_progress32" from RawClassOf.
  return {};
}

// The painter returned is not attached yet and belongs to the caller, which must attach it or
// delete it.
TSkinControl* MakePainter(TPainterKind kind, QWidget* control) {
  switch (kind) {
    case K::Button:
      return new TSkinButton(control);
    case K::BitButton:
      return new TSkinBitButton(control);
    case K::SpeedButton:
      return new TSkinSpeedButton(control);
    case K::MenuButton:
      return new TSkinMenuButton(control);
    case K::MenuBar:
      return new TSkinMenuBar(control);
    case K::CheckBox:
      return new TSkinCheckBox(control);
    case K::RadioButton:
      return new TSkinRadioButton(control);
    case K::ObjImage:
      return new TSkinObjImage(control);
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
    case K::DateTime:
      return new TSkinDateTime(control);
    case K::MediaPlayer:
      return new TSkinMP(control);
    case K::Panel:
      return new TSkinBox(control);
    case K::ToolBar:
      return new TSkinToolBar(control);
    case K::BoxH:
      return new TSkinBoxH(control);
    case K::Sizer:
      return new TSkinSizer(control);
    case K::StatusBar:
      return new TSkinStatusBar(control);
    case K::Tab:
      return new TSkinTab(control);
    case K::TabBtn:
      return new TSkinTabBtn(control);
    case K::Tab31:
      return new TSkinTab31(control);
    case K::TabSheet:
      return new TSkinTabSheet(control);
    case K::AdvPage:
      return new TSkinAdvPage(control);
    // ScrollControl is for a scroll bar that stands as a control of its own. The similarly named
    // Scrollbar kind below serves a whole scroll area.
    case K::ScrollControl:
      return new TSkinScrollBar(control);
    case K::ScrollBarParts:
      return new TSkinScrollBarParts(control);
    case K::UpDown:
      return new TSkinUpDown(control);
    case K::UpDownArrow:
      return new TSkinUpDownArrow(control);
    case K::Scrollbar:
      return new TSkinScrollArea(control);
    case K::ListView:
      return new TSkinListView(control);
    // None, EmbedScrollbar, RadioGroup and CheckGroup come here. AttachChoice deals with the last
    // three before it asks for a painter. A new kind without a case also lands here and leaves its
    // controls unskinned.
    default:
      return nullptr;
  }
}

namespace {

// An edit keyword gives a painter only to an edit with a border.
bool HasBorder(const QWidget* control) {
  if (const auto* edit = qobject_cast<const QLineEdit*>(control)) return edit->hasFrame();
  if (const auto* frame = qobject_cast<const QFrame*>(control)) return frame->frameWidth() > 0;
  // Controls that are neither line edits nor frames count as bordered, so an edit keyword still
  // works for them.
  return true;
}

// Returns true only when the control itself ends up with an attached painter; painters given to
// its children along the way do not count. The group and scroll-bar kinds call it again with a
// plain kind, so the recursion ends after one step.
bool AttachChoice(QWidget* control, const TPainterChoice& choice, TSkinForm& form) {
  TSkinData* data = form.Data();
  if (choice.Kind == K::EmbedScrollbar) {
    // Its own controls with scroll bars get the scroll-bar painter.
    for (QWidget* child : control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (NeedsScrollBarPainter(child) && !TSkinControl::AttachedPainterOf(child))
        AttachChoice(child, {K::Scrollbar, false, 0}, form);
    return false;
  }
  if (choice.Kind == K::RadioGroup || choice.Kind == K::CheckGroup) {
    // The group's buttons are drawn as the group's kind says, whatever
    // their class (those of the family that takes glyph strips get strips
    // of the kind); the group itself is a framed box.
    const bool radio = choice.Kind == K::RadioGroup;
    if (Has(*data, xcRadioButton))
      for (QWidget* child : control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // A button that already has a painter keeps it, so a second pass over the group adds none.
        if (child->isWindow() || TSkinControl::AttachedPainterOf(child)) continue;
        const bool strips =
            platform::UpperCase(ControlClassName(child)).find("TRZ") != std::string::npos;
        // The numbers match the ObjImage rules of ChoosePainter, where 1 is a check box and 2 a
        // radio button.
        if (strips)
          AttachChoice(child, {K::ObjImage, true, radio ? 2 : 1}, form);
        else
          AttachChoice(child, {radio ? K::RadioButton : K::CheckBox, false, 0}, form);
      }
    // The keyword "radiogroup" has already asked for xcGroupBox in ByKeyword, but "checkgroup"
    // asked for xcPanel, so the check is made here. Without the member its buttons can be skinned
    // while the group is not.
    if (!radio && !Has(*data, xcGroupBox)) return false;
    return AttachChoice(control, {K::GroupBox, true, 0}, form);
  }
  TSkinControl* painter = MakePainter(choice.Kind, control);
  if (!painter) return false;
  if (choice.Transparent) SetPropByName(control, "Transparent", "True");
  if (choice.Kind == K::BitButton || choice.Kind == K::SpeedButton) {
    // The cast serves both kinds, so TSkinSpeedButton must derive from TSkinBitButton. For these
    // two kinds the sub-kind picks the picture property and is not stored in Kind.
    if (choice.SubKind == 1) static_cast<TSkinBitButton*>(painter)->PictureProperty = "PngGlyph";
  } else {
    painter->Kind = choice.SubKind;
  }
  // Kind and the picture property are set before this call, so that they are in place while the
  // painter attaches.
  painter->Attach(&form, data, choice.SetColor);
  if (auto* tab = dynamic_cast<TSkinTab*>(painter); tab && tab->IsAttached())
    tab->AttachCloseBoxes();
  if (painter->IsAttached()) return true;
  // A painter that did not attach is still owned here, so it is deleted and the control stays
  // unskinned.
  delete painter;
  return false;
}

}  // namespace

bool SkinControl(QWidget* control, TSkinForm& form) {
  TSkinData* data = form.Data();
  if (!control || !data || data->SkinEmpty() || control->isWindow() || IsFramePiece(control))
    return false;
  const int disableTag = data->DisableTag();
  // The tag test comes before the program's answer and the class rules, so neither can skin a
  // control that carries the disable tag.
  if (platform::TagOf(control) == disableTag) {
    // A group kept unskinned keeps its buttons unskinned too.
    const std::string lower = platform::LowerCase(control->metaObject()->className());
    // The tag is copied to the direct children, so a later call for one of the buttons stops at
    // the same test. This relies on the group being reached before its buttons.
    if (lower.find("radiogroup") != std::string::npos ||
        lower.find("checkgroup") != std::string::npos)
      for (QWidget* child : control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        platform::SetTagOf(child, disableTag);
    return false;
  }
  if (!control->parentWidget()) return false;
  // Keeps repeated calls from building a second painter for the same control.
  if (TSkinControl::AttachedPainterOf(control)) return true;
  if (data->OnSkinControl) {
    // The program's own answer ends the choice, whatever it is.
    QObject* answer = nullptr;
    // The handler gets the class name in upper case and without its namespace.
    data->OnSkinControl(&form, data, control->parentWidget(), control,
                        platform::UpperCase(ControlClassName(control)), answer);
    auto* painter = dynamic_cast<TSkinControl*>(answer);
    // An answer that is null or no painter leaves the control unskinned; neither Skin3rd nor the
    // class rules are asked afterwards.
    if (!painter) return false;
    if (!painter->IsAttached()) painter->Attach(&form, data, painter->SetColor);
    return painter->IsAttached();
  }
  // A part a skinned control takes after its painter came (a header, an
  // item, an arrow button) is drawn by that painter too.
  if (TSkinControl* owner = TSkinControl::AttachedPainterOf(control->parentWidget())) {
    owner->AttachParts();
    // If the parent's painter did not take the control, the ordinary choice below goes on.
    if (TSkinControl::AttachedPainterOf(control)) return true;
  }
  // Size grips and what a dialog placed inside the window holds are the
  // window system's controls.
  if (qobject_cast<QSizeGrip*>(control) || InsideEmbeddedDialog(control))
    return AttachChoice(control, SkinWindowByClass(RawClassOf(control), *data), form);
  TPainterChoice choice = ChoosePainter(control, *data);
  // The choice does not record whether a keyword or a class rule made it, so the keyword is looked
  // up again. Only a choice made by keyword is dropped; a borderless line edit found by the class
  // rules keeps its Edit painter.
  if (choice.Kind == K::Edit && !HasBorder(control)) {
    std::string keyword;
    if (SkinByKeyword(ControlClassName(control), *data, keyword)) choice = {};
  }
  return AttachChoice(control, choice, form);
}

void SkinAllControls(TSkinForm& form) {
  QWidget* window = form.Window();
  if (!window) return;
  // The search goes through all levels and also finds child windows and what they hold. Comparing
  // window() leaves those out, so a dialog owned by this window is not skinned with it. The list
  // is taken before the loop, so controls created during the loop are not visited.
  for (QWidget* c : window->findChildren<QWidget*>())
    if (!c->isWindow() && c->window() == window) SkinControl(c, form);
}

}  // namespace skinning
