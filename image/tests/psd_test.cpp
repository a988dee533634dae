// Photoshop documents: the merged image of every mode and compression, the
// files ImageMagick writes, and the layer compositor on hand-built and
// ImageMagick-written layer lists.
#include "image/decode/psd.h"

#include <lcms2.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>

#include "image/cicp_cmyk.h"
#include "image/decode/psd_blend.h"
#include "image/decode/psd_layers.h"
#include "image/decode/psd_records.h"
#include "image/tests/peak_memory.h"
#include "image/tests/psd_builder.h"
#include "image/tests/raster_fixtures.h"
#include "kit/core/os.h"

namespace velk::image {
namespace psd_test {

using namespace testing;
using namespace psd_test;
using psd_test::Bytes;

std::string psd_fixture_dir() { return fixtures::fixture_folder("VELK_FIXTURES_IMAGE_PSD"); }

Bytes psd_fixture(const std::string& name) {
  auto data = os::read_file(psd_fixture_dir() + "/" + name);
  if (!data) ADD_FAILURE() << "fixture " << name << " missing: " << data.error().message;
  return data ? *data : Bytes{};
}

// Every byte of `img` within `tolerance` of ImageMagick's straight R G B A
// bytes `want`, premultiplied and reordered here.
void expect_close(const DecodedImage& img, const Bytes& want, int tolerance) {
  ASSERT_EQ(img.pixels.size(), want.size());
  size_t mismatches = 0;
  for (size_t i = 0; i < want.size(); i += 4) {
    uint8_t expect[4];
    detail::store_rgba(expect, want[i], want[i + 1], want[i + 2], want[i + 3]);
    for (int k = 0; k < 4; ++k)
      if (std::abs(int(img.pixels[i + k]) - int(expect[k])) > tolerance && mismatches++ < 5)
        ADD_FAILURE() << "pixel " << i / 4 << " byte " << k << ": " << int(img.pixels[i + k]) << " want "
                      << int(expect[k]);
  }
  EXPECT_EQ(mismatches, 0u);
}

Result<DecodedImage, ImageError> decode(const Bytes& file) { return decode_psd(file, DecodeCall{}); }

DecodedImage decoded_psd(const Bytes& file) { return decoded(decode_psd, file); }


// --- the merged image, against ImageMagick -------------------------------

TEST(PsdMerged, MatchesImageMagick) {
  for (const char* name : {"rgb_rle.psd", "rgb_raw.psd", "rgb.psb", "rgb16.psd", "cmyk.psd", "gray.psd",
                           "gray16.psd", "palette.psd"}) {
    SCOPED_TRACE(name);
    const DecodedImage img = decoded_psd(psd_fixture(name));
    EXPECT_EQ(img.full_width, 64u);
    EXPECT_EQ(img.full_height, 48u);
    expect_close(img, psd_fixture(std::string(name) + ".rgba"), 1);
  }
}

// The raw document's planes coded as ZIP, and as ZIP with prediction.
TEST(PsdMerged, ZipAndPredictionDecodeLikeRaw) {
  const Bytes raw = psd_fixture("rgb_raw.psd");
  const Bytes want = psd_fixture("rgb_raw.psd.rgba");
  // The raw image data is the last 3 x 64 x 48 bytes.
  const size_t plane_bytes = 3 * 64 * 48;
  ASSERT_GT(raw.size(), plane_bytes + 2);
  const Bytes head(raw.begin(), raw.end() - long(plane_bytes + 2));
  Bytes planes(raw.end() - long(plane_bytes), raw.end());
  Bytes zip = head;
  put(zip, 2, 2);
  put(zip, zlib_bytes(planes));
  expect_close(decoded_psd(zip), want, 1);

  Bytes deltas = planes;
  for (size_t row = 0; row < 3 * 48; ++row)
    for (size_t x = 63; x >= 1; --x) deltas[row * 64 + x] = uint8_t(planes[row * 64 + x] - planes[row * 64 + x - 1]);
  Bytes predicted = head;
  put(predicted, 3, 2);
  put(predicted, zlib_bytes(deltas));
  expect_close(decoded_psd(predicted), want, 1);
}

// --- the merged image, hand-built ----------------------------------------

Bytes be_float(float v) {
  Bytes b;
  put(b, std::bit_cast<uint32_t>(v), 4);
  return b;
}

TEST(PsdMerged, ThirtyTwoBitLinearHalfIs188) {
  PsdDoc d;
  d.depth = 32;
  Bytes planes;
  for (int c = 0; c < 3; ++c) put(planes, be_float(0.5f));
  d.image = raw_image(planes);
  EXPECT_EQ(pixel(decoded_psd(psd_file(d)), 0, 0), bgra(188, 188, 188, 255));
}

TEST(PsdMerged, WhiteMatteIsRemoved) {
  // 16-bit samples: 0x8000 is 0.5 within 1 / 65535.
  struct Case {
    uint8_t stored;
    std::array<uint8_t, 4> want;
  } cases[] = {{0xFF, bgra(128, 128, 128, 128)}, {0x80, bgra(0, 0, 0, 128)}};
  for (const auto& c : cases) {
    PsdDoc d;
    d.channels = 4, d.depth = 16;
    d.resources = resource(1053, Bytes{0, 0, 0, 0});
    const uint8_t low = c.stored == 0xFF ? 0xFF : 0;
    d.image = raw_image(Bytes{c.stored, low, c.stored, low, c.stored, low, 0x80, 0});
    EXPECT_EQ(pixel(decoded_psd(psd_file(d)), 0, 0), c.want) << int(c.stored);
  }
}

TEST(PsdMerged, TransparencyChannel) {
  // Alpha identifiers 5, 0 in a 5-channel document: channel 5 - 2 + 1.
  PsdDoc ids;
  ids.channels = 5;
  Bytes idents;
  put(idents, 5, 4);
  put(idents, 0, 4);
  ids.resources = resource(1053, idents);
  ids.image = raw_image(Bytes{200, 200, 200, 255, 0});
  EXPECT_EQ(pixel(decoded_psd(psd_file(ids)), 0, 0)[3], 0);

  // A negative layer count makes the first extra channel the transparency.
  PsdDoc counted;
  counted.channels = 4;
  PsdLayer one;
  one.bottom = 1, one.right = 1;
  for (int16_t id : {0, 1, 2}) one.channels.push_back({id, Bytes{9}});
  counted.layers = layer_section(layer_info({one}, false, true));
  counted.image = raw_image(Bytes{255, 255, 255, 0});
  EXPECT_EQ(pixel(decoded_psd(psd_file(counted)), 0, 0)[3], 0);
  counted.layers = layer_section(layer_info({one}, false, false));
  EXPECT_EQ(pixel(decoded_psd(psd_file(counted)), 0, 0)[3], 255);
  counted.layers = layer_section(layer_info({one}), false, {tagged_block("Mtrn", {})});
  EXPECT_EQ(pixel(decoded_psd(psd_file(counted)), 0, 0)[3], 0);
}

TEST(PsdMerged, ModesOfOneChannel) {
  struct Case {
    uint16_t mode, depth;
    Bytes planes;
    std::array<uint8_t, 4> first, second;
  } cases[] = {
      {0, 1, Bytes{0x80}, bgra(0, 0, 0, 255), bgra(255, 255, 255, 255)},      // Bitmap: set bits black
      {7, 8, Bytes{10, 240}, bgra(10, 10, 10, 255), bgra(240, 240, 240, 255)},  // Multichannel
      {8, 8, Bytes{77, 0}, bgra(77, 77, 77, 255), bgra(0, 0, 0, 255)},          // Duotone
      {1, 16, Bytes{0x80, 0x00, 0xFF, 0xFF}, bgra(128, 128, 128, 255), bgra(255, 255, 255, 255)},
  };
  for (const auto& c : cases) {
    PsdDoc d;
    d.mode = c.mode, d.depth = c.depth, d.channels = 1, d.width = 2;
    d.image = raw_image(c.planes);
    const DecodedImage img = decoded_psd(psd_file(d));
    EXPECT_EQ(pixel(img, 0, 0), c.first) << c.mode;
    EXPECT_EQ(pixel(img, 1, 0), c.second) << c.mode;
  }
}

TEST(PsdMerged, ShortPaletteReadsZero) {
  PsdDoc d;
  d.mode = 2, d.channels = 1;
  d.color_data = Bytes(300, 0);
  d.color_data[5] = 200;    // red of index 5
  d.color_data[261] = 100;  // green of index 5; blue lies past the data
  d.image = raw_image(Bytes{5});
  EXPECT_EQ(pixel(decoded_psd(psd_file(d)), 0, 0), bgra(0, 100, 200, 255));
}

TEST(PsdMerged, LabAndCmykWithoutProfile) {
  PsdDoc lab;
  lab.mode = 9;
  lab.image = raw_image(Bytes{255, 128, 128});
  EXPECT_EQ(pixel(decoded_psd(psd_file(lab)), 0, 0), bgra(255, 255, 255, 255));
  lab.image = raw_image(Bytes{0, 128, 128});
  EXPECT_EQ(pixel(decoded_psd(psd_file(lab)), 0, 0), bgra(0, 0, 0, 255));

  PsdDoc cmyk;
  cmyk.mode = 4, cmyk.channels = 4, cmyk.width = 2;
  cmyk.image = raw_image(Bytes{255, 200, 255, 9, 255, 100, 255, 0});
  const DecodedImage img = decoded_psd(psd_file(cmyk));
  EXPECT_EQ(pixel(img, 0, 0), bgra(255, 255, 255, 255));
  EXPECT_EQ(pixel(img, 1, 0), bgra(0, 0, 0, 255));
}

// A CMYK profile in resource 1039: 8-bit documents go through its transform,
// merged or layered; 32-bit ones keep the product formula.
TEST(PsdMerged, CmykThroughTheDocumentsProfile) {
  const Bytes icc = fixtures::read_fixture("VELK_FIXTURES_IMAGE_ICC", "cmyk.icc");
  ASSERT_FALSE(icc.empty());
  const CmykTransformRef transform = cmyk_transform_for_profile(std::span<const uint8_t>(icc));
  ASSERT_TRUE(transform);
  // Stored values are 1 - ink: 255 - ink bytes.
  const Bytes ink{0, 0, 0, 0, 200, 30, 0, 10};
  uint8_t rgb[6];
  transform->convert(ink, rgb);
  PsdDoc d;
  d.mode = 4, d.channels = 4, d.width = 2;
  d.resources = resource(1039, icc);
  Bytes planes(8);
  for (int c = 0; c < 4; ++c)
    for (int x = 0; x < 2; ++x) planes[size_t(c) * 2 + x] = uint8_t(255 - ink[size_t(x) * 4 + c]);
  d.image = raw_image(planes);
  const DecodedImage merged = decoded_psd(psd_file(d));
  EXPECT_EQ(pixel(merged, 0, 0), bgra(rgb[2], rgb[1], rgb[0], 255));
  EXPECT_EQ(pixel(merged, 1, 0), bgra(rgb[5], rgb[4], rgb[3], 255));
  EXPECT_NE(pixel(merged, 1, 0), bgra(245, 225, 55, 255));  // not the product formula

  PsdLayer l;
  l.right = 2, l.bottom = 1;
  for (int16_t c = 0; c < 4; ++c) l.channels.push_back({c, Bytes(planes.begin() + c * 2, planes.begin() + c * 2 + 2)});
  d.resources = resource(1039, icc);
  put(d.resources, version_info(false));
  d.layers = layer_section(layer_info({l}));
  const DecodedImage layered = decoded_psd(psd_file(d));
  EXPECT_EQ(pixel(layered, 1, 0), pixel(merged, 1, 0));

  PsdDoc deep = d;
  deep.depth = 32, deep.layers.clear();
  deep.resources = resource(1039, icc);
  Bytes floats;
  for (float v : {1.0f, 1.0f, 1.0f, 1.0f}) put(floats, std::bit_cast<uint32_t>(v), 4);
  deep.width = 1;
  deep.image = raw_image(floats);
  EXPECT_EQ(pixel(decoded_psd(psd_file(deep)), 0, 0), bgra(255, 255, 255, 255));
}

// Run-length rows: a short row leaves zeros, a long one is cut.
TEST(PsdMerged, RunLengthRows) {
  PsdDoc d;
  d.channels = 1, d.mode = 1, d.width = 4, d.height = 2;
  Bytes image;
  put(image, 1, 2);
  put(image, 2, 2);  // row 0: 2 bytes
  put(image, 2, 2);  // row 1: 2 bytes
  put(image, Bytes{0xFF, 50});  // 2 bytes of 50: short
  put(image, Bytes{0xF9, 70});  // 8 bytes of 70: long
  d.image = image;
  const DecodedImage img = decoded_psd(psd_file(d));
  EXPECT_EQ(pixel(img, 1, 0), bgra(50, 50, 50, 255));
  EXPECT_EQ(pixel(img, 2, 0), bgra(0, 0, 0, 255));
  EXPECT_EQ(pixel(img, 3, 1), bgra(70, 70, 70, 255));
  d.image.resize(d.image.size() - 1);
  EXPECT_TRUE(decode(psd_file(d)).error().is(ImageMsg::DecodePsdFileTruncated));
}

// A merged image taller than one band (16 MiB of channel data): its raw and
// run-length rows, read band by band, decode as its ZIP data read whole.
TEST(PsdMerged, BandsOfRowsDecodeAsTheWholePlane) {
  PsdDoc d;
  d.width = 4096, d.height = 1500;
  Bytes planes(size_t(3) * d.width * d.height);
  for (size_t i = 0; i < planes.size(); ++i) planes[i] = uint8_t(i % 251 + i / (size_t(3) * d.width * 500) * 40);
  d.image = raw_image(planes);
  const DecodedImage raw = decoded_psd(psd_file(d));
  Bytes zip;
  put(zip, 2, 2);
  put(zip, zlib_bytes(planes));
  d.image = zip;
  const DecodedImage whole = decoded_psd(psd_file(d));
  // Each row as literal runs of at most 128 bytes.
  Bytes counts, runs;
  for (size_t row = 0; row < size_t(3) * d.height; ++row) {
    const size_t before = runs.size();
    for (size_t x = 0; x < d.width; x += 128) {
      const size_t n = std::min<size_t>(128, d.width - x);
      runs.push_back(uint8_t(n - 1));
      runs.insert(runs.end(), planes.begin() + long(row * d.width + x), planes.begin() + long(row * d.width + x + n));
    }
    put(counts, runs.size() - before, 2);
  }
  Bytes rle;
  put(rle, 1, 2);
  put(rle, counts);
  put(rle, runs);
  d.image = rle;
  const DecodedImage packed = decoded_psd(psd_file(d));
  ASSERT_EQ(whole.pixels.size(), size_t(4) * d.width * d.height);
  EXPECT_TRUE(raw.pixels == whole.pixels);
  EXPECT_TRUE(packed.pixels == whole.pixels);
  // The last row's first pixel: channel c's byte at plane offset c * plane + (h - 1) * w.
  const size_t plane = size_t(d.width) * d.height, last = plane - d.width;
  EXPECT_EQ(pixel(packed, 0, d.height - 1), bgra(planes[2 * plane + last], planes[plane + last], planes[last], 255));
}

TEST(PsdMerged, Refusals) {
  struct Case {
    const char* what;
    PsdDoc doc;
    ImageMsg id;
  };
  std::vector<Case> cases;
  PsdDoc base;
  base.image = raw_image(Bytes{1, 2, 3});
  auto with = [&](auto change) {
    PsdDoc d = base;
    change(d);
    return d;
  };
  cases.push_back({"mode 5", with([](PsdDoc& d) { d.mode = 5; }), ImageMsg::DecodePsdColorModeNot});
  cases.push_back({"57 channels", with([](PsdDoc& d) { d.channels = 57; }), ImageMsg::DecodePsdInvalidChannelsDepth});
  cases.push_back({"2 RGB channels", with([](PsdDoc& d) { d.channels = 2; }), ImageMsg::DecodePsdInvalidChannelsDepth});
  cases.push_back({"depth 4", with([](PsdDoc& d) { d.depth = 4; }), ImageMsg::DecodePsdInvalidChannelsDepth});
  cases.push_back({"width 0", with([](PsdDoc& d) { d.width = 0; }), ImageMsg::DecodeInvalidImageSizeX});
  cases.push_back({"height 0", with([](PsdDoc& d) { d.height = 0; }), ImageMsg::DecodeInvalidImageSizeX});
  cases.push_back({"raw short", with([](PsdDoc& d) { d.image.pop_back(); }), ImageMsg::DecodePsdFileTruncated});
  cases.push_back({"compression 4", with([](PsdDoc& d) { d.image[1] = 4; }), ImageMsg::DecodePsdUnknownCompressionMethod});
  cases.push_back({"32-bit prediction", with([](PsdDoc& d) {
                     d.depth = 32;
                     d.image = Bytes{0, 3};
                     put(d.image, zlib_bytes(Bytes(12, 0)));
                   }),
                   ImageMsg::DecodePsdBitPredictionCompression});
  for (const auto& c : cases) {
    auto r = decode(psd_file(c.doc));
    ASSERT_FALSE(r) << c.what;
    EXPECT_TRUE(r.error().is(c.id)) << c.what << ": " << r.error().text;
  }
  // The same 32-bit data without prediction decodes.
  PsdDoc zip = with([](PsdDoc& d) {
    d.depth = 32;
    d.image = Bytes{0, 2};
    put(d.image, zlib_bytes(Bytes(12, 0)));
  });
  EXPECT_TRUE(decode(psd_file(zip)));
  // A damaged stream carries zlib's words.
  zip.image[3] ^= 0xFF;
  auto bad = decode(psd_file(zip));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text.rfind("PSD: ", 0), 0u) << bad.error().text;
}

// --- layers ---------------------------------------------------------------

DecodedImage layered(const std::vector<PsdLayer>& layers, uint32_t w = 2) {
  return decoded_psd(psd_file(layered_doc(layers, w)));
}

TEST(PsdLayers, ImageMagickLayerListsComposite) {
  for (const char* name : {"layered.psd", "layered16.psd", "layered_alpha.psd"}) {
    SCOPED_TRACE(name);
    const Bytes file = with_resources(psd_fixture(name), version_info(false));
    ByteReader r(file);
    const PsdHeader h = *parse_psd_header(r);
    auto composite = composite_psd_layers(file, h, layer_section_of(file), DecodeContext{});
    ASSERT_TRUE(std::holds_alternative<DecodedImage>(composite));
    expect_close(std::get<DecodedImage>(composite), psd_fixture(std::string(name) + ".rgba"), 1);
    EXPECT_EQ(std::get<DecodedImage>(composite).other_flags, 0);
    expect_close(decoded_psd(file), psd_fixture(std::string(name) + ".rgba"), 1);
  }
}

TEST(PsdLayers, NoCompositeFallsBackToImageData) {
  // Layer information empty: the image data is shown.
  PsdDoc empty = layered_doc({});
  empty.layers = layer_section({});
  EXPECT_EQ(pixel(decoded_psd(psd_file(empty)), 0, 0), bgra(128, 128, 128, 255));
  // A size the compositor may not take goes straight to the image data, even
  // past a damaged layer record.
  PsdDoc wide = layered_doc({solid(0, 1, 1, 2, 3)}, 70000, 1);
  wide.layers[4 + 4 + 2 + 16 + 2 + 4 * 6] = 'X';  // the first record's blend signature
  EXPECT_TRUE(decode(psd_file(layered_doc({solid(0, 1, 1, 2, 3)}))));
  // 70,000 pixels wide, the picture needs a mapped canvas.
  const std::string folder = os::temp_dir() + "/velk-psd-test-" + std::to_string(os::process_id());
  ASSERT_TRUE(os::create_folders(folder));
  DecodeCall call;
  call.context.settings.canvas_folder = folder;
  auto r = decode_psd(psd_file(wide), call);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->full_width, 70000u);
  EXPECT_EQ(pixel(*r, 0, 0), bgra(128, 128, 128, 255));
  std::filesystem::remove_all(folder);
  PsdDoc narrow = wide;
  narrow.width = 2;
  narrow.image.resize(2 + 6);
  auto corrupt = decode(psd_file(narrow));
  ASSERT_FALSE(corrupt);
  EXPECT_TRUE(corrupt.error().is(ImageMsg::DecodePsdLayerRecordCorrupt));
}

