/*
 * Puts header views under a skin and compares what they paint with images that BuildNineGrid makes
 * from the skin's header picture, where frame 1 is the plain heading and frame 2 the hot one.
 * Around that it checks which painters the views, their headers and their scroll bars get, how
 * captions and icons are drawn, and that tree arrows stay visible. In these tests the skin is
 * declared first, then the form, then any table or tree on the stack. Destruction runs the other
 * way, so a child leaves its parent before the form could delete it, and the skin outlives both.
 */
#include "skinning/SkinHeader.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QListWidget>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QTableWidget>
#include <QTreeWidget>
#include <functional>
#include <optional>
#include <string>

#include "skinning/SkinData.h"
#include "skinning/SkinForm_Draw.h"
#include "skinning/tests/ManagedSkin.h"

using namespace skinning;
using skintest::ManagedSkin;

TEST(SkinHeader, HeadingsAndTheRestOfTheHeaderComeFromTheSkinsHeaderPicture) {
  for (int index = 0; index < 4; ++index) {
    SCOPED_TRACE(index);
    ManagedSkin skin(index);
    platform::TForm form;
    form.SetCaption("Table");
    form.setGeometry(100, 80, 400, 300);
    form.show();
    skin.On();
    // Made after the skin went on, so its header has to get a painter without a further call to
    // On.
    QTableWidget table(4, 2, &form);
    table.setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size")});
    table.setGeometry(10, 10, 360, 200);
    // Two sections of 80 pixels end at x = 160, which is where the uncovered part of the header
    // begins in the rectangles below.
    table.horizontalHeader()->resizeSection(0, 80);
    table.horizontalHeader()->resizeSection(1, 80);
    table.show();
    QHeaderView* header = table.horizontalHeader();
    ASSERT_NE(dynamic_cast<TSkinHeader*>(TSkinControl::PainterOf(header)), nullptr);
    const QImage shown = header->grab().toImage();
    const TDataSkinObject& pic = *skin.data->Skin().Headerbar;
    const int h = shown.height();
    // A heading, then the part of the header no column covers.
    for (const QRect r : {QRect(header->sectionViewportPosition(1), 0, 80, h),
                          QRect(160, 0, shown.width() - 160, h)}) {
      // The wanted image is built at the size of the rectangle under test, because the grid
      // stretches or tiles the picture to fit. The uncovered part is thus expected as one further
      // heading with borders of its own, not as a continuation of the last column.
      const QImage want = BuildNineGrid({0, 0, r.width(), r.height()}, pic.Bitmap, pic.Margins(), 1,
                                        pic.Frame, pic.Tile == 1, false)
                              ->ToImage();
      // Two opposite corners and a point near the start are enough to show the borders in place,
      // and they stay clear of the centred caption. The mask drops the alpha byte, so only the
      // colours are compared.
      for (QPoint p : {QPoint(0, 0), QPoint(r.width() - 1, h - 1), QPoint(2, 1)})
        EXPECT_EQ(shown.pixel(r.topLeft() + p) & 0xFFFFFF, want.pixel(p) & 0xFFFFFF)
            << r.x() << " + " << p.x() << "," << p.y();
    }
    skin.Off();
    EXPECT_EQ(TSkinControl::AttachedPainterOf(header), nullptr);
  }
}

