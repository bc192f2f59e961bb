// The EXIF directory's fields as the TIFF reader and writer share them.
#include "imaging/formats/tiffilt_Directory.h"
#include "imaging/formats/tiffilt_p.h"

namespace imaging {

using F = TIOParamsFields;
using P = TIOParamsVals;

// The rows run in ascending tag order, pairing a tag with the field of TIOParamsFields and the
// setter of TIOParamsVals that belong to it. Rows for values that can be negative, such as the
// exposure bias, name ttSRational; the others leave the type out and take the default of
// TExifRational. The last row has a null setter, so code that calls through this column must test
// it first.
const std::vector<TExifRational> kExifRationals = {
    {33434, &F::EXIFExposureTime, &P::SetEXIFExposureTime, -1},
    {33437, &F::EXIFFNumber, &P::SetEXIFFNumber, -1},
    {37122, &F::EXIFCompressedBitsPerPixel, &P::SetEXIFCompressedBitsPerPixel, 0},
    {37377, &F::EXIFShutterSpeedValue, &P::SetEXIFShutterSpeedValue, -1, ttSRational},
    {37378, &F::EXIFApertureValue, &P::SetEXIFApertureValue, -1},
    {37379, &F::EXIFBrightnessValue, &P::SetEXIFBrightnessValue, -1000, ttSRational},
    {37380, &F::EXIFExposureBiasValue, &P::SetEXIFExposureBiasValue, -1000, ttSRational},
    {37381, &F::EXIFMaxApertureValue, &P::SetEXIFMaxApertureValue, -1000},
    {37382, &F::EXIFSubjectDistance, &P::SetEXIFSubjectDistance, -1},
    {37386, &F::EXIFFocalLength, &P::SetEXIFFocalLength, -1},
    {41486, &F::EXIFFocalPlaneXResolution, &P::SetEXIFFocalPlaneXResolution, -1},
    {41487, &F::EXIFFocalPlaneYResolution, &P::SetEXIFFocalPlaneYResolution, -1},
    {41493, &F::EXIFExposureIndex, &P::SetEXIFExposureIndex, -1},
    {41988, &F::EXIFDigitalZoomRatio, nullptr, -1},
};

// Here the type is spelled out in each row, and 41728 and 41729 are ttUndefined, not ttShort. The
// setter is null in the rows from 41986 to the end. For 40962 and 40963 the field and the setter
// go by different names, so one cannot be derived from the other.
const std::vector<TExifInteger> kExifIntegers = {
    {34850, &F::EXIFExposureProgram, &P::SetEXIFExposureProgram, -1, ttShort},
    {37383, &F::EXIFMeteringMode, &P::SetEXIFMeteringMode, -1, ttShort},
    {37384, &F::EXIFLightSource, &P::SetEXIFLightSource, -1, ttShort},
    {37385, &F::EXIFFlash, &P::SetEXIFFlash, -1, ttShort},
    {40961, &F::EXIFColorSpace, &P::SetEXIFColorSpace, -1, ttShort},
    {40962, &F::EXIFPixelXDimension, &P::SetEXIFExifImageWidth, 0, ttShort},
    {40963, &F::EXIFPixelYDimension, &P::SetEXIFExifImageHeight, 0, ttShort},
    {41488, &F::EXIFFocalPlaneResolutionUnit, &P::SetEXIFFocalPlaneResolutionUnit, -1, ttShort},
    {41495, &F::EXIFSensingMethod, &P::SetEXIFSensingMethod, -1, ttShort},
    {41728, &F::EXIFFileSource, &P::SetEXIFFileSource, -1, ttUndefined},
    {41729, &F::EXIFSceneType, &P::SetEXIFSceneType, -1, ttUndefined},
    {41986, &F::EXIFExposureMode, nullptr, -1, ttShort},
    {41987, &F::EXIFWhiteBalance, nullptr, -1, ttShort},
    {41989, &F::EXIFFocalLengthIn35mmFilm, nullptr, -1, ttShort},
    {41990, &F::EXIFSceneCaptureType, nullptr, -1, ttShort},
    {41991, &F::EXIFGainControl, nullptr, -1, ttShort},
    {41992, &F::EXIFContrast, nullptr, -1, ttShort},
    {41993, &F::EXIFSaturation, nullptr, -1, ttShort},
    {41994, &F::EXIFSharpness, nullptr, -1, ttShort},
    {41996, &F::EXIFSubjectDistanceRange, nullptr, -1, ttShort},
};

// Text rows carry just a tag and a field: with no setter and no type column, values can go through
// the member pointer alone.
const std::vector<TExifText> kExifTexts = {
    {36867, &F::EXIFDateTimeOriginal},    {36868, &F::EXIFDateTimeDigitized},
    {37520, &F::EXIFSubsecTime},          {37521, &F::EXIFSubsecTimeOriginal},
    {37522, &F::EXIFSubsecTimeDigitized}, {40964, &F::EXIFRelatedSoundFile},
    {42016, &F::EXIFImageUniqueID},
};

}  // namespace imaging
