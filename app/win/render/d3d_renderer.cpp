/*
 * Draws the viewer's pages with Direct3D 11, from making the device to each frame. A maker thread
 * creates the device and passes it through a DeviceChannel, and a posted message tells the window
 * to fetch it. The renderer then keeps a draw list of pages and, over them, sharper pieces, each a
 * set of textured tiles; uploads finished ahead are taken when they fit, else the tiles are made
 * on the spot. draw_frame lays out and draws the list, and follows a change of the surface's HDR
 * state. A lost device is noted in lost_ or returned as an error code.
 */
#include "app/win/render/d3d_renderer.h"

#include <dxgi1_2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/core/base/app_log.h"
#include "app/core/process/startup_timeline.h"
#include "app/core/process/viewer_messages.h"
#include "app/win/render/shaders.h"
#include "image/orientation.h"
#include "kit/core/os.h"
#include "kit/core/utf.h"
#include "kit/win/d2d_painter.h"
#include "kit/win/logic/hdr_color.h"

namespace velk::app::render {

namespace {

// For calls that report success but deliver no object: the caller still gets a failure code.
HRESULT or_fail(HRESULT hr) { return FAILED(hr) ? hr : E_FAIL; }

// ComRef takes over the reference it is given, so a borrowed pointer needs one added first. Null
// stays null.
template <class T>
ComRef<T> share(T* p) {
  if (p) p->AddRef();
  return ComRef<T>(p);
}

// A fault of the switch in place of the call's own result.
HRESULT faulted(std::string_view op, HRESULT hr) {
  // The real call has already run when this is reached, so its object may exist beside a failure
  // code; callers therefore test the code and not just the pointer.
  if (GpuFault* f = gpu_fault())
    if (const int32_t code = f->take(op)) return HRESULT(code);
  return hr;
}

}  // namespace

// The setting is read and parsed once, on the first call; the static then keeps the same fault
// object for the whole process, and null means no fault was asked for.
GpuFault* gpu_fault() {
  static std::optional<GpuFault> fault = [] {
    const auto text = os::environment_variable("VELKVIEW_GPU_FAULT");
    return text ? parse_gpu_fault(*text) : std::nullopt;
  }();
  return fault ? &*fault : nullptr;
}

// Gives the system's message with the code behind it, as in "message (0x887A0005)", or the code
// alone where the system has no text for it.
std::string result_text(HRESULT hr) {
  WCHAR buffer[512];
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, DWORD(hr), 0,
                                 buffer, 512, nullptr);
  std::u16string text(reinterpret_cast<const char16_t*>(buffer), n);
  while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' ')) text.pop_back();
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", unsigned(hr));
  return text.empty() ? std::string(code) : velk::utf16_to_utf8(text) + " (" + code + ")";
}

// Returns either a device with its immediate context or an error text. The software choice is a
// setting of the kit, so it has to be made before the device is created.
DeviceResult make_d3d11_device(bool software) {
  DeviceResult out;
  if (const HRESULT forced = faulted("device", S_OK); FAILED(forced)) {
    out.error = result_text(forced);
    return out;
  }
  kit::set_software_rendering(software);
  auto device = kit::create_d3d_device();
  if (!device) {
    out.error = result_text(device.error());
    return out;
  }
  out.device = std::move(*device);
  out.warp = kit::d3d_device_is_warp(out.device.get());
  out.device->GetImmediateContext(out.immediate.out());
  // A device without its context is dropped, so that a receiver need not handle half a result.
  if (!out.immediate) {
    out.device.reset();
    out.error = result_text(E_FAIL);
  }
  return out;
}

// False tells the maker thread that nobody will fetch the device, and it then posts no message.
bool DeviceChannel::push(DeviceResult result) {
  std::lock_guard guard(lock_);
  if (closed_) return false;  // `result` releases the device here
  results_.push_back(std::move(result));
  return true;
}

std::optional<DeviceResult> DeviceChannel::try_take() {
  std::lock_guard guard(lock_);
  if (results_.empty()) return std::nullopt;
  DeviceResult r = std::move(results_.front());
  results_.pop_front();
  return r;
}

void DeviceChannel::close_receiver() {
  // Declared before the guard and so destroyed after it: the devices are released once the lock is
  // free again.
  std::deque<DeviceResult> dropped;
  std::lock_guard guard(lock_);
  closed_ = true;
  dropped.swap(results_);
}

// The first window wins; later ones, and any after close, are ignored.
void WindowChannel::send(HWND window) {
  {
    std::lock_guard guard(lock_);
    if (closed_ || window_) return;
    window_ = window;
  }
  ready_.notify_all();
}

