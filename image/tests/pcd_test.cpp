// Photo CD: the plain sizes against ImageMagick's decode, the size a target
// picks, 2x interpolation, the Huffman tables, and 4Base and 16Base
// refinements written here, whole and damaged.
#include "image/decode/pcd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "image/decode.h"
#include "image/decode/pcd_header.h"
#include "image/half_float.h"
#include "image/messages.h"
#include "image/tests/fixtures.h"
#include "kit/core/os.h"

namespace velk::image {
namespace pcd_test {

using Bytes = std::vector<uint8_t>;

Bytes fixture(const std::string& name) { return fixtures::read_fixture("VELK_FIXTURES_IMAGE_PCD", name); }

DecodeCall fit(uint32_t width, uint32_t height) { return DecodeCall{.target = {1, width, height}}; }

DecodedImage decoded(const Bytes& file, const DecodeCall& call = {}) {
  auto r = decode_photo_cd(file, call);
  if (!r) {
    ADD_FAILURE() << r.error().text;
    return {};
  }
  return std::move(r).value();
}

// Bits written most significant first; finish() writes the last byte.
class BitWriter {
 public:
  explicit BitWriter(Bytes& out) : out_(out) {}
  void put(uint32_t bits, unsigned count) {
    acc_ = acc_ << count | (bits & ((1u << count) - 1));
    for (used_ += count; used_ >= 8;) out_.push_back(uint8_t(acc_ >> (used_ -= 8)));
  }
  void sync_header(unsigned plane, uint32_t row) {
    put(0xFFFFFE, 24);
    put(plane, 2);
    put(row, 13);
    put(0, 1);
  }
  void finish() {
    if (used_) out_.push_back(uint8_t(acc_ << (8 - used_)));
    used_ = 0;
  }

