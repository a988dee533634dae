// The Windows backend's hot paths under Wine, each beside what a caller would
// otherwise do: a cached text width against a fresh DirectWrite layout per
// measure, and a frame through the Direct2D painter against the same calls
// made on Direct2D directly (a text format per call, no layout cache).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <windows.h>
#include <d2d1_1.h>
#include <d3d11.h>
#include <dwrite.h>
#include <dxgi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/common/compare.h"
#include "kit/core/utf.h"
#include "kit/win/d2d_painter.h"

namespace velk::kit {
namespace {

// Runs the same set of labels through two pairs of benchmarks: width measuring and drawing a
// frame, each once through the kit and once through the system interfaces. The labels, the draw
// cache and the offscreen target are function-local statics, built on first use and shared by the
// benchmarks. Labels from the eleventh on carry their index, as in "Open 10", so all 60 strings
// differ. The shared objects must outlive the last benchmark, and main then drops them by hand
// before ending the process.
const std::vector<std::string>& labels() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> out;
    const char* words[] = {"Open", "Save as", "Settings", "\xEB\xB3\xB4\xEA\xB8\xB0", "Zoom 100%",
                           "\xED\x8E\x98\xEC\x9D\xB4\xEC\xA7\x80 \xEB\x84\x98\xEA\xB8\xB0\xEA\xB8\xB0",
                           "Fit width", "Recent books", "Full screen", "Rotate"};
    const int n = bench::smoke() ? 10 : 60;
    for (int i = 0; i < n; ++i) out.push_back(std::string(words[i % 10]) + (i >= 10 ? " " + std::to_string(i) : ""));
    return out;
  }();
  return all;
}

constexpr FontSpec kFont{14.0f};

// Returns the static itself by reference so that main can reset it. The slot's ownership is also
// what keeps a reference taken from the temporary pointer of cache() valid for a whole benchmark.
std::shared_ptr<DrawCache>& cache_slot() {
  static std::shared_ptr<DrawCache> c = *create_graphics_factories();
  return c;
}
std::shared_ptr<DrawCache> cache() { return cache_slot(); }

void BM_CachedWidths(benchmark::State& state) {
  DrawCache& c = *cache();
  for (auto _ : state) {
    float total = 0;
    for (const std::string& label : labels()) total += c.text_width(label, kFont);
    benchmark::DoNotOptimize(total);
  }
}

void BM_DirectWriteLayouts(benchmark::State& state) {
  DrawCache& c = *cache();
  auto format = c.text_format(kFont);
  std::vector<std::u16string> wide;
  // Conversion to UTF-16 and the text format stay outside the loop, so the timed part is creating,
  // querying and releasing the layouts.
  for (const std::string& label : labels()) wide.push_back(utf8_to_utf16(label));
  for (auto _ : state) {
    float total = 0;
    for (const std::u16string& text : wide) {
      IDWriteTextLayout* layout = nullptr;
      // The 8192 by 512 box is far wider than a label, so nothing wraps and the width is that of a
      // single line.
      c.dwrite_factory()->CreateTextLayout(reinterpret_cast<const WCHAR*>(text.c_str()),
                                           static_cast<UINT32>(text.size()), format->get(), 8192, 512, &layout);
      // Zeroed first, so a layout that could not be made adds 0 to the total.
      DWRITE_TEXT_METRICS m{};
      if (layout) {
        layout->GetMetrics(&m);
        layout->Release();
      }
      total += m.widthIncludingTrailingWhitespace;
    }
    benchmark::DoNotOptimize(total);
  }
}

// An offscreen Direct2D target on a Direct3D texture.
struct Offscreen {
  ComRef<ID3D11Texture2D> texture;
  ComRef<ID2D1RenderTarget> target;
};
// Without a Direct3D device the result stays empty, and both frame benchmarks skip themselves on
// the null target. Otherwise they draw on the same texture.
Offscreen& offscreen() {
  static Offscreen o = [] {
    Offscreen out;
    auto device = create_d3d_device();
    if (!device) return out;
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = 800;
    desc.Height = 600;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc = {1, 0};
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    (*device)->CreateTexture2D(&desc, nullptr, out.texture.out());
    // Direct2D draws on the texture through its DXGI surface, which a texture offers only when it
    // has a single mip level and array slice, as set above.
    ComRef<IDXGISurface> surface;
    out.texture->QueryInterface(__uuidof(IDXGISurface), reinterpret_cast<void**>(surface.out()));
    D2D1_RENDER_TARGET_PROPERTIES props{};
    props.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
    // At 96 DPI one DIP is one pixel, so the coordinates below are texture pixels.
    props.dpiX = props.dpiY = 96;
    cache()->d2d_factory()->CreateDxgiSurfaceRenderTarget(surface.get(), &props, out.target.out());
    return out;
  }();
  return o;
}