namespace {

// Where a view shows a header's first heading, in the view's coordinates.
QRect FirstHeading(const QAbstractItemView* view, const QHeaderView* header) {
  // A section's position and size run along the header's own direction. A horizontal heading
  // therefore takes its width from the section and its height from the header, and a vertical one
  // the other way round. Mapping from the header to the view then allows for the border and for
  // the other header beside it.
  const int at = header->sectionViewportPosition(0), size = header->sectionSize(0);
  const QRect r = header->orientation() == Qt::Horizontal ? QRect(at, 0, size, header->height())
                                                          : QRect(0, at, header->width(), size);
  return r.translated(header->mapTo(view, QPoint(0, 0)));
}

// Whether the view shows frame 1 of the skin's header picture over R.
bool ShowsHeading(const QImage& shown, const QRect& r, const TDataSkinObject& pic) {
  const QImage want = BuildNineGrid({0, 0, r.width(), r.height()}, pic.Bitmap, pic.Margins(), 1,
                                    pic.Frame, pic.Tile == 1, false)
                          ->ToImage();
  // The points lie at the edges, away from the caption, since the wanted image has no text. For a
  // heading of 100 by 20 they are (0, 0), (99, 19) and (1, 10).
  for (QPoint p : {QPoint(0, 0), QPoint(r.width() - 1, r.height() - 1), QPoint(1, r.height() / 2)})
    if ((shown.pixel(r.topLeft() + p) & 0xFFFFFF) != (want.pixel(p) & 0xFFFFFF)) return false;
  return true;
}

}  // namespace

TEST(SkinHeader, ViewsGiveTheirHeadersPaintersAndKeepSkinnedBarsAndAFlatBorder) {
  using Headers = QList<QHeaderView*>;
  // The count covers hidden header widgets too, so a table with both headers hidden still expects
  // 2. An empty function in the last field means that no heading is visible, which selects the
  // check of the viewport's top further down.
  const struct {
    const char* what;
    std::function<QAbstractItemView*(QWidget*)> make;
    int headers;  // the view's header widgets
    // The headers the view shows, once it is shown.
    std::function<Headers(QAbstractItemView*)> shown;
  } views[] = {
      {"list", [](QWidget* p) { return new QListWidget(p); }, 0, {}},
      {"tree", [](QWidget* p) { return new QTreeWidget(p); }, 1,
       [](QAbstractItemView* v) { return Headers{static_cast<QTreeView*>(v)->header()}; }},
      {"table", [](QWidget* p) { return new QTableWidget(30, 3, p); }, 2,
       [](QAbstractItemView* v) {
         auto* t = static_cast<QTableView*>(v);
         return Headers{t->horizontalHeader(), t->verticalHeader()};
       }},
      // As the program's folder trees are.
      {"tree without its header",
       [](QWidget* p) {
         auto* tree = new QTreeWidget(p);
         tree->setHeaderHidden(true);
         return tree;
       },
       1,
       {}},
      {"table without headers",
       [](QWidget* p) {
         auto* table = new QTableWidget(30, 3, p);
         table->horizontalHeader()->hide();
         table->verticalHeader()->hide();
         return table;
       },
       2,
       {}},
      {"tree given a header of its own", [](QWidget* p) { return new QTreeWidget(p); }, 1,
       [](QAbstractItemView* v) {
         auto* tree = static_cast<QTreeView*>(v);
         // The tree deletes its old header when it takes the new one, so the count stays at 1.
         // This runs after the view is shown, so the new header must get its painter from the skin
         // while the view is already in use.
         tree->setHeader(new QHeaderView(Qt::Horizontal));
         tree->header()->show();
         return Headers{tree->header()};
       }},
  };
  for (int index = 0; index < 4; ++index) {
    ManagedSkin skin(index);
    const TSkinDefinition& def = skin.data->Skin();
    platform::TForm form;
    form.setGeometry(100, 80, 400, 300);
    form.show();
    skin.On();
    for (const auto& v : views) {
      SCOPED_TRACE(std::to_string(index) + " " + v.what);
      QAbstractItemView* view = v.make(&form);
      // The cast gives null for the list and the tables, so only the trees get these two rows.
      if (auto* tree = qobject_cast<QTreeWidget*>(view))
        for (const char* name : {"alpha", "beta"})
          tree->addTopLevelItem(new QTreeWidgetItem({QString::fromLatin1(name)}));
      view->setGeometry(10, 10, 300, 200);
      view->show();
      // Has to come after show() and before the headers are looked up, because one entry replaces
      // its header here. Looked up earlier, the list would hold a pointer to the deleted header.
      const Headers shown = v.shown ? v.shown(view) : Headers{};
      ASSERT_NE(dynamic_cast<TSkinListView*>(TSkinControl::PainterOf(view)), nullptr);
      for (QScrollBar* bar : {view->horizontalScrollBar(), view->verticalScrollBar()})
        EXPECT_NE(dynamic_cast<TSkinScrollBar*>(TSkinControl::PainterOf(bar)), nullptr);
      const QList<QHeaderView*> headers = view->findChildren<QHeaderView*>();
      EXPECT_EQ(headers.size(), v.headers);
      for (QHeaderView* header : headers)
        EXPECT_NE(dynamic_cast<TSkinHeader*>(TSkinControl::PainterOf(header)), nullptr);
      const QImage image = view->grab().toImage();
      // At y = 150 in a view 200 high, the left edge shows the flat border: one pixel of shadow at
      // x = 0, then one of face at x = 1. The same two pixels at the top put the viewport of a
      // view without visible headers at y = 2.
      EXPECT_EQ(image.pixel(0, 150) & 0xFFFFFF,
                ToQColor(def.Colors[csButtonShadow]).rgb() & 0xFFFFFF);
      EXPECT_EQ(image.pixel(1, 150) & 0xFFFFFF,
                ToQColor(def.Colors[csButtonFace]).rgb() & 0xFFFFFF);
      for (QHeaderView* header : shown)
        EXPECT_TRUE(ShowsHeading(image, FirstHeading(view, header), *def.Headerbar))
            << header->orientation();
      if (shown.isEmpty()) {
        // The items start right under the border, on the view's ground.
        const QPoint item = view->viewport()->mapTo(view, QPoint(view->viewport()->width() - 8, 2));
        EXPECT_EQ(view->viewport()->geometry().top(), 2);
        EXPECT_EQ(image.pixel(item) & 0xFFFFFF,
                  view->palette().color(QPalette::Base).rgb() & 0xFFFFFF);
      }
    }
    // Collected before the skin goes off, so the check runs over the widgets that were on the form
    // while it was skinned, including the views' headers and scroll bars. The views belong to the
    // form and pile up on it through the loop.
    const QList<QWidget*> all = form.findChildren<QWidget*>();
    skin.Off();
    for (QWidget* w : all) EXPECT_EQ(TSkinControl::AttachedPainterOf(w), nullptr);
  }
}

