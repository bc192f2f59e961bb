// Writes the seeds of the EXIF block target (the TIFF after the "Exif"
// header) or, built with QP_MAKER_NOTE_SEEDS, of the maker-note target (byte
// order, where the note lies, the note): the EXIF blocks of the camera photos
// in the test material, and blocks made here with every group of fields, a
// thumbnail and a note of each camera family.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/ieexif.h"
#include "imaging/io/iemetadata.h"
#include "imaging/io/imagingio_params.h"
#include "platform/tests/TestMaterial.h"

using namespace imaging;

namespace {

int counter = 0;

void Save(const std::string& dir, const std::vector<uint8_t>& bytes) {
  const std::string name = dir + "/seed" + std::to_string(counter++);
  if (FILE* f = std::fopen(name.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

// A seed of the target this program serves, from a block with its header.
void SaveBlock(const std::string& dir, const std::vector<uint8_t>& block) {
  if (block.size() < 14) return;
#ifdef QP_MAKER_NOTE_SEEDS
  TIOParamsVals p;
  if (!LoadExifFromBuffer(block.data(), static_cast<int64_t>(block.size()), p)) return;
  const std::vector<uint8_t>& note = p.EXIFMakerNote.RawData();
  if (note.empty()) return;
  // Where the note lies in its TIFF, for the offsets that count from there.
  const auto at = std::search(block.begin() + 6, block.end(), note.begin(), note.end());
  const size_t lead = at == block.end() ? 0 : static_cast<size_t>(at - block.begin() - 6);
  if (lead > 65535) return;
  std::vector<uint8_t> seed = {static_cast<uint8_t>(block[6] == 'I'), static_cast<uint8_t>(lead),
                               static_cast<uint8_t>(lead >> 8)};
  seed.insert(seed.end(), note.begin(), note.end());
  Save(dir, seed);
#else
  Save(dir, std::vector<uint8_t>(block.begin() + 6, block.end()));
#endif
}

// The APP1 EXIF payloads of a JPEG file.
void BlocksOfJpeg(const std::string& dir, const std::string& file) {
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return;
  std::vector<uint8_t> d(1 << 17);
  d.resize(std::fread(d.data(), 1, d.size(), f));
  std::fclose(f);
  size_t i = 2;
  while (i + 4 <= d.size() && d[i] == 0xFF && d[i + 1] != 0xDA) {
    const size_t len = d[i + 2] << 8 | d[i + 3];
    if (len < 2 || i + 2 + len > d.size()) break;
    if (d[i + 1] == 0xE1 && IsExifHeader(d.data() + i + 4, static_cast<int>(len - 2)))
      SaveBlock(dir, std::vector<uint8_t>(d.begin() + i + 4, d.begin() + i + 2 + len));
    i += 2 + len;
  }
}

// A note of one family: its prefix and header, then two entries in the
// given byte order, one value inline and one beyond the directory.
std::vector<uint8_t> FamilyNote(const TIEEXIFMakerNoteDeviceInfo& d, bool little) {
  std::vector<uint8_t> n(d.Prefix.begin(), d.Prefix.end());
  auto put = [&](uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) n.push_back(uint8_t(v >> (8 * (little ? k : bytes - 1 - k))));
  };
  if (d.HeaderKind == 1) {
    n.insert(n.end(), little ? "II" : "MM", (little ? "II" : "MM") + 2);
    put(42, 2);
    put(8, 4);
  } else if (d.HeaderKind == 2) {
    for (uint32_t v = static_cast<uint32_t>(n.size() + 4), k = 0; k < 4; ++k)
      n.push_back(uint8_t(v >> (8 * k)));
  }
  const size_t dir = n.size();
  put(2, 2);
  put(1, 2), put(3, 2), put(1, 4), put(7, 2), put(0, 2);
  const size_t valueAt = dir + 2 + 24 + 4;
  const size_t offset = d.OffsetBase == 0   ? valueAt
                        : d.HeaderKind == 1 ? valueAt - d.Prefix.size()
                                            : valueAt;
  put(2, 2), put(5, 2), put(2, 4), put(static_cast<uint32_t>(offset), 4);
  put(0, 4);
  put(300, 4), put(1, 4), put(17, 4), put(4, 4);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string dir = argv[1];
  // Camera photos of the test material.
  const std::string photos =
      platform::testing::MaterialDir("gdk-pixbuf-tests", "usr/libexec/installed-tests/gdk-pixbuf");
  if (!photos.empty())
    for (const char* f : {"bug725582-testrotate.jpg", "issue70.jpg", "issue205.jpg", "dpi.jpeg"})
      BlocksOfJpeg(dir, photos + "/" + f);

  // Records made here: every group, a thumbnail, a note of each family.
  for (size_t family = 0; family <= MakerNoteDevices().size(); ++family) {
    TIOParamsVals p;
    p.HasEXIFData = true;
    p.EXIFMake = "Maker";
    p.SetEXIFOrientation(static_cast<int>(family % 8) + 1);
    p.SetEXIFXResolution(72);
    p.SetEXIFYResolution(72);
    p.SetEXIFExposureTime(0.01);
    p.SetEXIFExposureBiasValue(-0.5);
    p.EXIFISOSpeedRatings[0] = 100;
    p.EXIFExifVersion = "0230";
    p.EXIFUserComment = u"comment";
    p.EXIFGPSVersionID = "2.3.0.0";
    p.EXIFGPSLatitudeRef = "N";
    p.EXIFGPSLatitude[0] = 51;
    p.EXIFGPSDestLongitudeRef = "W";
    if (family == 0) {
      p.EXIFThumbnail = std::make_unique<TIEBitmap>(16, 12, ie24RGB);
      for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
          p.EXIFThumbnail->SetPixel24(x, y, TRGB{uint8_t(x * 15), uint8_t(y * 20), 90});
    } else {
      const TIEEXIFMakerNoteDeviceInfo& d = MakerNoteDevices()[family - 1];
      const std::vector<uint8_t> note = FamilyNote(d, d.ByteOrder != 3);
      platform::TMemoryStream s;
      s.WriteBuffer(note.data(), static_cast<int64_t>(note.size()));
      s.SetPosition(0);
      p.EXIFMakerNote.ReadFromStream(s, static_cast<int64_t>(note.size()), true);
    }
    SaveBlock(dir, SaveExifToBuffer(p, true));
  }
  return 0;
}
