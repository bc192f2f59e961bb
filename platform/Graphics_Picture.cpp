// Picture classes read through Qt, the registry of picture file formats, and
// TPicture.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <limits>
#include <mutex>

#include "platform/Graphics.h"

namespace platform {

// --- TGraphic

void TGraphic::LoadFromFile(const std::string& fileName) {
  TFileStream s(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(s);
}

void TGraphic::SaveToFile(const std::string& fileName) {
  TFileStream s(fileName, fmCreate);
  SaveToStream(s);
}

// --- Pictures over Qt's readers

TQtImageGraphic::TQtImageGraphic(const char* format)
    : format_(format), image_(std::make_unique<QImage>()) {}

TQtImageGraphic::~TQtImageGraphic() = default;

int TQtImageGraphic::Width() const {
  return image_->width();
}
int TQtImageGraphic::Height() const {
  return image_->height();
}

// Reads from the current position to the end of the stream, so nothing else can follow the picture
// there. The decoded image replaces the old one as the last step; a throw before that keeps the
// old pixels and raises no change.
void TQtImageGraphic::LoadFromStream(TStream& s) {
  int64_t left = s.Size() - s.Position();
  if (left <= 0) throw EInvalidGraphic("Picture data is empty");
  if (left > std::numeric_limits<int32_t>::max()) throw EOutOfMemory("Picture data is too large");
  QByteArray data(qsizetype(left), Qt::Uninitialized);
  s.ReadBuffer(data.data(), left);
  QBuffer buffer(&data);
  QImageReader reader(&buffer, format_);
  QImage img = reader.read();
  if (img.isNull())
    throw EInvalidGraphic("Picture is not valid: " + reader.errorString().toStdString());
  *image_ = img.convertToFormat(QImage::Format_ARGB32);
  Changed();
}

// Encodes into memory first, so the stream receives nothing when the image is null or the writer
// fails.
void TQtImageGraphic::SaveToStream(TStream& s) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format_);
  // A negative quality leaves the writer's own default in force.
  if (WriteQuality() >= 0) writer.setQuality(WriteQuality());
  if (image_->isNull() || !writer.write(*image_))
    throw EInvalidGraphic("Picture cannot be written: " + writer.errorString().toStdString());
  s.WriteBuffer(data.constData(), data.size());
}

void TQtImageGraphic::Draw(TCanvas& canvas, const TRect& rect) {
  canvas.DrawImage(rect, *image_);
}

QImage TQtImageGraphic::ToImage() const {
  return *image_;
}

// A null source empties the image; any other is brought to ARGB32, the format LoadFromStream also
// stores. Listeners are told in both cases.
void TQtImageGraphic::Assign(const TGraphic* source) {
  *image_ = source ? source->ToImage().convertToFormat(QImage::Format_ARGB32) : QImage();
  Changed();
}

TIcon::TIcon() : TQtImageGraphic("ico") {}
TJPEGImage::TJPEGImage() : TQtImageGraphic("jpeg") {}

// --- Registry

namespace {

struct FileFormat {
  std::string extension;  // lower case, without the dot
  std::string description;
  TGraphicFactory factory;
};

// The mutex guards formats, which holds at most one entry per normalised extension and keeps
// registration order.
struct Registry {
  std::mutex mutex;
  std::vector<FileFormat> formats;
};

// Made on first use and filled with the built-in pictures then, so that no
// static initialiser has to survive the linker dropping unused objects.
Registry& TheRegistry() {
  // A function-local static is initialised once even when threads race here, so the filling needs
  // no lock. The registry is never deleted and stays usable while other statics are being
  // destroyed.
  static Registry* r = [] {
    auto* reg = new Registry;
    auto add = [reg](const char* ext, const char* desc, TGraphicFactory f) {
      reg->formats.push_back({ext, desc, std::move(f)});
    };
    add("bmp", "Bitmaps", [] { return std::unique_ptr<TGraphic>(new TBitmap); });
    add("ico", "Icons", [] { return std::unique_ptr<TGraphic>(new TIcon); });
    add("jpg", "JPEG Image File", [] { return std::unique_ptr<TGraphic>(new TJPEGImage); });
    add("jpeg", "JPEG Image File", [] { return std::unique_ptr<TGraphic>(new TJPEGImage); });
    return reg;
  }();
  return *r;
}

// Gives stored and searched extensions one spelling: ".BMP" and "bmp" both become "bmp". Only one
// leading dot is dropped, and an empty string stays empty.
std::string NormalExtension(const std::string& ext) {
  return LowerCase(!ext.empty() && ext[0] == '.' ? ext.substr(1) : ext);
}

}  // namespace

void RegisterFileFormat(const std::string& extension, const std::string& description,
                        TGraphicFactory factory) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::string ext = NormalExtension(extension);
  // A later registration of an extension replaces the earlier one.
  auto it = std::find_if(r.formats.begin(), r.formats.end(),
                         [&](const FileFormat& f) { return f.extension == ext; });
  // The replacement goes to the end of the list, so re-registering also changes its place in
  // RegisteredFileFormats.
  if (it != r.formats.end()) r.formats.erase(it);
  r.formats.push_back({ext, description, std::move(factory)});
}

void UnregisterFileFormat(const std::string& extension) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::string ext = NormalExtension(extension);
  std::erase_if(r.formats, [&](const FileFormat& f) { return f.extension == ext; });
}

// Returns the factory by value, so the caller runs it after the lock is released and the factory
// may itself use the registry without deadlock. An unknown extension gives an empty factory, which
// must be tested before the call.
TGraphicFactory FindFileFormat(const std::string& extension) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::string ext = NormalExtension(extension);
  for (const FileFormat& f : r.formats)
    if (f.extension == ext) return f.factory;
  return nullptr;
}

std::vector<std::pair<std::string, std::string>> RegisteredFileFormats() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::vector<std::pair<std::string, std::string>> out;
  for (const FileFormat& f : r.formats) out.emplace_back(f.extension, f.description);
  return out;
}

// --- TPicture

void TPicture::LoadFromFile(const std::string& fileName) {
  std::string ext = ExtractFileExt(fileName);
  TGraphicFactory factory = FindFileFormat(ext);
  if (!factory) throw EInvalidGraphic("Unknown picture file extension (" + LowerCase(ext) + ")");
  std::unique_ptr<TGraphic> g = factory();
  // Loading into a separate object means a failed load leaves the current graphic in place.
  g->LoadFromFile(fileName);
  SetGraphic(std::move(g));
}

void TPicture::SetGraphic(std::unique_ptr<TGraphic> g) {
  graphic_ = std::move(g);
  // Hooked up only now, so changes raised while the graphic was being loaded or assigned reach no
  // listener; the call below reports them once. The handler captures this, so the graphic must not
  // outlive this picture or be handed to another with the handler still set.
  if (graphic_) graphic_->OnChange = [this](TObject*) { Changed(); };
  Changed();
}

void TPicture::Changed() {
  if (OnChange) OnChange(this);
}

void TPicture::SaveToFile(const std::string& fileName) {
  if (graphic_) graphic_->SaveToFile(fileName);
}

// Converts in place: a graphic of another class is replaced by a bitmap copy, and an empty picture
// gets a new bitmap, each with a change notice. The reference lasts until the graphic is next
// replaced.
TBitmap& TPicture::Bitmap() {
  if (auto* b = dynamic_cast<TBitmap*>(graphic_.get())) return *b;
  auto b = std::make_unique<TBitmap>();
  if (graphic_) b->Assign(graphic_.get());
  SetGraphic(std::move(b));
  return static_cast<TBitmap&>(*graphic_);
}

}  // namespace platform
