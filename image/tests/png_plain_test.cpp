// The own PNG reader against libpng: every colour type, depth and filter it
// takes gives libpng's pixels; everything else, damaged files included, is
// left to libpng, whose verdict decode_png then returns.
#include "image/decode/internal/png_plain.h"

#include <zlib.h>

#include <string>

#include "image/decode/png.h"
#include "image/tests/gzip_bytes.h"
#include "image/tests/png_gif_builders.h"

namespace velk::image {
namespace png_plain_test {

using namespace testing;
using detail::decode_plain_png;
using detail::decode_png_with_libpng;

Bytes plain_fixture(const std::string& name) { return fixtures::read_fixture("VELK_FIXTURES_IMAGE_PNG_PLAIN", name); }

Bytes deflated(const Bytes& raw, int window_bits = 15) { return test::deflate_of(raw, window_bits); }

Bytes inflated(const Bytes& stream) {
  Bytes out(1 << 20);
  uLongf size = uLongf(out.size());
  EXPECT_EQ(uncompress(out.data(), &size, stream.data(), uLong(stream.size())), Z_OK);
  out.resize(size);
  return out;
}

// The file's chunks, IDATs joined into one stream.
struct Parts {
  Bytes head;  // signature and chunks before the first IDAT
  Bytes stream;
};

Parts split(const Bytes& file) {
  Parts p;
  p.head.assign(file.begin(), file.begin() + 8);
  size_t at = 8;
  while (at + 12 <= file.size()) {
    const uint32_t length = load_u32be(file, at);
    const bool idat = has_at(file, at + 4, "IDAT");
    if (idat) p.stream.insert(p.stream.end(), file.begin() + at + 8, file.begin() + at + 8 + length);
    else if (p.stream.empty()) p.head.insert(p.head.end(), file.begin() + at, file.begin() + at + 12 + length);
    at += 12 + length;
  }
  return p;
}

// The head, then `stream` in IDAT chunks of at most `chunk` bytes (0: one
// chunk), then IEND.
Bytes joined(const Bytes& head, const Bytes& stream, size_t chunk = 0) {
  if (chunk == 0) chunk = stream.size();
  Bytes out = head;
  for (size_t at = 0; at < stream.size(); at += chunk) {
    const size_t n = std::min(chunk, stream.size() - at);
    const Bytes c = png_chunk("IDAT", Bytes(stream.begin() + at, stream.begin() + at + n));
    out.insert(out.end(), c.begin(), c.end());
  }
  const Bytes end = iend();
  out.insert(out.end(), end.begin(), end.end());
  return out;
}

// optipng declares the smallest window its stream needs, which this reader
// leaves to libpng; the same filtered rows deflated again with the whole
// window.
Bytes with_whole_window(const Bytes& file) {
  const Parts p = split(file);
  return joined(p.head, deflated(inflated(p.stream)));
}

void expect_taken_and_same(const Bytes& file, const std::string& what) {
  auto plain = decode_plain_png(file, {});
  ASSERT_TRUE(plain.has_value()) << what << ": left to libpng";
  ASSERT_TRUE(*plain) << what << ": " << plain->error().text;
  auto reference = decode_png_with_libpng(file, {});
  ASSERT_TRUE(reference) << what << ": " << reference.error().text;
  EXPECT_EQ((*plain)->stored_width, reference->stored_width) << what;
  EXPECT_EQ((*plain)->stored_height, reference->stored_height) << what;
  EXPECT_EQ((*plain)->opaque, reference->opaque) << what;
  EXPECT_TRUE((*plain)->pixels == reference->pixels) << what;
}

void expect_left_to_libpng(const Bytes& file, const std::string& what) {
  EXPECT_FALSE(decode_plain_png(file, {}).has_value()) << what;
  auto ours = decode_png(file, {});
  auto reference = decode_png_with_libpng(file, {});
  ASSERT_EQ(bool(ours), bool(reference)) << what;
  if (ours) EXPECT_TRUE(ours->pixels == reference->pixels) << what;
  else EXPECT_EQ(ours.error().text, reference.error().text) << what;
}

TEST(PngPlain, EveryTypeDepthAndFilterAsLibpng) {
  struct Type {
    const char* name;
    uint8_t depth, colour_type;
  };
  const Type types[] = {{"grey8", 8, 0},        {"grey16", 16, 0}, {"grey-alpha8", 8, 4}, {"grey-alpha16", 16, 4},
                        {"rgb8", 8, 2},         {"rgb16", 16, 2},  {"rgba8", 8, 6},       {"rgba16", 16, 6},
                        {"palette8", 8, 3},     {"small-rgb16", 16, 2}};
  for (const Type& t : types) {
    const std::string base = t.name;
    const Bytes adaptive = plain_fixture(base + ".png");
    ASSERT_GT(adaptive.size(), 26u) << base;
    // The writers kept the type and depth asked for.
    EXPECT_EQ(adaptive[24], t.depth) << base;
    EXPECT_EQ(adaptive[25], t.colour_type) << base;
    expect_taken_and_same(adaptive, base + ".png");
    expect_taken_and_same(plain_fixture(base + "-idat100.png"), base + "-idat100.png");
    for (int filter = 0; filter <= 4; ++filter) {
      const std::string name = base + "-f" + std::to_string(filter) + ".png";
      const Bytes file = plain_fixture(name);
      const Bytes whole = with_whole_window(file);
      expect_taken_and_same(whole, name);
      // Smaller IDAT chunks, down to one byte each.
      const Parts p = split(whole);
      for (const size_t chunk : {size_t(1), size_t(7), size_t(4096)})
        expect_taken_and_same(joined(p.head, p.stream, chunk), name + " in chunks of " + std::to_string(chunk));
    }
  }
}

// Rows of a 5-pixel RGB picture, filtered by Paeth, Average, Sub, Up and
// None in turn.
Bytes raw_rows(size_t rows = 3) {
  constexpr uint8_t kFilters[] = {4, 3, 1, 2, 0};
  Bytes raw;
  for (size_t y = 0; y < rows; ++y) {
    raw.push_back(kFilters[y % 5]);
    for (size_t i = 0; i < 15; ++i) raw.push_back(uint8_t(i * 37 + y * 11));
  }
  return raw;
}

constexpr size_t kChunk = 16;

Bytes rgb_file(const Bytes& stream, uint32_t height = 3) {
  return joined(png_file({ihdr(5, height, 8, 2)}), stream, kChunk);
}

TEST(PngPlain, CraftedFilesAsLibpng) {
  const Bytes good = rgb_file(deflated(raw_rows()));
  Bytes ancillary_bad_crc = png_file({ihdr(5, 3, 8, 2), png_chunk("tEXt", {'a', 0, 'b'})});
  ancillary_bad_crc.back() ^= 1;  // libpng warns and drops the chunk
  // Indices past the palette's two entries.
  Bytes indices;
  for (uint8_t y = 0; y < 2; ++y) indices.insert(indices.end(), {0, uint8_t(y), 1, 2, 3, 255});
  const Bytes short_palette = joined(png_file({ihdr(5, 2, 8, 3), png_chunk("PLTE", {10, 20, 30, 40, 50, 60})}),
                                     deflated(indices));
  // Paeth rows where the left and above-left predictions tie (|a - c| equal
  // to |a + b - 2c|: the one above wins), for each pixel size.
  auto tie_rows = [](size_t bpp) {
    Bytes raw = {0};
    for (size_t i = 0; i < bpp; ++i) raw.push_back(100);
    for (size_t i = 0; i < bpp; ++i) raw.push_back(80);
    raw.push_back(4);
    for (size_t i = 0; i < bpp; ++i) raw.push_back(10);
    for (size_t i = 0; i < bpp; ++i) raw.push_back(0);
    return raw;
  };
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"three IDAT chunks", good},
      {"a Paeth tie, grey", joined(png_file({ihdr(2, 2, 8, 0)}), deflated(tie_rows(1)))},
      {"a Paeth tie, grey and alpha", joined(png_file({ihdr(2, 2, 8, 4)}), deflated(tie_rows(2)))},
      {"a Paeth tie, RGB", joined(png_file({ihdr(2, 2, 8, 2)}), deflated(tie_rows(3)))},
      {"a Paeth tie, RGBA", joined(png_file({ihdr(2, 2, 8, 6)}), deflated(tie_rows(4)))},
      {"a Paeth tie, 16-bit RGB", joined(png_file({ihdr(2, 2, 16, 2)}), deflated(tie_rows(6)))},
      {"a Paeth tie, 16-bit RGBA", joined(png_file({ihdr(2, 2, 16, 6)}), deflated(tie_rows(8)))},
      {"a bad CRC on an ancillary chunk", joined(ancillary_bad_crc, deflated(raw_rows()))},
      {"palette indices past its entries", short_palette},
      {"a suggested palette in an RGB file",
       joined(png_file({ihdr(5, 3, 8, 2), png_chunk("PLTE", {1, 2, 3})}), deflated(raw_rows()))},
      {"no IEND", Bytes(good.begin(), good.end() - 12)},
  };
  for (const auto& c : cases) expect_taken_and_same(c.file, c.what);
}

