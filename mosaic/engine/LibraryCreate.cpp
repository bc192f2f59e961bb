/*
 * Builds a tile library out of a folder of pictures. ListPictureFiles gathers the paths,
 * MeasureFolderPictures finds the range of sizes, ResizeLibraryPictures can replace the pictures
 * by cropped JPEG copies, and RegisterLibraryFiles writes the final paths as a list and enters the
 * library's name. The steps share no state: each takes a vector of paths, and pictures are read
 * through a loader the caller passes in. Both long loops ask a progress callback before each
 * picture and report unreadable ones by index without ending the run.
 */
#include "mosaic/engine/LibraryCreate.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>

#include "bitmap32/BM32_LowLevel.h"
#include "imaging/io/imagingio.h"
#include "imaging/views/imagingview.h"
#include "mosaic/engine/Functions32.h"
#include "mosaic/engine/MainProgram_Lists.h"
#include "platform/AtomicFile.h"
#include "platform/SysUtils.h"

namespace mosaic {

using bm32::RoundEven;

namespace fs = std::filesystem;

namespace {

bool HasLineBreak(const std::string& s) {
  return s.find_first_of("\r\n") != std::string::npos;
}

// Walks one folder and calls itself for sub-folders, adding to the same paths and visited set.
// Visited holds resolved paths, so two links to one folder count as the same; a folder that cannot
// be resolved is passed over silently.
void ListInto(const std::string& folder, bool includeSubfolders, std::vector<std::string>& paths,
              std::set<std::string>& visited) {
  std::error_code ec;
  const fs::path canonical = fs::canonical(folder, ec);
  // A link back up the tree would otherwise be walked without end.
  if (ec || !visited.insert(canonical.string()).second) return;
  // Built from the folder as it was given, not from the resolved path, so the listed names keep
  // the links the user went through.
  const std::string prefix = platform::IncludeTrailingPathDelimiter(folder);
  // In name order, so a library made twice from one folder lists its tiles
  // alike, whatever order the file system hands the entries out in.
  std::vector<std::string> names;
  // An error while opening or advancing ends the loop without raising; the names gathered up to
  // then are still used.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // Stands before the folder test, so hidden sub-folders and those with a line break in their
    // name are skipped along with everything in them.
    if (name.empty() || name[0] == '.' || HasLineBreak(name)) continue;
    names.push_back(std::move(name));
  }
  SortFileNames(names);
  for (const std::string& name : names) {
    std::error_code kind;
    // Folders and files share one sorted order, so a sub-folder's pictures come between the files
    // around it. A folder named "x.jpg" is treated as a folder and is never listed as a picture.
    if (fs::is_directory(prefix + name, kind)) {
      if (includeSubfolders) ListInto(prefix + name, true, paths, visited);
    } else if (IsLibraryPictureName(name)) {
      paths.push_back(prefix + name);
    }
  }
}

bool Exists(const std::string& path) {
  // With the error code the query does not raise; a path that cannot be examined counts as not
  // existing.
  std::error_code ec;
  return fs::exists(fs::path(path), ec);
}

// Target, or "-2", "-3" ... before ".jpg" when this run has made Target already.
std::string UniqueTarget(const std::string& target, const std::set<std::string>& made) {
  // Looks only at the names of this run, not at the disk; the callers test the disk themselves.
  // Target must end in ".jpg", as ResizedPictureName makes it, because four characters are cut off
  // below. With "a.jpg" and "a-2.jpg" made, the next "a.jpg" becomes "a-3.jpg".
  if (!made.count(target)) return target;
  const std::string stem = target.substr(0, target.size() - 4);
  for (int n = 2;; ++n) {
    std::string candidate = stem + "-" + std::to_string(n) + ".jpg";
    if (!made.count(candidate)) return candidate;
  }
}

// Why a picture the loader gave back was not taken.
std::string UnreadWords(const TTileRead& read) {
  if (read.Read) return "the picture has no pixels";
  return read.Failure.empty() ? "the picture could not be read" : read.Failure;
}

// Removes the copies a run wrote; returns those that stay.
std::vector<std::string> RemoveCopies(const std::vector<std::string>& made) {
  // A copy that is already gone gives no error and so counts as removed; an error on one file does
  // not keep the others from being tried.
  std::vector<std::string> left;
  for (const std::string& copy : made) {
    std::error_code ec;
    fs::remove(fs::path(copy), ec);
    if (ec) left.push_back(copy);
  }
  return left;
}

}  // namespace

bool IsLibraryPictureName(const std::string& name) {
  return IsPictureFileName(name);
}

// Adds to what paths already holds. The visited set lasts for one call, so listing the same folder
// in two calls enters its pictures twice. An empty or missing folder changes nothing.
void ListPictureFiles(const std::string& folder, bool includeSubfolders,
                      std::vector<std::string>& paths) {
  if (folder.empty() || !platform::DirectoryExists(folder)) return;
  std::set<std::string> visited;
  ListInto(folder, includeSubfolders, paths, visited);
}

