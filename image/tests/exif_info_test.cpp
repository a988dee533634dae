// EXIF information lines from blocks the tests write, in both byte orders,
// and from a JPEG whose APP1 segment the test splices in.
#include "image/decode/exif_info.h"
#include "image/decode/jpeg_segments.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "kit/core/os.h"

namespace velk::image {
namespace exif_info_test {

using Bytes = std::vector<uint8_t>;

// A field of an IFD: type and raw values (numbers or rationals as pairs).
struct Field {
  // TIFF type code; data_of and count_of choose the element width and the count from it.
  uint16_t type;
  std::vector<int64_t> values;  // rationals: numerator, denominator, ...
  std::string text;             // ASCII / UNDEFINED
};

// Appends the closing NUL that EXIF counts as part of the text, so ascii("Kim") is 4 bytes and
// still fits in an entry, while ascii("Canon") is 6 and does not.
Field ascii(std::string s) { return Field{2, {}, s + std::string(1, '\0')}; }
Field shorts(std::vector<int64_t> v) { return Field{3, std::move(v), {}}; }
Field rational(std::vector<int64_t> v) { return Field{5, std::move(v), {}}; }
Field srational(std::vector<int64_t> v) { return Field{10, std::move(v), {}}; }

using Ifd = std::map<uint16_t, Field>;

// Writes IFD0, and the EXIF and GPS IFDs when given, as one TIFF block.
class Block {
 public:
  explicit Block(bool big_endian) : be_(big_endian) {}

  // Appends the header, IFD0 with its outlying values, then the EXIF and GPS IFDs. ifd0 is taken
  // by value because the pointer entries are added to this copy, leaving shared constants such as
  // kCamera as they were.
  Bytes build(Ifd ifd0, const Ifd& exif, const Ifd& gps) {
    out_ = be_ ? Bytes{'M', 'M', 0, 42} : Bytes{'I', 'I', 42, 0};
    // IFD0 starts directly after the 8-byte header.
    put32(8);
    // Pointers are patched once the sub-IFD offsets are known.
    if (!exif.empty()) ifd0[34665] = Field{4, {0}, {}};
    // The placeholder has to be in the map before IFD0 is written, so that the entry count and the
    // 12-byte slot exist for patch to fill. A single LONG is 4 bytes, so it stays inside the
    // entry.
    if (!gps.empty()) ifd0[34853] = Field{4, {0}, {}};
    const size_t ifd0_at = write_ifd(ifd0);
    // write_ifd runs as an argument, so the sub-IFD is already appended and its offset known when
    // patch overwrites the placeholder.
    if (!exif.empty()) patch(ifd0_at, ifd0, 34665, write_ifd(exif));
    if (!gps.empty()) patch(ifd0_at, ifd0, 34853, write_ifd(gps));
    return out_;
  }

 private:
  void put16(uint32_t v, std::optional<size_t> at = {}) { put(v, 2, at); }
  void put32(uint32_t v, std::optional<size_t> at = {}) { put(v, 4, at); }
  // Without `at` the bytes are appended; with it they replace bytes already written, and out_
  // keeps its size. For 0x1234 in two bytes the shifts are 8 then 0 in big-endian (12 34), and 0
  // then 8 in little-endian (34 12).
  void put(uint32_t v, int n, std::optional<size_t> at) {
    Bytes b;
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (be_ ? 8 * (n - 1 - i) : 8 * i)));
    if (at) std::copy(b.begin(), b.end(), out_.begin() + long(*at));
    else out_.insert(out_.end(), b.begin(), b.end());
  }

  // Encodes the values alone, without the entry around them. out_ is swapped for an empty buffer
  // so that put16 and put32 can append to it as usual; the second swap restores the block and
  // leaves the encoded bytes in `save`.
  Bytes data_of(const Field& f) {
    Bytes save;
    std::swap(save, out_);
    if (f.type == 2 || f.type == 7) {
      out_.assign(f.text.begin(), f.text.end());
    } else {
      for (int64_t v : f.values) {
        // Types outside the one- and two-byte ones take 4 bytes per number, so a rational comes
        // out as numerator then denominator. The cast keeps the two's complement of negative
        // numerators: -33 is written as 0xFFFFFFDF.
        if (f.type == 1 || f.type == 6) out_.push_back(uint8_t(v));
        else if (f.type == 3 || f.type == 8) put16(uint32_t(v));
        else put32(uint32_t(v));
      }
    }
    std::swap(save, out_);
    return save;
  }

