// Size limits, in-memory and mapped canvases, the live list and the reduced
// copy that stands for a mapped picture.
#include "image/decode/canvas.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "image/decode/internal/canvas_file.h"
#include "image/decode/qoi.h"
#include "image/decode_context.h"
#include "image/messages.h"
#include "image/switches.h"
#include "image/tests/error_checks.h"
#include "kit/core/os.h"

namespace velk::image {
namespace canvas_test {

ImageError size_message(ImageMsg id, uint32_t w, uint32_t h) {
  return format_image_message(id, {{"width", double(w)}, {"height", double(h)}});
}

using Bytes = std::vector<uint8_t>;

std::optional<uint64_t> bytes_of(uint32_t w, uint32_t h) { return uint64_t(w) * h * 4; }

// A folder of the test's own, removed with whatever is left in it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = os::temp_dir() + "/velk-canvas-XXXXXX";
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempFolder() {
    for (const auto& name : entries()) unlink((path_ + "/" + name).c_str());
    rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    if (DIR* dir = opendir(path_.c_str())) {
      while (dirent* e = readdir(dir))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
      closedir(dir);
    }
    return out;
  }

 private:
  std::string path_;
};

// A file system whose free space and protection the test decides; its
// mappings are plain memory.
struct FakeState {
  std::optional<uint64_t> free;
  bool protect_ok = true;
  std::vector<std::string> created;
  int live_mappings = 0;
};
FakeState g_fake;

class FakeMapping final : public CanvasMapping {
 public:
  explicit FakeMapping(uint64_t size) : bytes_(size) { ++g_fake.live_mappings; }
  ~FakeMapping() override { --g_fake.live_mappings; }
  std::span<uint8_t> bytes() override { return bytes_; }
  bool make_read_only() override { return g_fake.protect_ok; }

 private:
  std::vector<uint8_t> bytes_;
};

const CanvasFileSystem kFakeFs{
    [](const std::string&) { return g_fake.free; },
    [](const std::string& path, uint64_t size) -> std::unique_ptr<CanvasMapping> {
      g_fake.created.push_back(path);
      return std::make_unique<FakeMapping>(size);
    }};

class CanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    canvas_folder_ = folder_.path();
  }
  void TearDown() override { set_canvas_file_system(nullptr); }
  // The context of a decode of `key` in the test's folder, kept in kept_.
  DecodeContext context(const CanvasKey& key, const DecodeTarget& copy_target = {}) {
    DecodeContext c;
    c.settings.canvas_folder = canvas_folder_;
    c.canvas = key;
    c.copy_target = copy_target;
    c.kept = &kept_;
    return c;
  }
  void use_fake(std::optional<uint64_t> free, bool protect_ok = true) {
    g_fake = FakeState{};
    g_fake.free = free;
    g_fake.protect_ok = protect_ok;
    set_canvas_file_system(&kFakeFs);
  }
  // A picture too wide for memory, finished through the mapped road.
  Result<DecodedImage, ImageError> decode_wide(const CanvasKey& key, uint32_t width = 65536) {
    const DecodeContext c = context(key);
    auto canvas = allocate_canvas(c, bytes_of(width, 1), width, 1);
    if (!canvas) return Err(std::move(canvas).error());
    EXPECT_TRUE(canvas->is_mapped());
    return finish_canvas(c, std::move(*canvas), width, 1);
  }

  TempFolder folder_;
  std::optional<std::string> canvas_folder_;
  MappedCanvasRef kept_;
};

TEST(CheckImageSize, LimitsAtTheirEdges) {
  struct Case {
    uint32_t w, h;
    std::optional<ImageMsg> error;
  } cases[] = {
      {65535, 4096, std::nullopt},  // 268431360 pixels
      {16384, 16384, std::nullopt},
      {1, 65535, std::nullopt},
      {65536, 1, ImageMsg::DecodeInvalidImageSizeX},
      {0, 5, ImageMsg::DecodeInvalidImageSizeX},
      {5, 0, ImageMsg::DecodeInvalidImageSizeX},
      {16385, 16384, ImageMsg::DecodeImageTooLargeX},
  };
  for (const auto& c : cases) {
    auto r = check_image_size(c.w, c.h);
    if (!c.error) {
      ASSERT_TRUE(r) << c.w << "x" << c.h;
      EXPECT_EQ(*r, (ImageSize{c.w, c.h}));
    } else {
      ASSERT_FALSE(r) << c.w << "x" << c.h;
      EXPECT_TRUE(testing::same_message(r.error(), size_message(*c.error, c.w, c.h)));
    }
  }
}

