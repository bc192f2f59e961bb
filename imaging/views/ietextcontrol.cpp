// The formatted text control's formats, editing, caret moves, keys, mouse
// and clipboard. Layout and drawing are in ietextcontrol_Draw.cpp.
#include "imaging/views/ietextcontrol.h"
#include "imaging/core/ieutils_Startup.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <algorithm>
#include <cstring>

#include "imaging/core/ieutils_Streams.h"
#include "imaging/views/imagingvect.h"

namespace imaging {

// ---- Format records ----

namespace tfmt {
namespace {
// The record is a plain byte array, so integers pass through memcpy, which needs no alignment and
// keeps the host's byte order. The offset has to leave four bytes before the record's end.
int32_t I32(const TIETextFormat& f, int at) {
  int32_t v;
  std::memcpy(&v, f.data() + at, 4);
  return v;
}
void SetI32(TIETextFormat& f, int at, int32_t v) {
  std::memcpy(f.data() + at, &v, 4);
}
}  // namespace

int32_t Refs(const TIETextFormat& f) {
  return I32(f, 0);
}
void SetRefs(TIETextFormat& f, int32_t v) {
  SetI32(f, 0, v);
}
// The length byte cannot exceed 255, so the name ends at byte 259 at the latest, just before the
// height.
std::string FontName(const TIETextFormat& f) {
  return std::string(reinterpret_cast<const char*>(f.data() + 5), f[4]);
}
// Names over 255 bytes are cut, since the length has a single byte. The whole field is cleared
// first because Same compares all of it: leftovers of a longer former name would make two equal
// formats differ.
void SetFontName(TIETextFormat& f, const std::string& name) {
  const size_t n = std::min<size_t>(name.size(), 255);
  std::memset(f.data() + 4, 0, 256);
  f[4] = static_cast<uint8_t>(n);
  std::memcpy(f.data() + 5, name.data(), n);
}
int32_t Height(const TIETextFormat& f) {
  return I32(f, 260);
}
void SetHeight(TIETextFormat& f, int32_t v) {
  SetI32(f, 260, v);
}
uint8_t Style(const TIETextFormat& f) {
  return f[264];
}
void SetStyle(TIETextFormat& f, uint8_t v) {
  f[264] = v;
}
platform::TColor Color(const TIETextFormat& f) {
  return static_cast<platform::TColor>(I32(f, 268));
}
void SetColor(TIETextFormat& f, platform::TColor v) {
  SetI32(f, 268, static_cast<int32_t>(v));
}
platform::TColor BackColor(const TIETextFormat& f) {
  return static_cast<platform::TColor>(I32(f, 272));
}
void SetBackColor(TIETextFormat& f, platform::TColor v) {
  SetI32(f, 272, static_cast<int32_t>(v));
}
uint8_t BackStyle(const TIETextFormat& f) {
  return f[276];
}
void SetBackStyle(TIETextFormat& f, uint8_t v) {
  f[276] = v;
}
uint8_t Align(const TIETextFormat& f) {
  return f[277];
}
void SetAlign(TIETextFormat& f, uint8_t v) {
  f[277] = v;
}
// The comparison also covers bytes that no setter writes, so records have to start zeroed, as Make
// does with its empty initializer. Stray values there would split one format into two list
// entries.
bool Same(const TIETextFormat& a, const TIETextFormat& b) {
  return std::memcmp(a.data() + 4, b.data() + 4, 276) == 0;
}
TIETextFormat Make(const platform::TFont& font, const platform::TBrush& back, uint8_t align) {
  TIETextFormat f{};
  SetFontName(f, font.Name());
  SetHeight(f, font.Height());
  SetStyle(f, font.Style());
  SetColor(f, font.Color());
  SetBackColor(f, back.Color());
  SetBackStyle(f, static_cast<uint8_t>(back.Style()));
  SetAlign(f, align);
  return f;
}
}  // namespace tfmt

// ---- Start-up ----

namespace {
// While this is empty, CopyToClipboard throws and PasteFromClipboard passes over formatted blocks
// and takes plain text.
std::string gClipboardFormat;
constexpr uint16_t kScCtrl = 0x4000;

// The cast keeps bytes from 128 up out of the blanks, as a signed char would make them negative.
// Line breaks count as blank, so word moves run across lines.
bool IsBlank(char c) {
  return static_cast<uint8_t>(c) <= 32;
}
}  // namespace

void TextControlStaticInit() {
  gClipboardFormat = "IMAGING TEXTMEMO";
}

void TextControlStaticFinal() {
  gClipboardFormat.clear();
}

std::string TextControlClipboardFormat() {
  return gClipboardFormat;
}

// ---- The control ----

TIETextControl::TIETextControl() {
  CurrentFormat = tfmt::Make(Font, CharBrush, DefaultAlignment);
}

void TIETextControl::Init() {
  SelStart = SelEnd = 0;
  caret_ = 0;
  const size_t n = Text.size();
  // Lent arrays that do not fit the text are put right rather than read
  // past: every character gets an index, and every index names a format.
  if (Formats.empty() && n > 0) {
    TIETextFormat f = tfmt::Make(Font, CharBrush, DefaultAlignment);
    // All n characters share this one new format, so its use count starts at n.
    tfmt::SetRefs(f, static_cast<int32_t>(n));
    Formats.push_back(f);
    CharFormat.assign(n, 0);
  }
  CharFormat.resize(n, 0);
  for (int32_t& i : CharFormat)
    if (i < 0 || i >= static_cast<int>(Formats.size())) i = 0;
  // There is one slot more than there are characters; the last one holds the position after the
  // text.
  layout_.assign(n + 1, TCharLayout{});
  CurrentFormat = tfmt::Make(Font, CharBrush, DefaultAlignment);
  Invalidate();
}

void TIETextControl::SetCaretPos(int pos) {
  caret_ = std::clamp(pos, 0, Length());
}

void TIETextControl::SetSingleFormat(bool value) {
  singleFormat_ = value;
  Update();
}

void TIETextControl::Update() {
  ClearLayout(0);
  Invalidate();
}

void TIETextControl::Invalidate() {
  if (OnInvalidate) OnInvalidate();
}

// Positions before the given index are kept, the rest return to -1 until the next Draw. The resize
// restores the rule of one slot per character plus one after an insertion or deletion.
void TIETextControl::ClearLayout(int from) {
  layout_.resize(Text.size() + 1);
  for (size_t i = std::max(from, 0); i < layout_.size(); ++i) layout_[i] = TCharLayout{};
}

int TIETextControl::CharX(int i) const {
  // An index outside the layout gives the same -1 as a character that was not drawn, so the line
  // moves can probe past either end.
  return i >= 0 && i < static_cast<int>(layout_.size()) ? layout_[i].X : -1;
}

int TIETextControl::CharY(int i) const {
  return i >= 0 && i < static_cast<int>(layout_.size()) ? layout_[i].Y : -1;
}

// ---- Formats ----

void TIETextControl::SetCharFormat(int index, const TIETextFormat& format) {
  if (index < 0 || index >= Length()) return;
  // Formats are shared between characters: an equal record is reused, and the list grows only when
  // the format is new.
  auto it = std::find_if(Formats.begin(), Formats.end(),
                         [&](const TIETextFormat& f) { return tfmt::Same(f, format); });
  if (it == Formats.end()) {
    TIETextFormat copy = format;
    // The incoming record may carry a count from elsewhere, such as a copy of another entry or a
    // pasted block, so a new entry starts at 0 and is counted below.
    tfmt::SetRefs(copy, 0);
    Formats.push_back(copy);
    // push_back may move the vector's storage, which makes the old iterator invalid.
    it = Formats.end() - 1;
  }
  CharFormat[index] = static_cast<int32_t>(it - Formats.begin());
  tfmt::SetRefs(*it, tfmt::Refs(*it) + 1);
}

void TIETextControl::GetCharFormat(int index, TIETextFormat& format) const {
  if (Text.empty()) return;
  // The clamp gives FollowCaret a result at the start of the text: it asks for index -1 and
  // receives the first character's format.
  index = std::clamp(index, 0, Length() - 1);
  format = Formats.at(CharFormat.at(index));
}

void TIETextControl::Compact() {
  // Erasing entry k moves the later formats down by one, so indexes above k drop by one as well:
  // with k = 1, index 3 becomes 2. Walking from the end leaves the entries still to be visited
  // where they were.
  for (int k = static_cast<int>(Formats.size()) - 1; k >= 0; --k) {
    if (tfmt::Refs(Formats[k]) != 0) continue;
    Formats.erase(Formats.begin() + k);
    for (int32_t& i : CharFormat)
      if (i > k) --i;
  }
}

void TIETextControl::FollowCaret() {
  GetCharFormat(caret_ - 1, CurrentFormat);
}

// ---- Editing ----

void TIETextControl::InsertChar(char ch) {
  caret_ = std::clamp(caret_, 0, Length());
  Text.insert(Text.begin() + caret_, ch);
  // The 0 is a placeholder that keeps CharFormat as long as Text; SetCharFormat accepts the index
  // only once the text has grown, and then replaces it.
  CharFormat.insert(CharFormat.begin() + caret_, 0);
  SetCharFormat(caret_, CurrentFormat);
  // Everything from the new character on may move or wrap differently, so its old positions are
  // dropped.
  ClearLayout(caret_);
  ++caret_;
}

// An index outside the text is ignored, which makes Delete and overwriting harmless at the end of
// the text. The format is looked up through CharFormat, so its count is lowered before that entry
// is erased. The caret ends where the character stood.
void TIETextControl::DeleteChar(int index) {
  if (index < 0 || index >= Length()) return;
  TIETextFormat& f = Formats.at(CharFormat[index]);
  tfmt::SetRefs(f, std::max(0, tfmt::Refs(f) - 1));
  Text.erase(Text.begin() + index);
  CharFormat.erase(CharFormat.begin() + index);
  ClearLayout(index);
  caret_ = index;
}

void TIETextControl::DeleteSelection() {
  if (SelStart >= SelEnd) return;
  const int from = std::clamp(SelStart, 0, Length());
  // Deleting from the back keeps the remaining indexes valid. In "abcdef" with 2 to 5 selected,
  // characters 4, 3 and 2 go in that order, leaving "abf" with the caret at 2.
  for (int i = std::min(SelEnd, Length()) - 1; i >= from; --i) DeleteChar(i);
  caret_ = from;
  SelStart = SelEnd = 0;
}

void TIETextControl::KeyPress(char ch) {
  // Unsigned comparison lets the letters from 128 up through; as a signed char they would fall
  // below 32 and be ignored.
  const uint8_t c = static_cast<uint8_t>(ch);
  if (c >= 32 && c != 127) {
    DeleteSelection();
    if (!InsertMode) DeleteChar(caret_);
    InsertChar(ch);
  }
  Invalidate();
}

// The change is made on a copy of each record and assigned through SetCharFormat, because
// characters outside the selection may share the same entry. CurrentFormat is changed too, so
// without a selection the change affects only what is typed next.
void TIETextControl::ApplyToSelection(const std::function<void(TIETextFormat&)>& change) {
  for (int i = std::max(SelStart, 0); i < std::min(SelEnd, Length()); ++i) {
    TIETextFormat f = Formats.at(CharFormat[i]);
    change(f);
    SetCharFormat(i, f);
  }
  ClearLayout(SelStart);
  change(CurrentFormat);
  Invalidate();
}

void TIETextControl::SetSelectionFont(const platform::TFont& font) {
  ApplyToSelection([&](TIETextFormat& f) {
    tfmt::SetFontName(f, font.Name());
    tfmt::SetHeight(f, font.Height());
    tfmt::SetStyle(f, font.Style());
    tfmt::SetColor(f, font.Color());
  });
}

void TIETextControl::SetSelectionBackColor(platform::TColor color) {
  ApplyToSelection([&](TIETextFormat& f) { tfmt::SetBackColor(f, color); });
}

// Negative heights grow away from zero, so the sign and its meaning are kept: -12 becomes -13 and
// 12 becomes 13.
void TIETextControl::GrowFont() {
  ApplyToSelection([](TIETextFormat& f) {
    const int h = tfmt::Height(f);
    const int g = h < 0 ? h - 1 : h + 1;
    tfmt::SetHeight(f, g == 0 ? 1 : g);
  });
}

// Heights move towards zero, -12 to -11 and 12 to 11. A result of 0 is replaced by 1, since FontOf
// reads 0 as the default size.
void TIETextControl::ShrinkFont() {
  ApplyToSelection([](TIETextFormat& f) {
    const int h = tfmt::Height(f);
    const int g = h < 0 ? h + 1 : h - 1;
    tfmt::SetHeight(f, g == 0 ? 1 : g);
  });
}

void TIETextControl::ToggleStyle(int style) {
  const uint8_t bit = static_cast<uint8_t>(1u << std::clamp(style, 0, 3));
  if (SelStart < SelEnd && SelStart < Length()) {
    // The first selected character decides for all of them.
    const uint8_t first = tfmt::Style(Formats.at(CharFormat.at(std::max(SelStart, 0))));
    const bool on = (first & bit) == 0;
    // The whole style byte is passed on, not just the toggled bit. If the first character is bold
    // (1) and italic (2) is toggled, the result is 3 for every selected character.
    const uint8_t result = on ? (first | bit) : (first & ~bit);
    ApplyToSelection([&](TIETextFormat& f) { tfmt::SetStyle(f, result); });
    tfmt::SetStyle(CurrentFormat, result);
  } else {
    tfmt::SetStyle(CurrentFormat, tfmt::Style(CurrentFormat) ^ bit);
  }
}

// The range is the paragraph around the caret, from after the previous break through its own
// break. Draw takes a row's alignment from the row's last character, so each character needs the
// value for every wrapped row to follow it, and the break needs it for an empty line.
void TIETextControl::SetLineAlignment(uint8_t align) {
  int from = std::min(caret_, Length());
  while (from > 0 && Text[from - 1] != '\n') --from;
  int to = caret_;
  while (to < Length() && Text[to] != '\n') ++to;
  if (to < Length()) ++to;  // the line's own break
  for (int i = from; i < to; ++i) {
    TIETextFormat f = Formats.at(CharFormat[i]);
    tfmt::SetAlign(f, align);
    SetCharFormat(i, f);
  }
  tfmt::SetAlign(CurrentFormat, align);
  ClearLayout(from);
  Invalidate();
}

// ---- Caret moves ----

void TIETextControl::WordLeft() {
  // The first loop always takes one step back and then skips blanks, the second runs to the start
  // of the word. From 4 in "ab cd" the caret goes to 3, from 3 to 0.
  int p = caret_;
  do --p;
  while (p > 0 && IsBlank(Text[p]));
  while (p > 0 && !IsBlank(Text[p - 1])) --p;
  caret_ = std::clamp(p, 0, std::max(Length() - 1, 0));
}

void TIETextControl::WordRight() {
  // Blanks after the first step are skipped, then the word is crossed. The result stops at the
  // last character, not behind it: in "ab cd" the move from 2 reaches 5 and is clamped to 4.
  const int n = Length();
  int p = caret_;
  do ++p;
  while (p < n && IsBlank(Text[p]));
  while (p < n && !IsBlank(Text[p])) ++p;
  caret_ = std::clamp(p, 0, std::max(n - 1, 0));
}

// The loop walks back until it meets a character on a higher line, so one step forward returns to
// the first character of the caret's line. On the first line it stops at 0 and needs no step.
void TIETextControl::LineStart() {
  while (caret_ > 0 && CharY(caret_) >= caretY_) --caret_;
  if (caret_ > 0) ++caret_;
}

// The caret stops on the line's last character, which is the break itself when the line has one,
// so typing continues before the break. On the last line it goes behind the text.
void TIETextControl::LineEnd() {
  while (caret_ < Length() && CharY(caret_) == caretY_) ++caret_;
  if (caret_ < Length()) --caret_;
}

void TIETextControl::LineUp() {
  int i = caret_ - 1;
  while (i > 0 && CharY(i) >= caretY_) --i;
  // On the first line no character lies higher, and the caret stays where it is.
  if (i < 0 || CharY(i) >= caretY_) return;
  const int lineY = CharY(i);
  // The character on the line above nearest the caret's x.
  int best = i;
  for (int k = i; k >= 0 && CharY(k) == lineY; --k)
    if (std::abs(CharX(k) - caretX_) < std::abs(CharX(best) - caretX_)) best = k;
  caret_ = best;
}

// Mirrors LineUp, but the candidates include the slot behind the text, so the caret can land after
// the last character. Characters not drawn have -1 and are passed over.
void TIETextControl::LineDown() {
  const int n = Length();
  int i = caret_;
  while (i < n && CharY(i) <= caretY_) ++i;
  if (i >= n || CharY(i) <= caretY_) return;
  const int lineY = CharY(i);
  int best = i;
  for (int k = i; k <= n && CharY(k) == lineY; ++k)
    if (std::abs(CharX(k) - caretX_) < std::abs(CharX(best) - caretX_)) best = k;
  caret_ = best;
}

void TIETextControl::CaretFromPoint(int x, int y) {
  const int n = Length();
  // The last line whose top is at or above the point, then the first
  // character on it whose left half lies right of the point.
  int line = -1;
  for (int i = 0; i < n; ++i)
    if (CharY(i) >= 0 && CharY(i) <= y) line = CharY(i);
  int p = 0;
  if (line >= 0) {
    // This value stands when the point is right of everything on the last line.
    p = n;
    bool onLine = false;
    for (int i = 0; i < n; ++i) {
      if (CharY(i) != line) {
        if (onLine) {
          // Right of a line's end, the caret goes before its break: in "ab\ncd" a click far right
          // on the first line gives 2. A wrapped line has no break, so the caret goes to the first
          // character of the next line.
          p = (i > 0 && Text[i - 1] == '\n') ? i - 1 : i;
          break;
        }
        continue;
      }
      onLine = true;
      if (x < CharX(i) + layout_[i].W * Zoom / 2) {
        p = i;
        break;
      }
    }
  }
  caret_ = std::clamp(p, 0, n);
  FollowCaret();
}

// The edge nearest the movement follows the caret. From 5, two steps right with Shift give 5 to 6,
// then 5 to 7; one step back gives 5 to 6 again. A first step left from 5 gives 5 and 4, which the
// final swap puts in order.
void TIETextControl::ExtendSelection(int oldCaret, platform::TShiftState shift) {
  if (!(shift & platform::ssShift)) {
    SelStart = SelEnd = 0;
  } else if (SelEnd == 0) {
    SelStart = oldCaret;
    SelEnd = caret_;
  } else if (caret_ > oldCaret) {
    (SelEnd < caret_ ? SelEnd : SelStart) = caret_;
  } else {
    (caret_ < SelStart ? SelStart : SelEnd) = caret_;
  }
  if (SelEnd < SelStart) std::swap(SelStart, SelEnd);
}

// A key that did not move the caret leaves the selection as it was. Update drops the layout, so a
// drawing has to come before the next move by line.
void TIETextControl::CaretMoved(int oldCaret, platform::TShiftState shift) {
  if (caret_ == oldCaret) return;
  FollowCaret();
  ExtendSelection(oldCaret, shift);
  Update();
}

// ---- Keys ----

void TIETextControl::KeyDown(uint16_t& key, platform::TShiftState shift) {
  using namespace platform;
  const bool ctrl = shift & ssCtrl;
  const int old = caret_;
  // Editing keys finish inside the switch; caret keys break out of it, so that one place below
  // compares the old and new positions and updates the selection.
  switch (key) {
    case VK_BACK:
      if (SelStart < SelEnd)
        DeleteSelection();
      else if (caret_ > 0)
        DeleteChar(caret_ - 1);
      Update();
      return;
    case VK_RETURN:
      InsertChar('\n');
      Update();
      return;
    case VK_END:
      if (ctrl)
        caret_ = Length();
      else
        LineEnd();
      break;
    case VK_HOME:
      if (ctrl)
        caret_ = 0;
      else
        LineStart();
      break;
    case VK_LEFT:
      if (ctrl)
        WordLeft();
      else
        caret_ = std::max(caret_ - 1, 0);
      break;
    case VK_RIGHT:
      if (ctrl)
        WordRight();
      else
        caret_ = std::min(caret_ + 1, Length());
      break;
    case VK_UP:
      LineUp();
      break;
    case VK_DOWN:
      LineDown();
      break;
    case VK_INSERT:
      InsertMode = !InsertMode;
      return;
    case VK_DELETE:
      if (SelStart < SelEnd)
        DeleteSelection();
      else
        DeleteChar(caret_);
      Update();
      return;
    default:
      break;
  }
  if (key >= VK_LEFT - 4 && key <= VK_DOWN) {  // End, Home and the arrows
    CaretMoved(old, shift);
    return;
  }
  if ((shift & ssShift) && key == VK_F1) return ShrinkFont();
  if ((shift & ssShift) && key == VK_F1 + 1) return GrowFont();
  if (!ctrl) return;
  const TIEVTextShortcuts& s = IEVTextShortcuts();
  const uint16_t sc = IEShortCut(key, shift);
  // A result of 0 ends here, so it cannot match a table entry that is 0.
  if (sc == 0 || (sc & kScCtrl) == 0) return;
  if (sc == s.AlignLeft) return SetLineAlignment(0);
  if (sc == s.AlignRight) return SetLineAlignment(1);
  if (sc == s.AlignCenter) return SetLineAlignment(2);
  if (sc == s.Justify) return SetLineAlignment(3);
  if (sc == s.Copy) return CopyToClipboard();
  if (sc == s.Cut) {
    // The copy has to come first, as DeleteSelection resets the selection it reads.
    CopyToClipboard();
    DeleteSelection();
    return Update();
  }
  if (sc == s.Paste) {
    DeleteSelection();
    PasteFromClipboard();
    return Update();
  }
  if (sc == s.FontDialog) {
    if (singleFormat_ || !ChooseFont) return;
    // The chooser starts from the format at the caret, and nothing is applied unless it is
    // confirmed.
    platform::TFont f;
    f.SetName(tfmt::FontName(CurrentFormat));
    f.SetHeight(tfmt::Height(CurrentFormat));
    f.SetStyle(tfmt::Style(CurrentFormat));
    f.SetColor(tfmt::Color(CurrentFormat));
    if (ChooseFont(f)) SetSelectionFont(f);
    return;
  }
  if (sc == s.Bold) return ToggleStyle(0);
  if (sc == s.Italic) return ToggleStyle(1);
  if (sc == s.Underline) return ToggleStyle(2);
  if (sc == s.BackColorDialog && !singleFormat_ && ChooseColor) {
    platform::TColor c = tfmt::BackColor(CurrentFormat);
    if (ChooseColor(c)) SetSelectionBackColor(c);
  }
}

// ---- Mouse ----

void TIETextControl::MouseDown(platform::TShiftState shift, int x, int y) {
  if (shift & platform::ssShift) {
    // The anchor is kept as a point, so its text position is found again through the current
    // layout before the new point is read.
    CaretFromPoint(anchor_.X, anchor_.Y);
    const int old = caret_;
    CaretFromPoint(x, y);
    if (caret_ != old) {
      ExtendSelection(old, platform::ssShift);
      anchor_ = {x, y};
    }
  } else {
    anchor_ = {x, y};
    SelStart = SelEnd = 0;
    CaretFromPoint(x, y);
  }
  Invalidate();
  if (OnCaretMoved) OnCaretMoved(nullptr);
}

void TIETextControl::MouseDrag(int x, int y) {
  // Each move rebuilds the selection from the anchor instead of extending the last one, so
  // dragging back shrinks it.
  SelStart = SelEnd = 0;
  CaretFromPoint(anchor_.X, anchor_.Y);
  const int old = caret_;
  CaretFromPoint(x, y);
  if (caret_ != old) ExtendSelection(old, platform::ssShift);
  Invalidate();
  if (OnCaretMoved) OnCaretMoved(nullptr);
}

void TIETextControl::DoubleClick() {
  if (Text.empty()) return;
  SelStart = SelEnd = 0;
  WordLeft();
  const int start = caret_;
  WordRight();
  while (caret_ > start && IsBlank(Text[caret_ - 1])) --caret_;
  // WordRight stops at the last character of the text, so a final word needs one more step: for
  // "cd" in "ab cd" the caret goes from 4 to 5 and the selection is 3 to 5.
  if (caret_ < Length() && !IsBlank(Text[caret_])) ++caret_;
  FollowCaret();
  SelStart = start;
  SelEnd = caret_;
  Invalidate();
}

// ---- Clipboard ----

void TIETextControl::CopyToClipboard() {
  const int from = std::clamp(SelStart, 0, Length()), to = std::clamp(SelEnd, 0, Length());
  if (from >= to) return;
  if (!OpenClipboardRetry())
    throw platform::Exception("The clipboard cannot be reached: no windowing session is running");
  const std::string& format = gClipboardFormat;
  if (format.empty())
    throw platform::Exception("Formatted text is copied before the image library has started");
  QByteArray plain, own;
  for (int i = from; i < to; ++i) {
    // Plain text gets a carriage return before each line feed; pasting drops it again.
    if (Text[i] == '\n') plain.append('\r');
    plain.append(Text[i]);
  }
  // The block holds the characters, a zero byte and one 280-byte record per character, so two
  // characters take 2 + 1 + 560 = 563 bytes.
  own.append(Text.data() + from, to - from);
  own.append('\0');
  for (int i = from; i < to; ++i)
    own.append(reinterpret_cast<const char*>(Formats.at(CharFormat[i]).data()), 280);
  // The clipboard takes ownership of this object, so it is not deleted here.
  auto* data = new QMimeData;
  QString shown;
  for (char c : plain) shown += CharSetChar(CharSet, c);
  data->setText(shown);
  data->setData(QString::fromStdString(format), own);
  QGuiApplication::clipboard()->setMimeData(data);
}

void TIETextControl::PasteFromClipboard() {
  if (!OpenClipboardRetry())
    throw platform::Exception("The clipboard cannot be reached: no windowing session is running");
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data) return;
  const QString format = QString::fromStdString(gClipboardFormat);
  if (!gClipboardFormat.empty() && data->hasFormat(format)) {
    // Another program may post under the same name: the block must hold
    // its characters, their end and one whole record per character.
    const QByteArray own = data->data(format);
    const qsizetype n = own.indexOf('\0');
    if (n < 0 || own.size() != n + 1 + 280 * n)
      throw platform::Exception("The clipboard's formatted text is damaged");
    for (qsizetype i = 0; i < n; ++i) {
      // InsertChar formats with CurrentFormat, so each record is loaded there before its character
      // goes in. Afterwards typing continues in the last pasted format.
      std::memcpy(CurrentFormat.data(), own.constData() + n + 1 + 280 * i, 280);
      InsertChar(own[i]);
    }
  } else if (data->hasText()) {
    for (QChar ch : data->text()) {
      char c = '?';  // a letter the character set lacks
      CharSetByte(CharSet, ch, c);
      if (c != '\r') InsertChar(c);
    }
  }
}

// The text unit's step writes the globals above.
IE_STARTUP_STATE();

}  // namespace imaging
