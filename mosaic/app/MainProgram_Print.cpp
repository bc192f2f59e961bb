#include <QAction>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Image.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/app/PrintOptions.h"
#include "ui_MainForm.h"

namespace mosaic {

void TForm1::ConnectPrintHandlers() {
  QObject::connect(ui_->Printmosaic1, &QAction::triggered, window_,
                   [this] { platform::RunHandler([this] { PrintMosaic(); }); });
}

void TForm1::PrintMosaic() {
  // Nothing to print before the first build.
  if (!(MosaicBuilt || PatternBuilt) || !Form2) return;
  const bm32::TBitmap32* result = ui_->Viewer32->Bitmap();
  if (!result || result->IsEmpty()) return;
  Form2->ResultBitmap = [this]() -> const bm32::TBitmap32* { return ui_->Viewer32->Bitmap(); };
  Form2->HighQuality = ui_->HighQBox->isChecked();
  if (Form2->isHidden()) Form2->Show();
  Form2->FormInitiate(*result);
}

}  // namespace mosaic
