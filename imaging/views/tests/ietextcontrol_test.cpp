// The formatted text control: formats shared and counted, typing and
// overwriting, style toggles and font steps, word moves, the clipboard round
// trip and its size check, line breaking and justification, colours drawn,
// and a widget that grows with its text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QDialog>
#include <QFontDialog>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLocale>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <string>

#include "imaging/core/ieutils_Startup.h"
#include "imaging/views/ietextcontrol.h"
#include "platform/Forms.h"

namespace imaging {
namespace {

using platform::ssCtrl;
using platform::ssShift;

class TextControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::EnsureWidgetApplication();
    LibraryStaticInit();
  }
  void TearDown() override { LibraryStaticFinal(); }

  static void Type(TIETextControl& c, const std::string& s) {
    for (char ch : s) c.KeyPress(ch);
  }
  static void Key(TIETextControl& c, uint16_t key, platform::TShiftState shift = 0) {
    c.KeyDown(key, shift);
  }
  // Lays the control out in a box of W x H at zoom 1.
  static QImage Drawn(TIETextControl& c, int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    c.Draw(p, 0, 0, w, h);
    return img;
  }
  // Every character as wide as the next.
  static TIETextControl MonoControl(const std::string& text) {
    TIETextControl c;
    c.Font.SetName("DejaVu Sans Mono");
    c.Font.SetHeight(-12);
    c.Text = text;
    c.Init();
    return c;
  }
  static TIETextControl Control(const std::string& text, int height = -12) {
    TIETextControl c;
    c.Font.SetName("DejaVu Sans");
    c.Font.SetHeight(height);
    c.Font.SetColor(platform::clBlack);
    c.Text = text;
    c.Init();
    return c;
  }
};

TEST_F(TextControlTest, StartsAndStopsWithTheLibrary) {
  EXPECT_EQ(TextControlClipboardFormat(), "IMAGING TEXTMEMO");
  // Others may hold the library too: the last shut-down drops the name.
  const int held = LibraryStartupCount();
  for (int i = 0; i < held; ++i) LibraryStaticFinal();
  EXPECT_EQ(TextControlClipboardFormat(), "");
  for (int i = 0; i < held; ++i) LibraryStaticInit();
  EXPECT_EQ(TextControlClipboardFormat(), "IMAGING TEXTMEMO");
}

TEST_F(TextControlTest, TypedCharactersShareAFormatThatIsCountedNotLowered) {
  TIETextControl c = Control("");
  Type(c, "ab");
  EXPECT_EQ(c.Text, "ab");
  ASSERT_EQ(c.Formats.size(), 1u);
  EXPECT_EQ(tfmt::Refs(c.Formats[0]), 2);
  EXPECT_EQ(c.CharFormat, (std::vector<int32_t>{0, 0}));
  // Bold on the second one adds a format; the first keeps its count.
  c.SelStart = 1;
  c.SelEnd = 2;
  c.ToggleStyle(0);
  ASSERT_EQ(c.Formats.size(), 2u);
  EXPECT_EQ(tfmt::Refs(c.Formats[0]), 2);
  EXPECT_EQ(tfmt::Style(c.Formats[c.CharFormat[1]]), platform::fsBold);
  // Deleting the bold character empties its format, which Compact drops;
  // the plain one keeps its count of 2 and stays.
  c.SelStart = c.SelEnd = 0;
  c.DeleteChar(1);
  EXPECT_EQ(c.Text, "a");
  EXPECT_EQ(tfmt::Refs(c.Formats[1]), 0);
  c.Compact();
  ASSERT_EQ(c.Formats.size(), 1u);
  EXPECT_EQ(tfmt::Refs(c.Formats[0]), 2);
  EXPECT_EQ(c.CharFormat, (std::vector<int32_t>{0}));
}

TEST_F(TextControlTest, OverwriteReplacesUpToTheEndThenAppends) {
  struct Case {
    int caret;
    const char* typed;
    const char* result;
  } cases[] = {{2, "X", "abX"}, {3, "X", "abcX"}, {1, "XYZ", "aXYZ"}};
  for (const Case& k : cases) {
    TIETextControl c = Control("abc");
    c.InsertMode = false;
    c.SetCaretPos(k.caret);
    Type(c, k.typed);
    EXPECT_EQ(c.Text, k.result) << k.caret << k.typed;
  }
  // Insert toggles the mode back.
  TIETextControl c = Control("abc");
  c.InsertMode = false;
  Key(c, platform::VK_INSERT);
  Type(c, "X");
  EXPECT_EQ(c.Text, "Xabc");
}