 private:
  Bytes& out_;
  uint64_t acc_ = 0;
  unsigned used_ = 0;
};

// A prefix code for deltas -3 to 4 with lengths 1 to 16: {delta, length, code}.
struct Code {
  int delta;
  unsigned length;
  uint32_t bits;
};
constexpr Code kCodes[] = {{0, 1, 0b0},         {1, 3, 0b100},       {-1, 3, 0b101},  {2, 4, 0b1100},
                           {-2, 4, 0b1101},     {3, 5, 0b11100},     {-3, 5, 0b11101}, {4, 16, 0b1111000000000000}};

const Code& code_of(int delta) {
  for (const Code& c : kCodes)
    if (c.delta == delta) return c;
  std::abort();
}

// The same table for the three planes.
void put_tables(Bytes& file) {
  for (int plane = 0; plane < 3; ++plane) {
    file.push_back(uint8_t(std::size(kCodes) - 1));
    for (const Code& c : kCodes) {
      const uint32_t left = c.bits << (16 - c.length);
      file.insert(file.end(), {uint8_t(c.length - 1), uint8_t(left >> 8), uint8_t(left), uint8_t(int8_t(c.delta))});
    }
  }
}

void pad_to(Bytes& file, uint64_t offset) {
  if (file.size() < offset) file.resize(size_t(offset), 0);
}
uint64_t sector_after(uint64_t offset) { return (offset + 2047) / 2048 * 2048; }

// The delta a generated level adds to plane `plane` (0 Y, 1 C1, 2 C2) at (x, y).
using DeltaFn = int (*)(int plane, uint32_t x, uint32_t y);
int pattern(int plane, uint32_t x, uint32_t y) { return int((x * 7 + y * 3 + uint32_t(plane) * 5) % 8) - 3; }

// Appends a refinement level of a luma plane `width` x `height`: its tables at
// `tables_at`, rows from the next sector (not byte-aligned after the first),
// then the end marker. Returns the offset after the level.
uint64_t append_level(Bytes& file, uint64_t tables_at, uint32_t width, uint32_t height, const DeltaFn& delta) {
  pad_to(file, tables_at);
  file.resize(size_t(tables_at));
  put_tables(file);
  pad_to(file, sector_after(file.size()));
  BitWriter w(file);
  for (int plane = 0; plane < 3; ++plane) {
    const uint32_t pw = plane == 0 ? width : width / 2, ph = plane == 0 ? height : height / 2;
    for (uint32_t y = 0; y < ph; ++y) {
      w.sync_header(plane == 0 ? 0 : plane + 1, plane == 0 ? y : 2 * y);
      for (uint32_t x = 0; x < pw; ++x) {
        const Code& c = code_of(delta(plane, x, y));
        w.put(c.bits, c.length);
      }
    }
  }
  w.sync_header(0, 0x1FFF);
  w.finish();
  return file.size();
}

// ImageMagick's Base-only file with a 4Base level (and a 16Base one when
// `sixteen`) appended and announced in the attribute byte.
Bytes with_refinements(bool sixteen, const DeltaFn& delta = pattern) {
  Bytes file = fixture("base.pcd");
  file[kPhotoCdAttributeOffset] = uint8_t((file[kPhotoCdAttributeOffset] & 3) | (sixteen ? 2 : 1) << 2);
  const uint64_t end = append_level(file, 0xC2000, 1536, 1024, delta);
  if (sixteen) append_level(file, sector_after(end + 24576), 3072, 2048, delta);
  return file;
}

PcdPlanes upsampled(const PcdPlanes& p) {
  return {upsample_plane_2x(p.y), upsample_plane_2x(p.c1), upsample_plane_2x(p.c2)};
}

// `planes` with every sample moved by `delta`, clamped.
PcdPlanes refined(PcdPlanes planes, const DeltaFn& delta) {
  PcdPlane* each[] = {&planes.y, &planes.c1, &planes.c2};
  for (int k = 0; k < 3; ++k)
    for (uint32_t y = 0; y < each[k]->height; ++y)
      for (uint32_t x = 0; x < each[k]->width; ++x) {
        uint8_t& s = each[k]->row(y)[x];
        s = uint8_t(std::clamp(int(s) + delta(k, x, y), 0, 255));
      }
  return planes;
}

// The 8-bit picture of planes whose chroma is still at half size.
Bytes bgra_of(PcdPlanes planes) {
  planes.c1 = upsample_plane_2x(planes.c1);
  planes.c2 = upsample_plane_2x(planes.c2);
  Bytes out(size_t(planes.y.width) * planes.y.height * 4);
  ycc_to_bgra8(planes, 0, planes.y.height, out.data());
  return out;
}

PcdPlanes base_planes(const Bytes& file) {
  auto p = read_pcd_image_pack(file, 2);
  EXPECT_TRUE(bool(p));
  return p ? std::move(p).value() : PcdPlanes{};
}

// ImageMagick turns PhotoYCC into RGB with a tone curve that puts 1.3584
// times white at 255; here 1.0 is white and what lies above it goes to the
// half-float plane. So the planes are compared with ImageMagick's, and the
// picture with the conversion of those planes.
TEST(PhotoCd, PlainSizesMatchImageMagicksPlanes) {
  const Bytes file = fixture("base.pcd");
  for (const auto& [w, h] : {std::pair{192u, 128u}, {384u, 256u}, {768u, 512u}}) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    SCOPED_TRACE(size);
    const Bytes theirs = fixture("base.pcd." + size + ".ycc");
    ASSERT_EQ(theirs.size(), size_t(w) * h * 3);
    auto pack = read_pcd_image_pack(file, w == 192 ? 0 : w == 384 ? 1 : 2);
    ASSERT_TRUE(pack);
    PcdPlanes ours = std::move(pack).value();
    ours.c1 = upsample_plane_2x(ours.c1);
    ours.c2 = upsample_plane_2x(ours.c2);
    const PcdPlane blank{w, h, Bytes(size_t(w) * h)};
    PcdPlanes planes_of_theirs{blank, blank, blank};
    // ImageMagick's in-place interpolation of the two smaller sizes gives
    // one sample of the first row from other neighbours.
    size_t off_by_more = 0;
    for (size_t i = 0; i < size_t(w) * h; ++i) {
      const PcdPlane* mine[] = {&ours.y, &ours.c1, &ours.c2};
      PcdPlane* copy[] = {&planes_of_theirs.y, &planes_of_theirs.c1, &planes_of_theirs.c2};
      for (int k = 0; k < 3; ++k) {
        off_by_more += std::abs(int(mine[k]->samples[i]) - int(theirs[i * 3 + k])) > 1;
        copy[k]->samples[i] = theirs[i * 3 + k];
      }
    }
    EXPECT_LE(off_by_more, 1u);

    const DecodedImage img = decoded(file, fit(w, h));
    ASSERT_EQ(img.stored_width, w);
    ASSERT_EQ(img.stored_height, h);
    EXPECT_EQ(img.full_width, 768u);
    EXPECT_EQ(img.full_height, 512u);
    EXPECT_TRUE(img.opaque);
    EXPECT_EQ(img.other_flags, 0);
    Bytes want(img.pixels.size());
    ycc_to_bgra8(planes_of_theirs, 0, h, want.data());
    size_t off = 0;
    for (size_t i = 0; i < want.size(); ++i) off += std::abs(int(img.pixels[i]) - int(want[i])) > 2;
    EXPECT_LE(off, 3u);  // the three channels of that one pixel
  }
}

TEST(PhotoCd, PhotoYccToBgra) {
  struct Case {
    uint8_t y, c1, c2;
    std::array<uint8_t, 4> bgra;
    bool above_white;
  } cases[] = {
      {0, 156, 137, {0, 0, 0, 255}, false},
      {94, 156, 137, {128, 128, 128, 255}, false},      // 0.5008
      {187, 156, 137, {254, 254, 254, 255}, false},     // 0.99616
      {188, 156, 137, {255, 255, 255, 255}, true},      // 1.00149
      {94, 200, 137, {225, 109, 128, 255}, false},      // b = 0.5008 + 0.3827
      {94, 156, 100, {128, 162, 60, 255}, false},       // r = 0.5008 - 0.2643, g = 0.5008 + 0.1345
      {255, 255, 255, {255, 194, 255, 255}, true},      // g = 1.3584 - 0.1670 - 0.4290
      {0, 0, 0, {0, 194, 0, 255}, false},               // g = 0.2632 + 0.4981
  };
  for (const Case& c : cases) {
    PcdPlanes p{{1, 1, {c.y}}, {1, 1, {c.c1}}, {1, 1, {c.c2}}};
    uint8_t out[4] = {};
    EXPECT_EQ(ycc_to_bgra8(p, 0, 1, out), c.above_white) << int(c.y) << " " << int(c.c1) << " " << int(c.c2);
    EXPECT_EQ((std::array<uint8_t, 4>{out[0], out[1], out[2], out[3]}), c.bgra)
        << int(c.y) << " " << int(c.c1) << " " << int(c.c2);
  }
}

// Through the decode entry: the row decodes, the target is turned into the
// stored orientation, and the rotation the attributes declare is applied.
TEST(PhotoCd, DecodeEntryTurnsTheStoredPicture) {
  Bytes file = fixture("base.pcd");
  file[kPhotoCdAttributeOffset] = 1;  // orientation 8
  const auto r = decode_oriented(file, decode_options_for_path(std::nullopt, "x.pcd"), {1, 128, 192});
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->stored_width, 128u);
  EXPECT_EQ(r->stored_height, 192u);
  EXPECT_EQ(r->pending_orientation, 1);
}

