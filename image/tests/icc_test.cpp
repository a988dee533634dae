// Embedded ICC profiles: files written by ImageMagick with a profile built by
// Little CMS, and hand-built containers for the damaged and unusual cases.
#include "image/icc.h"
#include "image/decode/tiff.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "image/tests/fixtures.h"
#include "kit/core/os.h"

namespace velk::image {
namespace icc_test {

using Bytes = std::vector<uint8_t>;

Bytes fixture(const std::string& name) { return fixtures::read_fixture("VELK_FIXTURES_IMAGE_ICC", name); }

void append(Bytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }
// Most significant byte first, the order PNG uses for lengths and sizes; 300 is appended as 00 00
// 01 2C.
void be32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
// Writes at a fixed offset instead of appending, and grows the buffer with zeros when the field
// lies past the end. The same call can therefore extend a header being built or patch a finished
// file.
void le32(Bytes& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4, 0);
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void le16(Bytes& b, size_t at, uint16_t v) {
  if (b.size() < at + 2) b.resize(at + 2, 0);
  b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8);
}

// The extension reaches the extractor only through a made-up path, "x." plus ext; the default
// leaves it blank, so the bytes alone must identify the format.
std::optional<Bytes> icc_of(const Bytes& file, std::string_view ext = "") {
  return extract_icc_profile(file, decode_options_for_path(std::nullopt, std::string("x.") + std::string(ext)));
}

Bytes zlib_of(const Bytes& data) {
  // n starts as the worst-case capacity, and compress2 replaces it with the length written. The
  // resize afterwards drops the unused tail, which would otherwise follow the stream into the
  // chunk.
  uLongf n = compressBound(uLong(data.size()));
  Bytes out(n);
  EXPECT_EQ(compress2(out.data(), &n, data.data(), uLong(data.size()), 1), Z_OK);
  out.resize(n);
  return out;
}

void png_chunk(Bytes& png, std::string_view type, const Bytes& data) {
  // The length counts the data alone, without the type or the CRC.
  be32(png, uint32_t(data.size()));
  append(png, type);
  png.insert(png.end(), data.begin(), data.end());
  be32(png, 0);  // CRC, not checked by the reader
}

Bytes png_start() {
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  be32(ihdr, 1), be32(ihdr, 1);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  png_chunk(png, "IHDR", ihdr);
  return png;
}

Bytes iccp_data(const Bytes& profile) {
  Bytes d;
  append(d, "icc");
  d.push_back(0);  // end of the name
  d.push_back(0);  // method
  const Bytes z = zlib_of(profile);
  d.insert(d.end(), z.begin(), z.end());
  return d;
}

Bytes cicp(uint8_t transfer) { return {9, transfer, 0, 1}; }

// The content is no real ICC header, so tests expecting it back rely on extraction returning the
// bytes without judging them. Neighbouring bytes differ by 7 modulo 256, so a shifted or shortened
// copy fails the comparison.
const Bytes kProfile = [] {
  Bytes p(300);
  for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(i * 7);
  return p;
}();

TEST(IccProfile, ToolWrittenFilesGiveTheEmbeddedProfile) {
  const Bytes p3 = fixture("p3.icc");
  ASSERT_FALSE(p3.empty());
  for (const char* name : {"p3.jpg", "p3.png", "p3.webp", "p3.psd", "p3.bmp"}) {
    SCOPED_TRACE(name);
    const auto got = icc_of(fixture(name));
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, p3);
  }
  for (const char* name : {"plain.png", "plain.jpg"}) EXPECT_FALSE(icc_of(fixture(name))) << name;
}

TEST(IccProfile, TiffPageIndexChoosesTheDirectory) {
  const Bytes tif = fixture("pages.tif");
  // Sets the page directly in the options, with no path involved.
  const auto page = [&](std::optional<uint64_t> p) { return extract_icc_profile(tif, DecodeOptions{p, {}}); };
  ASSERT_TRUE(page(std::nullopt));
  EXPECT_EQ(*page(std::nullopt), fixture("srgb.icc"));
  ASSERT_TRUE(page(1));
  EXPECT_EQ(*page(1), fixture("p3.icc"));
  EXPECT_FALSE(page(2));
  EXPECT_FALSE(read_tiff_icc_profile(tif, 2));
  EXPECT_EQ(read_tiff_icc_profile(tif, 1), page(1));
}

