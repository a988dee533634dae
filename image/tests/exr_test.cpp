// OpenEXR: files written here through the OpenEXR library (half, float and
// uint channels, parts without G or A, luminance) and by astcenc and the
// OpenEXR tools (tiles, mip and rip maps, two parts), each compared with the
// library's own RGBA read; the conversion of single pixels; size refusals.
#include "image/decode/exr.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <ImfRgbaFile.h>

#include <zlib.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "image/half_float.h"
#include "image/image_size.h"
#include "image/tests/peak_memory.h"
#include "image/tests/raster_fixtures.h"
#include "kit/core/os.h"

namespace velk::image {
namespace exr_test {

using namespace testing;
namespace fs = std::filesystem;

using Value = std::function<float(int channel, int x, int y)>;

struct PartSpec {
  std::vector<std::string> channels = {"R", "G", "B", "A"};
  Imf::PixelType type = Imf::HALF;
  int width = 7, height = 5;
  Value value;
  bool write_pixels = true;
  Imf::Compression compression = Imf::ZIP_COMPRESSION;
};

fs::path temp_file(const std::string& name) {
  return fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()) + ".exr");
}

// Writes the parts (one part: an ordinary single-part file) and returns the path.
fs::path write_exr(const std::string& name, const std::vector<PartSpec>& parts) {
  const fs::path path = temp_file(name);
  std::vector<Imf::Header> headers;
  for (size_t i = 0; i < parts.size(); ++i) {
    const Imath::Box2i display({0, 0}, {parts[0].width - 1, parts[0].height - 1});
    Imf::Header h(display, Imath::Box2i({0, 0}, {parts[i].width - 1, parts[i].height - 1}));
    h.compression() = parts[i].compression;
    for (const auto& c : parts[i].channels) h.channels().insert(c, Imf::Channel(parts[i].type));
    h.setName("part" + std::to_string(i));
    h.setType(Imf::SCANLINEIMAGE);
    headers.push_back(h);
  }
  Imf::MultiPartOutputFile file(path.c_str(), headers.data(), int(headers.size()));
  for (size_t i = 0; i < parts.size(); ++i) {
    const PartSpec& p = parts[i];
    if (!p.write_pixels) continue;
    const size_t n = size_t(p.width) * p.height;
    std::vector<std::vector<uint32_t>> store(p.channels.size(), std::vector<uint32_t>(n));
    Imf::FrameBuffer fb;
    for (size_t c = 0; c < p.channels.size(); ++c) {
      for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
          const float v = p.value(int(c), x, y);
          uint32_t& s = store[c][size_t(y) * p.width + x];
          if (p.type == Imf::HALF) s = float_to_half(v);
          else if (p.type == Imf::FLOAT) std::memcpy(&s, &v, 4);
          else s = uint32_t(v);
        }
      // Halves sit in the low bytes of each 32-bit cell (little-endian).
      fb.insert(p.channels[c], Imf::Slice(p.type, reinterpret_cast<char*>(store[c].data()), 4, 4 * p.width));
    }
    Imf::OutputPart out(file, int(i));
    out.setFrameBuffer(fb);
    out.writePixels(p.height);
  }
  return path;
}

Bytes read_path(const fs::path& path) {
  auto data = os::read_file(path.string());
  EXPECT_TRUE(bool(data));
  return data ? *data : Bytes{};
}

Bytes exr_bytes(const std::string& name, const std::vector<PartSpec>& parts) {
  const fs::path path = write_exr(name, parts);
  Bytes b = read_path(path);
  fs::remove(path);
  return b;
}

// The library's RGBA read of the file's first part, as half bits R G B A.
std::vector<uint16_t> reference_rgba(const fs::path& path, int& width, int& height) {
  Imf::RgbaInputFile in(path.c_str());
  const auto dw = in.dataWindow();
  width = dw.max.x - dw.min.x + 1;
  height = dw.max.y - dw.min.y + 1;
  std::vector<Imf::Rgba> px(size_t(width) * height);
  in.setFrameBuffer(px.data() - dw.min.x - size_t(dw.min.y) * width, 1, size_t(width));
  in.readPixels(dw.min.y, dw.max.y);
  std::vector<uint16_t> out;
  for (const auto& p : px) out.insert(out.end(), {p.r.bits(), p.g.bits(), p.b.bits(), p.a.bits()});
  return out;
}

