// TImagingIO: the per-format loads and saves of JPEG 2000, DICOM, PSD with
// its layers, camera raw and HD Photo.
#include <algorithm>
#include <memory>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/iecameraraw.h"
#include "imaging/formats/iedicom.h"
#include "imaging/formats/iehdphoto.h"
#include "imaging/formats/iej2000.h"
#include "imaging/formats/iepsd.h"
#include "imaging/io/imagingio.h"

namespace imaging {

// ---- JPEG 2000

void TImagingIO::LoadFromFileJP2(const std::string& fileName) {
  // When HandOff answers true, the call has been passed on and this run must stop. The closure
  // calls the same method again, and the load goes on in the run where HandOff answers false. The
  // file name is captured by value, so the closure does not depend on the caller's string.
  if (HandOff([=, this] { LoadFromFileJP2(fileName); })) return;
  LoadFrameFile(fileName, ioJP2, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    // The closing false asks for the pixels too; ParamsInternal passes true there, with a null
    // bitmap.
    ReadJpeg2000Stream(s, target_, *params_, progress, false);
  });
}

// Uses the same reader with the same arguments as the JP2 load; the type code goes only to
// LoadFrameFile.
void TImagingIO::LoadFromFileJ2K(const std::string& fileName) {
  if (HandOff([=, this] { LoadFromFileJ2K(fileName); })) return;
  LoadFrameFile(fileName, ioJ2K, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    ReadJpeg2000Stream(s, target_, *params_, progress, false);
  });
}

// The stream is captured as a pointer because a by-value capture would try to copy the stream
// object. Nothing here takes ownership, so the stream must live until the handed-off call has run.
void TImagingIO::LoadFromStreamJP2(platform::TStream& stream) {
  if (HandOff([=, this, s = &stream] { LoadFromStreamJP2(*s); })) return;
  LoadFrameStream(stream, ioJP2, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    ReadJpeg2000Stream(s, target_, *params_, progress, false);
  });
}

void TImagingIO::LoadFromStreamJ2K(platform::TStream& stream) {
  if (HandOff([=, this, s = &stream] { LoadFromStreamJ2K(*s); })) return;
  LoadFrameStream(stream, ioJ2K, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    ReadJpeg2000Stream(s, target_, *params_, progress, false);
  });
}

// The writer does not see the ioJP2 code, so the container is chosen by the format constant in its
// last argument. The two must be changed together.
void TImagingIO::SaveToFileJP2(const std::string& fileName) {
  if (HandOff([=, this] { SaveToFileJP2(fileName); })) return;
  SaveFrameFile(fileName, ioJP2, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    WriteJpeg2000Stream(s, target_, *params_, progress, j2kFormatJP2);
  });
}

// Differs from the JP2 save in the type code and in j2kFormatJ2K, which selects the other form of
// output.
void TImagingIO::SaveToFileJ2K(const std::string& fileName) {
  if (HandOff([=, this] { SaveToFileJ2K(fileName); })) return;
  SaveFrameFile(fileName, ioJ2K, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    WriteJpeg2000Stream(s, target_, *params_, progress, j2kFormatJ2K);
  });
}

void TImagingIO::SaveToStreamJP2(platform::TStream& stream) {
  if (HandOff([=, this, s = &stream] { SaveToStreamJP2(*s); })) return;
  SaveFrameStream(stream, ioJP2, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    WriteJpeg2000Stream(s, target_, *params_, progress, j2kFormatJP2);
  });
}

void TImagingIO::SaveToStreamJ2K(platform::TStream& stream) {
  if (HandOff([=, this, s = &stream] { SaveToStreamJ2K(*s); })) return;
  SaveFrameStream(stream, ioJ2K, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    WriteJpeg2000Stream(s, target_, *params_, progress, j2kFormatJ2K);
  });
}

// ---- DICOM
// A DICOM picture has no resolution of its own to default or adjust.

void TImagingIO::LoadFromFileDICOM(const std::string& fileName) {
  if (HandOff([=, this] { LoadFromFileDICOM(fileName); })) return;
  LoadFrameFile(
      fileName, ioDICOM, true,
      [this](platform::TStream& s, TIEProgressRecord& progress) {
        // This reader takes the parameters before the bitmap, the reverse of the JPEG 2000 and
        // camera raw readers.
        ReadDicomStream(s, *params_, target_, progress, false);
      },
      false);
}

void TImagingIO::LoadFromStreamDICOM(platform::TStream& stream) {
  if (HandOff([=, this, s = &stream] { LoadFromStreamDICOM(*s); })) return;
  LoadFrameStream(
      stream, ioDICOM, true,
      [this](platform::TStream& s, TIEProgressRecord& progress) {
        ReadDicomStream(s, *params_, target_, progress, false);
      },
      false);
}

// ---- Camera raw
// The reader sets the resolution itself: the EXIF one, else the default.

