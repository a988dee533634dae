/*
 * Checks that input which cannot give a thumbnail is turned away early, and that good input is
 * read without waste. The first tests put byte prefixes to may_hold_thumbnail() and drive
 * read_source() with a FakeSource, which serves bytes from memory and records how far and into
 * which buffers it was read. The later ones decode real files by path in a forked child and
 * compare the growth of its resident memory with a bound. That measurement relies on Linux's
 * /proc/self files.
 */
#include "thumbs/core/source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "thumbs/core/tests/thumb_test_support.h"
#include "thumbs/core/thumbnail.h"

namespace velk::thumbs {
namespace source_test {

using test::fixture_bytes;
using test::ScratchFolder;

// Being 64 bits wide, it keeps products such as 500 * kMiB in 64-bit arithmetic.
constexpr uint64_t kMiB = 1 << 20;

std::vector<uint8_t> text_bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(ThumbnailSource, FirstBytesDecideWhetherItMayHoldAThumbnail) {
  const std::vector<uint8_t> jpeg = fixture_bytes("big.jpg");
  const std::vector<uint8_t> cbz = fixture_bytes("order.cbz");
  ASSERT_GT(jpeg.size(), kDetectionPrefix);
  const std::vector<uint8_t> jpeg_head(jpeg.begin(), jpeg.begin() + ptrdiff_t(kDetectionPrefix));
  // The total size counts as well as the head: 1024 zeros that are the whole file are the two
  // 512-byte end blocks of an empty tar and may pass, while a prefix of zeros from a 500 MiB file
  // may not.
  struct Case {
    const char* what;
    std::vector<uint8_t> head;
    uint64_t size;
    bool may;
  } cases[] = {
      {"the head of a JPEG", jpeg_head, jpeg.size(), true},
      {"a whole cbz", cbz, cbz.size(), true},
      {"the head of a longer zip", text_bytes("PK\x03\x04 and then more"), 500 * kMiB, true},
      {"an executable that may carry an archive", text_bytes("MZ\x90"), 8 * kMiB, true},
      {"zeros", std::vector<uint8_t>(kDetectionPrefix, 0), 500 * kMiB, false},
      {"an empty tar, whole", std::vector<uint8_t>(1024, 0), 1024, true},
      {"text", std::vector<uint8_t>(kDetectionPrefix, 'x'), 2 * kMiB, false},
      {"nothing", {}, 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(may_hold_thumbnail(c.head, c.size), c.may) << c.what;
}

// A source of `bytes` (or, past them, of zeros up to `length`) that records
// its reads: how much it served and the buffers its bytes went to (each
// read's destination less the position read).
struct FakeSource {
  std::vector<uint8_t> bytes;
  uint64_t length = 0;
  // With fail set, each read reports an error; with over_count set, a read that served bytes
  // claims one more than its buffer holds.
  bool fail = false, over_count = false;
  uint64_t at = 0;
  std::set<uintptr_t> buffers;  // into.data() minus the position read

  // The returned function holds a pointer to this object, so the source must stay in place for as
  // long as it is read.
  SourceRead reader() {
    return [this](std::span<uint8_t> into) -> std::optional<size_t> {
      if (fail) return std::nullopt;
      // The position never passes length, so the subtraction cannot wrap; at the end it gives 0,
      // which tells the caller that no more follows.
      const size_t n = size_t(std::min<uint64_t>(into.size(), length - at));
      // A buffer filled in order yields one value however many reads it takes: with its start at
      // 1000, reads at positions 0 and 64 go to 1000 and 1064, and both record 1000.
      if (n) buffers.insert(reinterpret_cast<uintptr_t>(into.data()) - at);
      for (size_t i = 0; i < n; ++i) into[i] = at + i < bytes.size() ? bytes[size_t(at + i)] : 0;
      at += n;
      return over_count && n ? into.size() + 1 : n;
    };
  }
};

FakeSource source_of(std::vector<uint8_t> bytes) {
  FakeSource s;
  // The length has to be taken before the move on the next line empties the vector.
  s.length = bytes.size();
  s.bytes = std::move(bytes);
  return s;
}

TEST(ThumbnailSource, APictureOfItsToldSizeIsOneBuffer) {
  FakeSource s = source_of(fixture_bytes("big.jpg"));
  ASSERT_GT(s.length, 2 * kDetectionPrefix);
  auto read = read_source(s.length, 1 << 30, 1 << 20, s.reader());
  ASSERT_TRUE(read);
  EXPECT_TRUE(*read == s.bytes);
  EXPECT_EQ(read->capacity(), s.length) << "allocated at the told size, never grown";
  // The detection prefix in its own small buffer, then everything in one.
  EXPECT_EQ(s.buffers.size(), 2u);
}

TEST(ThumbnailSource, SmallAndMistoldSourcesReadWhole) {
  const std::vector<uint8_t> bmp = fixture_bytes("small.bmp");
  const std::vector<uint8_t> jpeg = fixture_bytes("big.jpg");
  ASSERT_LT(bmp.size(), kDetectionPrefix);
  // The told size is only a hint, with 0 for unknown: told half the length or 5 bytes too many,
  // read_source() must still return exactly the bytes served.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint64_t told;
  } cases[] = {
      {"small, told", bmp, bmp.size()},
      {"small, unknown", bmp, 0},
      {"large, unknown", jpeg, 0},
      {"large, told less", jpeg, jpeg.size() / 2},
      {"large, told more", jpeg, jpeg.size() + 5},
      {"empty", {}, 0},
  };
  for (const Case& c : cases) {
    FakeSource s = source_of(c.bytes);
    auto read = read_source(c.told, 1 << 30, 1 << 20, s.reader());
    ASSERT_TRUE(read) << c.what;
    EXPECT_TRUE(*read == c.bytes) << c.what;
  }
  FakeSource small = source_of(bmp);
  auto read = read_source(bmp.size(), 1 << 30, 1 << 20, small.reader());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->capacity(), bmp.size());
  // A source shorter than the detection prefix is done after the first buffer, so no second one is
  // needed.
  EXPECT_EQ(small.buffers.size(), 1u);
}

TEST(ThumbnailSource, RefusesAndFailures) {
  // 500 MiB of zeros: refused after the detection prefix.
  FakeSource zeros;
  zeros.length = 500 * kMiB;
  // The cap of 1 TiB lies far above the 500 MiB told, so the refusal comes from the content and
  // not from the size.
  auto refused = read_source(zeros.length, 1ull << 40, 1 << 20, zeros.reader());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SourceReadError::NotPicture);
  EXPECT_EQ(zeros.at, kDetectionPrefix);

