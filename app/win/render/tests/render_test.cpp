// The page renderer's shaders drawn offscreen and read back, against a CPU
// reference of what they compute: 8-bit pages over each fill, the colour
// lookup table, half-float pages, SDR and HDR targets.
#include <gtest/gtest.h>

#include <windows.h>
#include <d3d11.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "app/core/process/viewer_messages.h"
#include "app/core/win/worker_thread_win32.h"
#include "app/win/render/d3d_renderer.h"
#include "app/win/render/text_warmup.h"
#include "image/orientation.h"
#include "kit/win/d2d_painter.h"
#include "kit/win/title_bar.h"

namespace velk::app::render {
namespace render_test {

// Builds half-float test data. The exponent is rebiased from 127 to 15 and the mantissa cut to 10
// bits without rounding: 0.25 has exponent 125, which becomes 125 - 127 + 15 = 13, so the result
// is 13 << 10 = 0x3400. Values below 2^-14 become a zero of the same sign. Inputs must stay below
// 65536, where the five exponent bits run out.
uint16_t to_half(float f) {
  uint32_t x;
  std::memcpy(&x, &f, 4);
  const uint32_t sign = (x >> 16) & 0x8000;
  const int32_t exponent = int32_t((x >> 23) & 0xFF) - 127 + 15;
  const uint32_t mantissa = x & 0x7FFFFF;
  if (exponent <= 0) return uint16_t(sign);
  return uint16_t(sign | (uint32_t(exponent) << 10) | (mantissa >> 13));
}

// The way back for pixels read from HDR targets: 0x3400 has exponent 13, which becomes 13 - 15 +
// 127 = 125, so 0.25. An exponent of 0 gives a signed zero, so subnormals are lost.
float from_half(uint16_t h) {
  const uint32_t sign = uint32_t(h & 0x8000) << 16, exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
  uint32_t x = sign;
  if (exponent) x |= ((exponent - 15 + 127) << 23) | (mantissa << 13);
  float f;
  std::memcpy(&f, &x, 4);
  return f;
}

// Decodes an sRGB value to linear light, straight near black and a power curve above; 0.5 gives
// about 0.214. The HDR expectations use it.
float linear_of(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

// Red, green, blue and alpha must stay adjacent and in this order: the HDR tests index the colours
// as (&pixel.r)[k].
struct Rgba {
  float r, g, b, a;
};

class Offscreen : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = kit::create_d3d_device();
    ASSERT_TRUE(made);
    device_ = std::move(*made);
    device_->GetImmediateContext(immediate_.out());
  }

  std::unique_ptr<D3dRenderer> renderer(uint8_t transparency, uint32_t dpi = 96) {
    HRESULT error = S_OK;
    auto r = D3dRenderer::make(device_.get(), immediate_.get(), nullptr, RenderSettings{0x000000, transparency, dpi},
                               error);
    // EXPECT, since ASSERT can't be used in a function that returns a value; callers assert on the
    // pointer before they draw.
    EXPECT_TRUE(r) << std::hex << error;
    return r;
  }