TEST(PsdLayers, HalfRedOverBlue) {
  const DecodedImage img = layered({solid(0, 2, 0, 0, 255), solid(0, 1, 255, 0, 0, 128)});
  EXPECT_EQ(pixel(img, 0, 0), bgra(127, 0, 128, 255));
  EXPECT_EQ(pixel(img, 1, 0), bgra(255, 0, 0, 255));
}

TEST(PsdLayers, Visibility) {
  const PsdLayer base = solid(0, 2, 0, 0, 255);
  PsdLayer hidden = solid(0, 2, 255, 0, 0);
  hidden.flags = 2;
  // A hidden layer inside a visible group.
  EXPECT_EQ(pixel(layered({base, group_end(), hidden, group_start()}), 0, 0), bgra(255, 0, 0, 255));
  // A visible layer inside a hidden group.
  EXPECT_EQ(pixel(layered({base, group_end(), solid(0, 2, 255, 0, 0), group_start("norm", 2)}), 0, 0),
            bgra(255, 0, 0, 255));
  // The same group shown draws its layer.
  EXPECT_EQ(pixel(layered({base, group_end(), solid(0, 2, 255, 0, 0), group_start()}), 0, 0), bgra(0, 0, 255, 255));
}

TEST(PsdLayers, Clipping) {
  PsdLayer clipped = solid(0, 2, 255, 0, 0);
  clipped.clipping = 1;
  // Clipped to a base covering only pixel 0.
  const DecodedImage img = layered({solid(0, 1, 0, 0, 255), clipped});
  EXPECT_EQ(pixel(img, 0, 0), bgra(0, 0, 255, 255));
  EXPECT_EQ(pixel(img, 1, 0), bgra(0, 0, 0, 0));
  // The clip base is the last unclipped layer's alone.
  const DecodedImage second = layered({solid(0, 2, 0, 0, 255), solid(1, 2, 0, 255, 0), clipped});
  EXPECT_EQ(pixel(second, 0, 0), bgra(255, 0, 0, 255));
  EXPECT_EQ(pixel(second, 1, 0), bgra(0, 0, 255, 255));
  // Directly above a group end the clip base is empty: nothing is drawn.
  const DecodedImage grouped = layered({solid(0, 2, 0, 255, 0), group_end(), clipped, group_start()});
  EXPECT_EQ(pixel(grouped, 0, 0), bgra(0, 255, 0, 255));
}

