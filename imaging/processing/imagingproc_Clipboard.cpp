// The processing component and the system clipboard: the picture travels as
// the library's raw bitmap block under its own format, beside a plain
// picture that other programs read.
#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "imaging/core/iedefs.h"
#include "imaging/core/ieutils_Streams.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/processing/imagingproc.h"
#include "platform/Graphics.h"

namespace imaging {

namespace {

QClipboard* ReachClipboard() {
  if (!OpenClipboardRetry())
    throw platform::Exception("The clipboard cannot be reached: no windowing session is running");
  return QGuiApplication::clipboard();
}

QString ClipboardFormat() {
  const std::string format = ProcClipboardFormat();
  if (format.empty())
    throw platform::Exception(
        "The pictures' clipboard format is used before the image library has started");
  return QString::fromStdString(format);
}

// The picture as other programs are to show it. A framework bitmap holds no
// CMYK, 48-bit or Lab pixels: those go to it through 24 bits, as a pasted
// plain picture comes back.
void CopyToPlain(TIEBitmap& picture, platform::TBitmap& plain) {
  const TIEPixelFormat f = picture.PixelFormat();
  if (f != ieCMYK && f != ieRGB48 && f != ieCIELab) {
    picture.CopyToTBitmap(&plain);
    return;
  }
  TIEBitmap rgb(picture.Width(), picture.Height(), ie24RGB);
  if (rgb.IsEmpty()) throw platform::EOutOfMemory();
  rgb.ConvertFrom(&picture);
  rgb.CopyToTBitmap(&plain);
}

}  // namespace

bool TImagingProc::CopyToClipboard() {
  if (!PrepareBitmap(ieAnyFormat) || work_->IsEmpty()) return false;
  const QString format = ClipboardFormat();
  QClipboard* clipboard = ReachClipboard();
  platform::TMemoryStream block;
  work_->SaveRawToStream(nullptr, &block);
  platform::TBitmap plain;
  CopyToPlain(*work_, plain);
  auto* data = new QMimeData();
  data->setData(format, QByteArray(reinterpret_cast<const char*>(block.Memory()),
                                   static_cast<qsizetype>(block.Size())));
  data->setImageData(plain.ToImage());
  clipboard->setMimeData(data);
  return true;
}

bool TImagingProc::PasteFromClipboard() {
  if (!work_) return false;
  const QString format = ClipboardFormat();
  const QMimeData* data = ReachClipboard()->mimeData();
  if (!data) return false;
  TIEBitmap taken;
  if (data->hasFormat(format)) {
    // Any program may post under this name: the block is read with the
    // checks of a file before the picture changes.
    const QByteArray bytes = data->data(format);
    if (!taken.LoadRawFromStream(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size(),
                                 nullptr))
      throw platform::EReadError("The clipboard's picture block is damaged");
  } else if (data->hasImage()) {
    const QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull()) return false;
    platform::TBitmap plain;
    plain.AssignImage(image);
    plain.SetPixelFormat(platform::pf24bit);
    taken.CopyFromTBitmap(&plain);
  } else {
    return false;
  }
  if (AutoUndo) SaveUndo(ieuImage);
  if (tbitmap_) work_->AttachTBitmap(tbitmap_, false);
  work_->Assign(&taken);
  Update();
  DoFinishWork();
  return true;
}

}  // namespace imaging