  // An IFD entry counts values, not bytes or stored numbers: the six numbers of a latitude are
  // three rationals, so the count is 3. For text it is the byte length with the NUL.
  uint32_t count_of(const Field& f) {
    if (f.type == 2 || f.type == 7) return uint32_t(f.text.size());
    return uint32_t(f.type == 5 || f.type == 10 ? f.values.size() / 2 : f.values.size());
  }

  // Writes a 2-byte entry count, 12 bytes per entry, a 4-byte next-IFD offset and then the values
  // that did not fit, and returns where the IFD starts. The map iterates by ascending tag, which
  // is the order TIFF asks for.
  size_t write_ifd(const Ifd& ifd) {
    const size_t at = out_.size();
    put16(uint32_t(ifd.size()));
    std::vector<std::pair<size_t, Bytes>> far;
    for (const auto& [tag, f] : ifd) {
      put16(tag);
      put16(f.type);
      put32(count_of(f));
      Bytes data = data_of(f);
      // Values of up to 4 bytes sit in the entry itself, at its left end and padded with zeros; a
      // single SHORT therefore fills the first two bytes in either byte order.
      if (data.size() <= 4) {
        data.resize(4, 0);
        out_.insert(out_.end(), data.begin(), data.end());
      } else {
        // Remembers where this entry's offset field lies. The real offset depends on the data that
        // ends up before it, so it is filled in after the last entry.
        far.emplace_back(out_.size(), data);
        put32(0);
      }
    }
    // Next-IFD offset 0: no further IFD is chained to this one.
    put32(0);
    for (auto& [slot, data] : far) {
      // The current end of the block is where the data is about to go, so the offset must be
      // written before the append.
      put32(uint32_t(out_.size()), slot);
      out_.insert(out_.end(), data.begin(), data.end());
    }
    return at;
  }

  // Finds an entry by its position in the map, so `ifd` must hold the same tags as when it was
  // written. The value lies 2 bytes of count, 12 per earlier entry and 8 of tag, type and count
  // into the IFD: for the second entry of an IFD at 8 that is 8 + 2 + 12 + 8 = 30.
  void patch(size_t ifd_at, const Ifd& ifd, uint16_t tag, size_t value) {
    size_t i = 0;
    for (const auto& [t, f] : ifd) {
      if (t == tag) put32(uint32_t(value), ifd_at + 2 + i * 12 + 8);
      ++i;
    }
  }

  bool be_;
  Bytes out_;
};

// The value of the entry labelled `label`, or "(none)".
std::string line(const ExifInfo& info, std::string_view label) {
  // The first match in section order wins, and the section itself is not checked.
  for (const auto& s : info.sections)
    for (const auto& e : s.entries)
      if (e.label == label) return e.value;
  return "(none)";
}

// `be` has to be the order the block was built with, since it is handed over in the view.
ExifInfo info_of(const Bytes& block, bool be) { return parse_exif_info(ExifView{block, be}); }

// The date under 306 differs on purpose from the one under 36867 in kExposure: "Date taken" must
// show the latter when both are present.
const Ifd kCamera = {{271, ascii("Canon")}, {272, ascii("Canon EOS R5")}, {305, ascii("Firmware 1.8  \0\0")},
                     {306, ascii("2023:01:02 03:04:05")}, {315, ascii("Kim")}, {33432, ascii("(c) Kim")}};
const Ifd kExposure = {
    {33434, rational({1, 250})},  {33437, rational({28, 10})},  {34855, shorts({6400})},
    {37380, srational({-33, 100})}, {37386, rational({43, 10})}, {41989, shorts({24})},
    {34850, shorts({3})},          {37383, shorts({5})},         {37385, shorts({25})},
    {41987, shorts({0})},          {36867, ascii("2024:03:09 14:05:22")},
    {42035, ascii("Sony")},        {42036, ascii("FE 24-70mm F2.8 GM")}};
// Degrees, minutes and seconds as rationals: 37 + 33/60 + 59.54/3600 = 37.566539. The byte 1 under
// tag 5 marks the altitude as below sea level, hence "-3 m" from 3/1.
const Ifd kGps = {{1, ascii("N")}, {2, rational({37, 1, 33, 1, 5954, 100})}, {3, ascii("E")},
                  {4, rational({126, 1, 58, 1, 4066, 100})}, {5, Field{1, {1}, {}}}, {6, rational({3, 1})}};