  // A JPEG's start and then zeros, past the cap told or not.
  const std::vector<uint8_t> soi = {0xFF, 0xD8, 0xFF, 0xE0};
  for (const uint64_t told : {uint64_t(0), 8 * kMiB}) {
    FakeSource endless;
    endless.bytes = soi;
    // As good as endless, yet it costs no memory, since FakeSource makes up zeros past its four
    // stored bytes.
    endless.length = UINT64_MAX;
    auto capped = read_source(told, 4 * kMiB, 1 << 20, endless.reader());
    ASSERT_FALSE(capped) << told;
    EXPECT_EQ(capped.error(), SourceReadError::TooLong);
    // With 8 MiB told and a cap of 4 MiB nothing may be read; with the size unknown, reading may
    // overshoot the cap by at most 1 MiB, hence 5.
    EXPECT_LE(endless.at, told ? 0 : 5 * kMiB) << "a told size past the cap is not read";
  }

  FakeSource failing = source_of(fixture_bytes("small.bmp"));
  failing.fail = true;
  auto failed = read_source(0, 1 << 30, 1 << 20, failing.reader());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), SourceReadError::Failed);
  FakeSource lying = source_of(fixture_bytes("small.bmp"));
  lying.over_count = true;
  // A count larger than the buffer must end in an error, for accepting it would take in bytes that
  // were never written.
  EXPECT_FALSE(read_source(0, 1 << 30, 1 << 20, lying.reader()));
}

