/*
 * Exercises TIEBitmap on its own storage: one memory block, row blocks, a temporary file, or
 * memory the caller attached. Allocate picks among them by the memory threshold and by global
 * switches, which the tests change for a moment and put back. Many tests fill one bitmap with
 * FillPattern, send it through a move or copy, and compare it by SamePixels with a reference that
 * stayed put. The rest cover alpha channels, pixel access by format, whole-picture flags and
 * Assign. One test needs a full disk and runs in a forked child with a file system of its own,
 * reporting back by exit code.
 */
#include "imaging/core/ieutils_TIEBitmap.h"

#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "TestUtil.h"
#include "imaging/core/ieutils_Bits.h"
#include "imaging/core/ieutils_Startup.h"
#include "platform/Graphics.h"

namespace imaging {
namespace {

using test::TempFolder;

// Row lengths are the bits of 10 pixels rounded up to 32-bit units: 1-bit pixels need 10 bits and
// take 4 bytes, 24-bit pixels need 30 bytes and take 32.
struct FormatRow {
  TIEPixelFormat format;
  int bits, channels, rowLen;  // row length for a width of 10
};

TEST(TIEBitmapTest, FormatTableGivesBitsChannelsAndRowLength) {
  const FormatRow rows[] = {
      {ie1g, 1, 1, 4},       {ie8p, 8, 1, 12},     {ie8g, 8, 1, 12},    {ie16g, 16, 1, 20},
      {ie24RGB, 24, 3, 32},  {ie32f, 32, 1, 40},   {ieCMYK, 32, 4, 40}, {ieRGB48, 48, 3, 60},
      {ieCIELab, 24, 3, 32}, {ie32RGB, 32, 4, 40},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.format));
    TIEBitmap b(10, 3, r.format);
    ASSERT_FALSE(b.IsEmpty());
    EXPECT_EQ(b.PixelFormat(), r.format);
    EXPECT_EQ(b.BitCount(), r.bits);
    EXPECT_EQ(b.ChannelCount(), r.channels);
    EXPECT_EQ(b.RowLen(), r.rowLen);
    EXPECT_EQ(b.Location(), ieMemory);
    EXPECT_EQ(b.GetPaletteLength(), r.format == ie8p ? 256 : 0);
    // Every row is writable over its whole length.
    for (int y = 0; y < 3; ++y) std::memset(b.GetScanline(y), 0xA5, b.RowLen());
  }
}

// An empty bitmap reports ieFile although nothing is stored yet; the storage is settled when a
// picture is allocated.
TEST(TIEBitmapTest, NewBitmapIsEmptyWithDefaults) {
  TIEBitmap b;
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.PixelFormat(), ieNone);
  EXPECT_EQ(b.Location(), ieFile);
  EXPECT_EQ(b.Access, 3);
  EXPECT_EQ(b.BWConversion, 1);
  EXPECT_EQ(b.PaletteUsed, 256);
  EXPECT_EQ(b.RowAlign(), 32);
  EXPECT_GT(b.MemoryThreshold(), 0);
}

TEST(TIEBitmapTest, MemoryThresholdFollowsOverride) {
  // The override is a global, so the saved value goes back for the tests that run later in the
  // same process.
  const int64_t saved = MemoryThresholdOverride;
  MemoryThresholdOverride = 12345;
  TIEBitmap b;
  EXPECT_EQ(b.MemoryThreshold(), 12345);
  MemoryThresholdOverride = saved;
}

TEST(TIEBitmapTest, AllocateRejectsEmptyAndUnholdableSizes) {
  // The last two cases are about overflow: a row of INT_MAX pixels at 48 bits, and 3 * 2^30 bytes
  // per row times 2^30 rows, which is 3 * 2^60 bytes.
  struct Case {
    const char* name;
    int w, h;
    TIEPixelFormat f;
  } cases[] = {
      {"zero width", 0, 10, ie24RGB},
      {"zero height", 10, 0, ie24RGB},
      {"negative", -5, 10, ie8g},
      {"no format", 10, 10, ieNone},
      {"row beyond 32 bits", INT_MAX, 1, ieRGB48},
      {"exabytes", 1 << 30, 1 << 30, ie24RGB},
  };
  TempFolder tmp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from a real picture with a palette shows that a refused Allocate also drops what
    // was there before.
    TIEBitmap b(4, 4, ie8p);
    EXPECT_FALSE(b.Allocate(c.w, c.h, c.f));
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.Width(), 0);
    EXPECT_EQ(b.Height(), 0);
    EXPECT_EQ(b.GetPaletteLength(), 0);
    EXPECT_EQ(b.GetScanline(0), nullptr);
    EXPECT_TRUE(tmp.Files().empty());
  }
}

