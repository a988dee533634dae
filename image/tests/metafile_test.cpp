// Metafiles on the portable side: EMZ/WMZ inflating and its limit, the size
// at 96 DPI, the pixel size chosen for a target, and the open, size and draw
// steps through a stand-in backend that records what it was asked.
#include "image/decode/metafile.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "image/decode.h"
#include "image/formats.h"
#include "image/messages.h"
#include "image/probe.h"
#include "image/tests/error_checks.h"
#include "image/tests/gzip_bytes.h"

namespace velk::image {
namespace metafile_test {

using Bytes = std::vector<uint8_t>;

// Builds the error that a size refusal should carry. Callers pass the frame's raw width and
// height, not the size at 96 DPI, so a frame 9 units wide at 960 DPI is reported as 9 and not as
// 0.9.
ImageError invalid_size(double w, double h) {
  return format_image_message(ImageMsg::DecodeInvalidImageSizeX, {{"width", w}, {"height", h}});
}
ImageError cannot_draw(double status) {
  return format_image_message(ImageMsg::DecodeMetafileCannotDraw, {{"status", status}});
}
std::string text_of(ImageMsg id) { return image_error(id).text; }

using test::gzip_of;

// The i / 251 term shifts the sequence, so it does not repeat every 256 bytes: byte 0 is 0, while
// byte 256 is 1792 + 1, which wraps to 1. Data that was lost, repeated or moved by a buffer step
// therefore shows up in a comparison.
Bytes pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + i / 251);
  return b;
}

// A gzip member of `n` zero bytes written directly in one fixed-Huffman
// block: a literal 0, then copies of 258 bytes at distance 1 (13 bits each),
// then literals; zlib checks every bit of it when it inflates.
Bytes gzip_of_zeros(uint64_t n) {
  // The ten header bytes: magic, method 8 (deflate), no flags, a zero time, no extra flags and an
  // unknown system. With no flags set there are no optional fields, so the deflate bits start
  // right at byte 10.
  Bytes out{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 0xFF};
  uint64_t acc = 0;
  int bits = 0;
  const auto put = [&](uint32_t value, int count) {  // LSB first
    acc |= uint64_t(value) << bits;
    bits += count;
    // Whole bytes leave at once, so at most 7 bits wait between calls and the accumulator cannot
    // overflow.
    while (bits >= 8) {
      out.push_back(uint8_t(acc));
      acc >>= 8;
      bits -= 8;
    }
  };
  const auto code = [&](uint32_t c, int len) {  // Huffman codes go MSB first
    uint32_t r = 0;
    // Reverses the code so that put, which sends the lowest bit first, emits its highest bit
    // first: 0x30 (00110000) becomes 0x0C (00001100).
    for (int i = 0; i < len; ++i) r |= ((c >> i) & 1) << (len - 1 - i);
    put(r, len);
  };
  put(1, 1);  // the last block
  put(1, 2);  // fixed codes
  uint64_t left = n;
  if (left > 0) {
    // A copy at distance 1 repeats the byte before it, so one literal has to exist before the
    // first copy.
    code(0x30, 8);  // literal 0
    --left;
  }
  for (; left >= 258; left -= 258) {
    // Length 258 is symbol 285. The fixed 8-bit codes for 280 to 287 start at 0xC0, which gives
    // 0xC5, and this length has no extra bits to follow.
    code(0xC5, 8);  // length 258
    code(0, 5);     // distance 1
  }
  // The rest is shorter than one copy. For n = 1000, 999 bytes are left after the first literal:
  // three copies make 774 and 225 literals follow. For n = 258 no copy is used at all.
  for (; left > 0; --left) code(0x30, 8);
  code(0, 7);  // end of block
  // The trailer starts on a byte boundary, so a partly filled last byte is padded with zero bits.
  if (bits > 0) put(0, 8 - bits);
  const Bytes zeros(1 << 20, 0);
  uLong crc = crc32(0, nullptr, 0);
  for (uint64_t done = 0; done < n;) {
    // The checksum is fed in steps of at most 1 MiB, since zlib takes the length as a uInt and n
    // is 64 bits wide.
    const uInt step = uInt(std::min<uint64_t>(zeros.size(), n - done));
    crc = crc32(crc, zeros.data(), step);
    done += step;
  }
  // The trailer is the CRC-32 and then the length modulo 2^32, each with its lowest byte first.
  for (const uint32_t v : {uint32_t(crc), uint32_t(n)})
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  return out;
}

