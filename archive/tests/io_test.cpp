/*
 * Checks reads at an offset from files joined into one source, from memory and from windows onto
 * another source. Test data counts upwards, so the value of a byte tells its offset and a read
 * from the wrong place shows at once. A single read_at may return less than was asked, at the end
 * of a part for instance, while read_full_at and read_exact_at carry on across the joins. Reads
 * keep no shared position, which the test with several threads relies on.
 */
#include "archive/io.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>

#include "archive/tests/test_files.h"
#include "archive/volume.h"

namespace velk::archive {
namespace io_test {

// Values wrap after 255. Passing an offset as from gives the bytes expected at that offset.
std::vector<uint8_t> counting(size_t n, uint8_t from = 0) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), from);
  return v;
}

// Makes exactly one read_at call and cuts the result to what it returned, so short reads stay
// visible. A failed read fails the test and gives an empty vector.
std::vector<uint8_t> read(const SourceReader& s, uint64_t offset, size_t n) {
  std::vector<uint8_t> out(n);
  auto got = s.read_at(out, offset);
  EXPECT_TRUE(got.ok());
  out.resize(got.ok() ? *got : 0);
  return out;
}

// Three files of 5, 3 and 7 bytes joined: bytes 0..14 of a counting sequence.
class JoinedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<uint8_t> whole = counting(15);
    // The parts cover offsets 0 to 4, 5 to 7 and 8 to 14; the order of the paths is the order of
    // the bytes.
    paths_ = {dir_.touch("a.001", {whole.begin(), whole.begin() + 5}),
              dir_.touch("a.002", {whole.begin() + 5, whole.begin() + 8}),
              dir_.touch("a.003", {whole.begin() + 8, whole.end()})};
    auto parts = open_volume_parts(paths_);
    // A fatal failure in SetUp keeps the test body from running, so the bodies can use source_
    // without a check.
    ASSERT_TRUE(parts.ok()) << parts.error().message();
    source_ = volume_source(std::move(*parts));
  }
  // Declared first and so destroyed last: the source lets go of its files before the directory
  // goes.
  test::ScratchDir dir_;
  std::vector<std::string> paths_;
  std::shared_ptr<const SourceReader> source_;
};

TEST_F(JoinedFiles, ReadsAcrossTheJoins) {
  EXPECT_EQ(source_->total_len(), 15u);
  EXPECT_EQ(source_->paths(), paths_);
  // Starting at 4, for example, the read has to put together 1, 3 and 7 bytes from the three
  // parts.
  for (uint64_t offset = 0; offset < 15; ++offset) {
    std::vector<uint8_t> out(15 - offset);
    auto n = read_full_at(*source_, out, offset);
    ASSERT_TRUE(n.ok());
    ASSERT_EQ(*n, out.size());
    EXPECT_EQ(out, counting(out.size(), uint8_t(offset))) << "from " << offset;
  }
}

TEST_F(JoinedFiles, AReadStopsAtTheEndOfItsPart) {
  // The last byte of the first part, with room for more: one byte only.
  EXPECT_EQ(read(*source_, 4, 8), std::vector<uint8_t>{4});
  // The next read goes on in the second part and stops at its end.
  EXPECT_EQ(read(*source_, 5, 8), (std::vector<uint8_t>{5, 6, 7}));
  EXPECT_EQ(read(*source_, 7, 8), std::vector<uint8_t>{7});
  EXPECT_EQ(read(*source_, 14, 8), std::vector<uint8_t>{14});
}

TEST_F(JoinedFiles, NothingAtOrPastTheEnd) {
  EXPECT_TRUE(read(*source_, 15, 4).empty());
  // Here offset + 4 would wrap round to 3, so the end check must not depend on that sum.
  EXPECT_TRUE(read(*source_, UINT64_MAX, 4).empty());
  std::vector<uint8_t> out(4);
  // Offset 12 leaves 3 bytes: asking for 4 is an error, asking for exactly 3 is not.
  EXPECT_FALSE(read_exact_at(*source_, out, 12).ok());
  EXPECT_TRUE(read_exact_at(*source_, std::span<uint8_t>(out).first(3), 12).ok());
}

TEST_F(JoinedFiles, ConcurrentReadersSeeTheirOwnOffsets) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // 7 and 15 have no common factor, so each thread goes through all 15 offsets every 15
        // rounds, and the threads are mostly at different ones.
        const uint64_t offset = uint64_t(i * 7 + t) % 15;
        std::vector<uint8_t> out(15 - offset);
        auto n = read_full_at(*source_, out, offset);
        if (!n || out != counting(out.size(), uint8_t(offset))) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(SourceReader, MemoryAndWindows) {
  const auto memory = SourceReader::memory(counting(100));
  EXPECT_EQ(read(*memory, 98, 10), (std::vector<uint8_t>{98, 99}));
  EXPECT_TRUE(read(*memory, 100, 10).empty());
  std::vector<uint8_t> empty;
  EXPECT_EQ(*memory->read_at(empty, 0), 0u);

  // A window of a window adds both offsets.
  const auto outer = SourceReader::window(memory, 10, 90);
  // The outer window covers bytes 10 to 99, so this one starts at byte 30. The 1000 asked for is
  // cut to the 70 that are left.
  const auto inner = SourceReader::window(outer, 20, 1000);
  EXPECT_EQ(inner->total_len(), 70u);
  EXPECT_EQ(read(*inner, 0, 3), (std::vector<uint8_t>{30, 31, 32}));
  EXPECT_EQ(read(*inner, 69, 3), std::vector<uint8_t>{99});
  EXPECT_TRUE(read(*inner, 70, 3).empty());

  // A window may be shorter than what its parent holds after it.
  const auto middle = SourceReader::window(memory, 40, 5);
  EXPECT_EQ(read(*middle, 3, 10), (std::vector<uint8_t>{43, 44}));
  // And a window that starts past its parent's end is empty.
  EXPECT_EQ(SourceReader::window(memory, 500, 10)->total_len(), 0u);
}

TEST(SourceReader, WindowsKeepTheirParentAlive) {
  std::shared_ptr<const SourceReader> window;
  {
    auto memory = SourceReader::memory(counting(10));
    window = SourceReader::window(memory, 5, 5);
  }
  // The block's own pointer is gone by now, so only the window can be keeping the bytes alive.
  EXPECT_EQ(read(*window, 0, 5), (std::vector<uint8_t>{5, 6, 7, 8, 9}));
}

}  // namespace io_test
}  // namespace velk::archive