void TImagingIO::LoadFromFileRAW(const std::string& fileName) {
  if (HandOff([=, this] { LoadFromFileRAW(fileName); })) return;
  LoadFrameFile(
      fileName, ioRAW, false,
      [this](platform::TStream& s, TIEProgressRecord& progress) {
        ReadCameraRawStream(s, target_, *params_, progress, false);
      },
      false);
}

void TImagingIO::LoadFromStreamRAW(platform::TStream& stream) {
  if (HandOff([=, this, s = &stream] { LoadFromStreamRAW(*s); })) return;
  LoadFrameStream(
      stream, ioRAW, false,
      [this](platform::TStream& s, TIEProgressRecord& progress) {
        ReadCameraRawStream(s, target_, *params_, progress, false);
      },
      false);
}

// ---- PSD
// The reader sets the resolution itself: 96, or the document's own.

EIEPsdLayersNotLoaded::EIEPsdLayersNotLoaded()
    : platform::Exception(
          "The layers of a PSD document cannot be loaded into an image view; switch off "
          "loading PSD layers to load the document's merged picture") {}

// Raised by WritePsd when the view is an imaging view but the hook that collects its layers is not
// set.
EIEPsdLayersNotSaved::EIEPsdLayersNotSaved()
    : platform::Exception(
          "The layers of an image view cannot be saved into a PSD document before the image "
          "views have started") {}

// Decides where a PSD load goes. False means the merged picture into the target: the option is
// off, there is no view, or the view is not an imaging view. True is given only when
// PutPsdLayersProc is set, so ReadPsd may call it. The remaining case ends in an exception.
bool TImagingIO::PsdLayersIntoView() {
  if (!params_->PsdLoadLayers || !view_ || !view_->IsImagingView()) return false;
  if (PutPsdLayersProc) return true;
  // The throw comes before LoadFrameFile or LoadFrameStream has been entered, so the work is
  // marked as aborted and finished here first.
  Aborting = true;
  DoFinishWork();
  throw EIEPsdLayersNotLoaded();
}

namespace {

// A document of a single layer keeps the picture's transparency in that
// layer: the picture shows only where the layer does.
void TakeLayerAlpha(TIEBitmap& picture, TPsdReadLayer& layer) {
  TIEBitmap& b = *layer.Bitmap;
  const int w = picture.Width(), h = picture.Height();
  // True when the layer's rectangle contains the whole picture. A layer at X -5 that is 105 wide
  // covers a picture 100 wide, since -5 + 105 reaches 100.
  const bool covers =
      layer.X <= 0 && layer.Y <= 0 && layer.X + b.Width() >= w && layer.Y + b.Height() >= h;
  // An opaque layer over the whole picture hides nothing, so the function leaves before asking the
  // picture for an alpha channel.
  if (picture.IsEmpty() || (covers && !b.HasAlphaChannel())) return;
  TIEBitmap* alpha = picture.GetAlphaChannel();
  // Starts fully transparent, so the parts of the picture outside the layer stay hidden after the
  // copy.
  alpha->Fill(0);
  // Clips the layer against the picture. With a picture 100 wide and a layer 50 wide, X = -10
  // gives srcX 10, dstX 0 and 40 columns; X = 70 gives srcX 0, dstX 70 and 30 columns.
  const int srcX = std::max(0, -layer.X), srcY = std::max(0, -layer.Y);
  const int dstX = std::max(0, layer.X), dstY = std::max(0, layer.Y);
  // A layer wholly outside gives a size of zero or less (X = 120 in a width of 100 gives -20).
  // Nothing is copied then and the picture remains transparent.
  const int cw = std::min(b.Width() - srcX, w - dstX), ch = std::min(b.Height() - srcY, h - dstY);
  // A layer without its own alpha is opaque all over.
  if (cw > 0 && ch > 0) b.GetAlphaChannel()->CopyRectTo(alpha, srcX, srcY, dstX, dstY, cw, ch);
}

}  // namespace

// The document is read whole before the view changes, so a broken file
// leaves the view's layers as they were.
void TImagingIO::ReadPsd(platform::TStream& stream, TIEProgressRecord& progress, bool intoView) {
  if (!intoView) {
    std::vector<TPsdReadLayer> layers;
    // With LoadEXIFThumbnail set no layer list is passed, so the list stays empty, the count below
    // is 0 and no layer alpha is applied.
    ReadPsdStream(stream, target_, *params_, progress, false,
                  params_->LoadEXIFThumbnail ? nullptr : &layers);
    // Mask entries are not counted, so one layer together with its mask still makes a single-layer
    // document.
    const auto own = std::count_if(layers.begin(), layers.end(),
                                   [](const TPsdReadLayer& l) { return !l.IsMask; });
    if (!Aborting && own == 1) TakeLayerAlpha(*target_, layers[0]);
    return;
  }
  // Held by shared pointers because the closure below takes copies of them; the layers and the
  // merged picture stay alive even if it runs after this method has returned.
  auto layers = std::make_shared<std::vector<TPsdReadLayer>>();
  auto merged = std::make_shared<TIEBitmap>();
  ReadPsdStream(stream, merged.get(), *params_, progress, true, layers.get());
  if (Aborting) return;
  // Copied now, so the closure works with the values of this load and not with whatever params_
  // holds when it runs.
  const bool replace = params_->PsdReplaceLayers;
  const int w = params_->Width, h = params_->Height;
  // The view's layers change on the view's own thread.
  OnOwnThread([this, layers, merged, replace, w, h] {
    // The view is tested again because it may have been detached between the read and this call.
    if (view_) PutPsdLayersProc(view_, *layers, *merged, replace, w, h);
  });
}

