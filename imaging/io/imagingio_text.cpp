// TImagingIO::SaveToText: a picture as text to paste into program sources.
#include <cctype>
#include <cstdio>

#include "imaging/core/ieutils_Bits.h"
#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_Streams.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "platform/AtomicFile.h"
#include "platform/SysUtils.h"

namespace imaging {

namespace {

constexpr size_t kLineLimit = 70;

std::string Hex2(uint8_t b) {
  char t[3];
  std::snprintf(t, sizeof t, "%02X", b);
  return t;
}

// The identifier of a file name: its name without the folder, every
// character a declaration cannot hold made "_" ("logo.png" gives logo_png).
std::string IdentifierOf(const std::string& fileName) {
  std::string id = platform::ExtractFileName(fileName);
  for (char& c : id)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') c = '_';
  if (id.empty() || std::isdigit(static_cast<unsigned char>(id[0]))) id.insert(0, "_");
  return id;
}

class TextOut {
 public:
  explicit TextOut(platform::TStream& s) : s_(s) {}
  void Line(const std::string& text) {
    s_.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    s_.WriteBuffer("\n", 1);
  }

 private:
  platform::TStream& s_;
};

void WriteArrayConstant(TextOut& out, const std::string& id, const uint8_t* d, int64_t n) {
  out.Line("const");
  out.Line("  " + id + "_Size = " + std::to_string(n) + ";");
  out.Line("  " + id + " : array [0.." + id + "_Size-1] of byte = (");
  std::string buffer;
  for (int64_t i = 0; i + 1 < n; ++i) {
    buffer += "$" + Hex2(d[i]) + ",";
    if (buffer.size() > kLineLimit) {
      out.Line("    " + buffer);
      buffer.clear();
    }
  }
  out.Line("    " + buffer + "$" + Hex2(d[n - 1]) + ");");
}

void WriteHexList(TextOut& out, const uint8_t* d, int64_t n) {
  // A comment line, so the list can be included between the braces of an
  // array in C or C++ source as it stands.
  out.Line("// Size=" + std::to_string(n));
  std::string buffer;
  for (int64_t i = 0; i + 1 < n; ++i) {
    buffer += "0x" + Hex2(d[i]) + ",";
    if (buffer.size() > kLineLimit) {
      out.Line(buffer);
      buffer.clear();
    }
  }
  out.Line(buffer + "0x" + Hex2(d[n - 1]));
}

}  // namespace

void TImagingIO::SaveToText(const std::string& fileName, int fileType, int textKind) {
  // Handed off whole: the encoded picture lives in a stream of this call.
  if (HandOff([=, this] { SaveToText(fileName, fileType, textKind); })) return;
  SaveToTextNow(fileName, fileType, textKind);
}

void TImagingIO::SaveToTextNow(const std::string& fileName, int fileType, int textKind) {
  if (textKind < 0 || textKind > 3)
    throw platform::EInvalidOperation("Unknown kind of picture text: " + std::to_string(textKind));
  // Written beside the file and put in its place only when whole, as a
  // picture is saved.
  platform::TAtomicFileStream file(fileName);
  TextOut out(file);
  if (textKind == 3) {
    // Drawn here rather than saved through a format, so this kind starts and
    // finishes the operation itself, as a save does for the others.
    Aborting = false;
    if (!target_ || target_->PixelFormat() != ie24RGB) {
      Aborting = true;
    } else {
      static const char kRamp[] = "W@#*+:., ";
      for (int y = 0; y < target_->Height(); ++y) {
        const TRGB* row = reinterpret_cast<const TRGB*>(target_->GetScanline(y));
        std::string line(static_cast<size_t>(target_->Width()), ' ');
        for (int x = 0; x < target_->Width(); ++x) {
          const int g =
              (row[x].r * GrayWeightRed + row[x].g * GrayWeightGreen + row[x].b * GrayWeightBlue) /
              100;
          line[x] = kRamp[std::min(8, g * 9 / 255)];
        }
        out.Line(line);
      }
    }
    DoFinishWork();
  } else {
    platform::TMemoryStream encoded;
    SaveToStream(encoded, fileType);
    const int64_t n = encoded.Size();
    if (n == 0 || Aborting) {
      // Nothing, or a picture cut short, was encoded: the text would not
      // compile, or would hold a damaged picture.
      Aborting = true;
    } else if (textKind == 0) {
      WriteArrayConstant(out, IdentifierOf(fileName), encoded.Memory(), n);
    } else if (textKind == 1) {
      WriteHexList(out, encoded.Memory(), n);
    } else {
      std::string text;
      encoded.SetPosition(0);
      Base64EncodeStreamToText(encoded, text, 76);
      file.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    }
  }
  params_->FileName = fileName;
  if (!Aborting) file.Commit();
}

}  // namespace imaging