TEST_F(TextControlTest, BoldFollowsTheFirstSelectedCharacter) {
  TIETextControl c = Control("abc");
  c.SelStart = 0;
  c.SelEnd = 1;
  Key(c, 'B', ssCtrl);  // only "a" is bold
  c.SelStart = 0;
  c.SelEnd = 3;
  Key(c, 'B', ssCtrl);  // it started bold: none is
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tfmt::Style(c.Formats[c.CharFormat[i]]), 0) << i;
  c.SelStart = 1;
  Key(c, 'I', ssCtrl);
  EXPECT_EQ(tfmt::Style(c.Formats[c.CharFormat[0]]), 0);
  EXPECT_EQ(tfmt::Style(c.Formats[c.CharFormat[2]]), platform::fsItalic);
}

TEST_F(TextControlTest, FontStepsNeverGiveZero) {
  struct Case {
    int height;
    bool grow;
    int result;
  } cases[] = {{-1, false, 1}, {12, true, 13}, {-12, true, -13}, {-12, false, -11}, {1, false, 1}};
  for (const Case& k : cases) {
    TIETextControl c = Control("a");
    tfmt::SetHeight(c.Formats[0], k.height);
    c.CurrentFormat = c.Formats[0];
    c.SelStart = 0;
    c.SelEnd = 1;
    Key(c, uint16_t(platform::VK_F1 + (k.grow ? 1 : 0)), ssShift);
    EXPECT_EQ(tfmt::Height(c.Formats[c.CharFormat[0]]), k.result) << k.height << k.grow;
    EXPECT_EQ(tfmt::Height(c.CurrentFormat), k.result);
  }
}

TEST_F(TextControlTest, WordMovesStopAtBlanksAndWordStarts) {
  TIETextControl c = Control("ab cd");
  Key(c, platform::VK_RIGHT, ssCtrl);
  EXPECT_EQ(c.CaretPos(), 2);
  c.SetCaretPos(5);
  Key(c, platform::VK_LEFT, ssCtrl);
  EXPECT_EQ(c.CaretPos(), 3);
  // Shift extends a selection from where the caret was.
  c.SetCaretPos(0);
  Key(c, platform::VK_RIGHT, ssShift);
  Key(c, platform::VK_RIGHT, ssShift);
  EXPECT_EQ(c.SelStart, 0);
  EXPECT_EQ(c.SelEnd, 2);
}

// Three lines of a fixed-width font: "abcdef" (0..5, break at 6),
// "ghijkl" (7..12, break at 13), "mnop" (14..17); the caret keeps its
// column going up and down and stops at the first and last lines.
TEST_F(TextControlTest, UpDownHomeAndEndMoveAlongTheLaidOutLines) {
  TIETextControl c = MonoControl("abcdef\nghijkl\nmnop");
  const struct {
    int from;
    uint16_t key;
    platform::TShiftState shift;
    int to;
  } cases[] = {
      {3, platform::VK_DOWN, 0, 10},      {10, platform::VK_DOWN, 0, 17},
      {17, platform::VK_DOWN, 0, 17},     {17, platform::VK_UP, 0, 10},
      {10, platform::VK_UP, 0, 3},        {3, platform::VK_UP, 0, 3},
      {5, platform::VK_DOWN, 0, 12},      {12, platform::VK_UP, 0, 5},
      {10, platform::VK_HOME, 0, 7},      {10, platform::VK_END, 0, 13},
      {2, platform::VK_END, 0, 6},        {16, platform::VK_HOME, 0, 14},
      {16, platform::VK_END, 0, 18},      {10, platform::VK_HOME, ssCtrl, 0},
      {10, platform::VK_END, ssCtrl, 18}, {3, platform::VK_DOWN, ssShift, 10},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.from << " key " << k.key << " shift " << k.shift);
    c.SelStart = c.SelEnd = 0;
    c.SetCaretPos(k.from);
    Drawn(c, 300, 200);  // the caret's place comes from a drawing
    Key(c, k.key, k.shift);
    EXPECT_EQ(c.CaretPos(), k.to);
    if (k.shift & ssShift) {
      EXPECT_EQ(c.SelStart, k.from);
      EXPECT_EQ(c.SelEnd, k.to);
    } else {
      EXPECT_EQ(c.SelEnd, 0);
    }
  }
}

