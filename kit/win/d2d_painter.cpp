/*
 * Draws the toolkit's shapes, text and pictures on a Direct2D render target and hands out the
 * shared Direct3D 11 device. make_context wraps a D2dPainter in a DrawContext; the painter keeps
 * one brush that is recoloured before each shape or text, and its output mode, white level and
 * opacity affect colours and pictures alike. Text layouts live in the DrawCache, reusable uploaded
 * pictures in an ImageCacheSlot. Pushes of clip and opacity need matching pops. The device part
 * stands apart: one cached device behind a lock, replaced when it is removed or the software
 * switch changes.
 */
#include "kit/win/d2d_painter.h"
#include "kit/win/thread_exit.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "kit/core/utf.h"
#include "kit/ui/draw_record.h"
#include "kit/win/device_lock.h"
#include "kit/win/logic/fit_text.h"
#include "kit/win/logic/hdr_color.h"

namespace velk::kit {

namespace {

// Turns a success code that came with no object into E_FAIL, so an Err never carries S_OK; a real
// failure such as E_OUTOFMEMORY passes through unchanged.
HRESULT or_fail(HRESULT hr) { return FAILED(hr) ? hr : E_FAIL; }

// The tag of this painter's records in an ImageCacheSlot.
constexpr uint64_t kD2dBitmapTag = 0x56444232424D5031ull;

// The target and output settings a bitmap was uploaded for. `target` is only compared, never
// called, and holds no reference.
struct CachedBitmap {
  ID2D1RenderTarget* target = nullptr;
  uint32_t mode = 0;
  float white = 0;
  ComRef<ID2D1Bitmap> bitmap;
};

// Feeds translate_path into a Direct2D geometry sink. Arcs go in as cubic
// Béziers: Direct2D's own arcs are not drawn everywhere (Wine drops them).
class D2dGeometrySink final : public PathSink {
 public:
  explicit D2dGeometrySink(ID2D1GeometrySink* sink) : sink_(sink) {}
  void begin_figure(float x, float y) override {
    sink_->BeginFigure(D2D1_POINT_2F{x, y}, D2D1_FIGURE_BEGIN_HOLLOW);
    // The current point is tracked here because the sink cannot be asked for it and arc_to needs
    // it as the arc's start.
    at_ = {x, y};
  }
  void line_to(float x, float y) override {
    sink_->AddLine(D2D1_POINT_2F{x, y});
    at_ = {x, y};
  }
  void bezier_to(float x1, float y1, float x2, float y2, float x3, float y3) override {
    const D2D1_BEZIER_SEGMENT b{{x1, y1}, {x2, y2}, {x3, y3}};
    sink_->AddBezier(&b);
    at_ = {x3, y3};
  }
  void quadratic_to(float x1, float y1, float x2, float y2) override {
    const D2D1_QUADRATIC_BEZIER_SEGMENT q{{x1, y1}, {x2, y2}};
    sink_->AddQuadraticBezier(&q);
    at_ = {x2, y2};
  }
  void arc_to(const ArcTo& a) override {
    std::array<CubicTo, 4> cubics;
    // The arc becomes at most four cubics. Each bezier_to moves at_ on, so after the loop it is
    // the end of the last curve; with `n` at 0 nothing is added and the point stays.
    const size_t n = arc_to_cubics(at_.x, at_.y, a, cubics);
    for (size_t i = 0; i < n; ++i) {
      const CubicTo& c = cubics[i];
      bezier_to(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3);
    }
  }
  void end_figure(bool closed) override { sink_->EndFigure(closed ? D2D1_FIGURE_END_CLOSED : D2D1_FIGURE_END_OPEN); }

