/*
 * Checks the skinned check boxes and radio buttons: which frame of a glyph strip stands for a
 * state, whether that frame reaches the screen, and where the caption goes. GlyphIsFrame is the
 * common measure, comparing a grabbed control with one frame of the skin's strip. The second half
 * covers controls that draw their own glyphs from a strip handed to them through Qt properties,
 * using small stand-alone widgets defined here. Those tests first check the strips built by
 * GlyphStrip, then follow them through switching on, changing the skin and switching off.
 */
#include "skinning/SkinCheckBox.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QPainter>
#include <QRadioButton>
#include <QStyleOption>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <vector>

#include "platform/tests/TestFont.h"
#include "skinning/SkinControl_Choice.h"
#include "skinning/SkinData.h"
#include "skinning/SkinGroupBox.h"
#include "skinning/tests/ManagedSkin.h"

using namespace skinning;
using skintest::ManagedSkin;

namespace {

// The glyph's pixels in the grabbed control against frame Frame of the
// strip (magenta pixels of the strip show the ground and are skipped).
::testing::AssertionResult GlyphIsFrame(QWidget& control, const platform::TBitmap& strip, int count,
                                        int frame, int left) {
  const QImage shown = control.grab().toImage();
  const QImage pic = strip.ToImage();
  // The frames lie side by side and count from 1, so frame 5 begins at column 4 * w. The glyph is
  // expected to be centred vertically.
  const int w = strip.Width() / count, h = strip.Height();
  const int top = (shown.height() - h) / 2;
  // A negative left counts from the right edge: with -1, a control 160 wide and a glyph 13 wide,
  // the glyph starts at 160 - 1 - 13 = 146.
  if (left < 0) left = shown.width() + left - w;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The mask drops the alpha byte, so images of different formats can be compared.
      const QRgb want = pic.pixel((frame - 1) * w + x, y) & 0xFFFFFF;
      if (want == 0xFF00FF) continue;
      const QRgb got = shown.pixel(left + x, top + y) & 0xFFFFFF;
      if (got != want)
        return ::testing::AssertionFailure() << "glyph pixel (" << x << ", " << y << ") is "
                                             << std::hex << got << ", frame has " << want;
    }
  return ::testing::AssertionSuccess();
}

}  // namespace

TEST(SkinCheckBox, FrameOfEachStateForEveryStripLength) {
  using S = QStyle;
  const S::State on = S::State_Enabled | S::State_On, off = S::State_Enabled | S::State_Off;
  const S::State partial = S::State_Enabled | S::State_NoChange;
  // A state without State_Enabled is a disabled one. With 8 frames, 1 and 4 are unchecked and
  // disabled, 5 and 8 the same when checked, and a partly checked box uses 8. With 12, the partly
  // checked box has its own frames 9 and 12. A radio button uses 8 frames like a check box, but
  // for 12 it keeps to the order of the strip of 4, and it treats the partial state as unchecked.
  const struct {
    S::State state;
    int count, check, radio;
  } cases[] = {
      {off, 4, 1, 1},           {on, 4, 2, 2},
      {S::State_Off, 4, 3, 3},  {S::State_On, 4, 4, 4},
      {partial, 4, 4, 1},       {S::State_NoChange, 5, 4, 3},
      {off, 8, 1, 1},           {on, 8, 5, 5},
      {S::State_Off, 8, 4, 4},  {S::State_On, 8, 8, 8},
      {partial, 8, 8, 1},       {on, 12, 5, 2},
      {S::State_Off, 12, 4, 3}, {S::State_On, 12, 8, 4},
      {partial, 12, 9, 1},      {S::State_NoChange, 12, 12, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " frames, state " + std::to_string(int(c.state)));
    QStyleOption option;
    option.state = c.state;
    EXPECT_EQ(TSkinCheckGlyph::CheckFrame(option, c.count), c.check);
    EXPECT_EQ(TSkinCheckGlyph::RadioFrame(option, c.count), c.radio);
  }
}

