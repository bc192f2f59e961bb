// Captions of the main window from the language table, and the spacing pass.
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>

#include "mosaic/app/LanguageRead_Captions.h"
#include "mosaic/app/QtStrings.h"

namespace mosaic {

namespace {

// A page of a tab widget carries its text in the tab bar.
QTabWidget* TabOwner(QWidget* page) {
  // Only the nearest tab widget above counts. A widget lying deeper inside a page is not itself a
  // page, so indexOf gives -1 and the result is null.
  for (QWidget* p = page->parentWidget(); p; p = p->parentWidget())
    if (auto* tabs = qobject_cast<QTabWidget*>(p)) return tabs->indexOf(page) >= 0 ? tabs : nullptr;
  return nullptr;
}

// Tries the root itself, then the widgets under it at any depth, then the actions. Menus are
// widgets and turn up in the second step; on a shared name the widget wins over the action.
QObject* FindControl(QWidget* root, const char* name) {
  if (!root) return nullptr;
  if (root->objectName() == QLatin1String(name)) return root;
  if (auto* w = root->findChild<QWidget*>(QLatin1String(name))) return w;
  return root->findChild<QAction*>(QLatin1String(name));
}

}  // namespace

// The tab page is tried last because it is known only by its place in a tab widget, not by a class
// of its own. A name not found gives a null object, on which each cast fails, and so an empty
// text.
std::string ControlText(QWidget* root, const char* name) {
  QObject* o = FindControl(root, name);
  if (auto* b = qobject_cast<QAbstractButton*>(o)) return b->text().toStdString();
  if (auto* l = qobject_cast<QLabel*>(o)) return l->text().toStdString();
  if (auto* g = qobject_cast<QGroupBox*>(o)) return g->title().toStdString();
  if (auto* m = qobject_cast<QMenu*>(o)) return m->title().toStdString();
  if (auto* a = qobject_cast<QAction*>(o)) return a->text().toStdString();
  if (auto* w = qobject_cast<QWidget*>(o))
    if (QTabWidget* tabs = TabOwner(w)) return tabs->tabText(tabs->indexOf(w)).toStdString();
  return {};
}

// Takes the same kinds in the same order as ControlText, so a text read there can be changed and
// written back here. It also returns false for a control that is found but is of none of these
// kinds, such as a combo box outside a tab bar.
bool SetControlText(QWidget* root, const char* name, const std::string& text) {
  QObject* o = FindControl(root, name);
  if (auto* b = qobject_cast<QAbstractButton*>(o))
    b->setText(Q(text));
  else if (auto* l = qobject_cast<QLabel*>(o))
    l->setText(Q(text));
  else if (auto* g = qobject_cast<QGroupBox*>(o))
    g->setTitle(Q(text));
  else if (auto* m = qobject_cast<QMenu*>(o))
    m->setTitle(Q(text));
  else if (auto* a = qobject_cast<QAction*>(o))
    a->setText(Q(text));
  else if (auto* w = qobject_cast<QWidget*>(o); w && TabOwner(w))
    TabOwner(w)->setTabText(TabOwner(w)->indexOf(w), Q(text));
  else
    return false;
  return true;
}

void ApplyMainCaptions(QWidget* root) {
  // The result is ignored: a key whose control is absent is passed over.
  for (const TCaptionKey& c : MainCaptionKeys()) SetControlText(root, c.Control, Lang(c.Key));
  if (auto* methods = root->findChild<QComboBox*>(QStringLiteral("MethodBox"))) {
    // The user's method stays chosen in the new words.
    const int chosen = methods->currentIndex();
    // Clearing resets the current index, which is why it was read beforehand.
    methods->clear();
    // The order fixes what an index means: index 2 shows string 155 before and after the refill.
    for (int key : {153, 154, 155, 166}) methods->addItem(Q(Lang(key)));
    // With nothing chosen before, the index is -1 and the first method is taken.
    methods->setCurrentIndex(chosen >= 0 && chosen < methods->count() ? chosen : 0);
  }
  // Must follow the captions, as it adds blanks to the texts they have just set.
  PadCaptions(root);
}

// Adds to whatever text a control holds, so a second run without fresh captions would turn " Blur"
// into "  Blur".
void PadCaptions(QWidget* root) {
  static const char* const front[] = {
      "AlsoBox",    "AutoBox",  "BackgroundBox", "BlurBox",      "HighQBox",     "RandSeqBox",
      "GridBox",    "AltBox",   "ShadBoxPnt",    "BlendBoxPnt",  "ColBoxPnt",    "MaskBoxPnt",
      "OverBoxPnt", "PaintBox", "RotateBoxPnt",  "ResizeBoxPnt", "LibResizeBox", "LumBox",
      "MaskBox",    "OverBox",  "SingleBox",     "SubBox",       "Radio1",       "Radio2",
      "Radio3",     "Radio4",   "DatePanel",     "LibPanel",     "RAMPanel",     "SizePanel",
      "StatusPanel"};
  static const char* const around[] = {"ColorCorrLbl", "Label12", "Label13", "Label16", "Label18",
                                       "Label19",      "Label21", "Label22", "Label23", "Label27",
                                       "Label3",       "Label34", "Label5",  "Label50", "Label66",
                                       "Label70",      "Label81", "Label9"};
  // A name without a control reads as empty and the write returns false, so it has no effect.
  for (const char* name : front) SetControlText(root, name, " " + ControlText(root, name));
  SetControlText(root, "PosPanel", "    " + ControlText(root, "PosPanel"));
  for (const char* name : around) SetControlText(root, name, " " + ControlText(root, name) + " ");
}

}  // namespace mosaic