TEST(TIEBitmapTest, SameGeometryIsNotReallocated) {
  TIEBitmap b(8, 8, ie24RGB);
  // An unchanged row address is the proof that the second Allocate kept the storage. It is not
  // used after the taller Allocate, which may place the rows elsewhere.
  uint8_t* row = b.GetScanline(0);
  EXPECT_FALSE(b.NeedsRealloc());
  EXPECT_TRUE(b.Allocate(8, 8, ie24RGB));
  EXPECT_EQ(b.GetScanline(0), row);
  EXPECT_TRUE(b.Allocate(8, 9, ie24RGB));
  EXPECT_EQ(b.Height(), 9);
}

TEST(TIEBitmapTest, ThresholdChoosesMemoryOrFile) {
  TempFolder tmp;
  const int rowLen = RowLength(100, 24, 32);
  // 100 pixels at 24 bits make 300 bytes, so the picture takes 15000. The thresholds tried are
  // 15000, 15001 and 14999, one on each side of the limit and one on it.
  const int64_t size = static_cast<int64_t>(rowLen) * 50;
  {
    TIEBitmap b;
    b.SetMemoryThreshold(size);
    ASSERT_TRUE(b.Allocate(100, 50, ie24RGB));
    EXPECT_EQ(b.Location(), ieFile) << "a size equal to the threshold stays where it is";
  }
  {
    TIEBitmap b;
    b.SetMemoryThreshold(size + 1);
    ASSERT_TRUE(b.Allocate(100, 50, ie24RGB));
    EXPECT_EQ(b.Location(), ieMemory);
  }
  {
    TIEBitmap b;
    // Asking for memory does not overrule the threshold: 15000 bytes over a limit of 14999 still
    // go to the file.
    b.SetLocation(ieMemory);
    b.SetMemoryThreshold(size - 1);
    ASSERT_TRUE(b.Allocate(100, 50, ie24RGB));
    EXPECT_EQ(b.Location(), ieFile);
  }
}

TEST(TIEBitmapTest, MemoryRowsLieBottomUpAndAttachedFlippedRowsTopDown) {
  TIEBitmap b(5, 4, ie24RGB);
  // The row above lies one row length higher in memory, so row 0 is the last in the block. Code
  // that steps by pointer has to go down in address to go down the picture.
  for (int y = 1; y < 4; ++y) EXPECT_EQ(b.GetScanline(y - 1) - b.GetScanline(y), b.RowLen());

  // Five 24-bit pixels need 15 bytes, aligned to 16, for 4 rows. The ie8p picture attached further
  // down needs only 8 bytes a row and fits as well.
  std::vector<uint8_t> mem(16 * 4);
  TIEBitmap a;
  a.AttachMemory(mem.data(), 5, 4, ie24RGB, true, true);
  EXPECT_TRUE(a.ExternalMemory());
  EXPECT_EQ(a.GetScanline(0), mem.data());
  for (int y = 1; y < 4; ++y) EXPECT_EQ(a.GetScanline(y) - a.GetScanline(y - 1), 16);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(a.GetRow(y), a.GetScanline(y));  // both ways agree
  a.FreeImage(true);  // the caller's memory is not freed
  EXPECT_TRUE(a.IsEmpty());

  TIEBitmap p;
  // The caller hands over pixels only, so the 256 palette entries belong to the bitmap.
  p.AttachMemory(mem.data(), 5, 4, ie8p, true, false);
  EXPECT_EQ(p.GetPaletteLength(), 256);
}

// Fills a bitmap with a pattern that depends on row and byte.
void FillPattern(TIEBitmap& b) {
  // Byte 2 of row 1 gets 31 + 14 = 45. Within a row values repeat only after 256 bytes. The
  // alignment bytes are filled too, because SamePixels compares them.
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* p = b.GetScanline(y);
    for (int i = 0; i < b.RowLen(); ++i) p[i] = static_cast<uint8_t>(y * 31 + i * 7);
  }
}

