// Our Basis Universal transcoder against the basisu encoder's own decodes of
// the files it wrote (make_basis_fixtures.sh), and on damaged copies of them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/decode/basis_bridge.h"
#include "image/decode/internal/basis_bits.h"
#include "image/decode/texture_decode.h"
#include "image/messages.h"
#include "image/tests/error_checks.h"
#include "image/tests/fixtures.h"
#include "image/tests/texture_builders.h"

namespace velk::image {
namespace basis_test {

using Bytes = std::vector<uint8_t>;

Bytes fixture(const std::string& name) { return fixtures::read_fixture("VELK_FIXTURES_IMAGE_BASIS", name); }

// What basis_get_info reports about a file. A status of 0 means the other fields can be used. The
// sizes start at 0 and the status at -1, so values the call leaves alone do not look like a
// successful read.
struct Info {
  int32_t status = -1;
  uint32_t width = 0, height = 0;
  uint8_t hdr = 0, two_channel = 0;
};

Info info_of(const Bytes& f) {
  Info i;
  i.status = basis_get_info(f.data(), f.size(), &i.width, &i.height, &i.hdr, &i.two_channel);
  return i;
}

// The transcoder's RGBA8 output for the file's own size, and its status.
int32_t transcode(const Bytes& f, Bytes& rgba) {
  // The info status is not looked at here, so tests on damaged files call info_of first and come
  // here only when it gave 0. The last argument of basis_transcode counts pixels, not bytes: a 17
  // x 13 file gets 884 bytes and passes 221.
  const Info i = info_of(f);
  rgba.assign(size_t(i.width) * i.height * 4, 0);
  return basis_transcode(f.data(), f.size(), 0, rgba.data(), uint64_t(i.width) * i.height);
}

// The message decode_texture is expected to give when the transcoder returns this status, so a
// test can compare the whole error and not just its kind.
ImageError basis_failed(int status) {
  return format_image_message(ImageMsg::DecodeTextureBasisFailed, {{"status", double(status)}});
}

// Writes the value low byte first, as KTX2 stores its numbers. There is no bounds check: at + 3
// must lie inside the file.
void put_u32(Bytes& f, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) f[at + size_t(k)] = uint8_t(v >> (8 * k));
}
// memcpy because the offset need not be aligned for a uint32_t. It reads in the host's byte order,
// which agrees with put_u32 on a little-endian machine.
uint32_t get_u32(const Bytes& f, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, f.data() + at, 4);
  return v;
}
// Fixed places in the KTX2 header: the supercompression global data's offset at byte 64, the data
// format descriptor's at 48. The first is a 64-bit field of which only the low half is read,
// enough for files under 4 GiB.
uint32_t global_data_offset(const Bytes& f) { return get_u32(f, 64); }
uint32_t dfd_offset(const Bytes& f) { return get_u32(f, 48); }

// One reference file and what its header must say. For ETC1S files `alpha` also decides whether a
// separate .alpha.rgba reference is loaded.
struct Fixture {
  const char* name;
  uint32_t width, height;
  bool alpha;
};

constexpr Fixture kEtc1s[] = {{"etc1s-17x13", 17, 13, false},        {"etc1s-alpha-17x13", 17, 13, true},
                              {"etc1s-mip-61x37", 61, 37, false},    {"etc1s-1x1", 1, 1, false},
                              {"etc1s-q255-160x96", 160, 96, false}, {"etc1s-q1-160x96", 160, 96, false},
                              {"etc1s-alpha-160x96", 160, 96, true}, {"etc1s-grey-64x40", 64, 40, false}};