TEST(PsdLayers, UserMask) {
  PsdLayer masked = solid(0, 4, 255, 0, 0);
  // Mask over pixels 1..2: 255 then 0; outside it the default colour 255.
  masked.mask = mask_data(0, 1, 1, 3, 255);
  masked.channels.push_back({-2, Bytes{255, 0}});
  const DecodedImage img = layered({masked}, 4);
  EXPECT_EQ(pixel(img, 0, 0)[3], 255);
  EXPECT_EQ(pixel(img, 1, 0)[3], 255);
  EXPECT_EQ(pixel(img, 2, 0)[3], 0);
  EXPECT_EQ(pixel(img, 3, 0)[3], 255);
  // Disabled, the mask changes nothing, and its data, sized by the mask
  // rectangle, is not read by the layer's.
  masked.mask = mask_data(0, 1, 1, 3, 0, 2);
  EXPECT_EQ(pixel(layered({masked}, 4), 2, 0)[3], 255);
}

TEST(PsdLayers, OpacityTimesFillOpacity) {
  PsdLayer half = solid(0, 2, 255, 255, 255);
  half.opacity = 255;
  half.blocks = {tagged_block("iOpa", Bytes{51, 0, 0, 0})};
  EXPECT_EQ(pixel(layered({half}), 0, 0)[3], 51);
  half.opacity = 128;
  EXPECT_EQ(pixel(layered({half}), 0, 0)[3], 26);  // 128 x 51 / 255
}