// Compares size, row length and whole rows, alignment bytes included, but not format, palette or
// alpha. Two bitmaps with different row alignment can therefore count as different even when their
// visible pixels match.
bool SamePixels(TIEBitmap& a, TIEBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.RowLen() != b.RowLen()) return false;
  std::vector<uint8_t> row(a.RowLen());
  for (int y = 0; y < a.Height(); ++y) {
    // The row is copied out before the other bitmap is asked for its own, so the comparison does
    // not need two row pointers to stay valid together.
    std::memcpy(row.data(), a.GetScanline(y), row.size());
    if (std::memcmp(row.data(), b.GetScanline(y), row.size()) != 0) return false;
  }
  return true;
}

TEST(TIEBitmapTest, FileStorageReadsBackTheSamePixelsAndLeavesNoFile) {
  TempFolder tmp;
  const int64_t saved = MemoryThresholdOverride;
  // With a threshold of 0 even this small picture goes to the file. The constructor allocates at
  // once, so the override can be put back right after it.
  MemoryThresholdOverride = 0;
  auto file = std::make_unique<TIEBitmap>(37, 23, ie24RGB);
  MemoryThresholdOverride = saved;
  TIEBitmap mem(37, 23, ie24RGB);
  ASSERT_EQ(file->Location(), ieFile);
  ASSERT_EQ(mem.Location(), ieMemory);
  FillPattern(*file);
  FillPattern(mem);
  EXPECT_TRUE(SamePixels(*file, mem));

  const std::string name = file->FileBuffer().FileName();
  // rfind with position 0 tests for a prefix. The name is the folder followed by 16 characters, of
  // which IMG- is the first four.
  EXPECT_EQ(name.rfind(tmp.Path() + "IMG-", 0), 0u);
  EXPECT_EQ(name.size(), tmp.Path().size() + 16);
  EXPECT_TRUE(tmp.Files().empty()) << "the name is unlinked as soon as the file is open";
  // The file has no name in the folder any more, yet the process keeps it open until the bitmap is
  // destroyed.
  EXPECT_TRUE(test::ProcessHoldsFile(name));
  file.reset();
  EXPECT_FALSE(test::ProcessHoldsFile(name));
}

TEST(TIEBitmapTest, FileRowIsWrittenBackOnlyWithTheWriteFlag) {
  TempFolder tmp;
  TIEBitmap b;
  b.SetMemoryThreshold(0);
  ASSERT_TRUE(b.Allocate(16, 4, ie8g));
  ASSERT_EQ(b.Location(), ieFile);
  // Asking for row 2 next makes the bitmap leave row 1, so the 77 read afterwards has to come back
  // from the file.
  b.GetScanline(1)[3] = 77;
  EXPECT_EQ(b.GetScanline(2)[0], 0) << "new file areas are zero";
  EXPECT_EQ(b.GetScanline(1)[3], 77);

  b.Access = iefbRead;
  b.GetScanline(1)[3] = 99;
  // Moving to another row lets go of row 1. Without the write flag its 99 is dropped, and the
  // earlier 77 is read again.
  b.GetScanline(0);
  b.Access = 3;
  EXPECT_EQ(b.GetScanline(1)[3], 77);

  // Rows from GetRow stay valid together.
  uint8_t* r0 = b.GetRow(0);
  // Unlike two GetScanline calls, two GetRow calls leave both pointers usable until FreeRow, so
  // the writes below may come after both.
  uint8_t* r3 = b.GetRow(3);
  r0[0] = 1;
  r3[0] = 3;
  b.FreeRow(0);
  b.FreeRow(3);
  b.FreeRow(2);  // never given: nothing happens
  EXPECT_EQ(b.GetScanline(0)[0], 1);
  EXPECT_EQ(b.GetScanline(3)[0], 3);
}

// ---- A full disk that cannot reserve space ----
//
// The child process gets a 256 KB file system of its own (user and mount
// namespaces) on which fallocate is refused as unsupported (seccomp), the
// way some file systems refuse it. A picture's temporary file there is
// sparse, and filling its rows runs out of space.

#if defined(__x86_64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
// Zero stands for a processor without a known audit value; RefuseFallocate then fails and the test
// is skipped.
constexpr uint32_t kAuditArch = 0;
#endif