TEST(SkinHeader, AListPainterAttachedByHandBringsItsHeadersAndBarsAlong) {
  ManagedSkin skin(1);
  skin.data->SetDisableTag(99);
  platform::TForm form;
  form.setGeometry(100, 80, 400, 300);
  form.show();
  skin.On();
  // Kept from the painter choice, as a control the program skins itself.
  QTableWidget table(5, 2, &form);
  // The tag has to be set before the table is shown. It matches the disable tag given to the skin
  // data above, so showing the table attaches nothing, and the painters found at the end can only
  // come from the attachment by hand.
  platform::SetTagOf(&table, 99);
  table.setGeometry(10, 10, 300, 200);
  table.show();
  ASSERT_EQ(TSkinControl::AttachedPainterOf(&table), nullptr);
  auto* painter = new TSkinListView(&table);
  painter->Attach(skin.Manager().FindForm(&form), skin.data.get(), false);
  ASSERT_TRUE(painter->IsAttached());
  for (QHeaderView* header : {table.horizontalHeader(), table.verticalHeader()})
    EXPECT_NE(dynamic_cast<TSkinHeader*>(TSkinControl::PainterOf(header)), nullptr);
  for (QScrollBar* bar : {table.horizontalScrollBar(), table.verticalScrollBar()})
    EXPECT_NE(dynamic_cast<TSkinScrollBar*>(TSkinControl::PainterOf(bar)), nullptr);
}

