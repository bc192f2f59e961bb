/*
 * Checks how the skinned speed, bit, menu and plain buttons choose their painter, picture frame,
 * glyph place and caption lines. Most tests load a builtin skin through ManagedSkin, show a form,
 * switch the skin on and then compare pixels of a button with a picture or position worked out by
 * the skin code's own helpers. The glyph layout and the glyph strips are also tested by
 * themselves, with plain numbers and a small painted image, so a wrong pixel in a button can be
 * told from a wrong calculation.
 */
#include "skinning/SkinButton.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionToolButton>
#include <QToolButton>
#include <functional>
#include <typeinfo>

#include "skinning/SkinControl_Choice.h"
#include "skinning/SkinData.h"
#include "skinning/SkinForm_Draw.h"
#include "skinning/tests/ManagedSkin.h"
#include "skinning/tests/SkinTestUtil.h"

using namespace skinning;
using skintest::ManagedSkin;

namespace {

using skintest::Rgb;

// The picture's frame Frame laid over Size, as the painters draw it.
QImage ButtonFrame(const TDataSkinButton& pic, QSize size, int frame) {
  // The wanted picture is built from the loaded skin itself, with its margins, frame count and
  // tiling, so the comparison holds for whichever skin is loaded. Frames count from 1.
  return BuildNineGrid({0, 0, size.width(), size.height()}, pic.Bitmap, pic.Margins(), frame,
                       pic.Frame, pic.Tile == 1, false)
      ->ToImage();
}

// Pixels along the edges (away from glyph and caption) match the frame.
::testing::AssertionResult EdgesFromFrame(const QImage& shown, const QImage& want) {
  // The sample points come from the size of the shown image, so both images must be equally large.
  // For 70 x 26 they include (0, 0), (68, 1), (69, 25) and (35, 24), all within one pixel of an
  // edge.
  const int w = shown.width(), h = shown.height();
  for (QPoint p : {QPoint(0, 0), QPoint(1, 1), QPoint(w - 2, 1), QPoint(1, h - 2),
                   QPoint(w - 1, h - 1), QPoint(w / 2, 1), QPoint(w / 2, h - 2)})
    if (Rgb(shown, p) != Rgb(want, p))
      return ::testing::AssertionFailure()
             << "pixel (" << p.x() << ", " << p.y() << ") is " << std::hex << Rgb(shown, p)
             << ", the picture has " << Rgb(want, p);
  return ::testing::AssertionSuccess();
}

// initStyleOption is protected in QToolButton, so a subclass is needed to reach it. Option is a
// snapshot: a later change to the button does not show in an option taken before.
class Tool : public QToolButton {
 public:
  using QToolButton::QToolButton;
  QStyleOptionToolButton Option() const {
    QStyleOptionToolButton o;
    initStyleOption(&o);
    return o;
  }
};

// The runs of rows where a button's caption left ink: rows that differ
// from the same button without a caption.
int CaptionLineCount(QPushButton& button, const QString& caption) {
  // The blank picture is taken first at the same size, so that frame and ground cancel out and the
  // caption's ink remains. The button keeps the caption afterwards.
  button.setText(QString());
  const QImage blank = button.grab().toImage();
  button.setText(caption);
  const QImage shown = button.grab().toImage();
  int runs = 0;
  bool inRun = false;
  for (int y = 0; y < shown.height(); ++y) {
    bool ink = false;
    for (int x = 0; x < shown.width() && !ink; ++x)
      ink = Rgb(shown, QPoint(x, y)) != Rgb(blank, QPoint(x, y));
    // A run counts at its first inked row, so one reaching the bottom edge counts too. A line
    // needs a tall letter to hold its rows together: a caption of just \"=\" would count as two.
    if (ink && !inRun) ++runs;
    inRun = ink;
  }
  return runs;
}

QPixmap Solid(QColor c, int side = 16) {
  QPixmap p(side, side);
  p.fill(c);
  return p;
}

}  // namespace