  // Draws `page` 1:1 at the top-left of a width x height target and reads it back.
  std::vector<Rgba> draw(D3dRenderer& r, std::shared_ptr<const image::DecodedImage> page, bool hdr, float white,
                         image::ColorTransformRef transform = nullptr, std::span<const PieceItem> pieces = {}) {
    // The target takes the stored size unturned, so an orientation that swaps width and height
    // can't go through this helper.
    const uint32_t w = page->stored_width, h = page->stored_height;
    D3D11_TEXTURE2D_DESC d{};
    d.Width = w;
    d.Height = h;
    d.MipLevels = 1;
    d.ArraySize = 1;
    d.Format = hdr ? DXGI_FORMAT_R16G16B16A16_FLOAT : DXGI_FORMAT_B8G8R8A8_UNORM;
    d.SampleDesc = {1, 0};
    d.Usage = D3D11_USAGE_DEFAULT;
    d.BindFlags = D3D11_BIND_RENDER_TARGET;
    ComRef<ID3D11Texture2D> target;
    EXPECT_EQ(device_->CreateTexture2D(&d, nullptr, target.out()), S_OK);
    ComRef<ID3D11RenderTargetView> view;
    EXPECT_EQ(device_->CreateRenderTargetView(target.get(), nullptr, view.out()), S_OK);
    r.use_target(view.get(), w, h, hdr, white);
    const std::shared_ptr<const image::DecodedImage> pages[] = {page};
    const image::ColorTransformRef transforms[] = {transform};
    EXPECT_EQ(r.upload_pages(pages, transforms, false), 0);
    EXPECT_EQ(r.upload_pieces(pieces), 0);
    r.set_rectangles(std::vector<PageRect>{PageRect{0, 0, float(w), float(h)}});
    EXPECT_EQ(r.draw_frame(), 0);
    // A render target can't be mapped, so the same description becomes a staging texture that the
    // CPU can read. Map without flags waits until the copy is done.
    d.Usage = D3D11_USAGE_STAGING;
    d.BindFlags = 0;
    d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ComRef<ID3D11Texture2D> staging;
    EXPECT_EQ(device_->CreateTexture2D(&d, nullptr, staging.out()), S_OK);
    immediate_->CopyResource(staging.get(), target.get());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_EQ(immediate_->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    std::vector<Rgba> out;
    for (uint32_t y = 0; y < h; ++y) {
      const auto* row = static_cast<const uint8_t*>(mapped.pData) + size_t(y) * mapped.RowPitch;
      for (uint32_t x = 0; x < w; ++x) {
        if (hdr) {
          // Half floats are stored R, G, B, A in 8 bytes; the 8-bit target below is B, G, R, A, so
          // red is byte 2.
          uint16_t p[4];
          std::memcpy(p, row + x * 8, 8);
          out.push_back({from_half(p[0]), from_half(p[1]), from_half(p[2]), from_half(p[3])});
        } else {
          const uint8_t* p = row + x * 4;
          out.push_back({p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, p[3] / 255.0f});
        }
      }
    }
    immediate_->Unmap(staging.get(), 0);
    return out;
  }

  ComRef<ID3D11Device> device_;
  ComRef<ID3D11DeviceContext> immediate_;
};

// Premultiplied B, G, R, A bytes, one pixel each.
std::shared_ptr<image::DecodedImage> row_page(const std::vector<std::array<uint8_t, 4>>& pixels) {
  auto page = std::make_shared<image::DecodedImage>();
  page->full_width = page->stored_width = uint32_t(pixels.size());
  page->full_height = page->stored_height = 1;
  for (const auto& p : pixels) page->pixels.insert(page->pixels.end(), p.begin(), p.end());
  return page;
}

// Opaque red, half-covered green, nothing at all, an opaque mix and a quarter-covered dark tone.
// No colour exceeds its alpha, as premultiplied pixels need.
const std::vector<std::array<uint8_t, 4>> kPixels = {
    {0, 0, 255, 255}, {0, 128, 0, 128}, {0, 0, 0, 0}, {100, 150, 200, 255}, {40, 20, 10, 64}};

// Alpha must come out as 1 whatever the page's own alpha was, because the page is blended over an
// opaque fill.
void expect_near(const Rgba& got, const std::array<float, 3>& want, float tolerance, size_t i) {
  EXPECT_NEAR(got.r, want[0], tolerance) << "pixel " << i;
  EXPECT_NEAR(got.g, want[1], tolerance) << "pixel " << i;
  EXPECT_NEAR(got.b, want[2], tolerance) << "pixel " << i;
  EXPECT_NEAR(got.a, 1.0f, tolerance) << "pixel " << i;
}

// The blend is expected on the encoded values, and only then the step to linear light times the
// white level. Half-covered green (0, 128, 0, 128) over white has red 0 + 1 - 128/255 = 0.498,
// which is linear 0.212 and at white 2.5 about 0.53. Blending in linear light would give about
// 1.25 instead.
TEST_F(Offscreen, SrgbPagesOverTheFillInSdrAndHdr) {
  for (const uint8_t transparency : {uint8_t(2), uint8_t(3)}) {
    // Setting 2 fills with white, 3 with black.
    const float fill = transparency == 2 ? 1.0f : 0.0f;
    auto r = renderer(transparency);
    ASSERT_TRUE(r);
    auto page = row_page(kPixels);
    const auto sdr = draw(*r, page, false, 1);
    const auto hdr = draw(*r, page, true, 2.5f);
    for (size_t i = 0; i < kPixels.size(); ++i) {
      const auto& p = kPixels[i];
      const float a = p[3] / 255.0f;
      const std::array<float, 3> c{p[2] / 255.0f + fill * (1 - a), p[1] / 255.0f + fill * (1 - a),
                                   p[0] / 255.0f + fill * (1 - a)};
      expect_near(sdr[i], c, 1.0f / 255 + 1e-4f, i);
      const std::array<float, 3> l{linear_of(c[0]) * 2.5f, linear_of(c[1]) * 2.5f, linear_of(c[2]) * 2.5f};
      for (int k = 0; k < 3; ++k) EXPECT_NEAR((&hdr[i].r)[k], l[k], 1e-3f * std::max(1.0f, l[k])) << i;
    }
  }
}

// The table maps each colour to its inverse, so the expected value can be worked out by hand: undo
// the premultiplication, invert, multiply by alpha again, add the white fill. For red 10 at alpha
// 64: 10/64 = 0.156, inverted 0.844, times 0.251 is 0.212, plus 0.749 of white is 0.961. Since the
// table is linear, a lookup that misses the grid centres shows up as an offset.
TEST_F(Offscreen, TheLookUpTableInvertsThroughItsGridCentres) {
  auto transform = std::make_shared<image::ColorTransform>();
  transform->table.resize(size_t(33) * 33 * 33 * 4);
  for (size_t b = 0; b < 33; ++b)
    for (size_t g = 0; g < 33; ++g)
      for (size_t r = 0; r < 33; ++r) {
        // Red runs fastest, then green, then blue, with four 16-bit values per entry. Index 0
        // gives 65535 and index 32 gives 65535 - 65535 = 0, so both ends are exact.
        uint16_t* t = &transform->table[((b * 33 + g) * 33 + r) * 4];
        t[0] = uint16_t(65535 - r * 65535 / 32);
        t[1] = uint16_t(65535 - g * 65535 / 32);
        t[2] = uint16_t(65535 - b * 65535 / 32);
        t[3] = 65535;
      }
  auto r = renderer(2);
  ASSERT_TRUE(r);
  const auto out = draw(*r, row_page(kPixels), false, 1, transform);
  for (size_t i = 0; i < kPixels.size(); ++i) {
    const auto& p = kPixels[i];
    const float a = p[3] / 255.0f;
    std::array<float, 3> c{};
    for (int k = 0; k < 3; ++k) {
      const float premultiplied = p[2 - k] / 255.0f;
      const float straight = a > 0 ? std::min(premultiplied / a, 1.0f) : 0.0f;
      c[k] = (1 - straight) * a + 1.0f * (1 - a);
    }
    expect_near(out[i], c, 2.0f / 255, i);
  }
}

// The page carries two planes with different colours, so the result tells which one was drawn. The
// half-float plane is premultiplied linear light: it is scaled by the white level, and the fill
// adds white times 1 - alpha. Green 0.25 at alpha 0.5 and white 2 gives 0.25 * 2 + 2 * 0.5 = 1.5.
// The first pixel's 2.0 must come out as 4.0, not clipped.
TEST_F(Offscreen, HalfFloatPagesUseTheLinearShaderInHdrOnly) {
  auto page = row_page(kPixels);
  std::vector<uint16_t> half;
  const float light[][4] = {{2.0f, 0, 0, 1}, {0, 0.25f, 0, 0.5f}, {0, 0, 0, 0}, {0.5f, 0.5f, 0.5f, 1}, {0.1f, 0.1f, 0.1f, 0.25f}};
  for (const auto& p : light)
    for (float v : p) half.push_back(to_half(v));
  // Four values per pixel, in the order of kPixels, so `light` needs as many entries as there are
  // pixels.
  page->half_plane = half;
  auto r = renderer(2);
  ASSERT_TRUE(r);
  const auto hdr = draw(*r, page, true, 2.0f);
  for (size_t i = 0; i < kPixels.size(); ++i) {
    const float* p = light[i];
    for (int k = 0; k < 3; ++k) {
      const float want = p[k] * 2.0f + 1.0f * 2.0f * (1 - p[3]);
      EXPECT_NEAR((&hdr[i].r)[k], want, 1e-3f * std::max(1.0f, want)) << i;
    }
  }
  // In SDR the 8-bit plane is drawn.
  const auto sdr = draw(*r, page, false, 1);
  EXPECT_NEAR(sdr[0].r, 1.0f, 1.0f / 255);
  EXPECT_NEAR(sdr[0].g, 0.0f, 1.0f / 255);
}

// A fully clear page leaves only the checkerboard of setting 1. A square is 8 pixels at 96 dpi and
// 8 * 144 / 96 = 12 at 144, so pixel (8, 0) is in the second, darker square (0.6) at 96 and still
// in the first (0.8) at 144.
TEST_F(Offscreen, TheCheckerSquareFollowsTheDpi) {
  for (const uint32_t dpi : {96u, 144u}) {
    const uint32_t square = dpi == 144 ? 12 : 8;
    auto page = std::make_shared<image::DecodedImage>();
    page->full_width = page->stored_width = 48;
    page->full_height = page->stored_height = 24;
    page->pixels.assign(size_t(48) * 24 * 4, 0);
    auto r = renderer(1, dpi);
    ASSERT_TRUE(r);
    const auto out = draw(*r, page, false, 1);
    for (uint32_t y = 0; y < 24; ++y)
      for (uint32_t x = 0; x < 48; ++x) {
        const bool odd = ((x / square) + (y / square)) % 2 == 1;
        const float want = odd ? 0.6f : 0.8f;
        ASSERT_NEAR(out[y * 48 + x].r, want, 1.0f / 255) << dpi << " at " << x << "," << y;
      }
  }
}

// Both ways a page reaches the painter: uploaded when shown, or by the
// render thread beforehand and taken from the finished uploads.
class WidePage : public Offscreen, public ::testing::WithParamInterface<bool> {};

TEST_P(WidePage, TwoTilesHaveNoSeamAcrossTheJoin) {
  const bool through_thread = GetParam();
  // 20000 x 300, a horizontal ramp of red, drawn 20 times smaller: two tiles
  // of 10000, each with its mip chain, meeting at x = 500 of the target.
  auto page = std::make_shared<image::DecodedImage>();
  page->full_width = page->stored_width = 20000;
  page->full_height = page->stored_height = 300;
  page->pixels.resize(size_t(20000) * 300 * 4);
  for (uint32_t y = 0; y < 300; ++y)
    for (uint32_t x = 0; x < 20000; ++x) {
      uint8_t* p = &page->pixels[(size_t(y) * 20000 + x) * 4];
      p[0] = 40;
      p[1] = 80;
      // Dividing by 19999, the last column, makes the ramp run from 0 to 255 without wrapping the
      // byte.
      p[2] = uint8_t(x * 255 / 19999);
      p[3] = 255;
    }
  auto r = renderer(0);
  ASSERT_TRUE(r);
  D3D11_TEXTURE2D_DESC d{};
  d.Width = 1000;
  d.Height = 15;
  d.MipLevels = 1;
  d.ArraySize = 1;
  d.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  d.SampleDesc = {1, 0};
  d.Usage = D3D11_USAGE_DEFAULT;
  d.BindFlags = D3D11_BIND_RENDER_TARGET;
  ComRef<ID3D11Texture2D> target;
  ASSERT_EQ(device_->CreateTexture2D(&d, nullptr, target.out()), S_OK);
  ComRef<ID3D11RenderTargetView> view;
  ASSERT_EQ(device_->CreateRenderTargetView(target.get(), nullptr, view.out()), S_OK);
  r->use_target(view.get(), 1000, 15, false, 1);
  const std::shared_ptr<const image::DecodedImage> pages[] = {page};
  if (through_thread) {
    install_win32_worker_threads();  // the render thread must be a Wine thread
    // An auto-reset event that the render thread's callback sets; waiting for it makes the upload
    // finished before the counters are read.
    HANDLE replied = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(r->start_render_thread([replied] { return SetEvent(replied) ? 0u : 1u; }));
    r->request_page_upload(page);
    ASSERT_EQ(WaitForSingleObject(replied, INFINITE), WAIT_OBJECT_0);
    CloseHandle(replied);
    EXPECT_FALSE(r->take_uploads());
    ASSERT_EQ(r->uploads().upload_cache().size(), 1u);
    EXPECT_EQ(r->uploads().upload_cache()[0].tiles.size(), 2u);
  }
  ASSERT_EQ(r->upload_pages(pages, {}, false), 0);
  // An upload made beforehand is used as it is: no new tile, one upload taken and the cache left
  // empty.
  EXPECT_EQ(r->tiles_made(), through_thread ? 0u : 2u);
  EXPECT_EQ(r->uploads_taken(), through_thread ? 1u : 0u);
  EXPECT_TRUE(r->uploads().upload_cache().empty());
  r->set_rectangles(std::vector<PageRect>{PageRect{0, 0, 1000, 15}});
  ASSERT_EQ(r->draw_frame(), 0);
  EXPECT_EQ(r->tiles_drawn(), 2u);
  d.Usage = D3D11_USAGE_STAGING;
  d.BindFlags = 0;
  d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  ComRef<ID3D11Texture2D> staging;
  ASSERT_EQ(device_->CreateTexture2D(&d, nullptr, staging.out()), S_OK);
  immediate_->CopyResource(staging.get(), target.get());
  D3D11_MAPPED_SUBRESOURCE mapped{};
  ASSERT_EQ(immediate_->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
  // Row 7 is the middle of 15. The centre of column x is expected at (x + 0.5) / 1000 of the ramp,
  // so x = 500, the first column of the second tile, gives 127.6. Green is 80 everywhere, so a
  // seam can show there even if the ramp hides it. The outermost columns are left out.
  const auto* row = static_cast<const uint8_t*>(mapped.pData) + 7 * mapped.RowPitch;
  for (uint32_t x = 1; x < 999; ++x) {
    const float want = (x + 0.5f) / 1000.0f * 255.0f;
    EXPECT_NEAR(row[x * 4 + 2], want, 2.5f) << "x " << x;
    EXPECT_NEAR(row[x * 4 + 1], 80, 1) << "x " << x;
  }
  immediate_->Unmap(staging.get(), 0);
}

INSTANTIATE_TEST_SUITE_P(Paths, WidePage, ::testing::Values(false, true));

// A solid w x h picture of one premultiplied B G R A colour.
std::shared_ptr<image::DecodedImage> solid(uint32_t w, uint32_t h, std::array<uint8_t, 4> bgra) {
  auto image = std::make_shared<image::DecodedImage>();
  image->full_width = image->stored_width = w;
  image->full_height = image->stored_height = h;
  for (uint32_t i = 0; i < w * h; ++i) image->pixels.insert(image->pixels.end(), bgra.begin(), bgra.end());
  image->opaque = true;
  return image;
}

TEST_F(Offscreen, APieceCoversItsRegionOfItsPageInEveryTurn) {
  // An 8 x 4 page decoded at half size in red; a green piece of its top-right
  // quarter at full size. Drawn at the decoded size, the piece covers the
  // quarter it shows, turned with its page.
  struct Case {
    image::Orientation orientation;
    std::vector<std::pair<uint32_t, uint32_t>> green;  // the target's pixels under the piece
  };
  // The piece starts at x = 4 of 8, which is column 2 of the 4-wide target, and its upper 2 rows
  // of 4 become row 0. Orientation 3 turns that by 180 degrees, to columns 0 and 1 of row 1; 2
  // mirrors it, to columns 0 and 1 of row 0. None of them swaps width and height, which draw()
  // relies on.
  const Case cases[] = {{1, {{2, 0}, {3, 0}}}, {3, {{0, 1}, {1, 1}}}, {2, {{0, 0}, {1, 0}}}};
  for (const Case& c : cases) {
    auto page = solid(4, 2, {0, 0, 255, 255});
    page->full_width = 8;
    page->full_height = 4;
    page->pending_orientation = c.orientation;
    const PieceItem piece{page, solid(4, 2, {0, 255, 0, 255}), nullptr, RegionKey{FilePage{"p.png"}, 4, 0, 4, 2, 8, 4}};
    auto r = renderer(0);
    ASSERT_TRUE(r);
    const std::vector<Rgba> got = draw(*r, page, false, 1, nullptr, std::span(&piece, 1));
    for (uint32_t y = 0; y < 2; ++y)
      for (uint32_t x = 0; x < 4; ++x) {
        const bool green = std::find(c.green.begin(), c.green.end(), std::pair{x, y}) != c.green.end();
        expect_near(got[y * 4 + x], green ? std::array{0.0f, 1.0f, 0.0f} : std::array{1.0f, 0.0f, 0.0f},
                    2.0f / 255, y * 4 + x);
      }
    EXPECT_EQ(r->piece_count(), 1u) << "orientation " << int(c.orientation);
  }
}

TEST_F(Offscreen, APieceIsKeptAcrossUploadsAndGoesWithAnEmptyListOrAnotherPage) {
  auto r = renderer(0);
  ASSERT_TRUE(r);
  auto page = solid(4, 2, {0, 0, 255, 255});
  auto other = solid(4, 2, {255, 0, 0, 255});
  const PieceItem piece{page, solid(4, 2, {0, 255, 0, 255}), nullptr, RegionKey{FilePage{"p.png"}, 0, 0, 4, 2, 4, 2}};
  draw(*r, page, false, 1, nullptr, std::span(&piece, 1));
  const uint64_t made = r->tiles_made();
  // The same piece again makes no texture; on another page it is not drawn.
  const std::vector<Rgba> got = draw(*r, other, false, 1, nullptr, std::span(&piece, 1));
  EXPECT_EQ(r->tiles_made(), made + 1) << "only the other page's tile";
  // The piece covers the whole of its own page, so any green here would come from drawing it on
  // the wrong one.
  expect_near(got[0], {0.0f, 0.0f, 1.0f}, 2.0f / 255, 0);
  EXPECT_EQ(r->upload_pieces({}), 0);
  EXPECT_EQ(r->piece_count(), 0u);
}

TEST_F(Offscreen, EachOrientationMatchesTheTurnedPixels) {
  // An asymmetric 3 x 2 page, each pixel its own colour; the GPU's drawing of
  // each orientation against the CPU's turned copy of the same pixels.
  image::DecodedImage base;
  base.full_width = base.stored_width = 3;
  base.full_height = base.stored_height = 2;
  for (uint8_t i = 0; i < 6; ++i) {
    // Blue climbs and green falls by 40 per pixel (0 to 200, 255 to 55), far more than the
    // tolerance of 1, so two swapped pixels can't pass.
    const uint8_t px[4] = {uint8_t(40 * i), uint8_t(255 - 40 * i), uint8_t(i & 1 ? 250 : 10), 255};
    base.pixels.insert(base.pixels.end(), px, px + 4);
  }
  base.opaque = true;
  for (image::Orientation o = 1; o <= 8; ++o) {
    image::DecodedImage copy = base;
    const image::DecodedImage turned = image::apply_orientation(o, copy);
    auto page = std::make_shared<image::DecodedImage>(base);
    page->pending_orientation = o;
    auto r = renderer(0);
    ASSERT_TRUE(r);
    // Orientations 5 to 8 swap the sides, so the target takes the turned copy's size; draw() would
    // take the unturned one.
    const uint32_t w = turned.stored_width, h = turned.stored_height;
    D3D11_TEXTURE2D_DESC d{};
    d.Width = w;
    d.Height = h;
    d.MipLevels = 1;
    d.ArraySize = 1;
    d.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    d.SampleDesc = {1, 0};
    d.Usage = D3D11_USAGE_DEFAULT;
    d.BindFlags = D3D11_BIND_RENDER_TARGET;
    ComRef<ID3D11Texture2D> target;
    ASSERT_EQ(device_->CreateTexture2D(&d, nullptr, target.out()), S_OK);
    ComRef<ID3D11RenderTargetView> view;
    ASSERT_EQ(device_->CreateRenderTargetView(target.get(), nullptr, view.out()), S_OK);
    r->use_target(view.get(), w, h, false, 1);
    const std::shared_ptr<const image::DecodedImage> pages[] = {page};
    ASSERT_EQ(r->upload_pages(pages, {}, false), 0);
    r->set_rectangles(std::vector<PageRect>{PageRect{0, 0, float(w), float(h)}});
    ASSERT_EQ(r->draw_frame(), 0);
    d.Usage = D3D11_USAGE_STAGING;
    d.BindFlags = 0;
    d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ComRef<ID3D11Texture2D> staging;
    ASSERT_EQ(device_->CreateTexture2D(&d, nullptr, staging.out()), S_OK);
    immediate_->CopyResource(staging.get(), target.get());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(immediate_->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) {
          const uint8_t got = static_cast<const uint8_t*>(mapped.pData)[y * mapped.RowPitch + x * 4 + c];
          EXPECT_NEAR(got, turned.pixels[(y * w + x) * 4 + c], 1) << "orientation " << int(o) << " at " << x << ","
                                                                  << y;
        }
    immediate_->Unmap(staging.get(), 0);
  }
}

// The counters are kept across tests, so differences are compared and not totals. The software
// request must add one WARP attempt and no hardware one; the other must try hardware once.
TEST(Device, SoftwareAsksWarpAloneAndHardwareFirstOtherwise) {
  const kit::D3dAttempts before = kit::d3d_device_attempts();
  DeviceResult soft = make_d3d11_device(true);
  ASSERT_TRUE(soft.device) << soft.error;
  const kit::D3dAttempts mid = kit::d3d_device_attempts();
  EXPECT_EQ(mid.hardware, before.hardware);
  EXPECT_EQ(mid.warp, before.warp + 1);
  DeviceResult hard = make_d3d11_device(false);
  ASSERT_TRUE(hard.device) << hard.error;
  const kit::D3dAttempts after = kit::d3d_device_attempts();
  EXPECT_EQ(after.hardware, mid.hardware + 1);
  EXPECT_GE(uint32_t(hard.device->GetFeatureLevel()), uint32_t(D3D_FEATURE_LEVEL_10_0));
  kit::set_software_rendering(false);
}

// A window whose queue the makers post to; read without dispatching.
struct PostTarget {
  // Message-only and of a system class, so it needs no registration and is not on screen. Its
  // queue belongs to the thread that made it, so take() must be called there.
  HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ~PostTarget() { DestroyWindow(window); }
  int take(UINT message) {
    int n = 0;
    MSG msg;
    while (PeekMessageW(&msg, window, message, message, PM_REMOVE)) ++n;
    return n;
  }
};

// Takes over the handle and waits for the thread to end, so what it posted can be counted at once.
// A failed ASSERT returns from this function only; the calling test goes on.
void finish(HANDLE thread) {
  ASSERT_TRUE(thread);
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  CloseHandle(thread);
}

TEST(DeviceMaker, TheStartUpMakerWaitsForTheWindowAndPostsOnce) {
  PostTarget target;
  auto window = std::make_shared<WindowChannel>();
  auto devices = std::make_shared<DeviceChannel>();
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  // FILETIME counts units of 100 ns, so 10,000,000 of them are one second. The reported time must
  // then be at least 1000 ms.
  const uint64_t origin = ((uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime) - 10'000'000;  // 1 s ago
  HANDLE thread = start_device_maker_thread({window, devices, origin, false});
  // Sent after the thread is started, so the maker may find the channel still empty and has to
  // wait.
  window->send(target.window);
  finish(thread);
  EXPECT_EQ(target.take(kMsgDeviceReady), 1);
  std::optional<DeviceResult> result = devices->try_take();
  ASSERT_TRUE(result && result->device) << (result ? result->error : "no result");
  EXPECT_GE(result->time_ms, 1000.0);
  EXPECT_FALSE(devices->try_take());
}

// Two ways out: no window to post to, or nobody to receive the device. In both the thread must
// still end, since finish() waits without a limit.
TEST(DeviceMaker, AClosedWindowChannelOrAGoneReceiverPostsNothing) {
  PostTarget target;
  for (const bool window_closed : {true, false}) {
    auto window = std::make_shared<WindowChannel>();
    auto devices = std::make_shared<DeviceChannel>();
    if (window_closed)
      window->close();
    else
      devices->close_receiver();
    window->send(target.window);
    finish(start_device_maker_thread({window, devices, 0, false}));
    EXPECT_EQ(target.take(kMsgDeviceReady), 0) << window_closed;
    EXPECT_FALSE(devices->try_take()) << window_closed;
  }
}

// A restarted maker gets the window directly and no origin, so the time stays 0.
TEST(DeviceMaker, TheRestartedMakerReportsNoTimeAndPostsToTheSameWindow) {
  PostTarget target;
  auto devices = std::make_shared<DeviceChannel>();
  finish(start_restart_device_maker({devices, target.window, false}));
  EXPECT_EQ(target.take(kMsgDeviceReady), 1);
  std::optional<DeviceResult> result = devices->try_take();
  ASSERT_TRUE(result && result->device);
  EXPECT_EQ(result->time_ms, 0.0);
}

// Wine hands a WARP request the hardware path: software is told by the calls.
TEST(TextWarmup, SoftwareRenderingAsksWarpOnceAndASoftwareTarget) {
  kit::title_bar_switches().software_rendering = true;
  const kit::D3dAttempts before = kit::d3d_device_attempts();
  const WarmupCalls calls_before = warmup_calls();
  PostTarget target;
  finish(start_restart_device_maker({std::make_shared<DeviceChannel>(), target.window, true}));
  const kit::D3dAttempts made = kit::d3d_device_attempts();
  EXPECT_EQ(made.warp, before.warp + 1);
  EXPECT_EQ(made.hardware, before.hardware);
  // Called on this thread and not started as one, so its counts and its message are complete when
  // it returns.
  text_warmup_thread_main(target.window);
  EXPECT_EQ(warmup_calls().software_targets, calls_before.software_targets + 1);
  EXPECT_EQ(warmup_calls().default_targets, calls_before.default_targets);
  EXPECT_TRUE(kit::title_bar_switches().text_warmed_up.load());
  EXPECT_EQ(target.take(kMsgTextWarm), 1);
  // Both settings are put back for the tests that follow.
  kit::title_bar_switches().software_rendering = false;
  kit::set_software_rendering(false);
}

}  // namespace render_test
}  // namespace velk::app::render
