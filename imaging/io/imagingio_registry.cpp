/*
 * Keeps the list of known file formats and works out which format a file or stream holds. At
 * start-up InitializeImageIO sets the codec pointers and the switches, then fills the registry
 * from a fixed table; formats added later go behind those. Lookups by type or extension walk the
 * list and take the first match. Detection runs FindFileFormat, FindStreamFormat and DetectStream
 * in turn: signatures and content tests judge the bytes, and the extension is then weighed against
 * the result. FinalizeImageIO takes out the plug-ins' formats, unloads their modules and empties
 * the list.
 */
#include "imaging/io/imagingio_registry.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/core/iedefs.h"
#include "imaging/core/ieutils_Startup.h"
#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/giflzw.h"
#include "imaging/formats/iecameraraw.h"
#include "imaging/formats/iedicom.h"
#include "imaging/formats/iej2000.h"
#include "imaging/formats/iepsd.h"
#include "imaging/formats/ietgafil.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/pcxfilter.h"
#include "imaging/formats/pngfilt.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/formats/tiflzw.h"
#include "imaging/io/ieviewlink.h"
#include "imaging/io/imagingio_color.h"
#include "platform/SysUtils.h"

namespace imaging {

// Null until InitializeImageIO sets them. UpdateGifCapabilities derives GIF's reader and writer
// from the GIF pair, so it has to run again after either is changed.
TGifLzwDecompressFunc DefGifLzwDecompress = nullptr;
TGifLzwCompressFunc DefGifLzwCompress = nullptr;
TTiffLzwDecompressFunc DefTiffLzwDecompress = nullptr;
TTiffLzwCompressFunc DefTiffLzwCompress = nullptr;

// InitializeImageIO assigns this and the six settings below it again, so a value chosen before
// start-up is lost.
bool IEColorManagementEnabled = false;
bool IECMYKThroughICC = true;
int IEFileExistsMethod = 0;
bool IEBufferedReadRelative = false;
int IEMetafileRasterLimit = 8000;
bool IEAviInitialized = false;
std::string IEAcquireLogFile;

int DefaultDpiX = 300;
int DefaultDpiY = 300;
int ScreenDpiX = 96, ScreenDpiY = 96;
TIEViewStreamTest IsIEVStreamProc = nullptr;
TIEViewStreamTest IsLayersStreamProc = nullptr;
TIEViewStreamTest IsLayersAndObjectsStreamProc = nullptr;
TIEViewStreamLoad LoadViewStreamProc = nullptr;
TIEPsdLayersPut PutPsdLayersProc = nullptr;
TIEPsdLayersTake TakePsdLayersProc = nullptr;

namespace {

// A function-local static is built at the first call, so registration works even from other files'
// static initializers. Entries are held by pointer: their addresses survive growth of the vector,
// but not removal.
std::vector<std::unique_ptr<TIEFileFormatInfo>>& Registry() {
  static std::vector<std::unique_ptr<TIEFileFormatInfo>> list;
  return list;
}

// Placeholders of the library's own formats: their presence says what the
// library can do; the component runs its own per-format operations instead.
void PlaceholderRead(platform::TStream&, TIEBitmap*, TIOParamsVals&, TIEProgressRecord&, bool) {}
void PlaceholderWrite(platform::TStream&, TIEBitmap*, TIOParamsVals&, TIEProgressRecord&) {}
// Answers false because DetectStream has already run the real tests by the time it asks the
// registry.
bool PlaceholderTest(platform::TStream&, int) {
  return false;
}

struct InternalFormat {
  int type;
  const char* description;
  const char* extensions;
  uint16_t dialogPages;
  bool canRead, canWrite;
  // Switched on when the format's reader and writer exist in imaging/formats
  // and the component's per-format operations call them.
  bool built;
};

// Registration order decides every first-match lookup.
const InternalFormat kInternalFormats[] = {
    {ioTIFF, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F;XIF", 8, true, true, true},
    {ioGIF, "CompuServe Bitmap", "GIF", 16, true, true, true},
    {ioJPEG, "JPEG Bitmap", "JPG;JPEG;JPE;JIF", 4, true, true, true},
    {ioPCX, "PaintBrush", "PCX", 64, true, true, true},
    {ioBMP, "Windows Bitmap", "BMP;DIB;RLE", 32, true, true, true},
    {ioBMPRAW, "Raw Bitmap", "", 0, true, false, true},
    {ioICO, "Windows Icon", "ICO", 0, true, true, true},
    {ioCUR, "Windows Cursor", "CUR", 0, true, false, true},
    {ioPNG, "Portable Network Graphics", "PNG", 128, true, true, true},
    {ioDICOM, "DICOM Bitmap", "DCM;DIC;DICOM;V2", 0, true, false, true},
    {ioWMF, "Windows Metafile", "WMF", 0, true, false, true},
    {ioEMF, "Enhanced Windows Metafile", "EMF", 0, true, false, true},
    {ioTGA, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", 256, true, true, true},
    {ioPXM, "Portable Pixmap, GrayMap, BitMap", "PXM;PPM;PGM;PBM", 0, true, true, true},
    {ioWBMP, "Wireless Bitmap", "WBMP", 0, true, true, true},
    {ioJP2, "JPEG2000", "JP2", 512, true, true, true},
    {ioJ2K, "JPEG2000 Code Stream", "J2K;JPC;J2C", 512, true, true, true},
    {ioPS, "PostScript Level 2", "PS;EPS", 0, false, true, true},
    {ioPDF, "Adobe PDF", "PDF", 0, false, true, true},
    {ioDCX, "Multipage PCX", "DCX", 0, true, true, true},
    {ioRAW, "Camera RAW", "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;SR2", 0, true, false,
     true},
    {ioPSD, "Photoshop PSD", "PSD", 0, true, true, true},
    // Read by the views; the views save them, the picture saver does not.
    {ioIEV, "Vectorial objects", "IEV", 0, true, false, true},
    {ioLYR, "Layers", "LYR", 0, true, false, true},
    {ioALL, "Layers and objects", "ALL", 0, true, false, true},
    // Registered last.
    {ioHDP, "Microsoft HD Photo", "WDP;HDP", 0, true, true, true},
};

// ---- Content tests of the library's own formats, in detection order ----
// A format that is not built yet has a null test and is skipped; its place in
// the order is kept by this table.
using TBuiltinTest = bool (*)(platform::TStream&);
TBuiltinTest const kHdpTest = IsHdPhotoStream;
TBuiltinTest const kTiffTest = IsTiffStream;
TBuiltinTest const kRawInTiffTest = IsTiffCameraRawStream;
TBuiltinTest const kPngTest = IsPngStream;
TBuiltinTest const kDicomTest = IsDicomStream;
TBuiltinTest const kIcoTest = IsIcoStream;
TBuiltinTest const kCurTest = IsCurStream;
TBuiltinTest const kTgaTest = IsTgaStream;
TBuiltinTest const kPnmTest = IsPnmStream;
TBuiltinTest const kJp2Test = IsJp2FileStream;
TBuiltinTest const kJ2kTest = IsJ2kCodestreamStream;
TBuiltinTest const kDcxTest = IsDcxStream;
TBuiltinTest const kWmfTest = IsWmfStream;
TBuiltinTest const kEmfTest = IsEmfStream;
TBuiltinTest const kPsdTest = IsPsdStream;
TBuiltinTest const kJpegSignatureTest = IsJpegStream;
TBuiltinTest const kCameraRawTest = IsCameraRawStream;

// Gives the bytes before the first zero, or all n. With n of 4, "PCX" plus a zero gives PCX, while
// "PCX2" gives all four characters and does not match PCX.
std::string UpToZero(const uint8_t* p, int n) {
  int k = 0;
  while (k < n && p[k] != 0) ++k;
  return std::string(reinterpret_cast<const char*>(p), k);
}

// Runs one test from position P and always puts the stream back there.
bool RunTest(platform::TStream& s, int64_t p, TBuiltinTest test) {
  if (!test) return false;
  s.SetPosition(p);
  bool r = false;
  try {
    r = test(s);
  } catch (...) {
    s.SetPosition(p);
    throw;
  }
  s.SetPosition(p);
  return r;
}

// Cheap signature comparisons come first, then the content tests in a fixed order; the first hit
// wins, so moving a test can change the answer for data that more than one accepts.
int DetectStream(platform::TStream& s, int64_t p) {
  // The size checks count what lies after P, so a picture embedded in a
  // larger stream is judged by its own bytes.
  const int64_t avail = s.Size() - p;
  uint8_t head[128] = {};
  s.SetPosition(p);
  s.Read(head, std::min<int64_t>(std::max<int64_t>(avail, 0), sizeof head));
  s.SetPosition(p);

  // Matches data that starts with these letters themselves. Usual JPEG files start with FF D8 and
  // are left to the signature test further down.
  if (avail > 12 && UpToZero(head, 5) == "JFIF") return ioJPEG;
  if (avail > 13 && std::memcmp(head, "GIF", 3) == 0) return ioGIF;
  if (avail > 12 && UpToZero(head, 5) == "PCX2") return ioPCX;
  if (avail > 4 && UpToZero(head, 4) == "PCX") return ioPCX;
  // 19778 is "BM" read low byte first: 66 + 77 * 256.
  if (avail > 14 && (head[0] | (head[1] << 8)) == 19778) return ioBMP;
  // PCX has no text signature, so this asks for a first byte of 10, a version up to 5 and more
  // data than the 128-byte header.
  if (avail > 128 && head[0] == 10 && head[1] <= 5) return ioPCX;
  if (avail > 12 && UpToZero(head, 5) == "TIFF") return ioTIFF;

  // Asked before TIFF because the HD Photo container has a TIFF-like layout.
  if (RunTest(s, p, kHdpTest)) return ioHDP;
  // Camera raw files are often TIFF inside. Such a file is not claimed here and goes on to the
  // later tests, the last of which is the camera raw test.
  if (RunTest(s, p, kTiffTest) && !RunTest(s, p, kRawInTiffTest)) return ioTIFF;
  if (avail > 8 && RunTest(s, p, kPngTest)) return ioPNG;
  // Built anew in each call, so it picks up the view hooks as they are at that moment.
  const std::pair<int, TBuiltinTest> middle[] = {
      {ioDICOM, kDicomTest},    {ioICO, kIcoTest},           {ioCUR, kCurTest},
      {ioTGA, kTgaTest},        {ioPXM, kPnmTest},           {ioJP2, kJp2Test},
      {ioJ2K, kJ2kTest},        {ioAVI, IsAVIStream},        {ioDCX, kDcxTest},
      {ioWMF, kWmfTest},        {ioEMF, kEmfTest},           {ioPSD, kPsdTest},
      {ioIEV, IsIEVStreamProc}, {ioLYR, IsLayersStreamProc}, {ioALL, IsLayersAndObjectsStreamProc},
  };
  for (const auto& [type, test] : middle)
    if (RunTest(s, p, test)) return type;
  if (RunTest(s, p, kJpegSignatureTest)) return ioJPEG;
  // The type is passed along, so one function can serve several entries. An exception ends the
  // search: FindStreamFormat turns it into ioUnknown.
  for (const auto& e : Registry()) {
    if (!e->ContentTest) continue;
    s.SetPosition(p);
    bool r = e->ContentTest(s, e->FileType);
    s.SetPosition(p);
    if (r) return e->FileType;
  }
  if (RunTest(s, p, kCameraRawTest)) return ioRAW;
  return ioUnknown;
}

bool PathIsFile(const std::string& name) {
  struct stat st;
  return !name.empty() && ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

// ---- Lookups

TIEFileFormatInfo* GetFileFormatInfo(int fileType) {
  for (const auto& e : Registry())
    if (e->FileType == fileType) return e.get();
  return nullptr;
}

std::string GetFormatExtension(int fileType, int index) {
  const TIEFileFormatInfo* e = GetFileFormatInfo(fileType);
  if (!e || index < 0) return {};
  size_t start = 0;
  for (int i = 0;; ++i) {
    // For "TIF;TIFF;FAX" and index 1 the first pass finds the separator at 3 and moves start to 4;
    // the second finds the one at 8 and returns 4 characters, TIFF.
    size_t end = e->Extensions.find(';', start);
    if (i == index)
      return e->Extensions.substr(start, end == std::string::npos ? end : end - start);
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}

// Counts up to the first empty item, so a format with an empty list, such as ioBMPRAW, has 0.
int GetFormatExtensionCount(int fileType) {
  int n = 0;
  while (!GetFormatExtension(fileType, n).empty()) ++n;
  return n;
}

TIEFileFormatInfo* FindFileFormatByExtension(const std::string& ext) {
  std::string e = platform::LowerCase(ext);
  if (!e.empty() && e[0] == '.') e.erase(0, 1);
  if (e.empty()) return nullptr;
  for (const auto& info : Registry()) {
    // Each entry's own list: a second entry with the same type id still
    // answers for its extensions.
    const std::string& list = info->Extensions;
    size_t start = 0;
    while (start <= list.size()) {
      size_t end = std::min(list.find(';', start), list.size());
      if (end > start && platform::LowerCase(list.substr(start, end - start)) == e)
        return info.get();
      // After the last item end equals the list's size, so start becomes size + 1 and the loop
      // ends.
      start = end + 1;
    }
  }
  return nullptr;
}

int FileTypeOfExtension(const std::string& name) {
  const TIEFileFormatInfo* e = FindFileFormatByExtension(platform::LowerCase(name));
  return e ? e->FileType : ioUnknown;
}

int FileFormatCount() {
  return static_cast<int>(Registry().size());
}

std::vector<std::string> GetReadableExtensions() {
  std::vector<std::string> out;
  for (const auto& e : Registry()) {
    if (!e->Reader) continue;
    for (int i = 0, n = GetFormatExtensionCount(e->FileType); i < n; ++i) {
      const std::string ext = "." + platform::LowerCase(GetFormatExtension(e->FileType, i));
      if (std::find(out.begin(), out.end(), ext) == out.end()) out.push_back(ext);
    }
  }
  return out;
}

TIEFileFormatInfo* FileFormatAt(int index) {
  auto& r = Registry();
  return index >= 0 && index < static_cast<int>(r.size()) ? r[index].get() : nullptr;
}

// ---- Registration

void RegisterFileFormat(std::unique_ptr<TIEFileFormatInfo> info) {
  if (info) Registry().push_back(std::move(info));
}

void UnregisterFileFormat(int fileType) {
  auto& r = Registry();
  for (auto it = r.begin(); it != r.end(); ++it)
    if ((*it)->FileType == fileType) {
      r.erase(it);
      return;
    }
}

void RegisterInternalFormats() {
  // Clears everything, formats added from outside included, so those must be registered after this
  // has run.
  FreeFileFormats();
  for (const InternalFormat& f : kInternalFormats) {
    if (!f.built) continue;
    auto info = std::make_unique<TIEFileFormatInfo>();
    info->FileType = f.type;
    info->Description = f.description;
    info->Extensions = f.extensions;
    info->Internal = true;
    info->DialogPages = f.dialogPages;
    info->Reader = f.canRead ? PlaceholderRead : nullptr;
    info->Writer = f.canWrite ? PlaceholderWrite : nullptr;
    info->ContentTest = PlaceholderTest;
    RegisterFileFormat(std::move(info));
  }
  // Must follow the loop: it replaces the table's fixed answer for GIF with what the current codec
  // pointers allow.
  UpdateGifCapabilities();
}

void FreeFileFormats() {
  Registry().clear();
}

void UpdateGifCapabilities() {
  TIEFileFormatInfo* gif = GetFileFormatInfo(ioGIF);
  if (!gif) return;
  gif->Reader = DefGifLzwDecompress ? PlaceholderRead : nullptr;
  gif->Writer = DefGifLzwCompress ? PlaceholderWrite : nullptr;
}

// ---- Detection

bool IsAVIStream(platform::TStream& stream) {
  int64_t p = stream.Position();
  uint8_t b[12] = {};
  int64_t got = stream.Read(b, sizeof b);
  stream.SetPosition(p);
  return got == 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "AVI ", 4) == 0;
}

// Lets no exception out: a failing read or test gives ioUnknown. The position returns to where it
// was, and a failure to do so leaves the result standing.
int FindStreamFormat(platform::TStream& stream) {
  int64_t p = 0;
  int result = ioUnknown;
  try {
    p = stream.Position();
    result = DetectStream(stream, p);
  } catch (...) {
    result = ioUnknown;
  }
  try {
    stream.SetPosition(p);
  } catch (...) {
  }
  return result;
}

int FindFileFormat(const std::string& fileName, bool verify) {
  if (!PathIsFile(fileName)) return ioUnknown;
  int content = ioUnknown;
  try {
    platform::TFileStream f(fileName, platform::fmOpenRead | platform::fmShareDenyWrite);
    content = FindStreamFormat(f);
  } catch (...) {
    content = ioUnknown;
  }
  const TIEFileFormatInfo* e =
      FindFileFormatByExtension(platform::LowerCase(platform::ExtractFileExt(fileName)));
  // A .nef file, for instance, whose content passes as plain TIFF is still reported as camera raw.
  if (e && e->FileType == ioRAW && content == ioTIFF) content = ioRAW;
  // For a format that is not internal the extension alone decides, whatever the content and verify
  // say.
  if (e && !e->Internal) return e->FileType;
  // PNG data named photo.jpg gives ioPNG here; with verify it falls through to the last line and
  // gives ioUnknown.
  if (!verify) return content;
  if (content == ioUnknown || !e) return ioUnknown;
  // For these two the extension picks the type, so a .cur file whose content passes as an icon is
  // reported as ioCUR.
  if (content == ioICO || content == ioCUR) return e->FileType;
  return e->FileType == content ? content : ioUnknown;
}

// ---- Start-up and exit

void InitializeImageIO() {
  IEFileExistsMethod = 0;
  // The codec pointers must be set before RegisterInternalFormats, whose last step reads the GIF
  // pair; with null pointers GIF would be registered without reader and writer.
  DefGifLzwDecompress = GifLzwDecompress;
  DefGifLzwCompress = GifLzwCompress;
  DefTiffLzwDecompress = TiffLzwDecompress;
  DefTiffLzwCompress = TiffLzwCompress;
  RegisterInternalFormats();
  IEAviInitialized = false;
  IEAcquireLogFile.clear();
  IEConvertColorFunction = ConvertColorRow;
  CMYKToRGBProc = CMYKToRGB;
  IEColorManagementEnabled = false;
  IEQuantizerMethod = -1;
  IEQuantizerNetParameter = -1;
  IEBufferedReadRelative = false;
  IECMYKThroughICC = true;
  IEMetafileRasterLimit = 8000;
  platform::SetMetafilePictureReader(ReadMetafilePicture);
}

std::vector<std::unique_ptr<TIEIOPlugin>>& IEIOPlugins() {
  static std::vector<std::unique_ptr<TIEIOPlugin>> list;
  return list;
}

void FinalizeImageIO() {
  FreeCMYKTransforms();
  // Each plug-in's format leaves the registry before its code is unloaded.
  for (auto& plugin : IEIOPlugins()) {
    UnregisterFileFormat(plugin->FileType);
    if (!(plugin->Options & iepoNoLock)) plugin->Lock.reset();
    // Pointers into the module's code become invalid here, which is why the registry entry goes
    // first.
    if (plugin->Module) dlclose(plugin->Module);
    plugin->Module = nullptr;
  }
  IEIOPlugins().clear();
  FreeFileFormats();
  platform::SetMetafilePictureReader(nullptr);
  IEAviInitialized = false;
}

// The input/output unit's place in the image library's shared start-up.
IE_STARTUP_UNIT(iessImageIO, InitializeImageIO, FinalizeImageIO);

}  // namespace imaging