// Hot and pressed are set straight in the style option, as no mouse takes part, and the painter is
// then called directly on an image. That keeps the outcome apart from where the pointer happens to
// be.
TEST(SkinButton, SpeedButtonsShowTheButtonPictureByStateAndFlatOnesOnlyWhileHotOrPressed) {
  for (int index = 0; index < 4; ++index) {
    // Declared before the form and therefore destroyed after it, so the form and its buttons go
    // while the skin data and the manager still exist.
    ManagedSkin skin(index);
    platform::TForm form;
    form.SetCaption("Speed");
    form.setGeometry(100, 80, 300, 160);
    form.show();
    skin.On();
    const TDataSkinButton& pic = *skin.data->Skin().Buttons;
    const QColor face = ToQColor(skin.data->Skin().Colors[csButtonFace]);
    const struct {
      const char* what;
      bool flat;
      std::function<void(Tool&, QStyleOptionToolButton&)> set;
      int frame;  // 0: no picture, the face only
    } cases[] = {
        {"normal", false, [](Tool&, QStyleOptionToolButton&) {}, 1},
        {"flat", true, [](Tool&, QStyleOptionToolButton&) {}, 0},
        {"flat and hot", true,
         [](Tool&, QStyleOptionToolButton& o) { o.state |= QStyle::State_MouseOver; }, 4},
        {"pressed", false,
         [](Tool&, QStyleOptionToolButton& o) { o.state |= QStyle::State_Sunken; }, 2},
        {"down", true,
         [](Tool& t, QStyleOptionToolButton& o) {
           // The option was taken before this change, so it has to be taken again to carry the
           // checked state. The disabled case does the same.
           t.setChecked(true);
           o = t.Option();
         },
         2},
        {"disabled", false,
         [](Tool& t, QStyleOptionToolButton& o) {
           t.setEnabled(false);
           o = t.Option();
         },
         3},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(index) + " " + c.what);
      Tool tool(&form);
      tool.setText(QStringLiteral("Brush"));
      tool.setCheckable(true);
      tool.setAutoRaise(c.flat);
      tool.setGeometry(10, 10, 70, 26);
      tool.show();
      auto* painter = dynamic_cast<TSkinSpeedButton*>(TSkinControl::PainterOf(&tool));
      ASSERT_NE(painter, nullptr);
      QStyleOptionToolButton option = tool.Option();
      c.set(tool, option);
      QImage shown(tool.size(), QImage::Format_RGB32);
      // Magenta marks what the painter leaves alone. A flat button must therefore paint the face
      // itself to pass; drawing nothing would leave magenta in the corners.
      shown.fill(Qt::magenta);
      {
        // The inner block ends the QPainter before the image is read.
        QPainter p(&shown);
        ASSERT_TRUE(painter->DrawComplexControl(QStyle::CC_ToolButton, option, p, *tool.style()));
      }
      if (c.frame == 0) {
        EXPECT_EQ(Rgb(shown, QPoint(0, 0)), face.rgb() & 0xFFFFFF);
        EXPECT_EQ(Rgb(shown, QPoint(tool.width() - 1, tool.height() - 1)), face.rgb() & 0xFFFFFF);
      } else {
        EXPECT_TRUE(EdgesFromFrame(shown, ButtonFrame(pic, tool.size(), c.frame)));
      }
    }
    skin.Off();
  }
}