// One bitmap is reused for all pictures. The four limits are tracked apart: pictures of 100 x 300
// and 200 x 50 give a minimum of 100 x 50, a size neither of them has. After a stop the figures
// cover the pictures read so far, and Completed tells the difference.
TFolderMeasure MeasureFolderPictures(const std::vector<std::string>& paths,
                                     const TTileLoader& loader, const TPictureProgress& progress,
                                     const TUnreadablePicture& unreadable) {
  TFolderMeasure m;
  // Limits that any picture moves, so that a folder of pictures wider than
  // any fixed start value still reports its true minimum.
  int minW = INT_MAX, minH = INT_MAX, maxW = 0, maxH = 0;
  platform::TBitmap picture;
  bool stopped = false;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (progress && !progress(static_cast<int>(i))) {
      stopped = true;
      break;
    }
    const TTileRead read = loader(paths[i], picture);
    if (!read || picture.Width() <= 0 || picture.Height() <= 0) {
      m.Unreadable.push_back(static_cast<int>(i));
      m.UnreadableReasons.push_back(UnreadWords(read));
      if (unreadable) unreadable(paths[i], m.UnreadableReasons.back());
      continue;
    }
    minW = std::min(minW, picture.Width());
    minH = std::min(minH, picture.Height());
    maxW = std::max(maxW, picture.Width());
    maxH = std::max(maxH, picture.Height());
    ++m.Measured;
  }
  // Without this test a folder with no readable picture would report INT_MAX as its smallest size.
  if (m.Measured > 0) {
    m.MinWidth = minW;
    m.MinHeight = minH;
    m.MaxWidth = maxW;
    m.MaxHeight = maxH;
  }
  m.Completed = !stopped;
  return m;
}

std::string SizeText(int width, int height) {
  // Two int values take at most 11 characters each, which with " x " and the closing zero makes
  // 26.
  char text[32];
  std::snprintf(text, sizeof text, "%d x %d", width, height);
  return text;
}

std::string DefaultLibraryName(const std::string& folder, int count) {
  fs::path p(folder);
  // A path ending in a slash has no file name part, so "/p/Holiday/" is first taken back to
  // "/p/Holiday"; otherwise the proposed name would begin with nothing.
  if (!p.has_filename()) p = p.parent_path();
  return p.filename().string() + " " + std::to_string(count);
}

bool ValidLibraryName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The list and its cache add four characters to a file name of at most 255 bytes.
  if (name.size() + 4 > 255) return false;
  // Read as unsigned char because the bytes of non-ASCII letters could be negative as plain char
  // and would then be refused as control characters.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '/') return false;
  return true;
}

TResizeSize LibraryResizeSize(int size, int ratio) {
  TResizeSize s;
  const double a = ratio / 100.0;
  s.Factor = a * a * 2 / 3 - a + 1;
  s.Width = RoundEven(size * s.Factor);
  s.Height = RoundEven(size / s.Factor);
  return s;
}

TAspectBands AspectPreviewBands(int previewWidth, int previewHeight, const TResizeSize& size) {
  TAspectBands bands;
  if (size.Width <= 0 || size.Height <= 0) return bands;
  if (size.Factor > 1) {
    // For a size of 167 x 60 and a preview of 120 x 120, kept is 43.1 and each band 38 high: rows
    // 0 to 38 and 82 to 120 are covered. A factor of exactly 1 goes to the other branch and gives
    // bands of no width.
    const double kept = previewHeight * static_cast<double>(size.Height) / size.Width;
    const int band = std::max(RoundEven((previewHeight - kept) / 2), 0);
    bands.First = platform::Rect(0, 0, previewWidth, band);
    bands.Second = platform::Rect(0, previewHeight - band, previewWidth, previewHeight);
  } else {
    const double kept = previewWidth * static_cast<double>(size.Width) / size.Height;
    const int band = std::max(RoundEven((previewWidth - kept) / 2), 0);
    bands.First = platform::Rect(0, 0, band, previewHeight);
    bands.Second = platform::Rect(previewWidth - band, 0, previewWidth, previewHeight);
  }
  return bands;
}

std::string ResizedPictureName(const std::string& folder, const std::string& path) {
  const std::string name = platform::ExtractFileName(path);
  // A name of four characters or fewer has nothing left before the cut and becomes just ".jpg".
  const std::string base = name.size() > 4 ? name.substr(0, name.size() - 4) : std::string();
  return platform::IncludeTrailingPathDelimiter(folder) + base + ".jpg";
}

// Works the names out without reading a picture, reserving one for each path in turn, so it
// answers before any work is done, as if each picture could be read.
std::vector<std::string> ExistingResizedCopies(const std::vector<std::string>& paths,
                                               const std::string& folder) {
  std::vector<std::string> existing;
  std::set<std::string> made;
  for (const std::string& path : paths) {
    const std::string target = UniqueTarget(ResizedPictureName(folder, path), made);
    made.insert(target);
    if (Exists(target)) existing.push_back(target);
  }
  return existing;
}