// Colour equals the encoder's ETC1 decode exactly. Alpha equals the green of
// the alpha slice's own ETC1 decode exactly, and is within one level of the
// encoder's EAC picture, whose conversion from ETC1S rounds.
TEST(BasisEtc1s, EqualsTheEncodersOwnDecode) {
  for (const Fixture& fx : kEtc1s) {
    SCOPED_TRACE(fx.name);
    const Bytes f = fixture(std::string(fx.name) + ".ktx2");
    const Info i = info_of(f);
    ASSERT_EQ(i.status, 0);
    EXPECT_EQ(i.width, fx.width);
    EXPECT_EQ(i.height, fx.height);
    EXPECT_EQ(i.hdr, 0);
    EXPECT_EQ(i.two_channel, 0);
    Bytes rgba;
    ASSERT_EQ(transcode(f, rgba), 0);
    const Bytes want = fixture(std::string(fx.name) + ".rgba");
    ASSERT_EQ(rgba.size(), want.size());
    const Bytes alone = fx.alpha ? fixture(std::string(fx.name) + ".alpha.rgba") : Bytes(want.size(), 255);
    ASSERT_EQ(alone.size(), want.size());
    int alpha_off_by_one = 0;
    for (size_t p = 0; p < want.size(); p += 4) {
      ASSERT_EQ(rgba[p], want[p]) << p;
      ASSERT_EQ(rgba[p + 1], want[p + 1]) << p;
      ASSERT_EQ(rgba[p + 2], want[p + 2]) << p;
      ASSERT_EQ(rgba[p + 3], fx.alpha ? alone[p + 1] : 255) << p;
      ASSERT_LE(std::abs(int(rgba[p + 3]) - int(want[p + 3])), 1) << p;
      // Counts pixels, not levels. An opaque file's own alpha has just been checked to be 255, so
      // a count of 0 shows that the encoder's picture is opaque too.
      alpha_off_by_one += rgba[p + 3] != want[p + 3];
    }
    if (!fx.alpha) EXPECT_EQ(alpha_off_by_one, 0);
  }
}

TEST(BasisEtc1s, DecodesIntoTheCanvas) {
  const Bytes want = fixture("etc1s-17x13.rgba");
  auto img = decode_texture(fixture("etc1s-17x13.ktx2"), DecodeCall{});
  ASSERT_TRUE(img) << img.error().text;
  ASSERT_EQ(img->stored_width, 17u);
  ASSERT_EQ(img->stored_height, 13u);
  EXPECT_TRUE(img->opaque);
  ASSERT_EQ(img->pixels.size(), want.size());
  for (size_t p = 0; p < want.size(); p += 4) {
    // The canvas stores B G R A and the reference R G B A, so bytes 0 and 2 change places.
    ASSERT_EQ(img->pixels[p], want[p + 2]) << p;
    ASSERT_EQ(img->pixels[p + 1], want[p + 1]) << p;
    ASSERT_EQ(img->pixels[p + 2], want[p]) << p;
  }
  // The alpha slice reaches the canvas's alpha.
  const Bytes alpha_want = fixture("etc1s-alpha-17x13.alpha.rgba");
  auto alpha = decode_texture(fixture("etc1s-alpha-17x13.ktx2"), DecodeCall{});
  ASSERT_TRUE(alpha) << alpha.error().text;
  EXPECT_FALSE(alpha->opaque);
  // Only alpha is compared: the canvas is premultiplied, so its colours differ from the straight
  // reference wherever alpha is below 255.
  for (size_t p = 0; p < alpha_want.size(); p += 4) ASSERT_EQ(alpha->pixels[p + 3], alpha_want[p + 1]) << p;
}

TEST(BasisEtc1s, RedAndGreenSlicesTravelAsRedAndAlpha) {
  Bytes f = fixture("etc1s-alpha-17x13.ktx2");
  const Bytes stored = fixture("etc1s-alpha-17x13.rgba");
  const Bytes second = fixture("etc1s-alpha-17x13.alpha.rgba");
  // The two samples marked RRR and GGG instead of RGB and AAA.
  const size_t samples = dfd_offset(f) + 4 + 24;
  // The descriptor starts with a 4-byte total size and a 24-byte block header, then come samples
  // of 16 bytes each. Byte 3 of a sample holds the channel in its low four bits; the mask keeps
  // the qualifier bits above them.
  f[samples + 3] = uint8_t((f[samples + 3] & 0xF0) | 3);
  f[samples + 16 + 3] = uint8_t((f[samples + 16 + 3] & 0xF0) | 4);
  EXPECT_EQ(info_of(f).two_channel, 1);
  auto img = decode_texture(f, DecodeCall{});
  ASSERT_TRUE(img) << img.error().text;
  // The second slice is now green and no longer coverage, so the picture must come out opaque
  // although the same bytes gave alpha before.
  EXPECT_TRUE(img->opaque);
  for (size_t p = 0; p < stored.size(); p += 4) {
    ASSERT_EQ(img->pixels[p], 0) << p;                  // blue
    ASSERT_EQ(img->pixels[p + 1], second[p + 1]) << p;  // green: the second slice
    ASSERT_EQ(img->pixels[p + 2], stored[p]) << p;      // red
  }
}

