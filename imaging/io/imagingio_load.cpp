// TImagingIO: the load and save dispatchers, the steps every per-format load
// and save shares, and the parameters-only reads.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "imaging/core/ieutils_Bits.h"
#include "imaging/core/ieutils_Streams.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "platform/AtomicFile.h"
#include "platform/SysUtils.h"

namespace imaging {

namespace {

constexpr int kReadBufferSize = 8192;
constexpr uint16_t kReadMode = platform::fmOpenRead | platform::fmShareDenyWrite;

std::string LowerExt(const std::string& name) {
  return platform::LowerCase(platform::ExtractFileExt(name));
}

// Extensions whose saves the component's own per-format operations handle,
// in the order they are tried.
int FixedSaveType(const std::string& ext) {
  static const struct {
    const char* ext;
    int type;
  } kChain[] = {
      {".jpg", ioJPEG}, {".jpeg", ioJPEG}, {".jpe", ioJPEG},  {".jif", ioJPEG}, {".jp2", ioJP2},
      {".j2k", ioJ2K},  {".jpc", ioJ2K},   {".j2c", ioJ2K},   {".pcx", ioPCX},  {".dcx", ioDCX},
      {".gif", ioGIF},  {".tif", ioTIFF},  {".tiff", ioTIFF}, {".fax", ioTIFF}, {".g3f", ioTIFF},
      {".g3n", ioTIFF}, {".png", ioPNG},   {".bmp", ioBMP},   {".dib", ioBMP},  {".rle", ioBMP},
      {".tga", ioTGA},  {".targa", ioTGA}, {".vda", ioTGA},   {".icb", ioTGA},  {".vst", ioTGA},
      {".win", ioTGA},  {".pxm", ioPXM},   {".pbm", ioPXM},   {".pgm", ioPXM},  {".ppm", ioPXM},
      {".ico", ioICO},  {".wbmp", ioWBMP}, {".ps", ioPS},     {".eps", ioPS},   {".pdf", ioPDF},
      {".psd", ioPSD},  {".hdp", ioHDP},   {".wdp", ioHDP},
  };
  for (const auto& c : kChain)
    if (ext == c.ext) return c.type;
  return ioUnknown;
}

bool IsFixedStreamSaveType(int type) {
  switch (type) {
    case ioTIFF:
    case ioGIF:
    case ioJPEG:
    case ioPCX:
    case ioBMP:
    case ioICO:
    case ioPNG:
    case ioTGA:
    case ioPXM:
    case ioJP2:
    case ioJ2K:
    case ioWBMP:
    case ioPS:
    case ioPDF:
    case ioDCX:
    case ioPSD:
    case ioHDP:
      return true;
    default:
      return false;
  }
}

// A format added to the registry, whose functions the component calls. The
// library's own entries carry placeholders that read and write nothing, so a
// load or save that reaches one of them would report success for nothing.
bool CanRead(const TIEFileFormatInfo* e) {
  return e && !e->Internal && e->Reader;
}
bool CanWrite(const TIEFileFormatInfo* e) {
  return e && !e->Internal && e->Writer;
}

std::string FullName(const std::string& fileName) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(fileName, ec);
  return ec ? fileName : full.string();
}

// The message of a save whose file was made but could not take all of the
// picture (a full disk, a file size limit), in the words of one that cannot
// make its file.
platform::EWriteError CannotWrite(const std::string& fileName, int error) {
  return platform::EWriteError(platform::Format("Cannot write file \"%s\". %s",
                                                FullName(fileName).c_str(), std::strerror(error)));
}

}  // namespace

// ---- Loading by file name

void TImagingIO::LoadFromFile(const std::string& fileName) {
  if (HandOff([=, this] { LoadFromFile(fileName); })) return;
  if (!target_) return;
  if (fileName.empty()) {
    Aborting = true;
    DoFinishWork();
    return;
  }
  if (URLKind(fileName) != 0) {
    LoadFromURL(fileName);
    return;
  }
  const std::string ext = LowerExt(fileName);
  if (ext == ".avi") {
    LoadAVIFileFrame(fileName);
    return;
  }
  const TIEFileFormatInfo* info = FindFileFormatByExtension(ext);
  if (!info) {
    Aborting = true;
    DoFinishWork();
    return;
  }
  if (info->Internal && LoadInternalFile(info->FileType, fileName)) return;
  RegistryLoadFile(fileName, *info);
}

