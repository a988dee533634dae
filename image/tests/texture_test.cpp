/*
 * Checks how texture containers are read: parse_texture_file turns the bytes into a TextureInfo
 * with size, format, flags and payload, or into an error whose message is compared. The payload
 * either points into the file's bytes or owns a packed or inflated copy, so the file has to
 * outlive an info that borrows. Later tests go through run_format_decoder to see which mip level a
 * target size selects, and through the header read and probe, which must not inflate anything.
 * Tests with large levels measure the peak memory of a child process.
 */
#include "image/decode/texture.h"

#include <gtest/gtest.h>

#include "image/decode/dispatch.h"
#include "image/image_size.h"
#include "image/messages.h"
#include "image/tests/error_checks.h"
#include "image/tests/peak_memory.h"
#include "image/tests/texture_builders.h"
#include "kit/core/os.h"

namespace velk::image {
namespace texture_test {

using testing::astc_file;
using testing::Ktx1Layout;
using testing::ktx1_file;
using testing::Ktx2Layout;
using testing::ktx2_file;
using testing::Pvr3Layout;
using testing::pvr3_file;
using testing::TexBytes;

ImageError not_supported(std::string what) {
  return format_image_message(ImageMsg::DecodeTextureNotSupported, {{"what", std::move(what)}});
}
std::string text(ImageMsg id) { return image_error(id).text; }

// A successful parse returns a marker instead of a message, so a file that should have been
// refused fails the comparison with readable text.
std::string error_of(const TexBytes& f) {
  auto r = parse_texture_file(f);
  return r ? "(parsed)" : r.error().text;
}
ImageError parse_error(const TexBytes& f) { return testing::failure_of(parse_texture_file(f)); }

// The result may borrow its payload from `f`. A caller that reads a borrowed payload must keep the
// file in a variable, while a temporary will do for size, format and flags.
TextureInfo parsed(const TexBytes& f) {
  auto r = parse_texture_file(f);
  if (!r) {
    ADD_FAILURE() << r.error().text;
    return {};
  }
  return std::move(*r);
}

// The step of 7 is odd, so the values repeat only after 256 bytes. In a 64-byte image each byte is
// different, and a shifted or swapped one is noticed.
TexBytes counting(size_t n) {
  TexBytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + 1);
  return b;
}

TEST(TextureContainer, DetectsByMagicAndLength) {
  const TexBytes ktx = ktx1_file({}, counting(64));
  EXPECT_EQ(parsed(ktx).width, 4u);
  // 63 bytes with the KTX identifier is no KTX file, nor PVR nor ASTC.
  TexBytes short_ktx(ktx.begin(), ktx.begin() + 63);
  EXPECT_EQ(error_of(short_ktx), text(ImageMsg::DecodeTextureInvalidHeader));
  // 15 bytes is one less than the ASTC header, the shortest of these headers. The 100 bytes on the
  // next line are long enough for it but match no identifier.
  EXPECT_EQ(error_of(TexBytes(15, 0)), text(ImageMsg::DecodeTextureInvalidHeader));
  EXPECT_EQ(error_of(TexBytes(100, 0x41)), text(ImageMsg::DecodeTextureInvalidHeader));
}

TEST(TextureContainer, Ktx1RowsArePackedOrBorrowed) {
  // RGB bytes 3 pixels wide: 9-byte rows stored padded to 12.
  TexBytes stored;
  for (uint8_t y = 0; y < 2; ++y) {
    // Pixel bytes are y * 16 + i and the padding is 0xEE, so padding left in the payload would be
    // easy to tell from pixels.
    for (uint8_t i = 0; i < 9; ++i) stored.push_back(uint8_t(y * 16 + i));
    stored.insert(stored.end(), {0xEE, 0xEE, 0xEE});
  }
  const TexBytes rgb = ktx1_file({.gl_format = 0x1907, .width = 3, .height = 2}, stored);
  const TextureInfo packed = parsed(rgb);
  // Two rows of 9 bytes remain after packing. Byte 8 ends the first row and byte 9 is already 16,
  // the start of the second. Dropping the padding takes a copy, hence the owned payload.
  ASSERT_EQ(packed.payload.bytes().size(), 18u);
  EXPECT_TRUE(packed.payload.is_owned());
  EXPECT_EQ(packed.payload.bytes()[8], 8);
  EXPECT_EQ(packed.payload.bytes()[9], 16);
  EXPECT_EQ(packed.payload.bytes()[17], 24);

  const TexBytes rgba = ktx1_file({.width = 4, .height = 2}, counting(32));
  const TextureInfo borrowed = parsed(rgba);
  EXPECT_FALSE(borrowed.payload.is_owned());
  // Four RGBA pixels make a 16-byte row without padding, so the payload is a view into the file.
  // It starts at 68: 64 bytes of header, no key/value data and the 4-byte image size.
  EXPECT_EQ(borrowed.payload.bytes().data(), rgba.data() + 68);
  EXPECT_EQ(std::get<Channels>(borrowed.format).bits, (std::array<uint8_t, 4>{8, 8, 8, 8}));

  // One byte short of the last padded row.
  TexBytes cut = rgb;
  // Only a padding byte is lost and all 18 pixel bytes are still there, yet the file counts as
  // truncated, because the last row is measured with its padding.
  cut.pop_back();
  EXPECT_EQ(error_of(cut), text(ImageMsg::DecodeTextureTruncated));
}

TEST(TextureContainer, OrientationValues) {
  struct Case {
    std::string value;
    bool flip;
  };
  // The vertical axis is found by its "T=" key, so it counts without an S part too. Orientation 4
  // is the vertical flip and 1 means upright.
  for (const Case& c : {Case{"S=r,T=u", true}, Case{"S=r,T=d", false}, Case{"T=u", true}}) {
    SCOPED_TRACE(c.value);
    const TexBytes f = ktx1_file({.orientation = c.value}, counting(64));
    EXPECT_EQ(parsed(f).flip_vertical, c.flip);
    EXPECT_EQ(read_orientation(f, ImageFormat::Ktx, 0), c.flip ? 4 : 1);
  }
  // KTX2 has one letter per axis, with the vertical one second. A lone "u" therefore sits in the
  // horizontal place and flips nothing.
  for (const Case& c : {Case{"ru", true}, Case{"rd", false}, Case{"u", false}}) {
    SCOPED_TRACE(c.value);
    const TexBytes f = ktx2_file({.orientation = c.value}, counting(64));
    EXPECT_EQ(parsed(f).flip_vertical, c.flip);
    EXPECT_EQ(read_orientation(f, ImageFormat::Ktx2, 0), c.flip ? 4 : 1);
  }
  for (uint8_t up : {0, 1}) {
    const TexBytes f = pvr3_file({.y_axis = up}, counting(64));
    EXPECT_EQ(parsed(f).flip_vertical, up == 1);
  }
}

TEST(TextureContainer, Ktx1Refusals) {
  // The size is 0 x 0 and there is no image, so several things could be refused. The message shows
  // that byte order is checked before the size.
  EXPECT_TRUE(testing::same_message(parse_error(ktx1_file({.endianness = 0x01020304, .width = 0, .height = 0}, {})),
                                    not_supported("KTX big-endian")));
  // glFormat unknown, the message still names glInternalFormat.
  EXPECT_TRUE(testing::same_message(parse_error(ktx1_file({.gl_format = 0x1234, .gl_internal = 0x8058}, counting(64))),
                                    not_supported("KTX glInternalFormat 0x8058")));
  // The format number is printed with at least four hex digits, so 0x12 reads 0x0012.
  EXPECT_TRUE(testing::same_message(parse_error(ktx1_file({.gl_type = 0, .gl_internal = 0x12}, counting(64))),
                                    not_supported("KTX glInternalFormat 0x0012")));
  EXPECT_EQ(error_of(ktx1_file({.width = 0}, counting(64))), text(ImageMsg::DecodeTextureInvalidHeader));
  // A 1-D texture: height 0 reads as 1.
  EXPECT_EQ(parsed(ktx1_file({.height = 0}, counting(16))).height, 1u);
}

TEST(TextureContainer, Ktx1CompressedFormats) {
  struct Case {
    uint32_t internal;
    TextureFormat format;
  };
  // The linear ASTC number is the same for LDR and HDR data, so its profile stays Unknown, while
  // the sRGB number can only mean LDR.
  const Case cases[] = {
      {0x83F1, BcTexture{BcFormat::Bc1}},
      {0x8E8F, BcTexture{BcFormat::Bc6hU}},
      {0x9271, EtcTexture{EtcFormat::R11, true}},
      {0x9278, EtcTexture{EtcFormat::Rgba8}},
      {0x8C01, PvrtcTexture{2, false}},
      {0x9138, PvrtcTexture{4, true}},
      {0x93B4, AstcTexture{6, 6, AstcProfile::Unknown}},
      {0x93DD, AstcTexture{12, 12, AstcProfile::LdrSrgb}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.internal);
    // With type and format both 0 the internal format alone decides. 64 bytes is more than any of
    // these formats needs for a 4 x 4 image, so truncation can't get in the way.
    const TexBytes f = ktx1_file({.gl_type = 0, .gl_format = 0, .gl_internal = c.internal}, counting(64));
    EXPECT_EQ(parsed(f).format, c.format);
  }
}

TEST(TextureContainer, Ktx2FlagsAndBasis) {
  const TextureInfo srgb = parsed(ktx2_file({.transfer = 2, .flags = 1}, counting(64)));
  EXPECT_TRUE(srgb.srgb);
  EXPECT_TRUE(srgb.premultiplied);
  const TextureInfo linear = parsed(ktx2_file({}, counting(64)));
  EXPECT_FALSE(linear.srgb || linear.premultiplied);

  // vkFormat 0 marks a Basis texture. Its payload is the whole file, header included, and the ten
  // filler bytes show that parsing doesn't look into the Basis data.
  const TexBytes basis = ktx2_file({.vk_format = 0}, counting(10));
  const TextureInfo b = parsed(basis);
  EXPECT_TRUE(std::holds_alternative<BasisTexture>(b.format));
  EXPECT_EQ(b.payload.bytes().size(), basis.size());

  EXPECT_TRUE(testing::same_message(parse_error(ktx2_file({.vk_format = 999}, counting(64))),
                                    not_supported("KTX2 vkFormat 999")));
  EXPECT_TRUE(testing::same_message(parse_error(ktx2_file({.scheme = 4}, counting(64))),
                                    not_supported("KTX2 supercompression 4")));
  EXPECT_EQ(error_of(ktx2_file({}, counting(63))), text(ImageMsg::DecodeTextureTruncated));
  // The level is complete here, but the index claims 1 MiB for it, which runs past the end of the
  // file.
  EXPECT_EQ(error_of(ktx2_file({.level_length = 1u << 20}, counting(64))), text(ImageMsg::DecodeTextureTruncated));
  // A 4 x 4 image fits in one 6 x 6 block, so 16 bytes are enough. The 8 x 5 image on the next
  // check fills exactly one block of its format.
  EXPECT_EQ(parsed(ktx2_file({.vk_format = 1000066004}, counting(16))).format,
            TextureFormat(AstcTexture{6, 6, AstcProfile::Hdr}));
  EXPECT_EQ(parsed(ktx2_file({.vk_format = 168, .width = 8, .height = 5}, counting(16))).format,
            TextureFormat(AstcTexture{8, 5, AstcProfile::LdrSrgb}));
}

TEST(TextureContainer, Ktx2SupercompressedLevels) {
  const TexBytes image = counting(64);
  const TexBytes zlib = ktx2_file({.scheme = 3}, testing::zlib_compress(image));
  const TextureInfo z = parsed(zlib);
  ASSERT_EQ(z.payload.bytes().size(), 64u);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), z.payload.bytes().begin()));

  // The process id in the name keeps test runs at the same time from writing over each other's
  // scratch files.
  const std::string scratch = os::temp_dir() + "/velk-texture-zstd-" + std::to_string(os::process_id());
  const TexBytes zstd = testing::zstd_tool_compress(image, scratch);
  ASSERT_FALSE(zstd.empty()) << "the zstd tool failed";
  // The file is a temporary that is gone after this line. The payload can still be read, because
  // inflated bytes are a new buffer and not a view into the file.
  const TextureInfo s = parsed(ktx2_file({.scheme = 2}, zstd));
  ASSERT_EQ(s.payload.bytes().size(), 64u);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), s.payload.bytes().begin()));

  // A level that inflates to fewer bytes than the image needs.
  const TexBytes short_zstd = testing::zstd_tool_compress(counting(60), scratch);
  EXPECT_EQ(error_of(ktx2_file({.scheme = 2}, short_zstd)), text(ImageMsg::DecodeTextureTruncated));
  EXPECT_EQ(error_of(ktx2_file({.scheme = 3}, testing::zlib_compress(counting(60)))),
            text(ImageMsg::DecodeTextureTruncated));
  // Bytes that are no zlib stream at all end in the same error as a short one.
  EXPECT_EQ(error_of(ktx2_file({.scheme = 3}, {1, 2, 3, 4})), text(ImageMsg::DecodeTextureTruncated));
  // Both zstd calls used the same scratch name, so there is one pair of files to remove.
  os::remove_file(scratch + ".raw");
  os::remove_file(scratch + ".zst");
}

