// Acquisition from a scanner into a component's picture.
#pragma once

#include "imaging/io/imagingio.h"

namespace imaging {

// One picture from the scanner that IO's TWainParams name in SourceName (the
// first one the scanner service lists when it is empty), at the first of
// their XResolutions (the device's own when there is none) and in the first
// of their PixelTypes (0 black and white, 1 grey, 2 colour; colour when
// there is none), into IO's target with its size and resolution in Params.
// Progress goes to OnProgress, and raising Aborting stops the acquisition.
// A missing device or a failed acquisition leaves the target as it was and
// raises Aborting. OnFinishWork is fired either way.
void AcquireFromScanner(TImagingIO& io);

}  // namespace imaging