void TImagingIO::LoadFromFilePSD(const std::string& fileName) {
  // HandOff comes before PsdLayersIntoView, so the check and its possible exception belong to the
  // run that does the load.
  if (HandOff([=, this] { LoadFromFilePSD(fileName); })) return;
  const bool intoView = PsdLayersIntoView();
  LoadFrameFile(
      fileName, ioPSD, false,
      [this, intoView](platform::TStream& s, TIEProgressRecord& progress) {
        ReadPsd(s, progress, intoView);
      },
      false);
}

void TImagingIO::LoadFromStreamPSD(platform::TStream& stream) {
  if (HandOff([=, this, s = &stream] { LoadFromStreamPSD(*s); })) return;
  // Decided once before the load and captured by value, so the reader callback cannot come to a
  // different answer halfway.
  const bool intoView = PsdLayersIntoView();
  LoadFrameStream(
      stream, ioPSD, false,
      [this, intoView](platform::TStream& s, TIEProgressRecord& progress) {
        ReadPsd(s, progress, intoView);
      },
      false);
}

void TImagingIO::WritePsd(platform::TStream& stream, TIEProgressRecord& progress) {
  // Without an imaging view the document gets an empty layer list and the target as its merged
  // picture.
  if (!view_ || !view_->IsImagingView()) {
    WritePsdStream(stream, *params_, progress, {}, target_);
    return;
  }
  // Checked before anything is collected or written to the stream.
  if (!TakePsdLayersProc) throw EIEPsdLayersNotSaved();
  std::vector<TPsdWriteLayer> layers;
  TIEBitmap composite;
  // The composite lives only for this save, and its location is set before the hook fills it.
  composite.SetLocation(ieMemory);
  // A hook that answers false stops the save through the abort flag, with nothing written by the
  // PSD writer.
  if (!TakePsdLayersProc(view_, layers, composite)) {
    progress.Abort();
    return;
  }
  // The layers and the composite are locals, so the writer must be done with them when it returns.
  WritePsdStream(stream, *params_, progress, layers, &composite);
}

void TImagingIO::SaveToFilePSD(const std::string& fileName) {
  if (HandOff([=, this] { SaveToFilePSD(fileName); })) return;
  // The choice between layers and a flat picture is left to WritePsd, so the file and the stream
  // save cannot drift apart.
  SaveFrameFile(fileName, ioPSD, false, [this](platform::TStream& s, TIEProgressRecord& progress) {
    WritePsd(s, progress);
  });
}

void TImagingIO::SaveToStreamPSD(platform::TStream& stream) {
  if (HandOff([=, this, s = &stream] { SaveToStreamPSD(*s); })) return;
  SaveFrameStream(stream, ioPSD, false, [this](platform::TStream& s, TIEProgressRecord& progress) {
    WritePsd(s, progress);
  });
}

// ---- HD Photo

void TImagingIO::LoadFromFileHDP(const std::string& fileName) {
  if (HandOff([=, this] { LoadFromFileHDP(fileName); })) return;
  // No closing false here, unlike the DICOM, camera raw and PSD loads, so LoadFrameFile uses its
  // default for that argument.
  LoadFrameFile(fileName, ioHDP, false, [this](platform::TStream& s, TIEProgressRecord& progress) {
    ReadHdPhotoStream(s, target_, *params_, progress, false);
  });
}

void TImagingIO::LoadFromStreamHDP(platform::TStream& stream) {
  if (HandOff([=, this, s = &stream] { LoadFromStreamHDP(*s); })) return;
  LoadFrameStream(stream, ioHDP, false, [this](platform::TStream& s, TIEProgressRecord& progress) {
    ReadHdPhotoStream(s, target_, *params_, progress, false);
  });
}

void TImagingIO::SaveToFileHDP(const std::string& fileName) {
  if (HandOff([=, this] { SaveToFileHDP(fileName); })) return;
  SaveFrameFile(fileName, ioHDP, false, [this](platform::TStream& s, TIEProgressRecord& progress) {
    WriteHdPhotoStream(s, target_, *params_, progress);
  });
}

void TImagingIO::SaveToStreamHDP(platform::TStream& stream) {
  // Follows the ownership rule of the stream loads: only a pointer is kept, and the caller's
  // stream must outlast the handed-off save.
  if (HandOff([=, this, s = &stream] { SaveToStreamHDP(*s); })) return;
  SaveFrameStream(stream, ioHDP, false, [this](platform::TStream& s, TIEProgressRecord& progress) {
    WriteHdPhotoStream(s, target_, *params_, progress);
  });
}

}  // namespace imaging