TEST(MetafileInflate, AtTheLimitAcceptedOneByteMoreRefused) {
  {
    // The inner scope releases this limit-sized result before the next stream is built and
    // inflated.
    const auto exact = inflate_metafile(gzip_of_zeros(kMetafileInflateLimit));
    ASSERT_TRUE(exact) << exact.error().text;
    EXPECT_EQ(exact->size(), kMetafileInflateLimit);
  }
  const auto refused = inflate_metafile(gzip_of_zeros(kMetafileInflateLimit + 1));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().id, ImageMsg::DecodeMetafileInflatesTooLarge);
  // The hand-made stream is sound at other lengths too.
  for (const uint64_t n : {0, 1, 258, 259, 1000}) {
    const auto r = inflate_metafile(gzip_of_zeros(n));
    ASSERT_TRUE(r) << n;
    EXPECT_EQ(*r, Bytes(n, 0));
  }
}

TEST(MetafileInflate, DamagedOrShortDataIsRefused) {
  const Bytes data = pattern(5000);
  const Bytes good = gzip_of(data);
  Bytes flipped = good;
  flipped[good.size() / 2] ^= 0x55;
  Bytes bad_crc = good;
  // The last eight bytes are four of CRC and four of length, so the sixth from the end lies inside
  // the CRC. The deflate data stays intact and only the checksum comparison can fail.
  bad_crc[good.size() - 6] ^= 1;
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"cut in the middle", Bytes(good.begin(), good.begin() + good.size() / 2)},
      {"trailer missing", Bytes(good.begin(), good.end() - 8)},
      {"one trailer byte missing", Bytes(good.begin(), good.end() - 1)},
      {"magic only", Bytes{0x1F, 0x8B}},
      {"header only", Bytes(good.begin(), good.begin() + 10)},
      {"deflate data damaged", flipped},
      {"checksum wrong", bad_crc},
      {"not gzip", Bytes{1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = inflate_metafile(c.bytes);
    ASSERT_FALSE(r);
    // Damaged, short and non-gzip input all answer with the same id as data over the limit, so
    // callers cannot tell these cases apart by the id.
    EXPECT_EQ(r.error().id, ImageMsg::DecodeMetafileInflatesTooLarge);
  }
  const auto whole = inflate_metafile(good);
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, data);
}

