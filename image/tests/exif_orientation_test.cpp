// EXIF orientation of the five formats that carry an EXIF block, and the JPEG
// segment walk.
#include "image/decode/exif_orientation.h"
#include "image/decode/jpeg_segments.h"
#include "image/decode/webp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kit/core/os.h"

namespace velk::image {
namespace exif_orientation_test {

using Bytes = std::vector<uint8_t>;

// Takes the length from the view, so a NUL survives only if the caller passes a string of explicit
// length.
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Appends in the requested order, as put32 does; the container builders below choose their
// format's order, and the EXIF blocks use `be`.
void put16(Bytes& b, uint32_t v, bool be) {
  if (be) b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
  else b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
}
void put32(Bytes& b, uint32_t v, bool be) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (be ? 24 - 8 * i : 8 * i)));
}

// An entry with a count of 1 and a 16-bit value. The value is written as a SHORT even when `type`
// says otherwise, which lets a test pair tag 274 with a wrong type.
struct Entry {
  uint16_t tag, type;
  uint16_t value;
};

// A TIFF-structured EXIF block with IFD0 at offset 8.
Bytes exif(bool be, std::vector<Entry> entries) {
  Bytes b = text(be ? "MM" : "II");
  put16(b, 42, be);
  put32(b, 8, be);
  put16(b, uint32_t(entries.size()), be);
  // The first entry lies at offset 10, after the 8-byte header and the 2-byte count. The value
  // takes the first two bytes of its 4-byte field and zeros fill the rest.
  for (const auto& e : entries) {
    put16(b, e.tag, be);
    put16(b, e.type, be);
    put32(b, 1, be);
    put16(b, e.value, be);
    put16(b, 0, be);
  }
  put32(b, 0, be);
  return b;
}
// The leading entry is a decoy: its value 8 would be a valid orientation, so a reader that ignores
// the tag gives a wrong answer.
Bytes exif_orientation(bool be, uint16_t value) { return exif(be, {{0x0100, 3, 8}, {274, 3, value}}); }

