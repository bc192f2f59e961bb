// Exact turns and mirrors of a picture in every pixel format, and the EXIF
// orientation built on them. They live beside the pixel container because
// the readers turn pictures upright as they load them; the processing
// library's rotation and flip operations use the same routines.
#pragma once

namespace imaging {

class TIEBitmap;

// Mirrors the picture in place, its alpha channel too: Direction 0 left to
// right, 1 top to bottom. Raises EInvalidOperation for another Direction.
void FlipBitmap(TIEBitmap* bitmap, int direction);

// Dst receives Src turned by Turns quarter turns counter-clockwise on the
// screen (any integer; -1 is a clockwise turn): its size, format, palette and
// pixels. Src's alpha channel is not looked at. Raises EOutOfMemory when Dst
// cannot be allocated.
void RotateQuarterTurns(TIEBitmap* src, TIEBitmap* dst, int turns);
// The same in place, alpha channel included.
void RotateQuarterTurnsInPlace(TIEBitmap* bitmap, int turns);

// Bitmap takes Result's size, format, palette, pixels and alpha channel (none
// when Result has none); its own settings stay. A bitmap whose storage is a
// caller's (a framework bitmap, attached memory) receives a copy, otherwise
// the storage itself moves and Result is left empty.
void ReplacePicture(TIEBitmap* bitmap, TIEBitmap* result);

// Turns a picture stored with that EXIF orientation (1..8) upright; other
// values leave it as it is.
void ApplyEXIFOrientation(TIEBitmap* bitmap, int orientation);

}  // namespace imaging
