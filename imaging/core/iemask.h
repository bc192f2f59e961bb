// TIEMask, the selection and alpha mask: a rectangle of 1-bit (selected or
// not) or 8-bit (degree of selection) pixels with the bounding box of the
// set pixels. Rows lie bottom-up; 1-bit rows are most significant bit first.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/Classes.h"
#include "platform/Graphics.h"

namespace imaging {

class TIEBitmap;

class TIEMask : public platform::TObject {
 public:
  TIEMask();
  ~TIEMask() override;
  TIEMask(const TIEMask&) = delete;
  TIEMask& operator=(const TIEMask&) = delete;

  int32_t Width = 0, Height = 0, BitsPerPixel = 0, RowLen = 0;
  uint8_t* Bits = nullptr;
  // Inclusive box of the set pixels; X1 = MaxInt means empty.
  int32_t X1 = INT_MAX, Y1 = INT_MAX, X2 = 0, Y2 = 0;
  bool Full = false;

  void AllocateBits(int width, int height, int bitsPerPixel);
  void FreeBits();
  void Resize(int newWidth, int newHeight);
  void SetPixel(int x, int y, int value);
  int GetPixel(int x, int y) const;
  bool IsPointInside(int x, int y) const { return GetPixel(x, y) != 0; }
  uint8_t* Scanline(int row) const {
    return Bits + static_cast<int64_t>(Height - 1 - row) * RowLen;
  }
  void Fill(int value);
  void Clear();
  bool IsEmpty() const { return X1 == INT_MAX; }
  void UpdateBoundingBox();
  void UpdateFull();
  int FillSpan(int value, int xStart, int xEnd, int y);
  // Points are (x, y) pairs. FillPolygons takes several polygons separated
  // by a point whose x is 1048575.
  void FillPolygon(int value, const platform::TPoint* points, int count);
  void FillPolygons(int value, const platform::TPoint* points, int count);
  void Translate(int& dx, int& dy, bool cutOutside);
  void CopyBitmap(TIEBitmap* dest, TIEBitmap* source, bool destAtBoxOrigin, bool sourceAtBoxOrigin,
                  bool withAlpha);
  void CopyAlpha(TIEBitmap* dest, TIEBitmap* source, bool destAtBoxOrigin, bool sourceAtBoxOrigin);

  // Drawing: the mask rectangle (XSrc, YSrc, SrcWidth, SrcHeight) shown at
  // the device rectangle (XDst, YDst, DstWidth, DstHeight).
  void StretchDraw(platform::TCanvas& canvas, int xDst, int yDst, int dstWidth, int dstHeight,
                   int xSrc, int ySrc, int srcWidth, int srcHeight);
  void DrawOutline(platform::TCanvas& canvas, int xDst, int yDst, int dstWidth, int dstHeight,
                   int xSrc, int ySrc, int srcWidth, int srcHeight, int phase,
                   platform::TColor color1, platform::TColor color2, platform::TRect* outRect);
  void ShadeOutside(platform::TBitmap& bitmap, int xDst, int yDst, int dstWidth, int dstHeight,
                    int xSrc, int ySrc, int srcWidth, int srcHeight, int transparency,
                    platform::TColor color);
  // The same on an ie24RGB picture (a view's back buffer).
  void ShadeOutside(TIEBitmap& bitmap, int xDst, int yDst, int dstWidth, int dstHeight, int xSrc,
                    int ySrc, int srcWidth, int srcHeight, int transparency,
                    platform::TColor color);
  // Fills Dest (DstWidth x DstHeight pixels of BitsPerPixel, rows padded to
  // 32 bits, bottom-up) with the nearest mask pixels; only the part that
  // covers the box (X1..Y2) is written, the rest is zero.
  static void StretchRows(int bitsPerPixel, uint8_t* dest, int dstWidth, int dstHeight, int xSrc,
                          int ySrc, int srcWidth, int srcHeight, const uint8_t* maskBits,
                          int maskWidth, int maskHeight, int x1, int y1, int x2, int y2);

 private:
  void GrowBox(int x, int y);
  void ApplyFullRule(int value);
  void ShadeOutsideRows(const std::function<uint8_t*(int)>& rowOf, int bitmapWidth,
                        int bitmapHeight, int xDst, int yDst, int dstWidth, int dstHeight, int xSrc,
                        int ySrc, int srcWidth, int srcHeight, int transparency,
                        platform::TColor color);
  void PrepareScratch(int dstWidth, int dstHeight, int xSrc, int ySrc, int srcWidth, int srcHeight);
  bool ScratchBit(int c, int r) const;

  std::vector<uint8_t> scratch_;
  int scratchWidth_ = 0, scratchHeight_ = 0, scratchRowLen_ = 0;
};

}  // namespace imaging
