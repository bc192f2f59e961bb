// The save-parameters preview: the saving choices of one format on a page of
// their own, the picture beside the picture as those choices store it, and
// the size of the pixels and of the stored result.
#pragma once

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "imaging/io/imagingio.h"
#include "imaging/io/imagingio_params.h"
#include "platform/Forms.h"

class QCheckBox;
class QFormLayout;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;

namespace imaging {

class TImagingView;
class TImagingViewWidget;

// Dialog-page bits (the registry's DialogPages values) the preview shows.
enum : uint16_t {
  ppAll = 1,
  ppCurrent = 2,
  ppJPEG = 4,
  ppTIFF = 8,
  ppGIF = 16,
  ppBMP = 32,
  ppPCX = 64,
  ppPNG = 128,
  ppTGA = 256,
  ppJ2000 = 512,
};
// The pages this dialog has; other formats have no saving choices to show.
constexpr uint16_t IEPreviewsPagesShown =
    ppJPEG | ppTIFF | ppGIF | ppBMP | ppPCX | ppPNG | ppTGA | ppJ2000;

class TfIOPreviews : public platform::TForm {
 public:
  explicit TfIOPreviews(TIEPreviewsRequest& request);
  ~TfIOPreviews() override;

  // Adds the current file type's page for ppCurrent; false when no page is left to show.
  bool SetPages(uint16_t pages);
  // The page in front, by its bit.
  uint16_t ActivePage() const;
  void SetActivePage(uint16_t page);
  // Saves the source with the page's choices into memory and shows what that
  // stores and how large it is.
  void Preview();
  // The number shown as the compressed size (-1 before a preview).
  int64_t CompressedSize() const { return compressedSize_; }
  QString CompressedText() const;
  TImagingView* ResultView() const { return result_.get(); }
  // Zoomed and scrolled with the mouse; the result view follows it.
  TImagingView* SourceView() const { return source_.get(); }
  // Writes the page's choices into the caller's record and sets its file
  // type; OK does it and closes, Apply does it and stays open.
  void Apply();
  // Takes every caption from the message store in that language.
  void SetLanguage(TMsgLanguage language);

  // The controls, for tests and screenshots.
  QSlider* JpegQuality = nullptr;
  QCheckBox *JpegProgressive = nullptr, *JpegOptimal = nullptr, *LockPreview = nullptr;
  QComboBox *JpegColorSpace = nullptr, *TiffCompression = nullptr, *TiffColors = nullptr,
            *GifColors = nullptr, *PngColors = nullptr, *PngFilter = nullptr,
            *PngCompression = nullptr, *BmpCompression = nullptr, *BmpColors = nullptr,
            *PcxCompression = nullptr, *PcxColors = nullptr, *TgaColors = nullptr,
            *J2000ColorSpace = nullptr, *JpegDCTMethod = nullptr, *TiffPhotometric = nullptr;
  QSpinBox *JpegSmoothing = nullptr, *TiffImageIndex = nullptr, *TiffPageNumber = nullptr,
           *TiffPageCount = nullptr, *TiffXPos = nullptr, *TiffYPos = nullptr,
           *GifImageIndex = nullptr, *GifXPos = nullptr, *GifYPos = nullptr, *GifDelay = nullptr;
  QLineEdit *TiffDocumentName = nullptr, *TiffDescription = nullptr, *TiffPageName = nullptr;
  QCheckBox *GifInterlaced = nullptr, *PngInterlaced = nullptr, *GifTransparent = nullptr,
            *TgaCompressed = nullptr;
  QLineEdit *TgaName = nullptr, *TgaDescription = nullptr;
  QSlider* J2000Rate = nullptr;
  // Colour panels: GIF's open the palette of the stored picture; PNG's and
  // TGA's open it when the stored picture has one, else a colour chooser.
  QPushButton *GifTransparentColor = nullptr, *GifBackground = nullptr, *PngBackground = nullptr,
              *TgaBackground = nullptr;
  QPushButton *OkButton = nullptr, *CancelButton = nullptr, *PreviewButton = nullptr,
              *ApplyButton = nullptr;
  // Follows the writing and the reading back of a preview.
  QProgressBar* Progress = nullptr;

 protected:
  // Enter presses OK (or the button that has the focus) and Esc cancels,
  // wherever the focus is.
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  // The background picture follows the window's size (IEDialogsBackground).
  void FormResize();
  void BuildPages();
  void BuildMorePages();
  QFormLayout* AddPage(uint16_t bit);
  void Watch(QObject* control);
  void ShowProgress(int percent);
  void FollowSource();
  void ShowParams();
  void ReadControls();
  void Changed(QObject* sender);
  // TIFF compression, colours and photometric that the writer can store together.
  void KeepTiffChoicesTogether(QObject* sender);
  void Simplify();
  int FileTypeOfPage(uint16_t page) const;
  // The page of a file type; 0 for a type without saving choices.
  static uint16_t PageOfFileType(int fileType);
  using TColorField = TRGB TIOParamsFields::*;
  QPushButton* ColorPanel(TColorField field, bool paletteOnly);
  void PickColor(TColorField field, bool paletteOnly);
  void ShowSwatches();
  std::string Msg(int index) const;
  // A caption that comes from the message store; a label's text ends in ":".
  template <class TControl>
  TControl* Captioned(TControl* control, int message, bool colon = false) {
    captions_.push_back({control, message, colon});
    return control;
  }
  QLabel* Label(int message);

  struct TCaption {
    QWidget* control;
    int message;
    bool colon;
  };
  std::vector<TCaption> captions_;
  struct TPanel {
    QPushButton* button;
    TColorField field;
  };
  std::vector<TPanel> panels_;
  // Rows the simplified pages leave out.
  std::vector<QWidget*> fullOnly_;
  // The page whose choices the result view shows.
  uint16_t previewedPage_ = 0;
  TMsgLanguage language_ = msSystem;
  TIEPreviewsRequest& request_;
  TIOParamsVals work_;
  uint16_t pages_ = 0;
  bool filling_ = false;
  bool following_ = false;
  int64_t compressedSize_ = -1;
  // The progress of writing and of reading back share the bar.
  int progressDivisor_ = 1, progressOffset_ = 0;
  QTabWidget* tabs_ = nullptr;
  QLabel* originalSize_ = nullptr;
  QLabel* compressedSize_label_ = nullptr;
  std::unique_ptr<TImagingView> source_, result_;
};

// Runs the dialog for a component's request (the library's preview dialog).
bool ShowPreviewsDialog(TIEPreviewsRequest& request);

}  // namespace imaging