TEST(ReducedCanvasSize, KeepsToLimitsAndCoversTheTarget) {
  struct Case {
    uint32_t w, h;
    DecodeTarget target;
    ImageSize want;
  } cases[] = {
      {20000, 20000, {}, {16384, 16384}},           // sqrt(2^28 / 4e8) = 0.8192
      {20000, 20000, {1, 1000, 800}, {1000, 1000}},  // the larger of the two target scales
      {65536, 1, {}, {65535, 1}},
      {100000, 3000, {}, {65535, 1967}},
      {800, 600, {}, {800, 600}},
      {800, 600, {1, 4000, 4000}, {800, 600}},  // never enlarged
      {4000000000u, 1, {}, {65535, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(reduced_canvas_size(c.w, c.h, c.target), c.want) << c.w << "x" << c.h;
}

TEST(MemoryCanvas, OpaqueFlagFromEveryAlphaByte) {
  const DecodeContext none;
  auto canvas = allocate_canvas(none, bytes_of(3, 2), 3, 2);
  ASSERT_TRUE(canvas);
  EXPECT_FALSE(canvas->is_mapped());
  auto bytes = canvas->bytes();
  ASSERT_EQ(bytes.size(), 24u);
  for (size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0);
  for (size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 255;

  auto opaque = allocate_canvas(none, bytes_of(3, 2), 3, 2);
  std::copy(bytes.begin(), bytes.end(), opaque->bytes().begin());
  auto image = finish_canvas(none, std::move(*opaque), 3, 2);
  ASSERT_TRUE(image);
  EXPECT_TRUE(image->opaque);
  EXPECT_EQ(image->full_width, 3u);
  EXPECT_EQ(image->stored_height, 2u);
  EXPECT_EQ(image->pending_orientation, 1);
  EXPECT_FALSE(image->half_plane);

  bytes[4 * 4 + 3] = 254;
  auto translucent = finish_canvas(none, std::move(*canvas), 3, 2);
  ASSERT_TRUE(translucent);
  EXPECT_FALSE(translucent->opaque);
  EXPECT_EQ(translucent->pixels[19], 254);
}

// A freed canvas serves the next one of its size, filled with zeros again;
// the pool keeps one size, a few buffers, and nothing small.
TEST(RecycledCanvas, TheNextCanvasOfTheSameSizeIsTheOldMemoryZeroed) {
  drop_recycled_canvases();
  const size_t two = size_t(2) << 20, three = size_t(3) << 20;
  PixelBytes first = zeroed_byte_buffer(two);
  std::fill(first.begin(), first.end(), uint8_t(0xAB));
  const uint8_t* memory = first.data();
  recycle_canvas(std::move(first));
  EXPECT_EQ(recycled_canvas_count(), 1u);
  const PixelBytes again = zeroed_byte_buffer(two);
  EXPECT_EQ(again.data(), memory);
  ASSERT_EQ(again.size(), two);
  EXPECT_TRUE(std::all_of(again.begin(), again.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(recycled_canvas_count(), 0u);

  struct Case {
    const char* what;
    std::vector<size_t> freed;
    size_t kept;
  };
  const Case cases[] = {
      {"a size of its own empties the pool", {two, two, three}, 1},
      {"no more than the limit", {two, two, two, two}, kRecycledCanvasLimit},
      {"small buffers go back to the allocator", {kRecycleFromBytes - 4, 4096}, 0},
  };
  for (const Case& c : cases) {
    drop_recycled_canvases();
    for (const size_t n : c.freed) recycle_canvas(PixelBytes(n, 1));
    EXPECT_EQ(recycled_canvas_count(), c.kept) << c.what;
  }
  // A request of another size leaves the pool as it is.
  drop_recycled_canvases();
  recycle_canvas(PixelBytes(three, 1));
  EXPECT_EQ(zeroed_byte_buffer(two).size(), two);
  EXPECT_EQ(recycled_canvas_count(), 1u);
  drop_recycled_canvases();
}

// Resident memory of the process, in bytes, when the system tells it.
std::optional<uint64_t> resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  uint64_t total = 0, resident = 0;
  if (!(statm >> total >> resident)) return std::nullopt;
  return resident * 4096;
}

// Memory fresh from the system is zero already: a new canvas is not filled,
// so its pages stay untouched until the decoder writes them, and it still
// reads as zeros; growing pixel bytes writes nothing either.
TEST(FreshCanvas, IsZeroWithoutAFill) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator touches what it hands out";
#endif
  drop_recycled_canvases();
  const size_t size = size_t(256) << 20;
  const auto before = resident_bytes();
  if (!before) GTEST_SKIP() << "no resident size to read";
  PixelBytes canvas = zeroed_byte_buffer(size);
  const auto after = resident_bytes();
  ASSERT_EQ(canvas.size(), size);
  EXPECT_LT(*after - std::min(*after, *before), size / 4) << "the new canvas was written before its decoder ran";
  for (size_t i = 0; i < size; i += 4093) ASSERT_EQ(canvas[i], 0) << i;
  for (const size_t n : {size_t(100), size_t(3) << 20}) {
    PixelBytes grown(n / 2);
    grown.resize(n);
    EXPECT_TRUE(std::all_of(grown.begin(), grown.end(), [](uint8_t b) { return b == 0; })) << n;
  }
}

TEST(MemoryCanvas, OverflowedByteCountIsTooLarge) {
  auto canvas = allocate_canvas(DecodeContext{}, std::nullopt, 70000, 70000);
  ASSERT_FALSE(canvas);
  EXPECT_TRUE(testing::same_message(canvas.error(), size_message(ImageMsg::DecodeImageTooLargeX, 70000, 70000)));
  EXPECT_TRUE(zeroed_byte_buffer(0).empty());
}

TEST_F(CanvasTest, HugePictureIsMappedAndReduced) {
  const CanvasKey key{123456789, 0xC0FFEE, 0};
  const DecodeContext c = context(key);
  const uint32_t side = 20000;
  const uint64_t need = uint64_t(side) * side * 4 + kCanvasFreeSpaceReserve;
  const auto free = native_canvas_file_system().free_bytes(folder_.path());
  if (!free || *free < need) GTEST_SKIP() << "needs " << need << " bytes free in " << folder_.path();
  auto canvas = allocate_canvas(c, bytes_of(side, side), side, side);
  ASSERT_TRUE(canvas) << canvas.error().text;
  ASSERT_TRUE(canvas->is_mapped());
  // The backing file is gone from the folder already; the mapping holds it.
  EXPECT_TRUE(folder_.entries().empty());
  auto bytes = canvas->bytes();
  ASSERT_EQ(bytes.size(), uint64_t(side) * side * 4);
  for (uint32_t x = 0; x < side; ++x) {  // the first two rows opaque white
    for (uint32_t row = 0; row < 2; ++row)
      std::fill_n(bytes.begin() + (size_t(row) * side + x) * 4, 4, uint8_t(255));
  }

  auto image = finish_canvas(c, std::move(*canvas), side, side);
  ASSERT_TRUE(image) << image.error().text;
  EXPECT_EQ(image->full_width, side);
  EXPECT_EQ(image->full_height, side);
  EXPECT_EQ(image->stored_width, 16384u);
  EXPECT_EQ(image->stored_height, 16384u);
  ASSERT_EQ(image->pixels.size(), size_t(16384) * 16384 * 4);
  EXPECT_EQ(image->pixels[3], 255);  // row 0 of the copy covers 1.22 white rows
  EXPECT_EQ(image->pixels.back(), 0);
  EXPECT_FALSE(image->opaque);

  const MappedCanvasRef kept = kept_;
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->width(), side);
  EXPECT_EQ(kept->key(), key);
  EXPECT_EQ(kept->pixels()[side * 4 + 7], 255);
  EXPECT_EQ(find_live_canvas(key), kept);
}

TEST_F(CanvasTest, FitTargetShrinksTheCopy) {
  const DecodeContext c = context({1, 2, 3}, {1, 1000, 800});
  auto canvas = allocate_canvas(c, bytes_of(65536, 1000), 65536, 1000);
  ASSERT_TRUE(canvas);
  auto image = finish_canvas(c, std::move(*canvas), 65536, 1000);
  ASSERT_TRUE(image);
  // The height's scale (0.8) is the larger and covers the target.
  EXPECT_EQ(image->stored_width, 52429u);
  EXPECT_EQ(image->stored_height, 800u);
}

TEST_F(CanvasTest, ThirdMappingEvictsTheFirst) {
  const CanvasKey a{1000, 1, 0}, b{1000, 2, 0}, c{1000, 2, 1};
  ASSERT_TRUE(decode_wide(a));
  ASSERT_TRUE(decode_wide(b));
  ASSERT_TRUE(decode_wide(c, 65537));
  EXPECT_EQ(live_canvas_count(), 2u);
  EXPECT_FALSE(find_live_canvas(a));
  EXPECT_TRUE(find_live_canvas(b));
  EXPECT_TRUE(find_live_canvas(c));
  EXPECT_EQ(kept_->key(), c);
  EXPECT_EQ(kept_->width(), 65537u);
  EXPECT_TRUE(folder_.entries().empty());
}

TEST_F(CanvasTest, SamePageTwiceKeepsOneEntry) {
  const CanvasKey x{2000, 1, 0}, y{2000, 2, 0}, a{2000, 3, 0};
  ASSERT_TRUE(decode_wide(x));
  ASSERT_TRUE(decode_wide(y));
  ASSERT_TRUE(decode_wide(a));
  ASSERT_TRUE(decode_wide(a));
  // Had the second decode of `a` not replaced the first, `y` would be gone.
  EXPECT_TRUE(find_live_canvas(y));
  EXPECT_EQ(find_live_canvas(a), kept_);
}

TEST_F(CanvasTest, MappedRoadRefusals) {
  const ImageError too_large = size_message(ImageMsg::DecodeImageTooLargeX, 65536, 1);
  {  // a context of no decode: no folder
    auto canvas = allocate_canvas(DecodeContext{}, bytes_of(65536, 1), 65536, 1);
    ASSERT_FALSE(canvas);
    EXPECT_TRUE(testing::same_message(canvas.error(), too_large));
  }
  canvas_folder_ = std::nullopt;
  auto no_folder = decode_wide({1, 1, 1});
  ASSERT_FALSE(no_folder);
  EXPECT_TRUE(testing::same_message(no_folder.error(), too_large));

  canvas_folder_ = folder_.path() + "/missing";
  auto missing = decode_wide({1, 1, 1});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(testing::same_message(missing.error(), too_large));
}

TEST_F(CanvasTest, FreeSpaceMustCoverTheCanvasAndTwoGigabytes) {
  const uint64_t need = uint64_t(65536) * 4 + (uint64_t(1) << 31);
  use_fake(need - 1);
  auto short_by_one = decode_wide({3, 3, 3});
  ASSERT_FALSE(short_by_one);
  EXPECT_TRUE(testing::same_message(short_by_one.error(), size_message(ImageMsg::DecodeImageTooLargeX, 65536, 1)));
  EXPECT_TRUE(g_fake.created.empty());

  use_fake(need);
  ASSERT_TRUE(decode_wide({3, 3, 3}));
  ASSERT_EQ(g_fake.created.size(), 1u);
  const std::string prefix = folder_.path() + "/velkimage-" + std::to_string(os::process_id()) + "-";
  EXPECT_EQ(g_fake.created[0].rfind(prefix, 0), 0u) << g_fake.created[0];
  EXPECT_EQ(g_fake.created[0].substr(g_fake.created[0].size() - 4), ".tmp");

  use_fake(std::nullopt);  // the system cannot tell
  EXPECT_FALSE(decode_wide({3, 3, 3}));
}

TEST_F(CanvasTest, MappingThatWillNotTurnReadOnlyIsRefusedNotFatal) {
  use_fake(uint64_t(1) << 40, /*protect_ok=*/false);
  const CanvasKey key{4000, 4, 0};
  auto image = decode_wide(key);
  ASSERT_FALSE(image);
  EXPECT_TRUE(testing::same_message(image.error(), size_message(ImageMsg::DecodeImageTooLargeX, 65536, 1)));
  EXPECT_EQ(g_fake.live_mappings, 0);  // released
  EXPECT_FALSE(find_live_canvas(key));
  EXPECT_FALSE(kept_);
}

TEST_F(CanvasTest, NativeFileIsExclusiveAndNeverFollowsALink) {
  const CanvasFileSystem& fs = native_canvas_file_system();
  const std::string taken = folder_.path() + "/taken.tmp";
  const std::string target = folder_.path() + "/target";
  const std::string link = folder_.path() + "/link.tmp";
  ASSERT_TRUE(os::write_file_atomic(taken, Bytes{1, 2, 3}));
  ASSERT_TRUE(os::write_file_atomic(target, Bytes{4, 5}));
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_FALSE(fs.create_mapping(taken, 4096));
  EXPECT_FALSE(fs.create_mapping(link, 4096));
  EXPECT_EQ(*os::read_file(target), (Bytes{4, 5}));
  EXPECT_EQ(*os::read_file(taken), (Bytes{1, 2, 3}));

  const std::string fresh = folder_.path() + "/fresh.tmp";
  auto mapping = fs.create_mapping(fresh, 1 << 16);
  ASSERT_TRUE(mapping);
  EXPECT_FALSE(os::file_exists(fresh));  // unlinked at once
  auto bytes = mapping->bytes();
  ASSERT_EQ(bytes.size(), size_t(1) << 16);
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; }));
  bytes[100] = 9;
  EXPECT_TRUE(mapping->make_read_only());
  EXPECT_EQ(mapping->bytes()[100], 9);
}