// `size` zero bytes compressed by the zstd tool from a pipe, so the frame
// does not declare its size; empty when the tool failed.
TexBytes zstd_zeros(uint64_t size) {
  const std::string scratch = os::temp_dir() + "/velk-texture-zero-" + std::to_string(os::process_id()) + ".zst";
  // The shell returns the status of the last command in the pipe, so the check below sees a
  // failure of zstd.
  const std::string cmd = "head -c " + std::to_string(size) + " /dev/zero | zstd -q -f -o '" + scratch + "'";
  if (std::system(cmd.c_str()) != 0) return {};
  auto stream = os::read_file(scratch);
  os::remove_file(scratch);
  return stream ? TexBytes(stream->begin(), stream->end()) : TexBytes{};
}

// 8192 x 6144 RGBA8 (192 MiB) of zeros: the level is inflated into one
// buffer of its size, not grown by doubling with a copy each step.
TEST(TextureContainer, ZstdLevelInflatesIntoOneBufferOfItsSize) {
  constexpr uint64_t kLevel = uint64_t(8192) * 6144 * 4;
  const TexBytes zstd = zstd_zeros(kLevel);
  ASSERT_FALSE(zstd.empty()) << "the zstd tool failed";
  // The compressed stream must be tiny next to the 192 MiB level, so that the measured growth is
  // about the inflated buffer.
  ASSERT_LT(zstd.size(), size_t(1) << 20);
  const TexBytes file = ktx2_file({.width = 8192, .height = 6144, .scheme = 2}, zstd);
  const auto peak = testing::child_peak_growth([&] {
    auto info = parse_texture_file(file);
    if (!info || info->payload.bytes().size() != kLevel) _exit(3);
  });
  ASSERT_TRUE(peak) << "the child failed";
  // The limit is 240 MiB. Growing by doubling would hold the old and the new buffer together while
  // copying, for example 128 + 256 = 384 MiB, and go over it.
  EXPECT_LT(*peak, kLevel + kLevel / 4) << *peak / (1 << 20) << " MiB";
  // A stream too short to reach the size by any ratio reserves nothing.
  EXPECT_EQ(error_of(ktx2_file({.width = 8192, .height = 6144, .scheme = 2}, TexBytes(zstd.begin(), zstd.begin() + 64))),
            text(ImageMsg::DecodeTextureTruncated));
}