TEST(MetafileInflate, LimitIsExactForAnyLimit) {
  // The declared size in the trailer only sizes the first buffer: data
  // larger than it (several members) still grows, and the limit holds.
  const Bytes a = pattern(300000);
  const Bytes b(200000, 9);
  // Two members back to back: the trailer at the very end declares 200000 bytes, while the whole
  // inflates to 500000.
  Bytes two = gzip_of(a);
  const Bytes second = gzip_of(b);
  two.insert(two.end(), second.begin(), second.end());
  Bytes both = a;
  both.insert(both.end(), b.begin(), b.end());
  struct Case {
    size_t limit;
    bool accepted;
  };
  // With the limit at a.size() the first member fits exactly and the second must still be refused,
  // so the limit counts the sum over members.
  for (const Case c : {Case{both.size(), true}, Case{both.size() - 1, false}, Case{a.size(), false},
                       Case{kMetafileInflateLimit, true}}) {
    SCOPED_TRACE(c.limit);
    const auto r = inflate_metafile(two, c.limit);
    ASSERT_EQ(bool(r), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(*r, both);
    }
  }
  // Bytes after the last member that are not another member are left alone.
  Bytes tail = gzip_of(a);
  // Read as a trailer, these four zeros would declare a size of 0, yet all 300000 bytes of the
  // member have to come out.
  tail.insert(tail.end(), {0, 0, 0, 0});
  const auto r = inflate_metafile(tail);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, a);
  // Empty data inflates to nothing.
  const auto empty = inflate_metafile(gzip_of(Bytes{}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(MetafileSize, FrameAt96Dpi) {
  struct Case {
    MetafileFrame frame;
    float width, height;
  };
  // Each side is its length times 96 over the resolution of its own axis: 1000 * 96 / 192 = 500. A
  // resolution of zero or less counts as 96 for that axis alone, so the other axis keeps its own.
  const Case cases[] = {
      {{1000, 500, 192, 192}, 500, 250},
      {{1000, 500, 0, 0}, 1000, 500},       // no resolution: 96 DPI
      {{1000, 500, -72, 48}, 1000, 1000},   // negative: 96 DPI; 48 DPI doubles
      {{300, 200, 96, 0}, 300, 200},
      {{10, 10, 960, 96}, 1, 10},           // exactly one pixel
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame.width);
    const auto r = metafile_size_of_frame(c.frame);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_FLOAT_EQ(r->width, c.width);
    EXPECT_FLOAT_EQ(r->height, c.height);
  }
}

TEST(MetafileSize, BelowOnePixelOrNotFiniteIsInvalid) {
  // The last frame has a tiny but positive resolution, so it is not replaced by 96: 2000000000 *
  // 96 / 1e-38 is about 1.9e49, beyond the range of a float.
  const MetafileFrame frames[] = {
      {0, 500, 96, 96},
      {1000, 0, 96, 96},
      {-1000, 500, 96, 96},
      {9, 10, 960, 96},                       // 0.9 pixels wide
      {2000000000, 10, 1e-38f, 96},           // infinitely wide
  };
  for (const MetafileFrame& f : frames) {
    SCOPED_TRACE(f.width);
    const auto r = metafile_size_of_frame(f);
    ASSERT_FALSE(r);
    EXPECT_TRUE(testing::same_message(r.error(), invalid_size(f.width, f.height)));
  }
}

TEST(MetafilePixelSize, FitAndLimits) {
  struct Case {
    const char* name;
    MetafileSize size;
    DecodeTarget target;
    MetafilePixelSize want;
  };
  // A fit takes the larger of the two side ratios, so the result covers the target: 1000 x 500
  // into 100 x 100 uses 0.2, not 0.1. The limits then shrink both sides by one factor. In the last
  // case the fit gives 1000000 x 1000, the factor 0.065535 brings that to 65535 x 65.535, and
  // rounding makes it 66.
  const Case cases[] = {
      {"fit covers the target", {100, 100}, {1, 300, 200}, {300, 300}},
      {"no fit: full size", {100, 100}, {0, 300, 200}, {100, 100}},
      {"fit shrinks", {1000, 500}, {1, 100, 100}, {200, 100}},
      {"halves round away from zero", {2.5f, 3.5f}, {0, 0, 0}, {3, 4}},
      {"at least one pixel", {1000, 1}, {1, 10, 0}, {10, 1}},
      {"fit to nothing", {50, 50}, {1, 0, 0}, {1, 1}},
      {"area limit", {100000, 100000}, {0, 0, 0}, {16384, 16384}},
      {"area limit over a large fit", {100, 100}, {1, 1000000, 1000000}, {16384, 16384}},
      {"side limit", {1000000, 10}, {0, 0, 0}, {65535, 1}},
      {"side limit over a fit", {10000, 10}, {1, 1000000, 1}, {65535, 66}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(metafile_pixel_size(c.size, c.target), c.want);
  }
}

// ---- the open, size and draw steps through a recording backend ----

struct Fake {
  // The fields down to alpha are the answers a test arranges, and their defaults let every step
  // succeed. The rest is what the backend records.
  int32_t start = 0;
  int32_t open = 0;
  // Kept apart from the open status, so a test can combine an error with a handle, or success with
  // none.
  bool give_handle = true;
  int32_t frame_status = 0;
  MetafileFrame frame{100, 100, 96, 96};
  int32_t render_status = 0;
  uint8_t alpha = 255;
  // What it saw.
  int start_calls = 0;
  int opens = 0;
  int disposes = 0;
  // Filled only for inputs up to 1 MiB, whereas opened_size is recorded for every open.
  Bytes opened_bytes;
  uint64_t opened_size = 0;
  uint32_t bitmap_width = 0, bitmap_height = 0;
  MetafileDrawRect rect{};
};
// The backend's lambdas capture nothing, so they reach their answers and records through this
// global. Assigning a new Fake resets both.
Fake fake;
int fake_handle;

const MetafileBackend kFakeBackend{
    [] {
      ++fake.start_calls;
      return fake.start;
    },
    [](const uint8_t* data, uint32_t size, void** out) {
      ++fake.opens;
      fake.opened_size = size;
      // The test with nearly 4 GiB of mapped bytes comes through here too; copying them would
      // touch every page.
      if (size <= (1u << 20)) fake.opened_bytes.assign(data, data + size);
      if (fake.give_handle) *out = &fake_handle;
      return fake.open;
    },
    [](void* m, MetafileFrame* f) {
      EXPECT_EQ(m, &fake_handle);
      *f = fake.frame;
      return fake.frame_status;
    },
    [](void* m, uint32_t w, uint32_t h, const MetafileDrawRect* r, uint8_t* pixels) {
      EXPECT_EQ(m, &fake_handle);
      fake.bitmap_width = w;
      fake.bitmap_height = h;
      fake.rect = *r;
      // The bitmap comes zeroed; the drawing covers it all.
      for (size_t i = 0; i < size_t(w) * h * 4; ++i) EXPECT_EQ(pixels[i], 0) << i;
      // Only the first and last byte of each pixel are written. They are written even when
      // render_status reports a failure, so a failed drawing leaves a filled bitmap that must
      // still be refused.
      for (size_t i = 0; i < size_t(w) * h; ++i) {
        pixels[i * 4] = 10;
        pixels[i * 4 + 3] = fake.alpha;
      }
      return fake.render_status;
    },
    [](void* m) {
      EXPECT_EQ(m, &fake_handle);
      ++fake.disposes;
    },
};

// Just enough to be recognised as an EMF: record type 1 and the signature at offset 40. The
// header's own bounds stay zero, because the size comes from the backend's frame.
Bytes emf_bytes() {
  Bytes emf(88, 0);
  emf[0] = 1;
  std::memcpy(&emf[40], " EMF", 4);
  return emf;
}

class MetafileBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = Fake{};
    previous_ = set_metafile_backend(&kFakeBackend);
  }
  void TearDown() override {
    // This runs after the test body has returned, so a metafile held in one of its locals is
    // already disposed of when the counts are compared. The counts cover only what happened since
    // fake was last assigned.
    set_metafile_backend(previous_);
    // Whatever was opened was disposed of, once.
    EXPECT_EQ(fake.disposes, fake.give_handle ? fake.opens : 0);
  }
  const MetafileBackend* previous_ = nullptr;
};

