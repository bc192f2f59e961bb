// TIETextControl: multi-line text in which every character carries its own
// format (font, height, style and colour, background, the alignment of its
// line). The control lays the text out, draws it and edits it; it works
// without a window (a memo object is drawn through one) and
// TIETextControlWidget shows one on screen to edit a memo in place.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QChar>
#include <QLineEdit>

#include "platform/Controls.h"
#include "platform/Graphics.h"

class QPainter;
class QImage;

namespace imaging {

// One character format as its 280-byte record (also the layout posted on
// the clipboard): use count at 0, font name (length byte and characters) at
// 4, height at 260, style bits at 264, font colour at 268, background colour
// at 272, background brush style at 276, line alignment (0 left, 1 right,
// 2 centre, 3 justified) at 277.
using TIETextFormat = std::array<uint8_t, 280>;

namespace tfmt {
int32_t Refs(const TIETextFormat& f);
void SetRefs(TIETextFormat& f, int32_t v);
std::string FontName(const TIETextFormat& f);
void SetFontName(TIETextFormat& f, const std::string& name);
int32_t Height(const TIETextFormat& f);
void SetHeight(TIETextFormat& f, int32_t v);
uint8_t Style(const TIETextFormat& f);
void SetStyle(TIETextFormat& f, uint8_t v);
platform::TColor Color(const TIETextFormat& f);
void SetColor(TIETextFormat& f, platform::TColor v);
platform::TColor BackColor(const TIETextFormat& f);
void SetBackColor(TIETextFormat& f, platform::TColor v);
uint8_t BackStyle(const TIETextFormat& f);
void SetBackStyle(TIETextFormat& f, uint8_t v);
uint8_t Align(const TIETextFormat& f);
void SetAlign(TIETextFormat& f, uint8_t v);
// Equal formats: every byte but the use count.
bool Same(const TIETextFormat& a, const TIETextFormat& b);
// A format from a font, a character background and an alignment; count 0.
TIETextFormat Make(const platform::TFont& font, const platform::TBrush& back, uint8_t align);
}  // namespace tfmt

// The unit's start-up and shut-down (the library's start-up runs them):
// the name formatted text is posted under on the clipboard.
void TextControlStaticInit();
void TextControlStaticFinal();
// "IMAGING TEXTMEMO"; empty outside the library's start-up and shut-down.
std::string TextControlClipboardFormat();

// The 8-bit text's letters. A font's character set chooses what the upper
// half of the bytes stands for: Greek (161), Cyrillic (204), or the Western
// set for any other.
constexpr uint8_t kGreekCharSet = 161, kRussianCharSet = 204;
QChar CharSetChar(uint8_t charSet, char c);
// The byte standing for a letter in the set; false when the set has none.
bool CharSetByte(uint8_t charSet, QChar ch, char& out);
// The character set fonts take for a language of the user's locale
// (a QLocale::Language): Greek 161, Russian 204, 0 for any other.
uint8_t LanguageCharSet(int language);

class TIETextControl {
 public:
  TIETextControl();

  // Lent by the owner, which takes them back after editing or drawing
  // (the control may have grown or replaced them): 8-bit text with line
  // breaks as character 10, one format index per character, the formats.
  std::string Text;
  std::vector<int32_t> CharFormat;
  std::vector<TIETextFormat> Formats;

  // The default character font and background, the box outline and fill.
  platform::TFont Font;
  platform::TBrush CharBrush;
  platform::TPen BorderPen;
  platform::TBrush BoxBrush;
  bool InsertMode = true;
  uint8_t DefaultAlignment = 0;
  // Pixels per layout unit.
  double Zoom = 1.0;
  // Percent of the box: left, top, right, bottom.
  std::array<double, 4> Margins{0, 0, 0, 0};
  // The character set of the text's bytes (see CharSetChar); 1, the
  // default set, reads them as Western.
  uint8_t CharSet = 1;
  // Characters keep Font's colour and CharBrush's (an alpha mask is drawn).
  bool NoColors = false;
  bool AutoGrow = false;
  int LineSpacing = 0;
  // Not 0: every character's height, with no leading or descent.
  int FixedLineHeight = 0;
  // With CollectText, drawing writes the drawn characters here, "\n" at
  // each line's end.
  bool CollectText = false;
  std::string PlainText;
  // The format typed characters receive.
  TIETextFormat CurrentFormat{};
  // Selected: SelStart .. SelEnd - 1; SelEnd 0 is no selection.
  int SelStart = 0, SelEnd = 0;