TEST(ExifInfo, EveryLineInBothByteOrders) {
  for (bool be : {false, true}) {
    SCOPED_TRACE(be ? "big-endian" : "little-endian");
    const ExifInfo info = info_of(Block(be).build(kCamera, kExposure, kGps), be);
    ASSERT_EQ(info.sections.size(), 4u);
    EXPECT_EQ(info.sections[0].title, "Camera");
    EXPECT_EQ(info.sections[1].title, "Exposure");
    EXPECT_EQ(info.sections[3].title, "Copyright");
    // Expected texts after rounding and joining: 28/10 becomes 2.8, -33/100 becomes -0.3, and the
    // two focal lengths share one line. The escapes are the UTF-8 bytes of the hooked f and the
    // degree sign.
    const std::pair<std::string_view, std::string_view> want[] = {
        {"Camera", "Canon EOS R5"},
        {"Lens", "Sony FE 24-70mm F2.8 GM"},
        {"Date taken", "2024-03-09 14:05:22"},
        {"Shutter speed", "1/250 sec"},
        {"Aperture", "\xC6\x92/2.8"},
        {"ISO", "6400"},
        {"Exposure bias", "-0.3 EV"},
        {"Focal length", "4.3 mm (24 mm equivalent)"},
        {"Metering mode", "Matrix (evaluative)"},
        {"Flash", "On"},
        {"White balance", "Auto"},
        {"Coordinates", "37.56654\xC2\xB0 N, 126.97796\xC2\xB0 E"},
        {"Altitude", "-3 m"},
        {"Artist", "Kim"},
        {"Copyright", "(c) Kim"},
    };
    for (const auto& [label, value] : want) EXPECT_EQ(line(info, label), value) << label;
    EXPECT_EQ(line(info, "Program"), "Firmware 1.8");  // trailing spaces and NULs dropped
    EXPECT_EQ(line(info, "Exposure program"), "Aperture priority");
    EXPECT_TRUE(info.has_position);
    // The numeric fields are finer than the five decimals of the "Coordinates" line, so they are
    // checked on their own.
    EXPECT_NEAR(info.latitude, 37.566539, 1e-6);
    EXPECT_NEAR(info.longitude, 126.977961, 1e-6);
  }
}

TEST(ExifInfo, ValueRules) {
  struct Case {
    Ifd exif;
    std::string_view label;
    std::string_view value;
  };
  // A zero denominator, a zero bias and a 35 mm equivalent without a real focal length give no
  // line at all. 1/3 stays a fraction while 13/10 becomes a decimal, and a date without a time is
  // passed through unchanged.
  const Case cases[] = {
      {{{33434, rational({1, 3})}}, "Shutter speed", "1/3 sec"},
      {{{33434, rational({1, 1})}}, "Shutter speed", "1 sec"},
      {{{33434, rational({0, 1})}}, "Shutter speed", "0 sec"},
      {{{33434, rational({13, 10})}}, "Shutter speed", "1.3 sec"},
      {{{33437, rational({8, 1})}}, "Aperture", "\xC6\x92/8"},
      {{{33437, rational({8, 0})}}, "Aperture", "(none)"},
      {{{37380, srational({0, 1})}}, "Exposure bias", "(none)"},
      {{{37380, srational({2, 1})}}, "Exposure bias", "+2.0 EV"},
      {{{37386, rational({50, 1})}}, "Focal length", "50 mm"},
      {{{41989, shorts({24})}}, "Focal length", "(none)"},
      {{{34850, shorts({0})}}, "Exposure program", "(none)"},
      {{{34850, shorts({1})}}, "Exposure program", "Manual"},
      {{{37383, shorts({255})}}, "Metering mode", "(none)"},
      {{{37385, shorts({16})}}, "Flash", "Off"},
      {{{41987, shorts({1})}}, "White balance", "Manual"},
      {{{36867, ascii("2024:03:09")}}, "Date taken", "2024:03:09"},
  };
  for (const Case& c : cases) {
    const ExifInfo info = info_of(Block(false).build({{271, ascii("X")}}, c.exif, {}), false);
    EXPECT_EQ(line(info, c.label), c.value) << c.label << " = " << c.value;
  }
}

