// The source picture's road from its file to the program's 32-bit pixels:
// the size its header gives, the memory the road needs for that size, the
// refusal of a picture the machine cannot hold, and the decoded picture
// turned into a TBitmap32. The window runs the decode with its progress.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace bm32 {
class TBitmap32;
}
namespace imaging {
class TIEBitmap;
}

namespace mosaic {

// What the header of a source file tells before its pixels are read: the
// size and the format to read it as (the extension's, or the content's
// when the extension names another format). Read is false for a file no
// reader takes; Failure then holds what the read of its header raised (a
// file that cannot be opened), if anything.
struct TSourceHeader {
  bool Read = false;
  int Width = 0, Height = 0;
  int FileType = 0;
  std::string Failure;
};
TSourceHeader ReadSourceHeader(const std::string& fileName);
// Why FileName could not be read as a picture, in the user's words:
// ReaderReason when its reader gave one, else that the file is empty, that
// it is no picture of the kind its name says (nor of another kind the
// program reads), or that it begins as a picture but is cut short or
// damaged.
std::string SourceUnreadableReason(const std::string& fileName, const std::string& readerReason);

// The memory the source road holds at once for a Width x Height picture:
// the picture as loaded and the working copy, 32 bits a pixel each. The
// decoded picture (24 bits and an alpha channel) lies beside the first of
// them only while it is turned into it, and in a temporary file when it is
// larger than the pixel container's threshold, so it adds nothing to that.
int64_t SourceMemoryNeed(int width, int height);
// The memory a source may need: the machine's physical memory, or
// SourceMemoryLimitOverride when that is 0 or more (tests lower it).
extern int64_t SourceMemoryLimitOverride;
int64_t SourceMemoryLimit();
// "1.6 Gb" or "640 Mb": a byte count as the memory panel writes sizes.
std::string MemoryAmountText(int64_t bytes);
// The lines that refuse a picture: its file, its size and the memory it
// needs beside the memory there is, under the language's texts.
std::string SourceRefusalText(const std::string& fileName, int width, int height, int64_t need,
                              int64_t limit);
// What a source that the memory free now cannot hold says (the machine's
// memory would): the language's text, its file, and its size and the memory
// it needs when its header can be read.
constexpr int SourceOutOfMemoryKey = 396;
std::string SourceOutOfMemoryText(const std::string& fileName);

// Dest := Picture as 32-bit pixels, each alpha from Picture's alpha channel
// (255 without one). Rows go one at a time, so a picture kept in a
// temporary file is never in memory whole; after each band of about
// ReduceBandPixels pixels (Functions32.h), and after the last row, Progress
// gets the rows done and answers false to stop, which leaves Dest empty and
// returns false. Pictures of other formats than 24 and 32 bits are first
// converted in place to 24 bits.
bool CopySourcePicture(imaging::TIEBitmap& picture, bm32::TBitmap32& dest,
                       const std::function<bool(int rowsDone)>& progress);

}  // namespace mosaic
