#include "skinning/SkinManager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>
#include <QVBoxLayout>
#include <utility>

#include "platform/Forms.h"
#include "skinning/SkinControl.h"
#include "skinning/SkinForm.h"
#include "skinning/SkinStore.h"
#include "skinning/SkinStyle.h"
#include "skinning/skins/BuiltinSkins.h"
#include "skinning/tests/ManagedSkin.h"

using namespace skinning;
using skintest::ManagedSkin;

namespace {

// A laid-out window as the program's main form is.
std::unique_ptr<platform::TForm> NewManagedForm(int w = 300, int h = 200) {
  auto form = std::make_unique<platform::TForm>();
  auto* layout = new QVBoxLayout(form.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new QLabel(QStringLiteral("content"), form.get()));
  form->SetCaption("A window");
  form->setGeometry(100, 80, w, h);
  form->show();
  return form;
}

void SettleEvents() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

QPoint Center(const QRect& r) {
  return r.center();
}

void Click(QWidget* window, const QPoint& windowPoint, Qt::MouseButton button = Qt::LeftButton) {
  QWidget* target = window->childAt(windowPoint);
  ASSERT_NE(target, nullptr);
  const QPoint local = target->mapFrom(window, windowPoint);
  const QPoint global = target->mapToGlobal(local);
  QMouseEvent press(QEvent::MouseButtonPress, local, global, button, button, {});
  QApplication::sendEvent(target, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, button, {}, {});
  QApplication::sendEvent(target, &release);
}

}  // namespace

TEST(SkinManager, EachSkinPutsItsFrameOnAWindowAndGivesItBackExactly) {
  for (int index = 0; index < 4; ++index) {
    SCOPED_TRACE(index);
    ManagedSkin skin(index);
    auto form = NewManagedForm();
    const QRect outer = form->frameGeometry(), client = form->geometry();
    const Qt::WindowFlags flags = form->windowFlags();
    const QImage plain = form->grab().toImage();
    skin.On();
    TSkinForm* frame = skin.Manager().FindForm(form.get());
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
    const QMargins b = frame->Borders();
    EXPECT_GT(b.top(), 0);
    EXPECT_EQ(form->contentsMargins(), b);
    // The outer rectangle stays, so a size saved while skinned is the same
    // (a frameless window's geometry is its outer rectangle).
    EXPECT_EQ(form->geometry(), outer);
    EXPECT_EQ(form->ClientRect().Width(), outer.width() - b.left() - b.right());
    // The caption shows the skin's top border, not what the window showed.
    const QImage skinned = form->grab().toImage();
    const QPoint caption(outer.width() / 2, b.top() / 2);
    EXPECT_NE(skinned.pixel(caption), plain.pixel(caption));
    const QImage top = skin.data->Skin().Borders[2]->Bitmap.ToImage();
    bool found = false;
    for (int y = 0; y < top.height() && !found; ++y)
      for (int x = 0; x < top.width() && !found; ++x)
        found = top.pixel(x, y) == skinned.pixel(caption);
    EXPECT_TRUE(found) << "the caption's colour comes from the skin's top border";
    // The palette carries the skin's face colour.
    EXPECT_TRUE(SkinStyleInstalled());
    skin.Off();
    EXPECT_EQ(skin.Manager().FormCount(), 0);
    EXPECT_EQ(form->windowFlags(), flags);
    EXPECT_EQ(form->geometry(), client);
    EXPECT_EQ(form->contentsMargins(), QMargins());
    EXPECT_FALSE(SkinStyleInstalled());
  }
}

TEST(SkinManager, SwitchingSkinsKeepsTheClientAndTheStyleFollows) {
  ManagedSkin skin(0);
  auto form = NewManagedForm();
  const QRect client = form->geometry();
  const QPalette before = QApplication::palette();
  skin.On();
  const QColor face0 = QApplication::palette().color(QPalette::Window);
  skin.data->LoadSkinFromStore(skin.store, 1);
  skin.Manager().TimerTick();
  TSkinForm* frame = skin.Manager().FindForm(form.get());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(form->contentsMargins(), frame->Borders());
  EXPECT_NE(QApplication::palette().color(QPalette::Window), face0);
  skin.Off();
  EXPECT_EQ(form->geometry(), client);
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), before.color(QPalette::Window));
}

