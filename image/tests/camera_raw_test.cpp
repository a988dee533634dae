// Camera RAW: the embedded JPEG search over hand-built TIFF directories, the
// fallbacks without a system codec, and the camera RAW modes against a fake
// system codec.
#include "image/decode/camera_raw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "image/decode.h"
#include "image/decode/dispatch.h"
#include "image/decode/wic.h"
#include "image/messages.h"
#include "image/probe.h"
#include "image/switches.h"
#include "image/tests/fixtures.h"
#include "image/tests/raw_tiff_builder.h"
#include "kit/core/os.h"

namespace velk::image {
namespace camera_raw_test {

using Bytes = std::vector<uint8_t>;
using namespace velk::image::test;

Bytes fixture(const std::string& name) { return fixtures::read_fixture("VELK_FIXTURES_IMAGE_CAMERA_RAW", name); }

// Known pictures that the hand-built TIFF files embed. wide and tall both cover 20000 pixels,
// which makes them the pair for the tie rules. large is blue and thumb red, so a single decoded
// pixel tells them apart.
struct Jpegs {
  Bytes thumb = fixture("thumb.jpg");  // 160 x 120
  Bytes large = fixture("large.jpg");  // 960 x 640
  Bytes wide = fixture("wide.jpg");    // 200 x 100
  Bytes tall = fixture("tall.jpg");    // 100 x 200
};

// Read from disk once, on first use. The file builders and which() then work from the same bytes,
// so a range can be compared with a blob byte for byte.
const Jpegs& jpegs() {
  static const Jpegs j;
  return j;
}

// Where a range found in `file` starts, as the blob that starts there.
std::string which(const Bytes& file, const std::optional<ByteRange>& r) {
  // A range counts as a blob only if its length and all its bytes match. Any other range gives
  // "other", so a preview found one byte off cannot pass for the right one. The bounds are tested
  // before the bytes are compared.
  if (!r) return "none";
  const Jpegs& j = jpegs();
  for (const auto& [name, blob] : {std::pair{"thumb", &j.thumb}, {"large", &j.large}, {"wide", &j.wide},
                                   {"tall", &j.tall}})
    if (r->length == blob->size() && r->start + r->length <= file.size() &&
        std::equal(blob->begin(), blob->end(), file.begin() + ptrdiff_t(r->start)))
      return name;
  return "other";
}

// A directory pointing at a JPEG through tags 513/514.
RawTag interchange(uint64_t at) { return {513, kLong, {at}}; }
// Used together with interchange(): that tag gives the JPEG's offset, this one its length in
// bytes.
RawTag interchange_length(uint64_t n) { return {514, kLong, {n}}; }
// The tags of a single JPEG strip.
std::vector<RawTag> jpeg_strip(uint64_t at, uint64_t n, uint64_t compression = 7) {
  // Compression, strip offset and strip byte count. 7 is TIFF's JPEG compression; callers pass 6
  // for the older JPEG kind and 1 for uncompressed data.
  return {{259, kShort, {compression}}, {273, kLong, {at}}, {279, kLong, {n}}};
}

// Both byte orders are built for TIFF and for BigTIFF, because the width of an offset and the
// order of its bytes differ between the four. Each time the 960 x 640 picture must win over the
// 160 x 120 one.
TEST(FindRawPreview, LargeSubIfdStripBeatsTheInterchangeThumbnail) {
  const Jpegs& j = jpegs();
  for (const bool bigtiff : {false, true})
    for (const bool be : {false, true}) {
      const Bytes file = synthetic_raw(j.thumb, 160, 120, j.large, 960, 640, bigtiff, be);
      EXPECT_EQ(which(file, find_raw_preview(file)), "large") << "bigtiff " << bigtiff << " big-endian " << be;
    }
}

// One file per case, built by `make`; the name of the blob expected to win.
struct WalkCase {
  const char* what;
  // A function and not the bytes themselves, so a file is built only when its case runs.
  Bytes (*make)();
  const char* expected;
};

Bytes equal_area_in_one_ifd() {
  RawTiffBuilder b;
  const Jpegs& j = jpegs();
  const uint64_t wide = b.add_blob(j.wide), tall = b.add_blob(j.tall);
  // Compression 6 also shows that a strip of the older JPEG kind is accepted as a candidate.
  auto tags = jpeg_strip(tall, j.tall.size(), 6);
  tags.push_back(interchange(wide));
  tags.push_back(interchange_length(j.wide.size()));
  b.set_first(b.add_ifd(tags));
  return b.bytes;  // the strip is tested after the interchange: tall is later
}

Bytes equal_area_in_the_chain() {
  RawTiffBuilder b;
  const Jpegs& j = jpegs();
  const uint64_t wide = b.add_blob(j.wide), tall = b.add_blob(j.tall);
  const uint64_t ifd0 = b.add_ifd({interchange(wide), interchange_length(j.wide.size())});
  const uint64_t ifd1 = b.add_ifd({interchange(tall), interchange_length(j.tall.size())});
  b.set_first(ifd0);
  // Linked only now because the offset of the second directory is not known until it has been
  // added.
  b.set_next(ifd0, ifd1);
  return b.bytes;  // the last chain directory is examined first: wide is later
}

// The thumbnail, and the large JPEG in a SubIFD strip `extra` bytes longer
// than the file holds (UINT64_MAX: a length whose end overflows 64 bits).
Bytes past_the_end(bool bigtiff, uint64_t length) {
  RawTiffBuilder b(bigtiff);
  const Jpegs& j = jpegs();
  // BigTIFF takes 64-bit values here because UINT64_MAX does not fit a 32-bit LONG.
  const uint16_t off = bigtiff ? kLong8 : kLong;
  const uint64_t thumb = b.add_blob(j.thumb), large = b.add_blob(j.large);
  // length goes into tag 279 as it stands: it is the strip's whole byte count, not an excess over
  // the JPEG's size.
  const uint64_t sub = b.add_ifd({{259, kShort, {7}}, {273, off, {large}}, {279, off, {length}}});
  b.set_first(b.add_ifd({{513, off, {thumb}}, {514, off, {j.thumb.size()}}, {330, off, {sub}}}));
  return b.bytes;
}
// 2^30 still fits a 32-bit LONG and lies far beyond the end of the file.
Bytes range_past_the_end() { return past_the_end(false, uint64_t(1) << 30); }
// offset + UINT64_MAX wraps round to offset - 1, which a check of the plain sum against the file
// size would accept.
Bytes range_end_overflows() { return past_the_end(true, UINT64_MAX); }
// The same BigTIFF layout with the true length, which shows that the length alone makes the
// overflowing case lose.
Bytes range_that_fits() { return past_the_end(true, jpegs().large.size()); }

// The range leaves out the JPEG's first byte and ends where the JPEG ends. It lies within the
// file, so only the missing FF D8 at its start rules it out.
Bytes not_starting_ff_d8() {
  RawTiffBuilder b;
  const Jpegs& j = jpegs();
  const uint64_t thumb = b.add_blob(j.thumb), large = b.add_blob(j.large);
  const uint64_t sub = b.add_ifd({interchange(large + 1), interchange_length(j.large.size() - 1)});
  b.set_first(b.add_ifd({interchange(thumb), interchange_length(j.thumb.size()), {330, kLong, {sub}}}));
  return b.bytes;
}

// The strip points at a complete JPEG, but its compression tag says 1, uncompressed. The tag
// decides here, not the bytes.
Bytes without_jpeg_compression() {
  RawTiffBuilder b;
  const Jpegs& j = jpegs();
  const uint64_t thumb = b.add_blob(j.thumb), large = b.add_blob(j.large);
  const uint64_t sub = b.add_ifd(jpeg_strip(large, j.large.size(), 1));
  b.set_first(b.add_ifd({interchange(thumb), interchange_length(j.thumb.size()), {330, kLong, {sub}}}));
  return b.bytes;
}

// Both strips start at the JPEG's first byte, so each one alone would fit in the file and begin
// with FF D8. The count of two is what rules the directory out.
Bytes two_strips() {
  RawTiffBuilder b;
  const Jpegs& j = jpegs();
  const uint64_t thumb = b.add_blob(j.thumb), large = b.add_blob(j.large);
  const uint64_t sub = b.add_ifd({{259, kShort, {7}}, {273, kLong, {large, large}},
                                  {279, kLong, {j.large.size() / 2, j.large.size() / 2}}});
  b.set_first(b.add_ifd({interchange(thumb), interchange_length(j.thumb.size()), {330, kLong, {sub}}}));
  return b.bytes;
}

// IFD0's SubIFD list of 12: empty directories except one at `large_at`.
Bytes sub_ifd_list(size_t large_at) {
  RawTiffBuilder b;
  const Jpegs& j = jpegs();
  const uint64_t thumb = b.add_blob(j.thumb), large = b.add_blob(j.large);
  std::vector<uint64_t> subs;
  // Directories without the JPEG hold nothing but tag 254 and so offer no candidate. With 12
  // entries the list is longer than the 8 that are examined, and position alone decides whether
  // the large picture is found.
  for (size_t i = 0; i < 12; ++i)
    subs.push_back(i == large_at ? b.add_ifd(jpeg_strip(large, j.large.size())) : b.add_ifd({{254, kLong, {1}}}));
  b.set_first(b.add_ifd({interchange(thumb), interchange_length(j.thumb.size()), {330, kLong, subs}}));
  return b.bytes;
}
// Positions count from 0, so 7 is the eighth entry.
Bytes eighth_sub_ifd() { return sub_ifd_list(7); }
Bytes ninth_sub_ifd() { return sub_ifd_list(8); }

// A line of directories, each the single SubIFD of the one before; the large
// JPEG in directory `large_at` (0 is IFD0).
Bytes sub_ifd_line(size_t large_at) {
  RawTiffBuilder b;
  const Jpegs& j = jpegs();
  const uint64_t thumb = b.add_blob(j.thumb), large = b.add_blob(j.large);
  uint64_t below = 0;
  // Adds directories 69 down to 1, deepest first, because each one must hold the offset of the one
  // below it. IFD0 is added last and makes it 70, more than the 64 that are examined.
  for (size_t i = 70; i-- > 1;) {
    std::vector<RawTag> tags = i == large_at ? jpeg_strip(large, j.large.size()) : std::vector<RawTag>{};
    if (below) tags.push_back({330, kLong, {below}});
    // The deepest directory has no link to carry and would otherwise be left without a tag.
    if (tags.empty()) tags.push_back({254, kLong, {1}});
    below = b.add_ifd(tags);
  }
  b.set_first(b.add_ifd({interchange(thumb), interchange_length(j.thumb.size()), {330, kLong, {below}}}));
  return b.bytes;
}
// IFD0 counts as the first directory, so index 63 is the 64th.
Bytes the_64th_directory() { return sub_ifd_line(63); }
Bytes the_65th_directory() { return sub_ifd_line(64); }

// A main chain of 17 directories; the large JPEG in chain directory `large_at`.
Bytes chain_of_17(size_t large_at) {
  RawTiffBuilder b;
  const Jpegs& j = jpegs();
  // There is no thumbnail in this file. When the large JPEG is out of reach the search therefore
  // finds nothing, and the expected name is "none".
  const uint64_t large = b.add_blob(j.large);
  std::vector<uint64_t> chain;
  for (size_t i = 0; i < 17; ++i)
    chain.push_back(i == large_at ? b.add_ifd(jpeg_strip(large, j.large.size())) : b.add_ifd({{254, kLong, {1}}}));
  b.set_first(chain[0]);
  // The links are written after all directories are in place and their offsets known. The last one
  // gets no link, which ends the chain.
  for (size_t i = 0; i + 1 < chain.size(); ++i) b.set_next(chain[i], chain[i + 1]);
  return b.bytes;
}
Bytes the_16th_chain_directory() { return chain_of_17(15); }
Bytes the_17th_chain_directory() { return chain_of_17(16); }

// Both the chain and a SubIFD list lead back to a directory already seen. The search must come to
// an end and still return the large JPEG from IFD1.
Bytes looping_links() {
  RawTiffBuilder b;
  const Jpegs& j = jpegs();
  const uint64_t thumb = b.add_blob(j.thumb), large = b.add_blob(j.large);
  // IFD0 -> IFD1 -> IFD0 in the chain; IFD1 lists IFD0 twice as its SubIFDs.
  const uint64_t ifd0 = b.add_ifd({interchange(thumb), interchange_length(j.thumb.size())});
  auto tags = jpeg_strip(large, j.large.size());
  tags.push_back({330, kLong, {ifd0, ifd0}});
  const uint64_t ifd1 = b.add_ifd(tags);
  b.set_first(ifd0);
  b.set_next(ifd0, ifd1);
  b.set_next(ifd1, ifd0);
  return b.bytes;
}

Bytes motorola_ok() {
  const Jpegs& j = jpegs();
  return synthetic_raw(j.thumb, 160, 120, j.large, 960, 640, false, true);
}
// Byte 2 is the high half of the big-endian magic number, so the change turns 42 into 298.
Bytes motorola_byte2_not_0() {
  Bytes b = motorola_ok();
  b[2] = 1;  // "MM" 1 42
  return b;
}
// One byte short of the four that the byte order mark and the magic number take up.
Bytes three_bytes() { return {'I', 'I', 42}; }
// Starts like a ZIP archive and has eight bytes, as many as a classic TIFF header, so its content
// must be what rules it out.
Bytes not_tiff() { return {'P', 'K', 3, 4, 0, 0, 0, 0}; }

// The cases fix three limits: 8 SubIFDs in a list, 16 directories in the main chain and 64
// directories in all. Each limit has one case just inside and one just outside, so moving it by
// one breaks a test.
TEST(FindRawPreview, WalkRules) {
  const WalkCase cases[] = {
      {"equal areas in one directory: the strip", equal_area_in_one_ifd, "tall"},
      {"equal areas in the chain: the directory examined later", equal_area_in_the_chain, "wide"},
      {"a range that fits", range_that_fits, "large"},
      {"a range beyond the end is ignored", range_past_the_end, "thumb"},
      {"a range whose end overflows is ignored", range_end_overflows, "thumb"},
      {"a range not starting FF D8 is ignored", not_starting_ff_d8, "thumb"},
      {"a strip without JPEG compression is no candidate", without_jpeg_compression, "thumb"},
      {"a JPEG split in two strips is no candidate", two_strips, "thumb"},
      {"the 8th SubIFD is examined", eighth_sub_ifd, "large"},
      {"the 9th SubIFD is not", ninth_sub_ifd, "thumb"},
      {"the 64th directory is examined", the_64th_directory, "large"},
      {"the 65th directory is not", the_65th_directory, "thumb"},
      {"the 16th chain directory is examined", the_16th_chain_directory, "large"},
      {"the 17th chain directory is not", the_17th_chain_directory, "none"},
      {"looping links end", looping_links, "large"},
      {"MM 0 42", motorola_ok, "large"},
      {"MM with byte 2 not 0", motorola_byte2_not_0, "none"},
      {"3 bytes", three_bytes, "none"},
      {"not TIFF", not_tiff, "none"},
  };
  for (const WalkCase& c : cases) {
    const Bytes file = c.make();
    EXPECT_EQ(which(file, find_raw_preview(file)), c.expected) << c.what;
  }
}

// ---- without a system codec ----

uint32_t blue_of(const DecodedImage& img) { return img.pixels.empty() ? 0 : img.pixels[0]; }

TEST(CameraRaw, WithoutSystemCodecTheLargestEmbeddedJpegIsDecoded) {
  // The fallback route is the one taken with no back end installed, so a leftover from another
  // test must show up here.
  ASSERT_EQ(wic_backend(), nullptr);
  const Jpegs& j = jpegs();
  const Bytes file = synthetic_raw(j.thumb, 160, 120, j.large, 960, 640);
  auto probe = probe_camera_raw(file);
  ASSERT_TRUE(probe) << probe.error().text;
  EXPECT_EQ(*probe, (ImageSize{960, 640}));

  auto full = decode_camera_raw(file, DecodeTarget{}, 0);
  ASSERT_TRUE(full) << full.error().text;
  EXPECT_EQ(full->stored_width, 960u);
  EXPECT_EQ(full->stored_height, 640u);
  EXPECT_GT(blue_of(*full), 240u);  // the blue preview, not the red thumbnail
  // Pixels are stored B, G, R, A, so byte 2 is red and would be high in the thumbnail.
  EXPECT_LT(full->pixels[2], 16u);

  // Scaled to the target like any JPEG.
  auto fitted = decode_camera_raw(file, DecodeTarget{1, 200, 100}, 0);
  ASSERT_TRUE(fitted) << fitted.error().text;
  EXPECT_EQ(fitted->full_width, 960u);
  // A quarter of the full width. 240 x 160 still covers the target of 200 x 100, while an eighth
  // would give 120 x 80 and fall short on both sides.
  EXPECT_EQ(fitted->stored_width, 240u);

  // Through the dispatch, detected by extension.
  auto decoded = decode_image(file, decode_options_for_path(std::nullopt, "shot.nef"), DecodeTarget{});
  ASSERT_TRUE(decoded) << decoded.error().text;
  EXPECT_EQ(decoded->stored_width, 960u);
}

TEST(CameraRaw, WithoutSystemCodecOrPreviewTheInstallHint) {
  ASSERT_EQ(wic_backend(), nullptr);
  // A plain TIFF: read by the TIFF decoder as a last resort.
  RawTiffBuilder b;
  // Twelve pixels of three bytes for a 4 x 3 picture. Red, green and blue are equal, so the
  // expected bytes do not depend on the channel order.
  const Bytes rgb(12 * 3, 0x40);
  const uint64_t at = b.add_blob(rgb);
  b.set_first(b.add_ifd({{256, kLong, {4}}, {257, kLong, {3}}, {258, kShort, {8, 8, 8}}, {259, kShort, {1}},
                         {262, kShort, {2}}, {273, kLong, {at}}, {277, kShort, {3}}, {279, kLong, {rgb.size()}}}));
  const std::string hint(image_message_text(ImageMsg::DecodeCannotOpenRawInstall));
  // The strip is uncompressed, so there is no JPEG candidate and the file gets as far as the TIFF
  // decoder.
  auto decoded = decode_camera_raw(b.bytes, DecodeTarget{}, 0);
  ASSERT_TRUE(decoded) << decoded.error().text;
  EXPECT_EQ(decoded->stored_width, 4u);
  EXPECT_EQ(decoded->stored_height, 3u);
  EXPECT_EQ(decoded->pixels, Bytes({0x40, 0x40, 0x40, 0xFF, 0x40, 0x40, 0x40, 0xFF, 0x40, 0x40, 0x40, 0xFF,
                                    0x40, 0x40, 0x40, 0xFF, 0x40, 0x40, 0x40, 0xFF, 0x40, 0x40, 0x40, 0xFF,
                                    0x40, 0x40, 0x40, 0xFF, 0x40, 0x40, 0x40, 0xFF, 0x40, 0x40, 0x40, 0xFF,
                                    0x40, 0x40, 0x40, 0xFF, 0x40, 0x40, 0x40, 0xFF, 0x40, 0x40, 0x40, 0xFF}));
  auto probe = probe_camera_raw(b.bytes);
  ASSERT_TRUE(probe) << probe.error().text;
  EXPECT_EQ(*probe, (ImageSize{4, 3}));

  // Not TIFF at all: both give the hint.
  const Bytes fuji = {'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M', 'C', 'C', 'D', '-', 'R', 'A', 'W'};
  auto no_probe = probe_camera_raw(fuji);
  ASSERT_FALSE(no_probe);
  EXPECT_EQ(no_probe.error().id, ImageMsg::DecodeCannotOpenRawInstall);
  auto no_decode = decode_camera_raw(fuji, DecodeTarget{}, 0);
  ASSERT_FALSE(no_decode);
  EXPECT_EQ(no_decode.error().id, ImageMsg::DecodeCannotOpenRawInstall);
}

// A missing codec gives the install hint. Other failures keep the system's own text behind "RAW:
// ", and the prefix stays even when that text is empty.
TEST(CameraRaw, OpenErrorTexts) {
  EXPECT_EQ(camera_raw_open_error(WicError::no_codec()).id, ImageMsg::DecodeCannotOpenRawInstall);
  EXPECT_EQ(camera_raw_open_error(WicError::message("The data is invalid.")).kind, ImageErrorKind::Codec);
  EXPECT_EQ(camera_raw_open_error(WicError::message("The data is invalid.")).text, "RAW: The data is invalid.");
  EXPECT_EQ(camera_raw_open_error(WicError::message("")).text, "RAW: ");
}

// ---- the preview choice ----

TEST(WicPreviewChoice, Cases) {
  using S = std::optional<ImageSize>;
  struct Case {
    const char* what;
    bool fit;
    S preview, thumbnail;
    // Index into the pair of preview and thumbnail, or nothing when neither suits.
    std::optional<size_t> expected;
  };
  const S none;
  // With fit, a candidate must cover 1920 x 1080 on both sides and the smallest such one wins;
  // without fit the largest wins. Ties go opposite ways: 2160 x 1920 and 1920 x 2160 have equal
  // areas and fit takes the earlier, while without fit the later is taken.
  const Case cases[] = {
      {"fit: neither covers 1920x1080", 1, ImageSize{1616, 1080}, ImageSize{160, 120}, std::nullopt},
      {"fit: the preview covers", 1, ImageSize{2048, 1366}, ImageSize{160, 120}, 0},
      {"fit: both cover, the smaller wins", 1, ImageSize{6000, 4000}, ImageSize{1920, 1080}, 1},
      {"fit: both cover with equal areas, the earlier wins", 1, ImageSize{2160, 1920}, ImageSize{1920, 2160}, 0},
      {"fit: one side short does not cover", 1, ImageSize{1920, 1079}, none, std::nullopt},
      {"fit: only a thumbnail", 1, none, ImageSize{1920, 1080}, 1},
      {"no fit: the larger", 0, ImageSize{160, 120}, ImageSize{1616, 1080}, 1},
      {"no fit: equal areas, the later", 0, ImageSize{200, 100}, ImageSize{100, 200}, 1},
      {"no fit: only a preview", 0, ImageSize{160, 120}, none, 0},
      {"no fit: an empty candidate is passed over", 0, ImageSize{160, 120}, ImageSize{0, 0}, 0},
      {"no candidates", 0, none, none, std::nullopt},
  };
  for (const Case& c : cases) {
    const S sizes[2] = {c.preview, c.thumbnail};
    EXPECT_EQ(choose_wic_preview(sizes, DecodeTarget{c.fit, 1920, 1080}), c.expected) << c.what;
  }
}

// ---- the camera RAW modes, against a fake system codec ----

// What the fake codec holds and what it was asked.
struct FakeCodec {
  // The size that the probe reports and the full decode delivers.
  ImageSize raw{6048, 4024};
  std::optional<ImageSize> preview, thumbnail;
  uint8_t alpha = 255;
  std::optional<WicError> preview_error, decode_error;
  std::optional<Orientation> orientation;
  // The names of the hooks in the order they were called, which is how a test sees the route
  // taken. The orientation hook does not log itself.
  std::vector<std::string> calls;
  // The fit flag that reached the preview hook, empty if the hook was not called. It can differ
  // from the flag in the caller's target.
  std::optional<uint32_t> preview_fit;
};
// The hooks are lambdas without captures, so they reach the test's data through this pointer. It
// is null outside a CameraRawModes test, and no hook may run then.
FakeCodec* g_fake = nullptr;

// Colour bytes are 0x7F; each fourth byte, the alpha, comes from the running test. At the default
// raw size of 6048 x 4024 the buffer takes about 97 MB.
WicBitmap bitmap_of(ImageSize s) {
  WicBitmap b{s.width, s.height, std::vector<uint8_t>(size_t(s.width) * s.height * 4, 0x7F)};
  for (size_t i = 3; i < b.pixels.size(); i += 4) b.pixels[i] = g_fake->alpha;
  return b;
}

// The hooks are, in order, probe, full decode, preview and orientation. Decode and preview log
// themselves before they return an error, so a failed call still shows in the log.
const WicBackend kFake{
    [](std::span<const uint8_t>) -> Result<ImageSize, WicError> {
      g_fake->calls.push_back("probe");
      return g_fake->raw;
    },
    [](std::span<const uint8_t>) -> Result<WicBitmap, WicError> {
      g_fake->calls.push_back("decode");
      if (g_fake->decode_error) return Err(*g_fake->decode_error);
      return bitmap_of(g_fake->raw);
    },
    [](std::span<const uint8_t>, const DecodeTarget& t) -> Result<std::optional<WicBitmap>, WicError> {
      g_fake->calls.push_back("preview");
      g_fake->preview_fit = t.fit;
      if (g_fake->preview_error) return Err(*g_fake->preview_error);
      // Makes the real choice and not a scripted one, so these tests cover the modes together with
      // the rule that WicPreviewChoice checks.
      const std::optional<ImageSize> sizes[2] = {g_fake->preview, g_fake->thumbnail};
      const auto chosen = choose_wic_preview(sizes, t);
      // An empty optional is a success that found no suitable picture, and in mode 0 a full decode
      // follows. An error is a separate result and ends the decode.
      if (!chosen) return std::optional<WicBitmap>();
      return std::optional<WicBitmap>(bitmap_of(*sizes[*chosen]));
    },
    [](std::span<const uint8_t>) -> std::optional<Orientation> { return g_fake->orientation; },
};

class CameraRawModes : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the back end goes in and cleared after it comes out, so a hook cannot meet a null
    // pointer in between.
    g_fake = &fake;
    set_wic_backend(&kFake);
  }
  void TearDown() override {
    set_wic_backend(nullptr);
    g_fake = nullptr;
  }
  FakeCodec fake;
  // Not TIFF, so no embedded JPEG can be found in it and the pictures come from the fake codec.
  const Bytes bytes{'n', 'o', 't', ' ', 'T', 'I', 'F', 'F'};
};

