// The print-options window TForm2: paper orientation, the picture's size
// and centring on the page, and the number of page divisions of a poster;
// OK prints the main window's result through the print dialog.
#pragma once

#include <functional>
#include <memory>

#include <QWidget>

#include "mosaic/engine/PrintOptions_Layout.h"
#include "platform/Forms.h"

namespace platform {
class TPrinter;
}  // namespace platform

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace bm32 {
class TBitmap32;
class TGaugeBar;
class TImage32;
class TRotLayer;
}  // namespace bm32

namespace mosaic {

// The framework's up-down control: two arrow buttons that step Position
// between Min and Max; OnClick follows each step. Its class is known by
// name, so a skin gives it the up-down look.
class TUpDown : public QWidget {
  Q_OBJECT

 public:
  explicit TUpDown(QWidget* parent = nullptr);
  int Min() const { return min_; }
  int Max() const { return max_; }
  void SetRange(int min, int max);
  int Position() const { return position_; }
  void SetPosition(int position);
  // One step up or down, as a click on the arrow.
  void Click(bool up);
  std::function<void()> OnClick;

 private:
  QToolButton *up_, *down_;
  int min_ = 1, max_ = 16, position_ = 1;
};

class TForm2 : public platform::TForm {
 public:
  TForm2();
  ~TForm2() override;

  // Prepares the window for one print of Bitmap.
  void FormInitiate(const bm32::TBitmap32& bitmap);
  void ChangeOrientation();
  void CenterImage();
  void ScaleChange();
  void SetPageFill();
  void SetNrOfPages();
  // OK prints the result (ResultBitmap), OK and Cancel both close.
  void MakeChoice(QObject* sender);
  // Prints Bitmap as a poster with the current settings; false when nothing
  // was printed (an empty picture or page, the print dialog cancelled).
  bool PrintBmp(const bm32::TBitmap32& bitmap);
  // The captions of the language file (set when the main window activates).
  void ApplyPrintDialogCaptions();

  // The picture that OK prints: the main window's result.
  std::function<const bm32::TBitmap32*()> ResultBitmap;
  // Resize the picture for the page through the high-quality kernel.
  bool HighQuality = false;

  // -- controls
  QWidget *LeftPanel = nullptr, *RightPanel = nullptr;
  bm32::TImage32 *PageOutline = nullptr, *Preview = nullptr;
  QGroupBox *OrientFrame = nullptr, *PositionFrame = nullptr;
  QLabel *OrientTitle = nullptr, *PositionTitle = nullptr;
  QRadioButton *Orient1 = nullptr, *Orient2 = nullptr;
  QCheckBox *CenterBox = nullptr, *FillBox = nullptr;
  QLabel *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr, *Label5 = nullptr;
  bm32::TGaugeBar* ScaleBar = nullptr;
  TUpDown* DivsUD = nullptr;
  QPushButton *OKBtn = nullptr, *CancelBtn = nullptr;

  // -- state
  int PreviewWidth = 260, PreviewHeight = 260;
  float InitialScale = 1;
  int PageDivisions = 1;
  bm32::TRotLayer *PortraitOutline = nullptr, *LandscapeOutline = nullptr;

 private:
  void CreateControls();
  bm32::TRotLayer* NewOutline(bool portrait);
  void FreeOutlines();
  void SetStayOnTop(bool onTop);
};

// The print-options window, made at start with the other windows.
extern TForm2* Form2;

// Prints Picture as the layout's poster, one printer page per piece, down
// the columns. The job is ended however printing ends (PrintOptions_Poster.cpp).
void PrintPoster(platform::TPrinter& printer, const bm32::TBitmap32& picture,
                 const TPosterLayout& layout, bool highQuality);

}  // namespace mosaic