 private:
  ID2D1GeometrySink* sink_;
  D2D1_POINT_2F at_{0, 0};
};

DWRITE_TEXT_ALIGNMENT text_alignment(TextAlign align) {
  switch (align) {
    case TextAlign::Center: return DWRITE_TEXT_ALIGNMENT_CENTER;
    case TextAlign::Right: return DWRITE_TEXT_ALIGNMENT_TRAILING;
    default: return DWRITE_TEXT_ALIGNMENT_LEADING;
  }
}

uint32_t owner_count(HWND window) {
  uint32_t n = 0;
  for (HWND w = GetWindow(window, GW_OWNER); w; w = GetWindow(w, GW_OWNER)) ++n;
  return n;
}

std::string class_name_of(HWND window, int limit) {
  std::vector<WCHAR> name(limit);
  const int n = GetClassNameW(window, name.data(), limit);
  if (n <= 0) return {};
  return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(name.data()), n));
}

Result<DrawContext, HRESULT> make_context(DrawCache& cache, ID2D1RenderTarget* target,
                                          std::optional<std::string> record_name) {
  ComRef<ID2D1SolidColorBrush> brush;
  const D2D1_COLOR_F black{0, 0, 0, 1};
  HRESULT hr = target->CreateSolidColorBrush(&black, nullptr, brush.out());
  if (FAILED(hr) || !brush) return Err(or_fail(hr));
  // 96 dpi is one pixel per DIP, so a target at 144 dpi gives a scale of 1.5.
  float dpi_x = 96, dpi_y = 96;
  target->GetDpi(&dpi_x, &dpi_y);
  auto painter = std::make_unique<D2dPainter>(cache, target, std::move(brush), dpi_x / 96.0f);
  return new_draw_context(std::move(painter), cache, std::move(record_name));
}

// Kept until the program releases it (release_shared_device) before its main
// function returns: after that the graphics libraries may already be gone, and a
// release from a static destructor hangs.
struct DeviceCache {
  std::mutex lock;
  ID3D11Device* device = nullptr;
  bool software = false;
  bool warp = false;  // WARP made it (asked for, or after the hardware failed)
};
DeviceCache& device_cache() {
  // Allocated and never deleted, so no destructor runs for it at exit and the mutex stays usable.
  static DeviceCache* cache = new DeviceCache;
  return *cache;
}
std::atomic<bool> software_switch{false};

}  // namespace

// create_d3d_device takes this while holding the device cache's lock. A thread that already holds
// it must not call create_d3d_device, as std::mutex is not recursive.
std::mutex& device_creation_lock() {
  static std::mutex lock;
  return lock;
}

D2D1_RECT_F d2d_rect(Rect r) { return D2D1_RECT_F{r.x, r.y, r.x + r.width, r.y + r.height}; }

D2dPainter::D2dPainter(DrawCache& cache, ID2D1RenderTarget* target, ComRef<ID2D1SolidColorBrush> brush, float scale)
    : cache_(cache), target_(target), brush_(std::move(brush)), scale_(scale) {
  // context_ stays null on a target without ID2D1DeviceContext; draw_bitmap then uses the older
  // call with linear filtering.
  target_->QueryInterface(__uuidof(ID2D1DeviceContext), reinterpret_cast<void**>(context_.out()));
}

void D2dPainter::set_output(uint32_t mode, float white_level) {
  mode_ = mode;
  white_ = white_level;
}

void D2dPainter::set_brush_color(uint32_t color, float alpha) {
  // The pushed opacity is folded into alpha here: an alpha of 0.8 under an opacity of 0.5 goes in
  // as 0.4.
  const auto c = output_color(color, alpha * opacity_, mode_ == 1, white_);
  const D2D1_COLOR_F d2d{c[0], c[1], c[2], c[3]};
  brush_->SetColor(&d2d);
}

void D2dPainter::fill_rect(Rect rect, float radius, uint32_t color, float alpha) {
  set_brush_color(color, alpha);
  const D2D1_RECT_F r = d2d_rect(rect);
  if (radius > 0) {
    const D2D1_ROUNDED_RECT rr{r, radius, radius};
    target_->FillRoundedRectangle(&rr, brush_.get());
  } else {
    target_->FillRectangle(&r, brush_.get());
  }
}