TEST(SkinButton, GlyphAndCaptionAreLaidOutByMarginSpacingAndLayout) {
  // Client 100 x 40, glyph 16 x 16, caption 30 x 14.
  const QSize p(100, 40), g(16, 16), t(30, 14);
  // A margin of -1 centres and a spacing of -1 spreads. The pair with spacing 4 is 16 + 4 + 30 =
  // 50 wide, so the glyph starts at 25 and the text at 25 + 16 + 4 = 45. Spread without a margin,
  // the 54 free pixels make three gaps of 18, putting the text at 18 + 16 + 18 = 52. On the right
  // with margin 5 the glyph starts at 100 - 5 - 16 = 79.
  const struct {
    const char* what;
    int layout, margin, spacing;
    bool centred, speed;
    QPoint glyph, text;
  } cases[] = {
      {"left, centred pair", 0, -1, 4, false, false, {25, 12}, {45, 13}},
      {"left, centred and spread", 0, -1, -1, false, false, {18, 12}, {52, 13}},
      {"left, margin 5", 0, 5, 4, false, false, {5, 12}, {25, 13}},
      {"left, margin 5, spread", 0, 5, -1, false, false, {5, 12}, {45, 13}},
      {"right, margin 5", 1, 5, 4, false, false, {79, 12}, {45, 13}},
      {"top, centred pair", 2, -1, 4, false, false, {42, 3}, {35, 23}},
      {"bottom, margin 2", 3, 2, 4, false, false, {42, 22}, {35, 4}},
      {"left, margin 5, centred by alignment", 0, 5, 4, true, false, {25, 12}, {45, 13}},
      {"speed, left, centred pair", 0, -1, 4, false, true, {26, 12}, {46, 13}},
      {"speed, margin 5 kept by alignment", 0, 5, 4, true, true, {5, 12}, {25, 13}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Centring by alignment overrides margin 5 for an ordinary button, but a speed button keeps
    // its margin. A centred speed button also has glyph and text one pixel further right, 26 and
    // 46 in place of 25 and 45.
    const TGlyphLayout l = LayoutGlyph(p, g, t, c.layout, c.margin, c.spacing, c.centred, c.speed);
    EXPECT_EQ(l.Glyph, c.glyph);
    EXPECT_EQ(l.Text, c.text);
  }
  // Without a caption no spacing is kept.
  EXPECT_EQ(LayoutGlyph(p, g, QSize(0, 0), 0, -1, 4, false, false).Glyph, QPoint(42, 12));
  EXPECT_EQ(GlyphLayoutOf("blGlyphBottom"), 3);
  // An unknown layout name falls back to 0, the glyph on the left.
  EXPECT_EQ(GlyphLayoutOf("something"), 0);
}

TEST(SkinButton, BitButtonsDrawTheirGlyphWhereTheLayoutPutsIt) {
  ManagedSkin skin(0);
  platform::TForm form;
  form.SetCaption("Bit");
  form.setGeometry(100, 80, 300, 160);
  form.show();
  skin.On();
  const struct {
    const char* layout;
    int number;
  } cases[] = {{"blGlyphLeft", 0}, {"blGlyphRight", 1}, {"blGlyphTop", 2}, {"blGlyphBottom", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    QPushButton button(QIcon(Solid(Qt::red)), QString(), &form);
    button.setIconSize(QSize(16, 16));
    button.setGeometry(10, 10, 90, 60);
    // QPushButton declares neither of these names, so Qt keeps them as dynamic properties.
    button.setProperty("Layout", QString::fromLatin1(c.layout));
    button.setProperty("Margin", 6);
    button.show();
    ASSERT_NE(dynamic_cast<TSkinBitButton*>(TSkinControl::PainterOf(&button)), nullptr);
    const QImage shown = button.grab().toImage();
    const TGlyphLayout l =
        LayoutGlyph(button.size(), {16, 16}, QSize(0, 0), c.number, 6, 4, false, false);
    // For the left layout the glyph starts at (6, 22) in the 90 x 60 button. Its first and last
    // pixels must be red and the one diagonally before it not, which catches a shift by a single
    // pixel.
    EXPECT_EQ(Rgb(shown, l.Glyph), 0xFF0000u);
    EXPECT_EQ(Rgb(shown, l.Glyph + QPoint(15, 15)), 0xFF0000u);
    EXPECT_NE(Rgb(shown, l.Glyph - QPoint(1, 1)), 0xFF0000u);
  }
  // Without xcBitBtn a push button with a glyph stays unskinned.
  skin.data->SetSkinControls(skin.data->SkinControls() & ~Bit(xcBitBtn));
  QPushButton plain(QIcon(Solid(Qt::red)), QStringLiteral("Go"));
  EXPECT_EQ(ChoosePainter(&plain, *skin.data), TPainterChoice{});
  skin.Off();
}

TEST(SkinButton, GlyphStripsGiveTheStatesGlyphAndADisabledButtonItsFirstGlyphEmbossed) {
  // Four glyphs 3 x 2: red, green, blue, yellow; the white bottom-left
  // pixel of each is the transparent colour.
  QImage strip(12, 2, QImage::Format_RGB32);
  const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0)};
  for (int i = 0; i < 4; ++i)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        strip.setPixel(3 * i + x, y, y == 1 && x == 0 ? qRgb(255, 255, 255) : colours[i]);
  const QColor light(Qt::white), shadow(Qt::darkGray);
  // Index 2 is missing because it stands for the disabled state, checked apart below: it comes out
  // in the shadow colour and not in the strip's green.
  for (int index : {1, 3, 4}) {
    SCOPED_TRACE(index);
    const QImage g = TSkinBitButton::GlyphOf(strip, 4, index, light, shadow);
    ASSERT_EQ(g.size(), QSize(3, 2));
    EXPECT_EQ(g.pixel(1, 0), colours[index - 1]);
    EXPECT_EQ(qAlpha(g.pixel(0, 1)), 0);
  }
  // A strip shorter than the index gives its first glyph.
  EXPECT_EQ(TSkinBitButton::GlyphOf(strip, 2, 4, light, shadow).pixel(1, 0), colours[0]);
  const QImage disabled = TSkinBitButton::GlyphOf(strip, 4, 2, light, shadow);
  EXPECT_EQ(disabled.size(), QSize(3, 2));
  EXPECT_EQ(disabled.pixel(1, 0), shadow.rgb());
}