// The growth of this process's resident memory over `body`, in bytes, taken in
// a child process: its peak (reset first) less what it held before.
uint64_t child_peak_growth(const std::function<bool()>& body, bool& body_result) {
  int pipe_fds[2];
  // UINT64_MAX stands for a failed measurement and breaks the callers' upper bounds; on this path
  // body_result is left as it was.
  if (::pipe(pipe_fds) != 0) return UINT64_MAX;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    // Finds the line that starts with the key; stoull skips the blanks and stops at the unit, so
    // "VmRSS:   5120 kB" gives 5120.
    auto status_kib = [](const char* key) -> uint64_t {
      std::ifstream status("/proc/self/status");
      std::string line;
      while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stoull(line.substr(std::strlen(key)));
      return 0;
    };
    // The temporary stream is closed at the end of the statement, so the reset has reached the
    // kernel before the next line reads the size.
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak becomes the current size
    const uint64_t before = status_kib("VmRSS:");
    const bool result = body();
    const uint64_t peak = status_kib("VmHWM:");
    // The test avoids an unsigned wrap, and the factor turns KiB into bytes: 5120 before and a
    // peak of 7168 give 2 MiB.
    const uint64_t growth = peak > before ? (peak - before) * 1024 : 0;
    const uint64_t report[2] = {growth, result};
    (void)!::write(pipe_fds[1], report, sizeof report);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  uint64_t report[2] = {UINT64_MAX, 0};
  // The parent has closed its own write end, so a child that dies before reporting makes this read
  // return 0 instead of blocking.
  const bool got = ::read(pipe_fds[0], report, sizeof report) == sizeof report;
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  body_result = report[1] != 0;
  return got ? report[0] : UINT64_MAX;
}

void write_sparse(const std::string& path, uint64_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // Extending an empty file leaves a hole that reads as zeros, so 500 MiB need almost no disk
  // space.
  ASSERT_EQ(::ftruncate(fd, off_t(size)), 0);
  ::close(fd);
}

TEST(ThumbnailSource, BadFilesByPathFailWithinAFewMegabytes) {
  ScratchFolder dir;
  write_sparse(dir.file("zeros.jpg"), 500 * kMiB);
  write_sparse(dir.file("empty.jpg"), 0);
  ASSERT_TRUE(os::write_file(dir.file("garbage.png"), std::vector<uint8_t>(32 * kMiB, 'x')).ok());
  const std::vector<uint8_t> jpeg = fixture_bytes("big.jpg");
  ASSERT_TRUE(os::write_file(dir.file("truncated.jpg"), std::span(jpeg).first(300)).ok());
  for (const char* name : {"zeros.jpg", "empty.jpg", "garbage.png", "truncated.jpg"}) {
    const std::string path = dir.file(name);
    // Starts as the opposite of the expected result, because child_peak_growth() leaves it
    // untouched when it gets no pipe.
    bool decoded = true;
    const uint64_t growth =
        child_peak_growth([&] { return bool(decode_thumbnail_path(path, 256)); }, decoded);
    EXPECT_FALSE(decoded) << name;
    EXPECT_LT(growth, 8 * kMiB) << name;
  }
  // The measure sees a file read whole.
  ASSERT_TRUE(os::write_file(dir.file("big.jpg"), jpeg).ok());
  bool decoded = false;
  const uint64_t growth = child_peak_growth([&] { return bool(decode_thumbnail_path(dir.file("big.jpg"), 256)); },
                                            decoded);
  EXPECT_TRUE(decoded);
  EXPECT_GE(growth, jpeg.size());
}

TEST(ThumbnailSource, APictureFollowedByJunkCostsThePictureOnly) {
  ScratchFolder dir;
  const std::vector<uint8_t> png = fixture_bytes("small.png");
  ASSERT_FALSE(png.empty());
  const std::string path = dir.file("trailing.png");
  ASSERT_TRUE(os::write_file(path, png).ok());
  // 400 MiB in all, the rest a hole of zeros after the picture's end.
  ASSERT_EQ(truncate(path.c_str(), off_t(400 * kMiB)), 0);
  bool decoded = false;
  const uint64_t growth = child_peak_growth(
      [&] {
        auto thumbnail = decode_thumbnail_path(path, 256);
        // The picture is smaller than the box of 256 and so keeps its own size; checking it shows
        // that the trailing zeros did not disturb the decoding.
        return thumbnail && thumbnail->image.stored_width == 100 && thumbnail->image.stored_height == 50;
      },
      decoded);
  EXPECT_TRUE(decoded);
  // Pages of a mapping count as resident only once touched, so the 400 MiB hole must not show up
  // here.
  EXPECT_LT(growth, 8 * kMiB);
}

}  // namespace source_test
}  // namespace velk::thumbs