// The line is centred on the rectangle's edge, so a width of 2 reaches 1 DIP outwards; a caller
// that wants it inside must shrink the rectangle first.
void D2dPainter::stroke_rect(Rect rect, float radius, uint32_t color, float alpha, float width) {
  set_brush_color(color, alpha);
  const D2D1_RECT_F r = d2d_rect(rect);
  if (radius > 0) {
    const D2D1_ROUNDED_RECT rr{r, radius, radius};
    target_->DrawRoundedRectangle(&rr, brush_.get(), width, nullptr);
  } else {
    target_->DrawRectangle(&r, brush_.get(), width, nullptr);
  }
}

void D2dPainter::dash_rect(Rect rect, float radius, uint32_t color, float alpha, float width, float dash,
                           float gap) {
  DashPattern pattern;
  if (!dash_pattern(width, dash, gap, pattern)) return;
  ComRef<ID2D1Factory> factory;
  target_->GetFactory(factory.out());
  if (!factory) return;
  const D2D1_STROKE_STYLE_PROPERTIES props{D2D1_CAP_STYLE_FLAT, D2D1_CAP_STYLE_FLAT, D2D1_CAP_STYLE_FLAT,
                                          D2D1_LINE_JOIN_ROUND, 10.0f, D2D1_DASH_STYLE_CUSTOM, 0.0f};
  // Direct2D reads dash lengths as multiples of the stroke width: at width 2 a value of 3 is 6 DIP
  // long.
  const float dashes[2] = {pattern.dash, pattern.gap};
  ComRef<ID2D1StrokeStyle> style;
  if (FAILED(factory->CreateStrokeStyle(&props, dashes, 2, style.out())) || !style) return;
  set_brush_color(color, alpha);
  const D2D1_ROUNDED_RECT rr{d2d_rect(rect), radius, radius};
  target_->DrawRoundedRectangle(&rr, brush_.get(), width, style.get());
}

void D2dPainter::stroke_line(float x1, float y1, float x2, float y2, uint32_t color, float alpha, float width) {
  set_brush_color(color, alpha);
  target_->DrawLine(D2D1_POINT_2F{x1, y1}, D2D1_POINT_2F{x2, y2}, brush_.get(), width, nullptr);
}

void D2dPainter::stroke_path(std::span<const PathSegment> segments, uint32_t color, float alpha, float width) {
  // The tap gets the same translated commands as the geometry, and before the factory calls, so it
  // sees them even when those fail.
  if (path_tap_) translate_path(segments, *path_tap_);
  ComRef<ID2D1Factory> factory;
  target_->GetFactory(factory.out());
  if (!factory) return;
  ComRef<ID2D1PathGeometry> geometry;
  if (FAILED(factory->CreatePathGeometry(geometry.out())) || !geometry) return;
  ComRef<ID2D1GeometrySink> sink;
  if (FAILED(geometry->Open(sink.out())) || !sink) return;
  D2dGeometrySink adapter(sink.get());
  translate_path(segments, adapter);
  // A geometry can be drawn only after its sink is closed, and errors from the segments added
  // above surface here too.
  if (FAILED(sink->Close())) return;
  const D2D1_STROKE_STYLE_PROPERTIES props{D2D1_CAP_STYLE_ROUND, D2D1_CAP_STYLE_ROUND, D2D1_CAP_STYLE_FLAT,
                                          D2D1_LINE_JOIN_ROUND, 10.0f, D2D1_DASH_STYLE_SOLID, 0.0f};
  ComRef<ID2D1StrokeStyle> style;
  factory->CreateStrokeStyle(&props, nullptr, 0, style.out());
  set_brush_color(color, alpha);
  target_->DrawGeometry(geometry.get(), brush_.get(), width, style.get());
}

