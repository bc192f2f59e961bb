// A Cancel of a whole read while its walk passes millions of elements, kept
// (a plain data set) or past the total the elements of a deflated one keep:
// the walk stops soon after the flag is raised instead of walking on to the
// picture.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "CraftedFiles.h"
#include "FormatsTestUtil.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/iedicom.h"
#include "imaging/io/imagingio_params.h"

using namespace imaging;
using namespace fmttest;

namespace {

const char* const kExplicitSyntax = "1.2.840.10008.1.2.1";
const char* const kDeflatedSyntax = "1.2.840.10008.1.2.1.99";

// A memory stream that raises an abort flag once a read reaches byte At, as
// a user's Cancel comes while the reader is part way through, and keeps the
// furthest byte read.
class CancellingStream : public platform::TMemoryStream {
 public:
  CancellingStream(const std::vector<uint8_t>& bytes, int64_t at, bool& flag)
      : at_(at), flag_(flag) {
    Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    SetPosition(0);
  }
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t n = platform::TMemoryStream::Read(buffer, count);
    furthest = std::max(furthest, Position());
    if (Position() >= at_) std::atomic_ref<bool>(flag_).store(true);
    return n;
  }
  int64_t furthest = 0;

 private:
  int64_t at_;
  bool& flag_;
};

// A data set of Count private elements of no value, their element numbers
// varied so that deflate packs them only some threefold and the deflated
// bytes read follow the walk, before a 64 x 48 picture.
std::vector<uint8_t> ManyElements(const char* syntax, int count) {
  const forged::Bytes pixels = crafted::GreyPixels(64, 48);
  const forged::Bytes plain = crafted::Dicom(kExplicitSyntax, 64, 48, pixels, false);
  const forged::Bytes head = crafted::Dicom(syntax, 1, 1, crafted::GreyPixels(1, 1), false);
  // The file meta group: the preamble, the prefix and the syntax's element.
  auto metaSize = [](const char* uid) {
    return size_t{128 + 4 + 8} + (std::string(uid).size() + 1) / 2 * 2;
  };
  std::vector<uint8_t> body;
  uint32_t x = 12345;
  for (int i = 0; i < count; ++i) {
    x = x * 1103515245u + 12345u;
    const uint16_t element = static_cast<uint16_t>(0x1000 | (x >> 16 & 0x0FFF));
    const uint8_t e[8] = {0x09, 0x00, uint8_t(element), uint8_t(element >> 8), 'L', 'O', 0, 0};
    body.insert(body.end(), e, e + 8);
  }
  body.insert(body.end(), plain.begin() + static_cast<long>(metaSize(kExplicitSyntax)),
              plain.end());
  std::vector<uint8_t> file(head.begin(), head.begin() + static_cast<long>(metaSize(syntax)));
  if (std::string(syntax) != kDeflatedSyntax) {
    file.insert(file.end(), body.begin(), body.end());
    return file;
  }
  std::vector<uint8_t> packed(compressBound(uLong(body.size())));
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  z.next_in = body.data();
  z.avail_in = static_cast<uInt>(body.size());
  z.next_out = packed.data();
  z.avail_out = static_cast<uInt>(packed.size());
  deflate(&z, Z_FINISH);
  packed.resize(z.total_out);
  deflateEnd(&z);
  file.insert(file.end(), packed.begin(), packed.end());
  return file;
}

}  // namespace

// The flag is raised when the read reaches half the file's bytes, past the
// total a deflated data set's elements keep (some 700,000 elements); the
// read ends aborted, having walked at most the 65,536 elements between two
// looks at the flag past that point (and its buffers' worth), well short of
// three quarters of the file. Read whole, each file gives its picture (the
// fixture is honest to the end).
TEST(DicomCancel, AWholeReadStopsSoonAfterTheFlagIsRaised) {
  const struct {
    const char* name;
    const char* syntax;
    int elements;
  } cases[] = {
      {"plain, 400,000 elements", kExplicitSyntax, 400'000},
      {"deflated, 2 million elements", kDeflatedSyntax, 2'000'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = ManyElements(c.syntax, c.elements);
    const int64_t size = static_cast<int64_t>(file.size());
    {
      Progress pr;
      TIEBitmap bitmap;
      TIOParamsVals params;
      CancellingStream s(file, size + 1, pr.aborted);
      ReadDicomStream(s, params, &bitmap, pr.rec, false);
      ASSERT_FALSE(pr.aborted);
      EXPECT_EQ(bitmap.Width(), 64);
    }
    Progress pr;
    TIEBitmap bitmap;
    TIOParamsVals params;
    CancellingStream s(file, size / 2, pr.aborted);
    ReadDicomStream(s, params, &bitmap, pr.rec, false);
    EXPECT_TRUE(pr.aborted);
    EXPECT_LT(s.furthest, size * 3 / 4) << "of " << size;
  }
}