Bytes jpeg_with_app2(const std::vector<Bytes>& payloads) {
  Bytes j = {0xFF, 0xD8};
  for (const Bytes& p : payloads) {
    j.insert(j.end(), {0xFF, 0xE2});
    // The segment length includes its own two bytes and the 12-byte signature but not the marker:
    // a four-byte payload gives 18.
    const size_t len = p.size() + 2 + 12;
    j.push_back(uint8_t(len >> 8)), j.push_back(uint8_t(len));
    // The explicit 12 keeps the terminating zero, which is part of the signature; a view built
    // from the literal alone would stop at 11.
    append(j, std::string_view("ICC_PROFILE\0", 12));
    j.insert(j.end(), p.begin(), p.end());
  }
  j.insert(j.end(), {0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9});
  return j;
}

TEST(IccProfile, JpegChunksJoinInSequenceOrder) {
  // Each payload starts with its sequence number and the chunk count. Two chunks claim number 1:
  // both are kept, in file order, ahead of number 2, giving ab, x, cd.
  const Bytes out_of_order = jpeg_with_app2({{2, 2, 'c', 'd'}, {1, 2, 'a', 'b'}, {1, 2, 'x'}});
  EXPECT_EQ(icc_of(out_of_order), (Bytes{'a', 'b', 'x', 'c', 'd'}));
  EXPECT_FALSE(icc_of(jpeg_with_app2({{1, 1}})));  // a two-byte chunk carries nothing
}

TEST(IccProfile, PngCases) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string_view, Bytes>> chunks;
    bool found;
  };
  Bytes no_zero;
  append(no_zero, "name-without-end");
  // The cICP chunk stands before iCCP in one dropping case and after it in the other, so a reader
  // cannot settle the answer on reaching iCCP. The damaged stream has a valid zlib header followed
  // by an invalid deflate block.
  const std::vector<Case> cases = {
      {"plain iCCP", {{"iCCP", iccp_data(kProfile)}}, true},
      {"cICP sRGB keeps it", {{"cICP", cicp(13)}, {"iCCP", iccp_data(kProfile)}}, true},
      {"cICP PQ drops it", {{"cICP", cicp(16)}, {"iCCP", iccp_data(kProfile)}}, false},
      {"cICP HLG drops it", {{"iCCP", iccp_data(kProfile)}, {"cICP", cicp(18)}}, false},
      {"after IEND", {{"IEND", {}}, {"iCCP", iccp_data(kProfile)}}, false},
      {"no zero after the name", {{"iCCP", no_zero}}, false},
      {"damaged stream", {{"iCCP", Bytes{'n', 0, 0, 0x78, 0x9C, 0xFF, 0xFF, 0xFF}}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes png = png_start();
    for (const auto& [type, data] : c.chunks) png_chunk(png, type, data);
    png_chunk(png, "IEND", {});
    const auto got = icc_of(png);
    EXPECT_EQ(bool(got), c.found);
    // The test on c.found keeps an unexpected profile to one failure, already reported above.
    if (got && c.found) {
      EXPECT_EQ(*got, kProfile);
    }
  }
}

TEST(IccProfile, PngProfileInflatingPastTheLimitIsAbsent) {
  // The limit is inclusive: a profile of exactly that size is returned, one byte more gives none.
  for (size_t size : {kMaxInflatedIccProfile, kMaxInflatedIccProfile + 1}) {
    Bytes png = png_start();
    png_chunk(png, "iCCP", iccp_data(Bytes(size, 0x41)));
    png_chunk(png, "IEND", {});
    const auto got = icc_of(png);
    if (size == kMaxInflatedIccProfile) {
      ASSERT_TRUE(got);
      EXPECT_EQ(got->size(), size);
    } else {
      EXPECT_FALSE(got);
    }
  }
}

TEST(IccProfile, WebpEmptyIccpChunkIsAnEmptyProfile) {
  Bytes w;
  append(w, "RIFF");
  // The RIFF size covers what follows it: the WEBP tag and two bare chunk headers, 20 bytes in a
  // 28-byte file.
  le32(w, 4, 4 + 8 + 8);
  append(w, "WEBPVP8X");
  le32(w, 16, 0);  // a VP8X of size 0 is enough for the walk
  append(w, "ICCP");
  le32(w, 24, 0);
  const auto got = icc_of(w);
  // An empty profile is present but has no bytes, which differs from no profile at all.
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->empty());
}

