/*
 * Paints the sections of a header from the skin's picture and sees that tree and table views get a
 * painter for each header. TSkinListView::AttachParts creates the TSkinHeader objects; each then
 * filters the mouse events of its header's viewport and keeps the section under the mouse in hot_,
 * which DrawControl reads to choose the frame. A draw method that returns false has drawn nothing
 * and leaves the element to the caller.
 */
#include "skinning/SkinHeader.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QTreeView>
#include <algorithm>

#include "skinning/SkinData.h"

namespace skinning {

TSkinHeader::TSkinHeader(QWidget* control) : TSkinControl(control) {
  // Mouse events of a scroll area arrive at its viewport, so a filter on the header itself would
  // miss them.
  if (auto* header = qobject_cast<QHeaderView*>(control))
    header->viewport()->installEventFilter(this);
}

// Forgets the hot section, so that a later attach does not start with a stale highlight.
void TSkinHeader::Detach() {
  hot_ = -1;
  TSkinControl::Detach();
}

// Moves inside one section end at the comparison and cost no repaint. A real change repaints the
// whole viewport, since both the old and the new section change their frame.
void TSkinHeader::SetHot(int section) {
  if (section == hot_) return;
  hot_ = section;
  if (auto* header = qobject_cast<QHeaderView*>(Control())) header->viewport()->update();
}

// Only watches: the result is false on every path, so the header still gets the events for its own
// resizing and clicking.
bool TSkinHeader::eventFilter(QObject*, QEvent* event) {
  auto* header = qobject_cast<QHeaderView*>(Control());
  if (!IsAttached() || !header) return false;
  if (event->type() == QEvent::MouseMove) {
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    // The index is logical, like the option's section in DrawControl, so the two still match after
    // the user reorders columns. Past the last section it is -1, which clears the highlight.
    SetHot(header->logicalIndexAt(at));
  } else if (event->type() == QEvent::Leave) {
    SetHot(-1);
  }
  return false;
}

bool TSkinHeader::DrawControl(QStyle::ControlElement element, const QStyleOption& option,
                              QPainter& painter, const QStyle& base) {
  const TSkinDefinition& skin = Skin();
  const TDataSkinObject* bar = skin.Headerbar.get();
  // Without a picture every element is declined, captions included, so a header never mixes
  // skinned text with an unskinned ground.
  if (!bar || bar->Bitmap.Empty()) return false;
  const auto* heading = qstyleoption_cast<const QStyleOptionHeader*>(&option);
  const bool hot =
      heading && hot_ >= 0 && heading->section == hot_ && (option.state & QStyle::State_Enabled);
  switch (element) {
    case QStyle::CE_HeaderSection:
      DrawSkinObject(painter, option.rect, bar->Frame, hot ? 2 : 1, *bar);
      return true;
    case QStyle::CE_HeaderEmptyArea:
      DrawSkinObject(painter, option.rect, bar->Frame, 1, *bar);
      return true;
    case QStyle::CE_HeaderLabel: {
      const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(&option);
      if (!header) return false;
      // An icon stands beside its caption; a heading without one is bare.
      if (header->text.isEmpty()) return true;
      // The copy keeps what a longer option carries beside the caption.
      QStyleOptionHeaderV2 copy;
      // The cast checks the option's version and yields null for the shorter kind; then only the
      // fields that kind really has are copied.
      if (const auto* v2 = qstyleoption_cast<const QStyleOptionHeaderV2*>(&option))
        copy = *v2;
      else
        static_cast<QStyleOptionHeader&>(copy) = *header;
      // A caption wider than its heading keeps its start and ends in an
      // ellipsis, whichever side it is aligned to.
      int room = option.rect.width();
      // The icon and one margin come off the caption's width: a heading 100 wide with an icon of
      // 16 and a margin of 4 leaves 80. In a very narrow heading the result can be negative, hence
      // the clamp to 0 below.
      if (!header->icon.isNull())
        room -= base.pixelMetric(QStyle::PM_SmallIconSize, &option, Control()) +
                base.pixelMetric(QStyle::PM_HeaderMargin, &option, Control());
      copy.text = option.fontMetrics.elidedText(header->text, Qt::ElideRight, std::max(room, 0));
      if (skin.ColorSet[csWindowText])
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
          for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText})
            copy.palette.setColor(g, role, ToQColor(skin.Colors[csWindowText]));
      // Disabled headings are greyed even when the skin sets no window text colour.
      for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText})
        copy.palette.setColor(QPalette::Disabled, role, SkinColor(skin, csButtonShadow, Qt::gray));
      base.drawControl(element, &copy, &painter, Control());
      return true;
    }
    default:
      return false;
  }
}

void TSkinListView::AttachParts() {
  TSkinScrollArea::AttachParts();
  QList<QHeaderView*> headers;
  if (auto* tree = qobject_cast<QTreeView*>(Control()))
    headers = {tree->header()};
  else if (auto* table = qobject_cast<QTableView*>(Control()))
    headers = {table->horizontalHeader(), table->verticalHeader()};
  if (!Form()) return;
  // Headers that already have a painter are passed over, so a repeated call adds no second one.
  for (QHeaderView* header : headers)
    if (header && !AttachedPainterOf(header)) {
      auto* painter = new TSkinHeader(header);
      painter->Attach(Form(), Data(), false);
      // Attach reports refusal only through IsAttached; a painter that did not take hold is
      // deleted here, as nothing else in this method keeps it.
      if (!painter->IsAttached()) delete painter;
    }
}

bool TSkinListView::DrawPrimitive(QStyle::PrimitiveElement element, const QStyleOption& option,
                                  QPainter& painter, const QStyle& base) {
  if (element != QStyle::PE_IndicatorBranch) return false;
  // The skin's window text is chosen against its face, and a dark skin's
  // would vanish on the view's light ground.
  QStyleOption copy(option);
  // Each colour group takes its own text colour, so the arrows also match the items in an inactive
  // or disabled view.
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    copy.palette.setColor(g, QPalette::WindowText, option.palette.color(g, QPalette::Text));
  base.drawPrimitive(element, &copy, &painter, Control());
  return true;
}

}  // namespace skinning
