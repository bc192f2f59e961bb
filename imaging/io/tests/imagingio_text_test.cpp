// Pictures saved as source text, and the texts compiled into programs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "TestFormat.h"
#include "imaging/io/imagingio.h"
#include "platform/tests/TempDir.h"
#include "platform/tests/TestMaterial.h"

using namespace imaging;
namespace fs = std::filesystem;

namespace {

// A format whose files are the bytes a test chooses, to show the text forms
// on short, known data.
constexpr int kBytesType = 202;
std::string gBytes;

void BytesWrite(platform::TStream& s, TIEBitmap*, TIOParamsVals&, TIEProgressRecord&) {
  s.WriteBuffer(gBytes.data(), static_cast<int64_t>(gBytes.size()));
}

class SaveToTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeImageIO();
    auto e = std::make_unique<TIEFileFormatInfo>();
    e->FileType = kBytesType;
    e->Extensions = "BYTES";
    e->Writer = BytesWrite;
    RegisterFileFormat(std::move(e));
    io.TargetBitmap()->Allocate(2, 1, ie24RGB);
  }
  void TearDown() override {
    FinalizeImageIO();
    InitializeImageIO();
  }
  std::string Save(const std::string& name, int kind) {
    const std::string path = (dir / name).string();
    io.SaveToText(path, kBytesType, kind);
    std::ifstream f(path, std::ios::binary);
    std::stringstream text;
    text << f.rdbuf();
    return text.str();
  }

  platform::testing::TempDir temp;
  fs::path dir{temp.Path()};
  TImagingIO io;
};

}  // namespace

