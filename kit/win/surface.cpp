/*
 * Holds what a window needs to draw with Direct2D into a DXGI flip-model swap chain, and switches
 * that chain between 8-bit SDR and FP16 HDR buffers. create_surface starts with SDR buffers;
 * refresh_surface_hdr, also reached through a monitor change or a new HDR permission, compares a
 * detect_hdr reading with the current state and lets apply_hdr_state rebuild the buffers. The
 * back-buffer bitmap is made on demand by surface_target and must be dropped before the buffers
 * are resized. Monitor readings are shared by the process, under a lock, until
 * forget_display_readings.
 */
#include "kit/win/surface.h"

#include <dxgi1_4.h>
#include <dxgi1_6.h>
#include <dwmapi.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "kit/core/os.h"
#include "kit/win/device_lock.h"
#include "kit/win/win_compat.h"

namespace velk::kit {

namespace {

// For calls that report success but leave the pointer null: S_OK must not travel as an error, so
// it becomes E_FAIL.
HRESULT or_fail(HRESULT hr) { return FAILED(hr) ? hr : E_FAIL; }

constexpr DXGI_FORMAT kSdrFormat = DXGI_FORMAT_B8G8R8A8_UNORM;
constexpr DXGI_FORMAT kHdrFormat = DXGI_FORMAT_R16G16B16A16_FLOAT;
// ResizeBuffers must be given the waitable flag the chain was created with, so creation and both
// resizes use this one constant.
constexpr UINT kSwapFlags = DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT;

DXGI_FORMAT format_of(bool hdr) { return hdr ? kHdrFormat : kSdrFormat; }

// ResizeBuffers fails while anything still refers to a back buffer. The bitmap and the context's
// target each hold a reference, and Direct3D may put off the final release until the flush. A
// bitmap obtained from surface_target counts too, so callers must let go of theirs before a
// resize.
void release_target(Surface& s) {
  s.target.reset();
  if (s.context) s.context->SetTarget(nullptr);
  if (s.immediate) {
    s.immediate->ClearState();
    s.immediate->Flush();
  }
}

// Carries out the steps of apply_hdr_state on a real swap chain. It borrows the Surface and lives
// for one refresh.
class SwapChainBuffers final : public SurfaceBuffers {
 public:
  explicit SwapChainBuffers(Surface& s) : s_(s) {}
  HRESULT color_space_support() override {
    // Both the question and the preparation: the interface found here is the one set_color_space
    // uses, so this must be called first.
    return s_.swap_chain->QueryInterface(__uuidof(IDXGISwapChain3), reinterpret_cast<void**>(chain3_.out()));
  }
  void drop_target() override { release_target(s_); }
  HRESULT resize_buffers(DXGI_FORMAT format) override {
    // A buffer count of 0 keeps the present number of buffers.
    return s_.swap_chain->ResizeBuffers(0, s_.width, s_.height, format, kSwapFlags);
  }
  HRESULT set_color_space(DXGI_COLOR_SPACE_TYPE space) override {
    return chain3_ ? chain3_->SetColorSpace1(space) : E_NOINTERFACE;
  }