std::string joined(const std::vector<std::string>& calls) {
  std::string s;
  for (const auto& c : calls) s += (s.empty() ? "" : " ") + c;
  return s;
}

TEST_F(CameraRawModes, ByModeAndFit) {
  struct Case {
    const char* what;
    uint8_t mode;
    bool fit;
    ImageSize preview;
    const char* calls;
    std::optional<uint32_t> preview_fit;
    ImageSize stored;
  };
  const ImageSize full = fake.raw;
  // Mode 0 asks for a preview only when fitting, and decodes in full if none covers the target:
  // 1616 x 1080 is too narrow for 1920 x 1080. Mode 1 passes a fit of 0 to the preview hook even
  // when the target has 1, so the largest preview is taken however small it is. Mode 2 goes
  // straight to the full decode.
  const Case cases[] = {
      {"0, fit, a preview short of the target", 0, 1, {1616, 1080}, "probe preview decode", 1, full},
      {"0, fit, a preview covering the target", 0, 1, {6000, 4000}, "probe preview", 1, {6000, 4000}},
      {"0, no fit", 0, 0, {6000, 4000}, "probe decode", std::nullopt, full},
      {"1, the largest even when small", 1, 1, {160, 120}, "probe preview", 0, {160, 120}},
      {"1, no fit", 1, 0, {1616, 1080}, "probe preview", 0, {1616, 1080}},
      {"2, never a preview", 2, 1, {6000, 4000}, "probe decode", std::nullopt, full},
      {"another value counts as 0", 9, 1, {6000, 4000}, "probe preview", 1, {6000, 4000}},
  };
  for (const Case& c : cases) {
    // One fixture object serves all cases, so the log and the flag of the case before must go.
    fake.calls.clear();
    fake.preview_fit.reset();
    fake.preview = c.preview;
    auto r = decode_camera_raw(bytes, DecodeTarget{c.fit, 1920, 1080}, c.mode);
    ASSERT_TRUE(r) << c.what << ": " << r.error().text;
    EXPECT_EQ(joined(fake.calls), c.calls) << c.what;
    EXPECT_EQ(fake.preview_fit, c.preview_fit) << c.what;
    // The full size stays that of the RAW picture even when only a preview is stored.
    EXPECT_EQ(r->full_width, full.width) << c.what;
    EXPECT_EQ(r->full_height, full.height) << c.what;
    EXPECT_EQ(r->stored_width, c.stored.width) << c.what;
    EXPECT_EQ(r->stored_height, c.stored.height) << c.what;
    EXPECT_EQ(r->pixels.size(), size_t(c.stored.width) * c.stored.height * 4) << c.what;
    EXPECT_TRUE(r->opaque) << c.what;
    EXPECT_FALSE(r->half_plane) << c.what;
    // 1 is the upright EXIF orientation, so nothing is left to turn.
    EXPECT_EQ(r->pending_orientation, 1) << c.what;
  }
}