TEST(TextureContainer, Ktx2ReadsTheSmallestMipLevelCoveringTheTarget) {
  // Each level has its own fill byte, so a decoded pixel tells which level was read.
  const TexBytes file = ktx2_file({.width = 8, .height = 8},
                                  std::vector<TexBytes>{TexBytes(8 * 8 * 4, 0x11), TexBytes(4 * 4 * 4, 0x22),
                                                        TexBytes(2 * 2 * 4, 0x33)});
  struct Case {
    DecodeTarget target;
    uint32_t side;
    uint8_t value;
  };
  // Without a target the full level is read. A 3 x 3 target needs the 4 x 4 level, since 2 x 2
  // would be too small. For 1 x 1 the answer is 2 x 2, the smallest level stored.
  for (const Case& c : {Case{DecodeTarget{}, 8, 0x11}, Case{DecodeTarget{true, 8, 8}, 8, 0x11},
                        Case{DecodeTarget{true, 3, 3}, 4, 0x22}, Case{DecodeTarget{true, 1, 2}, 2, 0x33},
                        Case{DecodeTarget{true, 1, 1}, 2, 0x33}}) {
    auto image = run_format_decoder(ImageFormat::Ktx2, file, DecodeCall{0, c.target, {}});
    ASSERT_TRUE(image) << image.error().text;
    EXPECT_EQ(image->stored_width, c.side) << c.target.width;
    EXPECT_EQ(image->stored_height, c.side);
    // The full size stays that of level 0, whichever level was decoded.
    EXPECT_EQ(image->full_width, 8u);
    // Alpha is compared because premultiplying leaves it alone. A colour byte of 0x11 with alpha
    // 0x11 would come out as (17 * 17 + 127) / 255 = 1.
    EXPECT_EQ(image->pixels[3], c.value) << c.target.width;  // the alpha byte, as stored
  }
}