TEST(PsdLayers, PassThroughAndIsolatedGroups) {
  PsdLayer multiply = solid(0, 2, 128, 128, 128);
  multiply.key = "mul ";
  const PsdLayer white = solid(0, 2, 255, 255, 255);
  // Pass-through: the layer multiplies onto the white below the group.
  EXPECT_EQ(pixel(layered({white, group_end(), multiply, group_start("pass")}), 0, 0), bgra(128, 128, 128, 255));
  const PsdLayer blue = solid(0, 2, 0, 0, 255);
  EXPECT_EQ(pixel(layered({blue, group_end(), multiply, group_start("pass")}), 0, 0), bgra(128, 0, 0, 255));
  // Fill opacity 254: an isolated group, its multiply layer over nothing,
  // then the grey blended as "norm" at 254 / 255.
  const DecodedImage isolated = layered({blue, group_end(), multiply, group_start("pass", 0, 254)});
  EXPECT_EQ(pixel(isolated, 0, 0), bgra(128, 127, 127, 255));
}

TEST(PsdLayers, ShownInPart) {
  // Effects: drawn either way; flagged only when switched on.
  Bytes fx_off = lfx2_block(false, true), fx_on = lfx2_block(true, true);
  PsdLayer layer = solid(0, 2, 255, 0, 0);
  layer.blocks = {tagged_block("lfx2", fx_off)};
  DecodedImage img = layered({layer});
  EXPECT_EQ(pixel(img, 0, 0), bgra(0, 0, 255, 255));
  EXPECT_EQ(img.other_flags & kShownInPartFlag, 0);
  layer.blocks = {tagged_block("lfx2", fx_on)};
  img = layered({layer});
  EXPECT_EQ(pixel(img, 0, 0), bgra(0, 0, 255, 255));
  EXPECT_EQ(img.other_flags & kShownInPartFlag, kShownInPartFlag);
  // Hidden, the layer flags nothing.
  layer.flags = 2;
  EXPECT_EQ(layered({layer}).other_flags, 0);
  // An adjustment layer is not drawn yet: flagged.
  PsdLayer adjust;
  adjust.blocks = {tagged_block("hue2", Bytes(8, 0))};
  EXPECT_EQ(layered({solid(0, 2, 1, 2, 3), adjust}).other_flags, kShownInPartFlag);
  // Dissolve draws as normal and flags.
  PsdLayer dissolve = solid(0, 2, 9, 9, 9);
  dissolve.key = "diss";
  img = layered({dissolve});
  EXPECT_EQ(pixel(img, 0, 0), bgra(9, 9, 9, 255));
  EXPECT_EQ(img.other_flags, kShownInPartFlag);
}