TEST(ExifInfo, CameraNamesAndTexts) {
  struct Case {
    Ifd ifd0;
    std::string_view value;
  };
  // The maker is put before the model unless the model already begins with the maker's first word,
  // compared without regard to case: "NIKON CORPORATION" adds nothing to "NIKON D850". A maker of
  // spaces only counts as absent.
  const Case cases[] = {
      {{{271, ascii("Canon")}, {272, ascii("canon eos 5d")}}, "canon eos 5d"},
      {{{271, ascii("NIKON CORPORATION")}, {272, ascii("NIKON D850")}}, "NIKON D850"},
      {{{271, ascii("Apple")}, {272, ascii("iPhone 15")}}, "Apple iPhone 15"},
      {{{272, ascii("Only Model")}}, "Only Model"},
      {{{271, ascii("   ")}}, "(none)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(line(info_of(Block(true).build(c.ifd0, {}, {}), true), "Camera"), c.value) << c.value;
}

TEST(ExifInfo, GpsNeedsThreeNumbersAndAnUpperCaseReference) {
  // The latitude has two rationals instead of three while the longitude is complete: one bad half
  // drops the whole position, but not the altitude, which without a tag 5 is positive.
  const Ifd two = {{2, rational({37, 1, 33, 1})}, {4, rational({126, 1, 58, 1, 0, 1})}, {6, rational({152, 1})}};
  const ExifInfo partial = info_of(Block(false).build({{271, ascii("X")}}, {}, two), false);
  EXPECT_FALSE(partial.has_position);
  EXPECT_EQ(line(partial, "Coordinates"), "(none)");
  EXPECT_EQ(line(partial, "Altitude"), "152 m");
  // A lower-case "s" is not taken as south, so the latitude stays positive. "W" makes the field
  // negative, 2 + 30/60 giving -2.5, while the text shows 2.5 with the letter.
  const Ifd south = {{1, ascii("s")}, {2, rational({1, 1, 0, 1, 0, 1})}, {3, ascii("W")}, {4, rational({2, 1, 30, 1, 0, 1})}};
  const ExifInfo lower = info_of(Block(false).build({{271, ascii("X")}}, {}, south), false);
  EXPECT_EQ(line(lower, "Coordinates"), "1.00000\xC2\xB0 N, 2.50000\xC2\xB0 W");
  EXPECT_DOUBLE_EQ(lower.longitude, -2.5);
}

TEST(ExifInfo, DamagedBlocksGiveWhatCanBeRead) {
  // Seven bytes, one short of the header.
  EXPECT_TRUE(info_of(Bytes{'I', 'I', 42, 0, 8, 0, 0}, false).sections.empty());
  Bytes block = Block(false).build(kCamera, kExposure, kGps);
  // Cut inside the EXIF IFD's far data: the IFD0 lines stay.
  for (size_t cut : {block.size() / 2, size_t(40), size_t(9)}) {
    // Cutting at 9 leaves one byte of IFD0's entry count, and at 40 falls within its third entry.
    // A value that cannot be read must leave its line out, not give an empty one.
    const ExifInfo info = info_of(Bytes(block.begin(), block.begin() + long(cut)), false);
    for (const auto& s : info.sections)
      for (const auto& e : s.entries) EXPECT_FALSE(e.value.empty());
  }
  // Rounding comes before trimming: 0.04 at one decimal is 0.0, which shortens to "0".
  EXPECT_EQ(format_decimal_trimmed(2.8, 1), "2.8");
  EXPECT_EQ(format_decimal_trimmed(8.0, 1), "8");
  EXPECT_EQ(format_decimal_trimmed(0.04, 1), "0");
}

TEST(ExifInfo, FromAJpegSegment) {
  const char* dir = std::getenv("VELK_FIXTURES_IMAGE_EXIF");
  ASSERT_NE(dir, nullptr);
  auto jpeg = os::read_file(std::string(dir) + "/plain.jpg");
  ASSERT_TRUE(jpeg);
  const Bytes block = Block(true).build(kCamera, kExposure, kGps);
  // The segment length counts its own 2 bytes and the 6 of the identifier, hence size + 8, high
  // byte first whatever the block's own byte order.
  Bytes app1 = {0xFF, 0xE1, uint8_t((block.size() + 8) >> 8), uint8_t(block.size() + 8), 'E', 'x', 'i', 'f', 0, 0};
  app1.insert(app1.end(), block.begin(), block.end());
  // The new segment goes straight after the two-byte SOI marker, ahead of the fixture's own
  // segments.
  Bytes file(jpeg->begin(), jpeg->begin() + 2);
  file.insert(file.end(), app1.begin(), app1.end());
  file.insert(file.end(), jpeg->begin() + 2, jpeg->end());
  const auto segments = jpeg_find_segments(file, kJpegApp1, kJpegExifId);
  ASSERT_EQ(segments.size(), 1u);
  // The payload starts after the identifier, so its first byte is the byte-order mark: 'M' for
  // big-endian.
  const ExifInfo info = parse_exif_info(ExifView{segments[0], segments[0][0] == 'M'});
  EXPECT_EQ(line(info, "Shutter speed"), "1/250 sec");
  EXPECT_EQ(line(info, "Coordinates"), "37.56654\xC2\xB0 N, 126.97796\xC2\xB0 E");
}

}  // namespace exif_info_test
}  // namespace velk::image