double srgb(double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

// The half plane equals the reference with colour at or below 0 made 0 and
// alpha clamped; the 8-bit plane is within 1 of its sRGB rendition.
void expect_matches(const DecodedImage& img, const std::vector<uint16_t>& ref, int width, int height) {
  ASSERT_EQ(img.stored_width, uint32_t(width));
  ASSERT_EQ(img.stored_height, uint32_t(height));
  ASSERT_TRUE(img.half_plane.has_value());
  ASSERT_EQ(img.half_plane->size(), ref.size());
  size_t bad = 0;
  for (size_t i = 0; i < ref.size(); i += 4) {
    float v[4];
    for (int k = 0; k < 4; ++k) v[k] = half_to_float(ref[i + k]);
    for (int k = 0; k < 3; ++k) v[k] = v[k] > 0 ? v[k] : 0;
    v[3] = std::clamp(v[3], 0.0f, 1.0f);
    for (int k = 0; k < 4; ++k)
      if ((*img.half_plane)[i + k] != float_to_half(v[k]) && bad++ < 5)
        ADD_FAILURE() << "half " << i + k << ": " << half_to_float((*img.half_plane)[i + k]) << " vs " << v[k];
    const int alpha = int(std::lround(v[3] * 255));
    int want[4];
    for (int k = 0; k < 3; ++k) {
      const double c = v[3] > 0 ? std::clamp(double(v[k]) / v[3], 0.0, 1.0) : 0.0;
      want[2 - k] = int(std::lround(srgb(c) * 255)) * alpha / 255;
    }
    want[3] = alpha;
    for (int k = 0; k < 4; ++k)
      if (std::abs(int(img.pixels[i + k]) - want[k]) > 1 && bad++ < 5)
        ADD_FAILURE() << "byte " << i + k << ": " << int(img.pixels[i + k]) << " vs " << want[k];
  }
  EXPECT_EQ(bad, 0u);
}

void expect_matches_reference(const fs::path& path) {
  SCOPED_TRACE(path.string());
  int width = 0, height = 0;
  const auto ref = reference_rgba(path, width, height);
  expect_matches(decoded(decode_exr, read_path(path)), ref, width, height);
}

// Varied values: above white, negative, alpha across 0..1.
float varied(int c, int x, int y) {
  if (c == 3) return float((x + 2 * y) % 5) / 4.0f;
  return float((x * 7 + y * 3 + c * 11) % 23) / 8.0f - 0.5f;
}

TEST(Exr, WrittenFilesMatchTheLibrarysRgbaRead) {
  struct Case {
    const char* name;
    PartSpec part;
  };
  const Case cases[] = {
      {"half", {.value = varied}},
      {"float-piz", {.type = Imf::FLOAT, .value = varied, .compression = Imf::PIZ_COMPRESSION}},
      {"rgb-half", {.channels = {"R", "G", "B"}, .value = varied, .compression = Imf::NO_COMPRESSION}},
      {"uint", {.channels = {"R", "G", "B"}, .type = Imf::UINT, .value = [](int c, int x, int y) {
                  return float(x * 10 + y + c);
                }}},
  };
  for (const Case& c : cases) {
    const fs::path path = write_exr(c.name, {c.part});
    expect_matches_reference(path);
    fs::remove(path);
  }
}

TEST(Exr, WithoutAlphaIsOpaque) {
  const DecodedImage img = decoded(decode_exr, exr_bytes("rgb", {{.channels = {"R", "G", "B"}, .value = varied}}));
  EXPECT_TRUE(img.opaque);
  EXPECT_EQ(pixel(img, 3, 2)[3], 255);
  EXPECT_EQ((*img.half_plane)[3], 0x3C00);
}

TEST(Exr, FirstPartWithRgbIsRead) {
  const Value second = [](int c, int x, int) { return c == 0 ? float(x) : 0.5f; };
  const Bytes file = exr_bytes("parts", {{.channels = {"R", "B"}, .width = 3, .height = 2, .value = varied},
                                         {.channels = {"R", "G", "B"}, .width = 4, .height = 3, .value = second}});
  const DecodedImage img = decoded(decode_exr, file);
  ASSERT_EQ(img.stored_width, 4u);
  ASSERT_EQ(img.stored_height, 3u);
  EXPECT_EQ(half_to_float((*img.half_plane)[3 * 4]), 3.0f);
  EXPECT_EQ(half_to_float((*img.half_plane)[3 * 4 + 1]), 0.5f);
}

TEST(Exr, LuminanceOnlyIsRefused) {
  const std::string error = error_of(decode_exr, exr_bytes("luma", {{.channels = {"Y"}, .value = varied}}));
  EXPECT_EQ(error.rfind("EXR: ", 0), 0u) << error;
}

TEST(Exr, PixelConversion) {
  struct Case {
    float in[4];
    float half[4];
    std::array<uint8_t, 4> bgra;
  };
  const Case cases[] = {
      {{4.0f, 0.5f, -1.0f, 1.0f}, {4.0f, 0.5f, 0.0f, 1.0f}, bgra(0, 188, 255, 255)},
      // Alpha 0: the half colour stays, the bytes are all 0.
      {{0.5f, 0.25f, 2.0f, 0.0f}, {0.5f, 0.25f, 2.0f, 0.0f}, bgra(0, 0, 0, 0)},
      // 0.25 over alpha 0.5 is 0.5 before encoding (188), times 128 / 255.
      {{0.25f, 0.25f, 0.25f, 0.5f}, {0.25f, 0.25f, 0.25f, 0.5f}, bgra(94, 94, 94, 128)},
      // Alpha beyond 1 is clamped; NaN colour is 0.
      {{NAN, 0.0f, 1.0f, 3.0f}, {0.0f, 0.0f, 1.0f, 1.0f}, bgra(255, 0, 0, 255)},
  };
  for (const Case& c : cases) {
    uint16_t half[4];
    std::array<uint8_t, 4> px;
    store_exr_line(c.in, 1, half, px.data());
    for (int k = 0; k < 4; ++k) EXPECT_EQ(half_to_float(half[k]), c.half[k]) << k;
    EXPECT_EQ(px, c.bgra);
  }
  // The same through a file of floats.
  const Value v = [](int c, int, int) { return c == 0 ? 4.0f : c == 2 ? -1.0f : c == 1 ? 0.5f : 1.0f; };
  const DecodedImage img = decoded(decode_exr, exr_bytes("pixel", {{.type = Imf::FLOAT, .width = 1, .height = 1, .value = v}}));
  EXPECT_EQ(half_to_float((*img.half_plane)[0]), 4.0f);
  EXPECT_EQ(pixel(img, 0, 0), bgra(0, 188, 255, 255));
}

TEST(Exr, PartsTooLargeAreRefusedBeforeReading) {
  const std::string too_large = check_image_size(kMaxImageSide + 1, 1).error().text;
  // No pixels are written: only the headers say how large the parts are.
  EXPECT_EQ(error_of(decode_exr, exr_bytes("large-first", {{.width = int(kMaxImageSide) + 1, .height = 1,
                                                            .write_pixels = false}})),
            too_large);
  EXPECT_EQ(error_of(decode_exr, exr_bytes("large-later", {{.channels = {"R"}, .width = 1, .height = 1, .write_pixels = false},
                                                           {.width = int(kMaxImageSide) + 1, .height = 1,
                                                            .write_pixels = false}})),
            too_large);
}

// Each block worker past the second holds about 1.4 MiB of its own (its
// block's planes and the library's buffers, more under the sanitizers): the
// limits below were set for two workers.
uint64_t exr_workers_allowance() {
  const uint64_t workers = std::min(os::processor_count(), 16u);
  return workers > 2 ? (workers - 2) * (uint64_t(3) << 19) : 0;
}

// 2048 x 2048: a 16 MiB canvas beside a 32 MiB half plane. An 8-bit decode
// with clipping holds the canvas only, and gives the same pixels.
TEST(Exr, AClippedEightBitDecodeHoldsNoHalfPlane) {
  const Bytes file = exr_bytes("flat", {{.width = 2048, .height = 2048,
                                         .value = [](int c, int x, int) { return c == 3 ? 1.0f : 0.25f + x / 8192.0f; }}});
  DecodeCall clipped;
  clipped.context.sdr_only = true;
  clipped.context.settings.sdr_rendering = 0;
  auto full = decode_exr(file, DecodeCall{});
  auto eight = decode_exr(file, clipped);
  ASSERT_TRUE(full && eight);
  EXPECT_TRUE(full->half_plane);
  EXPECT_FALSE(eight->half_plane);
  EXPECT_EQ(eight->pixels, full->pixels);
  const auto peak_of = [&](const DecodeCall& call) {
    return child_peak_growth([&] {
      if (!decode_exr(file, call)) _exit(3);
    });
  };
  const auto with_plane = peak_of(DecodeCall{}), without = peak_of(clipped);
  ASSERT_TRUE(with_plane && without) << "the child failed";
  // The canvas is 16 MiB: the clipped decode stays within 1.5 times it plus
  // the decoder's working set; the plane adds its 32 MiB.
  EXPECT_LT(*without, (uint64_t(40) << 20) + exr_workers_allowance()) << *without / (1 << 20) << " MiB";
  EXPECT_GT(*with_plane, *without + (uint64_t(24) << 20)) << *with_plane / (1 << 20) << " MiB";
}

// 2048 x 2048 (48 MiB of canvas and half plane) for a 128 x 128 target:
// the lines are summed into a 128 x 128 picture as they are read.
TEST(Exr, AFitTargetIsDecodedAtItsSizeLineByLine) {
  // Left half 0.25, right half 1.0, a quarter transparent at the bottom.
  const auto value = [](int c, int x, int y) {
    if (c == 3) return y >= 1536 ? 0.5f : 1.0f;
    const float v = x < 1024 ? 0.25f : 1.0f;
    return y >= 1536 ? v * 0.5f : v;  // colour stored premultiplied
  };
  for (const Imf::Compression compression : {Imf::ZIP_COMPRESSION, Imf::NO_COMPRESSION}) {
    const Bytes file = exr_bytes("target", {{.width = 2048, .height = 2048, .value = value, .compression = compression}});
    DecodeCall call;
    call.target = DecodeTarget{true, 128, 96};
    auto reduced = decode_exr(file, call);
    ASSERT_TRUE(reduced) << reduced.error().text;
    EXPECT_EQ(reduced->full_width, 2048u);
    EXPECT_EQ(reduced->full_height, 2048u);
    ASSERT_EQ(reduced->stored_width, 128u);
    ASSERT_EQ(reduced->stored_height, 128u);
    ASSERT_TRUE(reduced->half_plane);
    EXPECT_EQ(reduced->half_plane->size(), size_t(128) * 128 * 4);
    // The same pixels as the full decode's at the same places, boxes of one colour.
    auto full = decode_exr(file, DecodeCall{});
    ASSERT_TRUE(full);
    for (const auto& [x, y] : {std::pair{0u, 0u}, {63u, 50u}, {64u, 10u}, {127u, 95u}, {10u, 100u}, {127u, 127u}}) {
      const size_t r = (size_t(y) * 128 + x) * 4, f = (size_t(y) * 16 * 2048 + size_t(x) * 16) * 4;
      for (int k = 0; k < 4; ++k) EXPECT_EQ(reduced->pixels[r + k], full->pixels[f + k]) << x << "," << y;
    }
    EXPECT_FALSE(reduced->opaque);
    const auto peak = child_peak_growth([&] {
      if (!decode_exr(file, call)) _exit(3);
    });
    ASSERT_TRUE(peak) << "the child failed";
    // The whole part would take 48 MiB.
    EXPECT_LT(*peak, (uint64_t(24) << 20) + exr_workers_allowance()) << *peak / (1 << 20) << " MiB";
  }
  // A target larger than half the part decodes it whole.
  const Bytes small = exr_bytes("near", {{.width = 64, .height = 64, .value = value}});
  DecodeCall near;
  near.target = DecodeTarget{true, 40, 40};
  auto whole = decode_exr(small, near);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->stored_width, 64u);
}

