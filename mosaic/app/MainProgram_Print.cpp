#include <QAction>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Image.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/app/PrintOptions.h"
#include "mosaic/engine/Functions32.h"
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
  // Paper shows no transparency: the result as it would be saved, over the
  // background colour, at the time it is printed.
  Form2->ResultBitmap = [this]() -> const bm32::TBitmap32* {
    if (!PrintedResult) PrintedResult = std::make_unique<bm32::TBitmap32>();
    ComposeOverColor32(*ui_->Viewer32->Bitmap(), OpaqueColor32(BackColor), *PrintedResult);
    return PrintedResult.get();
  };
  Form2->HighQuality = ui_->HighQBox->isChecked();
  if (Form2->isHidden()) Form2->Show();
  Form2->FormInitiate(*Form2->ResultBitmap());
}

}  // namespace mosaic
