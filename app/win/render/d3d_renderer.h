// The Direct3D 11 page renderer: the device and its maker thread, the render
// state (surface, shaders, sampler, constant buffers, draw list) behind the
// portable PageRenderer, and the viewer's device-ready step. UI thread only,
// except the maker thread's device creation.
#pragma once

#include <windows.h>
#include <d3d11.h>

#include <cstdint>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/viewer/core/page_renderer.h"
#include "app/ui/viewer/pages/render_math.h"
#include "app/ui/viewer/pages/texture_uploads.h"
#include "kit/win/com_ref.h"
#include "kit/win/surface.h"

namespace velk::app {
class ViewerCore;
}

namespace velk::app::render {

using kit::win::ComRef;

// What a device maker hands to the UI thread.
struct DeviceResult {
  ComRef<ID3D11Device> device;
  ComRef<ID3D11DeviceContext> immediate;
  double time_ms = 0;  // 0 when remade after a loss
  std::string error;   // the failure's text when there is no device
  bool warp = false;   // made by WARP
};
// Hardware, else WARP; WARP alone with `software`.
DeviceResult make_d3d11_device(bool software);

// The system's text for a result code.
std::string result_text(HRESULT hr);

// The device channel: the maker's results, one taken per WM_APP+3. Once
// the receiver is closed (a restart replaced it) a push fails.
class DeviceChannel {
 public:
  // False, and the result released, when the receiver is gone.
  bool push(DeviceResult result);
  std::optional<DeviceResult> try_take();
  void close_receiver();

 private:
  std::mutex lock_;
  std::deque<DeviceResult> results_;
  bool closed_ = false;
};

// The window channel of start-up: the viewer window's handle, sent once it
// exists; closed without one when start-up ends before the window.
class WindowChannel {
 public:
  void send(HWND window);
  void close();
  // Blocks until the handle or the close; none on a close.
  std::optional<HWND> wait();

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::optional<HWND> window_;
  bool closed_ = false;
};

// The start-up maker: makes the device at once, measures the time from the
// timeline's origin (a FILETIME count), then waits for the window, sends the
// result and posts WM_APP+3. A closed window channel, or a device channel
// whose receiver is gone, releases the device and posts nothing.
struct DeviceMakerStart {
  std::shared_ptr<WindowChannel> window;
  std::shared_ptr<DeviceChannel> devices;
  uint64_t timeline_origin = 0;
  bool software = false;
};
DWORD WINAPI device_maker_thread_main(void* start);  // takes a new DeviceMakerStart
// After a loss or a switch of renderer: the same device making with
// elapsed 0, then WM_APP+3.
struct RestartMakerStart {
  std::shared_ptr<DeviceChannel> devices;
  HWND window = nullptr;
  bool software = false;
};
DWORD WINAPI restart_device_maker_thread_main(void* start);  // takes a new RestartMakerStart
// The threads' handles, for the owner to wait on; none when none could start.
HANDLE start_device_maker_thread(DeviceMakerStart start);
HANDLE start_restart_device_maker(RestartMakerStart start);

struct TileTexture {
  ComRef<ID3D11ShaderResourceView> view;
  Tile rect;
};
using TileRef = std::shared_ptr<TileTexture>;

struct DrawEntry {
  std::shared_ptr<const image::DecodedImage> image;
  std::vector<TileRef> tiles;
  bool pending = false;
  image::ColorTransformRef transform;
  std::shared_ptr<ComRef<ID3D11ShaderResourceView>> lut;
  bool linear = false;
};

// A piece placed on a page: its request, and its textures with their
// positions moved into the page at the piece's resolution.
struct PieceEntry {
  PieceItem item;
  DrawEntry drawn;  // the piece's image, tiles, transform and table
};

struct RenderSettings {
  uint32_t background = 0;
  uint8_t transparency = 0;
  std::optional<uint32_t> dpi;
};

// The uploads' seam over a device: immutable tiles on any thread, their
// mipmapped views on the thread that owns the immediate context.
class D3dTextureSeam final : public TextureSeam {
 public:
  D3dTextureSeam(ID3D11Device* device, ID3D11DeviceContext* immediate);
  Result<TextureRef, int32_t> make_tile(const Tile& tile, TextureFormat format, const uint8_t* first_pixel,
                                        uint32_t row_pitch) override;
  int32_t finish(std::vector<TextureTile>& tiles) override;
  int32_t removed_reason() override { return int32_t(device_->GetDeviceRemovedReason()); }

 private:
  ComRef<ID3D11Device> device_;
  ComRef<ID3D11DeviceContext> immediate_;
};

class D3dRenderer final : public PageRenderer {
 public:
  // The render state over a made device; the error of the first step that
  // failed (HRESULT) otherwise.
  // `surface` may be none: frames then go to the target of use_target.
  static std::unique_ptr<D3dRenderer> make(ID3D11Device* device, ID3D11DeviceContext* immediate,
                                           std::shared_ptr<kit::Surface> surface, const RenderSettings& settings,
                                           HRESULT& error);
  ~D3dRenderer() override;

