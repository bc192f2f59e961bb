// TImagingIO: the PostScript and PDF saves, one page each.
#include "imaging/formats/pdffilt.h"
#include "imaging/formats/psfilt.h"
#include "imaging/io/imagingio.h"

namespace imaging {

// Saves a picture as a one-page PostScript or PDF document, to a file or to a caller's stream.
// Each method first offers itself to HandOff and returns at once if that answers true; otherwise
// SaveFrameFile or SaveFrameStream is given a lambda that runs the format's writer over target_
// and params_.
void TImagingIO::SaveToFilePS(const std::string& fileName) {
  if (HandOff([=, this] { SaveToFilePS(fileName); })) return;
  SaveFrameFile(fileName, ioPS, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    WritePostScriptStream(s, target_, *params_, progress);
  });
}

void TImagingIO::SaveToStreamPS(platform::TStream& stream) {
  // The stream is captured by address, not copied, so it must outlive the handed-off call.
  if (HandOff([=, this, s = &stream] { SaveToStreamPS(*s); })) return;
  SaveFrameStream(stream, ioPS, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    WritePostScriptStream(s, target_, *params_, progress);
  });
}

void TImagingIO::SaveToFilePDF(const std::string& fileName) {
  if (HandOff([=, this] { SaveToFilePDF(fileName); })) return;
  SaveFrameFile(fileName, ioPDF, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    WritePdfStream(s, target_, *params_, progress);
  });
}

void TImagingIO::SaveToStreamPDF(platform::TStream& stream) {
  if (HandOff([=, this, s = &stream] { SaveToStreamPDF(*s); })) return;
  SaveFrameStream(stream, ioPDF, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    WritePdfStream(s, target_, *params_, progress);
  });
}

}  // namespace imaging