void BM_PainterFrame(benchmark::State& state) {
  ID2D1RenderTarget* target = offscreen().target.get();
  if (!target) return state.SkipWithError("no offscreen target");
  for (auto _ : state) {
    target->BeginDraw();
    auto frame = paint_with_target(*cache(), target);
    Painter& p = frame->painter();
    float y = 0;
    for (const std::string& label : labels()) {
      p.fill_rect(Rect{0, y, 300, 24}, 4, 0x2563D9, 0.2f);
      p.text_line(label, kFont, 0x18181C, 1, Rect{8, y, 280, 24}, TextAlign::Left);
      // Rows are 24 high but only 9 apart, so they overlap. The 60th starts at 59 * 9 = 531 and
      // ends at 555, still inside the 600-pixel texture.
      y += 9;
    }
    target->EndDraw(nullptr, nullptr);
  }
}

void BM_RawDirect2DFrame(benchmark::State& state) {
  ID2D1RenderTarget* target = offscreen().target.get();
  if (!target) return state.SkipWithError("no offscreen target");
  DrawCache& c = *cache();
  std::vector<std::u16string> wide;
  for (const std::string& label : labels()) wide.push_back(utf8_to_utf16(label));
  for (auto _ : state) {
    target->BeginDraw();
    // One brush and one text format are made per frame and serve all its rows, the brush being
    // recoloured between fill and text.
    ID2D1SolidColorBrush* brush = nullptr;
    const D2D1_COLOR_F black{0, 0, 0, 1};
    target->CreateSolidColorBrush(&black, nullptr, &brush);
    IDWriteTextFormat* format = nullptr;
    c.dwrite_factory()->CreateTextFormat(L"Pretendard", nullptr, DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                                         DWRITE_FONT_STRETCH_NORMAL, 14.0f, L"en-US", &format);
    float y = 0;
    for (const std::u16string& text : wide) {
      // These are the painter benchmark's colours as fractions: 0x25 is 37 / 255 = 0.145, and 0x18
      // is 24 / 255 = 0.094.
      const D2D1_COLOR_F fill{0.145f, 0.388f, 0.851f, 0.2f};
      brush->SetColor(&fill);
      const D2D1_ROUNDED_RECT rr{{0, y, 300, y + 24}, 4, 4};
      target->FillRoundedRectangle(&rr, brush);
      const D2D1_COLOR_F ink{0.094f, 0.094f, 0.11f, 1};
      brush->SetColor(&ink);
      // Direct2D takes edges where Rect takes a size, so x 8 with width 280 becomes 8 to 288.
      const D2D1_RECT_F box{8, y, 288, y + 24};
      target->DrawText(reinterpret_cast<const WCHAR*>(text.c_str()), static_cast<UINT32>(text.size()), format, &box,
                       brush, D2D1_DRAW_TEXT_OPTIONS_NONE, DWRITE_MEASURING_MODE_NATURAL);
      y += 9;
    }
    format->Release();
    brush->Release();
    // EndDraw flushes the batched calls, so it belongs inside the timed loop in both frame
    // benchmarks.
    target->EndDraw(nullptr, nullptr);
  }
}

}  // namespace
}  // namespace velk::kit

int main(int argc, char** argv) {
  using namespace velk::kit;
  benchmark::RegisterBenchmark("cached_widths", BM_CachedWidths)->UseRealTime();
  benchmark::RegisterBenchmark("directwrite_layouts", BM_DirectWriteLayouts)->UseRealTime();
  benchmark::RegisterBenchmark("painter_frame", BM_PainterFrame)->UseRealTime();
  benchmark::RegisterBenchmark("raw_direct2d_frame", BM_RawDirect2DFrame)->UseRealTime();
  // The pairs refer to benchmarks by their registered names, so a rename has to be made in both
  // places.
  const int result = velk::bench::run_compared(
      argc, argv, {{"cached_widths", "directwrite_layouts"}, {"painter_frame", "raw_direct2d_frame"}});
  // Released before the exit: static destructors run after Wine has ended
  // the threads these objects wait on.
  offscreen() = Offscreen{};
  // After this cache() returns null, so no drawing or measuring may follow.
  cache_slot().reset();
  // Then the process ends at once: Wine's own exit (library detach, static
  // destructors) can outlast what wineserver waits for on a loaded machine.
  std::fflush(nullptr);
  _exit(result);
}