TResizeResult ResizeLibraryPictures(const std::vector<std::string>& paths,
                                    const std::string& folder, int width, int height,
                                    bool highQuality, const TTileLoader& loader,
                                    const TPictureProgress& progress,
                                    const TUnreadablePicture& unreadable) {
  TResizeResult result;
  // At least one pixel each way, so that the aspect is never a division by zero.
  width = std::max(width, 1);
  height = std::max(height, 1);
  const float aspect = static_cast<float>(width) / static_cast<float>(height);
  std::set<std::string> made;
  // The copies of this run: a stop or a failure takes them away again, and
  // a library half made leaves nothing in the user's folder.
  std::vector<std::string> written;
  imaging::TImagingView view;
  platform::TBitmap picture;
  try {
    for (size_t i = 0; i < paths.size(); ++i) {
      // A stopped run returns with Completed false, and Paths may still name copies that were just
      // removed, so Completed has to be looked at before Paths is used.
      if (progress && !progress(static_cast<int>(i))) {
        result.Left = RemoveCopies(written);
        return result;
      }
      const std::string target = UniqueTarget(ResizedPictureName(folder, paths[i]), made);
      // Tested before loading, so a kept copy costs no reading. It cannot be a copy written
      // earlier in this run, because UniqueTarget has already steered clear of those names.
      if (Exists(target)) {
        // A copy of an earlier run (or any file of that name) is kept as it is.
        made.insert(target);
        result.Paths.push_back(target);
        continue;
      }
      const TTileRead read = loader(paths[i], picture);
      if (!read || picture.Width() <= 0 || picture.Height() <= 0) {
        result.Unreadable.push_back(static_cast<int>(i));
        result.UnreadableReasons.push_back(UnreadWords(read));
        if (unreadable) unreadable(paths[i], result.UnreadableReasons.back());
        continue;
      }
      // Cropping comes first: the picture then has the target's aspect, and the resize does not
      // distort it.
      CropToAspect(picture, aspect);
      ResizeBitmap(picture, width, height, highQuality);
      view.Assign(&picture);
      imaging::TImagingIO* io = view.GetIO();
      io->SaveToFileJpeg(target);
      // Noted before the check for failure, so that a file left half written by an aborted save is
      // removed with the others.
      if (Exists(target)) written.push_back(target);
      if (io->Aborting || !Exists(target))
        throw platform::EFCreateError("Cannot create file \"" + target + "\"");
      made.insert(target);
      result.Paths.push_back(target);
      ++result.Written;
    }
  } catch (platform::Exception& e) {
    // The message is changed on the caught object itself, and the bare throw passes that same
    // object on with the added words.
    if (!RemoveCopies(written).empty())
      e.SetMessage(e.Message() + " The copies made before could not all be removed: they are in " +
                   folder);
    throw;
  } catch (...) {
    // Covers exceptions of other kinds, such as those from the standard library or a callback;
    // here copies that could not be removed are not reported.
    RemoveCopies(written);
    throw;
  }
  result.Completed = true;
  return result;
}

std::string FormatLibraryList(const std::vector<std::string>& paths) {
  std::string text;
  for (const std::string& path : paths) text += path + "\r\n";
  return text;
}

// All checks stand before the first write. The list file comes next, then the removal of the old
// cache, and the list in memory is changed last, so an exception on the way leaves libraries as it
// was.
TLibraryRegistration RegisterLibraryFiles(TNameList& libraries, const std::string& librariesFolder,
                                          const std::string& name,
                                          const std::vector<std::string>& paths) {
  if (!ValidLibraryName(name))
    throw ELibraryError("\"" + name + "\" cannot be the name of a tile library");
  if (paths.empty()) throw ELibraryError("The tile library " + name + " would hold no pictures");
  // The list format has no escape for a line break: such a path would be read back as two entries.
  for (const std::string& path : paths)
    if (path.empty() || HasLineBreak(path))
      throw ELibraryError("A picture name of the tile library " + name + " cannot be listed");
  const std::string listName = name + ".lst";
  TLibraryRegistration reg;
  for (int i = 1; i <= libraries.Count(); ++i)
    if (libraries.Entry(i) == listName) reg.Index = i;
  // A full list turns away new names only; a library already listed can still be written again.
  if (reg.Index == 0 && libraries.Names.size() >= MaxListEntries)
    throw ELibraryError("The library list is full; the tile library " + name + " was not added");

  platform::WriteFileAtomic(librariesFolder + listName, FormatLibraryList(paths));
  // The cache does not record which pictures it was made from, so one left
  // from an earlier list of this name would be taken for the new list.
  const std::string cache = librariesFolder + LibraryCacheName(listName);
  if (Exists(cache) && !platform::DeleteFile(cache))
    throw ELibraryError("The old analysis of the tile library " + name + " cannot be removed");
  if (reg.Index == 0) {
    libraries.Names.push_back(listName);
    reg.Index = libraries.Count();
    reg.Added = true;
  }
  return reg;
}

}  // namespace mosaic