TEST(BasisEtc1s, CutFilesFailAndLeaveTheProcessAlive) {
  for (const char* name : {"etc1s-alpha-17x13.ktx2", "etc1s-mip-61x37.ktx2", "etc1s-q255-160x96.ktx2"}) {
    const Bytes whole = fixture(name);
    for (int percent : {10, 50, 90}) {
      SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(percent) + "%");
      // Multiplies before dividing, since percent / 100 in integers would be 0 for each of these
      // cuts.
      const Bytes cut(whole.begin(), whole.begin() + ptrdiff_t(whole.size() * size_t(percent) / 100));
      const Info i = info_of(cut);
      // A cut can leave the header and global data whole, and then the info call succeeds. The
      // transcode must be the one to fail, with 1 or 3; a 0 would mean missing data passed as a
      // picture.
      if (i.status == 0) {
        Bytes rgba;
        const int32_t r = transcode(cut, rgba);
        EXPECT_TRUE(r == 1 || r == 3) << r;
      } else {
        EXPECT_EQ(i.status, 1);
      }
      // The container refuses a level past the end before the transcoder sees it.
      const ImageError e = testing::failure_of(decode_texture(cut, DecodeCall{}));
      EXPECT_TRUE(e.is(ImageMsg::DecodeTextureTruncated) || e.is(ImageMsg::DecodeTextureBasisFailed) ||
                  e.is(ImageMsg::DecodeTextureInvalidHeader))
          << e.text;
    }
  }
}

TEST(BasisEtc1s, SizesAndOffsetsPastTheFileFail) {
  const Bytes whole = fixture("etc1s-alpha-17x13.ktx2");
  // The global data opens with a 20-byte header: two 16-bit counts (endpoints, then selectors) and
  // 32-bit lengths at 4, 8, 12 and 16. The image descriptions follow at g + 20, each with flags,
  // colour offset, colour length, alpha offset and alpha length, four bytes apiece. The patches
  // below use these places.
  const size_t g = global_data_offset(whole);
  struct Patch {
    const char* what;
    size_t at;
    uint32_t value;
    int status;
  };
  // Each entry overwrites one 32-bit field of an otherwise good file. The two counts share a word,
  // so their patches keep the other half: with the mask 0xFFFF0000 the selector count stays and
  // only the endpoint count becomes 65535. The expected status tells the stage: 1 for lengths that
  // do not fit, 2 for counts the codebooks cannot fill, 3 for the slices.
  const Patch patches[] = {
      {"endpoint codebook length", g + 4, 0xFFFFFF00u, 1},
      {"selector codebook length", g + 8, 0x7FFFFFFFu, 1},
      {"table length", g + 12, 0x10000u, 1},
      {"more endpoints than the codebook holds", g, (get_u32(whole, g) & 0xFFFF0000u) | 0xFFFFu, 2},
      {"more selectors than the codebook holds", g, (get_u32(whole, g) & 0xFFFFu) | 0xFFFF0000u, 2},
      {"colour slice offset", g + 20 + 4, 0xFFFFFFF0u, 3},
      {"colour slice length", g + 20 + 8, 0x00FFFFFFu, 3},
      {"alpha slice offset", g + 20 + 12, 0x80000000u, 3},
      {"alpha slice length", g + 20 + 16, 0, 3},
      {"a predicted frame", g + 20, 2, 3},
      {"global data length", 72, 0x7FFFFFFFu, 1},
  };
  for (const Patch& p : patches) {
    SCOPED_TRACE(p.what);
    Bytes f = whole;
    put_u32(f, p.at, p.value);
    const Info i = info_of(f);
    // Takes the status of the first call that fails. Some patches are caught by the info call
    // already; the transcode runs only when that one returned 0.
    const int32_t status = i.status != 0 ? i.status : [&] {
      Bytes rgba;
      return transcode(f, rgba);
    }();
    EXPECT_EQ(status, p.status);
    EXPECT_TRUE(testing::same_message(testing::failure_of(decode_texture(f, DecodeCall{})), basis_failed(p.status)));
  }
}

