// Whole-file replacement that a crash cannot leave half done, and a cheap
// test of whether a file changed on disk since it was last read.
//
// A save replaces the file its name leads to: through a symbolic link (or a
// chain of them) the file at its end, the links staying links. The new
// contents are written and flushed beside that file first. A file that
// renaming would take something from, its other hard links or an owner
// this process cannot give the new file, then receives them in place, so it
// keeps its identity; room for them is taken before its first byte
// changes, so a full disk leaves it as it was, though a reader at that
// moment may see it part-way. A name that leads to no plain file (a pipe,
// a socket, a device) is refused before anything is written, and the
// temporary name is cut to fit beside a name near the system's limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Classes.h"

namespace platform {

// Writes Data to a temporary file beside the file Path names, flushes it to
// disk and puts it in that file's place, so readers see either the old or
// the new contents. Raises EFCreateError or EWriteError; the temporary file
// is removed on failure.
void WriteFileAtomic(const std::string& path, const std::string& data);

// The file a save to Path replaces: Path itself, or the file at the end of
// its chain of symbolic links, a relative target read from its link's own
// folder. That file need not exist yet. Raises EFCreateError naming Path
// for a chain that loops.
std::string SaveTargetOf(const std::string& path);

// The same for data that arrive in pieces: written under a temporary name
// beside the file Path names and put in its place by Commit. A writer that
// goes without a Commit removes its temporary file, so Path keeps what it
// held.
class TAtomicFileWriter {
 public:
  // Raises EFCreateError naming Path, also when Path leads to a folder or
  // to anything else that is no plain file (saying what it is).
  explicit TAtomicFileWriter(const std::string& path);
  ~TAtomicFileWriter();
  TAtomicFileWriter(const TAtomicFileWriter&) = delete;
  TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;
  // Raises EWriteError.
  void Write(const void* data, size_t size);
  // Flushes the file to disk and puts it in place; raises EWriteError. A
  // file written in place that fails after its first byte changed (an
  // error of the device) keeps the new contents whole beside it, and the
  // message names where.
  void Commit();
  const std::string& TempPath() const { return temp_; }
  // The temporary file's descriptor, open for reading and writing.
  int Handle() const { return fd_; }

 private:
  void Discard();
  void WriteThrough();
  [[noreturn]] void Fail(int error);
  std::string path_, target_, temp_;
  int fd_ = -1;
  bool inPlace_ = false;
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
  // The system's reason for the first write that fell short; 0 when none did.
  int Error() const { return error_; }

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
// flushed, before it is put in place. A hook that throws stands for a crash at that
// point (the temporary file is left behind, as a crash would leave it).
extern std::function<void(const std::string& tempPath)> AtomicWriteBeforeRenameHook;

}  // namespace platform