TEST_F(SaveToTextTest, EncodedBytesAsDeclarationHexListAndBase64) {
  struct Case {
    const char* name;
    std::string bytes;
    int kind;
    std::string text;
  };
  const Case cases[] = {
      {"one byte, declaration", "\xAB", 0,
       "const\n  logo_png_Size = 1;\n  logo_png : array [0..logo_png_Size-1] of byte = (\n"
       "    $AB);\n"},
      {"one byte, hexadecimal", "\xAB", 1, "// Size=1\n0xAB\n"},
      {"three bytes, hexadecimal", std::string("\x00\x01\xFF", 3), 1,
       "// Size=3\n0x00,0x01,0xFF\n"},
      {"base64", "\xAB", 2, "qw==\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gBytes = c.bytes;
    EXPECT_EQ(Save("logo.png", c.kind), c.text);
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(io.Params().FileName, (dir / "logo.png").string());
  }
}

TEST_F(SaveToTextTest, LongDataBreaksIntoLinesOfAboutSeventyCharacters) {
  gBytes.assign(100, '\x5A');
  const std::string decl = Save("two.parts.txt", 0);
  std::istringstream lines(decl);
  std::string line;
  std::vector<std::string> all;
  while (std::getline(lines, line)) all.push_back(line);
  ASSERT_GE(all.size(), 5u);
  // The identifier is the file's own name, folder left out, made valid.
  EXPECT_EQ(all[1], "  two_parts_txt_Size = 100;");
  for (size_t i = 3; i + 1 < all.size(); ++i) {
    EXPECT_EQ(all[i].rfind("    $5A,", 0), 0u);
    EXPECT_EQ(all[i].size(), 4u + 72u);  // written once past 70
  }
  EXPECT_EQ(all.back().substr(all.back().size() - 5), "$5A);");
  size_t count = 0;
  for (size_t p = decl.find("$5A"); p != std::string::npos; p = decl.find("$5A", p + 1)) ++count;
  EXPECT_EQ(count, 100u);
}

TEST_F(SaveToTextTest, AsciiArtOfA24BitPictureOnly) {
  TIEBitmap& t = *io.TargetBitmap();
  TRGB* row = reinterpret_cast<TRGB*>(t.GetScanline(0));
  row[0] = TRGB{0, 0, 0};
  row[1] = TRGB{255, 255, 255};
  EXPECT_EQ(Save("art.txt", 3), "W \n");
  EXPECT_FALSE(io.Aborting);

  t.Allocate(2, 1, ie8p);
  EXPECT_EQ(Save("palette.txt", 3), "");
  EXPECT_TRUE(io.Aborting);
  EXPECT_THROW(Save("bad.txt", 7), platform::EInvalidOperation);
}

TEST_F(SaveToTextTest, EveryKindEndsWithOneFinishEvent) {
  gBytes = "\x01\x02";
  int finishes = 0;
  std::vector<int> progress;
  io.OnFinishWork = [&](platform::TObject*) { ++finishes; };
  io.OnProgress = [&](platform::TObject*, int per) { progress.push_back(per); };
  struct Case {
    int kind;
    TIEPixelFormat format;
    bool fails;
  };
  const Case cases[] = {{0, ie24RGB, false},
                        {1, ie24RGB, false},
                        {2, ie24RGB, false},
                        {3, ie24RGB, false},
                        {3, ie8p, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << (c.fails ? ", not 24-bit" : ""));
    io.TargetBitmap()->Allocate(2, 1, c.format);
    io.Aborting = true;  // left from an earlier failure
    finishes = 0;
    progress.clear();
    Save("finish.txt", c.kind);
    EXPECT_EQ(finishes, 1);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    EXPECT_EQ(static_cast<bool>(io.Aborting), c.fails);
  }
}

// A text takes its file's place only when whole, as a saved picture does:
// one that cannot be made leaves the file as it was, and a name that leads
// to a pipe is refused before anything is written, without waiting for a
// reader (the pipe has one, so a save that opened it would not wait).
TEST_F(SaveToTextTest, ATextTakesTheFilesPlaceOnlyWhole) {
  std::ofstream(dir / "art.txt") << "old";
  io.TargetBitmap()->Allocate(2, 1, ie8p);
  EXPECT_EQ(Save("art.txt", 3), "old");
  EXPECT_TRUE(io.Aborting);

  const std::string pipe = (dir / "pipe").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  gBytes = "\x01";
  EXPECT_THROW(io.SaveToText(pipe, kBytesType, 1), platform::EFCreateError);
  char byte;
  EXPECT_LE(::read(reader, &byte, 1), 0) << "written into the pipe";
  ::close(reader);
}

namespace {

std::string FileBytes(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

// What the texts are for: pasted into a program, they give back the encoded
// picture byte for byte. The declaration compiles as Pascal, the list of
// hexadecimal bytes between the braces of a C array.
TEST_F(SaveToTextTest, TextsCompileToThePictureBytes) {
  QP_REQUIRE_PROGRAMS("cc fpc base64", "gcc fp-compiler coreutils");
  TIEBitmap& t = *io.TargetBitmap();
  t.Allocate(23, 11, ie24RGB);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 23; ++x)
      t.SetPixel24(x, y, TRGB{uint8_t(x * 11), uint8_t(y * 23), uint8_t(x ^ y)});
  platform::TMemoryStream encoded;
  io.SaveToStream(encoded, ioPNG);
  ASSERT_FALSE(io.Aborting);
  const std::string bytes(reinterpret_cast<const char*>(encoded.Memory()),
                          static_cast<size_t>(encoded.Size()));

  io.SaveToText((dir / "my-logo.png.inc").string(), ioPNG, 0);
  ASSERT_FALSE(io.Aborting);
  std::ofstream(dir / "dump.pas") << "program dump;\n{$I my-logo.png.inc}\n"
                                     "var f: file of byte; i: longint;\n"
                                     "begin\n  assign(f, paramstr(1)); rewrite(f);\n"
                                     "  for i := 0 to my_logo_png_inc_Size - 1 do "
                                     "write(f, my_logo_png_inc[i]);\n  close(f);\nend.\n";
  const std::string d = "'" + dir.string() + "'";
  platform::testing::CommandOutput("cd " + d + " && fpc -v0 dump.pas && ./dump pascal.bin");
  EXPECT_EQ(FileBytes(dir / "pascal.bin"), bytes);

  io.SaveToText((dir / "list.h").string(), ioPNG, 1);
  ASSERT_FALSE(io.Aborting);
  std::ofstream(dir / "dump.c") << "#include <stdio.h>\n"
                                   "static const unsigned char picture[] = {\n"
                                   "#include \"list.h\"\n};\n"
                                   "int main(int argc, char** argv) {\n"
                                   "  FILE* f = fopen(argv[1], \"wb\");\n"
                                   "  fwrite(picture, 1, sizeof picture, f);\n"
                                   "  return fclose(f);\n}\n";
  platform::testing::CommandOutput("cd " + d + " && cc -o dumpc dump.c && ./dumpc c.bin");
  EXPECT_EQ(FileBytes(dir / "c.bin"), bytes);

  io.SaveToText((dir / "text.b64").string(), ioPNG, 2);
  ASSERT_FALSE(io.Aborting);
  platform::testing::CommandOutput("cd " + d + " && base64 -d text.b64 > base64.bin");
  EXPECT_EQ(FileBytes(dir / "base64.bin"), bytes);
}