TEST(BasisEtc1s, RefusesHalfFloatsAndShortBuffers) {
  const Bytes f = fixture("etc1s-17x13.ktx2");
  std::vector<uint16_t> halves(17 * 13 * 4);
  // The third argument picks the output: 0 for RGBA8, 1 for half floats. This file is not HDR, so
  // half floats are refused with 2 although the buffer is large enough.
  EXPECT_EQ(basis_transcode(f.data(), f.size(), 1, halves.data(), 17 * 13), 2);
  Bytes rgba(17 * 13 * 4);
  // The buffer really holds 221 pixels but only 220 are declared, so the refusal has to come from
  // the stated capacity.
  EXPECT_EQ(basis_transcode(f.data(), f.size(), 0, rgba.data(), 17 * 13 - 1), 3);
}

constexpr Fixture kUastc[] = {{"uastc-17x13", 17, 13, false},       {"uastc-plain-17x13", 17, 13, false},
                              {"uastc-rdo-64x40", 64, 40, false},   {"uastc-alpha-17x13", 17, 13, true},
                              {"uastc-mip-61x37", 61, 37, false},   {"uastc-1x1", 1, 1, false},
                              {"uastc-la-32x32", 32, 32, true},     {"uastc-noise-alpha-32x32", 32, 32, true},
                              {"uastc-noise-40x24", 40, 24, false}, {"uastc-mixed-96x16", 96, 16, true},
                              {"uastc-hard-alpha-32x32", 32, 32, true}, {"uastc-smooth-96x48", 96, 48, true}};

// UASTC goes to ASTC 4x4 without loss, so the encoder's ASTC picture is
// the exact one.
TEST(BasisUastc, EqualsTheEncodersAstcDecode) {
  for (const Fixture& fx : kUastc) {
    SCOPED_TRACE(fx.name);
    const Bytes f = fixture(std::string(fx.name) + ".ktx2");
    const Info i = info_of(f);
    ASSERT_EQ(i.status, 0);
    EXPECT_EQ(i.width, fx.width);
    EXPECT_EQ(i.height, fx.height);
    EXPECT_EQ(i.hdr, 0);
    EXPECT_EQ(i.two_channel, 0);
    Bytes rgba;
    ASSERT_EQ(transcode(f, rgba), 0);
    const Bytes want = fixture(std::string(fx.name) + ".rgba");
    ASSERT_EQ(rgba.size(), want.size());
    int translucent = 0;
    for (size_t p = 0; p < want.size(); ++p) ASSERT_EQ(rgba[p], want[p]) << p;
    // Steps over the alpha bytes alone, from byte 3. The count ties the table's alpha flag to the
    // reference picture, so a wrong flag in kUastc fails here.
    for (size_t p = 3; p < want.size(); p += 4) translucent += want[p] != 255;
    EXPECT_EQ(translucent > 0, fx.alpha);
  }
}