TEST(PhotoCd, TargetPicksTheSmallestSizeThatCovers) {
  struct Case {
    uint32_t largest;
    bool fit;
    uint32_t w, h, want;
  } cases[] = {
      {2, 1, 100, 100, 0}, {2, 1, 192, 128, 0}, {2, 1, 193, 128, 1}, {2, 1, 384, 256, 1}, {2, 1, 385, 10, 2},
      {2, 1, 800, 400, 2}, {3, 1, 800, 400, 3}, {4, 1, 800, 400, 3}, {4, 1, 1536, 1025, 4}, {3, 1, 3000, 2000, 3},
      {4, 1, 768, 512, 2}, {2, 0, 0, 0, 2},     {3, 0, 0, 0, 3},     {4, 0, 0, 0, 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(photo_cd_size_for(c.largest, {c.fit, c.w, c.h}), c.want) << c.largest << " " << c.w << "x" << c.h;
}

TEST(PhotoCd, BaseOnlyFilesNeverGoBeyondBase) {
  Bytes file = fixture("base.pcd");
  ASSERT_LT(file.size(), kPhotoCdExtendedSize);
  file[kPhotoCdAttributeOffset] = 2 << 2;  // claims 16Base, too short to hold it
  for (const DecodeCall& call : {DecodeCall{}, fit(800, 400), fit(3072, 2048)}) {
    const DecodedImage img = decoded(file, call);
    EXPECT_EQ(img.stored_width, 768u);
    EXPECT_EQ(img.full_width, 768u);
    EXPECT_EQ(img.other_flags, 0);
  }
  Bytes long_base = fixture("base.pcd");
  long_base.resize(size_t(kPhotoCdExtendedSize) + 4096, 0);  // long, but the attributes say Base
  EXPECT_EQ(decoded(long_base, fit(3072, 2048)).stored_width, 768u);
}

TEST(PhotoCd, CutInsideBaseFailsForBaseButNotForBaseOver4) {
  Bytes file = fixture("base.pcd");
  file.resize(0x30000 + 1000);
  const auto base = decode_photo_cd(file, {});
  ASSERT_FALSE(base);
  EXPECT_TRUE(base.error().is(ImageMsg::DecodePcdFileTruncated));
  EXPECT_EQ(decoded(file, fit(384, 256)).stored_width, 384u);

  Bytes tiny = fixture("base.pcd");
  tiny.resize(2054);
  const auto header = decode_photo_cd(tiny, {});
  ASSERT_FALSE(header);
  EXPECT_TRUE(header.error().is(ImageMsg::DecodePcdInvalidHeader));
}

TEST(PhotoCd, UpsamplingInterpolatesWithoutWrappingAround) {
  const PcdPlane in{2, 2, {10, 20, 30, 50}};
  const PcdPlane out = upsample_plane_2x(in);
  ASSERT_EQ(out.width, 4u);
  ASSERT_EQ(out.height, 4u);
  EXPECT_EQ(out.samples, (std::vector<uint8_t>{10, 15, 20, 20,  //
                                               20, 28, 35, 35,  //
                                               30, 40, 50, 50,  //
                                               30, 40, 50, 50}));
}

TEST(PhotoCd, HuffmanTablesFillEveryIndexTheirCodesBegin) {
  Bytes file = {0xAA, 0};                                       // one byte before, then a one-code table
  file.insert(file.end(), {2, 0xA0, 0x00, 7});                  // length 3, code 101, value 7
  for (int i = 0; i < 2; ++i) file.insert(file.end(), {0, 15, 0x12, 0x34, 9});  // one 16-bit code each
  const auto t = read_pcd_huffman_tables(file, 1);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->end, file.size());
  const auto& luma = t->tables[0];
  EXPECT_EQ(luma[0xA000].value, 7);
  EXPECT_EQ(luma[0xA000].length, 3);
  EXPECT_EQ(luma[0xBFFF].length, 3);
  EXPECT_EQ(luma[0x9FFF].length, 0);
  EXPECT_EQ(luma[0xC000].length, 0);
  EXPECT_EQ(t->tables[2][0x1234].length, 16);
  EXPECT_EQ(t->tables[2][0x1235].length, 0);

  Bytes too_long = file;
  too_long[7] = 16;  // the second table's code: 17 bits
  EXPECT_FALSE(read_pcd_huffman_tables(too_long, 1));
  EXPECT_FALSE(read_pcd_huffman_tables(Bytes(file.begin(), file.end() - 1), 1));
  EXPECT_FALSE(read_pcd_huffman_tables(file, file.size() + 1));
}

// Tables and one luma row of 4 for planes of 4 x 2 whose sync starts at
// bit 3 of a byte that is not 0xFF, as rows packed one after another do.
TEST(PhotoCd, SyncIsFoundAtAnyBitPosition) {
  Bytes file;
  put_tables(file);
  const uint64_t rows_at = file.size();
  BitWriter w(file);
  w.put(0, 3);
  w.sync_header(0, 1);
  for (int d : {1, -1, 4, 0}) w.put(code_of(d).bits, code_of(d).length);
  w.sync_header(0, 2);
  w.finish();
  ASSERT_NE(file[size_t(rows_at)], 0xFF);
  const auto tables = read_pcd_huffman_tables(file, 0);
  ASSERT_TRUE(tables);
  PcdPlanes planes{{4, 2, std::vector<uint8_t>(8, 100)}, {2, 1, {0, 0}}, {2, 1, {0, 0}}};
  const PcdRefinement r = apply_pcd_refinement(file, rows_at, *tables, planes);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.end, file.size() - 2);  // the end marker's sync, not its header
  EXPECT_EQ(planes.y.samples, (std::vector<uint8_t>{100, 100, 100, 100, 101, 99, 104, 100}));
}

