// Texts and memos edited in place: a line editor over a text, the
// formatted text editor over a memo, both in the view's window and placed
// over the object at the view's zoom. The edit reaches the object when
// editing ends.
#include <QFontMetrics>
#include <QLocale>
#include <cmath>

#include "imaging/processing/imagingproc.h"
#include "imaging/views/imagingvect.h"
#include "imaging/views/imagingvect_Memo_p.h"
#include "imaging/views/imagingvect_TextEditors.h"

namespace imaging {

TVectTextEditors* TImagingVect::Editors() const {
  return Host() ? Host()->HostTextEditors() : nullptr;
}

TIEEdit* TImagingVect::LineEditor() const {
  TVectTextEditors* e = Editors();
  return e ? e->LineWidget() : nullptr;
}

TIETextControlWidget* TImagingVect::MemoEditor() const {
  TVectTextEditors* e = Editors();
  return e ? e->MemoWidget() : nullptr;
}

void TImagingVect::StartTextEdit(int hobj) {
  TIEVRecord* rec = hobj >= 0 ? GetObjectRecord(hobj) : nullptr;
  if (!rec || (rec->Kind != vkText && rec->Kind != vkMemo)) return;
  if (!rec->Editable) {
    textEdit_ = -1;
    return;
  }
  if (textEdit_ >= 0 && textEdit_ != hobj) EndTextEdit();
  textEdit_ = hobj;
  // Greek and Russian users type the letters of their own character set.
  if (const uint8_t charSet = LanguageCharSet(QLocale::system().language())) FontCharSet = charSet;
  if (TVectTextEditors* editors = Editors()) {
    editorsHooked_ = true;
    editors->SetHooks(
        {[this](uint16_t& key, platform::TShiftState shift) { TextEditKeyDown(key, shift); },
         [this](uint16_t& key, platform::TShiftState shift) { MemoEditKeyDown(key, shift); },
         [this] { TextEditChanged(); },
         [this] {
           if (OnTextEditCursorMoved) OnTextEditCursorMoved(MemoEditor());
         }});
    if (rec->Kind == vkText) {
      editOldText_ = rec->Text.value_or(std::string());
      editStartX2_ = rec->X2;
      PlaceTextEditor();
      editors->ShowLine(editOldText_);
    } else {
      TIETextControl& c = editors->MemoControl();
      // The editor works on a copy, so the object stays whole (and its
      // snapshot right) until the edit is committed.
      c.Text = rec->Text.value_or(std::string());
      c.CharFormat = rec->CharFormatIndexes;
      c.Formats = rec->CharFormats;
      // What lies under the memo shows through a box that is not solid; the
      // memo itself is left out of the back buffer while it is edited.
      editors->SetMemoBackground(&BackBufferImage());
      PlaceTextEditor();
      c.Init();
      editors->ShowMemo();
    }
  }
  if (OnActivateTextEdit) OnActivateTextEdit(this);
  Update();
}

void TImagingVect::PlaceTextEditor() {
  TIEVRecord* rec = textEdit_ >= 0 ? GetObjectRecord(textEdit_) : nullptr;
  TVectTextEditors* editors = Editors();
  if (!rec || !editors) return;
  const int sx1 = BitmapToScreenX(std::min(rec->X1, rec->X2));
  const int sy1 = BitmapToScreenY(std::min(rec->Y1, rec->Y2));
  const int sx2 = BitmapToScreenX(std::max(rec->X1, rec->X2));
  const int sy2 = BitmapToScreenY(std::max(rec->Y1, rec->Y2));
  if (rec->Kind == vkText) {
    const TIEVFont lf = rec->Font ? *rec->Font : MakeVectFont("Arial", 12);
    QFont f(QString::fromStdString(VectFontFace(lf)));
    const int h = VectFontHeight(lf);
    f.setPixelSize(
        std::max(1, h != 0 ? int(std::lround(std::abs(h) * ZoomY() / 100.0)) : sy2 - sy1));
    f.setItalic(lf[20] != 0);
    f.setUnderline(lf[21] != 0);
    editors->PlaceLine(
        QRect(sx1, sy1, std::max(sx2 - sx1, 1), std::max(sy2 - sy1, 1)),
        platform::ToQColor(rec->PenColor),
        platform::ToQColor(rec->BrushStyle == platform::bsSolid ? rec->BrushColor : Background()),
        f);
  } else if (rec->Kind == vkMemo && editors->MemoWidget()) {
    int height = sy2 - sy1 + 1;
    const double shownZoom = editors->MemoControl().Zoom;
    if (rec->AutoSize && editors->MemoVisible() && shownZoom > 0)
      // The editor grows as lines are typed, while the object takes the
      // height only when editing ends: the grown height stays, at this zoom.
      height = std::max(height, static_cast<int>(std::lround(editors->MemoHeight() / shownZoom *
                                                             ZoomY() / 100.0)));
    editors->PlaceMemo(QRect(sx1, sy1, sx2 - sx1 + 1, height));
    SetUpMemoControl(editors->MemoControl(), *rec, ZoomY() / 100.0, FontCharSet);
    editors->MemoControl().Update();
  }
}

void TImagingVect::TextEditChanged() {
  TIEVRecord* rec = textEdit_ >= 0 ? GetObjectRecord(textEdit_) : nullptr;
  TVectTextEditors* editors = Editors();
  if (!rec || rec->Kind != vkText || !rec->AutoSize || !editors || ZoomX() <= 0) return;
  const QFontMetrics m(editors->LineFont());
  const int w = m.horizontalAdvance(QString::fromStdString(editors->LineText()));
  // One letter more than the text, so the next one typed has room.
  rec->X2 = std::min(rec->X1, rec->X2) +
            static_cast<int>(std::lround((w + m.horizontalAdvance('M')) * 100.0 / ZoomX()));
  Update();
}

void TImagingVect::WindowFocusChanged(bool focused) {
  const TIEVRecord* rec = textEdit_ >= 0 ? GetObjectRecord(textEdit_) : nullptr;
  TVectTextEditors* editors = Editors();
  if (focused && rec && editors) editors->FocusEditor(rec->Kind == vkMemo);
}

void TImagingVect::Update() {
  TImagingView::Update();
  if (textEdit_ >= 0) PlaceTextEditor();
}

void TImagingVect::SaveEditUndo() {
  if (!ObjAutoUndo) return;
  if (ObjUndoMode == ieumSeparated)
    SaveObjectUndo();
  else
    GetProc()->SaveUndo(ieuObject);
}

void TImagingVect::EndTextEdit() {
  if (textEdit_ < 0) return;
  TIEVRecord* rec = GetObjectRecord(textEdit_);
  TVectTextEditors* editors = Editors();
  if (rec && rec->Kind == vkText && editors && editors->LineVisible()) {
    const std::string text = editors->LineText();
    int x2 = rec->X2;
    if (rec->AutoSize && !destroying_ && ZoomX() > 0)
      x2 = std::min(rec->X1, rec->X2) +
           static_cast<int>(std::lround(
               QFontMetrics(editors->LineFont()).horizontalAdvance(QString::fromStdString(text)) *
               100.0 / ZoomX()));
    if (text != rec->Text.value_or(std::string()) || x2 != editStartX2_) {
      // The snapshot holds the object as it was before the edit began.
      rec->X2 = editStartX2_;
      SaveEditUndo();
      rec = GetObjectRecord(textEdit_);
      rec->Text = text;
    }
    rec->X2 = x2;
    editors->HideLine();
  } else if (rec && rec->Kind == vkMemo && editors && editors->MemoVisible()) {
    TIETextControl& c = editors->MemoControl();
    c.Compact();
    const bool changed = c.Text != rec->Text.value_or(std::string()) ||
                         c.CharFormat != rec->CharFormatIndexes || c.Formats != rec->CharFormats;
    int y2 = rec->Y2;
    // The editor spans both the first and the last row of the object, one
    // pixel more than Y2 - Y1: without the one taken off, every edit would
    // make the memo a pixel taller.
    if (rec->AutoSize && !destroying_ && ZoomY() > 0)
      y2 = std::min(rec->Y1, rec->Y2) +
           static_cast<int>(std::lround(editors->MemoHeight() * 100.0 / ZoomY())) - 1;
    if (changed || y2 != rec->Y2) {
      SaveEditUndo();
      rec = GetObjectRecord(textEdit_);
      rec->Y2 = y2;
      TakeMemoBack(c, *rec);
    }
    editors->HideMemo();
  }
  const int edited = textEdit_;
  textEdit_ = -1;  // the object is drawn again
  if (OnDeactivateTextEdit) OnDeactivateTextEdit(this);
  if (!destroying_) {
    if (Host()) Host()->HostSetFocus();
    DoObjectsChanged();
    Update();
  }
  textEdit_ = edited;  // callers clear it
}

void TImagingVect::TextEditKeyDown(uint16_t& key, platform::TShiftState shift) {
  if (OnTextKeyDown) OnTextKeyDown(LineEditor(), key, shift);
  if (key == platform::VK_RETURN) {
    key = 0;
    ResetInteraction();
  } else if (key == platform::VK_ESCAPE) {
    key = 0;
    if (TVectTextEditors* editors = Editors()) editors->SetLineText(editOldText_);
    ResetInteraction();
  }
}

void TImagingVect::MemoEditKeyDown(uint16_t& key, platform::TShiftState shift) {
  if (OnTextKeyDown) OnTextKeyDown(MemoEditor(), key, shift);
  if (key == platform::VK_ESCAPE) {
    key = 0;
    ResetInteraction();
  }
}

}  // namespace imaging
