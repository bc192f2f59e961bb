// The threshold that turns a picture of any format into 1 bit. It lives in
// the core because the pixel-format conversion needs it; the processing
// library reports progress around it.
#pragma once

#include <functional>

namespace imaging {

class TIEBitmap;

// Average red, green and blue levels (0..255) of the whole bitmap, any format.
void ChannelMeans(TIEBitmap* bitmap, int& meanRed, int& meanGreen, int& meanBlue);

// Fills the ie1g Dest (Source's size) from Source in any format: a pixel is
// set when its grey level is at least Threshold (0..255; -1 the mean level,
// -2 the maximum-entropy level). A 1-bit Source is copied. RowDone, when
// given, is called after each row with the rows done and the height.
void ThresholdRowsTo1Bit(TIEBitmap* source, TIEBitmap* dest, int threshold,
                         const std::function<void(int rowsDone, int height)>& rowDone);

}  // namespace imaging