void D2dPainter::text_line(std::string_view text, FontSpec font, uint32_t color, float alpha, Rect rect,
                           TextAlign align) {
  // DirectWrite refuses negative layout sizes, so a rectangle squeezed below zero is laid out at
  // zero.
  const float width = std::max(rect.width, 0.0f), height = std::max(rect.height, 0.0f);
  const D2D1_POINT_2F origin{rect.x, rect.y};
  if (font.role == FontRole::Caption || font.role == FontRole::Icon) {
    // GDI-compatible metrics for the current transform: its scale is part of the key.
    const bool caption = font.role == FontRole::Caption;
    D2D1_MATRIX_3X2_F transform{};
    target_->GetTransform(&transform);
    // At 144 dpi under a transform scale of 2 this is 1.5 x 2 = 3. The vertical scale is taken to
    // be the same, as set_transform makes it.
    const float pixels_per_dip = scale_ * transform._11;
    // The field after the scale keeps the kinds of layout apart in one cache: 0 single line, 1
    // wrapped, 2 caption, 3 icon. Without it, equal text in an equal rectangle could fetch a
    // layout with other metrics.
    const LayoutKeyView view{text, cache_.font_key(font), float_bits(width), float_bits(height),
                             float_bits(pixels_per_dip), static_cast<uint8_t>(caption ? 2 : 3),
                             static_cast<uint8_t>(align)};
    IDWriteTextLayout* layout = cached_layout(
        view, [&] { return cache_.gdi_line_layout(utf8_to_utf16(text), font, width, height, pixels_per_dip); });
    if (!layout) return;
    // These settings belong to the target, not the layout, so they are saved and put back; later
    // text would otherwise inherit them.
    ComRef<IDWriteRenderingParams> saved;
    target_->GetTextRenderingParams(saved.out());
    const D2D1_TEXT_ANTIALIAS_MODE saved_mode = target_->GetTextAntialiasMode();
    if (IDWriteRenderingParams* custom = cache_.line_rendering_params(caption)) target_->SetTextRenderingParams(custom);
    if (!caption) target_->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
    set_brush_color(color, alpha);
    target_->DrawTextLayout(origin, layout, brush_.get(), D2D1_DRAW_TEXT_OPTIONS_NONE);
    target_->SetTextRenderingParams(saved.get());
    target_->SetTextAntialiasMode(saved_mode);
    return;
  }
  const LayoutKeyView view{text, cache_.font_key(font), float_bits(rect.width), float_bits(rect.height), 0, 0,
                           static_cast<uint8_t>(align)};
  IDWriteTextLayout* layout = cached_layout(view, [&] {
    return cache_.text_layout(utf8_to_utf16(space_middle_dots(text)), font, width, height);
  });
  if (!layout) return;
  set_brush_color(color, alpha);
  target_->DrawTextLayout(origin, layout, brush_.get(), D2D1_DRAW_TEXT_OPTIONS_NONE);
}

void D2dPainter::text_layout(std::string_view text, FontSpec font, uint32_t color, float alpha, Rect rect,
                             float line_height, TextAlign align) {
  const LayoutKeyView view{text, cache_.font_key(font), float_bits(rect.width), float_bits(rect.height),
                           float_bits(line_height), 1, static_cast<uint8_t>(align)};
  IDWriteTextLayout* layout = cached_layout(view, [&] {
    return cache_.wrapped_layout(text, font, rect.width, rect.height, line_height > 0 ? line_height : 0);
  });
  if (!layout) return;
  set_brush_color(color, alpha);
  target_->DrawTextLayout(D2D1_POINT_2F{rect.x, rect.y}, layout, brush_.get(), D2D1_DRAW_TEXT_OPTIONS_NONE);
}