TEST(BasisUastc, DecodesIntoTheCanvas) {
  const Bytes want = fixture("uastc-alpha-17x13.rgba");
  auto img = decode_texture(fixture("uastc-alpha-17x13.ktx2"), DecodeCall{});
  ASSERT_TRUE(img) << img.error().text;
  ASSERT_EQ(img->stored_width, 17u);
  ASSERT_EQ(img->stored_height, 13u);
  EXPECT_FALSE(img->opaque);
  ASSERT_EQ(img->pixels.size(), want.size());
  // The canvas is premultiplied: colours compare where the alpha is full.
  int full = 0;
  for (size_t p = 0; p < want.size(); p += 4) {
    ASSERT_EQ(img->pixels[p + 3], want[p + 3]) << p;
    if (want[p + 3] != 255) continue;
    ++full;
    ASSERT_EQ(img->pixels[p], want[p + 2]) << p;
    ASSERT_EQ(img->pixels[p + 1], want[p + 1]) << p;
    ASSERT_EQ(img->pixels[p + 2], want[p]) << p;
  }
  // Without a single fully opaque pixel the loop would have compared no colours and still passed.
  EXPECT_GT(full, 0);
  auto opaque = decode_texture(fixture("uastc-17x13.ktx2"), DecodeCall{});
  ASSERT_TRUE(opaque) << opaque.error().text;
  EXPECT_TRUE(opaque->opaque);
}

TEST(BasisUastc, RedAndGreenTravelAsRedAndAlpha) {
  Bytes f = fixture("uastc-alpha-17x13.ktx2");
  const Bytes stored = fixture("uastc-alpha-17x13.rgba");
  // Here only one sample is patched, where the ETC1S file has one for each slice. Its channel
  // value 6 marks the pair as red and green.
  const size_t sample = dfd_offset(f) + 4 + 24;
  f[sample + 3] = uint8_t((f[sample + 3] & 0xF0) | 6);  // RG
  EXPECT_EQ(info_of(f).two_channel, 1);
  auto img = decode_texture(f, DecodeCall{});
  ASSERT_TRUE(img) << img.error().text;
  EXPECT_TRUE(img->opaque);
  for (size_t p = 0; p < stored.size(); p += 4) {
    ASSERT_EQ(img->pixels[p], 0) << p;
    // Green comes from what the reference holds as alpha. As the result is opaque, red and green
    // are compared unscaled, with no premultiplying by the old alpha.
    ASSERT_EQ(img->pixels[p + 1], stored[p + 3]) << p;
    ASSERT_EQ(img->pixels[p + 2], stored[p]) << p;
  }
}

// `bits` set from bit `at` of a 16-byte block, low bit first.
void put_bits(uint8_t* block, uint32_t at, uint32_t count, uint32_t bits) {
  // Bits may cross bytes, and clear bits are written as well as set ones. Putting 10 in 8 bits at
  // bit 5, after a mode of 0x17, sets bit 6 of byte 0 (0x57) and bit 0 of byte 1.
  for (uint32_t i = 0; i < count; ++i, ++at) {
    const uint8_t mask = uint8_t(1u << (at % 8));
    block[at / 8] = uint8_t(((bits >> i) & 1) ? block[at / 8] | mask : block[at / 8] & ~mask);
  }
}

// The level index starts at byte 80 with level 0's offset; its stored length follows at byte 88.
// Both are 64-bit fields read by their low half.
uint32_t level_offset(const Bytes& f) { return get_u32(f, 80); }

TEST(BasisUastc, SolidBlocksFillTheirTexels) {
  Bytes f = fixture("uastc-plain-17x13.ktx2");
  const uint8_t colour[4] = {10, 200, 30, 128};
  // 17 x 13 pixels round up to 5 columns and 4 rows of 4 x 4 blocks. The plain fixture is used
  // because its blocks lie in the file uncompressed and can be overwritten in place.
  for (size_t b = 0; b < 5 * 4; ++b) {
    uint8_t* block = f.data() + level_offset(f) + 16 * b;
    std::memset(block, 0, 16);
    put_bits(block, 0, 5, 0x17);  // the solid mode
    for (uint32_t c = 0; c < 4; ++c) put_bits(block, 5 + 8 * c, 8, colour[c]);
  }
  Bytes rgba;
  ASSERT_EQ(transcode(f, rgba), 0);
  for (size_t p = 0; p < rgba.size(); ++p) ASSERT_EQ(rgba[p], colour[p % 4]) << p;
}