TEST(PhotoCd, FourBaseRefinementAddsItsDeltas) {
  const Bytes file = with_refinements(false);
  const PcdPlanes want = refined(upsampled(base_planes(file)), pattern);
  PcdPlanes planes = upsampled(base_planes(file));
  const auto tables = read_pcd_huffman_tables(file, 0xC2000);
  ASSERT_TRUE(tables);
  const PcdRefinement r = apply_pcd_refinement(file, sector_after(tables->end), *tables, planes);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.end, file.size() - 2);
  EXPECT_EQ(planes.y.samples, want.y.samples);
  EXPECT_EQ(planes.c1.samples, want.c1.samples);
  EXPECT_EQ(planes.c2.samples, want.c2.samples);

  const Bytes picture = bgra_of(want);
  for (const DecodeCall& call : {DecodeCall{}, fit(800, 400)}) {
    const DecodedImage img = decoded(file, call);
    ASSERT_EQ(img.stored_width, 1536u);
    ASSERT_EQ(img.stored_height, 1024u);
    EXPECT_EQ(img.full_width, 1536u);
    EXPECT_EQ(img.other_flags, 0);
    EXPECT_TRUE(img.pixels == picture);
  }
  EXPECT_EQ(decoded(file, fit(700, 500)).stored_width, 768u);
}