TEST_F(CameraRawModes, TransparencyClearsTheOpaqueFlag) {
  fake.raw = {64, 48};
  // One step below 255 is enough to clear the flag.
  fake.alpha = 254;
  auto r = decode_camera_raw(bytes, DecodeTarget{}, 2);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->opaque);
}

TEST_F(CameraRawModes, FailuresAfterTheProbe) {
  const std::string hint(image_message_text(ImageMsg::DecodeCannotOpenRawInstall));
  fake.preview = ImageSize{6000, 4000};
  // An error from the preview hook is final. The full decode would succeed here, so falling back
  // to it as for an absent preview would make this test fail.
  fake.preview_error = WicError::message("Catastrophic failure");
  auto r = decode_camera_raw(bytes, DecodeTarget{1, 1920, 1080}, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "RAW: Catastrophic failure");

  fake.preview_error.reset();
  // The probe has already succeeded, yet a codec found missing at the decode still gives the
  // install hint and not a "RAW: " text. Mode 2 reaches the decode without asking for a preview.
  fake.decode_error = WicError::no_codec();
  r = decode_camera_raw(bytes, DecodeTarget{}, 2);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().id, ImageMsg::DecodeCannotOpenRawInstall);
}

TEST_F(CameraRawModes, ProbeIsTheFirstFrameSize) {
  auto p = probe_camera_raw(bytes);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, fake.raw);
}

