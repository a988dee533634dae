// A window's flip-model swap chain with its Direct2D device context and its
// HDR state: 8-bit sRGB, or 16-bit float scRGB while the display is in HDR.
// Shared between the window's cell and whoever paints; UI thread only.
#pragma once

#include <windows.h>
#include <d2d1_1.h>
#include <d3d11.h>
#include <dxgi1_2.h>

#include <memory>
#include <optional>

#include "kit/core/result.h"
#include "kit/win/com_ref.h"
#include "kit/win/draw_cache.h"
#include "kit/win/logic/hdr_state.h"

namespace velk::kit {

struct Surface {
  Surface() = default;
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
  ~Surface();

  ComRef<ID3D11Device> device;
  ComRef<ID3D11DeviceContext> immediate;
  ComRef<IDXGISwapChain1> swap_chain;
  ComRef<ID2D1DeviceContext> context;
  HWND window = nullptr;
  HANDLE frame_latency = nullptr;  // none where the swap chain has no waitable object
  HdrInfo hdr{};
  uint32_t width = 0;
  uint32_t height = 0;
  HMONITOR monitor = nullptr;
  ComRef<ID2D1Bitmap1> target;  // on the current back buffer
  bool hdr_allowed = false;
};

// The buffer operations an HDR switch makes; the real swap chain, or a fake
// in tests.
class SurfaceBuffers {
 public:
  virtual ~SurfaceBuffers() = default;
  // S_OK when the swap chain can take a colour space (IDXGISwapChain3).
  virtual HRESULT color_space_support() = 0;
  virtual void drop_target() = 0;
  virtual HRESULT resize_buffers(DXGI_FORMAT format) = 0;
  virtual HRESULT set_color_space(DXGI_COLOR_SPACE_TYPE space) = 0;
};

// Moves `hdr` to `detected`: numbers only, nothing, or a format switch that
// asks for colour-space support before touching a buffer and puts the old
// format back when the colour space is refused. True when the state changed;
// on an error the state is unchanged.
Result<bool, HRESULT> apply_hdr_state(SurfaceBuffers& buffers, HdrInfo& hdr, const HdrInfo& detected);

// Waitable frame latency of one frame: the swap chain's own object where it
// has one (IDXGISwapChain2); else the device's maximum latency set to 1 and
// no handle.
HANDLE frame_latency(IDXGISwapChain1* swap_chain, IDXGIDevice* device);

// True where the desktop composes a swap chain's frames over the window's own
// GDI picture (DWM); false where both go into the window itself (no
// composition, as under Wine): a GDI fill there paints over the frame.
bool swap_chain_composed();

Result<std::shared_ptr<Surface>, HRESULT> create_surface(DrawCache& cache, ID3D11Device* device, HWND window,
                                                         bool hdr_allowed, uint32_t text_antialias);
HRESULT resize_surface(Surface& surface, uint32_t width, uint32_t height);
Result<ComRef<ID2D1Bitmap1>, HRESULT> surface_target(Surface& surface);
Result<bool, HRESULT> refresh_surface_hdr(Surface& surface);
Result<bool, HRESULT> surface_monitor_changed(Surface& surface);
Result<bool, HRESULT> set_surface_hdr_allowed(Surface* surface, bool allowed);
uint32_t surface_last_present_count(Surface& surface);

// The monitor's HDR state as DXGI reports it. Each enumeration of DXGI's
// outputs is slow (about 0.2 s under Wine), so a reading is kept per monitor
// until forget_display_readings(), which every display change calls.
HdrInfo detect_hdr(HMONITOR monitor);
void forget_display_readings();
std::optional<double> sdr_white_level(const WCHAR* device_name);

struct AccentColors {
  uint32_t accent = 0;
  std::optional<uint32_t> inactive;
};
std::optional<AccentColors> read_accent_colors();

}  // namespace velk::kit