TEST(PsdLayers, CountMinusThreeReadsThree) {
  PsdDoc d = layered_doc({});
  Bytes info = layer_info({solid(0, 2, 255, 0, 0), solid(0, 1, 0, 255, 0), solid(1, 2, 0, 0, 255)}, false, true);
  d.layers = layer_section(info);
  const DecodedImage img = decoded_psd(psd_file(d));
  EXPECT_EQ(pixel(img, 0, 0), bgra(0, 255, 0, 255));
  EXPECT_EQ(pixel(img, 1, 0), bgra(255, 0, 0, 255));
}

TEST(PsdLayers, SixteenBitInLr16AndDuotoneRefused) {
  PsdLayer l;
  l.right = 1, l.bottom = 1;
  l.channels = {{0, Bytes{0xFF, 0xFF}}, {1, Bytes{0, 0}}, {2, Bytes{0x80, 0}}};
  PsdDoc d = layered_doc({});
  d.depth = 16, d.width = 1;
  d.layers = layer_section({}, false, {tagged_block("Lr16", layer_info({l}))});
  d.image = raw_image(Bytes(6, 0));
  EXPECT_EQ(pixel(decoded_psd(psd_file(d)), 0, 0), bgra(128, 0, 255, 255));
  d.mode = 8, d.channels = 1;
  l.channels = {{0, Bytes{0xFF, 0xFF}}};
  d.layers = layer_section({}, false, {tagged_block("Lr16", layer_info({l}))});
  EXPECT_TRUE(decode(psd_file(d)).error().is(ImageMsg::DecodePsdDocumentWasSaved));
}

