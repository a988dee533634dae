// The compositor drawing fill layers through vector masks and applying
// adjustment layers, against a reference that evaluates the same formulas
// in doubles.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "image/decode/psd.h"
#include "image/decode/psd_header.h"
#include "image/decode/psd_layers.h"
#include "image/tests/psd_builder.h"
#include "image/tests/raster_fixtures.h"

namespace velk::image {
namespace psd_fill_layers_test {

using namespace psd_test;
using namespace testing;
using psd_test::Bytes;

// Builds small layered PSD files in memory, decodes them and compares the pixels with colours
// worked out in floating point. Most tests put a fill or adjustment layer over ramp_layer(), run
// composite(), and give expect_reference() a function from pixel position to the expected RGB in
// 0..1. Those functions assume a kW by kH document and mostly start from base_color(), so the
// size, the ramps and the formulas have to change together. Tests with other document sizes read
// pixels directly, and the memory test calls the compositor itself to set a byte limit.
constexpr uint32_t kW = 16, kH = 8;
using Rgb = std::array<double, 3>;

// Each channel is a whole number of 255ths, so 8-bit planes hold it without rounding. At x = 15, y
// = 7 the bytes are 240, 224 and 30. The blue term is unsigned arithmetic and stays valid only
// while x * 15 is at most 255, which kW = 16 keeps.
Rgb base_color(uint32_t x, uint32_t y) { return {x * 16 / 255.0, y * 32 / 255.0, (255 - x * 15) / 255.0}; }

// An opaque layer over the document with base_color's ramps.
PsdLayer ramp_layer() {
  PsdLayer l;
  l.bottom = kH, l.right = kW;
  Bytes planes[3];
  // Planes are filled row by row, one byte per pixel, which is the order a PSD channel is stored
  // in.
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x)
      for (int c = 0; c < 3; ++c) planes[c].push_back(uint8_t(std::lround(base_color(x, y)[size_t(c)] * 255)));
  // Ids 0, 1 and 2 are red, green and blue. With no transparency channel (-1) the layer counts as
  // opaque.
  l.channels = {{0, planes[0]}, {1, planes[1]}, {2, planes[2]}};
  return l;
}

// Sets no bounds and no channels, so whatever the layer contributes comes from its tagged blocks.
// Callers add a mask, clipping, opacity or flags to the returned value.
PsdLayer block_layer(const std::vector<Bytes>& blocks) {
  PsdLayer l;
  l.name = "A";
  l.blocks = blocks;
  return l;
}

// Layers are listed bottom first, as PSD stores them. That is why group_end() comes before a
// group's content and group_start() after it.
DecodedImage composite(const std::vector<PsdLayer>& layers, uint32_t w = kW, uint32_t h = kH) {
  return decoded(decode_psd, psd_file(layered_doc(layers, w, h)));
}

// Clamps before scaling, so a reference may stray outside 0..1. The result stays a double holding
// a whole number, ready for more arithmetic.
double c8(double c) { return std::round(std::clamp(c, 0.0, 1.0) * 255); }

// Every pixel within 1 of the reference's colour at full alpha.
void expect_reference(const DecodedImage& img, const std::function<Rgb(uint32_t, uint32_t)>& want) {
  // A failed ASSERT leaves only this helper, not the calling test, but it does so before any pixel
  // is read.
  ASSERT_EQ(img.full_width, kW);
  size_t bad = 0;
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) {
      const auto px = pixel(img, x, y);
      const Rgb w = want(x, y);
      // Pixels are stored as BGRA, so the order is reversed to line up with the RGB reference.
      const int got[3] = {px[2], px[1], px[0]};
      // bad++ is evaluated only for a channel that is off by more than 1. Every mismatch is
      // therefore counted, while only the first four are printed.
      for (int c = 0; c < 3; ++c)
        if (std::abs(got[c] - c8(w[size_t(c)])) > 1 && bad++ < 4)
          ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << got[c] << " want "
                        << c8(w[size_t(c)]);
      EXPECT_EQ(px[3], 255);
    }
  EXPECT_EQ(bad, 0u);
}

