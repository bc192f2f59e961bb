// Texts and memos edited in place: a line editor over a text, the
// formatted text editor over a memo, both in the view's window and placed
// over the object at the view's zoom. The edit reaches the object when
// editing ends.
#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <cmath>

#include "imaging/processing/imagingproc.h"
#include "imaging/views/imagingvect.h"
#include "imaging/views/imagingvect_Memo_p.h"

namespace imaging {

namespace {
QColor QColorOf(platform::TColor c) {
  c = platform::ColorToRGB(c);
  return QColor(platform::GetRValue(c), platform::GetGValue(c), platform::GetBValue(c));
}
}  // namespace

QWidget* TImagingVect::EditorParent() const {
  auto* area = dynamic_cast<QAbstractScrollArea*>(Host());
  return area ? area->viewport() : nullptr;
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
  QWidget* parent = EditorParent();
  if (parent && rec->Kind == vkText) {
    if (!lineEditor_) {
      lineEditor_ = new TIEEdit(parent);
      lineEditor_->setFrame(false);
      lineEditor_->OnKey = [this](uint16_t& key, platform::TShiftState shift) {
        TextEditKeyDown(key, shift);
      };
      QObject::connect(lineEditor_.data(), &QLineEdit::textChanged, lineEditor_.data(),
                       [this] { TextEditChanged(); });
    }
    editOldText_ = rec->Text.value_or(std::string());
    editStartX2_ = rec->X2;
    PlaceTextEditor();
    lineEditor_->setText(QString::fromStdString(editOldText_));
    lineEditor_->show();
    lineEditor_->setFocus(Qt::OtherFocusReason);
  } else if (parent) {
    if (!memoEditor_) {
      memoEditor_ = new TIETextControlWidget();
      memoEditor_->setParent(parent);
      memoEditor_->OnKeyDown = [this](platform::TObject*, uint16_t& key,
                                      platform::TShiftState shift) { MemoEditKeyDown(key, shift); };
    }
    TIETextControl& c = memoEditor_->Control();
    // The editor works on a copy, so the object stays whole (and its
    // snapshot right) until the edit is committed.
    c.Text = rec->Text.value_or(std::string());
    c.CharFormat = rec->CharFormatIndexes;
    c.Formats = rec->CharFormats;
    PlaceTextEditor();
    c.Init();
    memoEditor_->show();
    memoEditor_->setFocus(Qt::OtherFocusReason);
  }
  if (OnActivateTextEdit) OnActivateTextEdit(this);
  Update();
}

void TImagingVect::PlaceTextEditor() {
  TIEVRecord* rec = textEdit_ >= 0 ? GetObjectRecord(textEdit_) : nullptr;
  if (!rec) return;
  const int sx1 = BitmapToScreenX(std::min(rec->X1, rec->X2));
  const int sy1 = BitmapToScreenY(std::min(rec->Y1, rec->Y2));
  const int sx2 = BitmapToScreenX(std::max(rec->X1, rec->X2));
  const int sy2 = BitmapToScreenY(std::max(rec->Y1, rec->Y2));
  if (rec->Kind == vkText && lineEditor_) {
    lineEditor_->setGeometry(sx1, sy1, std::max(sx2 - sx1, 1), std::max(sy2 - sy1, 1));
    QPalette pal = lineEditor_->palette();
    pal.setColor(QPalette::Text, QColorOf(rec->PenColor));
    pal.setColor(QPalette::Base,
                 QColorOf(rec->BrushStyle == platform::bsSolid ? rec->BrushColor : Background()));
    lineEditor_->setPalette(pal);
    const TIEVFont lf = rec->Font ? *rec->Font : MakeVectFont("Arial", 12);
    QFont f(QString::fromStdString(VectFontFace(lf)));
    const int h = VectFontHeight(lf);
    f.setPixelSize(
        std::max(1, h != 0 ? int(std::lround(std::abs(h) * ZoomY() / 100.0)) : sy2 - sy1));
    f.setItalic(lf[20] != 0);
    f.setUnderline(lf[21] != 0);
    lineEditor_->setFont(f);
  } else if (rec->Kind == vkMemo && memoEditor_) {
    memoEditor_->setGeometry(sx1, sy1, sx2 - sx1 + 1, sy2 - sy1 + 1);
    SetUpMemoControl(memoEditor_->Control(), *rec, ZoomY() / 100.0);
    memoEditor_->Control().Update();
  }
}

void TImagingVect::TextEditChanged() {
  TIEVRecord* rec = textEdit_ >= 0 ? GetObjectRecord(textEdit_) : nullptr;
  if (!rec || rec->Kind != vkText || !rec->AutoSize || !lineEditor_ || ZoomX() <= 0) return;
  const QFontMetrics m(lineEditor_->font());
  const int w = m.horizontalAdvance(lineEditor_->text());
  // One letter more than the text, so the next one typed has room.
  rec->X2 = std::min(rec->X1, rec->X2) +
            static_cast<int>(std::lround((w + m.horizontalAdvance('M')) * 100.0 / ZoomX()));
  Update();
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
  if (rec && rec->Kind == vkText && lineEditor_ && lineEditor_->isVisible()) {
    const std::string text = lineEditor_->text().toStdString();
    int x2 = rec->X2;
    if (rec->AutoSize && !destroying_ && ZoomX() > 0)
      x2 = std::min(rec->X1, rec->X2) +
           static_cast<int>(std::lround(
               QFontMetrics(lineEditor_->font()).horizontalAdvance(lineEditor_->text()) * 100.0 /
               ZoomX()));
    if (text != rec->Text.value_or(std::string()) || x2 != editStartX2_) {
      // The snapshot holds the object as it was before the edit began.
      rec->X2 = editStartX2_;
      SaveEditUndo();
      rec = GetObjectRecord(textEdit_);
      rec->Text = text;
    }
    rec->X2 = x2;
    lineEditor_->hide();
  } else if (rec && rec->Kind == vkMemo && memoEditor_ && memoEditor_->isVisible()) {
    TIETextControl& c = memoEditor_->Control();
    c.Compact();
    const bool changed = c.Text != rec->Text.value_or(std::string()) ||
                         c.CharFormat != rec->CharFormatIndexes || c.Formats != rec->CharFormats;
    int y2 = rec->Y2;
    if (rec->AutoSize && !destroying_ && ZoomY() > 0)
      y2 = std::min(rec->Y1, rec->Y2) +
           static_cast<int>(std::lround(memoEditor_->height() * 100.0 / ZoomY())) - 1;
    if (changed || y2 != rec->Y2) {
      SaveEditUndo();
      rec = GetObjectRecord(textEdit_);
      rec->Y2 = y2;
      TakeMemoBack(c, *rec);
    }
    memoEditor_->hide();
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
  if (OnTextKeyDown) OnTextKeyDown(lineEditor_.data(), key, shift);
  if (key == platform::VK_RETURN) {
    key = 0;
    ResetInteraction();
  } else if (key == platform::VK_ESCAPE) {
    key = 0;
    if (lineEditor_) lineEditor_->setText(QString::fromStdString(editOldText_));
    ResetInteraction();
  }
}

void TImagingVect::MemoEditKeyDown(uint16_t& key, platform::TShiftState shift) {
  if (OnTextKeyDown) OnTextKeyDown(memoEditor_.data(), key, shift);
  if (key == platform::VK_ESCAPE) {
    key = 0;
    ResetInteraction();
  }
}

}  // namespace imaging
