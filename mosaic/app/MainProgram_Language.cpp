// The texts that carry a value (the live labels, the Information panel, the
// status bar's panels), written again from the language table in force: a
// language file gives only their words, so after it is read every owner
// writes its label anew with the current value.
#include <QLabel>
#include <QMainWindow>

#include "imaging/views/imagingview.h"
#include "mosaic/app/AboutBox.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/app/PrintOptions.h"
#include "mosaic/engine/Functions32.h"
#include "mosaic/engine/LanguageRead.h"
#include "mosaic/engine/LibraryMgt.h"
#include "platform/SysUtils.h"
#include "ui_MainForm.h"

namespace mosaic {

void TForm1::RefreshLiveTexts() {
  // Each handler writes its labels from the bars as they stand; none of them
  // moves a bar or changes a choice.
  QualityChange(nullptr);
  UpdatePatternLabels();
  QualityBarChange();
  AngBarChange();
  MaskSizeBarChange(nullptr);
  MosaSizeChange();
  TxtBarChange(nullptr);
  ChangeLibSize();
  ShowLibraryCoverage();
  if (RenderMilliseconds >= 0)
    ui_->RenderLbl->setText(QString::fromStdString(RenderTimeText(RenderMilliseconds)));
  ui_->AvailBmpLbl->setText(
      QString::fromStdString(platform::Format("%s: %d", Lang(32).c_str(), FolderPictureCount)));
  if (QLabel* panel = Panel("LibPanel"))
    panel->setText(QString::fromStdString(" " + Lang(189) + ": " +
                                          StripExtension(LibraryList.Entry(CurrentLibrary))));
  ShowCropPosition();
  if (!StartBusy && !LibraryBusy && !FolderScanBusy) SetStatus(Lang(186), false);
  Timer1Timer(this);
  if (Form2) Form2->ApplyPrintDialogCaptions();
  if (Form3) Form3->SetCaption(Lang(159));
}

void TForm1::ShowLibraryCoverage() {
  // Before a build there is no coverage to show.
  const std::string value =
      LibraryCoverage < 0 ? std::string("-") : platform::Format("%4.1f%%", LibraryCoverage);
  ui_->Label17->setText(QString::fromStdString(Lang(52) + ": " + value));
}

}  // namespace mosaic