TEST_F(MetafileBackendTest, DecodeDrawsAtTheFitSize) {
  // The 100 x 100 frame needs a factor of 3 to cover 300 x 200, so the bitmap is 300 x 300 and the
  // drawing fills it from the origin. The full size stays 100 x 100.
  const auto r = decode_metafile(emf_bytes(), DecodeTarget{1, 300, 200});
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(fake.bitmap_width, 300u);
  EXPECT_EQ(fake.bitmap_height, 300u);
  EXPECT_FLOAT_EQ(fake.rect.x, 0);
  EXPECT_FLOAT_EQ(fake.rect.y, 0);
  EXPECT_FLOAT_EQ(fake.rect.width, 300);
  EXPECT_FLOAT_EQ(fake.rect.height, 300);
  EXPECT_EQ(fake.opened_bytes, emf_bytes());
  EXPECT_EQ(r->full_width, 100u);
  EXPECT_EQ(r->full_height, 100u);
  EXPECT_EQ(r->stored_width, 300u);
  EXPECT_EQ(r->stored_height, 300u);
  ASSERT_EQ(r->pixels.size(), 300u * 300 * 4);
  // Pixel 1234 is column 34 of row 4; its first byte is the 10 that the fake drew.
  EXPECT_EQ(r->pixels[4 * 1234], 10);
  EXPECT_TRUE(r->opaque);
  EXPECT_FALSE(r->half_plane);
  EXPECT_EQ(r->pending_orientation, 1);
  EXPECT_EQ(r->other_flags, 0);
  EXPECT_EQ(fake.start_calls, 1);
}