TEST(SkinManager, WhichWindowsAreSkinned) {
  ManagedSkin skin;
  skin.data->SetOptions(skin.data->Options() & ~Bit(xoPreview));
  auto plain = NewManagedForm();
  auto tagged = NewManagedForm();
  tagged->SetTag(NeverSkinTag);
  auto preview = NewManagedForm();
  auto noCaption = NewManagedForm();
  platform::SetWantedWindowFlags(noCaption.get(), Qt::Window | Qt::FramelessWindowHint);
  QMenu popup;
  skin.On();
  EXPECT_NE(skin.Manager().FindForm(plain.get()), nullptr);
  EXPECT_EQ(skin.Manager().FindForm(tagged.get()), nullptr);
  EXPECT_EQ(skin.Manager().FindForm(noCaption.get()), nullptr);
  EXPECT_FALSE(skin.Manager().SkinWindow(&popup));
  EXPECT_FALSE(skin.Manager().MaySkinWindow(preview.get(), "TPreviewForm"));
  EXPECT_TRUE(skin.Manager().MaySkinWindow(preview.get(), "TForm2"));
  EXPECT_FALSE(skin.Manager().MaySkinWindow(preview.get(), "SysMonthCal32"));
  // A window shown later is skinned when it shows.
  const int before = skin.Manager().FormCount();
  // A window shown for the first time has its frame before it shows.
  auto later = NewManagedForm();
  EXPECT_NE(skin.Manager().FindForm(later.get()), nullptr);
  EXPECT_TRUE(later->isVisible());
  // A destroyed window's frame leaves the list.
  later.reset();
  SettleEvents();
  EXPECT_EQ(skin.Manager().FormCount(), before);
}

TEST(SkinManager, RequestsBeforeAnyActivationAndRepeatedRequests) {
  ManagedSkin skin;
  platform::TForm hidden;
  hidden.resize(200, 100);
  hidden.ensurePolished();
  skin.Manager().SetState(0);
  skin.Manager().Request(srSkinOn, 250);
  EXPECT_TRUE(skin.Manager().On());
  EXPECT_EQ(skin.Manager().PendingAction(), 0);  // no timer before the first activation
  // A window made but not shown gets its frame at once, and stays hidden.
  EXPECT_NE(skin.Manager().FindForm(&hidden), nullptr);
  EXPECT_FALSE(hidden.isVisible());
  skin.Manager().Request(srSkinOff, 250);
  EXPECT_FALSE(skin.Manager().On());
  skin.Manager().SetState(1);
  skin.Manager().Request(srSkinOn, 250);
  skin.Manager().Request(srSkinOff, 250);
  EXPECT_EQ(skin.Manager().PendingAction(), srSkinOff);  // the second replaces the first
}

TEST(SkinManager, CaptionButtonsAndSystemMenu) {
  ManagedSkin skin;
  auto form = NewManagedForm();
  skin.On();
  TSkinForm* frame = skin.Manager().FindForm(form.get());
  ASSERT_NE(frame, nullptr);
  form->activateWindow();
  SettleEvents();
  auto buttonOf = [&](int action) {
    for (const auto& c : frame->CaptionButtons())
      if (c.Visible && c.Object->Action == action && !c.Object->Bitmap.Empty()) return c.Rect;
    return QRect();
  };
  const QRect maximize = buttonOf(1);
  ASSERT_FALSE(maximize.isEmpty());
  Click(form.get(), Center(maximize));
  EXPECT_TRUE(form->isMaximized());
  SettleEvents();
  Click(form.get(), Center(buttonOf(1)));
  EXPECT_FALSE(form->isMaximized());
  SettleEvents();
  const QRect minimize = buttonOf(2);
  ASSERT_FALSE(minimize.isEmpty());
  Click(form.get(), Center(minimize));
  EXPECT_TRUE(form->isMinimized());
  form->showNormal();
  SettleEvents();
  // A right click on the caption opens the system menu.
  Click(form.get(), QPoint(frame->Borders().left() + 4, frame->Borders().top() / 2),
        Qt::RightButton);
  ASSERT_NE(frame->SystemMenu(), nullptr);
  EXPECT_TRUE(frame->SystemMenu()->isVisible());
  // Its commands carry the glyphs in the menu's text colour, and the skin
  // draws it as a system menu.
  const QList<QAction*> commands = frame->SystemMenu()->actions();
  ASSERT_FALSE(commands.isEmpty());
  const QImage glyph = commands.last()->icon().pixmap(16, 16).toImage();
  const QRgb ink = ToQColor(skin.data->Skin().Colors[csMenuText]).rgb();
  EXPECT_EQ(glyph.pixel(8, 8), ink);  // the middle of the close cross
  EXPECT_EQ(qAlpha(glyph.pixel(0, 0)), 0);
  EXPECT_NE(TSkinControl::PainterOf(frame->SystemMenu()), nullptr);
  frame->SystemMenu()->close();
  const QRect close = buttonOf(0);
  ASSERT_FALSE(close.isEmpty());
  Click(form.get(), Center(close));
  SettleEvents();  // the close is carried out once the click is through
  EXPECT_FALSE(form->isVisible());
}

