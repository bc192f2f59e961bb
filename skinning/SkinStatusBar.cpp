/*
 * Draws status bars and tool bars, with their parts, from the skin's pictures. Attaching to a
 * status bar saves its palette, recolours its texts and gives its child widgets painters that keep
 * their own frames from showing. At paint time the bar's DrawPrimitive turns the visible items
 * into panel rectangles with a bevel number, and DrawBar renders them and the grip into one image.
 * Tool bars and their buttons go through two free functions that test the form's skin data and
 * options first; false from them leaves the platform's look in place.
 */
#include "skinning/SkinStatusBar.h"

#include <QFrame>
#include <QPainter>
#include <QSizeGrip>
#include <QStatusBar>
#include <QStyleOption>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>

#include "skinning/SkinData.h"
#include "skinning/SkinForm_Draw.h"

namespace skinning {

namespace {

// The bevel of an item: its "Bevel" property when it has one, else a
// raised frame shows raised and any other lowered.
int BevelOf(const QWidget* item) {
  // The result is also the frame number DrawBar cuts from the three-frame edges picture, so these
  // values are tied to the picture's layout. An item whose property has none of the three names
  // falls through to the frame test.
  const std::string bevel = GetEnumPropByName(item, "Bevel");
  if (bevel == "pbNone") return 3;
  if (bevel == "pbRaised") return 2;
  if (bevel == "pbLowered") return 1;
  if (const auto* frame = qobject_cast<const QFrame*>(item))
    if (frame->frameShadow() == QFrame::Raised) return 2;
  return 1;
}

// Collects the direct children that count as panels, sorted from left to right because
// DrawPrimitive stretches the last one to the bar's end. isVisibleTo asks whether an item would
// show if the bar did, so the list is right even while the bar itself is hidden. The size grip is
// left out, as DrawBar paints it on its own.
std::vector<QWidget*> Items(const QStatusBar* bar) {
  std::vector<QWidget*> items;
  for (QWidget* w : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (!w->isWindow() && !qobject_cast<QSizeGrip*>(w) && w->isVisibleTo(bar)) items.push_back(w);
  std::sort(items.begin(), items.end(),
            [](const QWidget* a, const QWidget* b) { return a->x() < b->x(); });
  return items;
}

}  // namespace

void TSkinStatusBar::Attached() {
  if (QWidget* bar = Control()) {
    // Must be read before ApplyTextColor, whose setPalette call sets this attribute. Detach uses
    // it to tell a palette the bar had of its own from an inherited one.
    hadPalette_ = bar->testAttribute(Qt::WA_SetPalette);
    savedPalette_ = bar->palette();
  }
  ApplyTextColor();
  AttachParts();
}

void TSkinStatusBar::ApplyTextColor() {
  QWidget* bar = Control();
  const TDataSkinObject* edges = Skin().StatusBarEdges.get();
  if (!bar || !edges) return;
  // The bar's message and its items' texts.
  QPalette p = bar->palette();
  // The Disabled group is left alone, so disabled texts keep the colour they had.
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
    p.setColor(g, QPalette::WindowText, ToQColor(edges->NormalColour2));
  bar->setPalette(p);
}

void TSkinStatusBar::SkinChanged() {
  // The text colour is stored in the bar's palette and has to be renewed here; the pictures are
  // read from the skin at each paint.
  ApplyTextColor();
  TSkinControl::SkinChanged();
}

void TSkinStatusBar::Detach() {
  // The destructor calls this too, so it can run on a painter that is no longer attached. The
  // palette has to go back before the base class detaches, while IsAttached still holds.
  if (IsAttached())
    if (QWidget* bar = Control()) {
      // A default QPalette sets no colours, so a bar that had no palette of its own inherits
      // again.
      if (hadPalette_)
        bar->setPalette(savedPalette_);
      else
        bar->setPalette(QPalette());
    }
  TSkinControl::Detach();
}

void TSkinStatusBar::AttachParts() {
  QWidget* bar = Control();
  if (!bar || !Form()) return;
  // Children that have a painter already are passed over, so the call can be repeated after the
  // bar takes new items. The size grip gets a part as well, unlike in Items, since its own drawing
  // must be held back.
  for (QWidget* w : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (!w->isWindow() && !AttachedPainterOf(w)) {
      auto* part = new TSkinStatusPart(w);
      part->Attach(Form(), Data(), false);
      if (!part->IsAttached()) delete part;
    }
}

// Works in the bar's own coordinates with the origin at its top left: the face colour first, then
// the panels in the order given, then the grip over them.
QImage TSkinStatusBar::DrawBar(const TSkinDefinition& skin, QSize size,
                               const std::vector<std::pair<QRect, int>>& panels, bool grip) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(SkinColor(skin, csButtonFace, Qt::lightGray));
  QPainter p(&image);
  const TDataSkinObject* edges = skin.StatusBarEdges.get();
  const QColor shadow = SkinColor(skin, csButtonShadow, Qt::gray);
  const QColor light = SkinColor(skin, csButtonHilight, Qt::white);
  for (const auto& [r, bevel] : panels) {
    if (r.isEmpty()) continue;
    if (edges && !edges->Bitmap.Empty()) {
      // The grid is built at the panel's size from the origin and then placed. Bevel 3 still draws
      // a frame of the picture here, while the plain drawing below leaves such a panel bare.
      const auto built = BuildNineGrid({0, 0, r.width(), r.height()}, edges->Bitmap,
                                       edges->Margins(), bevel, 3, edges->Tile == 1, false);
      p.drawImage(r.topLeft(), built->ToImage());
    } else if (bevel != 3) {
      // The classic one-pixel bevel.
      const QColor topLeft = bevel == 1 ? shadow : light, bottomRight = bevel == 1 ? light : shadow;
      // The bottom and right lines come last and so win the two corners they share with the top
      // and left ones.
      p.fillRect(QRect(r.left(), r.top(), r.width(), 1), topLeft);
      p.fillRect(QRect(r.left(), r.top(), 1, r.height()), topLeft);
      p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
      p.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
    }
  }
  const TDataSkinObject* extra = skin.ExtraImages.get();
  if (grip && extra && !extra->Bitmap.Empty()) {
    // The strip holds five frames side by side and the grip is the fifth.
    const int w = extra->Bitmap.Width() / 5, h = extra->Bitmap.Height();
    // The grip stays one pixel clear of the right and bottom edges: in a bar of 300 by 24, a grip
    // of 16 by 16 lands at 283, 7 and ends at column 298.
    DrawSkinFrame(p, QRect(size.width() - 1 - w, size.height() - 1 - h, w, h), extra->Bitmap, {}, 5,
                  5, false, true);
  }
  return image;
}

bool TSkinStatusBar::DrawPrimitive(QStyle::PrimitiveElement element, const QStyleOption& option,
                                   QPainter& painter, const QStyle&) {
  auto* bar = qobject_cast<QStatusBar*>(Control());
  if (element != QStyle::PE_PanelStatusBar || !bar) return false;
  const QRect r = option.rect;
  std::vector<std::pair<QRect, int>> panels;
  const std::vector<QWidget*> items = Items(bar);
  if (items.empty()) {
    // One panel, the bar's message on it.
    panels.push_back({QRect(QPoint(0, 0), r.size()), 1});
  } else {
    // Geometry is relative to the bar, while DrawBar's image starts at the option's rectangle,
    // hence the shift. With that rectangle at the origin, an item at x 10 with width 50 gives a
    // panel at x 8 with width 56.
    for (const QWidget* item : items) {
      // Where the bar frames an item, two pixels wider to the right.
      const QRect place = item->geometry().adjusted(-2, -1, 4, 1).translated(-r.topLeft());
      panels.push_back({place, BevelOf(item)});
    }
    // The last panel runs to the right edge, under the grip.
    panels.back().first.setRight(r.width() - 1);
  }
  painter.drawImage(r.topLeft(), DrawBar(Skin(), r.size(), panels, bar->isSizeGripEnabled()));
  return true;
}

// Returning true without painting tells TSkinStyle the element is done, which keeps the platform's
// frame from being drawn.
bool TSkinStatusPart::DrawPrimitive(QStyle::PrimitiveElement element, const QStyleOption&,
                                    QPainter&, const QStyle&) {
  // The bar's panel edge is the item's frame.
  return element == QStyle::PE_FrameStatusBarItem;
}

bool TSkinStatusPart::DrawControl(QStyle::ControlElement element, const QStyleOption&, QPainter&,
                                  const QStyle&) {
  // The grip is in the bar's picture; an item's own frame would cross the
  // panel's edge.
  return element == QStyle::CE_SizeGrip || element == QStyle::CE_ShapedFrame;
}

bool TSkinSizer::DrawControl(QStyle::ControlElement element, const QStyleOption& option,
                             QPainter& painter, const QStyle&) {
  if (element != QStyle::CE_SizeGrip) return false;
  // Covering the grip's area and returning true replaces the platform's grip marks with plain
  // ground.
  FillFace(painter, option.rect);
  return true;
}

// ---- tool bars -------------------------------------------------------------------------

bool ToolBarBackgroundDraw(const TSkinForm& form, QPainter& painter, const QRect& rect) {
  const TSkinData* data = form.Data();
  if (!data || data->SkinEmpty() || (data->Options() & Bit(xoToolbarBK))) return false;
  const TDataSkinObject* toolbar = data->Skin().Toolbar.get();
  if (!toolbar || toolbar->Bitmap.Empty() || rect.isEmpty()) return false;
  // Stretched pixel by pixel: the picture is a gradient whose rows stand.
  painter.save();
  // Smoothing would blend neighbouring rows of the gradient. The hint is painter state, so it is
  // set between save and restore to leave the caller's painter as it was.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(rect, toolbar->Bitmap.ToImage());
  painter.restore();
  return true;
}

// Font is written only after a frame has been chosen, so when this returns false the caller's
// colour is untouched.
bool ToolButtonDraw(const TSkinForm& form, QPainter& painter, const QStyleOptionToolButton& button,
                    QColor& font) {
  const TSkinData* data = form.Data();
  if (!form.Attached() || !data || data->SkinEmpty() || (data->Options() & Bit(xoToolbarButton)))
    return false;
  const TDataSkinButton* buttons = data->Skin().Buttons.get();
  if (!buttons || buttons->Bitmap.Empty()) return false;
  const QStyle::State s = button.state;
  // Zero stands for no frame. Pressed is tested before hot because a pressed button usually has
  // the mouse over it as well.
  int frame = 0;
  if (s & QStyle::State_Sunken)
    frame = 2;
  else if (s & (QStyle::State_HasFocus | QStyle::State_MouseOver))
    frame = 4;
  if (!(s & QStyle::State_Enabled) || frame == 0) return false;
  const TColor colour = frame == 2 ? buttons->PressedColour : buttons->MouseOverColour;
  // A colour of -1 means the skin sets none, and Font keeps the caller's value.
  if (colour != -1) font = ToQColor(colour);
  DrawSkinFrame(painter, button.rect.adjusted(1, 1, -1, -1), buttons->Bitmap, buttons->Margins(), 5,
                frame, false, buttons->Trans == 1);
  return true;
}

bool TSkinToolBar::DrawControl(QStyle::ControlElement element, const QStyleOption& option,
                               QPainter& painter, const QStyle&) {
  return element == QStyle::CE_ToolBar && Form() &&
         ToolBarBackgroundDraw(*Form(), painter, option.rect);
}

void TSkinToolBar::Attached() {
  SetPropByName(Control(), "Flat", "True");
  AttachParts();
}

void TSkinToolBar::AttachParts() {
  QWidget* bar = Control();
  if (!bar || !Form()) return;
  // Buttons with a painter are skipped, which makes it possible to call this again when the tool
  // bar gets more buttons.
  for (QToolButton* b : bar->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
    if (!AttachedPainterOf(b)) {
      auto* part = new TSkinToolBarButton(b);
      part->Attach(Form(), Data(), false);
      if (!part->IsAttached()) delete part;
    }
}

bool TSkinToolBarButton::DrawComplexControl(QStyle::ComplexControl control,
                                            const QStyleOptionComplex& option, QPainter& painter,
                                            const QStyle& base) {
  const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(&option);
  // busy_ is set while the base style draws the label and arrow. A nested tool-button drawing on
  // this painter then falls back to the platform instead of recursing.
  if (control != QStyle::CC_ToolButton || !tool || !Form() || busy_) return false;
  QStyleOptionToolButton label = *tool;
  QColor font = label.palette.color(QPalette::ButtonText);
  if (!ToolButtonDraw(*Form(), painter, *tool, font)) return false;
  busy_ = true;
  label.palette.setColor(QPalette::ButtonText, font);
  // The label is confined to the button's main part, so that it stays off a separate menu section.
  // It is drawn after the frame, which would otherwise cover it.
  label.rect = base.subControlRect(control, tool, QStyle::SC_ToolButton, Control());
  base.drawControl(QStyle::CE_ToolButtonLabel, &label, &painter, Control());
  if (tool->features & QStyleOptionToolButton::HasMenu) {
    QStyleOptionToolButton arrow = *tool;
    arrow.rect = base.subControlRect(control, tool, QStyle::SC_ToolButtonMenu, Control());
    if (!arrow.rect.isEmpty())
      base.drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, &painter, Control());
  }
  busy_ = false;
  return true;
}

}  // namespace skinning