void WindowChannel::close() {
  {
    std::lock_guard guard(lock_);
    closed_ = true;
  }
  ready_.notify_all();
}

// Blocks until a window was sent or the channel closed. The condition is tested before sleeping,
// so a send that came earlier is not missed, and a window sent before the close is still returned.
std::optional<HWND> WindowChannel::wait() {
  std::unique_lock guard(lock_);
  ready_.wait(guard, [&] { return closed_ || window_.has_value(); });
  return window_;
}

namespace {

// Joins the two 32-bit halves into one count of 100 ns steps.
uint64_t precise_filetime() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  return (uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

}  // namespace

// The device is made before the thread waits for the window, so both can be prepared side by side,
// and the time is taken before that wait. The message is posted only after the push, so whoever
// gets it finds the result in the channel.
DWORD WINAPI device_maker_thread_main(void* raw) {
  std::unique_ptr<DeviceMakerStart> start(static_cast<DeviceMakerStart*>(raw));
  DeviceResult result = make_d3d11_device(start->software);
  result.time_ms = timeline_ms(start->timeline_origin, precise_filetime());
  const std::optional<HWND> window = start->window->wait();
  if (!window) return 0;  // start-up ended without a window: `result` goes
  if (!start->devices->push(std::move(result))) return 0;
  PostMessageW(*window, kMsgDeviceReady, 0, 0);
  return 0;
}

// The same work for a viewer that already has its window: nothing to wait for, and no start-up
// time to report.
DWORD WINAPI restart_device_maker_thread_main(void* raw) {
  std::unique_ptr<RestartMakerStart> start(static_cast<RestartMakerStart*>(raw));
  DeviceResult result = make_d3d11_device(start->software);
  result.time_ms = 0;
  if (!start->devices->push(std::move(result))) return 0;
  PostMessageW(start->window, kMsgDeviceReady, 0, 0);
  return 0;
}

// The start data moves to the heap because the thread outlives this call. The thread frees it; if
// no thread could be made, it is freed here. The returned handle belongs to the caller and is null
// on failure.
HANDLE start_device_maker_thread(DeviceMakerStart start) {
  auto* owned = new DeviceMakerStart(std::move(start));
  HANDLE thread = CreateThread(nullptr, 0, device_maker_thread_main, owned, 0, nullptr);
  if (!thread) delete owned;
  return thread;
}

HANDLE start_restart_device_maker(RestartMakerStart start) {
  auto* owned = new RestartMakerStart(std::move(start));
  HANDLE thread = CreateThread(nullptr, 0, restart_device_maker_thread_main, owned, 0, nullptr);
  if (!thread) delete owned;
  return thread;
}

// Each step runs only if the ones before succeeded, so hr ends up with the first failure, which
// goes to error together with a null result.
std::unique_ptr<D3dRenderer> D3dRenderer::make(ID3D11Device* device, ID3D11DeviceContext* immediate,
                                               std::shared_ptr<kit::Surface> surface, const RenderSettings& settings,
                                               HRESULT& error) {
  std::unique_ptr<D3dRenderer> r(new D3dRenderer());
  r->device_ = share(device);
  r->immediate_ = share(immediate);
  r->surface_ = std::move(surface);
  r->side_ = max_tile_side(uint32_t(device->GetFeatureLevel()));
  r->seam_ = std::make_shared<D3dTextureSeam>(device, immediate);
  // Without a surface the renderer starts in SDR with a white scale of 1; use_target can change
  // both.
  r->hdr_ = r->surface_ && r->surface_->hdr.on;
  r->white_ = r->hdr_ ? float(r->surface_->hdr.white_scale) : 1.0f;
  HRESULT hr = faulted("shaders", device->CreateVertexShader(shaders::vertex, sizeof shaders::vertex, nullptr,
                                                              r->vertex_.out()));
  if (SUCCEEDED(hr)) hr = device->CreatePixelShader(shaders::srgb, sizeof shaders::srgb, nullptr, r->srgb_.out());
  if (SUCCEEDED(hr)) hr = device->CreatePixelShader(shaders::lut, sizeof shaders::lut, nullptr, r->lut_.out());
  if (SUCCEEDED(hr)) hr = device->CreatePixelShader(shaders::linear, sizeof shaders::linear, nullptr, r->linear_.out());
  if (SUCCEEDED(hr)) {
    D3D11_SAMPLER_DESC s{};
    s.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    s.AddressU = s.AddressV = s.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    s.MaxAnisotropy = 1;
    s.ComparisonFunc = D3D11_COMPARISON_NEVER;
    s.MaxLOD = D3D11_FLOAT32_MAX;
    hr = device->CreateSamplerState(&s, r->sampler_.out());
  }
  D3D11_BUFFER_DESC b{};
  // Three rows of 16 bytes, as constant buffers must be a multiple of 16. Both buffers share this
  // description, so Direct3D reads 48 bytes from the block each time one is filled.
  b.ByteWidth = 48;
  b.Usage = D3D11_USAGE_DEFAULT;
  b.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
  if (SUCCEEDED(hr)) hr = device->CreateBuffer(&b, nullptr, r->orient_.out());
  if (SUCCEEDED(hr)) {
    r->settings_ = settings;
    const OutputBlock block = output_block(r->hdr_, r->white_, settings.background,
                                           transparency_fill(settings.transparency, settings.background, settings.dpi));
    D3D11_SUBRESOURCE_DATA data{&block, 0, 0};
    hr = device->CreateBuffer(&b, &data, r->output_.out());
  }
  if (FAILED(hr)) {
    error = hr;
    return nullptr;
  }
  // The output buffer already holds these values; this call is needed for background_, which the
  // clear in draw_frame uses.
  r->update_output_constants(settings);
  error = S_OK;
  return r;
}

// Direct3D 11 puts off destroying objects that are still bound or queued. Unbinding everything and
// flushing lets the window's buffers go now, so that a new swap chain can take the window.
D3dRenderer::~D3dRenderer() {
  if (immediate_) {
    immediate_->OMSetRenderTargets(0, nullptr, nullptr);
    immediate_->ClearState();
    immediate_->Flush();
  }
}

// Splits the 0xRRGGBB background into parts from 0 to 1: 0x336699 gives 0.2, 0.4 and 0.6. It must
// run after every change of hdr_, white_ or the settings, or the shaders go on with the old
// values.
void D3dRenderer::update_output_constants(const RenderSettings& settings) {
  settings_ = settings;
  const uint32_t bg = settings.background;
  background_[0] = float((bg >> 16) & 0xFF) / 255.0f;
  background_[1] = float((bg >> 8) & 0xFF) / 255.0f;
  background_[2] = float(bg & 0xFF) / 255.0f;
  const OutputBlock block =
      output_block(hdr_, white_, bg, transparency_fill(settings.transparency, bg, settings.dpi));
  immediate_->UpdateSubresource(output_.get(), 0, nullptr, &block, 0, 0);
}

void D3dRenderer::set_background(uint32_t background, uint8_t transparency) {
  RenderSettings settings = settings_;
  settings.background = background;
  settings.transparency = transparency;
  update_output_constants(settings);
}

// For drawing into a texture instead of a window; with a surface, draw_frame replaces the target
// by the back buffer. The white scale counts only in HDR.
void D3dRenderer::use_target(ID3D11RenderTargetView* target, uint32_t width, uint32_t height, bool hdr, float white) {
  target_ = share(target);
  width_ = width;
  height_ = height;
  hdr_ = hdr;
  white_ = hdr ? white : 1.0f;
  update_output_constants(settings_);
}

HdrState D3dRenderer::hdr() const {
  HdrState s;
  s.on = hdr_;
  s.white_scale = white_;
  return s;
}

std::optional<uint64_t> D3dRenderer::present_count() const {
  if (!surface_ || !surface_->swap_chain) return std::nullopt;
  // None where the swap chain does not count its presents.
  UINT count = 0;
  if (FAILED(surface_->swap_chain->GetLastPresentCount(&count))) return std::nullopt;
  return count;
}

std::string D3dRenderer::removal_text() const {
  const HRESULT reason = device_->GetDeviceRemovedReason();
  return reason == S_OK ? std::string("not removed") : result_text(reason);
}

void D3dRenderer::check_upload_result(HRESULT hr) {
  if (check_upload_result_rule(hr)) lost_ = true;
}

// The removal reason is passed as a function, so the rule can ask the device when it needs to.
bool D3dRenderer::check_upload_result_rule(HRESULT hr) const {
  return render::check_upload_result(int32_t(hr), [&] { return int32_t(device_->GetDeviceRemovedReason()); }) ==
         UploadVerdict::Lost;
}

// A COM object as a texture reference of its own.
TextureRef texture_ref(IUnknown* object) {
  // The reference added here is the one the deleter releases, so the caller may drop its own.
  object->AddRef();
  return TextureRef(object, [](void* p) { static_cast<IUnknown*>(p)->Release(); });
}

D3dTextureSeam::D3dTextureSeam(ID3D11Device* device, ID3D11DeviceContext* immediate)
    : device_(share(device)), immediate_(share(immediate)) {}

// Puts the pixels in at creation and uses the device alone. Device calls may come from any thread,
// while the immediate context that finish needs may be used by only one at a time.
Result<TextureRef, int32_t> D3dTextureSeam::make_tile(const Tile& tile, TextureFormat format,
                                                      const uint8_t* first_pixel, uint32_t row_pitch) {
  D3D11_TEXTURE2D_DESC d{};
  d.Width = tile.width;
  d.Height = tile.height;
  d.MipLevels = 1;
  d.ArraySize = 1;
  d.Format = format == TextureFormat::Rgba16Float ? DXGI_FORMAT_R16G16B16A16_FLOAT : DXGI_FORMAT_B8G8R8A8_UNORM;
  d.SampleDesc = {1, 0};
  d.Usage = D3D11_USAGE_IMMUTABLE;
  d.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  const D3D11_SUBRESOURCE_DATA data{first_pixel, row_pitch, 0};
  ComRef<ID3D11Texture2D> texture;
  const HRESULT hr = faulted("upload", device_->CreateTexture2D(&d, &data, texture.out()));
  if (FAILED(hr) || !texture) return Err(int32_t(or_fail(hr)));
  return texture_ref(texture.get());
}

// Each immutable texture becomes the view of a mipmapped copy.
int32_t D3dTextureSeam::finish(std::vector<TextureTile>& tiles) {
  for (TextureTile& tile : tiles) {
    auto* immutable = static_cast<ID3D11Texture2D*>(tile.texture.get());
    D3D11_TEXTURE2D_DESC d{};
    immutable->GetDesc(&d);
    // Zero asks for the full chain down to 1 x 1: a 1024 x 512 tile gets 11 levels. Generating
    // them needs default usage and both bind flags, which an immutable texture cannot have.
    d.MipLevels = 0;
    d.Usage = D3D11_USAGE_DEFAULT;
    d.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    d.MiscFlags = D3D11_RESOURCE_MISC_GENERATE_MIPS;
    ComRef<ID3D11Texture2D> mipped;
    HRESULT hr = faulted("finish", device_->CreateTexture2D(&d, nullptr, mipped.out()));
    // Leaves the list mixed, with views in the tiles done so far and plain textures in the rest,
    // so after an error the caller must not draw from it.
    if (FAILED(hr) || !mipped) return int32_t(or_fail(hr));
    immediate_->CopySubresourceRegion(mipped.get(), 0, 0, 0, 0, immutable, 0, nullptr);
    // The source goes before the next tile is copied, and the flush hands the queued copy to the
    // GPU, so a large page does not hold two sets of textures for long.
    tile.texture.reset();
    immediate_->Flush();
    ComRef<ID3D11ShaderResourceView> view;
    hr = device_->CreateShaderResourceView(mipped.get(), nullptr, view.out());
    if (FAILED(hr) || !view) return int32_t(or_fail(hr));
    immediate_->GenerateMips(view.get());
    // From here on the reference is a shader resource view and no longer a texture, which
    // page_tiles_now counts on in its cast. The view keeps the mipped texture alive.
    tile.texture = texture_ref(view.get());
  }
  return 0;
}

// The notify function is kept because a switch of HDR in draw_frame starts the uploads again with
// it.
bool D3dRenderer::start_render_thread(RenderNotify notify) {
  notify_ = std::move(notify);
  return uploads_.start(seam_, notify_, hdr_);
}

// An entry that has no tiles and is not pending, such as a page whose upload failed, counts as
// absent, and the search goes on to a later entry with the same image.
DrawListEntry D3dRenderer::draw_list_entry(const image::DecodedImage& image) const {
  for (const DrawEntry& e : draw_list_) {
    if (e.image.get() != &image) continue;
    if (!e.tiles.empty() && !e.pending) return DrawListEntry::Textured;
    if (e.pending) return DrawListEntry::Waiting;
  }
  return DrawListEntry::None;
}

namespace {

// Test-only: VELKVIEW_NO_PREUPLOAD set leaves every page to the painter's
// upload, so a benchmark can time a turn without the pre-upload beside one with it.
bool preupload_off() {
  static const bool off = os::environment_variable("VELKVIEW_NO_PREUPLOAD").has_value();
  return off;
}

}  // namespace

void D3dRenderer::request_page_upload(const std::shared_ptr<const image::DecodedImage>& image) {
  if (preupload_off()) return;
  uploads_.request_page_upload(image, [this](const image::DecodedImage& i) { return draw_list_entry(i); });
}

// The result tells whether a page that was waited for is among the replies; a lost device shows
// only in lost_.
bool D3dRenderer::take_uploads() {
  const TextureUploads::Done done =
      uploads_.take_replies(*seam_, [this](const image::DecodedImage& i) { return draw_list_entry(i); });
  if (done.lost) lost_ = true;
  return done.awaited;
}

// Fills an entry with tiles, from a finished upload when there is one and otherwise by uploading
// here, which holds up the caller.
HRESULT D3dRenderer::page_tiles_now(DrawEntry& entry) {
  std::optional<UploadedImage> ready = uploads_.take_finished(*entry.image);
  // An upload fits only if it was made from the plane wanted now: the half-float one when HDR is
  // on and the image has it, else the ordinary one. One made before an HDR switch is thrown away
  // and redone.
  if (ready && ready->hdr_plane != uint8_t(hdr_ && entry.image->half_plane ? 1 : 0)) ready.reset();
  if (ready) {
    ++uploads_taken_;
  } else {
    int32_t failure = 0;
    ready = make_upload(*seam_, entry.image, hdr_, side_, &failure);
    if (!ready) return HRESULT(failure ? failure : E_FAIL);
    if (const int32_t code = seam_->finish(ready->tiles)) return HRESULT(code);
    tiles_made_ += ready->tiles.size();
  }
  // Each entry gets tile objects of its own with a copied rectangle, which lets upload_pieces move
  // them.
  entry.tiles.clear();
  for (const TextureTile& t : ready->tiles) {
    auto tile = std::make_shared<TileTexture>();
    tile->rect = t.rect;
    tile->view = share(static_cast<ID3D11ShaderResourceView*>(t.texture.get()));
    entry.tiles.push_back(std::move(tile));
  }
  entry.linear = ready->hdr_plane == 1;
  return S_OK;
}

Result<std::shared_ptr<ComRef<ID3D11ShaderResourceView>>, HRESULT> D3dRenderer::make_lut_texture(
    const image::ColorTransform& t) {
  // The table needs 33 x 33 x 33 points of four values, 143,748 in all; a shorter one would have
  // Direct3D read past its end.
  if (t.table.size() < size_t(33) * 33 * 33 * 4) return Err(E_INVALIDARG);
  D3D11_TEXTURE3D_DESC d{};
  d.Width = d.Height = d.Depth = 33;
  d.MipLevels = 1;
  d.Format = DXGI_FORMAT_R16G16B16A16_UNORM;
  d.Usage = D3D11_USAGE_IMMUTABLE;
  d.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  // A point takes 8 bytes, so a row is 33 x 8 = 264 bytes and a slice 33 x 264 = 8712.
  D3D11_SUBRESOURCE_DATA data{t.table.data(), 264, 8712};
  ComRef<ID3D11Texture3D> texture;
  HRESULT hr = device_->CreateTexture3D(&d, &data, texture.out());
  if (FAILED(hr) || !texture) return Err(or_fail(hr));
  auto view = std::make_shared<ComRef<ID3D11ShaderResourceView>>();
  hr = device_->CreateShaderResourceView(texture.get(), nullptr, view->out());
  if (FAILED(hr) || !*view) return Err(or_fail(hr));
  return view;
}

// Builds the new list aside and puts it in place only at the end. A nonzero result means the
// device was lost; a page that fails for another reason does not stop the others, and the result
// is still 0.
int32_t D3dRenderer::upload_pages(std::span<const std::shared_ptr<const image::DecodedImage>> images,
                                  std::span<const image::ColorTransformRef> transforms, bool right_to_left) {
  std::vector<DrawEntry> list;
  for (size_t i = 0; i < images.size(); ++i) {
    DrawEntry entry;
    entry.image = images[i];
    if (i < transforms.size()) entry.transform = transforms[i];
    if (!entry.image) {
      // An empty entry keeps its place, because draw_frame matches entries and rectangles by
      // index.
      list.push_back(std::move(entry));
      continue;
    }
    // A page already on view shares its tiles instead of being uploaded again. Its colour
    // transform is still taken anew, so a changed profile needs only a new table.
    const auto same = std::find_if(draw_list_.begin(), draw_list_.end(),
                                   [&](const DrawEntry& e) { return e.image == entry.image && !e.pending; });
    if (same != draw_list_.end() && !same->tiles.empty()) {
      entry.tiles = same->tiles;
      entry.linear = same->linear;
    } else {
      const HRESULT hr = page_tiles_now(entry);
      if (FAILED(hr)) {
        if (check_upload_result_rule(hr)) {
          // A lost device: the view keeps its previous list until the new device.
          lost_ = true;
          return int32_t(hr);
        }
        // The page is left out (the fill shows); said once per image.
        if (std::find(failed_logged_.begin(), failed_logged_.end(), entry.image.get()) == failed_logged_.end()) {
          // The address serves only to recognise the image and is not followed.
          failed_logged_.push_back(entry.image.get());
          log_event(LogLevel::Error, LogCategory::App, "GPU: " + result_text(hr));
        }
        list.push_back(std::move(entry));
        continue;
      }
    }
    if (const HRESULT hr = attach_lut(entry, draw_list_); FAILED(hr)) {
      if (check_upload_result_rule(hr)) {
        lost_ = true;
        return int32_t(hr);
      }
      // With the device still alive the page stays in the list without its table and is drawn by
      // the plain sRGB shader.
      log_event(LogLevel::Error, LogCategory::App, "GPU: " + result_text(hr));
    }
    list.push_back(std::move(entry));
  }
  // Images gone from the view may fail again later and be said again.
  std::erase_if(failed_logged_, [&](const image::DecodedImage* p) {
    return std::none_of(images.begin(), images.end(), [&](const auto& i) { return i.get() == p; });
  });
  draw_list_ = std::move(list);
  transforms_.assign(transforms.begin(), transforms.end());
  right_to_left_ = right_to_left;
  // The rectangles belonged to the old pages, so set_rectangles has to be called after this
  // method, not before.
  rectangles_.reset();
  return 0;
}

// Gives an entry its colour table, sharing one already made for the same transform in the given
// list. Linear tiles use a shader without a table, so their transform is dropped.
HRESULT D3dRenderer::attach_lut(DrawEntry& entry, const std::vector<DrawEntry>& sharing) {
  if (entry.linear) {
    entry.transform.reset();
    return S_OK;
  }
  if (!entry.transform) return S_OK;
  const auto shared = std::find_if(sharing.begin(), sharing.end(),
                                   [&](const DrawEntry& e) { return e.transform == entry.transform && e.lut; });
  if (shared != sharing.end()) {
    entry.lut = shared->lut;
    return S_OK;
  }
  auto lut = make_lut_texture(*entry.transform);
  if (!lut) return lut.error();
  entry.lut = std::move(*lut);
  return S_OK;
}

// Replaces the set of pieces, keeping those whose image and region are unchanged. Unlike
// upload_pages, any failure ends the call and leaves none, and the pages underneath go on being
// drawn.
int32_t D3dRenderer::upload_pieces(std::span<const PieceItem> items) {
  // Taken out for the rebuild: the first failure leaves no pieces.
  std::vector<PieceEntry> old = std::move(pieces_);
  pieces_.clear();
  std::vector<PieceEntry> list;
  for (const PieceItem& item : items) {
    if (!item.page || !item.piece) continue;
    const auto same = std::find_if(old.begin(), old.end(), [&](const PieceEntry& e) {
      const RegionKey& a = e.item.key;
      const RegionKey& b = item.key;
      return e.item.piece == item.piece && a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
             a.output_width == b.output_width && a.output_height == b.output_height;
    });
    if (same != old.end()) {
      PieceEntry kept = std::move(*same);
      // Erased once moved from, so that a second equal item cannot match the emptied entry.
      old.erase(same);
      kept.item.page = item.page;
      list.push_back(std::move(kept));
      continue;
    }
    PieceEntry entry{item, DrawEntry{}};
    entry.drawn.image = item.piece;
    entry.drawn.transform = item.transform;
    HRESULT hr = page_tiles_now(entry.drawn);
    if (SUCCEEDED(hr)) {
      for (const TileRef& tile : entry.drawn.tiles) {
        // Tiles are cut in the piece's own pixels and moved to its place in the scaled page: a
        // tile at 256 in a piece at 1000 lands at 1256. Kept pieces skip this, as theirs were
        // moved when made.
        tile->rect.x += item.key.x;
        tile->rect.y += item.key.y;
      }
      // Pieces make their own tables.
      hr = attach_lut(entry.drawn, {});
    }
    if (FAILED(hr)) {
      check_upload_result(hr);
      return int32_t(hr);
    }
    list.push_back(std::move(entry));
  }
  pieces_ = std::move(list);
  return 0;
}

void D3dRenderer::set_view(const ViewFit& fit, Orientation orientation) {
  fit_ = fit;
  orientation_ = orientation;
}

void D3dRenderer::set_insets(int32_t top, int32_t bottom) {
  top_inset_ = std::max(top, 0);
  bottom_inset_ = std::max(bottom, 0);
}

void D3dRenderer::set_panel_inset(int32_t width) { right_inset_ = std::max(width, 0); }

void D3dRenderer::set_rectangles(std::optional<std::vector<PageRect>> rectangles) { rectangles_ = std::move(rectangles); }

// Picks the shader by what the tiles hold and draws each as a rectangle of its own. The image size
// passed in is the space the tile rectangles are measured in: stored pixels for a page, the scaled
// output size for a piece.
void D3dRenderer::draw_page_tiles(const DrawEntry& entry, image::Orientation orientation, const PageRect& placement,
                                  uint32_t image_width, uint32_t image_height) {
  ID3D11ShaderResourceView* lut = entry.lut ? entry.lut->get() : nullptr;
  if (entry.linear) {
    immediate_->PSSetShader(linear_.get(), nullptr, 0);
  } else if (lut) {
    immediate_->PSSetShader(lut_.get(), nullptr, 0);
    immediate_->PSSetShaderResources(1, 1, &lut);
  } else {
    immediate_->PSSetShader(srgb_.get(), nullptr, 0);
  }
  for (const TileRef& tile : entry.tiles) {
    const auto draw = place_tile(tile->rect, image_width, image_height, orientation, placement, width_, height_);
    if (!draw) continue;
    OrientBlock block;
    block.row0 = draw->row0;
    block.row1 = draw->row1;
    immediate_->UpdateSubresource(orient_.get(), 0, nullptr, &block, 0, 0);
    // The viewport is the tile's place on the target, so the geometry can be the same for each
    // tile.
    const D3D11_VIEWPORT viewport{float(draw->x), float(draw->y), float(draw->width), float(draw->height), 0, 1};
    immediate_->RSSetViewports(1, &viewport);
    ID3D11ShaderResourceView* view = tile->view.get();
    immediate_->PSSetShaderResources(0, 1, &view);
    // No vertex buffer or input layout is bound; the vertex shader has only the index to make the
    // strip's four corners from.
    immediate_->Draw(4, 0);
    ++tiles_drawn_;
  }
}

// Draws the frame without presenting it. A nonzero result reports a lost device, or a page upload
// that met one during an HDR switch; zero can also mean that the frame was skipped.
int32_t D3dRenderer::draw_frame() {
  // The kit's painting does not report a failed Present on this surface.
  if (const HRESULT reason = device_->GetDeviceRemovedReason(); FAILED(reason)) return int32_t(reason);
  tiles_drawn_ = 0;
  if (surface_) {
    const bool surface_hdr = surface_->hdr.on;
    const float surface_white = surface_hdr ? float(surface_->hdr.white_scale) : 1.0f;
    const HdrFollowUp follow = hdr_follow_up(hdr_, white_, surface_hdr, surface_white);
    if (follow.rewrite_constants) {
      hdr_ = surface_hdr;
      white_ = surface_white;
      update_output_constants(settings_);
    }
    if (follow.flag_changed) {
      // Every texture holds the other plane: all of them go, the pages come again.
      std::vector<std::shared_ptr<const image::DecodedImage>> images;
      for (const DrawEntry& e : draw_list_) images.push_back(e.image);
      // Copies, because upload_pages writes to transforms_ while reading its argument and resets
      // rectangles_, which is put back afterwards.
      const std::vector<image::ColorTransformRef> transforms = transforms_;
      const auto rectangles = rectangles_;
      // Must be empty before upload_pages runs, or it would reuse the tiles of the old plane. The
      // pieces are not made again here; they return with the next upload_pieces.
      draw_list_.clear();
      pieces_.clear();
      uploads_.forget_all();
      if (uploads_.running()) start_render_thread(notify_);
      if (const int32_t code = upload_pages(images, transforms, right_to_left_)) return code;
      rectangles_ = rectangles;
    }
    width_ = surface_->width;
    height_ = surface_->height;
    // The layout follows the window as GDI sees it, should the buffers lag.
    RECT client{};
    // A minimised window has an empty client area; the size of the buffers is used then.
    if (GetClientRect(surface_->window, &client) && client.right > 0 && client.bottom > 0) {
      layout_width_ = uint32_t(client.right);
      layout_height_ = uint32_t(client.bottom);
    } else {
      layout_width_ = width_;
      layout_height_ = height_;
    }
    ComRef<ID3D11Texture2D> buffer;
    HRESULT hr = faulted("frame", surface_->swap_chain->GetBuffer(0, __uuidof(ID3D11Texture2D),
                                                                  reinterpret_cast<void**>(buffer.out())));
    if (SUCCEEDED(hr)) hr = device_->CreateRenderTargetView(buffer.get(), nullptr, target_.out());
    if (FAILED(hr)) {
      check_upload_result(hr);
      // A failure that leaves the device alive only skips this frame.
      return lost_ ? int32_t(hr) : 0;
    }
  }
  ID3D11RenderTargetView* target = target_.get();
  immediate_->OMSetRenderTargets(1, &target, nullptr);
  float clear[4] = {background_[0], background_[1], background_[2], 1};
  // A clear does not pass through the pixel shader, so the conversion to linear light and the
  // white scale is done here.
  if (hdr_)
    for (int i = 0; i < 3; ++i) clear[i] = kit::srgb_to_linear(clear[i]) * white_;
  if (target) immediate_->ClearRenderTargetView(target, clear);
  immediate_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  immediate_->IASetInputLayout(nullptr);
  immediate_->VSSetShader(vertex_.get(), nullptr, 0);
  ID3D11SamplerState* sampler = sampler_.get();
  immediate_->PSSetSamplers(0, 1, &sampler);
  ID3D11Buffer* orient = orient_.get();
  ID3D11Buffer* output = output_.get();
  immediate_->VSSetConstantBuffers(0, 1, &orient);
  immediate_->PSSetConstantBuffers(1, 1, &output);
  immediate_->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFF);