// A 40- or 124-byte information header of a 1 x 1 bitmap.
Bytes bmp_header(uint32_t dib_size, uint32_t compression, uint16_t bits, uint32_t pixel_offset) {
  Bytes b = {'B', 'M'};
  le32(b, 10, pixel_offset);
  le32(b, 14, dib_size);
  le32(b, 18, 1);
  le32(b, 22, 1);
  le16(b, 26, 1);
  le16(b, 28, bits);
  le32(b, 30, compression);
  // Zero-fills the rest of the header, so fields a test does not patch read as 0.
  b.resize(14 + dib_size, 0);
  return b;
}

TEST(IccProfile, BmpVersion5Profile) {
  // Pixel data starts right after both headers: 14 + 124 = 138.
  Bytes b = bmp_header(124, 0, 24, 138);
  b.resize(142, 0);  // one pixel row
  le32(b, 70, 0x4D424544);
  le32(b, 126, 128);  // from the information header: file offset 142
  le32(b, 130, uint32_t(kProfile.size()));
  Bytes good = b;
  good.insert(good.end(), kProfile.begin(), kProfile.end());
  EXPECT_EQ(icc_of(good), kProfile);
  Bytes past_end = good;
  // Moving the start by one makes the profile end at 14 + 129 + 300 = 443, one byte beyond the
  // 442-byte file.
  le32(past_end, 126, 129);
  EXPECT_FALSE(icc_of(past_end));
  Bytes linked = good;
  le32(linked, 70, 0x4C494E4B);  // 'LINK': a profile named by a file
  EXPECT_FALSE(icc_of(linked));
}

TEST(IccProfile, BmpEmbeddedPngGivesItsProfile) {
  const Bytes inner = fixture("p3.png");
  // The image-size field is still zero here, and the profile must be found all the same.
  Bytes b = bmp_header(40, 5, 0, 54);
  b.insert(b.end(), inner.begin(), inner.end());
  EXPECT_EQ(icc_of(b), fixture("p3.icc"));
  // The image-size field cuts the stream: cut before the iCCP chunk, none.
  le32(b, 34, 20);
  // Twenty bytes reach only the PNG signature, the IHDR length and type, and four bytes of its
  // data.
  EXPECT_FALSE(icc_of(b));
}

TEST(IccProfile, BmpEmbeddedStreamPointingAtItselfIsNotSearchedAgain) {
  // Compression 5 with the pixel data at offset 0: the "embedded" stream is
  // the bitmap itself, which is neither JPEG nor PNG.
  Bytes self = bmp_header(124, 5, 0, 0);
  // The profile offset and size stay zero, so the header announces an embedded profile without
  // supplying one.
  le32(self, 70, 0x4D424544);
  EXPECT_FALSE(icc_of(self));
  Bytes jpeg_method = bmp_header(40, 4, 8, 0);  // compression 4, not 24-bit: JPEG
  EXPECT_FALSE(icc_of(jpeg_method, "jpg"));
}

TEST(IccProfile, FormatsWithoutAProfileGiveNone) {
  Bytes gif;
  append(gif, "GIF89a");
  gif.resize(32, 0);
  EXPECT_FALSE(icc_of(gif));
  EXPECT_FALSE(icc_of(Bytes{0xFF, 0x0A, 0, 0}));  // JPEG XL codestream
  EXPECT_FALSE(icc_of(Bytes{1, 2, 3, 4, 5}));
  // Empty input must give no profile rather than a read past the end.
  EXPECT_FALSE(icc_of(Bytes{}));
}

}  // namespace icc_test
}  // namespace velk::image