  // After a mouse press or drag moved the caret.
  platform::TNotifyEvent OnCaretMoved;
  // Asked to repaint (an edit, a caret move).
  std::function<void()> OnInvalidate;
  // AutoGrow asks for this many pixels of height; true when the control
  // took it (drawing then stops, as the resize paints again).
  std::function<bool(int height)> OnGrow;
  // The font and background-colour choosers of Ctrl+F and Ctrl+G; true when
  // confirmed. The control on screen sets the framework's dialogs; a
  // control without a window has none, and those keys do nothing there.
  std::function<bool(platform::TFont&)> ChooseFont;
  std::function<bool(platform::TColor&)> ChooseColor;

  // Takes the lent text and formats: caret and selection to 0, an index
  // per character and a format made from Font when they are missing, the
  // layout cleared.
  void Init();
  int Length() const { return static_cast<int>(Text.size()); }
  int CaretPos() const { return caret_; }
  void SetCaretPos(int pos);
  bool SingleFormat() const { return singleFormat_; }
  void SetSingleFormat(bool value);
  // Drops the layout and asks for a repaint.
  void Update();

  // Lays out and draws the text in the box (X, Y, Width, Height), given in
  // layout units; the box's far corner and everything inside are scaled by
  // Zoom from (X, Y).
  void Draw(QPainter& painter, int x, int y, int width, int height);
  // The caret of the last drawing, in pixels.
  int CaretX() const { return caretX_; }
  int CaretY() const { return caretY_; }
  int CaretHeight() const { return caretH_; }
  // Where the last drawing put character I, in pixels; -1 when it did not.
  int CharX(int i) const;
  int CharY(int i) const;

  // ---- Formats ----
  void SetCharFormat(int index, const TIETextFormat& format);
  // Nothing with an empty text; the index is clamped to the text.
  void GetCharFormat(int index, TIETextFormat& format) const;
  // Removes formats no character uses.
  void Compact();

  // ---- Editing ----
  void InsertChar(char ch);
  void DeleteChar(int index);
  void DeleteSelection();
  // A typed character: the selection goes, in overwrite mode the one at the
  // caret too, then it is inserted. Control characters are ignored.
  void KeyPress(char ch);
  // The editing keys (virtual-key codes); Key is left as it came.
  void KeyDown(uint16_t& key, platform::TShiftState shift);
  void CopyToClipboard();
  // Formatted text from this unit's own format, else plain text; a
  // formatted block whose size disagrees with its text raises.
  void PasteFromClipboard();
  void SetLineAlignment(uint8_t align);
  void ToggleStyle(int style);  // 0 bold, 1 italic, 2 underline, 3 strike-out
  void SetSelectionFont(const platform::TFont& font);
  void SetSelectionBackColor(platform::TColor color);
  void GrowFont();
  void ShrinkFont();

  // ---- Caret moves (they use the last drawing's layout) ----
  void WordLeft();
  void WordRight();
  void LineStart();
  void LineEnd();
  void LineUp();
  void LineDown();
  void CaretFromPoint(int x, int y);
  void ExtendSelection(int oldCaret, platform::TShiftState shift);

  // ---- Mouse, in pixels ----
  void MouseDown(platform::TShiftState shift, int x, int y);
  // A move while the button is held.
  void MouseDrag(int x, int y);
  void DoubleClick();

 private:
  struct TCharLayout {
    int16_t H = 0, W = 0;
    uint8_t Leading = 0, Descent = 0;
    int32_t X = -1, Y = -1;
  };
  void ClearLayout(int from);
  void FollowCaret();  // CurrentFormat from the character before the caret
  void ApplyToSelection(const std::function<void(TIETextFormat&)>& change);
  void CaretMoved(int oldCaret, platform::TShiftState shift);
  void Invalidate();
  int caret_ = 0;
  bool singleFormat_ = false;
  std::vector<TCharLayout> layout_;
  int caretX_ = 0, caretY_ = 0, caretH_ = 0;
  platform::TPoint anchor_{0, 0};
};

// A TIETextControl on screen: it paints the control into a back picture
// (the picture under it first when its box is not solid), shows the caret
// while it has the focus, and hands it the keys and the mouse.
class TIETextControlWidget : public platform::TCustomControl {
 public:
  explicit TIETextControlWidget(platform::TWinControl* parent = nullptr);
  ~TIETextControlWidget() override;
  TIETextControl& Control() { return control_; }
  // The picture lying under the widget's parent, in the parent's pixels;
  // null for none. Not owned.
  const QImage* BackgroundImage = nullptr;

 protected:
  void Paint() override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool focusNextPrevChild(bool) override { return false; }

 private:
  TIETextControl control_;
};

// The single-line editor placed over a text object: OnKey hears every key
// first and consumes it by setting it to 0; Tab types nothing.
class TIEEdit : public QLineEdit, public platform::TObject {
 public:
  explicit TIEEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}
  std::function<void(uint16_t& key, platform::TShiftState shift)> OnKey;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool focusNextPrevChild(bool) override { return false; }
};

}  // namespace imaging