IDWriteTextLayout* D2dPainter::cached_layout(const LayoutKeyView& view,
                                             const std::function<Result<ComRef<IDWriteTextLayout>, HRESULT>()>& make) {
  // The pointer belongs to the cache, so callers draw with it at once and do not release it.
  if (auto* hit = cache_.layouts().find(view)) return hit->get();
  auto made = make();
  if (!made) return nullptr;  // only successes are kept
  // Alignment can be set once here since it is part of the key: the same text centred and
  // left-aligned gets two layouts.
  made.value()->SetTextAlignment(text_alignment(static_cast<TextAlign>(view.align)));
  // The view only borrows the text, so the stored key takes its own copy.
  LayoutKey key{std::string(view.text), view.font, view.width_bits, view.height_bits, view.line_height_bits,
                view.wrapped, view.align};
  return cache_.layouts().insert(std::move(key), std::move(made.value())).get();
}

ComRef<ID2D1Bitmap> D2dPainter::upload(ImageView image) {
  ComRef<ID2D1Bitmap> bitmap;
  if (image.width == 0 || image.height == 0) return bitmap;
  const uint64_t bytes = static_cast<uint64_t>(image.width) * image.height * 4;
  if (image.pixels.size() < bytes || image.width > 0x3FFFFFFF) return bitmap;
  const D2D1_SIZE_U size{image.width, image.height};
  D2D1_BITMAP_PROPERTIES props{};
  // At 96 dpi one bitmap pixel is one DIP, which the brush matrix in rounded_image_rect relies on.
  props.dpiX = props.dpiY = 96;
  props.pixelFormat.alphaMode = D2D1_ALPHA_MODE_PREMULTIPLIED;
  if (mode_ == 1) {
    const std::vector<float> linear = scrgb_pixels(image.pixels.first(bytes), white_);
    props.pixelFormat.format = DXGI_FORMAT_R32G32B32A32_FLOAT;
    target_->CreateBitmap(size, linear.data(), image.width * 16, &props, bitmap.out());
  } else {
    props.pixelFormat.format = DXGI_FORMAT_B8G8R8A8_UNORM;
    target_->CreateBitmap(size, image.pixels.data(), image.width * 4, &props, bitmap.out());
  }
  return bitmap;
}

void D2dPainter::draw_bitmap(ID2D1Bitmap* bitmap, Rect dest) {
  const D2D1_RECT_F r = d2d_rect(dest);
  if (context_) {
    context_->DrawBitmap(bitmap, &r, opacity_, D2D1_INTERPOLATION_MODE_HIGH_QUALITY_CUBIC, nullptr, nullptr);
  } else {
    target_->DrawBitmap(bitmap, &r, opacity_, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR, nullptr);
  }
}

void D2dPainter::image_rect(ImageView image, Rect dest) {
  ComRef<ID2D1Bitmap> bitmap = upload(image);
  if (bitmap) draw_bitmap(bitmap.get(), dest);
}

bool D2dPainter::cached_image_rect(ImageCacheSlot& slot, ImageView image, Rect dest) {
  // The tag guards the cast: a record with another tag may be of another type, so it is not read
  // but replaced.
  auto* kept = slot.tag == kD2dBitmapTag ? static_cast<CachedBitmap*>(slot.prepared.get()) : nullptr;
  // A bitmap belongs to the target that made it and has the mode and white level baked into its
  // pixels, so a change in any of them calls for a new upload; in mode 0 the white level plays no
  // part. The picture itself is not compared, so a slot must stay with one picture.
  const bool valid = kept && kept->bitmap && kept->target == target_ && kept->mode == mode_ &&
                     (mode_ == 0 || float_bits(kept->white) == float_bits(white_));
  if (!valid) {
    ComRef<ID2D1Bitmap> bitmap = upload(image);
    if (!bitmap) {
      slot.prepared.reset();
      slot.tag = 0;
      return false;
    }
    auto record = std::make_shared<CachedBitmap>(CachedBitmap{target_, mode_, white_, std::move(bitmap)});
    kept = record.get();
    slot.prepared = std::move(record);
    slot.tag = kD2dBitmapTag;
  }
  draw_bitmap(kept->bitmap.get(), dest);
  return true;
}