// ImageMagick's own reader of the same file, an independent decoder of the
// refinement: it reads one table for 4Base (so it takes the chroma rows
// differently, and complains) but its luma agrees with ours, up to the one
// first-row sample its interpolation gives from other neighbours.
TEST(PhotoCd, FourBaseLumaAgreesWithImageMagick) {
  const Bytes file = with_refinements(false);
  const std::string base = os::temp_dir() + "/velk-pcd-test-" + std::to_string(os::process_id());
  ASSERT_TRUE(os::write_file(base + ".pcd", file));
  const std::string cmd = "convert -size 1536x1024 '" + base + ".pcd' -set colorspace sRGB -depth 8 'rgb:" + base +
                          ".ycc' 2>/dev/null";
  (void)std::system(cmd.c_str());  // it exits with 1 over the chroma rows it cannot read
  const Bytes theirs = os::read_file(base + ".ycc").value_or(Bytes{});
  (void)os::remove_file(base + ".pcd");
  (void)os::remove_file(base + ".ycc");
  ASSERT_EQ(theirs.size(), size_t(1536) * 1024 * 3);
  PcdPlanes planes = upsampled(base_planes(file));
  const auto tables = read_pcd_huffman_tables(file, 0xC2000);
  ASSERT_TRUE(tables);
  ASSERT_TRUE(apply_pcd_refinement(file, sector_after(tables->end), *tables, planes).ok);
  size_t differ = 0;
  for (size_t i = 0; i < planes.y.samples.size(); ++i) differ += planes.y.samples[i] != theirs[3 * i];
  EXPECT_LE(differ, 1u);
}

TEST(PhotoCd, SixteenBaseRefinesTheRefined4Base) {
  const Bytes file = with_refinements(true);
  const PcdPlanes want = refined(upsampled(refined(upsampled(base_planes(file)), pattern)), pattern);
  const DecodedImage img = decoded(file);
  ASSERT_EQ(img.stored_width, 3072u);
  ASSERT_EQ(img.stored_height, 2048u);
  EXPECT_EQ(img.full_height, 2048u);
  EXPECT_EQ(img.other_flags, 0);
  EXPECT_TRUE(img.pixels == bgra_of(want));
  EXPECT_EQ(decoded(file, fit(1536, 1024)).stored_width, 1536u);
}