TEST(SkinHeader, AnOverlongRightAlignedCaptionKeepsItsStartAndEndsInAnEllipsis) {
  ManagedSkin skin(0);
  platform::TForm form;
  form.setGeometry(100, 80, 400, 300);
  form.show();
  skin.On();
  // Captions differing only past the column's width look alike when cut
  // with an ellipsis at the end; clipped from the left they would differ.
  const QString caption = QStringLiteral("Modified on the day of the last change");
  // Holds the pictures of a long caption, the same caption made longer, and an empty one. The
  // column is 70 pixels wide, too narrow for either long text.
  QImage shown[3];
  const QString captions[] = {caption, caption + QStringLiteral(" to it"), QString()};
  for (int i = 0; i < 3; ++i) {
    QTableWidget table(2, 1, &form);
    table.setHorizontalHeaderLabels({captions[i]});
    table.horizontalHeaderItem(0)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    table.horizontalHeader()->resizeSection(0, 70);
    table.setGeometry(10, 10, 200, 100);
    table.show();
    ASSERT_NE(TSkinControl::PainterOf(table.horizontalHeader()), nullptr);
    shown[i] = table.horizontalHeader()->grab(QRect(0, 0, 70, 20)).toImage();
  }
  EXPECT_EQ(shown[0], shown[1]);
  // Guards the comparison above: two headings that painted no text at all would be equal as well.
  EXPECT_NE(shown[0], shown[2]);
}

TEST(SkinHeader, TheHotFrameFollowsTheMouseAcrossHeadingsAndGoesWhenItLeaves) {
  for (int index = 0; index < 4; ++index) {
    SCOPED_TRACE(index);
    ManagedSkin skin(index);
    platform::TForm form;
    form.setGeometry(100, 80, 400, 300);
    form.show();
    skin.On();
    QTreeWidget tree(&form);
    tree.setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size")});
    tree.setGeometry(10, 10, 300, 200);
    tree.show();
    QHeaderView* header = tree.header();
    header->resizeSection(0, 100);
    const TDataSkinObject& pic = *skin.data->Skin().Headerbar;
    const int h = header->height();
    // Returns the frame a heading shows now: 1 for plain, 2 for hot, 0 when it matches neither. It
    // grabs the header anew on each call, so it sees the effect of the latest event.
    auto frameOf = [&](int section) {
      const QImage shown = header->grab().toImage();
      const QRect r(header->sectionViewportPosition(section), 0, header->sectionSize(section), h);
      for (int frame : {1, 2}) {
        const QImage want = BuildNineGrid({0, 0, r.width(), h}, pic.Bitmap, pic.Margins(), frame,
                                          pic.Frame, pic.Tile == 1, false)
                                ->ToImage();
        bool same = true;
        // These points sit one pixel inside the heading and must all agree before a frame counts
        // as found. Frame 1 is tried first, so if the two frames had the same colours at these
        // points the result would be 1, and the steps that want 2 would fail.
        for (QPoint p : {QPoint(1, 1), QPoint(r.width() - 2, h - 2), QPoint(1, h / 2)})
          same = same && (shown.pixel(r.topLeft() + p) & 0xFFFFFF) == (want.pixel(p) & 0xFFFFFF);
        if (same) return frame;
      }
      return 0;
    };
    auto moveTo = [&](QPoint p) {
      // A header is a scroll area and takes its mouse input through its viewport, so the event
      // goes there. sendEvent delivers it before returning, and no button is held, so this is
      // hovering and not a drag.
      QMouseEvent move(QEvent::MouseMove, p, header->viewport()->mapToGlobal(p), Qt::NoButton,
                       Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(header->viewport(), &move);
    };
    // Section 0 is 100 pixels wide, so x = 50 lies in the first heading and x = 150 in the second.
    // The order matters: the second step must also clear the frame set by the first, and the leave
    // event must clear the one still on the second heading.
    const struct {
      std::optional<QPoint> mouse;  // none: the mouse leaves
      int first, second;
    } steps[] = {
        {QPoint(50, h / 2), 2, 1},
        {QPoint(150, h / 2), 1, 2},
        {std::nullopt, 1, 1},
    };
    for (const auto& s : steps) {
      if (s.mouse) {
        moveTo(*s.mouse);
      } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(header->viewport(), &leave);
      }
      EXPECT_EQ(frameOf(0), s.first);
      EXPECT_EQ(frameOf(1), s.second);
    }
  }
}