TEST(SkinCheckBox, EachSkinDrawsChecksAndRadiosFromItsPictures) {
  const struct {
    const char* state;
    std::function<void(QAbstractButton&)> set;
    int frame;  // in our skins' strips of 8
  } cases[] = {
      {"unchecked", [](QAbstractButton&) {}, 1},
      {"checked", [](QAbstractButton& b) { b.setChecked(true); }, 5},
      {"disabled", [](QAbstractButton& b) { b.setEnabled(false); }, 4},
      {"checked, disabled",
       [](QAbstractButton& b) {
         b.setChecked(true);
         b.setEnabled(false);
       },
       8},
  };
  for (int index = 0; index < 4; ++index) {
    // Declared before the form, so the form and its controls are destroyed while the skin still
    // exists.
    ManagedSkin skin(index);
    platform::TForm form;
    form.setGeometry(100, 80, 300, 200);
    form.show();
    skin.On();
    const TDataSkinButton& pic = *skin.data->Skin().Buttons;
    // The frame numbers in the table above hold for strips of 8, so another length has to stop the
    // test here.
    ASSERT_EQ(pic.CheckButtonFrame, 8);
    ASSERT_EQ(pic.RadioButtonFrame, 8);
    const QColor face = SkinColor(skin.data->Skin(), csButtonFace, Qt::gray);
    for (bool radio : {false, true})
      for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(index) + (radio ? " radio " : " check ") + c.state);
        QAbstractButton* b =
            radio ? static_cast<QAbstractButton*>(new QRadioButton(&form)) : new QCheckBox(&form);
        b->setText(QStringLiteral("Tiles"));
        b->setGeometry(10, 10, 160, 24);
        b->show();
        ASSERT_NE(TSkinControl::PainterOf(b), nullptr);
        // The state changes after the painter has been found, so the painter must read it when
        // drawing and not when it is attached.
        c.set(*b);
        EXPECT_TRUE(GlyphIsFrame(*b, radio ? pic.RadioButton : pic.CheckButton, 8, c.frame, 0));
        // The caption sits on the skin's face.
        EXPECT_EQ(QColor(b->grab().toImage().pixel(150, 2)), face);
        // Deleting the control takes it off the form, so the next one is not placed on top of it
        // at the same spot.
        delete b;
      }

    // A partly checked box and a right-to-left radio button (its glyph one
    // pixel off the right edge).
    QCheckBox partial(QStringLiteral("Some"), &form);
    partial.setTristate(true);
    partial.setCheckState(Qt::PartiallyChecked);
    partial.setGeometry(10, 40, 160, 24);
    partial.show();
    // Frame 8 is also that of a checked, disabled box: a strip of 8 has none of its own for the
    // partial state.
    EXPECT_TRUE(GlyphIsFrame(partial, pic.CheckButton, 8, 8, 0));
    QRadioButton rtl(QStringLiteral("Right"), &form);
    rtl.setLayoutDirection(Qt::RightToLeft);
    rtl.setGeometry(10, 70, 160, 24);
    rtl.show();
    EXPECT_TRUE(GlyphIsFrame(rtl, pic.RadioButton, 8, 1, -1));

    // Tag 5555 leaves the ground to the parent.
    QWidget red(&form);
    // The parent is red, a colour distinct from the skin's face, so the ground behind the box
    // shows who painted it. The glyph check still works, as it skips the magenta pixels where the
    // ground shows.
    red.setGeometry(10, 100, 180, 30);
    red.setAutoFillBackground(true);
    QPalette p = red.palette();
    p.setColor(QPalette::Window, Qt::red);
    red.setPalette(p);
    red.show();
    QCheckBox clear(QStringLiteral("Clear"), &red);
    platform::SetTagOf(&clear, 5555);
    clear.setGeometry(0, 0, 160, 24);
    clear.show();
    EXPECT_NE(TSkinControl::PainterOf(&clear), nullptr);
    EXPECT_TRUE(GlyphIsFrame(clear, pic.CheckButton, 8, 1, 0));
    EXPECT_EQ(QColor(clear.grab().toImage().pixel(150, 2)), QColor(Qt::red));

    // Off: the platform's style draws the box again.
    skin.Off();
    EXPECT_EQ(TSkinControl::AttachedPainterOf(&partial), nullptr);
    // The same check that passed while skinned must now fail, which shows that the skin's glyph is
    // really gone and not just its painter.
    EXPECT_FALSE(GlyphIsFrame(partial, pic.CheckButton, 8, 8, 0));
  }
}