Bytes segment(uint8_t marker, const Bytes& payload) {
  // The length field counts itself but not the marker, hence + 2.
  Bytes b = {0xFF, marker, uint8_t((payload.size() + 2) >> 8), uint8_t(payload.size() + 2)};
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
Bytes app1_exif(const Bytes& block) { return segment(0xE1, cat({text(std::string(kJpegExifId)), block})); }
const Bytes kSoi = {0xFF, 0xD8};
// An SOS segment with an empty payload (length 2), two bytes of scan data and the EOI marker. It
// is where the segment walk has to end.
const Bytes kSos = {0xFF, 0xDA, 0x00, 0x02, 0x12, 0x34, 0xFF, 0xD9};

Bytes png_chunk(std::string_view type, const Bytes& data) {
  Bytes b;
  // The length covers the data only, not the type or the CRC.
  put32(b, uint32_t(data.size()), true);
  b.insert(b.end(), type.begin(), type.end());
  b.insert(b.end(), data.begin(), data.end());
  put32(b, 0, true);  // CRC, not verified
  return b;
}
Bytes png(std::initializer_list<Bytes> chunks) {
  // The signature and a 13-byte IHDR come first, as PNG requires; the IHDR contents are filler.
  return cat({{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, png_chunk("IHDR", Bytes(13, 1)), cat(chunks)});
}

Bytes riff_chunk(std::string_view code, const Bytes& data) {
  Bytes b(code.begin(), code.end());
  // The size leaves out the pad byte that follows odd data, so a reader has to round up to find
  // the next chunk.
  put32(b, uint32_t(data.size()), false);
  b.insert(b.end(), data.begin(), data.end());
  if (data.size() & 1) b.push_back(0);
  return b;
}
Bytes webp(std::initializer_list<Bytes> chunks) {
  // The RIFF size counts the "WEBP" code along with the chunks, but not the first 8 bytes.
  Bytes body = cat({text("WEBP"), cat(chunks)});
  Bytes b = text("RIFF");
  put32(b, uint32_t(body.size()), false);
  return cat({b, body});
}

Bytes psd_with_resource(uint16_t id, const Bytes& data) {
  // A 26-byte header: signature, version 1, six reserved bytes, 3 channels, 4 x 4 pixels, 8 bits,
  // mode 3.
  Bytes b = cat({text("8BPS"), {0, 1}, Bytes(6, 0), {0, 3}, {0, 0, 0, 4}, {0, 0, 0, 4}, {0, 8}, {0, 3}});
  put32(b, 0, true);  // colour-mode data
  // One image resource: signature, id, then an empty name padded to two bytes.
  Bytes block = cat({text("8BIM"), {uint8_t(id >> 8), uint8_t(id)}, {0, 0}});
  put32(block, uint32_t(data.size()), true);
  block.insert(block.end(), data.begin(), data.end());
  if (data.size() & 1) block.push_back(0);
  // The section length includes the resource's pad byte, while the size inside the resource does
  // not.
  put32(b, uint32_t(block.size()), true);
  return cat({b, block, Bytes(8, 0)});
}

Bytes bpg_with_extension(uint32_t tag, const Bytes& data) {
  // 4:2:0 8-bit, extension flag; 8 x 8; picture data length 0; one record.
  Bytes ext = {uint8_t(tag), uint8_t(data.size())};
  // Tag and length are one byte each, which is enough for values below 128: the longest data used
  // here is a 38-byte block with its 6-byte prefix, and the record around it is 46.
  ext.insert(ext.end(), data.begin(), data.end());
  Bytes b = {0x42, 0x50, 0x47, 0xFB, 0x20, 0x08, 8, 8, 0, uint8_t(ext.size())};
  return cat({b, ext, Bytes(4, 0)});
}

TEST(ExifOrientation, ImageMagickJpegs) {
  const char* dir = std::getenv("VELK_FIXTURES_IMAGE_EXIF");
  ASSERT_TRUE(dir) << "VELK_FIXTURES_IMAGE_EXIF is not set";
  // The digit in each file name is the orientation stored in it, and plain.jpg stands for the
  // default of 1.
  const std::pair<const char*, Orientation> cases[] = {
      {"be-1.jpg", 1}, {"be-6.jpg", 6}, {"be-8.jpg", 8}, {"le-3.jpg", 3}, {"le-2.jpg", 2}, {"plain.jpg", 1}};
  for (const auto& [name, want] : cases) {
    auto bytes = os::read_file(std::string(dir) + "/" + name);
    ASSERT_TRUE(bytes) << name;
    EXPECT_EQ(read_exif_orientation(*bytes, ImageFormat::Jpeg), want) << name;
    // The format argument selects the reader, not the bytes: a JPEG offered as TIFF gives the
    // default.
    EXPECT_EQ(read_exif_orientation(*bytes, ImageFormat::Tiff), 1) << name;
  }
}

// Replaces the byte-order mark only, leaving the rest of the block valid, so the mark alone
// explains a refusal.
Bytes with_mark(std::string_view mark, Bytes block) {
  block[0] = uint8_t(mark[0]);
  block[1] = uint8_t(mark[1]);
  return block;
}

TEST(ExifOrientation, BlockRules) {
  // Anything unreadable or outside 1 to 8 gives 1. The first entry with tag 274 decides, even if
  // its type is wrong and a good one follows. Entries are read as far as they are whole: a count
  // of 0xFFFF with one complete entry still gives 5, whereas an entry missing its last three bytes
  // gives nothing. An IFD0 offset near 2^32 must not wrap round into the block.
  struct Case {
    const char* what;
    Bytes block;
    Orientation want;
  } cases[] = {
      {"big-endian 6", exif_orientation(true, 6), 6},
      {"little-endian 8", exif_orientation(false, 8), 8},
      {"value 9", exif_orientation(true, 9), 1},
      {"value 0", exif_orientation(true, 0), 1},
      {"LONG entry decides", exif(true, {{274, 4, 6}, {274, 3, 6}}), 1},
      {"no entries", exif(false, {}), 1},
      {"no tag 274", exif(false, {{0x0100, 3, 6}}), 1},
      {"bad byte order", with_mark("IM", exif_orientation(false, 6)), 1},
      {"magic 43", {'I', 'I', 43, 0, 8, 0, 0, 0, 1, 0, 0x12, 1, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0}, 1},
      {"IFD0 beyond", {'I', 'I', 42, 0, 0xF0, 0, 0, 0, 1, 0}, 1},
      {"IFD0 near 2^32", {'M', 'M', 0, 42, 0xFF, 0xFF, 0xFF, 0xFF}, 1},
      {"value cut off", {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 1, 3, 0, 1, 0, 0, 0, 6}, 1},
      {"count past the end", {'I', 'I', 42, 0, 8, 0, 0, 0, 0xFF, 0xFF, 0x12, 1, 3, 0, 1, 0, 0, 0, 5, 0, 0, 0}, 5},
      {"empty", {}, 1},
      {"seven bytes", {'M', 'M', 0, 42, 0, 0, 0}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(exif_block_orientation(c.block), c.want) << c.what;
}

TEST(ExifOrientation, ShortValue) {
  // The block is 26 bytes long with its only entry at offset 10. The value need not be a valid
  // orientation here, since range is not this function's concern.
  const Bytes block = exif(true, {{274, 3, 0x1234}});
  const ExifView view{block, true};
  EXPECT_EQ(exif_short_value(view, 10), 0x1234);
  EXPECT_FALSE(exif_short_value(view, block.size() - 5));  // the type fits, the value does not
  // An offset beyond the end must be refused before any subtraction from the size, which would
  // wrap.
  EXPECT_FALSE(exif_short_value(view, block.size() + 1));
  EXPECT_FALSE(exif_short_value(ExifView{block, false}, 10));  // read little-endian the type is 0x0300
}

TEST(ExifOrientation, JpegTakesTheFirstExifSegmentBeforeTheScan) {
  // Two valid EXIF segments with different values show that the first one is used.
  const Bytes first6 = cat({kSoi, app1_exif(exif_orientation(true, 6)), app1_exif(exif_orientation(true, 3)), kSos});
  EXPECT_EQ(read_exif_orientation(first6, ImageFormat::Jpeg), 6);
  // The walk ends at SOS, so a valid EXIF segment after the scan is not seen.
  const Bytes after_scan = cat({kSoi, segment(0xDB, Bytes(4, 0)), kSos, app1_exif(exif_orientation(true, 6))});
  EXPECT_EQ(read_exif_orientation(after_scan, ImageFormat::Jpeg), 1);
  // "Exif" and one zero byte is not the EXIF identifier.
  const Bytes short_id = cat({kSoi, segment(0xE1, text(std::string("Exif\0", 5))), app1_exif(exif_orientation(false, 8)), kSos});
  // An APP1 segment with another identifier is passed over and the search goes on to the next one.
  EXPECT_EQ(read_exif_orientation(short_id, ImageFormat::Jpeg), 8);
  // Extra 0xFF bytes before a marker are legal padding and must be skipped without ending the
  // walk.
  const Bytes fill = cat({kSoi, {0xFF, 0xFF, 0xFF}, app1_exif(exif_orientation(false, 5)), kSos});
  EXPECT_EQ(read_exif_orientation(fill, ImageFormat::Jpeg), 5);
}

TEST(JpegSegments, WalkStopsAtDamageAndKeepsWhatItFound) {
  // After the identifier come the chunk number, the number of chunks and one byte of profile data;
  // these stay in the returned payload.
  const Bytes icc1 = segment(0xE2, cat({text(std::string(kJpegIccId)), {1, 2, 'a'}}));
  const Bytes icc2 = segment(0xE2, cat({text(std::string(kJpegIccId)), {2, 2, 'b'}}));
  // MPF shares the APP2 marker with ICC, so only the identifier tells them apart.
  const Bytes mpf = segment(0xE2, cat({text(std::string(kJpegMpfId)), {'M', 'M'}}));
  // RST3 and TEM markers carry no length field; reading one after them would lose the segments
  // that follow.
  const Bytes rst = {0xFF, 0xD3, 0xFF, 0x01};
  const Bytes good = cat({kSoi, icc1, rst, mpf, icc2, kSos});
  const auto found = jpeg_find_segments(good, kJpegApp2, kJpegIccId);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(Bytes(found[0].begin(), found[0].end()), (Bytes{1, 2, 'a'}));
  EXPECT_EQ(Bytes(found[1].begin(), found[1].end()), (Bytes{2, 2, 'b'}));
  // 2 bytes of SOI, 4 of marker and length and 12 of ICC identifier come before the first payload.
  // The spans point into `good`, which must outlive them.
  EXPECT_EQ(found[0].data(), good.data() + 2 + 4 + 12);  // borrowed, not copied
  EXPECT_EQ(jpeg_find_segments(good, kJpegApp2, kJpegMpfId).size(), 1u);

  // Lengths 0 and 1 are too small to cover the length field itself, 0x4000 runs past the end, and
  // the last case lacks the 0xFF of a marker. In each, icc1 before the damage is kept and icc2
  // after it is not reached.
  for (const Bytes& damage : {Bytes{0xFF, 0xE2, 0x00, 0x00}, Bytes{0xFF, 0xE2, 0x00, 0x01}, Bytes{0xFF, 0xE2, 0x40, 0x00},
                              Bytes{0x00, 0xE2, 0x00, 0x05}}) {
    const Bytes damaged = cat({kSoi, icc1, damage, icc2, kSos});
    EXPECT_EQ(jpeg_find_segments(damaged, kJpegApp2, kJpegIccId).size(), 1u);
  }
  // The input ends in the middle of the length field.
  EXPECT_TRUE(jpeg_find_segments(Bytes{0xFF, 0xD8, 0xFF, 0xE2, 0x00}, kJpegApp2, "").empty());
}

TEST(JpegSegments, AdobeSegment) {
  // Both the APP14 marker (0xEE) and the name have to match; the cases below change one at a time,
  // and the last cuts the length field short.
  EXPECT_TRUE(jpeg_has_adobe_segment(cat({kSoi, segment(0xEE, cat({text("Adobe"), Bytes(7, 0)})), kSos})));
  EXPECT_FALSE(jpeg_has_adobe_segment(cat({kSoi, segment(0xEE, cat({text("Adobf"), Bytes(7, 0)})), kSos})));
  EXPECT_FALSE(jpeg_has_adobe_segment(cat({kSoi, segment(0xED, cat({text("Adobe"), Bytes(7, 0)})), kSos})));
  EXPECT_FALSE(jpeg_has_adobe_segment(Bytes{0xFF, 0xD8, 0xFF, 0xEE, 0x00}));
}

TEST(ExifOrientation, PngExifChunk) {
  const Bytes end = png_chunk("IEND", {});
  EXPECT_EQ(read_exif_orientation(png({png_chunk("eXIf", exif_orientation(true, 6)), end}), ImageFormat::Png), 6);
  EXPECT_EQ(read_exif_orientation(png({png_chunk("tEXt", text("a\0b")), png_chunk("eXIf", exif_orientation(false, 7)), end}),
                                  ImageFormat::Png),
            7);
  // IEND ends the search, so a chunk after it does not count.
  EXPECT_EQ(read_exif_orientation(png({end, png_chunk("eXIf", exif_orientation(true, 6))}), ImageFormat::Png), 1);
  // The prefix is not taken off in PNG: "Ex" is no byte-order mark.
  EXPECT_EQ(read_exif_orientation(png({png_chunk("eXIf", cat({text(std::string(kJpegExifId)), exif_orientation(true, 6)}))}),
                                  ImageFormat::Png),
            1);
  Bytes cut = png({png_chunk("eXIf", exif_orientation(true, 6))});
  // Takes off the 4-byte CRC and the last 4 bytes of data, which are the block's next-IFD offset.
  // The orientation entry is still whole, so the result of 1 comes from refusing the truncated
  // chunk.
  cut.resize(cut.size() - 8);  // the chunk's data runs past the end
  EXPECT_EQ(read_exif_orientation(cut, ImageFormat::Png), 1);
}

TEST(ExifOrientation, WebpExifChunk) {
  const Bytes vp8 = riff_chunk("VP8X", Bytes(10, 0));
  // Placed before EXIF so that the search goes wrong if the pad byte is not skipped.
  const Bytes odd = riff_chunk("ICCP", Bytes(3, 0));  // padded to 4
  const Bytes bare = exif_orientation(false, 6);
  const Bytes prefixed = cat({text(std::string(kJpegExifId)), bare});
  for (const Bytes& data : {bare, prefixed}) {
    const Bytes file = webp({vp8, odd, riff_chunk("EXIF", data)});
    EXPECT_EQ(read_exif_orientation(file, ImageFormat::WebP), 6);
    const auto found = webp_find_exif(file);
    ASSERT_TRUE(found);
    // The identifier is taken off when present, so both variants give the same bare block.
    EXPECT_EQ(Bytes(found->begin(), found->end()), bare);
  }
  Bytes cut = webp({vp8, riff_chunk("EXIF", bare)});
  // The block is 38 bytes, an even size without padding, so this removes a byte of real data.
  cut.resize(cut.size() - 1);
  EXPECT_FALSE(webp_find_exif(cut));
  EXPECT_FALSE(webp_find_exif(webp({vp8})));
}

TEST(ExifOrientation, PsdAndBpgBlocks) {
  const Bytes block = exif_orientation(true, 8);
  const Bytes prefixed = cat({text(std::string(kJpegExifId)), block});
  EXPECT_EQ(read_exif_orientation(psd_with_resource(1058, block), ImageFormat::Psd), 8);
  EXPECT_EQ(read_exif_orientation(psd_with_resource(1058, prefixed), ImageFormat::Psd), 8);
  // A valid block under another resource id is not used; the BPG case with tag 2 checks the same
  // for extension tags.
  EXPECT_EQ(read_exif_orientation(psd_with_resource(1039, block), ImageFormat::Psd), 1);
  EXPECT_EQ(read_exif_orientation(bpg_with_extension(1, block), ImageFormat::Bpg), 8);
  EXPECT_EQ(read_exif_orientation(bpg_with_extension(1, prefixed), ImageFormat::Bpg), 8);
  EXPECT_EQ(read_exif_orientation(bpg_with_extension(2, block), ImageFormat::Bpg), 1);
  // Another format's reader never looks.
  EXPECT_EQ(read_exif_orientation(bpg_with_extension(1, block), ImageFormat::Gif), 1);
  EXPECT_EQ(read_exif_orientation(bpg_with_extension(1, block), ImageFormat::Bmp), 1);
}

}  // namespace exif_orientation_test
}  // namespace velk::image