 private:
  Surface& s_;
  ComRef<IDXGISwapChain3> chain3_;
};

}  // namespace

// The references to the back buffer go before the swap chain, and the flush comes after it,
// because Direct3D may delay destruction until then and a window can have only one flip-model
// chain at a time. Each member is checked, so a half-built Surface from a failed create_surface
// can be destroyed too.
Surface::~Surface() {
  target.reset();
  if (context) context->SetTarget(nullptr);
  swap_chain.reset();
  if (immediate) {
    immediate->ClearState();
    immediate->Flush();
  }
  if (frame_latency) CloseHandle(frame_latency);
}

// Returns true when hdr was updated, false when there was nothing to do. On an error hdr keeps its
// old value, so it goes on describing the state before the attempt.
Result<bool, HRESULT> apply_hdr_state(SurfaceBuffers& buffers, HdrInfo& hdr, const HdrInfo& detected) {
  switch (hdr_change(hdr, detected)) {
    case HdrChange::None:
      return false;
    // The buffers fit already; only the values drawing works with have changed.
    case HdrChange::Numbers:
      hdr = detected;
      return true;
    case HdrChange::Switch:
      break;
  }
  const bool on = detected.on;
  // Ask first: FP16 buffers under an sRGB colour space show blank frames.
  const HRESULT support = buffers.color_space_support();
  // Only switching on depends on the colour space. Switching off goes ahead without the interface
  // and changes just the format.
  if (on && FAILED(support)) return Err(support);
  buffers.drop_target();
  HRESULT hr = buffers.resize_buffers(format_of(on));
  if (FAILED(hr)) return Err(hr);
  if (SUCCEEDED(support)) {
    hr = buffers.set_color_space(on ? DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709 : DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709);
    if (FAILED(hr)) {
      // Goes back to the format hdr still describes. The caller gets the colour space error,
      // whatever this resize returns.
      buffers.resize_buffers(format_of(hdr.on));
      return Err(hr);
    }
  }
  hdr = detected;
  return true;
}

// Limits the queue to one frame. The returned handle belongs to the caller and ends up in Surface,
// which closes it. Without IDXGISwapChain2 the limit is set on the device instead and null is
// returned, so there is nothing to wait on.
HANDLE frame_latency(IDXGISwapChain1* swap_chain, IDXGIDevice* device) {
  ComRef<IDXGISwapChain2> chain2;
  if (SUCCEEDED(swap_chain->QueryInterface(__uuidof(IDXGISwapChain2), reinterpret_cast<void**>(chain2.out()))) &&
      chain2) {
    chain2->SetMaximumFrameLatency(1);
    return chain2->GetFrameLatencyWaitableObject();
  }
  ComRef<IDXGIDevice1> device1;
  if (SUCCEEDED(device->QueryInterface(__uuidof(IDXGIDevice1), reinterpret_cast<void**>(device1.out()))) && device1)
    device1->SetMaximumFrameLatency(1);
  return nullptr;
}

bool swap_chain_composed() {
  BOOL on = FALSE;
  return SUCCEEDED(DwmIsCompositionEnabled(&on)) && on;
}

Result<std::shared_ptr<Surface>, HRESULT> create_surface(DrawCache& cache, ID3D11Device* device, HWND window,
                                                         bool hdr_allowed, uint32_t text_antialias) {
  RECT client{};
  GetClientRect(window, &client);
  // A minimised window has an empty client area; the buffers are then 1 x 1.
  const uint32_t width = client.right - client.left > 0 ? client.right - client.left : 1;
  const uint32_t height = client.bottom - client.top > 0 ? client.bottom - client.top : 1;

  ComRef<IDXGIDevice> dxgi_device;
  HRESULT hr = device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(dxgi_device.out()));
  if (FAILED(hr) || !dxgi_device) return Err(or_fail(hr));
  ComRef<IDXGIAdapter> adapter;
  hr = dxgi_device->GetAdapter(adapter.out());
  if (FAILED(hr) || !adapter) return Err(or_fail(hr));
  // The swap chain has to come from the factory behind the device's own adapter, hence the walk
  // from device to adapter to factory.
  ComRef<IDXGIFactory2> factory;
  hr = adapter->GetParent(__uuidof(IDXGIFactory2), reinterpret_cast<void**>(factory.out()));
  if (FAILED(hr) || !factory) return Err(or_fail(hr));

  DXGI_SWAP_CHAIN_DESC1 desc{};
  desc.Width = width;
  desc.Height = height;
  desc.Format = kSdrFormat;
  desc.SampleDesc = {1, 0};
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  // The flip model needs at least two buffers and no multisampling.
  desc.BufferCount = 2;
  desc.Scaling = DXGI_SCALING_NONE;
  desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
  desc.AlphaMode = DXGI_ALPHA_MODE_IGNORE;
  desc.Flags = kSwapFlags;
  auto surface = std::make_shared<Surface>();
  hr = factory->CreateSwapChainForHwnd(device, window, &desc, nullptr, nullptr, surface->swap_chain.out());
  if (FAILED(hr) || !surface->swap_chain) return Err(or_fail(hr));
  // Keeps DXGI from switching to full screen by itself on Alt+Enter.
  factory->MakeWindowAssociation(window, DXGI_MWA_NO_ALT_ENTER);
  surface->frame_latency = frame_latency(surface->swap_chain.get(), dxgi_device.get());

  {
    // The lock covers only the Direct2D device and context creation and is given up at the end of
    // this block.
    std::lock_guard guard(device_creation_lock());
    ComRef<ID2D1Factory1> factory1;
    hr = cache.d2d_factory()->QueryInterface(__uuidof(ID2D1Factory1), reinterpret_cast<void**>(factory1.out()));
    if (FAILED(hr) || !factory1) return Err(or_fail(hr));
    ComRef<ID2D1Device> d2d_device;
    hr = factory1->CreateDevice(dxgi_device.get(), d2d_device.out());
    if (FAILED(hr) || !d2d_device) return Err(or_fail(hr));
    hr = d2d_device->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, surface->context.out());
    if (FAILED(hr) || !surface->context) return Err(or_fail(hr));
  }
  surface->context->SetTextAntialiasMode(static_cast<D2D1_TEXT_ANTIALIAS_MODE>(text_antialias));
  device->GetImmediateContext(surface->immediate.out());
  if (!surface->immediate) return Err(E_FAIL);
  // The caller's pointer is borrowed and reset takes over a reference, so one is added for the
  // surface to own.
  device->AddRef();
  surface->device.reset(device);
  surface->window = window;
  surface->monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
  surface->width = width;
  surface->height = height;
  surface->hdr_allowed = hdr_allowed;
  return surface;
}

