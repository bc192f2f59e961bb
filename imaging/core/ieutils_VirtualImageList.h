// Many pictures kept in one temporary file, only the most recently used few
// of them in memory: the store behind the thumbnail grid's pictures and its
// cache of drawn thumbnails.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/iedefs.h"
#include "imaging/core/ieutils_FileBuffer.h"

namespace imaging {

class TIEBaseBitmap;
class TIEBitmap;

class TIEVirtualImageList {
 public:
  // One picture's place in the file; callers keep it as the picture's handle.
  struct TImage {
    int64_t Offset = 0;
    int64_t Size = 0;          // bytes of the region
    uint8_t* Block = nullptr;  // the mapped region, null when not mapped
    bool IsCheckedOut = false;
    int OriginalWidth = 0, OriginalHeight = 0;  // of the picture a thumbnail stands for
    bool HasAlpha = false;
    uint8_t MapMode = 2;
    int Width = 0, Height = 0, BitsPerPixel = 0;
    TIEPixelFormat PixelFormat = ieNone;
  };
  using PImage = TImage*;

  TIEVirtualImageList(const std::string& NamePrefix, bool UseDiskFile);
  ~TIEVirtualImageList();
  TIEVirtualImageList(const TIEVirtualImageList&) = delete;
  TIEVirtualImageList& operator=(const TIEVirtualImageList&) = delete;

  // Stores a copy of Bitmap. Null, with the store as it was, when no file
  // space (or no memory to fill it) can be had. Raises EInvalidGraphic for
  // a picture whose region would not fit in 2 GB or that has no pixel
  // format.
  PImage AddImage(TIEBaseBitmap* Bitmap);
  void DeleteImage(PImage Entry);
  // Checks the picture out as a bitmap shared by reference count; null when
  // its pixels cannot be had.
  TIEBitmap* GetBitmap(PImage Entry);
  // Gives a checked-out bitmap back, storing its pixels first with WriteBack.
  void ReleaseBitmap(TIEBitmap* Bitmap, bool WriteBack);
  void ReleaseEntryBitmap(PImage Entry, bool WriteBack);

  int GetImageWidth(PImage Entry);
  int GetImageHeight(PImage Entry);
  TIEPixelFormat GetImagePixelFormat(PImage Entry);
  int GetOriginalWidth(PImage Entry) const { return Entry->OriginalWidth; }
  int GetOriginalHeight(PImage Entry) const { return Entry->OriginalHeight; }
  void SetOriginalWidth(PImage Entry, int Value) { Entry->OriginalWidth = Value; }
  void SetOriginalHeight(PImage Entry, int Value) { Entry->OriginalHeight = Value; }
  // The rows, bottom row first, each RowLength(width, bits, 32) bytes. Of a
  // picture checked out, its bitmap's rows (of its own row length) when they
  // lie in one block that way; null when they do not (in row blocks, in the
  // temporary file, top-down).
  uint8_t* GetImageBits(PImage Entry);
  // The 256 palette entries of an ie8p picture; null for other formats.
  uint8_t* GetImagePalette(PImage Entry);
  // The alpha rows (8 bits, bottom row first); null without an alpha channel
  // or when it is fully opaque, and of a picture checked out as the rows
  // above.
  uint8_t* GetImageAlphaBits(PImage Entry);

  int MaxMapped = 10;

  int ImageCount() const { return static_cast<int>(images_.size()); }
  int MappedCount() const { return static_cast<int>(mapped_.size()); }
  int64_t FileSize() const { return fileSize_; }
  int64_t AppendPos() const { return appendPos_; }
  int64_t Step() const { return step_; }
  int FreeCount() const { return static_cast<int>(freeList_.size()); }
  // Bytes a picture of that size and format takes in the file.
  static int64_t RegionSize(int Width, int Height, int BitsPerPixel, TIEPixelFormat Format,
                            bool HasAlpha);

 private:
  struct TFree {
    int64_t Offset;
    int64_t Size;
  };
  struct TCheckedOut {
    PImage Entry;
    std::unique_ptr<TIEBitmap> Bitmap;
    int UseCount;
  };

  void CreateStorage();
  void FreeStorage();
  void ResetFile();
  void Clear();
  void FreeImage(size_t index, bool remove);
  bool MapImage(PImage Entry, uint8_t Mode);
  void UnmapImage(PImage Entry);
  void UnmapOldest();
  void UnmapAll();
  PImage NewImage(int Width, int Height, int BitsPerPixel, TIEPixelFormat Format, bool HasAlpha);
  void ReserveSpace(PImage Entry, int Width, int Height, int BitsPerPixel, TIEPixelFormat Format,
                    bool HasAlpha);
  void MergeFreeSpace();
  void LoadBitmap(PImage Entry, TIEBitmap* Bitmap);
  void StoreBitmap(PImage Entry, TIEBaseBitmap* Bitmap);
  void CopyIn(PImage Entry, TIEBaseBitmap* Bitmap);
  int FindCheckedOut(PImage Entry) const;
  int FindCheckedOut(TIEBitmap* Bitmap) const;

  TIEFileBuffer fileBuffer_;
  bool useDiskFile_;
  int64_t fileSize_ = 0;
  std::vector<std::unique_ptr<TImage>> images_;
  std::vector<PImage> mapped_;  // least recently used first
  std::vector<TFree> freeList_;
  int64_t appendPos_ = 0;
  int64_t step_ = 262144;
  std::vector<TCheckedOut> checkedOut_;
  int64_t lastNeed_ = 0;
  std::string namePrefix_;
};

}  // namespace imaging