void D2dPainter::rounded_image_rect(ImageView image, Rect dest, Rect clip, float radius) {
  ComRef<ID2D1Bitmap> bitmap = upload(image);
  if (!bitmap || !(dest.width > 0) || !(dest.height > 0)) return;
  // The rounded rectangle filled with the picture placed at `dest`: a brush,
  // not a layer with a mask (layers are not drawn everywhere).
  const D2D1_BITMAP_BRUSH_PROPERTIES props{D2D1_EXTEND_MODE_CLAMP, D2D1_EXTEND_MODE_CLAMP,
                                           D2D1_BITMAP_INTERPOLATION_MODE_LINEAR};
  // Maps bitmap pixels to the destination: a picture 200 pixels wide, drawn at x 30 with width
  // 100, gets scale 0.5 and offset 30, so its right edge falls on 130. upload gives no bitmap for
  // a zero size, so the divisors are above zero.
  const D2D1_BRUSH_PROPERTIES placed{opacity_, D2D1_MATRIX_3X2_F{dest.width / static_cast<float>(image.width), 0, 0,
                                                                 dest.height / static_cast<float>(image.height),
                                                                 dest.x, dest.y}};
  ComRef<ID2D1BitmapBrush> brush;
  if (FAILED(target_->CreateBitmapBrush(bitmap.get(), &props, &placed, brush.out())) || !brush) return;
  const D2D1_RECT_F r = d2d_rect(clip);
  if (radius > 0) {
    const D2D1_ROUNDED_RECT rr{r, radius, radius};
    target_->FillRoundedRectangle(&rr, brush.get());
  } else {
    target_->FillRectangle(&r, brush.get());
  }
}

// The clip goes in in the target's own units, under the identity: the same
// clip as under the current scale and offset, which some Direct2D
// implementations (Wine's) misplace by the offset over the scale.
void D2dPainter::push_clip(Rect rect) {
  D2D1_MATRIX_3X2_F m{};
  target_->GetTransform(&m);
  // With scale 2 and offset 10, an x of 5 and a width of 20 become 20 to 60. Only scale and offset
  // are read, which covers the transforms set_transform builds.
  const D2D1_RECT_F r{rect.x * m._11 + m._31, rect.y * m._22 + m._32, (rect.x + rect.width) * m._11 + m._31,
                      (rect.y + rect.height) * m._22 + m._32};
  const D2D1_MATRIX_3X2_F identity{1, 0, 0, 1, 0, 0};
  target_->SetTransform(&identity);
  target_->PushAxisAlignedClip(&r, D2D1_ANTIALIAS_MODE_ALIASED);
  // Direct2D transforms a clip when it is pushed, so restoring the matrix does not move it.
  target_->SetTransform(&m);
}

void D2dPainter::pop_clip() { target_->PopAxisAlignedClip(); }

// Nested opacities multiply: 0.5 inside 0.5 draws at 0.25. Each shape is faded by itself, not the
// group as a whole, so overlapping shapes show through one another.
void D2dPainter::push_opacity(float opacity) {
  opacities_.push_back(opacity_);
  opacity_ *= std::clamp(opacity, 0.0f, 1.0f);
}

void D2dPainter::pop_opacity() {
  if (opacities_.empty()) return;
  // The saved value is restored rather than divided out, since an opacity of 0 could not be undone
  // that way.
  opacity_ = opacities_.back();
  opacities_.pop_back();
}

// Replaces the current transform instead of adding to it. A point x goes to x * scale + dx, so 10
// at scale 2 and offset 5 lands on 25.
void D2dPainter::set_transform(float scale, float dx, float dy) {
  const D2D1_MATRIX_3X2_F m{scale, 0, 0, scale, dx, dy};
  target_->SetTransform(&m);
}