TEST(Exr, DamagedDataIsAnExrError) {
  Bytes file = exr_bytes("damaged", {{.value = varied}});
  file.resize(file.size() - 20);
  const std::string error = error_of(decode_exr, file);
  EXPECT_EQ(error.rfind("EXR: ", 0), 0u) << error;
}

TEST(Exr, ToolFilesMatchTheLibrarysRgbaRead) {
  const std::string dir = fixtures::fixture_folder("VELK_FIXTURES_IMAGE_EXR");
  for (const char* name : {"astc.exr", "tiled-piz.exr", "mipmap-rle.exr", "ripmap.exr", "two-parts.exr"})
    expect_matches_reference(dir + "/" + name);
}

}  // namespace exr_test
}  // namespace velk::image

namespace velk::image {
namespace exr_test {

// A scan-line file of zero halves, A B G R, ZIP blocks of 16 lines: every
// block compresses to the same bytes, so a huge picture takes little room.
Bytes zero_zip_exr(int32_t width, int32_t height) {
  Bytes out = {0x76, 0x2f, 0x31, 0x01, 2, 0, 0, 0};
  auto put = [&](const void* p, size_t n) { out.insert(out.end(), (const uint8_t*)p, (const uint8_t*)p + n); };
  auto i32 = [&](int32_t v) { put(&v, 4); };
  auto attr = [&](std::string_view name, std::string_view type, const Bytes& value) {
    put(name.data(), name.size()), out.push_back(0), put(type.data(), type.size()), out.push_back(0);
    i32(int32_t(value.size())), put(value.data(), value.size());
  };
  Bytes channels;
  for (const char c : {'A', 'B', 'G', 'R'}) {
    const int32_t fields[3] = {1, 1, 1};  // HALF, then x and y sampling after pLinear and its padding
    channels.insert(channels.end(), {uint8_t(c), 0});
    channels.insert(channels.end(), (const uint8_t*)&fields[0], (const uint8_t*)&fields[0] + 4);
    channels.insert(channels.end(), {0, 0, 0, 0});
    channels.insert(channels.end(), (const uint8_t*)&fields[1], (const uint8_t*)&fields[1] + 8);
  }
  channels.push_back(0);
  const int32_t box[4] = {0, 0, width - 1, height - 1};
  const Bytes window((const uint8_t*)box, (const uint8_t*)box + 16);
  const float one = 1.0f, centre[2] = {0, 0};
  attr("channels", "chlist", channels);
  attr("compression", "compression", {3});
  attr("dataWindow", "box2i", window);
  attr("displayWindow", "box2i", window);
  attr("lineOrder", "lineOrder", {0});
  attr("pixelAspectRatio", "float", Bytes((const uint8_t*)&one, (const uint8_t*)&one + 4));
  attr("screenWindowCenter", "v2f", Bytes((const uint8_t*)centre, (const uint8_t*)centre + 8));
  attr("screenWindowWidth", "float", Bytes((const uint8_t*)&one, (const uint8_t*)&one + 4));
  out.push_back(0);
  const Bytes zeros(size_t(width) * 16 * 8, 0);
  uLongf packed_size = compressBound(uLong(zeros.size()));
  Bytes block(packed_size);
  EXPECT_EQ(compress2(block.data(), &packed_size, zeros.data(), uLong(zeros.size()), 9), Z_OK);
  block.resize(packed_size);
  const int32_t chunks = (height + 15) / 16;
  const uint64_t first = out.size() + 8 * uint64_t(chunks);
  for (int32_t i = 0; i < chunks; ++i) {
    const uint64_t at = first + uint64_t(i) * (8 + block.size());
    put(&at, 8);
  }
  for (int32_t i = 0; i < chunks; ++i) i32(i * 16), i32(int32_t(block.size())), put(block.data(), block.size());
  return out;
}

// A half plane past 512 MiB (8193 x 8192) is not kept: the page is its
// 8-bit picture, in the memory of its canvas.
TEST(Exr, APictureWhoseHalfPlaneWouldPass512MiBKeepsOnlyItsCanvas) {
  const Bytes file = zero_zip_exr(8193, 8192);
  const auto peak = child_peak_growth([&] {
    auto r = decode_exr(file, DecodeCall{});
    if (!r || r->half_plane || r->stored_width != 8193 || r->pixels.size() != size_t(8193) * 8192 * 4) _exit(3);
  });
  ASSERT_TRUE(peak) << "the child failed";
  if (!kPeakHoldsFreedBlocks)
    EXPECT_LT(*peak, uint64_t(8193) * 8192 * 4 + (uint64_t(96) << 20) + exr_workers_allowance())
        << *peak / (1 << 20) << " MiB";
  auto small = decode_exr(zero_zip_exr(64, 48), DecodeCall{});
  ASSERT_TRUE(small);
  EXPECT_TRUE(small->half_plane);
}

}  // namespace exr_test
}  // namespace velk::image