TEST_F(CanvasTest, KeptSlotIsTheDecodesOwn) {
  use_fake(uint64_t(1) << 40);
  MappedCanvasRef seen;
  std::thread([&] {
    DecodeContext c = context({5000, 5, 0});
    c.kept = &seen;
    auto canvas = allocate_canvas(c, bytes_of(65536, 1), 65536, 1);
    ASSERT_TRUE(canvas);
    ASSERT_TRUE(finish_canvas(c, std::move(*canvas), 65536, 1));
  }).join();
  ASSERT_TRUE(seen);
  EXPECT_FALSE(kept_);             // another decode's slot
  EXPECT_EQ(seen.use_count(), 2);  // this copy and the live list
}

// A QOI file of 65536 x 2 pixels in runs: wider than memory canvases go.
Bytes wide_qoi() {
  Bytes file = {'q', 'o', 'i', 'f', 0, 1, 0, 0, 0, 0, 0, 2, 4, 0};
  file.push_back(0xFE);  // QOI_OP_RGB: one red pixel
  file.insert(file.end(), {255, 0, 0});
  for (uint32_t left = 65536 * 2 - 1; left > 0;) {
    const uint32_t run = std::min<uint32_t>(left, 62);
    file.push_back(uint8_t(0xC0 | (run - 1)));
    left -= run;
  }
  file.insert(file.end(), {0, 0, 0, 0, 0, 0, 0, 1});
  return file;
}

// A decoder run on its own, outside decode_image, with a context that allows
// a mapping: the picture is mapped, kept and reduced, and nothing stops.
TEST_F(CanvasTest, DecoderRunDirectlyMapsItsCanvas) {
  use_fake(uint64_t(1) << 40);
  const Bytes file = wide_qoi();
  const CanvasKey key{file.size(), 77, 0, "direct"};
  auto image = decode_qoi(file, DecodeCall{0, {}, context(key)});
  ASSERT_TRUE(image) << image.error().text;
  EXPECT_EQ(image->full_width, 65536u);
  EXPECT_EQ(image->stored_width, 65535u);
  ASSERT_TRUE(kept_);
  EXPECT_EQ(kept_->key(), key);
  EXPECT_EQ(kept_->pixels()[2], 255);  // B G R A: the red pixel
  EXPECT_EQ(find_live_canvas(key), kept_);

  // Without a canvas folder the same call is refused, as any oversized file.
  auto refused = decode_qoi(file, DecodeCall{});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(testing::same_message(refused.error(), size_message(ImageMsg::DecodeImageTooLargeX, 65536, 2)));
}

}  // namespace canvas_test
}  // namespace velk::image