// Must differ from the codes the work itself returns, which are 0, 1 and 3, or a skip would be
// taken for a result.
constexpr int kCannotIsolate = 77;

bool RefuseFallocate() {
  if (kAuditArch == 0) return false;
  // System call numbers depend on the architecture, so that is compared first: a match jumps over
  // the kill. Then fallocate falls through to the EOPNOTSUPP answer, and another number skips one
  // instruction to the allow.
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fallocate, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog prog{static_cast<unsigned short>(std::size(code)), code};
  // The kernel takes a filter from a process without CAP_SYS_ADMIN only once no_new_privs is set.
  // Neither setting can be undone, so this may run only in the child.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

// Runs Work in a child on a full file system without fallocate and gives
// its exit code; kCannotIsolate when the system allows no such child.
template <typename Work>
int RunOnFullDiskWithoutReservation(const std::string& folder, Work work) {
  // Read before unshare, because in a new user namespace without a map the process sees the
  // overflow ids instead of its own.
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  const pid_t pid = fork();
  if (pid < 0) return kCannotIsolate;
  if (pid == 0) {
    // Files made with an identity the namespace does not map cannot exist:
    // ours is mapped to itself.
    auto writeFile = [](const char* name, const std::string& text) {
      FILE* f = std::fopen(name, "w");
      if (!f) return false;
      const bool ok = std::fputs(text.c_str(), f) >= 0;
      // The text is buffered, so a write the kernel refuses may show only at fclose; both results
      // count.
      return std::fclose(f) == 0 && ok;
    };
    // The order matters. The maps come after the namespace exists, setgroups is denied before an
    // unprivileged gid_map is accepted, and the mounts are made private before the tmpfs so that
    // it does not spread to the parent. The filter comes last, and _exit keeps the child from
    // running the parent's exit handlers.
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
        !writeFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
        !writeFile("/proc/self/setgroups", "deny") ||
        !writeFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1") ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", folder.c_str(), "tmpfs", 0, "size=256k") != 0 || !RefuseFallocate())
      _exit(kCannotIsolate);
    test::ExitWithCodeOf(work);
  }
  return test::ChildExitCode(pid);
}

TEST(TIEBitmapTest, RowsWrittenBackToAFullDiskRaiseInsteadOfKillingTheProcess) {
  TempFolder tmp;
  const int code = RunOnFullDiskWithoutReservation(tmp.Path(), [] {
    TIEBitmap b;
    // A threshold of 0 sends the picture to the file, whose folder is now the small tmpfs.
    b.SetMemoryThreshold(0);
    // 768 KB on 256 KB: the sparse file is made, its blocks are not there.
    if (!b.Allocate(512, 512, ie24RGB) || b.Location() != ieFile) return 3;
    b.Access = iefbWrite;
    // The rows stay held together, so 768 KB of changes are pending when UnmapRows is called. Only
    // that call stands in the try block, which makes it the place where the error is expected.
    for (int y = 0; y < 512; ++y) std::memset(b.GetRow(y), 0x55, b.RowLen());
    try {
      b.UnmapRows();
    } catch (const platform::EWriteError&) {
      return 0;
    }
    return 1;  // rows lost without a word
  });
  // The skip comes before the checks, since 77 would otherwise fail the comparison with 0.
  if (code == kCannotIsolate) GTEST_SKIP() << "no user and mount namespaces here";
  EXPECT_NE(code, 128 + SIGBUS) << "a bus error killed the process";
  EXPECT_EQ(code, 0);
}

TEST(TIEBitmapTest, RowBlocksHoldAPictureThatOneBlockCannot) {
  const int64_t saved = IEMaxSingleAllocation;
  IEMaxSingleAllocation = 1000;  // one block of the picture is refused
  TIEBitmap b(3000, 4000, ie8g);
  IEMaxSingleAllocation = saved;
  ASSERT_EQ(b.Location(), ieMemory);
  // The picture takes 12,000,000 bytes, in 4 blocks of 1000 rows or 3,000,000 bytes each. The
  // blocks are larger than the limit of 1000 set above, which therefore binds the single block and
  // not the row blocks.
  EXPECT_EQ(b.BlockCount(), 4);
  EXPECT_EQ(b.RowsPerBlock(), 1000);
  EXPECT_EQ(b.GetScanline(1) - b.GetScanline(0), 3000) << "rows run top-down inside a block";
  // The limit is back by now, so the reference gets an ordinary block with its rows bottom-up.
  // SamePixels asks for rows by number and does not mind the different layout.
  TIEBitmap ref(3000, 4000, ie8g);
  FillPattern(b);
  FillPattern(ref);
  EXPECT_TRUE(SamePixels(b, ref));
}