TEST(PsdLayers, PsbAndModes) {
  // PSB: 8-byte section, information, channel lengths and "Lr16"-style keys.
  PsdLayer l;
  l.right = 1, l.bottom = 1;
  l.channels = {{0, Bytes{10}}, {1, Bytes{20}}, {2, Bytes{30}}};
  PsdDoc d = layered_doc({});
  d.psb = true, d.width = 1;
  d.layers = layer_section(layer_info({l}, true), true);
  d.image = raw_image(Bytes(3, 0));
  EXPECT_EQ(pixel(decoded_psd(psd_file(d)), 0, 0), bgra(30, 20, 10, 255));

  struct Case {
    uint16_t mode, depth;
    std::vector<std::pair<int16_t, Bytes>> channels;
    std::array<uint8_t, 4> want;
  } cases[] = {
      {1, 8, {{0, Bytes{90}}}, bgra(90, 90, 90, 255)},
      {4, 8, {{0, Bytes{255}}, {1, Bytes{255}}, {2, Bytes{0}}, {3, Bytes{255}}}, bgra(0, 255, 255, 255)},
      {9, 8, {{0, Bytes{255}}, {1, Bytes{128}}, {2, Bytes{128}}}, bgra(255, 255, 255, 255)},
      {3, 32, {{0, be_float(0.5f)}, {1, be_float(0)}, {2, be_float(1)}}, bgra(255, 0, 188, 255)},
  };
  for (const auto& c : cases) {
    PsdLayer layer;
    layer.right = 1, layer.bottom = 1;
    layer.channels = c.channels;
    PsdDoc m = layered_doc({});
    m.width = 1, m.mode = c.mode, m.depth = c.depth, m.channels = uint16_t(c.channels.size());
    m.layers = c.depth == 8 ? layer_section(layer_info({layer}))
                            : layer_section({}, false, {tagged_block("Lr32", layer_info({layer}))});
    m.image = raw_image(Bytes(size_t(c.depth / 8) * c.channels.size(), 0));
    EXPECT_EQ(pixel(decoded_psd(psd_file(m)), 0, 0), c.want) << c.mode;
  }
}

TEST(PsdLayers, BlendKeysInTheCompositor) {
  struct Case {
    const char* key;
    uint8_t below, above, want;
  } cases[] = {{"mul ", 128, 128, 64}, {"scrn", 128, 128, 192}, {"diff", 200, 50, 150},
               {"lddg", 100, 100, 200}, {"dark", 100, 50, 50}, {"hMix", 153, 204, 255}};
  for (const auto& c : cases) {
    PsdLayer top = solid(0, 2, c.above, c.above, c.above);
    top.key = c.key;
    const DecodedImage img = layered({solid(0, 2, c.below, c.below, c.below), top});
    EXPECT_NEAR(pixel(img, 0, 0)[0], c.want, 1) << c.key;
  }
}

// Channel data of a layer reaching past the canvas on every side, coded
// every way: only the shown part is kept, and it is the right part.
TEST(PsdLayers, LayersPastTheCanvas) {
  constexpr int kW = 6, kH = 4;  // the layer, at (-2, -1) over a 3 x 2 canvas
  const auto value = [](int c, int x, int y) { return uint16_t(1000 * c + 40 * y + 7 * x + 3); };
  struct Coding {
    const char* what;
    uint16_t depth;
    int compression;
  } codings[] = {{"raw", 8, 0}, {"run-length", 8, 1}, {"zip", 8, 2}, {"zip, predicted", 8, 3},
                 {"zip 16-bit", 16, 2}, {"zip 16-bit, predicted", 16, 3}, {"raw 32-bit", 32, 0}};
  for (const auto& coding : codings) {
    SCOPED_TRACE(coding.what);
    PsdLayer l;
    l.top = -1, l.left = -2, l.bottom = kH - 1, l.right = kW - 2;
    l.coded = true;
    for (int16_t c = 0; c < 3; ++c) {
      Bytes plane;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          const uint16_t v = value(c, x, y);
          if (coding.depth == 8) plane.push_back(uint8_t(v));
          else if (coding.depth == 16) put(plane, uint16_t(uint8_t(v) * 257), 2);
          else put(plane, std::bit_cast<uint32_t>(float(uint8_t(v)) / 255.0f), 4);
        }
      const size_t row = size_t(kW) * coding.depth / 8;
      Bytes data;
      put(data, uint64_t(coding.compression), 2);
      if (coding.compression == 0) put(data, plane);
      if (coding.compression == 1) {
        for (int y = 0; y < kH; ++y) put(data, row + 1, 2);
        for (int y = 0; y < kH; ++y) {
          data.push_back(uint8_t(row - 1));
          data.insert(data.end(), plane.begin() + long(y * row), plane.begin() + long((y + 1) * row));
        }
      }
      if (coding.compression == 3) {
        Bytes deltas = plane;
        for (int y = 0; y < kH; ++y)
          for (int x = kW - 1; x >= 1; --x) {
            if (coding.depth == 8) {
              deltas[y * row + x] = uint8_t(plane[y * row + x] - plane[y * row + x - 1]);
            } else {
              const auto at = [&](int i) { return uint16_t(plane[y * row + 2 * i] << 8 | plane[y * row + 2 * i + 1]); };
              const uint16_t d = uint16_t(at(x) - at(x - 1));
              deltas[y * row + 2 * x] = uint8_t(d >> 8);
              deltas[y * row + 2 * x + 1] = uint8_t(d);
            }
          }
        plane = deltas;
      }
      if (coding.compression >= 2) put(data, zlib_bytes(plane));
      l.channels.push_back({c, data});
    }
    PsdDoc d = layered_doc({l}, 3, 2);
    d.depth = coding.depth;
    d.image = raw_image(Bytes(size_t(3) * 3 * 2 * coding.depth / 8, 0));
    if (coding.depth != 8) d.layers = layer_section({}, false, {tagged_block("Lr16", layer_info({l}))});
    const DecodedImage img = decoded_psd(psd_file(d));
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        // 32-bit samples are linear light.
        const auto want = [&](int c) {
          const uint8_t v = uint8_t(value(c, x + 2, y + 1));
          return coding.depth == 32 ? psd_unit_byte(srgb_encode(float(v) / 255.0f)) : v;
        };
        const auto got = pixel(img, uint32_t(x), uint32_t(y));
        const int tolerance = coding.depth == 16 ? 1 : 0;
        EXPECT_NEAR(got[2], want(0), tolerance) << x << "," << y;
        EXPECT_NEAR(got[1], want(1), tolerance) << x << "," << y;
        EXPECT_NEAR(got[0], want(2), tolerance) << x << "," << y;
      }
  }
}