TEST(TextureContainer, KtxWalksItsLevelsToTheSmallestCoveringTheTarget) {
  TexBytes file = ktx1_file({.width = 8, .height = 8}, TexBytes(8 * 8 * 4, 0x11));
  // The builder writes a level count of 1 at offset 56. Raising it to 3 makes the header match the
  // two levels appended below.
  testing::put32(file, 56, 3);
  for (const auto& [side, value] : {std::pair{4u, uint8_t(0x22)}, std::pair{2u, uint8_t(0x33)}}) {
    // KTX1 has no level index: the size stands in front of the data, so a reader has to step over
    // one level to find the next. 64 and 16 bytes are multiples of 4 and need no padding between
    // levels.
    testing::add32(file, side * side * 4);
    file.insert(file.end(), size_t(side) * side * 4, value);
  }
  struct Case {
    DecodeTarget target;
    uint32_t side;
    uint8_t value;
  };
  for (const Case& c : {Case{DecodeTarget{}, 8, 0x11}, Case{DecodeTarget{true, 3, 3}, 4, 0x22},
                        Case{DecodeTarget{true, 1, 1}, 2, 0x33}}) {
    auto image = run_format_decoder(ImageFormat::Ktx, file, DecodeCall{0, c.target, {}});
    ASSERT_TRUE(image) << image.error().text;
    EXPECT_EQ(image->stored_width, c.side) << c.target.width;
    EXPECT_EQ(image->full_width, 8u);
    EXPECT_EQ(image->pixels[3], c.value) << c.target.width;
  }
  // A level list cut short ends the walk at the last whole level.
  file.resize(file.size() - 2 * 2 * 4 - 4);
  auto cut = run_format_decoder(ImageFormat::Ktx, file, DecodeCall{0, DecodeTarget{true, 1, 1}, {}});
  ASSERT_TRUE(cut) << cut.error().text;
  EXPECT_EQ(cut->stored_width, 4u);
}