Bytes with_byte_flipped(Bytes file, size_t at) {
  file[at] ^= 0x10;
  return file;
}

TEST(PngPlain, DamagedFilesFailAsInLibpng) {
  const Bytes stream = deflated(raw_rows());
  const Bytes good = rgb_file(stream);
  ASSERT_GT(stream.size(), 2 * kChunk);
  const size_t second_idat = 8 + 25 + 12 + kChunk;  // behind the signature, IHDR and the first IDAT
  Bytes bad_data = stream;
  bad_data[4] ^= 0xff;  // inside the compressed block
  Bytes bad_filter = raw_rows();
  bad_filter[16] = 5;  // the second row's filter
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"bad CRC on the second IDAT", with_byte_flipped(good, second_idat + 8 + kChunk)},
      {"bad CRC on the only IDAT", with_byte_flipped(joined(png_file({ihdr(5, 3, 8, 2)}), stream), 8 + 25 + 8 + 2)},
      {"cut inside an IDAT", Bytes(good.begin(), good.begin() + second_idat + 8 + 10)},
      {"a row too few in the stream", rgb_file(deflated(raw_rows(2)))},
      {"damaged deflate data", rgb_file(bad_data)},
      {"an unknown filter", rgb_file(deflated(bad_filter))},
      {"huge declared size with tiny data", rgb_file(stream, 900000)},
  };
  for (const auto& c : cases) {
    expect_left_to_libpng(c.file, c.what);
    EXPECT_FALSE(decode_png(c.file, {})) << c.what;
  }
}

TEST(PngPlain, OtherFilesAreLibpngs) {
  Bytes trailing = deflated(raw_rows());
  trailing.insert(trailing.end(), {0, 0, 0});
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      // libpng warns about these and decodes them.
      {"a row too many in the stream", rgb_file(deflated(raw_rows(4)))},
      {"bytes after the stream", rgb_file(trailing)},
      // zlib refuses a distance past the declared window; libdeflate does not.
      {"a window smaller than the image", rgb_file(deflated(raw_rows(40), 9), 40)},
      {"interlaced", png_gif_fixture("adam7.png")},
      {"palette with tRNS", png_gif_fixture("palette-trns.png")},
      {"4-bit grey", png_gif_fixture("grey4.png")},
  };
  for (const auto& c : cases) expect_left_to_libpng(c.file, c.what);
}

}  // namespace png_plain_test
}  // namespace velk::image
