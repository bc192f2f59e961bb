// Memos: their formatted text is drawn by a formatted text control made
// for the one drawing, lent the record's text and formats.
#include <QPainter>
#include <cmath>
#include <cstring>

#include "imaging/views/ietextcontrol.h"
#include "imaging/views/imagingvect_Draw_p.h"
#include "imaging/views/imagingvect_Memo_p.h"

namespace imaging {

// The control's font and colours from a memo's record, shared by its
// drawing and its editing in place.
void SetUpMemoControl(TIETextControl& c, const TIEVRecord& rec, double zoom, uint8_t charSet) {
  c.Zoom = zoom;
  c.CharSet = charSet;
  c.Margins = rec.Margins;
  const TIEVFont lf = rec.Font ? *rec.Font : MakeVectFont("Arial", 12);
  int32_t weight;
  std::memcpy(&weight, lf.data() + 16, 4);
  c.Font.SetName(VectFontFace(lf));
  c.Font.SetHeight(VectFontHeight(lf));
  c.Font.SetStyle(static_cast<uint8_t>(
      (weight >= 700 ? platform::fsBold : 0) | (lf[20] ? platform::fsItalic : 0) |
      (lf[21] ? platform::fsUnderline : 0) | (lf[22] ? platform::fsStrikeOut : 0)));
  c.Font.SetColor(rec.PenColor);
  c.CharBrush.SetColor(rec.BrushColor);
  c.CharBrush.SetStyle(
      static_cast<platform::TBrushStyle>(rec.TextBackStyle <= 7 ? rec.TextBackStyle : 0));
  c.DefaultAlignment = rec.TextAlign;
  c.BoxBrush.SetColor(rec.BrushColor);
  c.BoxBrush.SetStyle(static_cast<platform::TBrushStyle>(rec.BrushStyle <= 7 ? rec.BrushStyle : 1));
  c.SetSingleFormat(rec.SingleFormat != 0);
  c.AutoGrow = rec.AutoSize != 0;
  c.LineSpacing = rec.LineSpacing;
  c.BorderPen.SetColor(rec.BorderColor);
  c.BorderPen.SetStyle(
      static_cast<platform::TPenStyle>(rec.BorderStyle <= 6 ? rec.BorderStyle : 5));
  c.FixedLineHeight = rec.FixedLineHeight;
}

// Lends the record's text and formats to the control, which takes them.
void LendMemo(TIETextControl& c, TIEVRecord& rec) {
  c.Text = rec.Text ? std::move(*rec.Text) : std::string();
  c.CharFormat = std::move(rec.CharFormatIndexes);
  c.Formats = std::move(rec.CharFormats);
  rec.CharFormatIndexes.clear();
  rec.CharFormats.clear();
}

// Takes them back, as the control may have grown or replaced them.
void TakeMemoBack(TIETextControl& c, TIEVRecord& rec) {
  rec.Text = std::move(c.Text);
  rec.CharFormatIndexes = std::move(c.CharFormat);
  rec.CharFormats = std::move(c.Formats);
  c.Text.clear();
  c.CharFormat.clear();
  c.Formats.clear();
}

namespace vectdraw {

void DrawMemoObject(const TTarget& t, const TIEVRecord& rec, int x1, int y1, bool alphaPass) {
  TIETextControl c;
  SetUpMemoControl(c, rec, t.ZoomY, t.View.FontCharSet);
  c.NoColors = alphaPass;
  // A copy: drawing changes nothing, and a memo without formats is not
  // given the default one the control makes for it.
  c.Text = rec.Text.value_or(std::string());
  c.CharFormat = rec.CharFormatIndexes;
  c.Formats = rec.CharFormats;
  c.Init();
  t.Painter.save();
  c.Draw(t.Painter, x1, y1, std::abs(rec.X2 - rec.X1) + 1, std::abs(rec.Y2 - rec.Y1) + 1);
  t.Painter.restore();
}

}  // namespace vectdraw
}  // namespace imaging