// Six zstd levels from 8192 x 8192 down to 256 x 256: asked for 256 x 256,
// only the last is inflated and decoded, never the 256 MiB of level 0.
TEST(TextureContainer, Ktx2ForASmallTargetInflatesOnlyItsLevel) {
  std::vector<TexBytes> levels;
  for (uint32_t side = 8192; side >= 256; side /= 2) {
    levels.push_back(zstd_zeros(uint64_t(side) * side * 4));
    ASSERT_FALSE(levels.back().empty()) << "the zstd tool failed";
  }
  const TexBytes file = ktx2_file({.width = 8192, .height = 8192, .scheme = 2}, levels);
  const auto peak = testing::child_peak_growth([&] {
    auto image = run_format_decoder(ImageFormat::Ktx2, file, DecodeCall{0, DecodeTarget{true, 256, 256}, {}});
    // Both sizes are checked in the child: the stored width proves that the small level was
    // picked, the full width that the original size is still reported.
    if (!image || image->stored_width != 256 || image->full_width != 8192) _exit(3);
  });
  ASSERT_TRUE(peak) << "the child failed";
  // The wanted level is only 256 KiB. Inflating level 0 (256 MiB) or level 1 (64 MiB) on the way
  // would break the 32 MiB limit.
  EXPECT_LT(*peak, uint64_t(32) << 20);
}