TEST(TIEBitmapTest, WithoutBlocksAndFallbackMemoryFailureFails) {
  TempFolder tmp;
  const int64_t saved = IEMaxSingleAllocation;
  // The picture needs 10000 bytes, so a single block is refused. With row blocks off the file is
  // next, and with that off too the constructor leaves an empty bitmap.
  IEMaxSingleAllocation = 1000;
  RowBlocksEnabled = false;
  {
    TIEBitmap b(100, 100, ie8g);
    EXPECT_EQ(b.Location(), ieFile) << "falls back to the temporary file";
    EXPECT_FALSE(b.IsEmpty());
  }
  FileFallbackEnabled = false;
  {
    TIEBitmap b(100, 100, ie8g);
    EXPECT_TRUE(b.IsEmpty());
  }
  // Up to here only EXPECT is used: a failed ASSERT would return early and leave these globals
  // changed for later tests.
  FileFallbackEnabled = true;
  RowBlocksEnabled = true;
  IEMaxSingleAllocation = saved;
}

TEST(TIEBitmapTest, SetLocationMovesPixelsOrDoesNothing) {
  TempFolder tmp;
  TIEBitmap b(30, 20, ie24RGB);
  FillPattern(b);
  TIEBitmap ref(30, 20, ie24RGB);
  FillPattern(ref);
  // The address is kept to show that a move which is not carried out does not even reallocate.
  uint8_t* row0 = b.GetScanline(0);
  b.SetLocation(ieFile);  // below the threshold: stays in memory, unchanged
  EXPECT_EQ(b.Location(), ieMemory);
  EXPECT_EQ(b.GetScanline(0), row0);

  b.SetMemoryThreshold(0);
  b.SetLocation(ieFile);
  EXPECT_EQ(b.Location(), ieFile);
  EXPECT_TRUE(SamePixels(b, ref));
  // The threshold is lifted out of the way first, since at 0 the picture's size still calls for
  // the file.
  b.SetMemoryThreshold(INT64_MAX);
  b.SetLocation(ieMemory);
  EXPECT_EQ(b.Location(), ieMemory);
  EXPECT_TRUE(SamePixels(b, ref));
  EXPECT_TRUE(tmp.Files().empty());
}

TEST(TIEBitmapTest, MoveToTBitmapOfAnUnholdableFormatKeepsThePixels) {
  for (TIEPixelFormat f : {ie32f, ieCMYK, ieRGB48, ieCIELab}) {
    SCOPED_TRACE(static_cast<int>(f));
    TIEBitmap b(6, 5, f);
    FillPattern(b);
    TIEBitmap ref(6, 5, f);
    FillPattern(ref);
    // A null result is the only sign of the refusal; the picture has to stay in memory with its
    // pixels unharmed.
    EXPECT_EQ(b.GetTBitmap(), nullptr);
    EXPECT_EQ(b.Location(), ieMemory);
    EXPECT_TRUE(SamePixels(b, ref));
  }
}

TEST(TIEBitmapTest, AlphaChannelIsMadeOpaqueOnFirstUse) {
  TIEBitmap b(4, 3, ie24RGB);
  EXPECT_FALSE(b.HasAlphaChannel());
  TIEBitmap* a = b.GetAlphaChannel();
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(b.HasAlphaChannel());
  EXPECT_TRUE(a->IsAlpha());
  // A channel has no channel of its own, so code that walks from picture to alpha ends here.
  EXPECT_EQ(a->GetAlphaChannel(), nullptr);
  EXPECT_EQ(a->PixelFormat(), ie8g);
  EXPECT_EQ(a->Width(), 4);
  EXPECT_EQ(a->Height(), 3);
  EXPECT_TRUE(a->Full());
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(b.GetAlphaPixel(x, y), 255);
  // The picture's flag is set by hand so that the next write can be seen to clear it along with
  // the channel's.
  b.SetFull(true);
  b.SetAlphaPixel(0, 0, 128);
  EXPECT_FALSE(a->Full());
  EXPECT_FALSE(b.Full());
  EXPECT_EQ(b.GetAlphaPixel(0, 0), 128);
  // UpdateFull works the flag out from the samples, and one sample of 128 is enough to keep it
  // false.
  a->UpdateFull();
  EXPECT_FALSE(a->Full());
  b.RemoveAlphaChannel(false, platform::clWhite);
  EXPECT_FALSE(b.HasAlphaChannel());
}

