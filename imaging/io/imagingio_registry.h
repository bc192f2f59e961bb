// The process-wide list of file formats, detection by extension and by
// content, and the start-up and exit of the input/output unit.
#pragma once

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "imaging/core/iequantizer.h"
#include "imaging/io/imagingio_contract.h"
#include "platform/Metafile.h"

namespace imaging {

// File-format type ids; 0 is none. 15 (AVI) has no registry entry.
enum : int {
  ioUnknown = 0,
  ioTIFF = 1,
  ioGIF = 2,
  ioJPEG = 3,
  ioPCX = 4,
  ioBMP = 5,
  ioICO = 6,
  ioCUR = 7,
  ioPNG = 8,
  ioWMF = 9,
  ioEMF = 10,
  ioTGA = 11,
  ioPXM = 12,
  ioJP2 = 13,
  ioJ2K = 14,
  ioAVI = 15,
  ioWBMP = 16,
  ioPS = 17,
  ioPDF = 18,
  ioDCX = 19,
  ioRAW = 20,
  ioBMPRAW = 21,
  ioPSD = 24,
  ioIEV = 25,
  ioLYR = 26,
  ioALL = 27,
  ioDICOM = 28,
  ioHDP = 29,
};

struct TIEFileFormatInfo {
  int32_t FileType = ioUnknown;
  std::string Description;
  std::string Extensions;  // upper case, no dots, ";"-separated
  // The library's own formats are run through the component's per-format
  // operations; their three functions only mark what the format can do.
  bool Internal = false;
  uint16_t DialogPages = 0;
  TIEReadFunction Reader = nullptr;
  TIEWriteFunction Writer = nullptr;
  TIETryFunction ContentTest = nullptr;
};

// ---- Lookups (never raise) ----
TIEFileFormatInfo* GetFileFormatInfo(int fileType);
TIEFileFormatInfo* FindFileFormatByExtension(const std::string& ext);
int GetFormatExtensionCount(int fileType);
std::string GetFormatExtension(int fileType, int index);
int FileTypeOfExtension(const std::string& name);
int FileFormatCount();
// The extensions of every registered format that can be read, lower case
// with their dot (".jpg"), in registry order without repeats.
std::vector<std::string> GetReadableExtensions();
TIEFileFormatInfo* FileFormatAt(int index);

// ---- Registration ----
// Appends the entry; the registry owns it from then on.
void RegisterFileFormat(std::unique_ptr<TIEFileFormatInfo> info);
void UnregisterFileFormat(int fileType);
void RegisterInternalFormats();
void FreeFileFormats();
void UpdateGifCapabilities();

// ---- Detection ----
int FindStreamFormat(platform::TStream& stream);
bool IsAVIStream(platform::TStream& stream);
int FindFileFormat(const std::string& fileName, bool verify);

// ---- Format plug-ins ----
// A format library that registered a type id: its module (from dlopen), the
// type it registered, its lock and its option flags. The exit releases each
// one; nothing in the program adds any, so the list stays empty there.
enum : uint32_t {
  iepoNoLock = 1,  // the plug-in has no lock of its own
};
struct TIEIOPlugin {
  void* Module = nullptr;
  int FileType = ioUnknown;
  std::unique_ptr<std::mutex> Lock;
  uint32_t Options = 0;
};
std::vector<std::unique_ptr<TIEIOPlugin>>& IEIOPlugins();

// ---- Start-up and exit (run by the image library's shared start-up) ----
void InitializeImageIO();
void FinalizeImageIO();

// Reads a JPEG or PNG file that a metafile's bitmap holds through this
// library's readers: the metafile players' reader of such pictures, which
// InitializeImageIO sets (platform::SetMetafilePictureReader).
QImage ReadMetafilePicture(platform::TMetafilePicture kind, const uint8_t* data, size_t size,
                           const std::function<void(int width, int height)>& accept);

// ---- Process-wide codec pointers and settings ----
using TGifLzwDecompressFunc = bool (*)(platform::TStream& stream, int height, int width,
                                       bool interlaced, uint8_t* buffer);
using TGifLzwCompressFunc = void (*)(platform::TStream& stream, int height, int width,
                                     int bitsPerPixel, const uint8_t* buffer, bool interlaced);
// The TIFF LZW codec's shape (imaging/formats/tiflzw.h): the decoder is
// bounded by the data's length, the encoder reports short writes.
using TTiffLzwDecompressFunc = uint8_t* (*)(const uint8_t* data, int64_t dataLength, int rowLength,
                                            void*& state, int fillOrder);
using TTiffLzwCompressFunc = void (*)(const uint8_t* data, int length, platform::TStream& stream,
                                      void*& state, bool& failed);

extern TGifLzwDecompressFunc DefGifLzwDecompress;
extern TGifLzwCompressFunc DefGifLzwCompress;
extern TTiffLzwDecompressFunc DefTiffLzwDecompress;
extern TTiffLzwCompressFunc DefTiffLzwCompress;

extern bool IEColorManagementEnabled;  // apply embedded ICC profiles when true
extern bool IECMYKThroughICC;          // CMYK conversions through the built-in profile
extern int IEFileExistsMethod;
extern bool IEBufferedReadRelative;  // relative positions of the buffered readers
extern int IEMetafileRasterLimit;
extern bool IEAviInitialized;
extern std::string IEAcquireLogFile;

}  // namespace imaging