HRESULT resize_surface(Surface& s, uint32_t width, uint32_t height) {
  if (width == s.width && height == s.height) return S_OK;
  release_target(s);
  const HRESULT hr = s.swap_chain->ResizeBuffers(0, width, height, format_of(s.hdr.on), kSwapFlags);
  if (FAILED(hr)) return hr;
  // Recorded only after success: after a failure the same size still differs from the stored one,
  // so the next call tries again instead of returning at the top.
  s.width = width;
  s.height = height;
  return S_OK;
}

Result<ComRef<ID2D1Bitmap1>, HRESULT> surface_target(Surface& s) {
  // Empty at first and after each release_target; the next caller then wraps the current back
  // buffer.
  if (!s.target) {
    ComRef<IDXGISurface> buffer;
    HRESULT hr = s.swap_chain->GetBuffer(0, __uuidof(IDXGISurface), reinterpret_cast<void**>(buffer.out()));
    if (FAILED(hr) || !buffer) return Err(or_fail(hr));
    D2D1_BITMAP_PROPERTIES1 props{};
    // Has to match the format the buffers have now, which follows s.hdr.on.
    props.pixelFormat = {format_of(s.hdr.on), D2D1_ALPHA_MODE_IGNORE};
    // At 96 DPI one DIP is one pixel, so scaling is left to the drawing transform.
    props.dpiX = props.dpiY = 96;
    // A swap chain buffer can be drawn into but not used as a source, and Direct2D requires the
    // bitmap to say so.
    props.bitmapOptions = static_cast<D2D1_BITMAP_OPTIONS>(D2D1_BITMAP_OPTIONS_TARGET | D2D1_BITMAP_OPTIONS_CANNOT_DRAW);
    hr = s.context->CreateBitmapFromDxgiSurface(buffer.get(), &props, s.target.out());
    if (FAILED(hr) || !s.target) return Err(or_fail(hr));
  }
  // The surface keeps its own reference; the added one goes to the caller with the returned
  // ComRef.
  s.target->AddRef();
  return ComRef<ID2D1Bitmap1>(s.target.get());
}

Result<bool, HRESULT> refresh_surface_hdr(Surface& s) {
  s.monitor = MonitorFromWindow(s.window, MONITOR_DEFAULTTONEAREST);
  // When HDR is not allowed the monitor is not asked, and the default reading takes the surface
  // back to SDR by the same route.
  const HdrInfo detected = s.hdr_allowed ? detect_hdr(s.monitor) : HdrInfo{};
  SwapChainBuffers buffers(s);
  return apply_hdr_state(buffers, s.hdr, detected);
}

Result<bool, HRESULT> surface_monitor_changed(Surface& s) {
  // Only a move to a different monitor counts; a changed setting on the same one has to come
  // through refresh_surface_hdr.
  if (MonitorFromWindow(s.window, MONITOR_DEFAULTTONEAREST) == s.monitor) return false;
  return refresh_surface_hdr(s);
}

Result<bool, HRESULT> set_surface_hdr_allowed(Surface* s, bool allowed) {
  // Without a surface the permission is not stored anywhere.
  if (!s) return false;
  s->hdr_allowed = allowed;
  return refresh_surface_hdr(*s);
}

uint32_t surface_last_present_count(Surface& s) {
  UINT count = 0;
  return SUCCEEDED(s.swap_chain->GetLastPresentCount(&count)) ? count : 0;
}

namespace {

struct DisplayReadings {
  std::mutex lock;
  std::vector<std::pair<HMONITOR, HdrInfo>> by_monitor;
  uint64_t generation = 0;  // counts the forgets: a reading made across one is not kept
};

DisplayReadings& display_readings() {
  static DisplayReadings readings;
  return readings;
}

// An empty result stands for an SDR monitor, an unknown one and a failed query alike. The factory
// is made anew each time because an existing one keeps the list of adapters it saw when it was
// created.
HdrInfo read_hdr(HMONITOR monitor) {
  ComRef<IDXGIFactory1> factory;
  if (FAILED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(factory.out()))) || !factory)
    return {};
  for (UINT a = 0;; ++a) {
    ComRef<IDXGIAdapter1> adapter;
    if (FAILED(factory->EnumAdapters1(a, adapter.out())) || !adapter) break;
    for (UINT o = 0;; ++o) {
      ComRef<IDXGIOutput> output;
      if (FAILED(adapter->EnumOutputs(o, output.out())) || !output) break;
      DXGI_OUTPUT_DESC desc{};
      if (FAILED(output->GetDesc(&desc)) || desc.Monitor != monitor) continue;
      ComRef<IDXGIOutput6> output6;
      if (FAILED(output->QueryInterface(__uuidof(IDXGIOutput6), reinterpret_cast<void**>(output6.out()))) ||
          !output6)
        return {};
      DXGI_OUTPUT_DESC1 desc1{};
      if (FAILED(output6->GetDesc1(&desc1))) return {};
      if (desc1.ColorSpace != DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020) return {};
      // The white scale and peak given here stay when the system reports no white level or no
      // positive maximum luminance.
      HdrInfo info{true, 2.5, 1000};
      if (auto white = sdr_white_level(desc1.DeviceName)) info.white_scale = *white;
      if (desc1.MaxLuminance > 0) info.peak = desc1.MaxLuminance;
      return info;
    }
  }
  return {};
}

}  // namespace