Result<DrawContext, HRESULT> create_d2d_painter(DrawCache& cache, ID2D1RenderTarget* target, HWND window) {
  std::optional<std::string> name;
  if (draw_record_folder()) name = draw_record_name(class_name_of(window, 128), owner_count(window));
  return make_context(cache, target, std::move(name));
}

Result<DrawContext, HRESULT> paint_with_target(DrawCache& cache, ID2D1RenderTarget* target) {
  return make_context(cache, target, std::nullopt);
}

// Takes effect at the next create_d3d_device, which passes over a cached device made under the
// other setting; devices already handed out stay with their holders.
void set_software_rendering(bool on) { software_switch.store(on); }

void release_shared_device() {
  DeviceCache& cache = device_cache();
  ID3D11Device* device = nullptr;
  {
    std::lock_guard guard(cache.lock);
    // Taken out under the lock and released after it, so the device's teardown does not run while
    // the lock is held.
    device = std::exchange(cache.device, nullptr);
  }
  if (device) device->Release();
}

namespace {
// Count the attempts, failed ones included; a call answered from the cache adds nothing.
std::atomic<uint32_t> hardware_attempts{0}, warp_attempts{0};
}  // namespace

D3dAttempts d3d_device_attempts() { return {hardware_attempts.load(), warp_attempts.load()}; }

bool d3d_device_is_warp(ID3D11Device* device) {
  DeviceCache& cache = device_cache();
  std::lock_guard guard(cache.lock);
  // Knows only the cached device: one that has since been replaced gives false even if WARP made
  // it.
  return device && cache.device == device && cache.warp;
}

Result<ComRef<ID3D11Device>, HRESULT> create_d3d_device() {
  DeviceCache& cache = device_cache();
  // Held through the creation, so two threads asking at once share one device instead of making
  // two.
  std::lock_guard cache_guard(cache.lock);
  const bool software = software_switch.load();
  if (cache.device && cache.software == software && cache.device->GetDeviceRemovedReason() == S_OK) {
    cache.device->AddRef();
    return ComRef<ID3D11Device>(cache.device);
  }
  std::lock_guard creation_guard(device_creation_lock());
  static const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0};
  ComRef<ID3D11Device> device;
  ComRef<ID3D11DeviceContext> immediate;
  // Starts as a failure so that the software case, which skips the hardware, falls into the WARP
  // branch.
  HRESULT hr = E_FAIL;
  bool warp = false;
  // Hardware first, WARP when it fails; WARP alone with the software switch.
  if (!software) {
    ++hardware_attempts;
    hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                           D3D11_CREATE_DEVICE_BGRA_SUPPORT | D3D11_CREATE_DEVICE_VIDEO_SUPPORT, levels, 3,
                           D3D11_SDK_VERSION, device.out(), nullptr, immediate.out());
  }
  if (FAILED(hr) || !device || !immediate) {
    device.reset();
    immediate.reset();
    ++warp_attempts;
    warp = true;
    hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, levels, 3,
                           D3D11_SDK_VERSION, device.out(), nullptr, immediate.out());
  }
  if (FAILED(hr) || !device || !immediate) return Err(or_fail(hr));
  ComRef<ID3D10Multithread> multithread;
  hr = immediate->QueryInterface(__uuidof(ID3D10Multithread), reinterpret_cast<void**>(multithread.out()));
  if (FAILED(hr) || !multithread) return Err(or_fail(hr));
  // Callers share this device, so its immediate context may be reached from several threads; this
  // makes Direct3D lock around its calls.
  multithread->SetMultithreadProtected(TRUE);
  // One reference for the cache and one for the caller. The old device is let go only now, so a
  // failure above leaves the cache as it was.
  device->AddRef();
  if (cache.device) cache.device->Release();
  cache.device = device.get();
  cache.software = software;
  cache.warp = warp;
  return device;
}

}  // namespace velk::kit