// A system codec that reads the file as a plain TIFF sees only IFD0's small
// image; the larger embedded JPEG is what the file shows.
TEST_F(CameraRawModes, AFirstFrameSmallerThanTheEmbeddedJpegGivesWayToIt) {
  const Jpegs& j = jpegs();
  const Bytes file = synthetic_raw(j.thumb, 160, 120, j.large, 960, 640);
  // The size of the thumbnail, so the embedded 960 x 640 JPEG is larger than what the codec
  // offers.
  fake.raw = {160, 120};
  auto p = probe_camera_raw(file);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (ImageSize{960, 640}));
  // The embedded JPEG wins in each mode, even in 2, which otherwise never uses a preview.
  for (const uint8_t mode : {0, 1, 2}) {
    auto r = decode_camera_raw(file, DecodeTarget{1, 320, 200}, mode);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->full_width, 960u);
    EXPECT_GT(blue_of(*r), 240u);
  }
  // The codec may be asked for its size, but neither of its picture hooks may run once the
  // embedded JPEG has won.
  EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "decode"), 0);
  EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "preview"), 0);

  // A RAW development larger than the preview keeps the codec.
  fake.calls.clear();
  fake.raw = {1920, 1280};
  auto r = decode_camera_raw(file, DecodeTarget{}, 2);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->stored_width, 1920u);
  EXPECT_EQ(joined(fake.calls), "probe decode");
}

TEST_F(CameraRawModes, OrientationFromTheSystemMetadataFirst) {
  RawTiffBuilder b;
  // Tag 274 is the orientation, so the file itself says 3.
  b.set_first(b.add_ifd({{256, kLong, {4}}, {257, kLong, {3}}, {274, kShort, {3}}}));
  struct Case {
    std::optional<Orientation> system;
    Orientation expected;
  };
  // EXIF orientations run from 1 to 8. A 6 from the system wins over the file's 3, while 9 and 0
  // are out of range and count like no answer, so the file's value is used.
  for (const Case& c : {Case{6, 6}, Case{std::nullopt, 3}, Case{9, 3}, Case{0, 3}}) {
    fake.orientation = c.system;
    EXPECT_EQ(read_orientation(b.bytes, ImageFormat::CameraRaw, 0), c.expected)
        << "system " << (c.system ? int(*c.system) : -1);
  }
}

}  // namespace camera_raw_test
}  // namespace velk::image
