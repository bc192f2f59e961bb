// What the program makes of the HD Photo helper's answer, whatever the helper
// writes: the codec itself runs in the helper, outside this process.
#include "fuzz_common.h"
#include "imaging/formats/iehdphoto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzcommon::Limit();
  for (bool withPixels : {false, true}) {
    imaging::TIEBitmap bitmap;
    bitmap.SetLocation(imaging::ieMemory);
    imaging::TIOParamsVals params;
    imaging::ParseHdPhotoHelperOutput(data, size, withPixels, &bitmap, params);
  }
  return 0;
}