TEST(PsdLayers, BoundsOnGroupsAndMemory) {
  std::vector<PsdLayer> deep;
  for (size_t i = 0; i < kMaxPsdGroupDepth + 1; ++i) deep.push_back(group_end());
  deep.push_back(solid(0, 2, 1, 2, 3));
  for (size_t i = 0; i < kMaxPsdGroupDepth + 1; ++i) deep.push_back(group_start());
  EXPECT_TRUE(decode(psd_file(layered_doc(deep))).error().is(ImageMsg::DecodeImageTooLargeX));
  deep.erase(deep.begin());
  deep.pop_back();
  EXPECT_TRUE(decode(psd_file(layered_doc(deep))));

  // Three groups of 24 bytes per pixel do not fit 60 bytes per pixel.
  const Bytes file = psd_file(layered_doc({group_end(), group_end(), solid(0, 2, 1, 2, 3), group_start(), group_start()}));
  ByteReader r(file);
  const PsdHeader h = *parse_psd_header(r);
  auto tight = composite_psd_layers(file, h, layer_section_of(file), DecodeContext{}, 2 * 60);
  ASSERT_TRUE(std::holds_alternative<ImageError>(tight));
  EXPECT_TRUE(std::get<ImageError>(tight).is(ImageMsg::DecodeImageTooLargeX));
  auto roomy = composite_psd_layers(file, h, layer_section_of(file), DecodeContext{}, 2 * 100);
  EXPECT_TRUE(std::holds_alternative<DecodedImage>(roomy));
}

// A document of w x h saved without its merged image (and without its image
// data): only the layers can show it.
Bytes unmerged_doc(const std::vector<PsdLayer>& layers, uint32_t w, uint32_t h) {
  PsdDoc d = layered_doc(layers);
  d.width = w, d.height = h;
  d.image = Bytes{0, 0};
  return psd_file(d);
}

PsdLayer invert_layer() {
  PsdLayer l;
  l.blocks = {tagged_block("nvrt", {})};
  return l;
}

TEST(PsdLayers, LargeDocumentsCompositeInBandsWithinTheOutputAndTheWorkingSet) {
  // 4096 x 4096 without a merged image: 384 MiB of planes for the document
  // alone if composited whole, beside a 64 MiB output.
  const Bytes big = unmerged_doc({solid(0, 2, 1, 2, 3)}, 4096, 4096);
  ASSERT_LT(big.size(), size_t(512));
  // 64 nested groups of 512 x 512: 6 MiB each, 390 MiB at once if whole,
  // here within a working set of 8 MiB.
  std::vector<PsdLayer> nested;
  for (size_t i = 0; i < kMaxPsdGroupDepth; ++i) nested.push_back(group_end());
  nested.push_back(solid(0, 2, 1, 2, 3));
  for (size_t i = 0; i < kMaxPsdGroupDepth; ++i) nested.push_back(group_start());
  const Bytes deep = unmerged_doc(nested, 512, 512);
  ByteReader r(deep);
  const PsdHeader deep_header = *parse_psd_header(r);
  struct Case {
    const Bytes* file;
    uint32_t side;
    uint64_t working_set;
  };
  for (const Case& c : {Case{&big, 4096, kMaxPsdCompositeBytes}, Case{&deep, 512, uint64_t(8) << 20}}) {
    const uint64_t output = uint64_t(c.side) * c.side * 4;
    const auto peak = child_peak_growth([&] {
      std::optional<DecodedImage> image;
      if (c.file == &big) {
        if (auto decoded = decode(big)) image = std::move(decoded).value();
      } else {
        auto composite = composite_psd_layers(deep, deep_header, layer_section_of(deep), DecodeContext{}, c.working_set);
        if (auto* d = std::get_if<DecodedImage>(&composite)) image = std::move(*d);
      }
      // The layer's two pixels on the first row, nothing elsewhere.
      if (!image || image->stored_width != c.side || image->pixels[2] != 1 || image->pixels[3] != 255 ||
          image->pixels[2 * 4 + 3] != 0 || image->pixels.back() != 0)
        _exit(3);
    });
    ASSERT_TRUE(peak) << "the child failed or composited wrongly: " << c.side;
    if (!kPeakHoldsFreedBlocks) EXPECT_LT(*peak, output * 3 / 2 + c.working_set + (uint64_t(16) << 20)) << c.side;
  }
  // Eight nested groups of 1024 x 1024 composite too.
  std::vector<PsdLayer> some;
  for (int i = 0; i < 8; ++i) some.push_back(group_end());
  some.push_back(solid(0, 2, 10, 20, 30));
  for (int i = 0; i < 8; ++i) some.push_back(group_start());
  auto fits = decode(unmerged_doc(some, 1024, 1024));
  ASSERT_TRUE(fits) << fits.error().text;
  EXPECT_EQ(fits->pixels[2], 10);
  EXPECT_EQ(fits->pixels[3], 255);
  EXPECT_EQ(fits->pixels[2 * 4 + 3], 0);
}

