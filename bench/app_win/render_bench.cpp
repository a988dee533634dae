// The page renderer's upload under Wine beside the bare Direct3D calls it
// stands for: a synchronous upload of a 3000 x 4000 page (immutable tile,
// copy into a mip-mapped texture, mips) against one CreateTexture2D with the
// pixels and GenerateMips of the same pixels; and a GPU frame of a two-page
// spread on a window's swap chain against clearing and presenting the same
// surface. On llvmpipe only the ratios mean anything.
#include <benchmark/benchmark.h>

#include <windows.h>
#include <d3d11.h>

#include <memory>

#include "app/core/win/worker_thread_win32.h"
#include "app/win/render/d3d_renderer.h"
#include "bench/common/compare.h"
#include "kit/win/d2d_painter.h"
#include "kit/win/draw_cache.h"
#include "kit/win/surface.h"

namespace velk::app::render {
namespace {

struct Gpu {
  ComRef<ID3D11Device> device;
  ComRef<ID3D11DeviceContext> immediate;
};

Gpu& gpu() {
  static Gpu g = [] {
    Gpu out;
    auto made = kit::create_d3d_device();
    if (made) {
      out.device = std::move(*made);
      out.device->GetImmediateContext(out.immediate.out());
    }
    return out;
  }();
  return g;
}

std::shared_ptr<const image::DecodedImage> page() {
  static std::shared_ptr<const image::DecodedImage> p = [] {
    const uint32_t w = bench::smoke() ? 300 : 3000, h = bench::smoke() ? 400 : 4000;
    auto img = std::make_shared<image::DecodedImage>();
    img->full_width = img->stored_width = w;
    img->full_height = img->stored_height = h;
    img->pixels.resize(size_t(w) * h * 4);
    for (size_t i = 0; i < img->pixels.size(); ++i) img->pixels[i] = uint8_t(i * 7 + (i >> 12));
    return img;
  }();
  return p;
}

void BM_SynchronousUpload(benchmark::State& state) {
  HRESULT error = S_OK;
  auto r = D3dRenderer::make(gpu().device.get(), gpu().immediate.get(), nullptr, RenderSettings{}, error);
  if (!r) return state.SkipWithError("no renderer");
  const std::shared_ptr<const image::DecodedImage> pages[] = {page()};
  for (auto _ : state) {
    if (r->upload_pages(pages, {}, false) != 0) return state.SkipWithError("upload failed");
    gpu().immediate->Flush();
    state.PauseTiming();
    r->upload_pages({}, {}, false);  // the next round makes its textures again
    state.ResumeTiming();
  }
}

// The painter's turn to a page the render thread already uploaded: it takes
// the finished textures instead of making them.
void BM_PreuploadedTurn(benchmark::State& state) {
  HRESULT error = S_OK;
  auto r = D3dRenderer::make(gpu().device.get(), gpu().immediate.get(), nullptr, RenderSettings{}, error);
  if (!r) return state.SkipWithError("no renderer");
  install_win32_worker_threads();
  HANDLE replied = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!r->start_render_thread([replied] { return SetEvent(replied) ? 0u : 1u; })) return state.SkipWithError("no render thread");
  const std::shared_ptr<const image::DecodedImage> pages[] = {page()};
  for (auto _ : state) {
    state.PauseTiming();
    r->upload_pages({}, {}, false);
    r->request_page_upload(page());
    WaitForSingleObject(replied, INFINITE);
    r->take_uploads();
    state.ResumeTiming();
    if (r->upload_pages(pages, {}, false) != 0) return state.SkipWithError("upload failed");
    gpu().immediate->Flush();
  }
  state.counters["taken"] = double(r->uploads_taken());
  r.reset();
  CloseHandle(replied);
}

void BM_BareTextureAndMips(benchmark::State& state) {
  const image::DecodedImage& p = *page();
  for (auto _ : state) {
    D3D11_TEXTURE2D_DESC d{};
    d.Width = p.stored_width;
    d.Height = p.stored_height;
    d.MipLevels = 0;
    d.ArraySize = 1;
    d.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    d.SampleDesc = {1, 0};
    d.Usage = D3D11_USAGE_DEFAULT;
    d.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    d.MiscFlags = D3D11_RESOURCE_MISC_GENERATE_MIPS;
    ComRef<ID3D11Texture2D> texture;
    if (FAILED(gpu().device->CreateTexture2D(&d, nullptr, texture.out()))) return state.SkipWithError("texture");
    gpu().immediate->UpdateSubresource(texture.get(), 0, nullptr, p.pixels.data(), p.stored_width * 4, 0);
    ComRef<ID3D11ShaderResourceView> view;
    if (FAILED(gpu().device->CreateShaderResourceView(texture.get(), nullptr, view.out())))
      return state.SkipWithError("view");
    gpu().immediate->GenerateMips(view.get());
    gpu().immediate->Flush();
  }
}

// The GPU has done everything asked of it so far.
void finish_gpu() {
  D3D11_QUERY_DESC d{D3D11_QUERY_EVENT, 0};
  ComRef<ID3D11Query> done;
  if (FAILED(gpu().device->CreateQuery(&d, done.out()))) return;
  gpu().immediate->End(done.get());
  BOOL finished = FALSE;
  while (gpu().immediate->GetData(done.get(), &finished, sizeof finished, 0) == S_FALSE) {
  }
}

// A shown window of the viewer's usual size with its swap chain.
struct FrameWindow {
  HWND window = nullptr;
  std::shared_ptr<kit::DrawCache> cache;
  std::shared_ptr<kit::Surface> surface;

  FrameWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VelkBench.Frame";
    RegisterClassW(&wc);
    window = CreateWindowExW(0, wc.lpszClassName, L"frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1040, 840,
                             nullptr, nullptr, wc.hInstance, nullptr);
    auto factories = kit::create_graphics_factories();
    if (!window || !factories) return;
    cache = *factories;
    auto made = kit::create_surface(*cache, gpu().device.get(), window, false, D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
    if (made) surface = *made;
  }
  ~FrameWindow() {
    surface.reset();
    if (window) DestroyWindow(window);
  }
};

// Two pages of a spread drawn into the back buffer, then presented.
void BM_TwoPageFrame(benchmark::State& state) {
  FrameWindow w;
  if (!w.surface) return state.SkipWithError("no surface");
  HRESULT error = S_OK;
  auto r = D3dRenderer::make(gpu().device.get(), gpu().immediate.get(), w.surface, RenderSettings{}, error);
  if (!r) return state.SkipWithError("no renderer");
  const std::shared_ptr<const image::DecodedImage> pages[] = {page(), page()};
  if (r->upload_pages(pages, {}, false) != 0) return state.SkipWithError("upload failed");
  r->set_view(ViewFit{FitMode::Window, 1.0f, 0.0f, 0.0f, 16.0f}, 1);
  finish_gpu();
  for (auto _ : state) {
    if (r->draw_frame() != 0) return state.SkipWithError("frame failed");
    if (FAILED(w.surface->swap_chain->Present(1, 0))) return state.SkipWithError("present failed");
    finish_gpu();
  }
  state.counters["tiles"] = double(r->tiles_drawn());
}

// The same surface cleared to the background and presented: the floor of
// any frame.
void BM_ClearAndPresent(benchmark::State& state) {
  FrameWindow w;
  if (!w.surface) return state.SkipWithError("no surface");
  const float clear[4] = {0x1E / 255.0f, 0x1E / 255.0f, 0x1E / 255.0f, 1};
  for (auto _ : state) {
    ComRef<ID3D11Texture2D> buffer;
    ComRef<ID3D11RenderTargetView> target;
    if (FAILED(w.surface->swap_chain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(buffer.out()))) ||
        FAILED(gpu().device->CreateRenderTargetView(buffer.get(), nullptr, target.out())))
      return state.SkipWithError("no back buffer");
    gpu().immediate->ClearRenderTargetView(target.get(), clear);
    if (FAILED(w.surface->swap_chain->Present(1, 0))) return state.SkipWithError("present failed");
    finish_gpu();
  }
}

}  // namespace
}  // namespace velk::app::render

int main(int argc, char** argv) {
  using namespace velk::app::render;
  benchmark::RegisterBenchmark("synchronous_upload", BM_SynchronousUpload)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("bare_texture_and_mips", BM_BareTextureAndMips)->UseRealTime()->Unit(benchmark::kMillisecond);
  // Fixed rounds: the paused upload on the render thread is most of each one.
  benchmark::RegisterBenchmark("preuploaded_turn", BM_PreuploadedTurn)
      ->UseRealTime()
      ->Iterations(velk::bench::smoke() ? 2 : 5)
      ->Unit(benchmark::kMillisecond);
  // preuploaded_turn against synchronous_upload is the gain of the pre-upload.
  benchmark::RegisterBenchmark("two_page_frame", BM_TwoPageFrame)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("clear_and_present", BM_ClearAndPresent)->UseRealTime()->Unit(benchmark::kMillisecond);
  const int result = velk::bench::run_compared(
      argc, argv, {{"synchronous_upload", "bare_texture_and_mips"}, {"two_page_frame", "clear_and_present"}});
  // Released before the exit: static destructors run after Wine has ended
  // the threads these objects wait on.
  gpu() = Gpu{};
  return result;
}