TEST(TextureContainer, HugeSupercompressedLevelIsRefusedBeforeInflating) {
  // 65536 x 65536 RGBA8 would inflate to 16 GiB; a valid stream of a few
  // bytes must meet the size checks first.
  const TexBytes f = ktx2_file({.width = 65536, .height = 65536, .scheme = 3}, testing::zlib_compress(counting(8)));
  const ImageError want =
      format_image_message(ImageMsg::DecodeInvalidImageSizeX, {{"width", 65536.0}, {"height", 65536.0}});
  EXPECT_TRUE(testing::same_message(testing::failure_of(parse_texture_file(f)), want));
  // The header read (the probe) inflates nothing and reports the size.
  auto header = read_texture_header(f);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->supercompression, 3u);
  EXPECT_EQ(header->payload.bytes().size(), testing::zlib_compress(counting(8)).size());
  auto size = probe_by_format(f, ImageFormat::Ktx2, 0);
  ASSERT_TRUE(size);
  // The probe accepts a side that the decode refuses, so a caller can learn the size of an image
  // that is too large to decode.
  EXPECT_EQ(size->width, 65536u);
  // A side beyond the declared limit fails the probe itself.
  const TexBytes wider = ktx2_file({.width = 1u << 21, .height = 1, .scheme = 2}, {1, 2, 3});
  EXPECT_FALSE(probe_by_format(wider, ImageFormat::Ktx2, 0));
  EXPECT_TRUE(testing::same_message(
      testing::failure_of(parse_texture_file(wider)),
      format_image_message(ImageMsg::DecodeInvalidImageSizeX, {{"width", double(1u << 21)}, {"height", 1.0}})));
}

TEST(TextureContainer, PvrChannels) {
  struct Case {
    uint8_t widths[4];
    uint32_t type;
    std::string refused;  // what the message names; empty: accepted
    ChannelKind kind = ChannelKind::Unorm;
  };
  // The refused rows show how the message lists channels: widths stop at the first zero, so {33,
  // 0, 0, 0} is named as [33].
  const Case cases[] = {
      {{8, 8, 8, 8}, 0, ""},
      {{5, 6, 5, 0}, 0, ""},
      {{5, 5, 5, 9}, 0, "PVR channels [5, 5, 5, 9]"},
      {{16, 16, 16, 16}, 12, "", ChannelKind::Float},
      {{8, 8, 0, 8}, 1, "", ChannelKind::Snorm},
      {{33, 0, 0, 0}, 0, "PVR channels [33]"},
      {{4, 4, 4, 0}, 0, "PVR channels [4, 4, 4]"},
      {{10, 10, 10, 2}, 0, ""},
      {{8, 8, 8, 8}, 14, "PVR channel type 14"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused);
    Pvr3Layout l;
    std::copy_n(c.widths, 4, l.widths);
    l.channel_type = c.type;
    // 128 bytes is exactly what the widest accepted case needs: 4 x 4 pixels of four 16-bit
    // channels.
    const TexBytes f = pvr3_file(l, counting(128));
    if (!c.refused.empty()) {
      EXPECT_TRUE(testing::same_message(parse_error(f), not_supported(c.refused)));
      continue;
    }
    const TextureInfo info = parsed(f);
    const auto& ch = std::get<Channels>(info.format);
    EXPECT_EQ(ch.kind, c.kind);
    // Widths after the first zero are cleared with their letters.
    if (c.widths[2] == 0) EXPECT_EQ(ch.names[3], 0);
  }
}

TEST(TextureContainer, PvrPredefinedAndFlags) {
  // All widths are 0, which makes the builder write the predefined format number. Flag 2 is read
  // as premultiplied and colour space 1 as sRGB. The same layout is changed and reused below, so
  // these settings stay in force.
  Pvr3Layout l{.flags = 2, .widths = {0, 0, 0, 0}, .predefined = 6, .colour_space = 1};
  const TextureInfo etc = parsed(pvr3_file(l, counting(8)));
  EXPECT_EQ(etc.format, TextureFormat(EtcTexture{EtcFormat::Etc1}));
  EXPECT_TRUE(etc.premultiplied && etc.srgb);
  l.predefined = 20;
  EXPECT_TRUE(testing::same_message(parse_error(pvr3_file(l, counting(8))), not_supported("PVR pixel format 20")));
  l.predefined = 34;
  EXPECT_EQ(parsed(pvr3_file(l, counting(16))).format, TextureFormat(AstcTexture{8, 8, AstcProfile::Unknown}));
  l.predefined = 6;
  // An ETC1 block for 4 x 4 pixels takes 8 bytes, so 7 is one short.
  EXPECT_EQ(error_of(pvr3_file(l, counting(7))), text(ImageMsg::DecodeTextureTruncated));
}

