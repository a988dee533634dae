/*
 * Checks how a file's format is told from its bytes, when the extension may change that answer,
 * and which extensions are listed. Small builders put together headers, ftyp boxes, TIFF
 * directories and gzip streams in memory, while the fixture tests read files written by real tools
 * from the folder named in VELK_FIXTURES_IMAGE_FORMATS. Bytes go to detect_image_format, which
 * answers None when nothing matches, or to detect_with_extension, which reports an error unless
 * the content or the extension settles the format. Many tests take an accepted header and change
 * one byte or its length, so that a single rule decides the outcome.
 */
#include "image/formats.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "image/messages.h"
#include "image/tests/fixtures.h"
#include "kit/core/os.h"

namespace velk::image {
namespace formats_test {

using Bytes = std::vector<uint8_t>;
using F = ImageFormat;

// Takes ints so that characters and values above 0x7F can stand in one list; each is cut to its
// low byte.
Bytes bytes_of(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

// The literal's bytes, embedded zeros included.
template <size_t N>
Bytes text_bytes(const char (&s)[N]) {
  // N counts the terminating zero of the literal, which is left off. Going by N and not by a
  // string length keeps zeros in the middle, as in "RIFF\0\0\0\0WEBP".
  return Bytes(s, s + N - 1);
}
Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Only lengthens: the larger of both sizes is used, so bytes already there are never cut off.
Bytes padded(Bytes b, size_t size) {
  b.resize(std::max(b.size(), size), 0);
  return b;
}

void put_u32be(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}

// Builds the box that opens AVIF and HEIC files: size, "ftyp", major brand at 8, minor version at
// 12 left 0, then the compatible brands from 16. Every brand must have four characters, since four
// are copied. A nonzero `declared_size` replaces the true size in the header without changing how
// many bytes follow.
Bytes ftyp(std::string_view major, std::vector<std::string_view> compatible, uint32_t declared_size = 0) {
  Bytes b(16 + 4 * compatible.size(), 0);
  put_u32be(b, 0, declared_size ? declared_size : uint32_t(b.size()));
  std::memcpy(&b[4], "ftyp", 4);
  std::memcpy(&b[8], major.data(), 4);
  for (size_t i = 0; i < compatible.size(); ++i) std::memcpy(&b[16 + 4 * i], compatible[i].data(), 4);
  return b;
}

Bytes gzip(const Bytes& data) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer in place of its own
  // wrapper.
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // The output has room for the worst case, so one deflate call with Z_FINISH completes the stream
  // and no loop is needed.
  Bytes out(deflateBound(&z, data.size()) + 32);
  // zlib only reads its input, but the field isn't const by default.
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A classic little-endian TIFF with one directory of SHORT entries.
Bytes small_tiff(std::vector<std::pair<uint16_t, uint16_t>> entries) {
  // The last four bytes of the header are the offset of the directory, which follows directly at
  // 8.
  Bytes b = bytes_of({'I', 'I', 42, 0, 8, 0, 0, 0});
  b.push_back(uint8_t(entries.size()));
  b.push_back(0);
  for (auto [tag, value] : entries) {
    // Tag, type 3 for SHORT, a count of 1, and the value in the low half of the four-byte value
    // field, each low byte first.
    const uint8_t e[12] = {uint8_t(tag), uint8_t(tag >> 8), 3, 0, 1, 0, 0, 0, uint8_t(value), uint8_t(value >> 8), 0, 0};
    b.insert(b.end(), e, e + 12);
  }
  // An offset of 0 for the next directory ends the chain.
  b.insert(b.end(), 4, 0);
  return b;
}

std::string fixture_dir() { return fixtures::fixture_folder("VELK_FIXTURES_IMAGE_FORMATS"); }

Bytes fixture(std::string_view name) {
  auto data = os::read_file(fixture_dir() + "/" + std::string(name));
  if (!data) ADD_FAILURE() << "fixture " << name << " missing: " << data.error().message;
  return data ? *data : Bytes{};
}


TEST(DetectFixtures, FilesWrittenByDebianToolsAreRecognised) {
  // Stops with one clear message when the folder isn't configured, before every name in the table
  // fails by itself.
  ASSERT_FALSE(fixture_dir().empty()) << "VELK_FIXTURES_IMAGE_FORMATS is not set";
  const std::pair<std::string_view, F> cases[] = {
      {"image.jpg", F::Jpeg},          {"image.png", F::Png},          {"image.gif", F::Gif},
      {"image.webp", F::WebP},         {"image.bmp", F::Bmp},          {"image.avif", F::Avif},
      {"image.heic", F::Heic},         {"codestream.jxl", F::JpegXl},  {"container.jxl", F::JpegXl},
      {"plain.pbm", F::Pnm},           {"raw.pbm", F::Pnm},            {"raw.pgm", F::Pnm},
      {"raw.ppm", F::Pnm},             {"image.pam", F::Pnm},          {"image.pcx", F::Pcx},
      {"image.ico", F::Ico},           {"image.tif", F::Tiff},         {"bigtiff.tif", F::Tiff},
      {"motorola.tif", F::Tiff},       {"bigtiff-motorola.tif", F::Tiff}, {"pages.tif", F::Tiff},
      {"image.psd", F::Psd},           {"image.dds", F::Dds},          {"image.hdr", F::RadianceHdr},
      {"image.pfm", F::Pfm},           {"image.svg", F::Svg},          {"image.svgz", F::Svg},
      {"image.jp2", F::Jpeg2000},      {"image.j2k", F::Jpeg2000},     {"image.jxr", F::JpegXr},
      {"dng-tagged.tif", F::CameraRaw}, {"image.tga", F::Tga},         {"image.sgi", F::Sgi},
      {"netpbm.sgi", F::Sgi},          {"image.xbm", F::Xbm},          {"image.xpm", F::Xpm},
      {"image.ilbm", F::IffIlbm},      {"image.pcd", F::PhotoCd},      {"image.dpx", F::Dpx},
      {"image.cin", F::Cineon},        {"image.astc", F::Astc},
  };
  for (const auto& [name, want] : cases) {
    const Bytes data = fixture(name);
    EXPECT_EQ(int(detect_image_format(data)), int(want)) << name;
    // "bin" belongs to no image format, so the content alone has to give the same answer here.
    const auto with_ext = detect_with_extension(data, "bin");
    ASSERT_TRUE(with_ext.ok()) << name;
    EXPECT_EQ(int(*with_ext), int(want)) << name;
  }
}

TEST(DetectFixtures, BareMacPaintNeedsItsExtension) {
  // A bare MacPaint file has no signature to recognise, so detection by content must say None. The
  // extension settles it, in upper or lower case, and any other one leaves the file unsupported.
  const Bytes data = fixture("bare.pntg");
  EXPECT_EQ(detect_image_format(data), F::None);
  for (std::string_view ext : {"pntg", "MAC", "mac", "PNTG"}) {
    const auto r = detect_with_extension(data, ext);
    ASSERT_TRUE(r.ok()) << ext;
    EXPECT_EQ(*r, F::MacPaint) << ext;
  }
  auto bin = detect_with_extension(data, "bin");
  ASSERT_FALSE(bin.ok());
  EXPECT_EQ(bin.error().id, ImageMsg::DecodeUnsupportedFormat);
}

TEST(DetectFixtures, PlainTiffIsCameraRawOnlyByARawExtension) {
  const Bytes data = fixture("image.tif");
  // The content is an ordinary TIFF and is detected as such; a raw extension then turns the answer
  // into CameraRaw.
  for (std::string_view ext : {"nef", "NEF", "mos", "ori", "dng"}) {
    const auto r = detect_with_extension(data, ext);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, F::CameraRaw) << ext;
  }
  for (std::optional<std::string_view> ext : {std::optional<std::string_view>("tif"),
                                              std::optional<std::string_view>(),
                                              std::optional<std::string_view>("ne")}) {
    // "ne" is merely the start of "nef": an extension has to match in full.
    const auto r = detect_with_extension(data, ext);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, F::Tiff);
  }
  // The DNG tag in the content is enough, and the extension "tif" doesn't turn it back into a
  // plain TIFF.
  const auto dng = detect_with_extension(fixture("dng-tagged.tif"), "tif");
  ASSERT_TRUE(dng.ok());
  EXPECT_EQ(*dng, F::CameraRaw);
}

TEST(Detect, MagicByteVectors) {
  // Accepted headers stand next to near misses, which mark the limits: the KTX identifier counts
  // with 64 bytes but not alone, and "8BPS" counts with version 1 or 2 but not 3. When adding a
  // signature, add the closest input that must fail as well.
  const std::vector<std::pair<Bytes, F>> cases = {
      {bytes_of({0x42, 0x4D}), F::Bmp},
      {bytes_of({0xFF, 0x0A}), F::JpegXl},
      {bytes_of({0xFF}), F::None},
      {{}, F::None},
      {bytes_of({0xFF, 0xD8, 0xFF}), F::Jpeg},
      {bytes_of({0xFF, 0xD8}), F::None},
      {text_bytes("GIF89a"), F::Gif},
      {text_bytes("GIF88a"), F::None},
      {text_bytes("RIFF\0\0\0\0WEBP"), F::WebP},
      {text_bytes("P7\n"), F::Pnm},
      {text_bytes("P7\v"), F::None},
      {text_bytes("P8\n"), F::None},
      {text_bytes("P1 "), F::Pnm},
      {text_bytes("Pf\n"), F::Pfm},
      {text_bytes("PF\r"), F::Pfm},
      {text_bytes("qoif"), F::Qoi},
      {text_bytes("8BPS\0\1"), F::Psd},
      {text_bytes("8BPS\0\2"), F::Psd},
      {text_bytes("8BPS\0\3"), F::None},
      {text_bytes("#?RGBE"), F::RadianceHdr},
      {text_bytes("#?RADIANCE"), F::RadianceHdr},
      {bytes_of({0x42, 0x50, 0x47, 0xFB}), F::Bpg},
      {bytes_of({0x76, 0x2F, 0x31, 0x01}), F::OpenExr},
      {bytes_of({0x49, 0x49, 0xBC}), F::JpegXr},
      {bytes_of({0xFF, 0x4F, 0xFF, 0x51}), F::Jpeg2000},
      {padded(bytes_of({0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, 0x0D, 0x0A, 0x1A, 0x0A}), 64), F::Ktx},
      {bytes_of({0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, 0x0D, 0x0A, 0x1A, 0x0A}), F::None},
      {padded(bytes_of({0xAB, 'K', 'T', 'X', ' ', '2', '0', 0xBB, 0x0D, 0x0A, 0x1A, 0x0A}), 80), F::Ktx2},
      {padded(bytes_of({'P', 'V', 'R', 3}), 52), F::Pvr},
      {padded(text_bytes("SDPX"), 2048), F::Dpx},
      {padded(text_bytes("XPDS"), 2047), F::None},
      {padded(bytes_of({0xD7, 0x5F, 0x2A, 0x80}), 712), F::Cineon},
      {padded(text_bytes("FORM\0\0\0\0PBM "), 12), F::IffIlbm},
      {text_bytes("  \n/* XPM */"), F::Xpm},
      {text_bytes("! XPM2\n"), F::Xpm},
      {text_bytes("/* a */ /* b */\n#define a_width 8\n#define a_height 2\n{"), F::Xbm},
      {text_bytes("/* open \n#define a_width 8\n#define a_height 2\n"), F::None},
      {text_bytes("#define a_width 8\n#define a_height 0\n"), F::None},
      {bytes_of({'I', 'I', 42, 0}), F::Tiff},
      {bytes_of({'M', 'M', 0, 43}), F::Tiff},
      {bytes_of({'I', 'I', 0, 42}), F::None},
      // "CR" at 8 of a TIFF header counts only with 11 bytes or more.
      {bytes_of({'I', 'I', 42, 0, 0, 0, 0, 0, 'C', 'R', 2}), F::CameraRaw},
      {bytes_of({'I', 'I', 42, 0, 0, 0, 0, 0, 'C', 'R'}), F::Tiff},
      {text_bytes("FUJIFILMCCD-RAW"), F::CameraRaw},
      {text_bytes("MMOR"), F::CameraRaw},
      {bytes_of({0x49, 0x49, 0x55, 0x00}), F::CameraRaw},
      {text_bytes("IIRS"), F::CameraRaw},
      {text_bytes("\0\0\0\x18" "ftypcrx "), F::CameraRaw},
      {small_tiff({{50706, 1}}), F::CameraRaw},
      {small_tiff({{262, 32803}}), F::CameraRaw},
      {small_tiff({{262, 34892}}), F::CameraRaw},
      {small_tiff({{262, 2}, {262, 32803}}), F::Tiff},  // only the first entry counts
      {small_tiff({{256, 5}}), F::Tiff},
      {text_bytes("\xEF\xBB\xBF \t\n<?xml?><svg/>"), F::Svg},
      {text_bytes("x<svg/>"), F::None},
      {text_bytes("\xEF\xBB\xBF\xEF\xBB\xBF\xE3\x80\x80\xC2\xA0\xE2\x80\xA8<svg/>"), F::Svg},
      {text_bytes(" \xEF\xBB\xBF<svg/>"), F::None},  // marks come before the whitespace
      {text_bytes("\xC2<svg/>"), F::None},             // an invalid sequence is no whitespace
      {text_bytes("<html><body>no picture</body></html>"), F::None},
  };
  // A failure names the position in the table, counted from 0.
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(int(detect_image_format(cases[i].first)), int(cases[i].second)) << "case " << i;
}

TEST(Detect, FtypBrandsDecideInOrder) {
  EXPECT_EQ(detect_image_format(ftyp("mif1", {"heic", "avif"})), F::Avif);  // AVIF is tested first
  EXPECT_EQ(detect_image_format(ftyp("heic", {"mif1"})), F::Heic);
  EXPECT_EQ(detect_image_format(ftyp("mif1", {"miaf", "heix"})), F::Heic);
  EXPECT_EQ(detect_image_format(ftyp("avci", {})), F::Heic);
  EXPECT_EQ(detect_image_format(ftyp("mif1", {"avis"})), F::Avif);
  // "mif1" is the general HEIF brand and says nothing about the codec, so by itself it isn't
  // enough to choose AVIF or HEIC.
  EXPECT_EQ(detect_image_format(ftyp("mif1", {"mif1"})), F::None);
  // A box size below 16: the major brand alone decides.
  EXPECT_EQ(detect_image_format(ftyp("mif1", {"avif"}, 12)), F::None);
  // Twelve bytes just cover the major brand at 8 to 11, which is all that is needed here.
  EXPECT_EQ(detect_image_format(ftyp("avif", {}, 12)), F::Avif);
  // The box ends at its declared size even when more bytes follow.
  EXPECT_EQ(detect_image_format(ftyp("mif1", {"mif1", "avif"}, 20)), F::None);
  EXPECT_TRUE(ftyp_has_hevc_brand(ftyp("mif1", {"hevc"})));
  EXPECT_FALSE(ftyp_has_hevc_brand(ftyp("mif1", {"avif"})));
}

TEST(Detect, IcoNeedsAValidDirectoryAndAUsableFirstEntry) {
  // Six header bytes with type 1 and one entry, then the 16-byte entry: 16 x 16, 32 bits, 40 bytes
  // of data at offset 22. That is right behind the directory, so the file has exactly 62 bytes.
  Bytes ico = bytes_of({0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 40, 0, 0, 0, 22, 0, 0, 0});
  ico.resize(22 + 40, 0);
  EXPECT_EQ(detect_image_format(ico), F::Ico);
  Bytes cur = ico;
  // Type 2 is a cursor, which shares the layout and is reported as Ico too.
  cur[2] = 2;
  EXPECT_EQ(detect_image_format(cur), F::Ico);
  Bytes short_entry = ico;
  // 40 bytes is the size of the bitmap header an icon image starts with; anything shorter could
  // only be a PNG.
  short_entry[14] = 39;  // 39 bytes, not PNG
  // Other formats might still claim these bytes, so the test only rules out Ico.
  EXPECT_NE(detect_image_format(short_entry), F::Ico);
  Bytes past_end = ico;
  past_end[14] = 41;  // data runs one byte past the file
  EXPECT_NE(detect_image_format(past_end), F::Ico);
}

// The first bytes of a longer file: detection's answer, and an icon whose
// entries lie past them.
TEST(Detect, HeadOfALongerFileMayHoldAPicture) {
  Bytes png = bytes_of({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A});
  // An icon of 300 000 bytes whose one PNG entry starts past a 4096-byte head.
  Bytes ico = bytes_of({0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 32, 0, 0xD0, 0x8F, 0x04, 0, 0, 0x10, 0, 0});
  // The entry puts 0x48FD0 bytes at offset 0x1000, exactly where the head stops, so it fits only
  // in a file of at least 303056 bytes. With one byte less, or with the head taken as the whole
  // file, it runs past the end.
  ico.resize(4096, 0);
  struct Case {
    const char* what;
    Bytes head;
    uint64_t file_size;
    bool may;
  } cases[] = {
      {"a PNG's signature", png, 500u << 20, true},
      {"zeros", Bytes(65536, 0), 500u << 20, false},
      {"text", Bytes(4096, 'x'), 1u << 20, false},
      {"an icon's directory", ico, 0x1000 + 0x48FD0, true},
      {"the same icon cut short", ico, 0x1000 + 0x48FD0 - 1, false},
      {"the icon as a whole file", ico, ico.size(), false},
      {"nothing", Bytes{}, 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(may_hold_image(c.head, c.file_size), c.may) << c.what;
}

TEST(Detect, PcxSgiTgaAndMacBinaryHeaders) {
  Bytes pcx(128, 0);
  // Manufacturer 0x0A, version 5, run-length encoding and 8 bits per sample. PCX has no version 1,
  // so changing that byte alone is enough to refuse it.
  pcx[0] = 0x0A, pcx[1] = 5, pcx[2] = 1, pcx[3] = 8;
  EXPECT_EQ(detect_image_format(pcx), F::Pcx);
  pcx[1] = 1;
  EXPECT_NE(detect_image_format(pcx), F::Pcx);

  Bytes sgi(512, 0);
  // After the signature 0x01DA come compression, one byte per channel, and the number of
  // dimensions as a big-endian word at 4. Only 1 to 3 dimensions exist, so 4 is refused.
  sgi[0] = 0x01, sgi[1] = 0xDA, sgi[2] = 1, sgi[3] = 1, sgi[5] = 3;
  EXPECT_EQ(detect_image_format(sgi), F::Sgi);
  sgi[5] = 4;
  EXPECT_NE(detect_image_format(sgi), F::Sgi);

  Bytes tga(18, 0);
  // TGA has no signature at its start, so detection has to rest on plausible fields: uncompressed
  // true colour, 5 x 3 pixels, 24 bits.
  tga[2] = 2, tga[12] = 5, tga[14] = 3, tga[16] = 24;
  EXPECT_EQ(detect_image_format(tga), F::Tga);
  // Sets bit 6 of the descriptor; a header with either of its top two bits set isn't taken for
  // TGA.
  tga[17] = 64;
  EXPECT_EQ(detect_image_format(tga), F::None);
  // Byte 17 goes back to 0 first, so that the colour map is the only thing left to refuse.
  tga[17] = 0, tga[1] = 1, tga[7] = 8;  // a colour map with 8-bit entries
  EXPECT_EQ(detect_image_format(tga), F::None);

  // A MacBinary wrapper of 128 bytes, the 512-byte MacPaint header and a little data. The name
  // length is at 1 and the file type at 65, and that type makes the file recognisable without an
  // extension.
  Bytes macbinary(128 + 512 + 10, 0);
  macbinary[1] = 5;
  std::memcpy(&macbinary[65], "PNTG", 4);
  EXPECT_EQ(detect_image_format(macbinary), F::MacPaint);
}

TEST(DetectWithExtension, MacPaintVersionAndSize) {
  Bytes bare(600, 0);
  // The version is a big-endian 32-bit number at the start, so byte 3 alone makes it 2.
  bare[3] = 2;
  EXPECT_EQ(detect_with_extension(bare, "pntg").value(), F::MacPaint);
  bare[3] = 1;  // version 1 never
  EXPECT_FALSE(detect_with_extension(bare, "pntg").ok());
  bare[3] = 3;
  // 512 bytes are the MacPaint header with no picture data after it.
  bare.resize(512);  // below 513 bytes
  EXPECT_FALSE(detect_with_extension(bare, "mac").ok());
  // A MacBinary header with byte 82 set: the header is tested at 0, where the
  // name length stands in the version word.
  Bytes wrapped(700, 0);
  // Read as a bare header, bytes 0 to 3 give 0x00030000, which is no valid version, so the
  // extension can't rescue the file.
  wrapped[1] = 3;
  std::memcpy(&wrapped[65], "PNTG", 4);
  wrapped[82] = 1;
  EXPECT_FALSE(detect_with_extension(wrapped, "mac").ok());
  // Without a MacBinary name the header at 0 counts, but byte 0 must be 0.
  Bytes long_bare(700, 0);
  long_bare[3] = 2;
  EXPECT_EQ(detect_with_extension(long_bare, "mac").value(), F::MacPaint);
  // The version word becomes 0x01000002.
  long_bare[0] = 1;
  EXPECT_FALSE(detect_with_extension(long_bare, "mac").ok());
}

TEST(DetectWithExtension, NoFormatIsTheUnsupportedError) {
  // An extension that the content doesn't back up is not enough to name a format.
  auto r = detect_with_extension(text_bytes("hello"), "pict");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().id, ImageMsg::DecodeUnsupportedFormat);
  EXPECT_FALSE(detect_with_extension({}, std::nullopt).ok());
}

// An empty file has its own message, with or without an extension, so the user isn't told that the
// format is the problem.
TEST(DetectWithExtension, AnEmptyFileSaysItIsEmpty) {
  for (const std::optional<std::string_view> ext : {std::optional<std::string_view>(), std::optional<std::string_view>("png")}) {
    auto r = detect_with_extension({}, ext);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().id, ImageMsg::DecodeFileEmpty);
  }
  const Bytes one{0};
  EXPECT_EQ(detect_with_extension(one, "png").error().id, ImageMsg::DecodeUnsupportedFormat) << "one byte is no image either";
}

TEST(Detect, GzipSniffingOfSvgAndMetafiles) {
  std::string svg = "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
  // The sniffing has to unpack the stream first, since none of the SVG text is readable in the
  // compressed bytes.
  EXPECT_EQ(detect_image_format(gzip(text_bytes(svg))), F::Svg);
  // "<svg" after the first 4096 (decompressed) bytes is not seen.
  std::string late = "<!--" + std::string(5000, ' ') + "--><svg/>";
  // The comment is 4 + 5000 + 3 characters, which puts "<svg" at offset 5007.
  EXPECT_EQ(detect_image_format(text_bytes(late)), F::None);
  // The spaces compress to very little, so this shows that the limit counts unpacked bytes and not
  // the size of the gzip file.
  EXPECT_EQ(detect_image_format(gzip(text_bytes(late))), F::None);

  // The smallest header accepted here: record type 1 at the start and " EMF" at offset 40 within
  // 88 bytes.
  Bytes emf(88, 0);
  emf[0] = 1;
  std::memcpy(&emf[40], " EMF", 4);
  EXPECT_EQ(detect_image_format(emf), F::Emf);
  EXPECT_EQ(detect_image_format(gzip(emf)), F::Emf);
  // Type 1, a header of 9 words and version 0x0300. Nine 16-bit words are the 18 bytes it is
  // padded to.
  Bytes wmf = bytes_of({1, 0, 9, 0, 0, 3});
  wmf.resize(18, 0);
  EXPECT_EQ(detect_image_format(wmf), F::Wmf);
  EXPECT_EQ(detect_image_format(gzip(wmf)), F::Wmf);
  // The key of a placeable metafile identifies it by itself, with no header behind it.
  EXPECT_EQ(detect_image_format(bytes_of({0xD7, 0xCD, 0xC6, 0x9A})), F::Wmf);
  // A damaged stream counts with what came out before the damage.
  Bytes damaged = gzip(emf);
  // The last 8 bytes of a gzip file are its checksum and length. Without them the stream never
  // ends properly, although all 88 bytes of the metafile still come out.
  damaged.resize(damaged.size() - 8);
  EXPECT_EQ(detect_image_format(damaged), F::Emf);
}

TEST(DecodeOptions, ExtensionOfAPath) {
  // The result is in lower case, and anything unsuitable gives an empty text instead of a
  // shortened one: nine characters, letters outside ASCII, or nothing after the dot. A name that
  // starts with its only dot has no extension, and a dot in a folder name doesn't count.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"PHOTO.JPG", "jpg"}, {"dir/a.b/c.Png", "png"}, {"C:\\x\\y.TIF", "tif"}, {"a.tar.gz", "gz"},
      {"x.jpeg20000", ""}, {"x.jpeg2000", "jpeg2000"},   {".png", ""},             {"photo.", ""},          {"photo", ""},
      {"photo.jp\xC3\xA9g", ""}, {"..", ""},          {"dir.d/file", ""},      {"a.12345678", "12345678"},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(decode_options_for_path(std::nullopt, path).extension_text(), want) << path;
  const auto with_page = decode_options_for_path(3, "a.tif");
  EXPECT_EQ(with_page.page, std::optional<uint64_t>(3));
  // The extension sits in an array filled up with zeros; "tif" takes places 0 to 2, so place 3
  // must be 0.
  EXPECT_EQ(with_page.extension[3], 0);
}

TEST(ExtensionTable, ListsAndCounts) {
  // insert reports whether the value was new, which catches an extension listed in two rows.
  std::set<std::string_view> unique;
  for (const auto& row : EXTENSION_TABLE) {
    EXPECT_TRUE(unique.insert(row.extension).second) << row.extension;
    for (char c : row.extension) EXPECT_FALSE(c >= 'A' && c <= 'Z') << row.extension;
  }
  const auto raw = extensions_of_class(ExtensionClass::CameraRaw);
  // The counts are exact on purpose: a new extension has to be entered here, in its class and in
  // the total below. 25 + 29 + 47 is 101, so the three classes make up the full list.
  EXPECT_EQ(raw.size(), 25u);
  EXPECT_TRUE(std::is_sorted(raw.begin(), raw.end()));
  EXPECT_NE(std::find(raw.begin(), raw.end(), "ori"), raw.end());
  // "mos" turns a TIFF into CameraRaw in the test above, yet it isn't listed in this class.
  EXPECT_EQ(std::find(raw.begin(), raw.end(), "mos"), raw.end());
  EXPECT_EQ(extensions_of_class(ExtensionClass::Common).size(), 29u);
  EXPECT_EQ(extensions_of_class(ExtensionClass::Other).size(), 47u);  // 43 + emf, emz, wmf, wmz
  const auto& all = image_file_extensions();
  EXPECT_EQ(all.size(), 101u);
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  // Comparing addresses shows that the list isn't rebuilt on every call, so callers may keep a
  // reference to it.
  EXPECT_EQ(&all, &image_file_extensions());
  // A list passed in directly comes back sorted, with a shorter text before the longer ones it
  // begins.
  const std::vector<std::string> given = {"tiff", "tif", "ti"};
  EXPECT_EQ(extensions_of_class(given), (std::vector<std::string>{"ti", "tif", "tiff"}));
}

TEST(FormatNames, ShownNames) {
  EXPECT_EQ(image_format_name(F::RadianceHdr), "Radiance HDR");
  EXPECT_EQ(image_format_name(F::MacPaint), "MacPaint");
  EXPECT_EQ(image_format_name(F::Jpeg), "JPEG");
  // CameraRaw, SystemDecoded and None have no name to show, so a caller must be ready for an empty
  // result.
  EXPECT_FALSE(image_format_name(F::CameraRaw));
  EXPECT_FALSE(image_format_name(F::SystemDecoded));
  EXPECT_FALSE(image_format_name(F::None));
}

}  // namespace formats_test
}  // namespace velk::image
