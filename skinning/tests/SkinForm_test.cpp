/*
 * Exercises skinned top-level windows as a program meets them. The tests create windows, switch a
 * ManagedSkin on, ask its manager for the TSkinForm attached to a window, and compare that frame's
 * borders, caption buttons, title and system menu with the loaded skin definition or with pixels
 * grabbed from the window. Switching the skin off detaches the frames, so a TSkinForm pointer must
 * be looked up again after that. The ManagedSkin is declared before the windows, which are
 * therefore destroyed first. Where the manager has to react to a change of skin data, TimerTick is
 * called by hand instead of waiting for a timer.
 */
#include "skinning/SkinForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "platform/Controls.h"
#include "platform/Forms.h"
#include "platform/tests/TestFont.h"
#include "skinning/SkinControl.h"
#include "skinning/SkinData.h"
#include "skinning/SkinEvents.h"
#include "skinning/SkinManager.h"
#include "skinning/tests/ManagedSkin.h"
#include "skinning/tests/SkinArchiveEdit.h"
#include "skinning/tests/SkinTestUtil.h"

using namespace skinning;
using skintest::ManagedSkin;

namespace {

// The fixed geometry makes positions comparable between windows, and the push button gives the
// skin a child control to paint. The window is already shown on return, so a skin switched on
// later meets a visible window; the caller owns it.
std::unique_ptr<platform::TForm> NewForm(const char* caption = "A window") {
  auto form = std::make_unique<platform::TForm>();
  auto* layout = new QVBoxLayout(form.get());
  layout->addWidget(new QPushButton(QStringLiteral("Push"), form.get()));
  form->SetCaption(caption);
  form->setGeometry(100, 80, 320, 200);
  form->show();
  return form;
}

// Handling one event may post another, so the queue is run several times before a test looks at
// the outcome.
void Settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Lays a built-in skin out as ReadSkinStream is given it here: a 4-byte length, then that many
// bytes of data. The position goes back to 0 because writing leaves it at the end. An index
// outside the built-in skins makes at() throw.
platform::TMemoryStream StoredSkinStream(int index) {
  const TBuiltinSkin& skin = BuiltinSkins().at(static_cast<size_t>(index));
  platform::TMemoryStream stream;
  const int32_t n = static_cast<int32_t>(skin.Size);
  stream.WriteBuffer(&n, 4);
  stream.WriteBuffer(skin.Data, n);
  stream.SetPosition(0);
  return stream;
}

using skintest::Rgb;

// The first and last columns of the caption bar where the window's title
// leaves ink: the window grabbed with an empty title and with Title.
std::pair<int, int> TitleInk(QWidget& window, const TSkinForm& frame, const QString& title) {
  // The two grabs differ in nothing but the title, so a differing pixel is title ink whatever the
  // skin paints behind it. The window keeps the given title afterwards.
  window.setWindowTitle(QString());
  const QImage blank = window.grab().toImage();
  window.setWindowTitle(title);
  const QImage shown = window.grab().toImage();
  int first = -1, last = -1;
  // Scans column by column, down to the caption's height. One differing pixel is enough to count
  // the column, hence the break; the first hit fixes the left end and later ones move the right
  // end.
  for (int x = 0; x < shown.width(); ++x)
    for (int y = 0; y < frame.Borders().top(); ++y)
      if (Rgb(shown, QPoint(x, y)) != Rgb(blank, QPoint(x, y))) {
        if (first < 0) first = x;
        last = x;
        break;
      }
  // Both stay -1 when the title left no ink, which callers check before using the columns.
  return {first, last};
}

// Answers the frame's questions and notes what it is told, as a program's
// window would.
struct WindowAnswers : QObject {
  // The initial -1 equals none of the codes the test skin uses, so questions are answered "hidden"
  // until a test sets it.
  int visibleCode = -1;  // the visibility code answered "shown"
  std::vector<int> clicked;
  // The answer travels back in the event object: Result is filled in here for the asker to read
  // after delivery. Returning true stops the event before the window's own handling; other events
  // pass through untouched.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == TSkinCaptionButtonQuery::Type()) {
      auto* q = static_cast<TSkinCaptionButtonQuery*>(e);
      q->Result = q->Code == visibleCode ? 1 : 0;
      return true;
    }
    if (e->type() == TSkinCaptionButtonClicked::Type()) {
      clicked.push_back(static_cast<TSkinCaptionButtonClicked*>(e)->Action);
      return true;
    }
    return false;
  }
};

}  // namespace