// A point on a character's left half puts the caret before it, on its
// right half after it; right of a line's end, at the end; below the text,
// on the last line; above it, at the start.
TEST_F(TextControlTest, CaretFromPointFindsTheCharacterUnderThePoint) {
  TIETextControl c = MonoControl("abcdef\nghijkl\nmnop");
  Drawn(c, 300, 200);
  const int w = c.CharX(1) - c.CharX(0);
  ASSERT_GT(w, 2);
  const int line1 = c.CharY(7) + 1, line2 = c.CharY(14) + 1;
  const struct {
    int x, y, caret;
  } cases[] = {
      {c.CharX(10) + 1, line1, 10},       {c.CharX(10) + w - 1, line1, 11},
      {c.CharX(0), c.CharY(0) + 1, 0},    {c.CharX(5) + 5 * w, c.CharY(0) + 1, 6},
      {c.CharX(15) + 1, line2 + 100, 15}, {c.CharX(3) + 1, -5, 0},
      {c.CharX(12) + w - 1, line1, 13},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.x << "," << k.y);
    c.CaretFromPoint(k.x, k.y);
    EXPECT_EQ(c.CaretPos(), k.caret);
  }
}

TEST_F(TextControlTest, CopyAndPasteKeepEveryCharactersFormat) {
  TIETextControl a = Control("one\ntwo");
  a.SelStart = 1;
  a.SelEnd = 2;
  a.ToggleStyle(0);
  a.SelStart = 0;
  a.SelEnd = 5;
  Key(a, 'C', ssCtrl);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "one\r\nt");

  TIETextControl b = Control("");
  Key(b, 'V', ssCtrl);
  EXPECT_EQ(b.Text, "one\nt");
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(tfmt::Style(b.Formats[b.CharFormat[i]]), i == 1 ? platform::fsBold : 0) << i;

  // Plain text from elsewhere loses the carriage returns.
  QGuiApplication::clipboard()->setText("x\r\ny");
  TIETextControl d = Control("");
  d.PasteFromClipboard();
  EXPECT_EQ(d.Text, "x\ny");
}

TEST_F(TextControlTest, ACharacterSetChoosesTheLettersOfTheUpperBytes) {
  struct Case {
    uint8_t charSet;
    uint8_t byte;
    char16_t letter;
  } cases[] = {{1, 0xE9, u'\u00E9'},
               {0, 0xC6, u'\u00C6'},
               {kRussianCharSet, 0xC6, u'\u0416'},
               {kRussianCharSet, 0xA8, u'\u0401'},
               {kGreekCharSet, 0xD9, u'\u03A9'},
               {kGreekCharSet, 0xE1, u'\u03B1'},
               {kGreekCharSet, 'A', u'A'}};
  for (const Case& k : cases) {
    EXPECT_EQ(CharSetChar(k.charSet, char(k.byte)).unicode(), k.letter) << int(k.byte);
    char back = 0;
    ASSERT_TRUE(CharSetByte(k.charSet, QChar(k.letter), back)) << int(k.byte);
    EXPECT_EQ(uint8_t(back), k.byte);
  }
  // Letters a set lacks have no byte in it.
  char none;
  EXPECT_FALSE(CharSetByte(1, QChar(u'\u0416'), none));
  EXPECT_FALSE(CharSetByte(kGreekCharSet, QChar(u'\u0416'), none));
  EXPECT_FALSE(CharSetByte(kRussianCharSet, QChar(u'\u00E9'), none));
  EXPECT_EQ(LanguageCharSet(QLocale::Greek), kGreekCharSet);
  EXPECT_EQ(LanguageCharSet(QLocale::Russian), kRussianCharSet);
  EXPECT_EQ(LanguageCharSet(QLocale::English), 0);

  // The clipboard's plain text carries the letters, not the bytes.
  TIETextControl c = Control("\xC6");
  c.CharSet = kRussianCharSet;
  c.SelStart = 0;
  c.SelEnd = 1;
  Key(c, 'C', ssCtrl);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString(QChar(u'\u0416')));
  QGuiApplication::clipboard()->setText(QString::fromUtf16(u"\u03A9\u0416"));
  TIETextControl g = Control("");
  g.CharSet = kGreekCharSet;
  g.PasteFromClipboard();
  EXPECT_EQ(g.Text, "\xD9?");
}