TEST(SkinCheckBox, CaptionSitsBesideTheGlyphAndReadsInTheControlsDirection) {
  ManagedSkin skin(0);
  platform::TForm form;
  form.setGeometry(100, 80, 300, 120);
  form.show();
  skin.On();
  const QColor face = SkinColor(skin.data->Skin(), csButtonFace, Qt::gray);
  // Width of one glyph, as the strip holds 8 frames side by side.
  const int glyph = skin.data->Skin().Buttons->CheckButton.Width() / 8;
  for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    const bool rtl = direction == Qt::RightToLeft;
    SCOPED_TRACE(rtl ? "right to left" : "left to right");
    // "H." reads ".H" from the right: the full stop, low on the line,
    // goes to the far end of the letter.
    QCheckBox box(QStringLiteral("H."), &form);
    // A script face's swash would reach over the stop.
    platform::testing::UseTestFont(box);
    box.setLayoutDirection(direction);
    box.setGeometry(10, 10, 160, 24);
    box.show();
    ASSERT_NE(TSkinControl::PainterOf(&box), nullptr);
    const QImage shown = box.grab().toImage();
    // The ink of the caption: columns outside the glyph that differ from the face.
    const int from = rtl ? 0 : glyph, to = rtl ? shown.width() - glyph : shown.width();
    int left = -1, right = -1;
    // Each column starts at the image height, one row below the last, meaning no ink; the minimum
    // then brings it up to the topmost inked row.
    std::vector<int> topInk(shown.width(), shown.height());
    for (int x = from; x < to; ++x)
      for (int y = 0; y < shown.height(); ++y)
        if (QColor(shown.pixel(x, y)) != face) {
          topInk[x] = std::min(topInk[x], y);
          if (left < 0) left = x;
          right = x;
        }
    // Without any ink, left would still be -1 and the index into topInk below would be out of
    // range.
    ASSERT_GE(left, 0);
    // Placed next to the glyph, on its far side.
    if (rtl)
      EXPECT_GE(right, shown.width() - glyph - 6);
    else
      EXPECT_LE(left, glyph + 6);
    // The full stop's top is lower than the letter's.
    const int stopEnd = rtl ? left : right, letterEnd = rtl ? right : left;
    // Rows count downwards, so the larger number is the lower one. The two extra rows keep a
    // slight difference between letter tops from passing as a full stop.
    EXPECT_GT(topInk[stopEnd], topInk[letterEnd] + 2);
  }
}

namespace objimagetest {

// Check boxes and radio buttons of another family, drawing their glyph
// (the checked or unchecked one) from the strip they are given.
class TRzCheckBox : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QImage CustomGlyphs MEMBER glyphs)
  Q_PROPERTY(int TransparentColor MEMBER transparentColor)
  Q_PROPERTY(bool UseCustomGlyphs READ UseCustomGlyphs WRITE SetUseCustomGlyphs)
 public:
  // The painter reaches this widget through its properties alone, so their names and types matter
  // and not the C++ class. The count says how many glyphs the strip is divided into: 9 here, 6 for
  // the radio button.
  explicit TRzCheckBox(QWidget* parent = nullptr, int count = 9) : QWidget(parent), count(count) {}
  QImage glyphs;
  int transparentColor = 0;
  int reloads = 0;  // the times it read its glyphs again
  bool checked = true;
  int count;
  bool UseCustomGlyphs() const { return use; }
  void SetUseCustomGlyphs(bool on) {
    // Counts just the change from off to on. Setting true again adds nothing, so a painter that
    // replaces the strip must switch the flag off and on for the widget to take note.
    if (on && !use) ++reloads;
    use = on;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // Draws nothing without a strip, so a glyph seen in a test must have come from the skin.
    if (!use || glyphs.isNull()) return;
    QPainter p(this);
    const int w = glyphs.width() / count, h = glyphs.height();
    // Takes the first glyph of the strip or, when checked, the second. In a 9-glyph strip made
    // from 8 frames the second is frame 5, the enabled checked one.
    p.drawImage(QPoint(0, (height() - h) / 2), glyphs, QRect(checked ? w : 0, 0, w, h));
  }

 private:
  bool use = false;
};

class TRzRadioButton : public TRzCheckBox {
  Q_OBJECT
 public:
  explicit TRzRadioButton(QWidget* parent = nullptr) : TRzCheckBox(parent, 6) {}
};