TEST(PhotoCd, DamagedRefinementKeepsWhatCouldBeRead) {
  const Bytes whole = with_refinements(false);
  const PcdPlanes base = upsampled(base_planes(whole));
  const PcdPlanes want = refined(base, pattern);

  // Cut in the middle of the luma rows: the rows before are refined, the
  // rest stay interpolated from Base.
  Bytes cut = whole;
  cut.resize(size_t(sector_after(0xC2000 + 3 * 33) + 200000));
  PcdPlanes planes = base;
  const auto tables = read_pcd_huffman_tables(cut, 0xC2000);
  ASSERT_TRUE(tables);
  const PcdRefinement r = apply_pcd_refinement(cut, sector_after(tables->end), *tables, planes);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.end, cut.size());
  const size_t row = 1536;
  EXPECT_TRUE(std::equal(planes.y.samples.begin(), planes.y.samples.begin() + 100 * row, want.y.samples.begin()));
  EXPECT_TRUE(std::equal(planes.y.samples.end() - 100 * row, planes.y.samples.end(), base.y.samples.end() - 100 * row));
  EXPECT_EQ(planes.c1.samples, base.c1.samples);
  const DecodedImage img = decoded(cut);
  EXPECT_EQ(img.stored_width, 1536u);
  EXPECT_EQ(img.stored_height, 1024u);
  EXPECT_EQ(img.other_flags, 1);
  EXPECT_TRUE(img.pixels == bgra_of(planes));

  // Unreadable tables, or a 16Base level after a damaged 4Base: interpolated
  // at the size asked for, flagged.
  Bytes no_tables = whole;
  no_tables[0xC2000 + 1] = 16;
  const DecodedImage plain = decoded(no_tables);
  EXPECT_EQ(plain.stored_width, 1536u);
  EXPECT_EQ(plain.other_flags, 1);
  EXPECT_TRUE(plain.pixels == bgra_of(base));
  Bytes sixteen = with_refinements(true);
  sixteen[0xC2000 + 1] = 16;
  const DecodedImage big = decoded(sixteen);
  EXPECT_EQ(big.stored_width, 3072u);
  EXPECT_EQ(big.other_flags, 1);
}

TEST(PhotoCd, InvalidPlaneMarksFailureAndGoesOn) {
  Bytes file;
  put_tables(file);
  const uint64_t rows_at = file.size();
  BitWriter w(file);
  w.sync_header(1, 0);  // plane 1 does not exist
  for (int i = 0; i < 4; ++i) w.put(code_of(2).bits, code_of(2).length);
  w.sync_header(0, 0);
  for (int i = 0; i < 4; ++i) w.put(code_of(1).bits, code_of(1).length);
  w.sync_header(0, 7);
  w.finish();
  const auto tables = read_pcd_huffman_tables(file, 0);
  ASSERT_TRUE(tables);
  PcdPlanes planes{{4, 2, {255, 0, 9, 9, 5, 5, 5, 5}}, {2, 1, {0, 0}}, {2, 1, {0, 0}}};
  EXPECT_FALSE(apply_pcd_refinement(file, rows_at, *tables, planes).ok);
  EXPECT_EQ(planes.y.samples, (std::vector<uint8_t>{255, 1, 10, 10, 5, 5, 5, 5}));  // clamped at 255
}

// A Base-only file whose every pixel is Y, C1, C2.
Bytes flat_pcd(uint8_t y, uint8_t c1, uint8_t c2) {
  Bytes file(0x30000, 0);
  std::copy_n("PCD_IPI", 7, file.begin() + 2048);
  for (int pair = 0; pair < 256; ++pair) {
    file.insert(file.end(), 1536, y);
    file.insert(file.end(), 384, c1);
    file.insert(file.end(), 384, c2);
  }
  return file;
}

TEST(PhotoCd, HalfPlaneOnlyAboveSdrWhite) {
  const DecodedImage grey = decoded(flat_pcd(187, 156, 137));
  EXPECT_FALSE(grey.half_plane);
  EXPECT_EQ(grey.pixels[0], 254);
  EXPECT_TRUE(decoded(flat_pcd(188, 156, 137)).half_plane);
  Bytes file = fixture("base.pcd");
  const size_t pack = 0x30000;
  std::fill_n(file.begin() + pack, 768 * 2, uint8_t(255));   // the first two luma rows
  std::fill_n(file.begin() + pack + 1536, 384, uint8_t(156));  // neutral chroma
  std::fill_n(file.begin() + pack + 1920, 384, uint8_t(137));
  const DecodedImage img = decoded(file);
  ASSERT_TRUE(img.half_plane);
  ASSERT_EQ(img.half_plane->size(), size_t(768) * 512 * 4);
  const auto& half = *img.half_plane;
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(half_to_float(half[k]), 2.0185f, 0.002f);  // 1.3584 decoded from sRGB
  EXPECT_EQ(half[3], 0x3C00);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(img.pixels[k], 255);
  // Elsewhere the plane follows the 8-bit picture through the sRGB curve.
  const size_t far = (size_t(300) * 768 + 400) * 4;
  const float byte = img.pixels[far + 2] / 255.0f;
  const float linear = byte <= 0.04045f ? byte / 12.92f : std::pow((byte + 0.055f) / 1.055f, 2.4f);
  EXPECT_NEAR(half_to_float(half[far]), linear, 0.01f);
}

}  // namespace pcd_test
}  // namespace velk::image