TEST(SkinHeader, AHeadingWithoutACaptionShowsNeitherCaptionNorIcon) {
  for (int index = 0; index < 4; ++index) {
    SCOPED_TRACE(index);
    ManagedSkin skin(index);
    platform::TForm form;
    form.setGeometry(100, 80, 400, 300);
    form.show();
    skin.On();
    QPixmap red(16, 16);
    red.fill(Qt::red);
    QTableWidget table(2, 2, &form);
    // Both headings carry the same red icon and differ in their caption, so a missing icon in the
    // first one can only be due to the empty text.
    table.setHorizontalHeaderItem(0, new QTableWidgetItem(QIcon(red), QString()));
    table.setHorizontalHeaderItem(1, new QTableWidgetItem(QIcon(red), QStringLiteral("Name")));
    table.setGeometry(10, 10, 300, 150);
    table.show();
    QHeaderView* header = table.horizontalHeader();
    ASSERT_NE(TSkinControl::PainterOf(header), nullptr);
    const TDataSkinObject& pic = *skin.data->Skin().Headerbar;
    const QImage shown = header->grab().toImage();
    auto heading = [&](int section) {
      return shown.copy(header->sectionViewportPosition(section), 0, header->sectionSize(section),
                        shown.height());
    };
    const QImage bare = heading(0);
    const QImage want = BuildNineGrid({0, 0, bare.width(), bare.height()}, pic.Bitmap,
                                      pic.Margins(), 1, pic.Frame, pic.Tile == 1, false)
                            ->ToImage();
    // Goes over the whole heading, since a stray icon or letter could sit anywhere in it. ASSERT
    // stops at the first difference instead of reporting thousands of pixels.
    for (int y = 0; y < bare.height(); ++y)
      for (int x = 0; x < bare.width(); ++x)
        ASSERT_EQ(bare.pixel(x, y) & 0xFFFFFF, want.pixel(x, y) & 0xFFFFFF) << x << "," << y;
    const QImage captioned = heading(1);
    // One pixel of pure red is enough to show that the icon is drawn beside a caption. Without
    // this half, a painter that dropped all icons would pass.
    bool icon = false;
    for (int y = 0; y < captioned.height(); ++y)
      for (int x = 0; x < captioned.width(); ++x)
        icon = icon || (captioned.pixel(x, y) & 0xFFFFFF) == 0xFF0000;
    EXPECT_TRUE(icon);
  }
}

TEST(SkinHeader, ATreesBranchArrowsStandOutFromItsGroundInEverySkin) {
  for (int index = 0; index < 4; ++index) {
    SCOPED_TRACE(index);
    ManagedSkin skin(index);
    platform::TForm form;
    form.setGeometry(100, 80, 400, 300);
    form.show();
    skin.On();
    QTreeWidget tree(&form);
    tree.setHeaderHidden(true);
    auto* folder = new QTreeWidgetItem({QStringLiteral("folder")});
    // The child gives the folder a branch arrow; a row without children would have none to look
    // for.
    folder->addChild(new QTreeWidgetItem({QStringLiteral("inside")}));
    tree.addTopLevelItem(folder);
    tree.setGeometry(10, 10, 300, 200);
    tree.show();
    ASSERT_NE(TSkinControl::PainterOf(&tree), nullptr);
    const QRect row = tree.visualItemRect(folder);
    // Cuts out just the indentation strip of the folder's row, so the text beside it cannot supply
    // the contrast.
    const QImage shown =
        tree.viewport()->grab(QRect(0, row.top(), tree.indentation(), row.height())).toImage();
    const int ground = qGray(tree.palette().color(QPalette::Base).rgb());
    int contrast = 0;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x)
        contrast = std::max(contrast, std::abs(qGray(shown.pixel(x, y)) - ground));
    // The strongest difference in grey counts, on a scale of 0 to 255. On a white ground of 255,
    // for example, some pixel of the arrow has to be 154 or darker.
    EXPECT_GT(contrast, 100);
  }
}
