// CIELab conversion of one colour and small system helpers.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/core/iedefs.h"

namespace platform {
class TCanvas;
}

namespace imaging {

TCIELab RGBToCIELab(TRGB rgb);
TRGB CIELabToRGB(TCIELab lab);
// The value of a decimal text with either separator (only the first one is
// exchanged when the first reading fails); Default when neither reads.
long double StrToFloatAnySeparator(const std::string& text, long double def);
// Always 9 ("any other system") here; the library start-up keeps it.
uint8_t GetWindowsVersionCode();
// True when the display is reached through a remote session.
bool IsRemoteSession();
// A one-pixel 3D frame: left and top edges in TopLeftColor, bottom and right
// in BottomRightColor; the end point of each line is not painted.
void DrawFrame3D(platform::TCanvas& canvas, int x1, int y1, int x2, int y2, int32_t topLeftColor,
                 int32_t bottomRightColor);

}  // namespace imaging