// Applies one curve to each channel on its own. Formulas that mix channels, such as the
// threshold's, can't use it.
Rgb each(const Rgb& c, const std::function<double(double)>& f) { return {f(c[0]), f(c[1]), f(c[2])}; }

TEST(PsdFillLayers, EachAdjustmentMatchesTheReference) {
  // Version 1, then exposure 0.5, offset 0.05 and gamma 1.2, each written as the 32-bit pattern of
  // a float.
  Bytes expa = u16s({1});
  for (float f : {0.5f, 0.05f, 1.2f}) put(expa, std::bit_cast<uint32_t>(f), 4);
  // Version 2, then records of input black, input white, output black, output white and gamma
  // times 100. The master record comes first, then red, green and blue; green's is an identity.
  Bytes levl = u16s({2});
  put(levl, u16s({10, 240, 0, 255, 100}));
  put(levl, u16s({0, 255, 30, 200, 150}));
  put(levl, u16s({0, 255, 0, 255, 100}));
  put(levl, u16s({20, 200, 0, 255, 80}));
  // After the leading byte come a 2-byte version and a 4-byte bit set whose lowest bit selects the
  // composite curve. Each point is stored as output before input, so 128, 255 maps input 255 to
  // 128.
  Bytes curv{0};
  put(curv, 1, 2);
  put(curv, 1, 4);
  put(curv, u16s({2, 0, 0, 128, 255}));  // a line from (0, 0) to (255, 128)
  const double gamma = 2.2;
  struct Case {
    const char* what;
    Bytes block;
    std::function<Rgb(const Rgb&)> reference;
  };
  const std::vector<Case> cases = {
      {"invert", tagged_block("nvrt", {}), [](const Rgb& c) { return each(c, [](double v) { return 1 - v; }); }},
      {"posterize 3", tagged_block("post", u16s({3})),
       [](const Rgb& c) {
         // Picks one of three equal input bands, then spreads the band numbers over 0..255. Input
         // 85 gives floor(0.996) = 0 and stays black; 86 gives floor(1.008) = 1, which is 127.5
         // and rounds to 128. The min keeps the band number within 0..2.
         return each(c, [](double v) { return std::round(std::min(std::floor(c8(v) * 3 / 256), 2.0) * 255 / 2) / 255; });
       }},
      {"threshold 100", tagged_block("thrs", u16s({100})),
       [](const Rgb& c) {
         // The luminosity is rounded before the comparison, and a value of exactly 100 turns
         // white. Bytes 240, 224, 30 give 207.46, rounded to 207, so white.
         const double l = std::round(0.3 * c8(c[0]) + 0.59 * c8(c[1]) + 0.11 * c8(c[2]));
         return l >= 100 ? Rgb{1, 1, 1} : Rgb{0, 0, 0};
       }},
      {"levels", tagged_block("levl", levl),
       [](const Rgb& c) {
         const auto rec = [](double v, double f, double ce, double of, double oc, double g) {
           // The divisor is kept at 1 or more, so equal input black and white can't divide by
           // zero. For the master record, input 125 gives (125 - 10) / 230 = 0.5 and comes out as
           // 127.5.
           const double x = std::pow(std::clamp((std::clamp(v, 0.0, 1.0) * 255 - f) / std::max(ce - f, 1.0), 0.0, 1.0),
                                     100 / g);
           return (of + (oc - of) * x) / 255;
         };
         const auto master = [&](double v) { return rec(v, 10, 240, 0, 255, 100); };
         // The channel's own record runs first and the master works on its result; swapping them
         // changes the colours. Red 0 becomes 30, then (30 - 10) / 230 * 255, about 22.
         return Rgb{master(rec(c[0], 0, 255, 30, 200, 150)), master(c[1]), master(rec(c[2], 20, 200, 0, 255, 80))};
       }},
      {"exposure", tagged_block("expA", expa),
       [&](const Rgb& c) {
         return each(c, [&](double v) {
           // Exposure and offset act on linear light, so v is raised to 2.2 first and brought back
           // at the end. The max stops a negative sum from reaching the fractional power, which
           // would yield NaN.
           double e = std::max(std::exp2(0.5) * std::pow(v, gamma) + 0.05, 0.0);
           e = std::pow(e, 1 / 1.2);
           return std::pow(std::clamp(e, 0.0, 1.0), 1 / gamma);
         });
       }},
      {"curves", tagged_block("curv", curv),
       [](const Rgb& c) { return each(c, [](double v) { return std::round(c8(v) * 128 / 255) / 255; }); }},
      {"brightness/contrast", tagged_block("brit", u16s({uint16_t(-15), 40, 110})),
       [](const Rgb& c) {
         return each(c, [](double v) {
           // A contrast of 40 gives the slope 100 / (100 - 40) about the mean 110, with the
           // brightness of -15 added before the slope. Input 125 lands on the mean and gives 110.
           const double u = 110 + 100.0 / 60 * (v * 255 - 15 - 110);
           return std::round(std::clamp(u, 0.0, 255.0)) / 255;
         });
       }},
      {"legacy CgEd", tagged_block("CgEd", versioned(descriptor("null", {bool_item("useLegacy", true),
                                                                          long_item("Brgh", 25), long_item("Cntr", -50),
                                                                          long_item("means", 90)}))),
       [](const Rgb& c) {
         return each(c, [](double v) {
           // With the negative contrast of -50 the slope is 0.5 and the brightness of 25 is added
           // after it, unlike the case above. Input 90 gives 115 and input 0 gives 70.
           const double u = 25 + 90 + 0.5 * (v * 255 - 90);
           return std::round(std::clamp(u, 0.0, 255.0)) / 255;
         });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DecodedImage img = composite({ramp_layer(), block_layer({c.block})});
    // The flag has to stay clear: an adjustment that is applied must not also mark the image as
    // shown in part.
    EXPECT_EQ(img.other_flags & kShownInPartFlag, 0);
    expect_reference(img, [&](uint32_t x, uint32_t y) { return c.reference(base_color(x, y)); });
  }
}

// A weight w moves each value from v towards its inverse 1 - v, which is v + (1 - 2v) * w. Byte
// 200 under mask value 128 gives 200 - 145 * 128 / 255, about 127.
TEST(PsdFillLayers, MaskedAdjustmentMixesByStrength) {
  PsdLayer invert = block_layer({tagged_block("nvrt", {})});
  // A user mask of 0 on the left half, 128 on the right.
  invert.mask = mask_data(0, 0, kH, kW, 0);
  Bytes mask;
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) mask.push_back(x < kW / 2 ? 0 : 128);
  // Channel -2 is the user mask. Its plane covers the rectangle given to mask_data, here the whole
  // document.
  invert.channels = {{-2, mask}};
  expect_reference(composite({ramp_layer(), invert}), [](uint32_t x, uint32_t y) {
    const Rgb c = base_color(x, y);
    const double w = x < kW / 2 ? 0 : 128 / 255.0;
    return each(c, [&](double v) { return v + (1 - 2 * v) * w; });
  });
  // Opacity scales the strength the same way.
  invert = block_layer({tagged_block("nvrt", {})});
  // 51 of 255 is exactly 0.2, the weight used in the reference. The layer was rebuilt above, so no
  // mask takes part.
  invert.opacity = 51;
  expect_reference(composite({ramp_layer(), invert}), [](uint32_t x, uint32_t y) {
    return each(base_color(x, y), [](double v) { return v + (1 - 2 * v) * 0.2; });
  });
}

// The three scenes differ in what the invert may touch: the layer it is clipped to, the content of
// its group, or everything below the group.
TEST(PsdFillLayers, ClippedAndGroupedAdjustments) {
  // An invert clipped to a layer covering the left half changes only that half.
  PsdLayer left = solid(0, kW / 2, 200, 100, 50, 255, 0, kH);
  PsdLayer invert = block_layer({tagged_block("nvrt", {})});
  invert.clipping = 1;
  // Inverting 200, 100, 50 gives 55, 155, 205. The right half must keep the plain ramp, which
  // shows that the invert doesn't leak past its base.
  expect_reference(composite({ramp_layer(), left, invert}), [](uint32_t x, uint32_t y) {
    return x < kW / 2 ? Rgb{55 / 255.0, 155 / 255.0, 205 / 255.0} : base_color(x, y);
  });
  // Inside an isolated group it changes the group's content alone.
  expect_reference(composite({ramp_layer(), group_end(), left, block_layer({tagged_block("nvrt", {})}), group_start()}),
                   [](uint32_t x, uint32_t y) {
                     return x < kW / 2 ? Rgb{55 / 255.0, 155 / 255.0, 205 / 255.0} : base_color(x, y);
                   });
  // In a pass-through group it reaches the layers below the group.
  expect_reference(composite({ramp_layer(), group_end(), block_layer({tagged_block("nvrt", {})}), group_start("pass")}),
                   [](uint32_t x, uint32_t y) { return each(base_color(x, y), [](double v) { return 1 - v; }); });
}

// The coverage of columns of [x0, x1) in pixels, rows [y0, y1) whole.
double rect_coverage(double x0, double x1, uint32_t x) {
  // The overlap of the pixel's span with the interval, 0 when they don't meet. For [3.25, 11.5),
  // column 3 gives 4 - 3.25 = 0.75, column 11 gives 0.5 and column 2 gives -0.25, clamped to 0.
  return std::clamp(std::min<double>(x + 1, x1) - std::max<double>(x, x0), 0.0, 1.0);
}

TEST(PsdFillLayers, SolidFillThroughAVectorMask) {
  PsdLayer fill = block_layer({solid_fill_block(255, 0, 0),
                               tagged_block("vmsk", vector_mask_data(path_rect(3.25, 2, 11.5, 6, kW, kH)))});
  const DecodedImage img = composite({ramp_layer(), fill});
  EXPECT_EQ(img.other_flags & kShownInPartFlag, 0);
  expect_reference(img, [](uint32_t x, uint32_t y) {
    // The top and bottom edges lie on row boundaries, so only the left and right edges produce
    // partial coverage.
    const double a = y >= 2 && y < 6 ? rect_coverage(3.25, 11.5, x) : 0;
    const Rgb c = base_color(x, y);
    return Rgb{c[0] + (1 - c[0]) * a, c[1] * (1 - a), c[2] * (1 - a)};
  });
  // Inverted, the mask paints outside the rectangle.
  fill.blocks[1] = tagged_block("vmsk", vector_mask_data(path_rect(3.25, 2, 11.5, 6, kW, kH), 1));
  // The expected coverage is the complement, so column 3 now takes 0.25 of the fill and rows
  // outside 2..5 take all of it.
  expect_reference(composite({ramp_layer(), fill}), [](uint32_t x, uint32_t y) {
    const double a = 1 - (y >= 2 && y < 6 ? rect_coverage(3.25, 11.5, x) : 0);
    const Rgb c = base_color(x, y);
    return Rgb{c[0] + (1 - c[0]) * a, c[1] * (1 - a), c[2] * (1 - a)};
  });
  // A hidden fill draws nothing.
  fill.flags = 2;
  expect_reference(composite({ramp_layer(), fill}), base_color);
}

TEST(PsdFillLayers, GradientFillAndClipping) {
  // Stop locations run from 0 to 4096 and midpoints are percentages. Opacity stops reuse the same
  // struct with the percentage in the third field and zeros after it.
  const std::vector<GradientStop> colors = {{0, 50, 0, 0, 255}, {4096, 50, 255, 255, 0}};
  const std::vector<GradientStop> opacities = {{0, 50, 100, 0, 0}, {4096, 50, 100, 0, 0}};
  const Bytes block = tagged_block("GdFl", versioned(gradient_descriptor(colors, opacities, 0, 100, false, 0)));
  // Sampled at pixel centres, so column 0 has t = 0.03125 rather than 0. Smoothness 0 in the block
  // keeps the ramp linear.
  const auto gradient_at = [](uint32_t x) {
    const double t = (x + 0.5) / kW;
    return Rgb{t, t, 1 - t};
  };
  expect_reference(composite({ramp_layer(), block_layer({block})}), [&](uint32_t x, uint32_t) { return gradient_at(x); });
  // Clipped to a layer on the top half.
  PsdLayer top = solid(0, kW, 10, 20, 30, 255, 0, kH / 2);
  PsdLayer clipped = block_layer({block});
  clipped.clipping = 1;
  // The base's own 10, 20, 30 must not show: the opaque gradient replaces it completely, but only
  // where the base has coverage.
  expect_reference(composite({ramp_layer(), top, clipped}), [&](uint32_t x, uint32_t y) {
    return y < kH / 2 ? gradient_at(x) : base_color(x, y);
  });
  // Under a vector mask of the left half, in a group.
  PsdLayer masked = block_layer({block, tagged_block("vmsk", vector_mask_data(path_rect(0, 0, 8, kH, kW, kH)))});
  // The gradient still spans the document, not the masked half: column 7 expects t = 0.47, not a
  // value near 1.
  expect_reference(composite({ramp_layer(), group_end(), masked, group_start()}), [&](uint32_t x, uint32_t y) {
    return x < 8 ? gradient_at(x) : base_color(x, y);
  });
}

TEST(PsdFillLayers, WhatIsStillShownInPart) {
  // A radial gradient and a pattern are not drawn and mark the image.
  const std::vector<GradientStop> stops = {{0, 50, 0, 0, 0}, {4096, 50, 255, 255, 255}};
  const std::vector<GradientStop> opaque = {{0, 50, 100, 0, 0}};
  const Bytes radial = tagged_block("GdFl", versioned(gradient_descriptor(stops, opaque, 0, 100, false, 0, "Rdl ")));
  // An unsupported block has to leave the backdrop exactly as it was as well as set the flag.
  for (const Bytes& block : {radial, tagged_block("PtFl", Bytes(8, 0)), tagged_block("hue2", Bytes(8, 0))}) {
    const DecodedImage img = composite({ramp_layer(), block_layer({block})});
    EXPECT_EQ(img.other_flags & kShownInPartFlag, kShownInPartFlag);
    expect_reference(img, base_color);
  }
  // A "SoCo" whose colour is of another class draws nothing and marks nothing.
  const Bytes hsb =
      tagged_block("SoCo", versioned(descriptor("null", {object_item("Clr ", "HSBC", {double_item("H   ", 1)})})));
  const DecodedImage img = composite({ramp_layer(), block_layer({hsb})});
  EXPECT_EQ(img.other_flags & kShownInPartFlag, 0);
  expect_reference(img, base_color);
}

TEST(PsdFillLayers, TallDocumentsDrawInBands) {
  // Enough rows for several bands, in a group: every row still gets its own value.
  const uint32_t w = 3, h = 700;
  const std::vector<GradientStop> colors = {{0, 50, 0, 0, 0}, {4096, 50, 255, 255, 255}};
  const std::vector<GradientStop> opaque = {{0, 50, 100, 0, 0}};
  PsdLayer fill = block_layer({tagged_block("GdFl", versioned(gradient_descriptor(colors, opaque, 90, 100, false, 0)))});
  // The vector mask limits the invert to column 0, leaving column 2 to show the bare gradient for
  // comparison.
  PsdLayer invert = block_layer({tagged_block("nvrt", {}), tagged_block("vmsk", vector_mask_data(path_rect(0, 0, 1, h, w, h)))});
  const DecodedImage img = composite({group_end(), fill, invert, group_start()}, w, h);
  for (uint32_t y = 0; y < h; ++y) {
    // At 90 degrees the gradient runs upwards, so row 0 has t = 699.5 / 700, nearly white. Its
    // value depends on the row in the whole document, so a band that restarted the gradient at its
    // own first row would fail here.
    const double t = (h - y - 0.5) / h;
    ASSERT_NEAR(pixel(img, 0, y)[1], c8(1 - t), 1) << y;
    ASSERT_NEAR(pixel(img, 2, y)[1], c8(t), 1) << y;
  }
}

TEST(PsdFillLayers, TooComplexAVectorMaskIsLeftOut) {
  // A zigzag of 2,000 edges down 20,000 rows asks for more crossings than allowed.
  const uint32_t w = 1, h = 20000;
  Bytes zigzag = path_subpath(false, 1);
  // Knots alternate between the top left and bottom right corners, so each edge crosses every row:
  // about 2,000 * 20,000 = 40 million crossings.
  for (int k = 0; k < 2000; ++k) put(zigzag, path_knot(k & 1, (k & 1) ? h : 0, w, h));
  PsdLayer fill = block_layer({solid_fill_block(255, 255, 255), tagged_block("vmsk", vector_mask_data(zigzag))});
  const DecodedImage img = composite({solid(0, 1, 0, 0, 0, 255, 0, int32_t(h)), fill}, w, h);
  EXPECT_EQ(img.other_flags & kShownInPartFlag, kShownInPartFlag);
  // The black layer below must survive. Drawing the white fill without its mask would turn this
  // pixel white.
  EXPECT_EQ(pixel(img, 0, h / 2), bgra(0, 0, 0, 255));
}

TEST(PsdFillLayers, VectorMaskHoldsTwoPlanes) {
  // A hundred shapes: rasterised one at a time into one scratch plane.
  Bytes shapes;
  // The offsets keep every shape inside the document: the right edge reaches at most 11 + 4 = 15
  // and the bottom 5 + 2 = 7. Shapes overlap, and the last argument cycles through 0..3.
  for (int k = 0; k < 100; ++k) put(shapes, path_rect(k % 12, k % 6, k % 12 + 4, k % 6 + 2, kW, kH, int16_t(k % 4)));
  PsdLayer fill = block_layer({solid_fill_block(255, 255, 255), tagged_block("vmsk", vector_mask_data(shapes))});
  const Bytes file = psd_file(layered_doc({fill}, kW, kH));
  ByteReader r(file);
  const PsdHeader h = *parse_psd_header(r);
  // The document's planes take 24 bytes a pixel, the mask's two 8 more.
  const uint64_t pixels = uint64_t(kW) * kH;
  // The last argument is the memory limit in bytes. At 32 bytes a pixel the 128 pixels need 4,096,
  // so 5,120 leaves room to composite in one piece.
  auto fits = composite_psd_layers(file, h, layer_section_of(file), DecodeContext{}, 40 * pixels);
  ASSERT_TRUE(std::holds_alternative<DecodedImage>(fits));
  // Less is composited in bands of rows, each rasterising its own rows of the
  // mask, to the same picture.
  auto banded = composite_psd_layers(file, h, layer_section_of(file), DecodeContext{}, 32 * pixels - 1);
  ASSERT_TRUE(std::holds_alternative<DecodedImage>(banded));
  EXPECT_EQ(std::get<DecodedImage>(banded).pixels, std::get<DecodedImage>(fits).pixels);
  // One row needs 32 * 16 = 512 bytes. With 511 not even a band of a single row fits, so an error
  // is the only outcome.
  auto tight = composite_psd_layers(file, h, layer_section_of(file), DecodeContext{}, 32 * kW - 1);
  ASSERT_TRUE(std::holds_alternative<ImageError>(tight));
  EXPECT_TRUE(std::get<ImageError>(tight).is(ImageMsg::DecodeImageTooLargeX));
}

}  // namespace psd_fill_layers_test
}  // namespace velk::image