TEST(BasisUastc, BlocksTheFormatDoesNotHaveFail) {
  const Bytes whole = fixture("uastc-plain-17x13.ktx2");
  struct Damage {
    const char* what;
    uint32_t at, count, bits;  // within the last block
  };
  // The low bits choose a mode and the shifted part fills one field with ones. Five trits packed
  // in 8 bits have 243 values, so 0xFF (255) is past 242; three quints in 7 bits have 125, so 0x7F
  // (127) is past 124.
  const Damage damages[] = {
      {"the reserved mode", 0, 7, 0x45},
      {"a three-subset pattern past the table", 0, 24, 0x03 | (15u << 20)},
      {"a two-subset pattern past the table", 0, 25, 0x1D | (31u << 20)},
      {"a trit group past 242", 0, 27, 0x01 | (0xFFu << 19)},
      {"a quint group past 124", 0, 29, 0x1B | (0x7Fu << 22)},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    Bytes f = whole;
    // Block 19 of 0 to 19, so the blocks before it are good and the transcode must still report
    // failure for the whole picture.
    uint8_t* block = f.data() + level_offset(f) + 16 * (5 * 4 - 1);
    std::memset(block, 0, 16);
    put_bits(block, d.at, d.count, d.bits);
    Bytes rgba;
    EXPECT_EQ(transcode(f, rgba), 3);
    EXPECT_TRUE(testing::same_message(testing::failure_of(decode_texture(f, DecodeCall{})), basis_failed(3)));
  }
  // A Zstandard frame that does not inflate.
  Bytes f = fixture("uastc-17x13.ktx2");
  // The level of this fixture is a Zstandard frame, and flipping its first byte breaks the frame's
  // magic number.
  f[level_offset(f)] ^= 0xFF;
  Bytes rgba;
  EXPECT_EQ(transcode(f, rgba), 3);
}

TEST(BasisUastc, CutFilesFailAndLeaveTheProcessAlive) {
  for (const char* name : {"uastc-plain-17x13.ktx2", "uastc-mip-61x37.ktx2", "uastc-rdo-64x40.ktx2"}) {
    const Bytes whole = fixture(name);
    for (int percent : {10, 50, 90}) {
      SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(percent) + "%");
      const Bytes cut(whole.begin(), whole.begin() + ptrdiff_t(whole.size() * size_t(percent) / 100));
      const Info i = info_of(cut);
      if (i.status == 0) {
        Bytes rgba;
        const int32_t r = transcode(cut, rgba);
        EXPECT_TRUE(r == 1 || r == 3) << r;
      } else {
        EXPECT_EQ(i.status, 1);
      }
      const ImageError e = testing::failure_of(decode_texture(cut, DecodeCall{}));
      EXPECT_TRUE(e.is(ImageMsg::DecodeTextureTruncated) || e.is(ImageMsg::DecodeTextureBasisFailed) ||
                  e.is(ImageMsg::DecodeTextureInvalidHeader))
          << e.text;
    }
  }
  // A level shorter than its blocks, inside the file.
  Bytes f = fixture("uastc-plain-17x13.ktx2");
  // Takes one 16-byte block off the stated length, 320 to 304, while the file keeps its size. The
  // check must therefore use the level's length and not the end of the file.
  put_u32(f, 88, get_u32(f, 88) - 16);
  Bytes rgba;
  EXPECT_EQ(transcode(f, rgba), 3);
}

// astcenc's 4x4 HDR blocks as a UASTC HDR file: no supercompression, or zstd.
Bytes uastc_hdr_file(const Bytes& level, uint32_t scheme) {
  Bytes f = testing::ktx2_file({.vk_format = 0, .width = 38, .height = 21, .scheme = scheme}, level);
  const size_t dfd = dfd_offset(f);
  // The descriptor block's size as a 16-bit number, low byte first: 24 bytes of header plus 16 for
  // the sample.
  f[dfd + 10] = 40, f[dfd + 11] = 0;  // a basic block with one sample
  f[dfd + 12] = 167;                  // the UASTC HDR 4x4 colour model
  return f;
}