TEST(TIEBitmapTest, RemoveAlphaChannelBlendsOverTheBackground) {
  struct Case {
    // The expected numbers fit background + ((pixel - background) * alpha >> 8), rounded down: for
    // alpha 128 that is 255 - 128 = 127, for alpha 255 it is 255 - 255 = 0, and for alpha 0 the
    // white stays.
    uint8_t alpha, expected;
  } cases[] = {{128, 127}, {255, 0}, {0, 255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alpha);
    TIEBitmap b(1, 1, ie24RGB);
    b.SetPixel24(0, 0, TRGB{0, 0, 0});
    b.SetAlphaPixel(0, 0, c.alpha);
    b.RemoveAlphaChannel(true, platform::clWhite);
    EXPECT_FALSE(b.HasAlphaChannel());
    EXPECT_EQ(b.GetPixel24(0, 0), (TRGB{c.expected, c.expected, c.expected}));
  }
}

TEST(TIEBitmapTest, MergingASmallerAttachedChannelStaysInsideIt) {
  TIEBitmap b(8, 8, ie24RGB);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) b.SetPixel24(x, y, TRGB{10, 10, 10});
  // The channel is handed over and not deleted here. At 2 x 2 it covers only a corner of the 8 x 8
  // picture.
  auto* a = new TIEBitmap(2, 2, ie8g);
  std::memset(a->GetScanline(0), 0, a->RowLen());
  std::memset(a->GetScanline(1), 0, a->RowLen());
  b.AttachAlphaChannel(a);
  b.RemoveAlphaChannel(true, platform::clWhite);
  // Pixel 1,1 lies under the channel's zeros and turns white; pixel 7,7 lies outside it and keeps
  // its colour. A merge going by the picture's size would read past the channel's rows.
  EXPECT_EQ(b.GetPixel24(1, 1), (TRGB{255, 255, 255}));
  EXPECT_EQ(b.GetPixel24(7, 7), (TRGB{10, 10, 10}));
}

TEST(TIEBitmapTest, AlphaChannelOfAFileBitmapLivesInAFileToo) {
  TempFolder tmp;
  TIEBitmap b;
  b.SetMemoryThreshold(0);
  ASSERT_TRUE(b.Allocate(9, 7, ie24RGB));
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) b.SetPixel24(x, y, TRGB{200, 100, 50});
  // The channel has a threshold of its own, set here before a sample is changed.
  b.GetAlphaChannel()->SetMemoryThreshold(0);
  b.SetAlphaPixel(8, 6, 0);
  b.RemoveAlphaChannel(true, platform::clBlack);
  EXPECT_EQ(b.GetPixel24(8, 6), (TRGB{0, 0, 0}));
  // Opaque pixels over black come out one lower here: 200 * 255 >> 8 is 199, and 100 and 50 give
  // 99 and 49.
  EXPECT_EQ(b.GetPixel24(0, 0), (TRGB{199, 99, 49}));
}