TEST(SkinManager, FlagChangesKeepTheFrameAndComeBackAfterIt) {
  ManagedSkin skin;
  auto form = NewManagedForm();
  skin.On();
  int shows = 0;
  form->OnShow = [&](platform::TObject*) { ++shows; };
  platform::SetWantedWindowFlag(form.get(), Qt::WindowStaysOnTopHint, true);
  EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(shows, 0);  // the re-show after a flag change is not the program's show
  skin.Off();
  EXPECT_FALSE(form->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST(SkinManager, AModalWindowSurvivesBeingSkinned) {
  ManagedSkin skin;
  skin.On();
  platform::TForm dialog;
  dialog.SetCaption("Modal");
  dialog.resize(200, 120);
  bool skinned = false;
  QTimer::singleShot(50, &dialog, [&] {
    skinned = skin.Manager().FindForm(&dialog) != nullptr;
    dialog.SetModalResult(platform::mrOk);
  });
  EXPECT_EQ(dialog.ShowModal(), platform::mrOk);
  EXPECT_TRUE(skinned);
}

TEST(SkinManager, FixedSizeWindowWithPlacedChildrenGrowsByTheFrame) {
  ManagedSkin skin;
  platform::TForm form;
  form.setFixedSize(200, 100);
  auto* label = new QLabel(QStringLiteral("x"), &form);
  label->move(10, 20);
  form.show();
  skin.On();
  TSkinForm* frame = skin.Manager().FindForm(&form);
  ASSERT_NE(frame, nullptr);
  const QMargins b = frame->Borders();
  EXPECT_EQ(form.size(), QSize(200 + b.left() + b.right(), 100 + b.top() + b.bottom()));
  EXPECT_EQ(label->pos(), QPoint(10 + b.left(), 20 + b.top()));
  skin.Off();
  EXPECT_EQ(form.size(), QSize(200, 100));
  EXPECT_EQ(label->pos(), QPoint(10, 20));
}

namespace {
// Counts the times a window is hidden and, while a child is added to it (the
// frame's pieces), polishes another window as a combo box does with its list
// when the window's palette is resolved anew.
struct WindowWatch : QObject {
  QWidget* other = nullptr;
  int hides = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Hide) ++hides;
    if (e->type() == QEvent::ChildAdded && other) std::exchange(other, nullptr)->ensurePolished();
    return false;
  }
};
}  // namespace

TEST(SkinManager, AFrameGoingOnWhileAnotherWindowIsPolishedStaysOn) {
  // Given back and put on again, the window would be hidden and shown twice
  // just after its first show, and a window manager may never map it.
  ManagedSkin skin;
  skin.On();
  auto form = std::make_unique<platform::TForm>();
  form->SetCaption("A window");
  form->resize(300, 200);
  QMenu list;
  WindowWatch watch;
  watch.other = &list;
  form->installEventFilter(&watch);
  form->show();
  QPointer<TSkinForm> frame = skin.Manager().FindForm(form.get());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(watch.other, nullptr);
  SettleEvents();
  EXPECT_EQ(skin.Manager().FindForm(form.get()), frame.data());
  EXPECT_EQ(skin.Manager().FormCount(), 1);
  EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(watch.hides, 0);
}
