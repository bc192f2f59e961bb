// TImagingIO: the per-format loads and saves of TGA, PCX, DCX, PNM, WBMP, ICO
// and CUR, headerless raw pixels, and the PCX stream headers.
#include <array>
#include <cstring>
#include <vector>

#include "imaging/core/ieutils_Streams.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/ietgafil.h"
#include "imaging/formats/pcxfilter.h"
#include "imaging/io/imagingio.h"

namespace imaging {

namespace {

// Gives null for a picture without an alpha channel, and the TGA writer receives that null as it
// is.
TIEBitmap* AlphaOf(TIEBitmap* b) {
  return b->HasAlphaChannel() ? b->GetAlphaChannel() : nullptr;
}

}  // namespace

// ---- TGA

void TImagingIO::LoadFromFileTGA(const std::string& fileName) {
  // When HandOff takes the call it returns true and nothing more may happen here; the handed-over
  // lambda makes the same call again later. Otherwise the load runs right below. The lambda holds
  // its own copy of the file name, so the caller's string need not outlive this call. The other
  // loads and saves begin the same way.
  if (HandOff([=, this] { LoadFromFileTGA(fileName); })) return;
  LoadFrameFile(fileName, ioTGA, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    ReadTgaStream(s, target_, *params_, progress, false, false);
  });
}

void TImagingIO::LoadFromStreamTGA(platform::TStream& stream) {
  // The stream goes in by address, since a copy capture would try to duplicate the stream object.
  // The caller therefore has to keep it alive until the handed-over load has finished.
  if (HandOff([=, this, s = &stream] { LoadFromStreamTGA(*s); })) return;
  LoadFrameStream(stream, ioTGA, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    ReadTgaStream(s, target_, *params_, progress, false, false);
  });
}

void TImagingIO::SaveToFileTGA(const std::string& fileName) {
  if (HandOff([=, this] { SaveToFileTGA(fileName); })) return;
  SaveFrameFile(fileName, ioTGA, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    // The alpha channel is looked up inside the lambda, when the writer is about to run, so it
    // belongs to the target as it is at that moment.
    WriteTgaStream(s, target_, *params_, progress, AlphaOf(target_));
  });
}

void TImagingIO::SaveToStreamTGA(platform::TStream& stream) {
  if (HandOff([=, this, s = &stream] { SaveToStreamTGA(*s); })) return;
  SaveFrameStream(stream, ioTGA, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    WriteTgaStream(s, target_, *params_, progress, AlphaOf(target_));
  });
}

// ---- PCX

void TImagingIO::LoadFromFilePCX(const std::string& fileName) {
  if (HandOff([=, this] { LoadFromFilePCX(fileName); })) return;
  LoadFrameFile(fileName, ioPCX, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    // The reader is told how many bytes it may use: whatever is left from the current position to
    // the end of the file.
    ReadPcxStream(s, target_, *params_, s.Size() - s.Position(), progress, false);
  });
}

void TImagingIO::LoadFromStreamPCX(platform::TStream& stream) {
  if (HandOff([=, this, s = &stream] { LoadFromStreamPCX(*s); })) return;
  LoadFrameStream(stream, ioPCX, false, [this](platform::TStream& s, TIEProgressRecord& progress) {
    // Without stream headers nothing marks where the picture ends, so it is taken to fill the rest
    // of the stream.
    if (!StreamHeaders) {
      ReadPcxStream(s, target_, *params_, s.Size() - s.Position(), progress, false);
      return;
    }
    // "PCX2", zero, length, then the picture; or the older "PCX" and a zero
    // byte right before the picture, which runs to the end.
    const int64_t start = s.Position();
    // Zeroed first, so that a stream shorter than 12 bytes leaves zeros rather than random bytes
    // in the tail; an empty one then fails the signature test below.
    uint8_t h[12] = {};
    s.Read(h, 12);
    // Only the three letters that both header forms share are compared; the fourth byte then tells
    // the forms apart.
    if (std::memcmp(h, "PCX", 3) != 0) {
      progress.Abort();
      return;
    }
    if (h[3] == '2') {
      // The length is stored low byte first: the bytes 0x10, 0x27, 0, 0 give 0x2710, which is
      // 10000.
      const uint32_t length =
          uint32_t(h[8]) | uint32_t(h[9]) << 8 | uint32_t(h[10]) << 16 | uint32_t(h[11]) << 24;
      ReadPcxStream(s, target_, *params_, length, progress, false);
      // Moves to the end of the block wherever the reader stopped, so that data stored after the
      // picture can be read next. With a start of 100 and a length of 5000 that is 5112.
      s.SetPosition(start + 12 + length);
    } else {
      // The older header is 4 bytes long, so the 12-byte read has already taken up to 8 bytes of
      // the picture; step back to its first byte.
      s.SetPosition(start + 4);
      ReadPcxStream(s, target_, *params_, s.Size() - s.Position(), progress, false);
    }
  });
}

void TImagingIO::SaveToFilePCX(const std::string& fileName) {
  if (HandOff([=, this] { SaveToFilePCX(fileName); })) return;
  SaveFrameFile(fileName, ioPCX, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    WritePcxStream(s, target_, *params_, progress);
  });
}