TEST(SkinForm, ReloadingTheSkinOfAttachedWindowsReadsOnlyTheNewOne) {
  // A skin read from form data (and any load between BeginLoading and
  // Loaded) replaces the definition the frames' caption buttons came from;
  // painting or pointing at them afterwards must not touch the old one.
  for (const bool loading : {false, true}) {
    SCOPED_TRACE(loading ? "while loading" : "read from form data");
    ManagedSkin skin(0);
    auto form = NewForm();
    skin.On();
    form->activateWindow();
    TSkinForm* frame = skin.Manager().FindForm(form.get());
    ASSERT_NE(frame, nullptr);
    if (loading) {
      // On this path Loaded is called only after the painting and pointing below, so the frame is
      // used while the load is still open.
      skin.data->BeginLoading();
      skin.data->LoadSkinFromStore(skin.store, 1);
    } else {
      platform::TMemoryStream stored = StoredSkinStream(1);
      skin.data->ReadSkinStream(stored);
    }
    const QImage shown = form->grab().toImage();  // paints the caption and its buttons
    const TSkinDefinition& now = skin.data->Skin();
    ASSERT_FALSE(frame->CaptionButtons().empty());
    for (const auto& c : frame->CaptionButtons()) {
      // Compares addresses, not contents: a button still pointing into the replaced definition
      // would not be found among the new one's, even if the two looked alike.
      EXPECT_TRUE(std::any_of(now.SysButtons.begin(), now.SysButtons.end(),
                              [&](const auto& b) { return b.get() == c.Object; }));
      if (!c.Visible || c.Object->Action != 0) continue;
      // The close button shows the new skin's picture, in the frame of
      // its state (an inactive window's is the fourth).
      const QImage picture = c.Object->Bitmap.ToImage();
      // The picture holds its states side by side. With four frames in 80 pixels, w is 20, and an
      // inactive window (f = 3) is compared at x = 2 + 60 = 62. The max keeps a frame count of 0
      // from dividing by zero.
      const int w = picture.width() / std::max(1, c.Object->Frame);
      const int f = form->isActiveWindow() ? 0 : 3;
      const QPoint inside(2, picture.height() / 2);
      EXPECT_EQ(Rgb(shown, c.Rect.topLeft() + inside), Rgb(picture, inside + QPoint(f * w, 0)));
      // Pointing at the button makes the frame work with its button objects once more, after the
      // paint.
      frame->PieceMouseMove(c.Rect.center());
    }
    if (loading) skin.data->Loaded();
    skin.Off();
  }
}

TEST(SkinForm, TheProgramIsToldAroundSkinningItsForms) {
  ManagedSkin skin(0);
  std::vector<std::string> told;
  // Builds a callback that records its moment, whether the sender is the window itself, and the
  // class name. It keeps a reference to told, so the list has to outlive the callbacks' use.
  const auto note = [&](const char* when) {
    return [&told, when](QObject* sender, QWidget* window, const std::string& name) {
      told.push_back(std::string(when) + (sender == window ? " form " : " other ") + name);
    };
  };
  skin.data->OnBeforeSkinForm = note("before");
  skin.data->OnAfterSkinForm = note("after");
  auto form = NewForm();
  QDialog dialog;  // not one of the program's forms
  dialog.setWindowTitle(QStringLiteral("Dialog"));
  dialog.resize(300, 200);
  dialog.show();
  skin.On();
  const std::string formClass = TSkinManage::WindowClassName(form.get());
  // Sorted so that the order in which the two windows are skinned does not matter. The dialog
  // appears once, with a sender other than itself and no "before" call.
  std::sort(told.begin(), told.end());
  EXPECT_EQ(told, (std::vector<std::string>{"after form " + formClass, "after other #32770",
                                            "before form " + formClass}));
  told.clear();
  skin.data->LoadSkinFromStore(skin.store, 2);  // a re-skin tells again, afterwards only
  skin.Manager().TimerTick();
  std::sort(told.begin(), told.end());
  EXPECT_EQ(told, (std::vector<std::string>{"after form " + formClass, "after other #32770"}));
  skin.Off();
}

