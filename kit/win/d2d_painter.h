// The Painter on a Direct2D render target: one per frame, drawing with the
// window's DrawCache; in HDR output every sRGB colour and image becomes
// linear light times the SDR white level. Also the process-wide Direct3D 11
// device that window surfaces are built on. UI thread only.
#pragma once

#include <windows.h>
#include <d2d1_1.h>
#include <d3d11.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/result.h"
#include "kit/ui/draw_context.h"
#include "kit/win/draw_cache.h"
#include "kit/win/logic/stroke_geometry.h"

namespace velk::kit {

class D2dPainter final : public Painter {
 public:
  D2dPainter(DrawCache& cache, ID2D1RenderTarget* target, ComRef<ID2D1SolidColorBrush> brush, float scale);

  float device_scale() override { return scale_; }
  void set_output(uint32_t mode, float white_level) override;
  void fill_rect(Rect rect, float radius, uint32_t color, float alpha) override;
  void stroke_rect(Rect rect, float radius, uint32_t color, float alpha, float width) override;
  void dash_rect(Rect rect, float radius, uint32_t color, float alpha, float width, float dash, float gap) override;
  void stroke_line(float x1, float y1, float x2, float y2, uint32_t color, float alpha, float width) override;
  void stroke_path(std::span<const PathSegment> segments, uint32_t color, float alpha, float width) override;
  void text_line(std::string_view text, FontSpec font, uint32_t color, float alpha, Rect rect,
                 TextAlign align) override;
  void text_layout(std::string_view text, FontSpec font, uint32_t color, float alpha, Rect rect, float line_height,
                   TextAlign align) override;
  void image_rect(ImageView image, Rect dest) override;
  bool cached_image_rect(ImageCacheSlot& slot, ImageView image, Rect dest) override;
  void rounded_image_rect(ImageView image, Rect dest, Rect clip, float radius) override;
  void push_clip(Rect rect) override;
  void pop_clip() override;
  void push_opacity(float opacity) override;
  void pop_opacity() override;
  void set_transform(float scale, float dx, float dy) override;

  uint32_t output_mode() const { return mode_; }
  float white_scale() const { return white_; }
  // Also hands every stroked path to `tap` (tests: Wine drops arcs).
  void set_path_tap(PathSink* tap) { path_tap_ = tap; }

 private:
  void set_brush_color(uint32_t color, float alpha);
  // The layout cached under `view`, made by `make` (and aligned) on a miss; null when that fails.
  IDWriteTextLayout* cached_layout(const LayoutKeyView& view,
                                   const std::function<Result<ComRef<IDWriteTextLayout>, HRESULT>()>& make);
  ComRef<ID2D1Bitmap> upload(ImageView image);
  void draw_bitmap(ID2D1Bitmap* bitmap, Rect dest);

  DrawCache& cache_;
  ID2D1RenderTarget* target_;
  ComRef<ID2D1DeviceContext> context_;  // none on a plain render target
  ComRef<ID2D1SolidColorBrush> brush_;
  float scale_;
  uint32_t mode_ = 0;
  float white_ = 1;
  PathSink* path_tap_ = nullptr;
  // Opacity groups multiply every colour and image drawn inside them (no
  // layers: they are not drawn everywhere); the outer levels wait below.
  float opacity_ = 1;
  std::vector<float> opacities_;
};

// Direct2D's (left, top, right, bottom).
D2D1_RECT_F d2d_rect(Rect rect);

// A frame's drawing context on a window's target; the record name is the
// window's class, a point and its owner count while recording.
Result<DrawContext, HRESULT> create_d2d_painter(DrawCache& cache, ID2D1RenderTarget* target, HWND window);
// The same for drawing outside the window loop, never recorded.
Result<DrawContext, HRESULT> paint_with_target(DrawCache& cache, ID2D1RenderTarget* target);

// The process-wide Direct3D 11 device (BGRA, multithread-protected, feature
// level 11_0, 10_1 or 10_0): hardware, else WARP; made again when removed or
// when the software switch changed.
Result<ComRef<ID3D11Device>, HRESULT> create_d3d_device();
// WARP instead of hardware for devices made from now on.
void set_software_rendering(bool on);
// How often each driver was asked for a device, for tests (Wine gives the
// hardware path to a WARP request).
struct D3dAttempts {
  uint32_t hardware = 0, warp = 0;
};
D3dAttempts d3d_device_attempts();
// Whether the process-wide device `device` was made by WARP.
bool d3d_device_is_warp(ID3D11Device* device);

}  // namespace velk::kit
