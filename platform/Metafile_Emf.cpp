// The enhanced-metafile player: the records are played one by one onto a Qt
// painter, keeping the device context they change (mapping, world
// transform, selected pen, brush and font, clip, path bracket, saved
// states), with the header's frame mapped onto the whole picture. This file
// holds the device context, the dispatch of the records to their families
// and the walk over the file.
//
// A library that turns the records into SVG for Qt's SVG renderer was tried
// first and dropped: on drawings exported by a vector editor it lost dash
// patterns and pen widths and filled open figures, while playing the
// records ourselves matches the editor's own rendering of the drawing (see
// the tests against its PNG export).
//
// Records that only tune a display (realizing a palette, colour
// management, mapper flags, comments) change nothing here; palettes give the
// colours of bitmaps that name their colours by palette numbers. Text given
// as glyph numbers is drawn in the font the file names when this machine has
// it; in any other font the numbers name other glyphs, so without it the
// drawing fails rather than show a part of the picture in the wrong letters.
#include <algorithm>

#include "platform/Classes.h"
#include "platform/Metafile_Emf_p.h"

namespace platform::metafile {
namespace emf {

THeader ReadHeader(const TRecord& r) {
  THeader h;
  h.frame = QRectF(QPointF(r.I32(24), r.I32(28)), QPointF(r.I32(32), r.I32(36)));
  h.handles = r.U16(56);
  const double devX = r.I32(72), devY = r.I32(76), mmX = r.I32(80), mmY = r.I32(84);
  if (devX > 0 && devY > 0 && mmX > 0 && mmY > 0) {
    h.pixelsPerMmX = devX / mmX;
    h.pixelsPerMmY = devY / mmY;
  }
  return h;
}

TPlayer::TPlayer(QImage& image, QPainter& painter, const THeader& header, int64_t bytes,
                 std::function<bool()> stop, TFigureMemo* memo)
    : image_(image), painter_(painter), header_(header), work_(image, bytes), memo_(memo) {
  work_.SetStop(std::move(stop));
  objects_.resize(std::max<uint32_t>(header.handles, 1));
  // Reference pixels to the picture: the frame (hundredths of a
  // millimetre, so pixels through the device's resolution) fills it.
  const QRectF& f = header.frame;
  const double x0 = f.left() / 100 * header.pixelsPerMmX;
  const double y0 = f.top() / 100 * header.pixelsPerMmY;
  const double fw = f.width() / 100 * header.pixelsPerMmX;
  const double fh = f.height() / 100 * header.pixelsPerMmY;
  const double sx = image.width() / fw, sy = image.height() / fh;
  toPicture_ = QTransform(sx, 0, 0, sy, -x0 * sx, -y0 * sy);
  painter_.setRenderHint(QPainter::Antialiasing, true);
}

void TPlayer::Work(int64_t pixels) {
  if (!work_.Add(pixels)) work_.Refuse();
}
void TPlayer::RecordWork(int64_t pixels) {
  if (!work_.AddRecord(pixels)) work_.Refuse();
}
void TPlayer::TextWork(int64_t work) {
  if (!work_.AddText(work)) work_.Refuse();
}

QTransform TPlayer::Page() const {
  double sx = 1, sy = 1;
  const double mmX = header_.pixelsPerMmX, mmY = header_.pixelsPerMmY;
  switch (dc_.mapMode) {
    case 2:  // tenths of a millimetre, y up
      sx = mmX / 10, sy = -mmY / 10;
      break;
    case 3:  // hundredths of a millimetre
      sx = mmX / 100, sy = -mmY / 100;
      break;
    case 4:  // hundredths of an inch
      sx = mmX * 0.254, sy = -mmY * 0.254;
      break;
    case 5:  // thousandths of an inch
      sx = mmX * 0.0254, sy = -mmY * 0.0254;
      break;
    case 6:  // twips
      sx = mmX * 25.4 / 1440, sy = -mmY * 25.4 / 1440;
      break;
    case 7:
    case 8:
      if (dc_.windowExt.width() != 0 && dc_.windowExt.height() != 0) {
        sx = dc_.viewportExt.width() / dc_.windowExt.width();
        sy = dc_.viewportExt.height() / dc_.windowExt.height();
      }
      if (dc_.mapMode == 7) {
        const double m = std::min(std::abs(sx), std::abs(sy));
        sx = std::copysign(m, sx), sy = std::copysign(m, sy);
      }
      break;
    default:  // device pixels
      break;
  }
  // The window's origin goes to the viewport's.
  return QTransform(sx, 0, 0, sy, dc_.viewportOrg.x() - dc_.windowOrg.x() * sx,
                    dc_.viewportOrg.y() - dc_.windowOrg.y() * sy);
}

void TPlayer::Play(const TRecord& r) {
  // Records of no family (the header, the end, comments, colour
  // management, mapper flags, colour adjustment and the records of other
  // devices) change nothing.
  static_cast<void>(PlayState(r) || PlayObject(r) || PlayShape(r) || PlayBitmap(r) || PlayText(r));
}

bool TPlayer::PlayState(const TRecord& r) {
  switch (r.Type()) {
    case kSetWindowExtEx:
      dc_.windowExt = QSizeF(r.I32(8), r.I32(12));
      break;
    case kSetWindowOrgEx:
      dc_.windowOrg = r.Point(8);
      break;
    case kSetViewportExtEx:
      dc_.viewportExt = QSizeF(r.I32(8), r.I32(12));
      break;
    case kSetViewportOrgEx:
      dc_.viewportOrg = r.Point(8);
      break;
    case kScaleViewportExtEx:
    case kScaleWindowExtEx: {
      const double xn = r.I32(8), xd = r.I32(12), yn = r.I32(16), yd = r.I32(20);
      if (xd == 0 || yd == 0) Invalid();
      QSizeF& ext = r.Type() == kScaleViewportExtEx ? dc_.viewportExt : dc_.windowExt;
      ext = QSizeF(ext.width() * xn / xd, ext.height() * yn / yd);
      break;
    }
    case kSetBrushOrgEx:
      dc_.brushOrg = r.Point(8);
      break;
    case kSetStretchBltMode:
      dc_.halftone = r.U32(8) == 4;
      break;
    case kSetMapMode:
      dc_.mapMode = int(r.U32(8));
      break;
    case kSetBkMode:
      dc_.opaque = r.U32(8) == 2;
      break;
    case kSetPolyFillMode:
      dc_.winding = r.U32(8) == 2;
      break;
    case kSetRop2:
      dc_.rop2 = int(r.U32(8));
      break;
    case kSetTextAlign:
      dc_.textAlign = r.U32(8);
      break;
    case kSetTextColor:
      dc_.textColor = ColorRef(r.U32(8));
      break;
    case kSetBkColor:
      dc_.bkColor = ColorRef(r.U32(8));
      break;
    case kMoveToEx:
      dc_.position = r.Point(8);
      if (inPath_) path_.moveTo(ToPicture(dc_.position));
      break;
    case kSaveDc:
      // The file's walk refused a drawing that saves more (CheckEnhanced).
      if (int64_t(saved_.size()) >= kMostSavedStates) throw EInvalidGraphic(kTooManySavedStates);
      Work(kSavedStateWork);
      saved_.push_back(dc_);
      break;
    case kRestoreDc: {
      const int64_t keep = SavedAfterRestore(int64_t(saved_.size()), r.I32(8));
      if (keep < 0) Invalid();
      Work(kSavedStateWork);
      dc_ = saved_[size_t(keep)];
      saved_.resize(size_t(keep));
      break;
    }
    case kSetWorldTransform:
      dc_.world = QTransform(r.F32(8), r.F32(12), r.F32(16), r.F32(20), r.F32(24), r.F32(28));
      break;
    case kModifyWorldTransform: {
      const QTransform t(r.F32(8), r.F32(12), r.F32(16), r.F32(20), r.F32(24), r.F32(28));
      switch (r.U32(32)) {
        case 1:
          dc_.world = QTransform();
          break;
        case 2:  // the given transform first
          dc_.world = t * dc_.world;
          break;
        case 3:
          dc_.world = dc_.world * t;
          break;
        case 4:
          dc_.world = t;
          break;
        default:
          Invalid();
      }
      break;
    }
    case kSetArcDirection:
      dc_.clockwise = r.U32(8) == 2;
      break;
    case kSetMiterLimit:
      dc_.miterLimit = r.U32(8);
      break;
    case kSetLayout:
      dc_.layout = r.U32(8);
      break;
    default:
      return false;
  }
  return true;
}

namespace {

// The first comment after the header says whether the extended records
// alone draw the picture (its flags' lowest bit clear: no plain records
// follow them).
bool DrawnOnlyInExtendedRecords(const TRecord& r) {
  if (r.Type() != kGdiComment || !r.Has(16, 4) || r.U32(12) != kPlusSignature) return false;
  // The extended header record: type 0x4001, then its flags.
  return r.Has(16, 8) && r.U16(16) == 0x4001 && (r.U16(18) & 1) == 0;
}

}  // namespace
}  // namespace emf

using emf::kEof;
using emf::kHeader;
using emf::kSignature;
using emf::TRecord;

bool IsEnhanced(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 44) return false;
  const TRecord r(bytes.data(), bytes.size());
  return r.U32(0) == kHeader && r.U32(40) == kSignature;
}

