// Vector objects on the system clipboard: the selected objects travel as
// one "IEV" block under the view's own format, with their pictures, and
// come back as new objects; and the text shortcuts of the memo editor.
#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <array>

#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_Streams.h"
#include "imaging/views/imagingvect.h"

namespace imaging {

namespace {

// Kept by the unit's start-up: the name the objects are posted under, and
// the shortcuts as the framework writes them.
std::string gClipboardFormat;
TIEVTextShortcuts gShortcuts{};

constexpr uint16_t kScShift = 0x2000, kScCtrl = 0x4000, kScAlt = 0x8000;

QClipboard* ReachClipboard() {
  if (!OpenClipboardRetry())
    throw platform::Exception("The clipboard cannot be reached: no windowing session is running");
  return QGuiApplication::clipboard();
}

const std::string& ClipboardFormat() {
  if (gClipboardFormat.empty())
    throw platform::Exception(
        "The vector objects' clipboard format is used before the image "
        "library has started");
  return gClipboardFormat;
}

}  // namespace

void VectClipboardInit() {
  gClipboardFormat = "IMAGING VECT";
  const auto ctrl = [](char key) { return uint16_t(key | kScCtrl); };
  gShortcuts = TIEVTextShortcuts{ctrl('L'), ctrl('E'), ctrl('R'), ctrl('J'), ctrl('C'), ctrl('X'),
                                 ctrl('V'), ctrl('F'), ctrl('B'), ctrl('I'), ctrl('U'), ctrl('G')};
}

void VectClipboardFinal() {
  gClipboardFormat.clear();
  gShortcuts = TIEVTextShortcuts{};
}

std::string IEVClipboardFormat() {
  return gClipboardFormat;
}

const TIEVTextShortcuts& IEVTextShortcuts() {
  return gShortcuts;
}

uint16_t IEShortCut(uint16_t key, uint16_t shift) {
  uint16_t s = key & 0x1FFF;
  if (shift & iessShift) s |= kScShift;
  if (shift & iessCtrl) s |= kScCtrl;
  if (shift & iessAlt) s |= kScAlt;
  return s;
}

// ---- Objects between views ----

int TImagingVect::AddObjectFrom(TImagingVect& source, int hobj) {
  TIEVRecord rec = *source.GetObjectRecord(hobj);
  const int index = rec.BitmapIndex;
  rec.BitmapIndex = -1;
  const int h = AddObject(rec);
  // The picture is this view's own copy (or a shared equal one).
  if (TIEBitmap* pic = source.GetBitmapTableEntry(index);
      pic && (rec.Kind == vkBitmap || (rec.Kind == vkMemo && rec.HasBitmap)))
    SetObjectBitmap(h, pic);
  return h;
}

void TImagingVect::RemoveSelectedObjects() {
  if (selection_.empty()) return;
  ResetInteraction();
  DoObjectsChanging();
  std::vector<TIEVRecord> kept;
  for (int h : order_) {
    if (IsSelected(h))
      ReleaseBitmapEntry(records_[h].BitmapIndex);
    else
      kept.push_back(std::move(records_[h]));
  }
  // The objects left take the handles 0..n-1 in their drawing order.
  records_ = std::move(kept);
  order_.resize(records_.size());
  for (size_t i = 0; i < records_.size(); ++i) {
    order_[i] = static_cast<int>(i);
    if (TIEVPlugObject* p = records_[i].CustomObject.get()) p->SetHandle(static_cast<int>(i));
  }
  ClearSelection();
  DoObjectsChanged();
  Update();
}

void TImagingVect::CopyObjectsToClipboard() {
  if (selection_.empty()) return;
  TImagingVect carrier;
  for (int h : order_)
    if (IsSelected(h)) carrier.AddObjectFrom(*this, h);
  carrier.measureScale_ = measureScale_;
  platform::TMemoryStream s;
  carrier.SaveObjectsToStream(s);
  const std::string& format = ClipboardFormat();
  QClipboard* clipboard = ReachClipboard();
  auto* data = new QMimeData();
  data->setData(
      QString::fromStdString(format),
      QByteArray(reinterpret_cast<const char*>(s.Memory()), static_cast<qsizetype>(s.Size())));
  clipboard->setMimeData(data);
}

void TImagingVect::CutObjectsToClipboard() {
  if (selection_.empty()) return;
  CopyObjectsToClipboard();
  RemoveSelectedObjects();
}

bool TImagingVect::ClipboardHasObjects() {
  if (gClipboardFormat.empty() || !OpenClipboardRetry()) return false;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  return data && data->hasFormat(QString::fromStdString(gClipboardFormat));
}

bool TImagingVect::PasteObjectsFromClipboard() {
  const QString format = QString::fromStdString(ClipboardFormat());
  const QMimeData* data = ReachClipboard()->mimeData();
  if (!data || !data->hasFormat(format)) return false;
  // Any program may post under this name: the block is read with every
  // check of a file before anything of it reaches the view.
  const QByteArray bytes = data->data(format);
  platform::TMemoryStream s;
  if (!bytes.isEmpty()) s.WriteBuffer(bytes.constData(), bytes.size());
  s.SetPosition(0);
  TImagingVect carrier;
  if (!carrier.LoadObjectsFromStream(s))
    throw EIEStreamCorrupt("The clipboard holds no vector objects under their format");
  ResetInteraction();
  DoObjectsChanging();
  ClearSelection();
  for (int i = 0; i < carrier.ObjectsCount(); ++i)
    AddToSelection(AddObjectFrom(carrier, carrier.GetObjectAt(i)));
  if (OnSelectObject) OnSelectObject(this);
  DoObjectsChanged();
  Update();
  return true;
}

// The vector unit's step writes the globals above.
IE_STARTUP_STATE();

}  // namespace imaging
