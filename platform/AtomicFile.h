// Whole-file replacement that a crash cannot leave half done, and a cheap
// test of whether a file changed on disk since it was last read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Classes.h"

namespace platform {

// Writes Data to a temporary file in the same folder, flushes it to disk and
// renames it over Path, so readers see either the old or the new contents.
// Raises EFCreateError or EWriteError; the temporary file is removed on failure.
void WriteFileAtomic(const std::string& path, const std::string& data);

// The same for data that arrive in pieces: written under a temporary name
// beside Path and renamed over it by Commit. A writer that goes without a
// Commit removes its temporary file, so Path keeps what it held.
class TAtomicFileWriter {
 public:
  // Raises EFCreateError naming Path.
  explicit TAtomicFileWriter(const std::string& path);
  ~TAtomicFileWriter();
  TAtomicFileWriter(const TAtomicFileWriter&) = delete;
  TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;
  // Raises EWriteError.
  void Write(const void* data, size_t size);
  // Flushes the file to disk and renames it over Path; raises EWriteError.
  void Commit();
  const std::string& TempPath() const { return temp_; }
  // The temporary file's descriptor, open for writing.
  int Handle() const { return fd_; }

 private:
  void Discard();
  std::string path_, temp_;
  int fd_ = -1;
};

// The same as a stream, for writers that go back over what they wrote: a
// short write returns the count written, as on any stream, and the system's
// reason for the first one is kept, so that the save can name it whatever
// the writer made of the count.
class TAtomicFileStream : public THandleStream {
 public:
  // Raises EFCreateError naming Path.
  explicit TAtomicFileStream(const std::string& path);
  int64_t Write(const void* buffer, int64_t count) override;
  // Raises EWriteError naming Path and the reason when a write fell short.
  void CheckWrites() const;
  // CheckWrites, then as TAtomicFileWriter::Commit.
  void Commit();

 private:
  std::string path_;
  TAtomicFileWriter file_;
  int error_ = 0;
};

// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& data);

// Identity and age of a file as stat reports them; equal stamps mean the
// file was not replaced or rewritten in between.
struct TFileStamp {
  bool exists = false;
  uint64_t device = 0, inode = 0;
  int64_t size = 0, mtimeNs = 0, ctimeNs = 0;
  bool operator==(const TFileStamp&) const = default;
};
TFileStamp GetFileStamp(const std::string& path);

// Test hook: called with the temporary file's name after it is written and
// flushed, before the rename. A hook that throws stands for a crash at that
// point (the temporary file is left behind, as a crash would leave it).
extern std::function<void(const std::string& tempPath)> AtomicWriteBeforeRenameHook;

}  // namespace platform