TEST(PsdLayers, BandsCompositeAsTheWholeDocumentDoes) {
  // 9 x 7: a backdrop, a group with a mask over rows 2..4 holding a
  // half-transparent layer and a layer clipped to it, and a layer whose mask
  // lies on the last row only (other bands take its default colour).
  const uint32_t w = 9, h = 7;
  std::vector<PsdLayer> layers;
  layers.push_back(solid(0, 9, 10, 20, 30, 255, 0, 7));
  layers.push_back(group_end());
  layers.push_back(solid(2, 7, 200, 100, 50, 200, 1, 6));
  PsdLayer clipped = solid(0, 9, 0, 250, 0, 255, 3, 7);
  clipped.clipping = 1;
  layers.push_back(clipped);
  PsdLayer group = group_start();
  group.mask = mask_data(2, 0, 5, 9, 0);
  Bytes group_mask(3 * 9);
  for (size_t i = 0; i < group_mask.size(); ++i) group_mask[i] = uint8_t(i * 9);
  group.channels.push_back({-2, group_mask});
  layers.push_back(group);
  PsdLayer low = solid(0, 9, 90, 0, 200, 255, 0, 7);
  low.opacity = 180;
  low.key = "mul ";
  low.mask = mask_data(6, 3, 7, 9, 64);
  low.channels.push_back({-2, Bytes{255, 0, 128, 255, 0, 128}});
  layers.push_back(low);
  const Bytes file = unmerged_doc(layers, w, h);
  ByteReader r(file);
  const PsdHeader header = *parse_psd_header(r);
  auto whole = composite_psd_layers(file, header, layer_section_of(file), DecodeContext{});
  ASSERT_TRUE(std::holds_alternative<DecodedImage>(whole));
  const DecodedImage& all = std::get<DecodedImage>(whole);
  // A budget of a few rows: bands of 1, 2 or 3 rows.
  for (uint64_t rows : {1u, 2u, 3u}) {
    auto banded = composite_psd_layers(file, header, layer_section_of(file), DecodeContext{}, rows * w * 128);
    ASSERT_TRUE(std::holds_alternative<DecodedImage>(banded)) << rows;
    EXPECT_EQ(std::get<DecodedImage>(banded).pixels, all.pixels) << rows;
  }
  // The masks show: rows outside the group's mask keep the backdrop, and
  // the low layer's mask default darkens rows above its own.
  EXPECT_NE(pixel(all, 4, 3), pixel(all, 4, 1));
  // Less than a row of planes is refused.
  auto none = composite_psd_layers(file, header, layer_section_of(file), DecodeContext{}, w * 24 - 1);
  ASSERT_TRUE(std::holds_alternative<ImageError>(none));
  EXPECT_TRUE(std::get<ImageError>(none).is(ImageMsg::DecodeImageTooLargeX));
}

TEST(PsdLayers, PassesOverTheDocumentAreBoundedAsTooComplex) {
  // 4097 inverts or 2049 sibling groups over 1024 x 1024: more than 2^32
  // pixel passes, refused before drawing.
  std::vector<PsdLayer> inverts(4097, invert_layer());
  std::vector<PsdLayer> siblings;
  for (int i = 0; i < 2049; ++i) {
    siblings.push_back(group_end());
    siblings.push_back(group_start());
  }
  for (const auto* layers : {&inverts, &siblings}) {
    auto image = decode(unmerged_doc(*layers, 1024, 1024));
    ASSERT_FALSE(image);
    EXPECT_TRUE(image.error().is(ImageMsg::DecodeImageTooComplex)) << image.error().text;
  }
  // The same inverts over 64 x 64 are 2^24 passes: drawn, an odd count inverting.
  std::vector<PsdLayer> small = inverts;
  small.insert(small.begin(), solid(0, 64, 200, 100, 50, 255, 0, 64));
  auto drawn = decode(unmerged_doc(small, 64, 64));
  ASSERT_TRUE(drawn) << drawn.error().text;
  EXPECT_EQ(drawn->pixels[2], 255 - 200);
  EXPECT_EQ(drawn->pixels[0], 255 - 50);
}

TEST(PsdLayers, DamagedRecords) {
  PsdDoc d = layered_doc({solid(0, 2, 1, 2, 3)});
  Bytes bad_signature = psd_file(d);
  const size_t record = layer_section_of(bad_signature) + 8 + 2;
  bad_signature[record + 16 + 2 + 4 * 6] = 'X';
  EXPECT_TRUE(decode(bad_signature).error().is(ImageMsg::DecodePsdLayerRecordCorrupt));
  Bytes cut = psd_file(d);
  cut.resize(layer_section_of(cut) + 30);
  EXPECT_TRUE(decode(cut).error().is(ImageMsg::DecodePsdFileTruncated));
  PsdDoc huge = layered_doc({});
  PsdLayer big;
  big.bottom = 16385, big.right = 16384;
  huge.layers = layer_section(layer_info({big}));
  EXPECT_TRUE(decode(psd_file(huge)).error().is(ImageMsg::DecodePsdLayerTooLarge));
}

}  // namespace psd_test
}  // namespace velk::image