  std::vector<image::Orientation> orientations;
  std::vector<PageSize> sizes;
  for (const DrawEntry& e : draw_list_) {
    const image::Orientation own = e.image ? e.image->pending_orientation : 1;
    // The turn stored with the image and the one chosen in the view become one, which the shader
    // applies; the pixels in the textures stay as stored.
    orientations.push_back(composed_orientation(own, orientation_));
    if (!e.image) {
      // A placeholder size for a missing page, so that the rectangles keep the index of their
      // entries.
      sizes.push_back({1, 1});
    } else if (image::orientation_swaps_size(own)) {
      // The layout wants upright sizes: an image of 4000 x 3000 with a quarter turn counts as 3000
      // x 4000.
      sizes.push_back({e.image->full_height, e.image->full_width});
    } else {
      sizes.push_back({e.image->full_width, e.image->full_height});
    }
  }
  if (!surface_) {
    layout_width_ = width_;
    layout_height_ = height_;
  }
  // Computed with signed 64-bit numbers: a window 100 wide with a 300 wide panel gives 0, where
  // unsigned arithmetic would wrap to 4,294,967,096.
  const uint32_t avail_w = uint32_t(std::max<int64_t>(0, int64_t(layout_width_) - right_inset_));
  const uint32_t avail_h = uint32_t(std::max<int64_t>(0, int64_t(layout_height_) - bottom_inset_ - top_inset_));
  const std::vector<PageRect> rects =
      rectangles_ ? *rectangles_ : layout_spread(sizes, avail_w, avail_h, right_to_left_, fit_, orientation_);
  // Rectangles set from outside may be fewer than the pages; those without one are not drawn.
  for (size_t i = 0; i < draw_list_.size() && i < rects.size(); ++i) {
    const DrawEntry& e = draw_list_[i];
    if (!e.image || e.pending || e.tiles.empty()) continue;
    PageRect at = rects[i];
    // Rectangles, laid out here or set from outside, start below the top inset, so it is added for
    // both.
    at.y += float(top_inset_);
    draw_page_tiles(e, orientations[i], at, e.image->stored_width, e.image->stored_height);
    // The page's pieces over it, placed in the whole page at their resolution.
    for (const PieceEntry& p : pieces_)
      if (p.item.page == e.image && !p.drawn.tiles.empty())
        draw_page_tiles(p.drawn, orientations[i], at, p.item.key.output_width, p.item.key.output_height);
  }
  // The back buffer must not stay referenced between frames, or resizing the swap chain would
  // fail. A target given through use_target is kept for the next draw.
  if (surface_) {
    immediate_->OMSetRenderTargets(0, nullptr, nullptr);
    ID3D11ShaderResourceView* none[2] = {nullptr, nullptr};
    immediate_->PSSetShaderResources(0, 2, none);
    target_.reset();
  }
  return 0;
}

}  // namespace velk::app::render