TEST_F(MetafileBackendTest, FullSizeIsTheRounded96DpiSize) {
  fake.frame = {1001, 500, 192, 192};  // 500.5 x 250
  // Alpha below 255 in the drawn pixels is what makes the result not opaque.
  fake.alpha = 128;
  const auto r = decode_metafile(emf_bytes(), DecodeTarget{});
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->full_width, 501u);
  EXPECT_EQ(r->full_height, 250u);
  EXPECT_EQ(r->stored_width, 501u);
  EXPECT_FALSE(r->opaque);
}

TEST_F(MetafileBackendTest, EmzIsInflatedBeforeOpening) {
  Bytes big = emf_bytes();
  big.resize(70000, 0x33);
  const auto r = decode_metafile(gzip_of(big), DecodeTarget{});
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(fake.opened_bytes, big);
  // Clears the first decode's counts, so the check below that nothing was opened speaks of the cut
  // data alone.
  fake = Fake{};
  const Bytes gz = gzip_of(big);
  // Twenty bytes take away the 8-byte trailer and the last 12 bytes before it.
  const auto cut = decode_metafile(Bytes(gz.begin(), gz.end() - 20), DecodeTarget{});
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().id, ImageMsg::DecodeMetafileInflatesTooLarge);
  EXPECT_EQ(fake.opens, 0);
}