TEST(TextureContainer, AstcHeader) {
  EXPECT_TRUE(testing::same_message(parse_error(astc_file(4, 4, 4, 4, 4, counting(16))),
                                    not_supported("ASTC 4\u00D74\u00D74 blocks")));
  EXPECT_TRUE(testing::same_message(parse_error(astc_file(7, 7, 1, 4, 4, counting(16))),
                                    not_supported("ASTC 7\u00D77\u00D71 blocks")));
  EXPECT_EQ(error_of(astc_file(4, 4, 1, 0, 4, counting(16))), text(ImageMsg::DecodeTextureInvalidHeader));
  // Blocks are counted rounding up: 13 x 7 pixels in 6 x 6 blocks is 3 x 2 = 6 blocks, or 96
  // bytes. 95 is truncated, and 96 on the next line is enough.
  EXPECT_EQ(error_of(astc_file(6, 6, 1, 13, 7, counting(6 * 16 - 1))), text(ImageMsg::DecodeTextureTruncated));
  const TextureInfo info = parsed(astc_file(6, 6, 1, 13, 7, counting(6 * 16)));
  EXPECT_EQ(info.format, TextureFormat(AstcTexture{6, 6, AstcProfile::Unknown}));
  EXPECT_EQ(info.width, 13u);
  EXPECT_EQ(info.height, 7u);
}

TEST(TextureContainer, PayloadSizes) {
  // The older PVRTC version stores at least 2 x 2 blocks, so 8 x 4 pixels at 2 bits take 4 * 8 =
  // 32 bytes. The second version has no such minimum and needs one block of 8.
  EXPECT_EQ(texture_payload_size(PvrtcTexture{2, false}, 8, 4), 32u);
  EXPECT_EQ(texture_payload_size(PvrtcTexture{2, true}, 8, 4), 8u);
  EXPECT_EQ(texture_payload_size(PvrtcTexture{4, false}, 4, 4), 32u);
  // 5 x 5 pixels round up to 2 x 2 blocks, which is 32 bytes with 8-byte blocks and 64 with the
  // 16-byte blocks of the two-channel format.
  EXPECT_EQ(texture_payload_size(EtcTexture{EtcFormat::Etc1}, 5, 5), 32u);
  EXPECT_EQ(texture_payload_size(EtcTexture{EtcFormat::Rg11}, 5, 5), 64u);
  EXPECT_EQ(texture_payload_size(AstcTexture{12, 10, AstcProfile::Ldr}, 13, 11), 4u * 16);
  EXPECT_EQ(texture_payload_size(Rgb9e5{}, 3, 3), 36u);
  // Three 16-bit pixels are 6 bytes: the payload size counts packed rows, without the padding a
  // KTX row has in the file.
  EXPECT_EQ(texture_payload_size(Channels{{'r', 'g', 'b', 0}, {5, 6, 5, 0}, ChannelKind::Unorm}, 3, 1), 6u);
  const Channels wide{{'r', 'g', 'b', 'a'}, {32, 32, 32, 32}, ChannelKind::Float};
  // Both sides at their maximum with 16 bytes a pixel come to about 2^68, which 64 bits can't
  // hold. The result must be empty, since a wrapped product would look like a small valid size.
  EXPECT_EQ(texture_payload_size(wide, UINT32_MAX, UINT32_MAX), std::nullopt);
}

TEST(TextureContainer, FormatText) {
  // The text spells the flag out as a word and keeps the order of the fields, number first.
  EXPECT_EQ(texture_format_text(PvrtcTexture{4, false}), "Pvrtc(4, false)");
  EXPECT_EQ(texture_format_text(PvrtcTexture{2, true}), "Pvrtc(2, true)");
  EXPECT_EQ(texture_format_tag(Channels{.kind = ChannelKind::Ufloat}), 3);
  EXPECT_EQ(texture_format_tag(Rgb9e5{}), 4);
  EXPECT_EQ(texture_format_tag(BasisTexture{}), 9);
}

}  // namespace texture_test
}  // namespace velk::image