TEST_F(TextControlTest, AFormattedBlockOfTheWrongSizeIsRefused) {
  const std::string format = TextControlClipboardFormat();
  const QByteArray record(280, '\0');
  const QByteArray cases[] = {QByteArray("ab\0", 3) + record,  // one record for two characters
                              QByteArray("a\0", 2) + record + record,    // one too many
                              QByteArray("ab"),                          // no end of text
                              QByteArray("a\0", 2) + record.left(100)};  // a cut record
  for (const QByteArray& block : cases) {
    auto* data = new QMimeData;
    data->setData(QString::fromStdString(format), block);
    QGuiApplication::clipboard()->setMimeData(data);
    TIETextControl c = Control("z");
    EXPECT_THROW(c.PasteFromClipboard(), platform::Exception) << block.size();
    EXPECT_EQ(c.Text, "z");
  }
}

TEST_F(TextControlTest, LinesBreakAfterTheirLastBlankOrAtTheEdge) {
  TIETextControl wide = Control("aaa bbb");
  Drawn(wide, 80, 60);
  EXPECT_EQ(wide.CharY(6), wide.CharY(0));
  // A box too narrow for both words puts the second on the next line.
  TIETextControl narrow = Control("aaa bbb");
  Drawn(narrow, 38, 60);
  EXPECT_GT(narrow.CharY(4), narrow.CharY(0));
  EXPECT_EQ(narrow.CharY(3), narrow.CharY(0));  // the blank stays behind
  EXPECT_EQ(narrow.CharX(4), narrow.CharX(0));
  // A word longer than the box is cut where it reaches the edge.
  TIETextControl longWord = Control("aaaaaaaaaa");
  Drawn(longWord, 30, 60);
  EXPECT_GT(longWord.CharY(9), longWord.CharY(0));
  // A box narrower than the first character shows nothing.
  TIETextControl tiny = Control("W");
  Drawn(tiny, 6, 60);
  EXPECT_EQ(tiny.CharX(0), -1);
}

TEST_F(TextControlTest, JustifiedLinesStretchButNotTheLastOfAParagraph) {
  TIETextControl c = Control("aa bb cc dd ee ff gg");
  Key(c, 'J', ssCtrl);
  EXPECT_EQ(tfmt::Align(c.Formats[c.CharFormat[19]]), 3);
  TIETextControl left = Control("aa bb cc dd ee ff gg");
  Drawn(c, 80, 100);
  Drawn(left, 80, 100);
  int firstEnd = 0;
  while (c.CharY(firstEnd + 1) == c.CharY(0)) ++firstEnd;
  ASSERT_LT(firstEnd, 19);
  int lastLine = 19;
  while (c.CharY(lastLine - 1) == c.CharY(19)) --lastLine;
  // The first line reaches further right than plain left text does.
  EXPECT_GT(c.CharX(firstEnd - 1), left.CharX(firstEnd - 1));
  // The last line keeps its natural spacing.
  for (int i = lastLine; i < 20; ++i) EXPECT_EQ(c.CharX(i), left.CharX(i)) << i;
}

TEST_F(TextControlTest, EachCharacterIsDrawnInItsOwnColour) {
  TIETextControl c = Control("MM", -24);
  c.SelStart = 0;
  c.SelEnd = 1;
  platform::TFont red = c.Font;
  red.SetHeight(-24);
  red.SetColor(platform::RGB(255, 0, 0));
  c.SetSelectionFont(red);
  c.SelStart = c.SelEnd = 0;
  const QImage img = Drawn(c, 80, 40);
  const int split = c.CharX(1);
  bool redLeft = false, blackRight = false, redRight = false;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 80; ++x) {
      const QRgb p = img.pixel(x, y);
      const bool isRed = qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60;
      const bool isBlack = qRed(p) < 60 && qGreen(p) < 60 && qBlue(p) < 60;
      if (x < split) redLeft |= isRed;
      if (x >= split) blackRight |= isBlack, redRight |= isRed;
    }
  EXPECT_TRUE(redLeft);
  EXPECT_TRUE(blackRight);
  EXPECT_FALSE(redRight);
}