TEST(SkinForm, WithoutTheMenuBarMemberTheWindowKeepsItsFrameAndItsControlsAreSkinned) {
  ManagedSkin skin(0);
  // Clears this one bit and leaves the others, which is why the push button below is still skinned
  // while the window's frame is not.
  skin.data->SetSkinControls(skin.data->SkinControls() & ~Bit(xcMainMenu));
  auto form = NewForm();
  const QRect geometry = form->geometry();
  const Qt::WindowFlags flags = form->windowFlags();
  skin.On();
  TSkinForm* frame = skin.Manager().FindForm(form.get());
  ASSERT_NE(frame, nullptr);
  EXPECT_FALSE(frame->SkinsFrame());
  EXPECT_EQ(frame->Borders(), QMargins());
  EXPECT_EQ(form->windowFlags(), flags);
  EXPECT_EQ(form->geometry(), geometry);
  EXPECT_TRUE(form->mask().isEmpty());
  auto* push = form->findChild<QPushButton*>();
  // The painter attached to the button is the sign that it is skinned; it must be there while the
  // skin is on and gone once it is off.
  EXPECT_NE(TSkinControl::PainterOf(push), nullptr);
  skin.Off();
  EXPECT_EQ(TSkinControl::PainterOf(push), nullptr);
  EXPECT_EQ(form->geometry(), geometry);
}

TEST(SkinForm, ADialogNarrowerThanItsCaptionIsWidenedWithItsChildrenKeptInTheMiddle) {
  ManagedSkin skin(0);
  QDialog dialog;
  dialog.setWindowTitle(QStringLiteral("A caption far wider than the dialog it heads"));
  // A fixed size sets both the minimum and the maximum to 120 x 80, so widening has to succeed
  // against those limits and switching off has to bring the old size back.
  dialog.setFixedSize(120, 80);
  auto* label = new QLabel(QStringLiteral("x"), &dialog);
  label->move(10, 20);
  dialog.show();
  skin.On();
  TSkinForm* frame = skin.Manager().FindForm(&dialog);
  ASSERT_NE(frame, nullptr);
  // The whole title fits between the caption's text shift and right clip,
  // with the spaces around it, inside the frame's sides.
  const TDataSkinTitle& title = *skin.data->Skin().Title;
  const QMargins b = frame->Borders();
  const int needed =
      b.left() + title.LeftWidth + title.TXTBackleft +
      QFontMetrics(frame->CaptionFont()).horizontalAdvance("  " + dialog.windowTitle() + " ") +
      title.RightWidth + b.right();
  // Guards the test itself: if the title fitted in this font, the checks below would say nothing
  // about widening.
  ASSERT_GT(needed, 120 + b.left() + b.right());
  EXPECT_EQ(dialog.width(), needed);
  // Widening counts what is added beyond the side borders. With 400 needed and borders of 4 each
  // it is 400 - 128 = 272, and the label moves from x = 10 to 10 + 4 + 136 = 150.
  EXPECT_EQ(frame->CaptionWidening(), needed - (120 + b.left() + b.right()));
  EXPECT_EQ(label->pos(), QPoint(10 + b.left() + frame->CaptionWidening() / 2, 20 + b.top()));
  skin.Off();
  EXPECT_EQ(dialog.size(), QSize(120, 80));
  EXPECT_EQ(label->pos(), QPoint(10, 20));

  // A caption that fits changes nothing.
  dialog.setWindowTitle(QStringLiteral("Ok"));
  dialog.setFixedSize(300, 80);
  skin.On();
  // Looked up afresh, because the frame of the first round was detached by Off.
  frame = skin.Manager().FindForm(&dialog);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->CaptionWidening(), 0);
  skin.Off();
}