// With StreamHeaders set, the picture's length is known only after it has been written, so the
// header goes out twice: first to hold its place, then with the length filled in. This needs a
// stream that can seek backwards.
void TImagingIO::SaveToStreamPCX(platform::TStream& stream) {
  if (HandOff([=, this, s = &stream] { SaveToStreamPCX(*s); })) return;
  SaveFrameStream(stream, ioPCX, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    if (!StreamHeaders) {
      WritePcxStream(s, target_, *params_, progress);
      return;
    }
    // The stream may already hold other data, so the header's place is remembered instead of
    // assumed to be 0.
    const int64_t start = s.Position();
    // The remaining eight bytes start as zero; bytes 4 to 7 stay so, and bytes 8 to 11 receive the
    // length later.
    uint8_t h[12] = {'P', 'C', 'X', '2'};
    WriteChecked(s, *Aborting.Get(), h, 12);
    WritePcxStream(s, target_, *params_, progress);
    // An aborted save keeps the zero length in its header, and the position stays where the
    // writing stopped.
    if (Aborting) return;
    const int64_t end = s.Position();
    // The 12 header bytes are not counted, as the load adds them itself: a start of 100 and an end
    // of 5112 give 5000.
    const uint32_t length = static_cast<uint32_t>(end - start - 12);
    // Low byte first, the order in which LoadFromStreamPCX puts the length together; change both
    // or neither.
    for (int i = 0; i < 4; ++i) h[8 + i] = static_cast<uint8_t>(length >> (8 * i));
    s.SetPosition(start);
    WriteChecked(s, *Aborting.Get(), h, 12);
    // Back behind the picture, or the next write to the stream would overwrite its beginning.
    s.SetPosition(end);
  });
}

// ---- DCX

void TImagingIO::LoadFromFileDCX(const std::string& fileName) {
  if (HandOff([=, this] { LoadFromFileDCX(fileName); })) return;
  LoadFrameFile(fileName, ioDCX, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    ReadDcxStream(s, target_, *params_, progress, false);
  });
}

void TImagingIO::LoadFromStreamDCX(platform::TStream& stream) {
  if (HandOff([=, this, s = &stream] { LoadFromStreamDCX(*s); })) return;
  LoadFrameStream(stream, ioDCX, false, [this](platform::TStream& s, TIEProgressRecord& progress) {
    ReadDcxStream(s, target_, *params_, progress, false);
  });
}

void TImagingIO::SaveToFileDCX(const std::string& fileName) {
  if (HandOff([=, this] { SaveToFileDCX(fileName); })) return;
  SaveFrameFile(fileName, ioDCX, false, [this](platform::TStream& s, TIEProgressRecord& progress) {
    WriteDcxStream(s, target_, *params_, progress);
  });
}

void TImagingIO::SaveToStreamDCX(platform::TStream& stream) {
  if (HandOff([=, this, s = &stream] { SaveToStreamDCX(*s); })) return;
  SaveFrameStream(stream, ioDCX, false, [this](platform::TStream& s, TIEProgressRecord& progress) {
    // Empties the stream before writing, so whatever it held is gone and the file starts at
    // position 0. Unlike the PCX save, this one cannot add a picture behind other data.
    s.SetSize(0);
    WriteDcxStream(s, target_, *params_, progress);
  });
}

// ---- PNM

void TImagingIO::LoadFromFilePNM(const std::string& fileName) {
  if (HandOff([=, this] { LoadFromFilePNM(fileName); })) return;
  // The PNM methods go by the type id ioPXM, which has to match the registry's id for the format.
  LoadFrameFile(fileName, ioPXM, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    ReadPnmStream(s, target_, *params_, progress, false);
  });
}

void TImagingIO::LoadFromStreamPNM(platform::TStream& stream) {
  if (HandOff([=, this, s = &stream] { LoadFromStreamPNM(*s); })) return;
  LoadFrameStream(stream, ioPXM, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    ReadPnmStream(s, target_, *params_, progress, false);
  });
}

void TImagingIO::SaveToFilePNM(const std::string& fileName) {
  if (HandOff([=, this] { SaveToFilePNM(fileName); })) return;
  SaveFrameFile(fileName, ioPXM, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    WritePnmStream(s, target_, *params_, progress);
  });
}

void TImagingIO::SaveToStreamPNM(platform::TStream& stream) {
  // As with the loads, the stream is held by address and must stay alive until a handed-over save
  // is done.
  if (HandOff([=, this, s = &stream] { SaveToStreamPNM(*s); })) return;
  SaveFrameStream(stream, ioPXM, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    WritePnmStream(s, target_, *params_, progress);
  });
}

// ---- WBMP

void TImagingIO::LoadFromFileWBMP(const std::string& fileName) {
  if (HandOff([=, this] { LoadFromFileWBMP(fileName); })) return;
  LoadFrameFile(fileName, ioWBMP, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    ReadWbmpStream(s, target_, *params_, progress, false);
  });
}

