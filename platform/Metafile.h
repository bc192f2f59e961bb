// Windows metafiles loaded and drawn: the stand-in for the platform's
// metafile player. Metafiles (with or without the placeable header) are
// played by the system's metafile interpreter (libwmf) onto a Qt painter;
// enhanced metafiles by our own player of their records
// (Metafile_Emf.cpp), which draws them at any size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/Graphics.h"

class QImage;

namespace platform {

// The kinds of picture file an enhanced metafile's bitmap may hold in place
// of its rows.
enum class TMetafilePicture { Jpeg, Png };
// Reads the picture file Data of Size bytes, of Kind: tells Accept the
// width and height its header gives before it decodes anything (Accept
// raises to refuse it), then gives the picture; a null picture when the
// file cannot be read.
using TMetafilePictureReader =
    std::function<QImage(TMetafilePicture kind, const uint8_t* data, size_t size,
                         const std::function<void(int width, int height)>& accept)>;
// Sets the reader of such pictures for every drawing after (none: such a
// bitmap refuses the drawing). The platform has no reader of these files
// of its own: the imaging library sets its readers here when it starts.
void SetMetafilePictureReader(TMetafilePictureReader reader);

// Told how far a drawing has come, in percent of its file's records
// played: between records, and within a record as its work is counted
// (about every millisecond's work), so the same percent may come many
// times. Answers true to stop the drawing.
using TMetafileProgress = std::function<bool(int percent)>;

// Runs Rows(from, to) over the rows of a picture of 32-bit pixels Width
// wide and Height high, a band of about a megabyte at a time, asking Stop
// (with the band's first row) before each whether to stop: EAbort then.
// What sets a large picture up (filled, or read into another) is done so,
// so that a Cancel is heard within a band's work at every size.
void InBandsOfRows(int width, int height, const std::function<bool(int from)>& stop,
                   const std::function<void(int from, int to)>& rows);

namespace metafile {
class TFigureMemo;
}
// What one drawing of a metafile works out that does not hang on the
// picture it is drawn over (the rows its figures cover and what they
// cost), kept for the next drawings of it at the same size: given to two
// drawings of a metafile over two backgrounds in turn, the second lays
// what the first worked out. It holds a byte for each pixel of the
// picture at most, or 16 MB for a smaller picture.
class TMetafileMemo {
 public:
  TMetafileMemo();
  ~TMetafileMemo();
  TMetafileMemo(const TMetafileMemo&) = delete;
  TMetafileMemo& operator=(const TMetafileMemo&) = delete;
  // Whether the drawing that kept the memo laid a plain colour whole on
  // every pixel of its picture with one figure (as charts begin, with a
  // rectangle over the page): nothing of its background shows, and over
  // any other background it draws the same picture.
  bool HidesBackground() const;

 private:
  friend class TMetafile;
  std::unique_ptr<metafile::TFigureMemo> figures_;
};

class TMetafile {
 public:
  // The most bytes a metafile may hold.
  static constexpr int64_t kMaxBytes = int64_t{32} << 20;
  // The largest picture Draw makes, in pixels.
  static constexpr int64_t kMaxPixels = int64_t{1} << 26;

  // Read from the position to the end of the stream. Raise EInvalidGraphic
  // for anything that is not a metafile the players read; the metafile held
  // before is then kept. Progress, when given, is asked (with 0) as the
  // records of a metafile of the older format are walked and scanned,
  // before any is drawn, whether to stop: EAbort then, the metafile held
  // before kept.
  void LoadFromStream(TStream& stream, const TMetafileProgress& progress = {});
  void LoadFromFile(const std::string& fileName, const TMetafileProgress& progress = {});

  bool Empty() const { return bytes_.empty(); }
  bool Enhanced() const { return enhanced_; }
  // The natural size in pixels at 96 pixels an inch: an enhanced metafile's
  // frame, a metafile's placeable header's frame, else the extent of what
  // the metafile draws (its text taken at an average glyph's width).
  int Width() const { return width_; }
  int Height() const { return height_; }

  // The metafile drawn over its natural frame scaled to Width x Height on a
  // picture filled with Background, into Image (32 bits a pixel, the top
  // byte 0xFF). Image is made anew unless it already is such a picture of
  // that size, so that one image serves several drawings. Raises
  // EInvalidGraphic when nothing is loaded, the size is not positive or past
  // kMaxPixels, or the player fails (Image then holds what was drawn so far),
  // EOutOfMemory when the picture cannot be had, EAbort when Progress
  // (asked as the drawing goes) stops it. Memo, when given, keeps what the
  // drawing works out of its figures; a later drawing at the same size
  // given it lays what was kept of each figure that is the same, and works
  // out the rest. The picture is filled a band of rows at a time
  // (InBandsOfRows), Progress asked (with 0) between bands; unless Filled
  // says Image already is such a picture filled with Background, which is
  // then drawn on as it is.
  void Draw(int width, int height, TColor background, QImage& image,
            const TMetafileProgress& progress = {}, TMetafileMemo* memo = nullptr,
            bool filled = false) const;
  // The metafile drawn as Draw draws it, onto a picture filled with
  // Background whose alpha is clear (Image, made anew unless it is one of
  // that size, premultiplied), so that the alpha of each pixel tells
  // whether the drawing painted it: the colours are those Draw gives. A
  // drawing that combines what it paints with the picture under it (a
  // raster operation, a flood fill) is stopped, and false returned: its
  // alpha would not tell.
  bool DrawTransparent(int width, int height, TColor background, QImage& image,
                       const TMetafileProgress& progress = {}) const;

 private:
  void MakePicture(int width, int height, TColor background, QImage& image, bool transparent,
                   const TMetafileProgress& progress, bool filled) const;
  void Play(int width, int height, QImage& image, const TMetafileProgress& progress,
            metafile::TFigureMemo* figures) const;

  std::vector<uint8_t> bytes_;
  int width_ = 0, height_ = 0;
  bool enhanced_ = false;
  // The natural frame in the player's units (points; hundredths of a
  // millimetre for an enhanced metafile).
  float frameLeft_ = 0, frameTop_ = 0, frameRight_ = 0, frameBottom_ = 0;
};

}  // namespace platform