TEST_F(MetafileBackendTest, FailuresOfEachStep) {
  struct Case {
    const char* name;
    void (*arrange)();
    ImageError error;
    int opens;
  };
  // Only a failed start-up prevents the open call. An open that reports status 0 but leaves no
  // handle also counts as a failure, with 0 in its message.
  const Case cases[] = {
      {"start-up failed", [] { fake.start = 18; }, cannot_draw(18), 0},
      {"open failed", [] { fake.open = 2; fake.give_handle = false; }, cannot_draw(2), 1},
      {"open failed but gave a handle", [] { fake.open = 10; }, cannot_draw(10), 1},
      {"no memory stream", [] { fake.open = kMetafileNoStream; fake.give_handle = false; },
       image_error(ImageMsg::DecodeCannotCreateMemoryStream), 1},
      {"opened nothing", [] { fake.give_handle = false; }, cannot_draw(0), 1},
      {"header unreadable", [] { fake.frame_status = 7; }, cannot_draw(7), 1},
      {"zero width", [] { fake.frame = {0, 500, 96, 96}; }, invalid_size(0, 500), 1},
      {"drawing failed", [] { fake.render_status = 3; }, cannot_draw(3), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake = Fake{};
    c.arrange();
    const auto r = decode_metafile(emf_bytes(), DecodeTarget{});
    ASSERT_FALSE(r);
    // The whole message is compared, so the status has to arrive in the text and not only the
    // right id.
    EXPECT_TRUE(testing::same_message(r.error(), c.error));
    EXPECT_EQ(fake.opens, c.opens);
    // A handle that came along with an error status still has to be disposed of, once.
    EXPECT_EQ(fake.disposes, fake.give_handle ? c.opens : 0);
  }
  fake = Fake{};
}

TEST_F(MetafileBackendTest, StartUpStatusIsAskedOnEveryOpen) {
  // A failed start-up is not remembered: three decodes ask three times, and none of them reaches
  // the open step.
  fake.start = 18;
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(testing::same_message(decode_metafile(emf_bytes(), DecodeTarget{}).error(), cannot_draw(18)));
  EXPECT_EQ(fake.start_calls, 3);
  EXPECT_EQ(fake.opens, 0);
}

TEST_F(MetafileBackendTest, FourGibibytesAreRefusedBeforeTheStream) {
  // Untouched pages of a reserved mapping cost no memory; only the first
  // bytes are read.
  const size_t four_gib = size_t(1) << 32;
  void* map = mmap(nullptr, four_gib, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  const auto* p = static_cast<const uint8_t*>(map);
  {
    const auto refused = open_metafile(std::span<const uint8_t>(p, four_gib));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().id, ImageMsg::DecodeCannotCreateMemoryStream);
    EXPECT_EQ(fake.opens, 0);
    const auto largest = open_metafile(std::span<const uint8_t>(p, four_gib - 1));
    ASSERT_TRUE(largest);
    EXPECT_EQ(fake.opened_size, four_gib - 1);
  }
  // Both results above have left their scope by now, so an opened metafile is gone before its
  // bytes are unmapped.
  munmap(map, four_gib);
}

TEST_F(MetafileBackendTest, RenderRefusesBitmapsGdiplusCannotAddress) {
  auto m = open_metafile(emf_bytes());
  ASSERT_TRUE(m);
  const MetafileDrawRect rect{0, 0, 1, 1};
  // At four bytes a pixel, a row of 536870912 pixels takes 2^31 bytes, one more than a signed
  // 32-bit stride can hold. 65536 x 16385 comes to 2^32 + 262144 bytes in total, although its rows
  // are short.
  for (const auto& [w, h] : {std::pair<uint32_t, uint32_t>{0, 10}, {10, 0}, {536870912, 1}, {65536, 16385}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const auto r = render_metafile(*m, w, h, rect);
    ASSERT_FALSE(r);
    EXPECT_TRUE(testing::same_message(
        r.error(), format_image_message(ImageMsg::DecodeImageTooLargeX, {{"width", double(w)}, {"height", double(h)}})));
  }
  // Still the initial zero, so the refusals came before the backend was asked to draw.
  EXPECT_EQ(fake.bitmap_width, 0u);
  // A region drawn into a small bitmap.
  const auto region = render_metafile(*m, 4, 3, MetafileDrawRect{-10, -20, 40, 30});
  ASSERT_TRUE(region);
  EXPECT_EQ(region->size(), 4u * 3 * 4);
  EXPECT_FLOAT_EQ(fake.rect.x, -10);
  EXPECT_FLOAT_EQ(fake.rect.height, 30);
}

TEST_F(MetafileBackendTest, RegistryRowsProbeAndDecodeBothFormats) {
  fake.frame = {1001, 500, 192, 192};
  // A WMF header without a placeable prefix: type 1, a header of 9 words and version 0x0300. Nine
  // words are the 18 bytes it is extended to.
  Bytes wmf{1, 0, 9, 0, 0, 3};
  wmf.resize(18, 0);
  for (const Bytes& file : {emf_bytes(), wmf, gzip_of(emf_bytes())}) {
    const auto probe = probe_image(file, DecodeOptions{});
    ASSERT_TRUE(probe) << probe.error().text;
    EXPECT_EQ(probe->width, 501u);
    EXPECT_EQ(probe->height, 250u);
    // The factor is 1002 / 500.5, about 2.002, and 250 times that is 500.4995, which rounds to
    // 500.
    const auto img = decode_image(file, DecodeOptions{}, DecodeTarget{1, 1002, 10});
    ASSERT_TRUE(img) << img.error().text;
    EXPECT_EQ(img->stored_width, 1002u);
    EXPECT_EQ(img->stored_height, 500u);
  }
}

TEST(MetafileNoBackend, OnlyWindowsDrawsMetafiles) {
  // With no backend set, even probing a gzipped file answers the Windows-only error, since the
  // size comes from the backend as well.
  const MetafileBackend* previous = set_metafile_backend(nullptr);
  const std::string only_windows = text_of(ImageMsg::DecodeMetafileOnlyWindows);
  EXPECT_EQ(only_windows, image_message_text(ImageMsg(71)));
  EXPECT_EQ(open_metafile(emf_bytes()).error().id, ImageMsg::DecodeMetafileOnlyWindows);
  EXPECT_EQ(decode_image(emf_bytes(), DecodeOptions{}, DecodeTarget{}).error().id, ImageMsg::DecodeMetafileOnlyWindows);
  EXPECT_EQ(probe_image(gzip_of(emf_bytes()), DecodeOptions{}).error().id, ImageMsg::DecodeMetafileOnlyWindows);
  // The backend is shared by the whole process. The checks above are EXPECTs, so a failed one
  // still gets here and puts the previous backend back.
  set_metafile_backend(previous);
}

}  // namespace metafile_test
}  // namespace velk::image