TEmfFrame CheckEnhanced(const std::vector<uint8_t>& bytes) {
  if (!IsEnhanced(bytes)) Invalid();
  const TRecord header(bytes.data(), bytes.size());
  const uint32_t headerSize = header.U32(4);
  if (headerSize < 88 || headerSize % 4 || headerSize > bytes.size()) Invalid();
  size_t at = 0;
  bool first = true;
  // The states saved, followed as the player follows them (a restore it
  // refuses left alone), so that a drawing saving more than any real one
  // is refused before it is drawn.
  int64_t saved = 0;
  for (;;) {
    if (bytes.size() - at < 8) Invalid();  // no end record
    const TRecord r(bytes.data() + at, bytes.size() - at);
    const uint32_t size = r.U32(4);
    if (size < 8 || size % 4 || size > bytes.size() - at) Invalid();
    const TRecord record(bytes.data() + at, size);
    if (!first && record.Type() == kHeader) Invalid();
    if (at == headerSize && emf::DrawnOnlyInExtendedRecords(record))
      throw EInvalidGraphic("Metafile drawn only in extended records cannot be drawn");
    if (record.Type() == emf::kSaveDc && ++saved > kMostSavedStates)
      throw EInvalidGraphic(kTooManySavedStates);
    if (record.Type() == emf::kRestoreDc && record.Has(8, 4)) {
      const int64_t kept = SavedAfterRestore(saved, record.I32(8));
      if (kept >= 0) saved = kept;
    }
    first = false;
    at += size;
    if (record.Type() == kEof) break;
  }
  return {header.I32(24), header.I32(28), header.I32(32), header.I32(36)};
}

void PlayEnhanced(const std::vector<uint8_t>& bytes, QImage& image, QPainter& painter,
                  const TMetafileProgress& progress, TFigureMemo* memo) {
  CheckEnhanced(bytes);
  const TRecord header(bytes.data(), bytes.size());
  const emf::THeader h = emf::ReadHeader(TRecord(bytes.data(), header.U32(4)));
  if (h.frame.width() <= 0 || h.frame.height() <= 0) Invalid();
  size_t at = 0;
  const auto stop = [&] {
    return progress && progress(int(int64_t(at) * 100 / int64_t(bytes.size())));
  };
  emf::TPlayer player(image, painter, h, int64_t(bytes.size()), stop, memo);
  for (;;) {
    if (stop()) throw EAbort();
    const uint32_t size = TRecord(bytes.data() + at, 8).U32(4);
    const TRecord record(bytes.data() + at, size);
    player.Play(record);
    at += size;
    if (record.Type() == kEof) break;
  }
}

}  // namespace platform::metafile