void TImagingIO::LoadFromStreamWBMP(platform::TStream& stream) {
  if (HandOff([=, this, s = &stream] { LoadFromStreamWBMP(*s); })) return;
  LoadFrameStream(stream, ioWBMP, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    ReadWbmpStream(s, target_, *params_, progress, false);
  });
}

void TImagingIO::SaveToFileWBMP(const std::string& fileName) {
  if (HandOff([=, this] { SaveToFileWBMP(fileName); })) return;
  SaveFrameFile(fileName, ioWBMP, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    // The target and Params are read when the lambda runs, not when the save is asked for, so a
    // change made before a handed-over save starts goes into the file.
    WriteWbmpStream(s, target_, *params_, progress);
  });
}

void TImagingIO::SaveToStreamWBMP(platform::TStream& stream) {
  if (HandOff([=, this, s = &stream] { SaveToStreamWBMP(*s); })) return;
  SaveFrameStream(stream, ioWBMP, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    WriteWbmpStream(s, target_, *params_, progress);
  });
}

// ---- ICO and CUR

void TImagingIO::LoadFromFileICO(const std::string& fileName) {
  if (HandOff([=, this] { LoadFromFileICO(fileName); })) return;
  LoadFrameFile(fileName, ioICO, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    ReadIcoStream(s, target_, *params_, false, progress, false);
  });
}

void TImagingIO::LoadFromStreamICO(platform::TStream& stream) {
  if (HandOff([=, this, s = &stream] { LoadFromStreamICO(*s); })) return;
  LoadFrameStream(stream, ioICO, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    ReadIcoStream(s, target_, *params_, false, progress, false);
  });
}

void TImagingIO::LoadFromFileCUR(const std::string& fileName) {
  if (HandOff([=, this] { LoadFromFileCUR(fileName); })) return;
  LoadFrameFile(fileName, ioCUR, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    // The cursor loads differ from the icon loads only in the type id and the reader they call.
    ReadCurStream(s, target_, *params_, false, progress, false);
  });
}

void TImagingIO::LoadFromStreamCUR(platform::TStream& stream) {
  if (HandOff([=, this, s = &stream] { LoadFromStreamCUR(*s); })) return;
  LoadFrameStream(stream, ioCUR, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    ReadCurStream(s, target_, *params_, false, progress, false);
  });
}

// Shared by both icon saves, so that file and stream get the same images. It turns the fixed
// 16-slot tables of Params into the two lists the writer takes.
void TImagingIO::WriteIcoSizes(platform::TStream& stream, TIEProgressRecord& progress) {
  // The leading sizes whose width is above 0, with their bit counts.
  std::vector<std::array<int, 2>> sizes;
  // Filled in step with the sizes, so that entry i of one list always belongs to entry i of the
  // other.
  std::vector<int> bits;
  // The first width of 0 or less ends the list, even if later slots are filled: widths of 32, 16,
  // 0 and 48 give two images, and 48 is not reached. Testing i first keeps the loop from reading
  // past slot 15. If the very first width is 0, the writer gets two empty lists.
  for (int i = 0; i < 16 && params_->IcoSizes[i][0] > 0; ++i) {
    sizes.push_back(params_->IcoSizes[i]);
    bits.push_back(params_->IcoBitCounts[i]);
  }
  WriteIcoStream(stream, target_, *params_, progress, sizes, bits);
}

void TImagingIO::SaveToFileICO(const std::string& fileName) {
  if (HandOff([=, this] { SaveToFileICO(fileName); })) return;
  SaveFrameFile(fileName, ioICO, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    WriteIcoSizes(s, progress);
  });
}

void TImagingIO::SaveToStreamICO(platform::TStream& stream) {
  if (HandOff([=, this, s = &stream] { SaveToStreamICO(*s); })) return;
  SaveFrameStream(stream, ioICO, true, [this](platform::TStream& s, TIEProgressRecord& progress) {
    WriteIcoSizes(s, progress);
  });
}

// ---- Headerless raw pixels: the target's size and pixel format are set first

void TImagingIO::LoadFromFileRawBitmap(const std::string& fileName) {
  if (HandOff([=, this] { LoadFromFileRawBitmap(fileName); })) return;
  // The bytes do not tell their own shape: 300 unpadded bytes fit 10 by 10 pixels at 24 bits as
  // well as 20 by 15 at 8 bits. That is why the target must be set up before this call, and before
  // a handed-over load starts.
  LoadFrameFile(fileName, ioBMPRAW, false,
                [this](platform::TStream& s, TIEProgressRecord& progress) {
                  ReadRawPixelStream(s, target_, *params_, progress);
                });
}

void TImagingIO::LoadFromStreamRawBitmap(platform::TStream& stream) {
  if (HandOff([=, this, s = &stream] { LoadFromStreamRawBitmap(*s); })) return;
  LoadFrameStream(stream, ioBMPRAW, false,
                  [this](platform::TStream& s, TIEProgressRecord& progress) {
                    // Reading starts at the stream's current position as LoadFrameStream hands it
                    // on; no signature is looked for here.
                    ReadRawPixelStream(s, target_, *params_, progress);
                  });
}

}  // namespace imaging