TEST(SkinForm, CaptionButtonsTheWindowShowsAndCarriesOut) {
  // A button of the program's own: shown while the window says so (codes
  // 1000 to 2000), its action handed to the window when clicked.
  skintest::ManagedSkin skin(0);
  // Both sections are added to built-in skin 0. Code 1500 lies in the range put to the window;
  // code 100 does not, so the second button stays hidden whatever the window answers.
  const int custom = skintest::AddArchive(skin.store, skintest::BuiltinSkinWith(0, R"(
[ButtonHelpDesk]
Action=40
Align=1
Xcoord=90
Ycoord=5
Visibility=1500
Visibility1=0
ButtonImage=close.bmp
frame=4
[ButtonNever]
Action=41
Align=1
Xcoord=110
Ycoord=5
Visibility=100
Visibility1=0
ButtonImage=close.bmp
frame=4
)"));
  skin.data->LoadSkinFromStore(skin.store, custom);
  auto form = NewForm();
  WindowAnswers answers;
  // Installed before the skin goes on, so that questions asked while the frame is being attached
  // are answered too.
  form->installEventFilter(&answers);
  skin.On();
  TSkinForm* frame = skin.Manager().FindForm(form.get());
  ASSERT_NE(frame, nullptr);
  // Gives the button's index in CaptionButtons, or -1 if the skin has none with that action.
  // Hidden buttons are found as well, which the visibility checks need.
  const auto buttonOf = [&](int action) {
    const auto& buttons = frame->CaptionButtons();
    for (size_t i = 0; i < buttons.size(); ++i)
      if (buttons[i].Object->Action == action) return static_cast<int>(i);
    return -1;
  };
  const int desk = buttonOf(40), never = buttonOf(41);
  ASSERT_GE(desk, 0);
  ASSERT_GE(never, 0);
  // The filter still holds -1 here, so code 1500 is answered with 0.
  EXPECT_FALSE(frame->IsCaptionButtonVisible(desk));
  answers.visibleCode = 1500;
  EXPECT_TRUE(frame->IsCaptionButtonVisible(desk));
  EXPECT_FALSE(frame->IsCaptionButtonVisible(never));
  form->update();
  (void)form->grab();  // places the buttons
  // Clicked with the mouse where the caption shows it.
  const QRect r = frame->CaptionButtons()[static_cast<size_t>(desk)].Rect;
  // The caption is a child widget of the window, found by its object name.
  auto* caption = form->findChild<QWidget*>(QStringLiteral("qpSkinFrameEdge%1").arg(fpTop));
  ASSERT_NE(caption, nullptr);
  ASSERT_TRUE(caption->geometry().contains(r));
  // The button's rectangle is in the window's coordinates, while the click is sent to the caption
  // widget and needs that widget's own.
  QTest::mouseClick(caption, Qt::LeftButton, {}, caption->mapFromParent(r.center()));
  Settle();
  // The list must hold exactly one entry: a press and release reported twice would fail as well.
  EXPECT_EQ(answers.clicked, std::vector<int>{40});
  skin.Off();
}

TEST(SkinForm, TheTitleStartsAfterTheShiftOrEndsAtTheButtonsItReadsFrom) {
  // A title between two spaces before and one after; a right-to-left
  // window's title ends where the buttons at the right begin, ten pixels
  // further as its reading order puts the two spaces there.
  const struct {
    const char* what;
    Qt::LayoutDirection direction;
    const char* caption;
  } cases[] = {
      {"left to right", Qt::LeftToRight, "HEH"},
      {"right to left", Qt::RightToLeft, "HEH"},
      {"right to left, longer than the caption", Qt::RightToLeft,
       "HEH HEH HEH HEH HEH HEH HEH HEH HEH HEH HEH HEH HEH HEH"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ManagedSkin skin(0);
    // Starts with an empty title; TitleInk sets the one to be measured.
    auto form = NewForm("");
    // Where the ink of the title's letters falls within the spaces around
    // them is a face's own: the caption's face is one the set-up installs.
    platform::testing::UseTestFont(*form);
    form->setLayoutDirection(c.direction);
    skin.On();
    TSkinForm* frame = skin.Manager().FindForm(form.get());
    ASSERT_NE(frame, nullptr);
    const auto [first, last] = TitleInk(*form, *frame, QString::fromLatin1(c.caption));
    const QMargins b = frame->Borders();
    ASSERT_GE(first, 0);
    const TDataSkinTitle& title = *skin.data->Skin().Title;
    const QFontMetrics fm(frame->CaptionFont());
    const int prefix = fm.horizontalAdvance(QStringLiteral("  "));
    if (c.direction == Qt::LeftToRight) {
      const int start = b.left() + title.LeftWidth + prefix;
      EXPECT_GE(first, start);
      // The letters' own side bearing may push the ink a little past the starting point, hence two
      // pixels of tolerance.
      EXPECT_LE(first, start + 2);
      continue;
    }
    // Buttons with Align 1 are placed by their distance from the right, so the largest Xcoord
    // belongs to the leftmost of them and is the room the title must leave free.
    int reserve = 0;
    for (const auto& button : frame->CaptionButtons())
      if (button.Visible && button.Object->Align == 1)
        reserve = std::max(reserve, button.Object->Xcoord);
    ASSERT_GT(reserve, 0);
    // The final 1 turns an edge into the last column before it. With a width of 320, a border of
    // 4, a reserve of 80 and a prefix of 8, the ink ends at 320 - 4 - 80 + 10 - 8 - 1 = 237.
    const int end = form->width() - b.right() - reserve + 10 - prefix - 1;
    EXPECT_LE(last, end);
    EXPECT_GE(last, end - 2);
    // Matters for the long title: running leftwards from its end, it has to be cut before it
    // reaches the left side of the caption.
    EXPECT_GE(first, b.left() + title.LeftWidth + 10);
  }
}

TEST(SkinForm, ADialogsTitleAtTheLeftTakesTheRoomOfTheIconItDoesNotShow) {
  // A window framed as a dialog, the program's or a system one, starts a
  // title the skin puts at the left 16 pixels further left than a plain
  // window does; a centred title stays where it is.
  const struct {
    const char* what;
    int index;
    bool centred;
  } cases[] = {
      {"skin 0", 0, false}, {"skin 1", 1, false},         {"skin 2", 2, false},
      {"skin 3", 3, false}, {"skin 0, centred", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ManagedSkin skin(c.index);
    if (c.centred)
      skin.data->LoadSkinFromStore(
          skin.store, skintest::AddArchive(
                          skin.store, skintest::BuiltinSkinWith(
                                          c.index, "", {{"TextAlignment=0", "TextAlignment=1"}})));
    // Confirms that the text replacement in the skin's settings took effect; otherwise the centred
    // case would silently repeat the first one.
    ASSERT_EQ(skin.data->Skin().Title->TextAlignment, c.centred ? 1 : 0);
    auto plain = NewForm("");
    auto framed = std::make_unique<platform::TForm>();
    // Set before the window is shown, since changing the flags of a visible Qt widget hides it.
    framed->setWindowFlags(Qt::Dialog);
    QDialog system;
    for (QWidget* w : {static_cast<QWidget*>(framed.get()), static_cast<QWidget*>(&system)}) {
      w->setGeometry(plain->geometry());
      w->show();
    }
    skin.On();
    // Filled in a fixed order: the plain window at 0 as the reference, then the two dialogs at 1
    // and 2.
    std::vector<std::pair<int, int>> ink;
    for (QWidget* w : {static_cast<QWidget*>(plain.get()), static_cast<QWidget*>(framed.get()),
                       static_cast<QWidget*>(&system)}) {
      TSkinForm* frame = skin.Manager().FindForm(w);
      ASSERT_NE(frame, nullptr);
      // A centred title depends on the window's width, so the columns can be compared only between
      // windows equally wide.
      ASSERT_EQ(w->width(), plain->width());
      ink.push_back(TitleInk(*w, *frame, QStringLiteral("HEH")));
      ASSERT_GE(ink.back().first, 0);
    }
    const int shift = c.centred ? 0 : 16;
    for (size_t i : {1u, 2u}) {
      // Both ends have to move by the same amount, which shows that the title was shifted and not
      // cut or stretched.
      EXPECT_EQ(ink[i].first, ink[0].first - shift) << i;
      EXPECT_EQ(ink[i].second, ink[0].second - shift) << i;
    }
    skin.Off();
  }
}

TEST(SkinForm, EachVisibilityCodeShowsItsButtonAsTheWindowIs) {
  // A button for each code of each of the two visibility keys, the other
  // key 0 (always); their actions are none the visibility rules read.
  const int codes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 200};
  const size_t count = std::size(codes);
  std::string ini;
  // The action encodes the probe: 100 plus the index for "Visibility", 120 plus the index for
  // "Visibility1". Code 200 has index 11, so its two buttons carry actions 111 and 131.
  for (size_t i = 0; i < count; ++i)
    for (int key = 0; key < 2; ++key) {
      const std::string code = std::to_string(codes[i]);
      ini += "[ButtonProbe" + code + (key ? "b" : "a") +
             "]\nAction=" + std::to_string(100 + 20 * key + static_cast<int>(i)) +
             "\nAlign=0\nXcoord=0\nYcoord=0\nVisibility=" + (key ? "0" : code) +
             "\nVisibility1=" + (key ? code : "0") + "\nButtonImage=close.bmp\nframe=4\n";
    }
  ManagedSkin skin(0);
  skin.data->LoadSkinFromStore(skin.store,
                               skintest::AddArchive(skin.store, skintest::BuiltinSkinWith(0, ini)));
  const auto form = [](Qt::WindowFlags flags) {
    auto f = NewForm("Probe");
    platform::SetWantedWindowFlags(f.get(), flags);
    return f;
  };
  const Qt::WindowFlags custom = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  auto plain = form(Qt::Window);
  auto maximized = form(Qt::Window);
  maximized->showMaximized();
  auto minimizeOnly = form(custom | Qt::WindowMinimizeButtonHint);
  auto helpAndMaximize = form(custom | Qt::WindowSystemMenuHint | Qt::WindowContextHelpButtonHint |
                              Qt::WindowMaximizeButtonHint);
  auto helpOnly = form(custom | Qt::WindowSystemMenuHint | Qt::WindowContextHelpButtonHint);
  auto framed = form(Qt::Dialog);
  QDialog system;
  system.setGeometry(100, 80, 320, 200);
  system.show();
  // Activated when a case wants its window inactive; showing this one does not change the others'
  // flags or state.
  auto other = NewForm("Other");
  skin.On();
  // Per code 0 to 10 and 200, whether its button shows, by "Visibility"
  // and by "Visibility1".
  const struct {
    const char* what;
    QWidget* window;
    bool active;
    // One digit for each entry of codes, 1 for shown. "101100101000" means codes 0, 2, 3, 6 and 8;
    // for the inactive window code 4 takes the place of 3, and for the maximized one code 1 that
    // of 2.
    const char *first, *second;
  } cases[] = {
      {"a window", plain.get(), true, "101100101000", "101100101000"},
      {"maximized", maximized.get(), true, "110100101000", "110100101000"},
      {"inactive", plain.get(), false, "101010101000", "101010101000"},
      {"a minimize box, no system menu", minimizeOnly.get(), true, "101100010000", "101100111000"},
      {"help and maximize boxes", helpAndMaximize.get(), true, "101100101100", "101100101110"},
      {"a help box alone", helpOnly.get(), true, "101100010110", "101100010110"},
      {"the program's form framed as a dialog", framed.get(), true, "101100010101", "101100010101"},
      {"a system dialog", &system, true, "101100010100", "101100010100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TSkinForm* frame = skin.Manager().FindForm(c.window);
    ASSERT_NE(frame, nullptr);
    QWidget* active = c.active ? c.window : other.get();
    active->activateWindow();
    // Activation goes through the window system and may arrive late, while some codes depend on
    // it, so the test waits before asking.
    ASSERT_TRUE(QTest::qWaitForWindowActive(active));
    ASSERT_EQ(c.window->isMaximized(), c.window == maximized.get());
    // A question mark stays where the frame has no button for a probe, so a button lost in loading
    // fails the comparison instead of passing as hidden.
    std::string got[2] = {std::string(count, '?'), std::string(count, '?')};
    const auto& buttons = frame->CaptionButtons();
    for (size_t b = 0; b < buttons.size(); ++b) {
      const int action = buttons[b].Object->Action;
      // Passes over the built-in skin's own buttons, whose actions lie outside the range given to
      // the probes.
      if (action < 100 || action >= 100 + 20 + static_cast<int>(count)) continue;
      // Undoes the numbering above: action 131 gives key 1 and position 131 - 100 - 20 = 11, the
      // digit for code 200.
      const int key = action >= 120 ? 1 : 0;
      got[key][static_cast<size_t>(action - 100 - 20 * key)] =
          frame->IsCaptionButtonVisible(static_cast<int>(b)) ? '1' : '0';
    }
    EXPECT_EQ(got[0], c.first);
    EXPECT_EQ(got[1], c.second);
  }
  skin.Off();
}

TEST(SkinForm, OneSkinDataServesOnlyItsOwnForm) {
  ManagedSkin skin(0);  // the program's main skin data
  auto mainForm = NewForm("Main");
  auto ownForm = NewForm("Own");
  TSkinData own;
  // The type and the owner together bind this skin data to one window; the lookups below must then
  // give it for that window and the main skin data for the other.
  own.SetSkinFormtype(TSkinFormType::sfOnlyThisForm);
  own.SetOwner(ownForm.get());
  own.LoadSkinFromStore(skin.store, 1);
  own.Loaded();
  EXPECT_EQ(skin.Manager().FindSkinData(ownForm.get()), &own);
  EXPECT_EQ(skin.Manager().FindSkinData(mainForm.get()), skin.data.get());
  skin.On();
  TSkinForm* frame = skin.Manager().FindForm(ownForm.get());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->Data(), &own);
  // Switching the main skin on frames both windows, yet each frame draws from the skin data that
  // belongs to its window.
  EXPECT_EQ(skin.Manager().FindForm(mainForm.get())->Data(), skin.data.get());

  own.SetActive(true);
  skin.Manager().TimerTick();
  own.SetActive(false);  // its one window only goes back
  skin.Manager().TimerTick();
  EXPECT_EQ(skin.Manager().FindForm(ownForm.get()), nullptr);
  EXPECT_NE(skin.Manager().FindForm(mainForm.get()), nullptr);
  own.SetActive(true);  // and comes back, with its own skin
  skin.Manager().TimerTick();
  // The earlier frame was detached while the skin data was inactive, so the old pointer is
  // replaced before use.
  frame = skin.Manager().FindForm(ownForm.get());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->Data(), &own);
  skin.Off();
  // Switching the main skin off also takes the frame off the window with its own skin data,
  // although that data is still active.
  EXPECT_EQ(skin.Manager().FormCount(), 0);
}

TEST(SkinForm, TheSystemMenuOffersMoveAndSizeAndOpensOncePerDoubleClickTime) {
  ManagedSkin skin(0);
  auto form = NewForm();
  skin.On();
  TSkinForm* frame = skin.Manager().FindForm(form.get());
  ASSERT_NE(frame, nullptr);
  // Writes the menu as one string: the texts without their mnemonic marks, each followed by + when
  // enabled or - when disabled. Separators are skipped. It may be called only once the system menu
  // exists.
  const auto states = [&] {
    std::string s;
    for (QAction* a : frame->SystemMenu()->actions())
      if (!a->isSeparator())
        s += a->text().remove('&').toStdString() + (a->isEnabled() ? "+ " : "- ");
    return s;
  };
  const int doubleClick = QApplication::doubleClickInterval();
  // A minute is far longer than the test takes between the two calls, so the second surely falls
  // within the double-click time even on a slow machine.
  QApplication::setDoubleClickInterval(60000);
  const QPoint at = form->mapToGlobal(QPoint(20, 10));
  frame->ShowSystemMenuAt(at);
  ASSERT_NE(frame->SystemMenu(), nullptr);
  EXPECT_EQ(states(), "Restore- Move+ Size+ Minimize+ Maximize+ Close+ ");
  // A second call within the double-click time opens no second menu and
  // does not close the window.
  QMenu* first = frame->SystemMenu();
  frame->ShowSystemMenuAt(at);
  EXPECT_EQ(frame->SystemMenu(), first);
  // Gives a close that the second call might have posted the chance to arrive before the window is
  // checked.
  Settle();
  EXPECT_TRUE(form->isVisible());
  first->close();
  Settle();

  form->showMaximized();
  Settle();
  // Past the double-click time the menu opens again.
  QApplication::setDoubleClickInterval(1);
  // The interval is now 1 ms, so waiting until more than 2 ms have passed puts the next call
  // beyond it.
  QElapsedTimer t;
  t.start();
  while (t.elapsed() <= 2) QApplication::processEvents();
  frame->ShowSystemMenuAt(at);
  ASSERT_NE(frame->SystemMenu(), nullptr);
  // For a maximized window the states turn round: Restore becomes available, while Move, Size and
  // Maximize do not apply.
  EXPECT_EQ(states(), "Restore+ Move- Size- Minimize+ Maximize- Close+ ");
  frame->SystemMenu()->close();
  // The interval belongs to the whole application, so it is put back for the tests that run later
  // in the same process.
  QApplication::setDoubleClickInterval(doubleClick);
  skin.Off();
}
