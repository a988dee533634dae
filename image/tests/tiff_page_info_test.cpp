/*
 * Builds small TIFF files with TiffWriter and checks the page description read from them: defaults
 * for missing tags, values brought into range, refused combinations, and the byte ranges of chunks
 * and JPEG tables. Most tests go through one sound default page, overriding or dropping single
 * tags, so that a result can be traced to the tag under test. The values or the error text are
 * then compared. The last tests turn to chains of directories and check which ones count as
 * smaller levels of a page, and how much reading that takes.
 */
#include "image/decode/tiff_page_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "image/messages.h"
#include "image/tests/fixtures.h"
#include "image/tests/tiff_writer.h"
#include "kit/core/os.h"

namespace velk::image {
namespace tiff_page_info_test {

using namespace test;

// An unscoped enum over uint16_t, so the names can be passed as tag numbers without a cast.
enum : uint16_t {
  kSubfile = 254, kWidth = 256, kHeight = 257, kBits = 258, kCompression = 259, kPhotometric = 262,
  kStripOffsets = 273, kSamples = 277, kRowsPerStrip = 278, kStripCounts = 279, kPlanar = 284,
  kTileWidth = 322, kTileLength = 323, kTileOffsets = 324, kTileCounts = 325, kExtra = 338,
  kJpegTables = 347, kInterchange = 513, kInterchangeLength = 514, kQTables = 519, kDcTables = 520,
  kCoefficients = 529, kSubsampling = 530, kReference = 532,
};

// A 16 x 8 page of one strip at offset 8 (a 128-byte blob), with `tags`
// first so that they win over the defaults, and without the tags in `drop`.
std::vector<uint8_t> page(std::vector<TiffTestTag> tags, std::vector<uint16_t> drop = {}) {
  TiffWriter w;
  // 16 x 8 pixels of one 8-bit sample come to exactly 128 bytes. The blob is written before the
  // directory, because the strip offset tag needs its position.
  const std::vector<uint8_t> blob(128, 0x55);
  const uint64_t at = w.add_blob(blob);
  const std::vector<TiffTestTag> defaults = {short_tag(kWidth, {16}), short_tag(kHeight, {8}),
                                             short_tag(kBits, {8}),   long_tag(kStripOffsets, {at}),
                                             long_tag(kStripCounts, {128})};
  // A default is added only when the caller gave no tag of that number, so the directory does not
  // get the same tag from both sides.
  for (const auto& t : defaults)
    if (std::none_of(tags.begin(), tags.end(), [&](const auto& o) { return o.tag == t.tag; })) tags.push_back(t);
  // Runs after the merge, so `drop` removes a tag whether it came from the defaults or from the
  // caller.
  std::erase_if(tags, [&](const auto& t) { return std::find(drop.begin(), drop.end(), t.tag) != drop.end(); });
  w.add_ifd(tags);
  return w.bytes();
}

// On failure this records the error text and returns an empty description, so the caller's later
// checks still run and may fail as well.
TiffPageInfo read_ok(const std::vector<uint8_t>& file) {
  auto info = tiff_read_page_info(file, 0);
  EXPECT_TRUE(info) << (info ? "" : info.error().text);
  return info ? std::move(*info) : TiffPageInfo{};
}

// A page that reads without error gives a text of its own, so a missing refusal shows up as an
// ordinary string mismatch.
std::string error_of(const std::vector<uint8_t>& file) {
  auto info = tiff_read_page_info(file, 0);
  return info ? std::string("no error") : info.error().text;
}

TEST(TiffPageInfo, SampleLayout) {
  // A missing BitsPerSample means 1 bit, the TIFF default, not the 8 bits that the test page
  // normally declares.
  EXPECT_EQ(read_ok(page({}, {kBits})).bits, 1u);
  const std::string bad = std::string(image_message_text(ImageMsg::DecodeTiffSampleFormatNot));
  // Samples of one pixel must share one depth: 8, 8, 16 is refused as a whole, and so is a depth
  // of 0.
  EXPECT_EQ(error_of(page({short_tag(kBits, {8, 8, 16}), short_tag(kSamples, {3})})), bad);
  EXPECT_EQ(error_of(page({short_tag(kBits, {0})})), bad);
  // Sample counts out of range are corrected instead of refused: 0 becomes 1 and 40 becomes 16.
  EXPECT_EQ(read_ok(page({short_tag(kSamples, {0})})).samples, 1u);
  EXPECT_EQ(read_ok(page({short_tag(kSamples, {40})})).samples, 16u);
}

TEST(TiffPageInfo, Compressions) {
  EXPECT_EQ(read_ok(page({short_tag(kCompression, {5})})).compression, 5u);
  EXPECT_EQ(read_ok(page({short_tag(kCompression, {32946})})).compression, 32946u);
  // The refused number is part of the message, so the text is compared in full.
  EXPECT_EQ(error_of(page({short_tag(kCompression, {9})})), "TIFF: unsupported compression (9)");
  EXPECT_EQ(error_of(page({short_tag(kCompression, {32810})})), "TIFF: unsupported compression (32810)");
}

// The default page has no photometric tag, so each value here is inferred: fax compression 4 gives
// 0 (white is zero), three samples give 2 (RGB), and a single grey sample gives 1 (black is zero).
TEST(TiffPageInfo, PhotometricDefaults) {
  EXPECT_EQ(read_ok(page({short_tag(kCompression, {4}), short_tag(kBits, {1})})).photometric, 0u);
  EXPECT_EQ(read_ok(page({short_tag(kSamples, {3})})).photometric, 2u);
  EXPECT_EQ(read_ok(page({})).photometric, 1u);
}

TEST(TiffPageInfo, StripLayout) {
  const std::string corrupt = std::string(image_message_text(ImageMsg::DecodeTiffHeaderCorrupt));
  // A strip may be as wide as the page; a tile may not be wider than 65536.
  EXPECT_EQ(read_ok(page({long_tag(kWidth, {70000})})).chunk_width, 70000u);
  // The tile limit applies only once both tile tags are present; the same 70000 passed above as
  // the width of a strip.
  EXPECT_EQ(error_of(page({long_tag(kTileWidth, {70000}), short_tag(kTileLength, {16})})), corrupt);
  // Rows per strip are held between 1 and the page height: 0 becomes 1, and 50 becomes the 8 rows
  // of the page. Without the tag the page is one strip.
  EXPECT_EQ(read_ok(page({short_tag(kRowsPerStrip, {0})})).chunk_height, 1u);
  EXPECT_EQ(read_ok(page({short_tag(kRowsPerStrip, {50})})).chunk_height, 8u);
  EXPECT_EQ(read_ok(page({}, {kRowsPerStrip})).chunk_height, 8u);
  // TileWidth alone leaves the page striped.
  const auto striped = read_ok(page({short_tag(kTileWidth, {16})}));
  EXPECT_EQ(striped.chunk_width, 16u);
  EXPECT_EQ(striped.chunk_height, 8u);
  // With both tile tags present a zero width is an error; it does not fall back to strips.
  EXPECT_EQ(error_of(page({short_tag(kTileWidth, {0}), short_tag(kTileLength, {16})})), corrupt);
}

TEST(TiffPageInfo, TiledPageTakesStripOffsetsWhenTileOffsetsAreMissing) {
  const auto info = read_ok(page({short_tag(kTileWidth, {16}), short_tag(kTileLength, {16})}));
  ASSERT_EQ(info.chunks.size(), 1u);
  // The size is that of the 128-byte strip entry, not the 256 bytes a full 16 x 16 tile would
  // need, and the data starts right after the 8-byte header.
  EXPECT_EQ(info.chunks[0].size(), 128u);
  EXPECT_EQ(info.chunks[0].data() - info.file.data(), 8);
}

TEST(TiffPageInfo, ChunkRanges) {
  // Four strips of two rows; offsets out of order.
  auto strips = [](std::vector<TiffTestTag> extra) {
    // Two rows a strip on an 8-row page make four strips, matching the four offsets below.
    extra.push_back(short_tag(kRowsPerStrip, {2}));
    extra.push_back(long_tag(kStripOffsets, {40, 8, 72, 104}));
    return page(extra, {kStripCounts});
  };
  // Fewer offsets than strips: the count follows the offsets.
  EXPECT_EQ(read_ok(page({short_tag(kRowsPerStrip, {2}), long_tag(kStripOffsets, {8, 40})})).chunks.size(), 2u);
  // With no offsets there is nothing to read, which is reported as a truncated file.
  EXPECT_EQ(error_of(page({}, {kStripOffsets})), std::string(image_message_text(ImageMsg::DecodeTiffFileTruncated)));

  // No byte counts: each strip ends at the next higher offset, the last at the end of the file.
  const auto file = strips({});
  const auto inferred = tiff_read_page_info(file, 0);
  ASSERT_TRUE(inferred);
  std::vector<std::pair<ptrdiff_t, size_t>> got;
  for (const auto& c : inferred->chunks) got.emplace_back(c.data() - inferred->file.data(), c.size());
  // The ends follow the sorted offsets while the result keeps the stored order: the strip at 40
  // ends at 72, the one at 8 ends at 40, the one at 72 ends at 104, and the one at 104 runs to the
  // end of the file.
  const std::vector<std::pair<ptrdiff_t, size_t>> want = {{40, 32}, {8, 32}, {72, 32}, {104, file.size() - 104}};
  EXPECT_EQ(got, want);

  // A count that runs past the end of the file is cut there.
  const auto cut = read_ok(page({long_tag(kStripCounts, {1000000})}));
  EXPECT_EQ(cut.chunks[0].size(), cut.file.size() - 8);
}

TEST(TiffPageInfo, Alpha) {
  // An extra sample of kind 0 is unspecified data and must not be taken for alpha.
  const auto none = read_ok(page({short_tag(kSamples, {4}), short_tag(kExtra, {0})}));
  EXPECT_EQ(none.alpha, TiffAlpha::None);
  const auto straight = read_ok(page({short_tag(kSamples, {4}), short_tag(kExtra, {2})}));
  EXPECT_EQ(straight.alpha, TiffAlpha::Unassociated);
  // Extra samples come last in a pixel, so one extra among four samples has index 3.
  EXPECT_EQ(straight.alpha_sample, 3u);
  // Three samples with two extras leave one grey sample, so the first extra, the associated alpha,
  // has index 1.
  const auto grey = read_ok(page({short_tag(kSamples, {3}), short_tag(kPhotometric, {1}), short_tag(kExtra, {1, 0})}));
  EXPECT_EQ(grey.alpha, TiffAlpha::Associated);
  EXPECT_EQ(grey.alpha_sample, 1u);
}

TEST(TiffPageInfo, YcbcrFields) {
  // A YCbCr page without the subsampling tag takes 2 x 2, the TIFF default.
  const auto plain = read_ok(page({short_tag(kPhotometric, {6}), short_tag(kSamples, {3})}));
  EXPECT_EQ(plain.subsampling_h, 2u);
  EXPECT_EQ(plain.subsampling_v, 2u);
  // Factors above 4 are lowered to 4.
  const auto big = read_ok(page({short_tag(kPhotometric, {6}), short_tag(kSubsampling, {8, 8})}));
  EXPECT_EQ(big.subsampling_h, 4u);
  EXPECT_EQ(big.subsampling_v, 4u);
  EXPECT_EQ(read_ok(page({short_tag(kSubsampling, {2, 2})})).subsampling_h, 1u);  // not YCbCr

  const auto studio = read_ok(page({rational_tag(kReference, {16, 235, 128, 240, 128, 240})}));
  EXPECT_EQ(studio.reference_black_white, (std::array<float, 6>{16, 235, 128, 240, 128, 240}));
  const auto falling = read_ok(page({rational_tag(kReference, {16, 235, 240, 128, 128, 240})}));
  // Only the second pair falls, from 240 to 128, yet all three pairs go back to the defaults; the
  // valid first pair 16, 235 is not kept.
  EXPECT_EQ(falling.reference_black_white, (std::array<float, 6>{0, 255, 128, 255, 128, 255}));
  const auto weights = read_ok(page({rational_tag(kCoefficients, {0.25, 0.625, 0.125})}));
  EXPECT_EQ(weights.ycbcr_coefficients, (std::array<float, 3>{0.25f, 0.625f, 0.125f}));
  const auto zero = read_ok(page({rational_tag(kCoefficients, {0.25, 0, 0.125})}));
  // The zero is in the second weight, but the first changes too, from the stored 0.25 to the
  // default 0.299.
  EXPECT_FLOAT_EQ(zero.ycbcr_coefficients[0], 0.299f);
}

TEST(TiffPageInfo, DecodedForm) {
  // JPEG data is described as it will come out of the decoder: the stored YCbCr becomes RGB, and
  // the declared 16 bits become 8.
  const auto jpeg = read_ok(page({short_tag(kCompression, {7}), short_tag(kPhotometric, {6}), short_tag(kSamples, {3}),
                                  short_tag(kBits, {16, 16, 16})}));
  EXPECT_EQ(jpeg.decoded_photometric, 2u);
  EXPECT_EQ(jpeg.decoded_bits, 8u);
  EXPECT_EQ(jpeg.decoded_samples, 3u);
  // The two logarithmic codings differ in their channels: this one decodes to three 32-bit
  // samples, the luminance-only one below to a single sample.
  const auto luv = read_ok(page({short_tag(kCompression, {34677}), short_tag(kPhotometric, {32845}),
                                 short_tag(kSamples, {3})}));
  EXPECT_EQ(luv.decoded_samples, 3u);
  EXPECT_EQ(luv.decoded_bits, 32u);
  EXPECT_TRUE(luv.log_luv);
  const auto logl = read_ok(page({short_tag(kCompression, {34676}), short_tag(kPhotometric, {32844})}));
  EXPECT_EQ(logl.decoded_samples, 1u);
  EXPECT_TRUE(logl.log_luv);
}

TEST(TiffPageInfo, JpegTablesAndStreams) {
  TiffWriter w;
  // 64 bytes of quantization table, then a Huffman table that starts at q + 64 with its 16 code
  // counts.
  std::vector<uint8_t> table(64 + 17, 0);
  table[64] = 2;  // a Huffman table whose counts add up to 2 (16 + 2 bytes)
  const uint64_t q = w.add_blob(table);
  const std::vector<uint8_t> stream = {0xFF, 0xD8, 0xFF, 0xD9};
  const uint64_t s = w.add_blob(stream);
  w.add_ifd({short_tag(kWidth, {16}), short_tag(kHeight, {8}), long_tag(kStripOffsets, {s}),
             short_tag(kCompression, {6}), long_tag(kInterchange, {s}), long_tag(kInterchangeLength, {4}),
             long_tag(kQTables, {q, 100000}), long_tag(kDcTables, {100000, q + 64, q + 64})});
  const auto info = tiff_read_page_info(w.bytes(), 0);
  ASSERT_TRUE(info);
  ASSERT_TRUE(info->jpeg_interchange);
  EXPECT_EQ(info->jpeg_interchange->size(), 4u);
  // Tables past the end are dropped and the next ones move up.
  ASSERT_EQ(info->jpeg_q_tables.size(), 1u);
  EXPECT_EQ(info->jpeg_q_tables[0].data() - w.bytes().data(), ptrdiff_t(q));
  ASSERT_EQ(info->jpeg_dc_tables.size(), 2u);
  // The length is not stored in the file: it is the 16 count bytes plus the sum of the counts,
  // here 16 + 2 = 18.
  EXPECT_EQ(info->jpeg_dc_tables[0].size(), 18u);
  EXPECT_FALSE(info->jpeg_tables);
}

TEST(TiffPageInfo, EntryReals) {
  TiffWriter w;
  // The tag numbers are borrowed and say nothing about the types: the conversion follows the type
  // stored in each entry. The second tag is written as a raw numerator and denominator, 3 over 0.
  w.add_ifd({rational_tag(kReference, {0.5, 2}), {kCoefficients, tiff_type::kRational, {3, 0}},
             {kJpegTables, tiff_type::kFloat, {float_bits(1.5f), float_bits(-2)}}, short_tag(kWidth, {7, 9})});
  const auto opened = tiff_open_page(w.bytes(), 0);
  ASSERT_TRUE(opened);
  EXPECT_EQ(tiff_entry_reals(*opened, kReference), (std::vector<double>{0.5, 2}));
  EXPECT_EQ(tiff_entry_reals(*opened, kCoefficients), (std::vector<double>{0}));  // zero denominator
  EXPECT_EQ(tiff_entry_reals(*opened, kJpegTables), (std::vector<double>{1.5, -2}));
  EXPECT_EQ(tiff_entry_reals(*opened, kWidth), (std::vector<double>{7, 9}));
  // A tag that is not in the directory gives an empty list, not an error.
  EXPECT_TRUE(tiff_entry_reals(*opened, kHeight).empty());
}

TEST(TiffPageInfo, CmykPagesGetTheTransformOfTheirProfile) {
  const auto profile = os::read_file(fixtures::fixture_folder("VELK_FIXTURES_IMAGE_ICC") + "/cmyk.icc");
  ASSERT_TRUE(profile) << "fixture cmyk.icc missing";
  // Tag values are 64-bit elements whatever the type, so each profile byte becomes one element, to
  // be written as type UNDEFINED.
  std::vector<uint64_t> bytes(profile->begin(), profile->end());
  const std::vector<TiffTestTag> cmyk = {short_tag(kPhotometric, {5}), short_tag(kSamples, {4})};
  auto with_profile = cmyk;
  with_profile.push_back({34675, tiff_type::kUndefined, bytes});
  EXPECT_TRUE(read_ok(page(with_profile)).cmyk_transform);
  EXPECT_FALSE(read_ok(page(cmyk)).cmyk_transform);
  // Three inks are not a CMYK page.
  auto three = with_profile;
  // Relies on the order of `cmyk`, where the sample count is the second tag.
  three[1] = short_tag(kSamples, {3});
  EXPECT_FALSE(read_ok(page(three)).cmyk_transform);
}

// A page and the IFDs after it, each of `sizes` (NewSubfileType, width, height).
std::vector<uint8_t> pyramid(std::vector<std::array<uint32_t, 3>> sizes) {
  TiffWriter w;
  // One directory for each size, in order, so a position in `sizes` is also the IFD index that the
  // levels report.
  for (const auto& s : sizes)
    w.add_ifd({long_tag(kSubfile, {s[0]}), long_tag(kWidth, {s[1]}), long_tag(kHeight, {s[2]})});
  return w.bytes();
}

TEST(TiffPageInfo, ReducedLevels) {
  const auto levels = tiff_reduced_levels(
      pyramid({{0, 4000, 3000}, {1, 2000, 1500}, {1, 2000, 1000}, {1, 4000, 3000}, {1, 500, 375}, {0, 100, 75},
               {1, 50, 37}}),
      0);
  // Another aspect ratio and a level as wide as the page are skipped; the
  // next full page ends the list.
  EXPECT_EQ(levels, (std::vector<TiffLevel>{{1, 2000, 1500}, {4, 500, 375}}));
  EXPECT_TRUE(tiff_reduced_levels(pyramid({{0, 10, 10}}), 3).empty());
  EXPECT_TRUE(tiff_reduced_levels(std::vector<uint8_t>{'I', 'I', 0}, 0).empty());
  // Reads one directory by its file offset, 8 being the first byte after the header. The height of
  // 70000 does not fit in 16 bits, so it must survive as a LONG.
  const auto level = tiff_level_size(*tiff_layout(pyramid({{1, 64, 70000}})), 8);
  EXPECT_TRUE(level.reduced);
  EXPECT_EQ(level.width, 64u);
  EXPECT_EQ(level.height, 70000u);
}

// 65,536 directories 4 bytes apart, each claiming 21,846 entries that overlap
// all the others and linking to the next: reading them whole would visit
// more than a billion entries.
TEST(TiffPageInfo, ReducedLevelsOfOverlappingDirectoriesEndQuickly) {
  constexpr uint32_t kCount = 21846, kIfds = 65536;
  std::vector<uint8_t> file(10 + 12 * kCount + 4 * kIfds + 8, 0);
  file[0] = file[1] = 'I';
  file[2] = 42;
  file[4] = 8;
  for (uint32_t i = 0; i < kIfds; ++i) {
    const size_t at = 8 + 4 * size_t(i);
    file[at] = uint8_t(kCount), file[at + 1] = uint8_t(kCount >> 8);
    // The entries claimed take 262,152 bytes, more than the 262,144 that all directory starts
    // span, so even the first link lies behind the last count. The links are also 4 bytes apart
    // and 4 wide, so none overwrites another.
    const size_t next_field = at + 2 + 12 * size_t(kCount);
    const uint32_t next = i + 1 < kIfds ? uint32_t(at + 4) : 0;
    for (int b = 0; b < 4; ++b) file[next_field + size_t(b)] = uint8_t(next >> (8 * b));
  }
  // Makes sure the whole chain can be walked, so that the small entry total below comes from
  // limiting the entries and not from a broken link.
  ASSERT_EQ(tiff_ifd_offsets(*tiff_layout(file)).size(), kIfds);
  // The work, not the clock: the walk reads no more entries than the file
  // could hold side by side, plus one a directory.
  uint64_t entries = 0;
  EXPECT_TRUE(tiff_reduced_levels(file, 0, &entries).empty());
  EXPECT_GT(entries, 0u);
  // The file has 524,314 bytes, so the bound is 43,692 + 65,536 = 109,228 entries, against about
  // 1.4 billion if each directory were read whole.
  EXPECT_LE(entries, file.size() / 12 + kIfds);
  EXPECT_LT(entries, uint64_t(kCount) * kIfds / 100);
}

}  // namespace tiff_page_info_test
}  // namespace velk::image