void TImagingIO::RegistryLoadFile(const std::string& fileName, const TIEFileFormatInfo& info) {
  TIOParamsVals& p = *params_;
  p.FileName.clear();
  p.FileType = ioUnknown;
  p.ResetInfo();
  if (!CanRead(&info)) {
    Aborting = true;
    DoFinishWork();
    return;
  }
  Aborting = true;
  if (!target_) return;
  TIEWideFileStream file(fileName, kReadMode);
  Aborting = false;
  TIEProgressRecord progress = MakeProgress();
  p.FileName = fileName;
  p.FileType = info.FileType;
  try {
    info.Reader(file, target_, p, progress, false);
  } catch (...) {
    Aborting = true;
  }
  if (!Aborting) {
    if (AutoAdjustDPI) AdjustDPI();
    UpdateViewDPI();
  }
  UpdateAttached();
  DoFinishWork();
}

void TImagingIO::LoadFromFileAuto(const std::string& fileName) {
  if (HandOff([=, this] { LoadFromFileAuto(fileName); })) return;
  int type = FindFileFormat(fileName, false);
  if (type != ioUnknown)
    LoadFromFileFormat(fileName, type);
  else
    LoadFromFile(fileName);
}

void TImagingIO::LoadFromFileFormat(const std::string& fileName, int fileType) {
  if (HandOff([=, this] { LoadFromFileFormat(fileName, fileType); })) return;
  // AVI has no registry entry, yet content detection names it (so
  // LoadFromFileAuto brings an AVI here whatever its name): it is read as
  // LoadFromFile reads an ".avi", rather than left unread with nothing said.
  if (fileType == ioAVI) {
    if (target_) LoadAVIFileFrame(fileName);
    return;
  }
  const TIEFileFormatInfo* info = GetFileFormatInfo(fileType);
  if (!info) return;
  if (info->Internal) {
    if (!LoadInternalFile(fileType, fileName)) LoadFromFile(fileName);
    return;
  }
  TIOParamsVals& p = *params_;
  p.ResetInfo();
  p.FileName.clear();
  p.FileType = ioUnknown;
  if (!info->Reader) {
    Aborting = true;
    DoFinishWork();
    return;
  }
  Aborting = true;
  if (!target_) {
    DoFinishWork();
    return;
  }
  try {
    TIEWideFileStream file(fileName, kReadMode);
    Aborting = false;
    TIEProgressRecord progress = MakeProgress();
    p.FileName = fileName;
    p.FileType = info->FileType;
    info->Reader(file, target_, p, progress, false);
    if (AutoAdjustDPI) AdjustDPI();
    UpdateViewDPI();
    UpdateAttached();
  } catch (...) {
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}

// ---- Loading from streams and buffers

void TImagingIO::LoadFromStream(platform::TStream& stream) {
  if (HandOff([=, this, s = &stream] { LoadFromStream(*s); })) return;
  const int64_t pos = stream.Position();
  const int type = FindStreamFormat(stream);
  if (type == ioAVI || !GetFileFormatInfo(type)) return;
  stream.SetPosition(pos);
  LoadFromStreamFormat(stream, type);
}

void TImagingIO::LoadFromStreamFormat(platform::TStream& stream, int fileType) {
  if (HandOff([=, this, s = &stream] { LoadFromStreamFormat(*s, fileType); })) return;
  if (fileType == ioUnknown) {
    LoadFromStream(stream);
    return;
  }
  const TIEFileFormatInfo* info = GetFileFormatInfo(fileType);
  if (!info) return;
  if (info->Internal) {
    LoadInternalStream(fileType, stream);
    return;
  }
  TIOParamsVals& p = *params_;
  p.ResetInfo();
  p.FileName.clear();
  p.FileType = ioUnknown;
  if (!info->Reader) {
    Aborting = true;
    DoFinishWork();
    return;
  }
  Aborting = false;
  if (!target_) {
    DoFinishWork();
    return;
  }
  try {
    TIEProgressRecord progress = MakeProgress();
    p.FileType = info->FileType;
    info->Reader(stream, target_, p, progress, false);
    if (AutoAdjustDPI) AdjustDPI();
    UpdateViewDPI();
    UpdateAttached();
  } catch (...) {
    Aborting = true;
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}

void TImagingIO::LoadFromBuffer(const void* buffer, int64_t size, int fileType) {
  if (HandOff([=, this] { LoadFromBuffer(buffer, size, fileType); })) return;
  if (!buffer || size <= 0) {
    Aborting = true;
    return;
  }
  platform::TReadOnlyMemoryStream stream(buffer, size);
  if (fileType != ioUnknown)
    LoadFromStreamFormat(stream, fileType);
  else
    LoadFromStream(stream);
}

// ---- Saving

void TImagingIO::SaveToFile(const std::string& fileName) {
  if (HandOff([=, this] { SaveToFile(fileName); })) return;
  if (fileName.empty()) return;
  const std::string ext = LowerExt(fileName);
  const int fixed = FixedSaveType(ext);
  if (fixed != ioUnknown && SaveInternalFile(fixed, fileName)) return;
  // What no operation of ours writes and no added format can write is
  // refused: the library's own entries only mark capabilities, so writing
  // through their placeholder would leave an empty file and report success.
  const TIEFileFormatInfo* info = FindFileFormatByExtension(ext);
  if (!CanWrite(info)) {
    Aborting = true;
    return;
  }
  TIEWriteFunction writer = info->Writer;
  SaveFrameFile(fileName, info->FileType, true,
                [this, writer](platform::TStream& s, TIEProgressRecord& progress) {
                  writer(s, target_, *params_, progress);
                });
}

void TImagingIO::SaveToStream(platform::TStream& stream, int fileType) {
  if (HandOff([=, this, s = &stream] { SaveToStream(*s, fileType); })) return;
  if (IsFixedStreamSaveType(fileType) && SaveInternalStream(fileType, stream)) return;
  const TIEFileFormatInfo* info = GetFileFormatInfo(fileType);
  if (!CanWrite(info)) {
    Aborting = true;
    return;
  }
  TIEWriteFunction writer = info->Writer;
  SaveFrameStream(stream, info->FileType, true,
                  [this, writer](platform::TStream& s, TIEProgressRecord& progress) {
                    writer(s, target_, *params_, progress);
                  });
}

// ---- The shared load and save steps

void TImagingIO::LoadFrameStream(platform::TStream& stream, int fileType, bool buffered,
                                 const TReadStep& read, bool resolution) {
  Aborting = false;
  if (!CheckTargetBitmap()) return;
  TIOParamsVals& p = *params_;
  try {
    p.ResetInfo();
    TIEProgressRecord progress = MakeProgress();
    target_->RemoveAlphaChannel(false, platform::clWhite);
    if (buffered) {
      TIEBufferedReadStream reader(stream, IEBufferedReadRelative, kReadBufferSize);
      read(reader, progress);
    } else {
      read(stream, progress);
    }
    if (resolution) {
      ApplyDefaultDPI();
      if (AutoAdjustDPI) AdjustDPI();
    }
    p.FileName.clear();
    p.FileType = fileType;
    if (resolution) UpdateViewDPI();
    UpdateAttached();
  } catch (...) {
    // A load that raised did not load.
    Aborting = true;
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}

void TImagingIO::LoadFrameFile(const std::string& fileName, int fileType, bool buffered,
                               const TReadStep& read, bool resolution) {
  Aborting = true;
  if (!CheckTargetBitmap()) return;
  TIOParamsVals& p = *params_;
  try {
    p.ResetInfo();
    TIEWideFileStream file(fileName, kReadMode);
    Aborting = false;
    TIEProgressRecord progress = MakeProgress();
    target_->RemoveAlphaChannel(false, platform::clWhite);
    if (buffered) {
      TIEBufferedReadStream reader(file, IEBufferedReadRelative, kReadBufferSize);
      read(reader, progress);
    } else {
      read(file, progress);
    }
    if (resolution) {
      ApplyDefaultDPI();
      if (AutoAdjustDPI) AdjustDPI();
    }
    p.FileName = fileName;
    p.FileType = fileType;
    if (resolution) UpdateViewDPI();
    UpdateAttached();
  } catch (...) {
    // A load that raised did not load.
    Aborting = true;
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}

// ---- Vector objects and layers, read by the views

void TImagingIO::LoadFromFileVectorsLayers(const std::string& fileName, int fileType) {
  if (HandOff([=, this] { LoadFromFileVectorsLayers(fileName, fileType); })) return;
  Aborting = true;
  if (!CheckTargetBitmap()) return;
  TIOParamsVals& p = *params_;
  try {
    p.ResetInfo();
    TIEWideFileStream file(fileName, kReadMode);
    // Without the views linked in, nothing here can read these files.
    Aborting =
        !LoadViewStreamProc || !LoadViewStreamProc(file, fileType, view_, target_, Background());
    if (!Aborting) {
      p.FileName = fileName;
      p.FileType = fileType;
      p.Width = p.OriginalWidth = target_->Width();
      p.Height = p.OriginalHeight = target_->Height();
      UpdateAttached();
    }
  } catch (...) {
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}

void TImagingIO::LoadFromStreamVectorsLayers(platform::TStream& stream, int fileType) {
  if (HandOff([=, this, s = &stream] { LoadFromStreamVectorsLayers(*s, fileType); })) return;
  // Only a view of the right class takes a stream: there is no flat
  // picture to give back for one.
  try {
    Aborting =
        !LoadViewStreamProc || !LoadViewStreamProc(stream, fileType, view_, nullptr, Background());
  } catch (...) {
    Aborting = true;
    DoFinishWork();
    throw;
  }
  if (!Aborting) params_->FileType = fileType;
  DoFinishWork();
}

void TImagingIO::SaveFrameStream(platform::TStream& stream, int fileType, bool convertTo24,
                                 const TWriteStep& write) {
  Aborting = false;
  if (!CheckTargetBitmap()) return;
  try {
    if (convertTo24) ConvertTargetTo24();
    TIEProgressRecord progress = MakeProgress();
    params_->FileType = fileType;
    write(stream, progress);
  } catch (...) {
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}

void TImagingIO::SaveFrameFile(const std::string& fileName, int fileType, bool convertTo24,
                               const TWriteStep& write) {
  Aborting = true;
  if (!CheckTargetBitmap()) return;
  try {
    if (convertTo24) ConvertTargetTo24();
    // Written beside the file and put in its place once complete, so a failed
    // save never leaves a damaged file under the real name; its messages name
    // the file in full.
    platform::TAtomicFileStream file(FullName(fileName));
    Aborting = false;
    TIEProgressRecord progress = MakeProgress();
    params_->FileName = fileName;
    params_->FileType = fileType;
    try {
      write(file, progress);
    } catch (const std::exception&) {
      if (file.Error() != 0) throw CannotWrite(fileName, file.Error());
      throw;
    }
    // A file that could not take the whole picture is no saved picture,
    // whether the writer raised or gave up.
    if (file.Error() != 0) throw CannotWrite(fileName, file.Error());
    params_->FileName = fileName;
    params_->FileType = fileType;
    if (!Aborting) file.Commit();
  } catch (...) {
    Aborting = true;
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}

// ---- Parameters only

void TImagingIO::ParamsFromStreamWith(platform::TStream& stream, int fileType) {
  TIOParamsVals& p = *params_;
  TIEProgressRecord progress;
  progress.AbortFlag = Aborting.Get();
  TIEBufferedReadStream reader(stream, IEBufferedReadRelative, kReadBufferSize);
  Aborting = false;
  const TIEFileFormatInfo* info = GetFileFormatInfo(fileType);
  if (info && info->Internal) {
    // A format of ours without its parameters reader cannot answer.
    if (!ParamsInternal(fileType, reader)) Aborting = true;
  } else if (CanRead(info)) {
    info->Reader(reader, target_, p, progress, true);
  } else {
    Aborting = true;
  }
}

void TImagingIO::ParamsFromFileFormat(const std::string& fileName, int fileType) {
  if (!IsInsideIOThread()) WaitThreads(false);
  TIOParamsVals& p = *params_;
  p.FileType = fileType;
  paramsFailure_.clear();
  try {
    p.ResetInfo();
    Aborting = true;
    TIEWideFileStream file(fileName, kReadMode);
    ParamsFromStreamWith(file, fileType);
  } catch (const std::exception& e) {
    paramsFailure_ = e.what();
    p.FileType = ioUnknown;
  } catch (...) {
    p.FileType = ioUnknown;
  }
  if (Aborting) p.FileType = ioUnknown;
  p.FileName = fileName;
  DoFinishWork();
}

void TImagingIO::ParamsFromStreamFormat(platform::TStream& stream, int fileType) {
  if (!IsInsideIOThread()) WaitThreads(false);
  TIOParamsVals& p = *params_;
  p.FileType = fileType;
  paramsFailure_.clear();
  try {
    p.ResetInfo();
    Aborting = true;
    ParamsFromStreamWith(stream, fileType);
  } catch (const std::exception& e) {
    paramsFailure_ = e.what();
    p.FileType = ioUnknown;
  } catch (...) {
    p.FileType = ioUnknown;
  }
  if (Aborting) p.FileType = ioUnknown;
  DoFinishWork();
}

void TImagingIO::ParamsFromFile(const std::string& fileName) {
  try {
    ParamsFromFileFormat(fileName, FindFileFormat(fileName, true));
  } catch (...) {
    params_->FileType = ioUnknown;
  }
}

void TImagingIO::ParamsFromStream(platform::TStream& stream) {
  try {
    ParamsFromStreamFormat(stream, FindStreamFormat(stream));
  } catch (...) {
    params_->FileType = ioUnknown;
  }
}

void TImagingIO::ParamsFromBuffer(const void* buffer, int64_t size, int fileType) {
  if (!buffer || size <= 0) {
    Aborting = true;
    return;
  }
  platform::TReadOnlyMemoryStream stream(buffer, size);
  if (fileType != ioUnknown)
    ParamsFromStreamFormat(stream, fileType);
  else
    ParamsFromStream(stream);
}

}  // namespace imaging