TEST(BasisUastcHdr, EqualsAstcencsHalfFloats) {
  auto ref = decode_texture(fixture("hdr-4x4-ref.ktx"), DecodeCall{});
  ASSERT_TRUE(ref) << ref.error().text;
  ASSERT_TRUE(ref->half_plane.has_value());
  // The same blocks stored as they are (0) and as a Zstandard frame (2) must give the same
  // picture.
  for (uint32_t scheme : {0u, 2u}) {
    SCOPED_TRACE(scheme);
    const Bytes f = uastc_hdr_file(fixture(scheme ? "hdr-4x4.blocks.zst" : "hdr-4x4.blocks"), scheme);
    const Info i = info_of(f);
    ASSERT_EQ(i.status, 0);
    EXPECT_EQ(i.hdr, 1);
    EXPECT_EQ(i.width, 38u);
    EXPECT_EQ(i.height, 21u);
    auto ours = decode_texture(f, DecodeCall{});
    ASSERT_TRUE(ours) << ours.error().text;
    EXPECT_TRUE(ours->pixels == ref->pixels);
    ASSERT_TRUE(ours->half_plane.has_value());
    EXPECT_TRUE(*ours->half_plane == *ref->half_plane);
    // RGBA8 is refused; a short level is not read past.
    Bytes rgba(38 * 21 * 4);
    EXPECT_EQ(basis_transcode(f.data(), f.size(), 0, rgba.data(), 38 * 21), 2);
  }
  Bytes short_level = fixture("hdr-4x4.blocks");
  // 38 x 21 pixels need 10 x 6 blocks, 960 bytes; this leaves 944, one block too few.
  short_level.resize(short_level.size() - 16);
  EXPECT_TRUE(testing::same_message(testing::failure_of(decode_texture(uastc_hdr_file(short_level, 0), DecodeCall{})),
                                    basis_failed(3)));
}

TEST(BasisBits, HuffmanCodesAreCanonicalAndSentTopBitFirst) {
  // Lengths 2, 1, 3, 3: symbol 1 is 0, symbol 0 is 10, symbols 2 and 3 are 110 and 111.
  basis::HuffmanTable t;
  const uint8_t sizes[] = {2, 1, 3, 3};
  ASSERT_TRUE(t.build(sizes));
  // 1, 0 | 0 | 1, 1, 1 | 1, 1, 0 read from the low bit up.
  const uint8_t stream[] = {0b11111001, 0b0};
  basis::LsbBitReader bits(stream);
  // The stream reads 10, 0, 111, 110: nine bits, so the last symbol ends in the second byte.
  EXPECT_EQ(t.decode(bits), 0);
  EXPECT_EQ(t.decode(bits), 1);
  EXPECT_EQ(t.decode(bits), 3);
  EXPECT_EQ(t.decode(bits), 2);
  EXPECT_TRUE(bits.ok());
  // Three one-bit codes do not fit.
  const uint8_t over[] = {1, 1, 1};
  // Each one-bit code takes half of the code space, so three of them need one and a half times
  // what there is. The lengths above fill it exactly: 1/4 + 1/2 + 1/8 + 1/8.
  EXPECT_FALSE(t.build(over));
}

TEST(BasisBits, TakingPastTheEndFails) {
  const uint8_t one[] = {0xA5};
  basis::LsbBitReader bits(one);
  EXPECT_EQ(bits.bits(4), 0x5u);
  EXPECT_EQ(bits.bits(4), 0xAu);
  EXPECT_TRUE(bits.ok());
  // A read past the end gives 0, which is also a valid value, so only ok() tells the two apart.
  EXPECT_EQ(bits.bits(1), 0u);
  EXPECT_FALSE(bits.ok());
  // A run of continuation chunks longer than 32 bits is refused.
  const uint8_t ones[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  basis::LsbBitReader vlc(ones);
  uint32_t v = 0;
  // The 56 bits are all ones, so no chunk ever ends the run.
  EXPECT_FALSE(vlc.vlc(4, v));
}

}  // namespace basis_test
}  // namespace velk::image