TEST(SkinButton, MenuButtonsShowHotWhenFocusedAndATriangleBesideTheCaption) {
  ManagedSkin skin(1);
  platform::TForm form;
  form.SetCaption("Menu");
  form.setGeometry(100, 80, 300, 160);
  form.show();
  skin.On();
  QMenu menu;
  menu.addAction(QStringLiteral("One"));
  QPushButton button(QStringLiteral("More"), &form);
  button.setMenu(&menu);
  button.setGeometry(10, 10, 90, 26);
  button.show();
  auto* painter = dynamic_cast<TSkinMenuButton*>(TSkinControl::PainterOf(&button));
  ASSERT_NE(painter, nullptr);
  QStyleOptionButton option;
  option.initFrom(&button);
  // Focus is added to the option by hand, so the test does not depend on the window really getting
  // it. The same option gives frame 4 for a menu button and 5 for a plain one.
  option.state |= QStyle::State_HasFocus;
  EXPECT_EQ(TSkinMenuButton::MenuStateFrame(option), 4);
  EXPECT_EQ(TSkinButton::StateFrame(option), 5);
  const QImage shown = button.grab().toImage();
  const int w = button.width(), h = button.height();
  const QRgb ink = button.palette().color(QPalette::WindowText).rgb() & 0xFFFFFF;
  // In the 90 x 26 button this is (78, 13); four rows further down, at (78, 17), the triangle must
  // have ended.
  EXPECT_EQ(Rgb(shown, QPoint(w - 12, h / 2)), ink);  // inside the triangle
  EXPECT_NE(Rgb(shown, QPoint(w - 12, h / 2 + 4)), ink);
  skin.Off();
}

TEST(SkinButton, APlainButtonBreaksItsCaptionAtTheFirstDoubleBar) {
  ManagedSkin skin(0);
  platform::TForm form;
  form.SetCaption("Lines");
  form.setGeometry(100, 80, 300, 160);
  form.show();
  skin.On();
  const struct {
    const char* caption;
    int lines;
  } cases[] = {
      {"Save Project", 1},
      {"Save||Project", 2},
      {"Save||Project||Now", 2},  // only the first pair breaks the line
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    QPushButton button(&form);
    button.setGeometry(10, 10, 200, 64);
    button.show();
    TSkinControl* painter = TSkinControl::PainterOf(&button);
    ASSERT_NE(painter, nullptr);
    // typeid asks for exactly this type, where a dynamic_cast would also accept a class derived
    // from it.
    ASSERT_EQ(typeid(*painter), typeid(TSkinButton));
    EXPECT_EQ(CaptionLineCount(button, QString::fromLatin1(c.caption)), c.lines);
  }
  skin.Off();
}