TEST(TIEBitmapTest, PixelAccessorsAndGetPixelRGB) {
  {
    TIEBitmap b(9, 1, ie1g);
    std::memset(b.GetScanline(0), 0, b.RowLen());
    // Pixel 8 is the first bit of the second byte and pixel 7 the last of the first, so both sides
    // of a byte border are read.
    SetBit(b.GetScanline(0), 8, true);
    EXPECT_EQ(b.GetPixelRGB(8, 0), (TRGB{255, 255, 255}));
    EXPECT_EQ(b.GetPixelRGB(7, 0), (TRGB{0, 0, 0}));
  }
  {
    TIEBitmap b(2, 1, ie8p);
    b.SetPaletteEntry(7, TRGB{1, 2, 3});
    b.SetPaletteEntry(300, TRGB{9, 9, 9});  // ignored
    b.SetPixel8(1, 0, 7);
    EXPECT_EQ(b.GetPixelRGB(1, 0), (TRGB{1, 2, 3}));
    // An index below the table gives the zero colour instead of reading outside it.
    EXPECT_TRUE(b.GetPaletteEntry(-1) == TRGB{});
  }
  {
    TIEBitmap b(2, 1, ie16g);
    b.SetPixel16(1, 0, 0xAB12);
    EXPECT_EQ(b.GetPixel16(1, 0), 0xAB12);
    EXPECT_EQ(b.GetPixelRGB(1, 0), (TRGB{0xAB, 0xAB, 0xAB}));
  }
  {
    TIEBitmap b(3, 1, ie32f);
    b.SetPixelFloat(0, 0, 0.5f);
    b.SetPixelFloat(1, 0, 7.0f);
    b.SetPixelFloat(2, 0, -1.0f);
    // 0.5 * 255 is 127.5 and is cut to 127, not rounded up.
    EXPECT_EQ(b.GetPixelRGB(0, 0).r, 127);
    EXPECT_EQ(b.GetPixelRGB(1, 0).r, 255) << "out-of-range floats are limited";
    EXPECT_EQ(b.GetPixelRGB(2, 0).r, 0);
  }
  {
    TIEBitmap b(1, 1, ieCMYK);
    b.SetPixel32(0, 0, 0xFF0080FF);  // C=255 M=128 Y=0 K=255 in memory order
    // C, M and Y arrive unchanged but in reverse order, and K=255 darkens nothing: the values
    // count as light and not as ink.
    EXPECT_EQ(b.GetPixelRGB(0, 0), (TRGB{0, 128, 255}));
  }
  {
    TIEBitmap b(1, 1, ieRGB48);
    b.SetFull(true);
    b.SetPixel48(0, 0, TRGB48{0x1100, 0x2200, 0x3300});
    EXPECT_FALSE(b.Full());
    // The high byte of each sample is kept. TRGB48 and TRGB list their colours in opposite order,
    // so 0x1100 comes out last.
    EXPECT_EQ(b.GetPixelRGB(0, 0), (TRGB{0x33, 0x22, 0x11}));
  }
  {
    TIEBitmap b(1, 1, ie32RGB);
    // The lowest byte is the first in memory on a little-endian machine, so 0x11 becomes the first
    // member of the TRGB.
    b.SetPixel32(0, 0, 0x00332211);
    EXPECT_EQ(b.GetPixelRGB(0, 0), (TRGB{0x11, 0x22, 0x33}));
  }
}

TEST(TIEBitmapTest, WholePictureTests) {
  TIEBitmap b(5, 2, ie24RGB);
  std::memset(b.GetScanline(0), 0, b.RowLen());
  std::memset(b.GetScanline(1), 0, b.RowLen());
  EXPECT_TRUE(b.IsAllZero());
  EXPECT_TRUE(b.IsGrayScale());
  // The odd colour sits in the last pixel of the last row, so a scan that stops early would miss
  // it.
  b.SetPixel24(4, 1, TRGB{1, 1, 2});
  EXPECT_FALSE(b.IsAllZero());
  EXPECT_FALSE(b.IsGrayScale());
  // Alignment bytes at the row end do not count.
  TIEBitmap g(3, 2, ie8g);
  std::memset(g.GetScanline(0), 255, 3);
  std::memset(g.GetScanline(1), 255, 3);
  // Three grey samples are aligned to 4 bytes, which makes byte 3 the padding.
  g.GetScanline(0)[3] = 0;
  g.UpdateFull();
  EXPECT_TRUE(g.Full());
}

TEST(TIEBitmapTest, AssignCopiesPixelsPaletteAndAlpha) {
  TIEBitmap src(7, 3, ie8p);
  FillPattern(src);
  src.SetPaletteEntry(5, TRGB{5, 6, 7});
  src.SetAlphaPixel(2, 2, 9);
  // The target starts with another size and format, so Assign has to replace both.
  TIEBitmap dst(2, 2, ie24RGB);
  dst.Assign(&src);
  EXPECT_TRUE(SamePixels(dst, src));
  EXPECT_EQ(dst.GetPaletteEntry(5), (TRGB{5, 6, 7}));
  ASSERT_TRUE(dst.HasAlphaChannel());
  EXPECT_EQ(dst.GetAlphaPixel(2, 2), 9);
  TIEBitmap plain(7, 3, ie8g);
  // A source without alpha takes the target's channel away; a stale one must not stay on the new
  // picture.
  dst.Assign(&plain);
  EXPECT_FALSE(dst.HasAlphaChannel());
}