  int32_t upload_pages(std::span<const std::shared_ptr<const image::DecodedImage>> images,
                       std::span<const image::ColorTransformRef> transforms, bool right_to_left) override;
  void set_view(const ViewFit& fit, Orientation orientation) override;
  void set_insets(int32_t top, int32_t bottom) override;
  void set_panel_inset(int32_t width) override;
  void set_background(uint32_t background, uint8_t transparency) override;
  void set_rectangles(std::optional<std::vector<PageRect>> rectangles) override;
  int32_t upload_pieces(std::span<const PieceItem> items) override;
  void clear_pieces() override { pieces_.clear(); }
  int32_t set_detail(const PieceItem& detail) override { return upload_pieces(std::span(&detail, 1)); }
  void clear_details() override { pieces_.clear(); }
  size_t piece_count() const { return pieces_.size(); }
  int32_t draw_frame() override;
  bool lost() const override { return lost_; }
  void mark_lost() override { lost_ = true; }
  HdrState hdr() const override;
  std::optional<uint64_t> present_count() const override;

  const std::shared_ptr<kit::Surface>& surface() const { return surface_; }
  ID3D11Device* device() const { return device_.get(); }
  // The device's removal reason as logged: "not removed" when it has none.
  std::string removal_text() const override;
  void update_output_constants(const RenderSettings& settings);
  // Without a surface: frames go into this target, in this output mode.
  void use_target(ID3D11RenderTargetView* target, uint32_t width, uint32_t height, bool hdr, float white);
  // Counted for tests: tiles made, frames drawn, tiles drawn in the last frame.
  uint64_t tiles_made() const { return tiles_made_; }
  uint32_t tiles_drawn() const { return tiles_drawn_; }
  // Counted for tests: pages the painter took from the finished uploads.
  uint64_t uploads_taken() const { return uploads_taken_; }

  // The render thread, its posts going through `notify` (WM_APP+28); started
  // again with the other plane when the output mode changes.
  bool start_render_thread(RenderNotify notify);
  void request_page_upload(const std::shared_ptr<const image::DecodedImage>& image) override;
  bool take_uploads() override;
  bool take_missed_news() override { return uploads_.take_failed_post(); }
  TextureUploads& uploads() { return uploads_; }

 private:
  D3dRenderer() = default;
  // The page's tiles: a finished upload when one is there, else made now.
  HRESULT page_tiles_now(DrawEntry& entry);
  DrawListEntry draw_list_entry(const image::DecodedImage& image) const;
  Result<std::shared_ptr<ComRef<ID3D11ShaderResourceView>>, HRESULT> make_lut_texture(const image::ColorTransform& t);
  // Tile positions are relative to image_width x image_height: a page's
  // stored size, or the whole page at a piece's resolution.
  void draw_page_tiles(const DrawEntry& entry, image::Orientation orientation, const PageRect& placement,
                       uint32_t image_width, uint32_t image_height);
  // The entry's colour table: one of the list's with the same transform, or
  // a new one; a linear entry drops its transform. A failure is returned.
  HRESULT attach_lut(DrawEntry& entry, const std::vector<DrawEntry>& sharing);
  // The rule for a result: a lost device marks the state lost.
  void check_upload_result(HRESULT hr);
  bool check_upload_result_rule(HRESULT hr) const;

  ComRef<ID3D11Device> device_;
  ComRef<ID3D11DeviceContext> immediate_;
  ComRef<ID3D11VertexShader> vertex_;
  ComRef<ID3D11PixelShader> srgb_, lut_, linear_;
  ComRef<ID3D11SamplerState> sampler_;
  ComRef<ID3D11Buffer> orient_, output_;
  std::shared_ptr<kit::Surface> surface_;
  ComRef<ID3D11RenderTargetView> target_;
  std::vector<DrawEntry> draw_list_;
  std::vector<PieceEntry> pieces_;
  std::vector<image::ColorTransformRef> transforms_;
  std::vector<const image::DecodedImage*> failed_logged_;
  std::optional<std::vector<PageRect>> rectangles_;
  RenderSettings settings_;
  ViewFit fit_;
  Orientation orientation_ = 1;
  int32_t top_inset_ = 0, bottom_inset_ = 0;
  int32_t right_inset_ = 0;  // the info panel
  bool right_to_left_ = false;
  bool hdr_ = false;
  float white_ = 1;
  float background_[3] = {0, 0, 0};
  uint32_t width_ = 0, height_ = 0;                // the target's
  uint32_t layout_width_ = 0, layout_height_ = 0;  // the window's client area
  uint32_t side_ = 16384;
  bool lost_ = false;
  std::shared_ptr<D3dTextureSeam> seam_;
  TextureUploads uploads_;
  RenderNotify notify_;
  uint64_t uploads_taken_ = 0;
  uint64_t tiles_made_ = 0;
  uint32_t tiles_drawn_ = 0;
};

// The test-only fault switch (VELKVIEW_GPU_FAULT), read once.
GpuFault* gpu_fault();

}  // namespace velk::app::render