TEST_F(TextControlTest, AGrowingWidgetBecomesHigherAsLinesAreTyped) {
  platform::TWinControl parent;
  parent.resize(300, 300);
  TIETextControlWidget w(&parent);
  w.SetBounds(10, 10, 120, 30);
  TIETextControl& c = w.Control();
  c.Font.SetHeight(-14);
  c.AutoGrow = true;
  c.Init();
  parent.show();
  w.show();
  w.grab();
  const int before = w.height();
  for (int i = 0; i < 4; ++i) {
    c.KeyPress('x');
    uint16_t enter = platform::VK_RETURN;
    c.KeyDown(enter, 0);
    w.grab();
  }
  EXPECT_GT(w.height(), before);
  EXPECT_EQ(c.Text, "x\nx\nx\nx\n");
}

// Ctrl+F and Ctrl+G on the control on screen open the framework's font and
// colour choosers; what they confirm formats the selection. Both keys once
// did nothing, for nothing gave the control its choosers.
TEST_F(TextControlTest, CtrlFAndCtrlGOpenTheFontAndColourChoosers) {
  const struct {
    char key;
    bool confirm, singleFormat;
    bool opens;
  } cases[] = {{'F', true, false, true},  {'F', false, false, true}, {'G', true, false, true},
               {'G', false, false, true}, {'F', true, true, false},  {'G', true, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.key << " confirm " << c.confirm << " single " << c.singleFormat);
    platform::TWinControl parent;
    parent.resize(300, 200);
    TIETextControlWidget w(&parent);
    w.SetBounds(10, 10, 200, 60);
    TIETextControl& t = w.Control();
    t.Font.SetName("DejaVu Sans");
    t.Font.SetHeight(-12);
    t.Font.SetColor(platform::clBlack);
    t.Text = "abcd";
    t.Init();
    t.SetSingleFormat(c.singleFormat);
    parent.show();
    w.setFocus();
    t.SelStart = 1;
    t.SelEnd = 3;
    TIETextFormat before;
    t.GetCharFormat(1, before);
    bool opened = false;
    QTimer::singleShot(0, [&] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* d = qobject_cast<QDialog*>(top);
        if (!d || !d->isVisible()) continue;
        opened = true;
        if (!c.confirm) {
          d->reject();
          return;
        }
        if (auto* chooser = d->findChild<QFontDialog*>("fontChooser")) {
          QFont f("DejaVu Serif");
          f.setPointSize(20);
          f.setBold(true);
          chooser->setCurrentFont(f);
          // The font's colour: its own chooser, answered in turn.
          QTimer::singleShot(0, [] {
            for (QWidget* inner : QApplication::topLevelWidgets())
              if (auto* cd = qobject_cast<QColorDialog*>(inner); cd && cd->isVisible()) {
                cd->setCurrentColor(QColor(255, 0, 0));
                cd->accept();
              }
          });
          d->findChild<QPushButton*>("colorButton")->click();
        } else if (auto* cd = qobject_cast<QColorDialog*>(d)) {
          cd->setCurrentColor(QColor(0, 255, 0));
        }
        d->accept();
        return;
      }
    });
    QKeyEvent press(QEvent::KeyPress, c.key, Qt::ControlModifier);
    QApplication::sendEvent(&w, &press);
    QApplication::processEvents();
    EXPECT_EQ(opened, c.opens);
    TIETextFormat inside, outside;
    t.GetCharFormat(1, inside);
    t.GetCharFormat(3, outside);
    EXPECT_TRUE(tfmt::Same(outside, before)) << "outside the selection nothing changes";
    if (!c.opens || !c.confirm) {
      EXPECT_TRUE(tfmt::Same(inside, before));
    } else if (c.key == 'F') {
      platform::TFont expected;
      expected.SetSize(20);
      EXPECT_EQ(tfmt::FontName(inside), "DejaVu Serif");
      EXPECT_EQ(tfmt::Height(inside), expected.Height());
      EXPECT_EQ(tfmt::Style(inside), platform::fsBold);
      EXPECT_EQ(tfmt::Color(inside), platform::clRed);
    } else {
      EXPECT_EQ(tfmt::BackColor(inside), platform::clLime);
      EXPECT_EQ(tfmt::FontName(inside), tfmt::FontName(before));
    }
  }
}

}  // namespace
}  // namespace imaging