TEST(TIEBitmapTest, AssignTakesRowAlignmentAndBlackWhiteConversion) {
  for (bool inFile : {false, true}) {
    SCOPED_TRACE(inFile ? "in files" : "in memory");
    TempFolder tmp;
    TIEBitmap src, dst, thresholded;
    for (TIEBitmap* b : {&src, &dst, &thresholded})
      if (inFile) b->SetMemoryThreshold(0);
    src.SetRowAlignment(8);
    ASSERT_TRUE(src.Allocate(13, 9, ie24RGB));
    // 13 pixels make 39 bytes; the usual 32-bit alignment would give 40, so the length tells which
    // setting was used.
    ASSERT_EQ(src.RowLen(), 39);
    FillPattern(src);
    src.BWConversion = 0;  // ordered dither
    thresholded.Assign(&src);
    // Set after Assign, which has just brought over the source's 0.
    thresholded.BWConversion = 1;
    dst.Assign(&src);
    ASSERT_EQ(dst.Location(), inFile ? ieFile : ieMemory);
    EXPECT_EQ(dst.RowAlign(), 8);
    EXPECT_EQ(dst.RowLen(), 39);
    EXPECT_TRUE(SamePixels(dst, src));
    EXPECT_EQ(dst.BWConversion, 0);
    // Turned into 1 bit, the copy is dithered as its source is.
    src.SetPixelFormat(ie1g);
    dst.SetPixelFormat(ie1g);
    thresholded.SetPixelFormat(ie1g);
    EXPECT_TRUE(SamePixels(dst, src));
    // Guards the check above: if both conversions gave the same bits, equal pictures would prove
    // nothing about the setting.
    ASSERT_FALSE(SamePixels(thresholded, src)) << "the picture tells the two conversions apart";
  }
}

// From file to file the pixel area is copied whole, rows still held by the
// source included; nothing stays mapped on either side.
TEST(TIEBitmapTest, AssignFromFileToFileCopiesTheWholeArea) {
  TempFolder tmp;
  struct Case {
    int width, height;
    TIEPixelFormat format;
  };
  // The sizes range from a few 4-byte rows of 1-bit pixels to 1,200,000 bytes, with a palette
  // format among them.
  const Case cases[] = {{37, 23, ie24RGB}, {1000, 400, ie24RGB}, {9, 4, ie1g}, {17, 5, ie8p}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " format " << int(c.format));
    TIEBitmap src, dst;
    src.SetMemoryThreshold(0);
    dst.SetMemoryThreshold(0);
    ASSERT_TRUE(src.Allocate(c.width, c.height, c.format));
    FillPattern(src);
    if (c.format == ie8p) src.SetPaletteEntry(3, TRGB{1, 2, 3});
    src.SetAlphaPixel(1, 2, 99);
    uint8_t* held = src.GetRow(2);
    // The row is changed and not freed, so Assign has to bring it to the source's file before the
    // area is copied.
    held[0] = 201;
    TIEBitmap before(2, 2, ie8g);
    // The target first takes another picture, so the copy has to replace existing storage and not
    // only fill a new bitmap.
    dst.Assign(&before);
    dst.Assign(&src);
    ASSERT_EQ(src.Location(), ieFile);
    ASSERT_EQ(dst.Location(), ieFile);
    // No mapped region is left on either side, so held must not be used from here on.
    EXPECT_EQ(src.FileBuffer().RegionCount(), 0);
    EXPECT_EQ(dst.FileBuffer().RegionCount(), 0);
    EXPECT_EQ(dst.GetScanline(2)[0], 201);
    EXPECT_TRUE(SamePixels(dst, src));
    EXPECT_EQ(dst.GetAlphaPixel(1, 2), 99);
    if (c.format == ie8p) {
      EXPECT_EQ(dst.GetPaletteEntry(3), (TRGB{1, 2, 3}));
    }
  }
}

}  // namespace
}  // namespace imaging