// A check box keeping its settings, its glyph strip among them, in an
// object of their own.
class TcxCheckBoxProperties : public QObject {
  Q_OBJECT
  Q_PROPERTY(QPixmap Glyph READ Glyph WRITE SetGlyph)
 public:
  QPixmap Glyph() const { return glyph; }
  void SetGlyph(const QPixmap& p) { glyph = p; }
  QPixmap glyph;
};

class TcxCheckBox : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QObject* Properties READ Properties)
 public:
  using QWidget::QWidget;
  // The object is a member of the widget, so the pointer stays valid as long as the widget and
  // nobody may delete it.
  QObject* Properties() { return &properties; }
  TcxCheckBoxProperties properties;
};

}  // namespace objimagetest

TEST(SkinCheckBox, GlyphStripsTakeEachGlyphFromTheFrameOfItsState) {
  // Strips of Count frames one pixel wide, frame n in red n * 16.
  const auto strip = [](platform::TBitmap& b, int count) {
    b.SetPixelFormat(platform::pf24bit);
    b.SetSize(count, 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < count; ++x) {
        uint8_t* p = b.ScanLine(y) + 3 * x;
        p[0] = p[1] = 0;
        // The bytes of a pixel run blue, green, red, so this one is red. The highest value is 16 *
        // 12 = 192, which fits a byte, and dividing by 16 gives the frame number back.
        p[2] = static_cast<uint8_t>(16 * (x + 1));
      }
  };
  // Kind 1 has three groups of unchecked, checked and grayed, the last group disabled: 8 frames
  // give 1, 5, 8 twice and then 4, 8, 8. Kind 2 has three pairs without a grayed glyph, and kind 3
  // two groups without a disabled one.
  const struct {
    int kind, count;
    std::vector<int> frames;  // of each glyph, from 1
  } cases[] = {
      {1, 4, {1, 2, 4, 1, 2, 4, 3, 4, 4}},  // grayed as the check box shows it
      {1, 5, {1, 2, 5, 1, 2, 5, 3, 4, 5}},
      {1, 8, {1, 5, 8, 1, 5, 8, 4, 8, 8}},
      {1, 12, {1, 5, 9, 1, 5, 9, 4, 8, 12}},
      {2, 4, {1, 2, 1, 2, 3, 4}},
      {2, 8, {1, 5, 1, 5, 4, 8}},
      {3, 5, {1, 2, 5, 1, 2, 5}},
      {3, 8, {1, 5, 8, 1, 5, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + ", " + std::to_string(c.count) + " frames");
    TDataSkinButton buttons("Buttons");
    // Kind 2 reads the radio strip and the others the check strip, so just the one in question is
    // filled.
    strip(c.kind == 2 ? buttons.RadioButton : buttons.CheckButton, c.count);
    (c.kind == 2 ? buttons.RadioButtonFrame : buttons.CheckButtonFrame) = c.count;
    const QImage glyphs = TSkinObjImage::GlyphStrip(c.kind, buttons);
    ASSERT_EQ(glyphs.size(), QSize(static_cast<int>(c.frames.size()), 2));
    std::vector<int> got;
    for (int x = 0; x < glyphs.width(); ++x) got.push_back(qRed(glyphs.pixel(x, 1)) / 16);
    EXPECT_EQ(got, c.frames);
  }
  // No strip comes out when the skin has no picture, nor, once there is one, for the unknown kind
  // 4.
  TDataSkinButton empty("Buttons");
  EXPECT_TRUE(TSkinObjImage::GlyphStrip(1, empty).isNull());
  strip(empty.CheckButton, 4);
  empty.CheckButtonFrame = 4;
  EXPECT_TRUE(TSkinObjImage::GlyphStrip(4, empty).isNull());
}

TEST(SkinCheckBox, ControlsTakingGlyphStripsShowTheSkinsGlyphsWhileSkinned) {
  using objimagetest::TcxCheckBox;
  using objimagetest::TRzCheckBox;
  using objimagetest::TRzRadioButton;
  ManagedSkin skin(0);
  // Entered before the skin is switched on, and at the front, so that Delete(0) at the end of the
  // test takes out this same line.
  skin.data->Skin3rd().Insert(0, "QGroupBox=radiogroup");
  platform::TForm form;
  form.SetCaption("Strips");
  form.setGeometry(100, 80, 320, 240);
  auto* layout = new QVBoxLayout(&form);
  auto* check = new TRzCheckBox(&form);
  auto* radio = new TRzRadioButton(&form);
  auto* cx = new TcxCheckBox(&form);
  auto* group = new QGroupBox(QStringLiteral("Group"), &form);
  auto* inGroup = new TRzRadioButton(group);  // by the group's keyword
  auto* plain = new QRadioButton(QStringLiteral("Plain"), group);
  auto* inner = new QVBoxLayout(group);
  inner->addWidget(inGroup);
  inner->addWidget(plain);
  for (QWidget* w : {static_cast<QWidget*>(check), static_cast<QWidget*>(radio),
                     static_cast<QWidget*>(cx), static_cast<QWidget*>(group)})
    layout->addWidget(w);
  // Plain widgets have no size hint, and the layout could squeeze them to nothing. The cx control
  // needs no size because its glyph property is checked and not its pixels.
  for (QWidget* w :
       {static_cast<QWidget*>(check), static_cast<QWidget*>(radio), static_cast<QWidget*>(inGroup)})
    w->setMinimumSize(40, 20);
  form.show();
  skin.On();
  for (const auto& [control, kind] :
       {std::pair<QWidget*, int>{check, 1}, {radio, 2}, {cx, 3}, {inGroup, 2}}) {
    auto* painter = dynamic_cast<TSkinObjImage*>(TSkinControl::PainterOf(control));
    ASSERT_NE(painter, nullptr) << kind;
    EXPECT_EQ(painter->Kind, kind);
  }
  // The keyword on the group reaches the strip-drawing radio button inside it, while an ordinary
  // QRadioButton there keeps the usual painter and the group its own.
  EXPECT_NE(dynamic_cast<TSkinRadioButton*>(TSkinControl::PainterOf(plain)), nullptr);
  EXPECT_NE(dynamic_cast<TSkinGroupBox*>(TSkinControl::PainterOf(group)), nullptr);

  // Each shows the checked frame of the skin it is skinned with.
  const auto showsSkin = [&](const char* what) {
    SCOPED_TRACE(what);
    // Looked up at each call, because another skin is loaded between the two calls and a reference
    // kept from the first might no longer be valid.
    const TDataSkinButton& pic = *skin.data->Skin().Buttons;
    const int checks = pic.CheckButtonFrame, radios = pic.RadioButtonFrame;
    QStyleOption on;
    on.state = QStyle::State_Enabled | QStyle::State_On;
    EXPECT_TRUE(
        GlyphIsFrame(*check, pic.CheckButton, checks, TSkinCheckGlyph::CheckFrame(on, checks), 0));
    for (TRzRadioButton* r : {radio, inGroup})
      EXPECT_TRUE(
          GlyphIsFrame(*r, pic.RadioButton, radios, TSkinCheckGlyph::RadioFrame(on, radios), 0));
    EXPECT_EQ(check->transparentColor, 0xFF00FF);
    const QImage glyph = cx->properties.glyph.toImage();
    // Six glyphs of one frame's width: a strip of 8 frames 104 pixels wide would give 6 * 104 / 8
    // = 78.
    EXPECT_EQ(glyph.size(), QSize(6 * pic.CheckButton.Width() / checks, pic.CheckButton.Height()));
    // Going through a QPixmap can change the image format, so the expected strip is converted to
    // the same format before comparing.
    EXPECT_EQ(glyph, TSkinObjImage::GlyphStrip(3, pic).convertToFormat(glyph.format()));
  };
  showsSkin("first skin");
  EXPECT_EQ(check->reloads, 1);
  skin.data->LoadSkinFromStore(skin.store, 3);
  // Carries out the change of skin at once instead of waiting for the manager's timer.
  skin.Manager().TimerTick();
  showsSkin("another skin");
  EXPECT_EQ(check->reloads, 2);

  // Unskinned, they draw their own glyphs again.
  skin.Off();
  for (TRzCheckBox* c : {check, static_cast<TRzCheckBox*>(radio)})
    EXPECT_FALSE(c->UseCustomGlyphs());
  // The property was null before the skin came on, so null here means that the earlier value is
  // back.
  EXPECT_TRUE(cx->properties.glyph.isNull());
  skin.data->Skin3rd().Delete(0);
}

#include "SkinCheckBox_test.moc"