HdrInfo detect_hdr(HMONITOR monitor) {
  // The environment variable wins over the monitor and bypasses the stored readings in both
  // directions.
  if (auto forced = os::environment_variable("VELKKIT_HDR")) return hdr_override(*forced);
  DisplayReadings& readings = display_readings();
  uint64_t generation = 0;
  {
    std::lock_guard guard(readings.lock);
    for (const auto& [known, info] : readings.by_monitor)
      if (known == monitor) return info;
    // The lock is not held during the slow query, so the generation shows whether a forget came in
    // between: a reading begun at 4 and finished at 5 is returned but not stored.
    generation = readings.generation;
  }
  const HdrInfo info = read_hdr(monitor);
  std::lock_guard guard(readings.lock);
  if (readings.generation == generation) readings.by_monitor.emplace_back(monitor, info);
  return info;
}

void forget_display_readings() {
  DisplayReadings& readings = display_readings();
  std::lock_guard guard(readings.lock);
  readings.by_monitor.clear();
  ++readings.generation;
}

std::optional<double> sdr_white_level(const WCHAR* device_name) {
  UINT32 path_count = 0, mode_count = 0;
  if (GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &path_count, &mode_count) != ERROR_SUCCESS) return {};
  std::vector<DISPLAYCONFIG_PATH_INFO> paths(path_count);
  std::vector<DISPLAYCONFIG_MODE_INFO> modes(mode_count);
  // Writes back how many entries it filled, and the loop uses that count. If the displays change
  // between the two calls this can fail, and the answer is none.
  if (QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &path_count, paths.data(), &mode_count, modes.data(), nullptr) !=
      ERROR_SUCCESS)
    return {};
  for (UINT32 i = 0; i < path_count; ++i) {
    DISPLAYCONFIG_SOURCE_DEVICE_NAME source{};
    source.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME;
    source.header.size = sizeof source;
    source.header.adapterId = paths[i].sourceInfo.adapterId;
    source.header.id = paths[i].sourceInfo.id;
    if (DisplayConfigGetDeviceInfo(&source.header) != ERROR_SUCCESS) continue;
    // Compares the whole array, including what follows the terminator, so device_name must point
    // to as many characters as viewGdiDeviceName has, as the name in DXGI_OUTPUT_DESC1 does.
    if (std::memcmp(source.viewGdiDeviceName, device_name, sizeof source.viewGdiDeviceName) != 0) continue;
    DISPLAYCONFIG_SDR_WHITE_LEVEL white{};
    white.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SDR_WHITE_LEVEL;
    white.header.size = sizeof white;
    // The name belongs to the source, but the white level is a property of the target on the same
    // path.
    white.header.adapterId = paths[i].targetInfo.adapterId;
    white.header.id = paths[i].targetInfo.id;
    if (DisplayConfigGetDeviceInfo(&white.header) != ERROR_SUCCESS) return {};
    return white_scale_of_level(white.SDRWhiteLevel);
  }
  return {};
}

std::optional<AccentColors> read_accent_colors() {
  auto read = [](const WCHAR* name) -> std::optional<DWORD> {
    DWORD value = 0, size = sizeof value;
    // A value of another registry type fails here and counts as missing.
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\DWM", name, RRF_RT_REG_DWORD, nullptr,
                     &value, &size) != ERROR_SUCCESS)
      return std::nullopt;
    return value;
  };
  const auto prevalence = read(L"ColorPrevalence");
  const auto accent = read(L"AccentColor");
  // Colours are given only when ColorPrevalence is exactly 1 and an accent exists; a missing
  // inactive colour merely leaves that member empty.
  if (!prevalence || *prevalence != 1 || !accent) return std::nullopt;
  AccentColors out{accent_rgb(*accent), std::nullopt};
  if (auto inactive = read(L"AccentColorInactive")) out.inactive = accent_rgb(*inactive);
  return out;
}

}  // namespace velk::kit
