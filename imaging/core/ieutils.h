// The pixel container and the helpers of the image library in one include.
#pragma once

#include "imaging/core/iedefs.h"
#include "imaging/core/iedefs_Messages.h"
#include "imaging/core/ieutils_Bits.h"
#include "imaging/core/ieutils_FileBuffer.h"
#include "imaging/core/ieutils_Helpers.h"
#include "imaging/core/ieutils_Lab.h"
#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_Streams.h"
#include "imaging/core/ieutils_TIEBitmap.h"
