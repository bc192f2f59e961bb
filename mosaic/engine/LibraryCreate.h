// A new tile library from a folder of pictures: finding the pictures,
// measuring them, the optional resized copies, and writing the list beside
// the other libraries. Plain values and files; the library page of the main
// window (MainProgram_LibraryCreate.cpp) reads its controls into these.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "mosaic/engine/LibraryMgt.h"
#include "platform/Graphics.h"

namespace mosaic {

struct TNameList;

// True for the file names a library is made of: those of every format the
// image library reads, in any case.
bool IsLibraryPictureName(const std::string& name);

// Appends to Paths the pictures of Folder in the order the file system
// returns them, entering sub-folders depth first when IncludeSubfolders.
// Names beginning with "." are skipped, and so are names with a line break,
// which a list file cannot hold. A folder reached twice through links is
// walked once. Paths keep the names as they are on disk.
void ListPictureFiles(const std::string& folder, bool includeSubfolders,
                      std::vector<std::string>& paths);

// Called before picture Index (from 0) is read; false stops the run.
using TPictureProgress = std::function<bool(int index)>;
// Told of every picture that cannot be read, and why (the reader's words
// where it gave any).
using TUnreadablePicture = std::function<void(const std::string& path, const std::string& why)>;

struct TFolderMeasure {
  // Over the pictures read; all 0 when none was read.
  int MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0;
  int Measured = 0;
  bool Completed = false;  // false when stopped
  // Indices into the measured paths, and why each could not be read.
  std::vector<int> Unreadable;
  std::vector<std::string> UnreadableReasons;
};

// Reads every picture to find the smallest and largest width and height.
TFolderMeasure MeasureFolderPictures(const std::vector<std::string>& paths,
                                     const TTileLoader& loader, const TPictureProgress& progress,
                                     const TUnreadablePicture& unreadable);

// "%d x %d".
std::string SizeText(int width, int height);
// The name proposed for a folder's library: its last name and the count
// ("Holiday 120").
std::string DefaultLibraryName(const std::string& folder, int count);
// A name that can be a list file in the libraries folder: not empty, no
// folder separator or control character, not "." or "..", short enough for
// a file name with ".lst".
bool ValidLibraryName(const std::string& name);

// The size of resized copies: round(Size c) x round(Size / c) with
// c = a a 2/3 - a + 1 and a = Ratio / 100, wider for negative ratios.
struct TResizeSize {
  int Width = 0, Height = 0;
  double Factor = 1;
};
TResizeSize LibraryResizeSize(int size, int ratio);
// The two bands of the aspect preview that cover what the aspect cuts away:
// top and bottom for a wide aspect, else left and right.
struct TAspectBands {
  platform::TRect First, Second;
};
TAspectBands AspectPreviewBands(int previewWidth, int previewHeight, const TResizeSize& size);

// The copy of Path in Folder: its file name without the last four
// characters, then ".jpg" ("a.jpeg" becomes "a..jpg").
std::string ResizedPictureName(const std::string& folder, const std::string& path);

struct TResizeResult {
  std::vector<std::string> Paths;              // the copies, in the order of the pictures read
  std::vector<int> Unreadable;                 // indices into the pictures given
  std::vector<std::string> UnreadableReasons;  // why, for each of Unreadable
  int Written = 0;                             // copies made (the others existed already)
  bool Completed = false;                      // false when stopped
  // Copies this run wrote that a stop could not remove again.
  std::vector<std::string> Left;
};

// The files of Folder that a resizing of Paths into it would list as they
// are instead of writing them (the names ResizeLibraryPictures gives).
std::vector<std::string> ExistingResizedCopies(const std::vector<std::string>& paths,
                                               const std::string& folder);

// Crops every picture centred to Width / Height, resizes it to Width x
// Height and saves it as JPEG under ResizedPictureName. A file that exists
// already is kept and listed as it is. Two pictures of one run that would
// share a name (x.jpg and x.bmp, or the same name in two sub-folders) get
// "-2", "-3" ... before ".jpg" instead of one copy standing for both.
// A run that is stopped or fails removes the copies it wrote (never a file
// that was there before it); what cannot be removed is in Left, or named
// in the exception.
// Raises EFCreateError when a copy cannot be written; the run stops there.
TResizeResult ResizeLibraryPictures(const std::vector<std::string>& paths,
                                    const std::string& folder, int width, int height,
                                    bool highQuality, const TTileLoader& loader,
                                    const TPictureProgress& progress,
                                    const TUnreadablePicture& unreadable);

// The text of a list file: one path per line, each ended by CR LF.
std::string FormatLibraryList(const std::vector<std::string>& paths);

struct TLibraryRegistration {
  int Index = 0;       // 1-based entry in the library list
  bool Added = false;  // false when the name was listed already
};

// Writes Name + ".lst" with Paths into the libraries folder (with its
// trailing "/") and removes its analysis cache, so that the library is
// analysed anew. A name not yet in Libraries is appended to it. Raises
// ELibraryError, writing nothing, for an invalid name, no paths or a full
// library list.
TLibraryRegistration RegisterLibraryFiles(TNameList& libraries, const std::string& librariesFolder,
                                          const std::string& name,
                                          const std::vector<std::string>& paths);

}  // namespace mosaic
