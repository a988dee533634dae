/*
 * Paints a window's title bar into a BGRA image and answers the window messages that let the drawn
 * strip act as a caption. A refresh takes a snapshot of the window and the process-wide switches,
 * compares it with the last painted state, and on a difference paints with Direct2D, falling back
 * to GDI. The image, its state and the reusable Direct2D target live in the caller's view, so an
 * unchanged bar costs only the comparison. Both painters share the same geometry, colour and glyph
 * rules, GDI working in pixels and Direct2D in DIP. The message filter reads the same switches, so
 * hit testing follows what is painted.
 */
#include "kit/win/title_bar.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "kit/core/icons.h"
#include "kit/core/utf.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/draw_record.h"
#include "kit/ui/icon_path.h"
#include "kit/win/d2d_painter.h"
#include "kit/win/device_lock.h"
#include "kit/win/logic/frame_timing.h"
#include "kit/win/logic/placement.h"

namespace velk::kit {

using namespace title_bar;

namespace {

// Posted by the filter in place of a WM_SIZE that arrives while the handler is unavailable.
constexpr UINT kRelayoutMessage = WM_APP + 5;

// Larger than any screen: such a bitmap is refused before it is asked for.
constexpr int32_t kMaxSide = 1 << 15;

}  // namespace

// A memory DC with a top-down 32-bit DIB selected.
class DibCanvas {
 public:
  // Each step runs only if the one before it succeeded, and a failure leaves the remaining handles
  // null. Callers must check ok() before they draw or read pixels, because the requested size is
  // recorded even when no bitmap exists.
  DibCanvas(int32_t width, int32_t height) : width_(width), height_(height) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return;
    dc_ = CreateCompatibleDC(nullptr);
    if (!dc_) return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    if (bitmap_) old_ = SelectObject(dc_, bitmap_);
  }
  ~DibCanvas() {
    // GDI does not delete a bitmap that is selected into a DC, so the DC's original bitmap goes
    // back first.
    if (old_) SelectObject(dc_, old_);
    if (bitmap_) DeleteObject(bitmap_);
    if (dc_) DeleteDC(dc_);
  }
  DibCanvas(const DibCanvas&) = delete;
  DibCanvas& operator=(const DibCanvas&) = delete;

  bool ok() const { return bitmap_ && bits_; }
  bool sized(int32_t width, int32_t height) const { return width_ == width && height_ == height; }
  HDC dc() const { return dc_; }
  // The DIB's bytes, copied once into the container asked for.
  template <class Bytes = std::vector<uint8_t>>
  Bytes pixels() const {
    // GDI may batch drawing calls. Reading the bits directly without this flush could miss the
    // latest ones.
    GdiFlush();
    const auto* p = static_cast<const uint8_t*>(bits_);
    // At 32 bits a pixel the rows need no padding, so the buffer is exactly width * height * 4
    // bytes. The cast comes first because the largest allowed canvas, 32768 x 32768, takes 4 GiB
    // and would overflow 32-bit arithmetic.
    return Bytes(p, p + static_cast<size_t>(width_) * height_ * 4);
  }

 private:
  int32_t width_, height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  void* bits_ = nullptr;
};

namespace {

// Recolours the stock DC brush, so there is no brush to create or delete for each rectangle.
void fill(HDC dc, const RECT& rect, uint32_t rgb) {
  SetDCBrushColor(dc, colorref_of(rgb));
  FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

// A negative `height` asks for that character height, a positive one for the cell height including
// internal leading; the callers here pass negative values. The caller owns the font and must
// deselect it before deleting it.
HFONT make_font(int32_t height, int weight, DWORD quality, const std::u16string& face) {
  return CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, quality, DEFAULT_PITCH, reinterpret_cast<const WCHAR*>(face.c_str()));
}

// "Segoe Fluent Icons" when the system has it, else "Segoe MDL2 Assets".
HFONT glyph_font(HDC dc, uint32_t dpi) {
  const int32_t height = -dip_to_px(10, dpi);
  const std::u16string fluent = u"Segoe Fluent Icons";
  HFONT font = make_font(height, FW_NORMAL, ANTIALIASED_QUALITY, fluent);
  HGDIOBJ old = SelectObject(dc, font);
  WCHAR face[64] = {};
  const int n = GetTextFaceW(dc, 64, face);
  SelectObject(dc, old);
  if (n > 0 && std::u16string(reinterpret_cast<const char16_t*>(face)) == fluent) return font;
  DeleteObject(font);
  return make_font(height, FW_NORMAL, ANTIALIASED_QUALITY, u"Segoe MDL2 Assets");
}

int32_t frame_thickness(uint32_t dpi) {
  return GetSystemMetricsForDpi(SM_CYFRAME, dpi) + GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
}

bool has_caption(HWND window) {
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME. Testing for nonzero would also accept a
  // window that has just a border.
  return (style & WS_CAPTION) == WS_CAPTION;
}

// Whether the program icon loads at the icon size of the first window that
// asks; for the life of the process.
bool icon_available(uint32_t dpi) {
  static const bool available = app_icon_pixels(dip_to_px(20, std::max<uint32_t>(dpi, 96))).has_value();
  return available;
}

// The top of a text box of `metrics` that puts its baseline on a whole
// pixel in a bar of `bar_px` pixels, in DIP.
float baseline_top(const LineMetrics& metrics, float scale, int32_t bar_px) {
  const double a = scale * metrics.baseline;
  const double below = std::round(scale * (metrics.height - metrics.baseline));
  const double free = std::floor((bar_px - std::round(a) - below) / 2);
  return static_cast<float>((std::round(a) + free - a) / scale);
}

// Writes the three-byte form without checks, so it is right only for code points from U+0800 to
// U+FFFF. Example: U+E8BB becomes EE A2 BB.
std::string utf8_of(char32_t c) {
  return {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
          static_cast<char>(0x80 | (c & 0x3F))};
}

// Whether the icon font has every caption glyph; else the bar draws the
// toolkit's own caption icons (a font may lack them, or not be there).
bool caption_glyphs_in_font() {
  // Worked out on the first call and kept for the process. Button 2 is asked for in both states,
  // so maximizing cannot switch the bar from font glyphs to drawn icons.
  static const bool has = [] {
    const char32_t glyphs[] = {caption_glyph(0, false), caption_glyph(1, false), caption_glyph(2, false),
                               caption_glyph(2, true), caption_glyph(3, false)};
    return icon_font_has(glyphs);
  }();
  return has;
}

// The indices are those run_caption_button acts on: full screen, minimize, maximize or restore,
// close.
Icon caption_icon(uint8_t button, bool maximized) {
  switch (button) {
    case 0: return Icon::WindowFullScreen;
    case 1: return Icon::WindowMinimize;
    case 2: return maximized ? Icon::WindowRestore : Icon::WindowMaximize;
    default: return Icon::WindowClose;
  }
}

// The 24-DIP caption icon with its top left at (left, top) in pixels, in
// lines a device pixel or more wide.
void draw_caption_icon_gdi(HDC dc, Icon icon, int32_t left, int32_t top, uint32_t dpi, uint32_t rgb) {
  const float f = static_cast<float>(dpi) / 96.0f;
  std::vector<PathSegment> segments;
  append_icon_path(icon_path(icon), 0, 0, f, segments);
  const LOGBRUSH brush{BS_SOLID, colorref_of(rgb), 0};
  // The pen width follows the scale but stays at 1 px or more: 1 px at 96 dpi, and 1.5 rounded to
  // 2 px at 144 dpi.
  HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_SQUARE | PS_JOIN_MITER,
                          static_cast<DWORD>(std::max(1L, std::lround(f))), &brush, 0, nullptr);
  if (!pen) return;
  HGDIOBJ old = SelectObject(dc, pen);
  // Path coordinates arrive already scaled to pixels. Flooring them before adding the origin keeps
  // an icon's shape the same wherever it is drawn.
  const auto at = [&](float v, int32_t origin) { return origin + static_cast<int>(std::floor(v)); };
  POINT start{};
  for (const PathSegment& seg : segments) {
    switch (seg.kind) {
      case PathSegment::Kind::Move:
        start = POINT{at(seg.v[0], left), at(seg.v[1], top)};
        MoveToEx(dc, start.x, start.y, nullptr);
        break;
      case PathSegment::Kind::Line: LineTo(dc, at(seg.v[0], left), at(seg.v[1], top)); break;
      // No GDI path is open here, so a figure is closed by drawing back to the point its Move
      // saved.
      case PathSegment::Kind::Close: LineTo(dc, start.x, start.y); break;
      default: break;  // the caption icons are straight lines
    }
  }
  SelectObject(dc, old);
  DeleteObject(pen);
}

// Multiplies in double, so large values do not overflow, and rounds to the nearest pixel: 40 at
// 120 dpi gives 50.
int32_t round_scaled(int32_t value, uint32_t dpi) {
  return static_cast<int32_t>(std::lround(static_cast<double>(value) * dpi / 96.0));
}

}  // namespace

TitleBarSwitches& title_bar_switches() {
  static TitleBarSwitches switches;
  return switches;
}

std::optional<IconPixels> icon_pixels(HICON icon, int32_t side) {
  if (!icon || side <= 0) return std::nullopt;
  DibCanvas colour(side, side);
  if (!colour.ok()) return std::nullopt;
  DrawIconEx(colour.dc(), 0, 0, icon, side, side, 0, nullptr, DI_NORMAL);
  IconPixels out{side, colour.pixels()};
  bool any_alpha = false;
  // Looks at every fourth byte, the alpha. If all are zero the icon carries no transparency of its
  // own, and its mask is drawn into a second bitmap to supply it.
  for (size_t i = 3; i < out.bgra.size(); i += 4) any_alpha = any_alpha || out.bgra[i] != 0;
  if (!any_alpha) {
    DibCanvas mask(side, side);
    if (mask.ok()) {
      DrawIconEx(mask.dc(), 0, 0, icon, side, side, 0, nullptr, DI_MASK);
      apply_icon_mask(out.bgra, mask.pixels());
    }
  }
  return out;
}

std::optional<IconPixels> app_icon_pixels(int32_t side) {
  static std::mutex lock;
  static std::vector<std::pair<int32_t, std::optional<IconPixels>>> cache;
  // Held through the load as well as the lookup, so two threads asking for the same new size do
  // not both load it.
  std::lock_guard guard(lock);
  for (const auto& [size, pixels] : cache)
    if (size == side) return pixels;
  std::optional<IconPixels> pixels;
  if (side > 0) {
    auto icon = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, side, side, LR_DEFAULTCOLOR));
    if (icon) {
      pixels = icon_pixels(icon, side);
      // Loaded without LR_SHARED, so this function owns the handle and must destroy it once the
      // pixels are copied.
      DestroyIcon(icon);
    }
  }
  // A failure is cached too, as an empty entry. A size that could not be loaded once is not tried
  // again in this process.
  cache.emplace_back(side, pixels);
  return pixels;
}

std::optional<BarImage> paint_title_bar_gdi(const TitleBarState& s) {
  const int32_t width = std::max(s.width, 1), height = std::max(s.height, 1);
  const uint32_t dpi = std::max<uint32_t>(s.dpi, 96);
  DibCanvas canvas(width, height);
  if (!canvas.ok()) return std::nullopt;
  HDC dc = canvas.dc();
  const title_bar::CaptionColors colors = caption_colors(s);
  fill(dc, RECT{0, 0, width, height}, colors.background);
  SetBkMode(dc, TRANSPARENT);

  const std::optional<IconPixels> icon =
      s.show_icon ? app_icon_pixels(dip_to_px(20, dpi)) : std::optional<IconPixels>{};
  // Takes whether the icon really loaded, not merely whether it was wanted, so a missing icon is
  // treated as no icon in the layout.
  const BarGeometry g = bar_geometry(s.width, dpi, icon.has_value());
  HFONT title_font = make_font(-dip_to_px(s.caption_size, dpi), s.caption_semibold ? 600 : 400, CLEARTYPE_QUALITY,
                               utf8_to_utf16(s.caption_face));
  HGDIOBJ old_font = SelectObject(dc, title_font);
  SetTextColor(dc, colorref_of(colors.text));
  if (!s.title.empty()) {
    std::u16string title = utf8_to_utf16(s.title);
    RECT box{g.text_start, 0, g.text_end, height};
    // DT_NOPREFIX keeps an ampersand in the title from turning into an underline, and a title too
    // long for its box ends in an ellipsis.
    DrawTextW(dc, reinterpret_cast<const WCHAR*>(title.c_str()), static_cast<int>(title.size()), &box,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  HFONT glyphs = glyph_font(dc, dpi);
  SelectObject(dc, glyphs);
  for (uint8_t i = 0; i < 4; ++i) {
    RECT box{g.buttons_left + i * g.button, 0, g.buttons_left + (i + 1) * g.button, height};
    if (const ButtonFill f = caption_button_fill(s, i); f.filled) fill(dc, box, f.color);
    if (!caption_glyphs_in_font()) {
      const int32_t side = dip_to_px(24, dpi);
      draw_caption_icon_gdi(dc, caption_icon(i, s.maximized), box.left + (g.button - side) / 2, (height - side) / 2,
                            dpi, caption_glyph_color(s, i));
      continue;
    }
    SetTextColor(dc, colorref_of(caption_glyph_color(s, i)));
    const auto glyph = static_cast<WCHAR>(caption_glyph(i, s.maximized));
    DrawTextW(dc, &glyph, 1, &box, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX);
  }
  // Puts the DC's first font back so that neither created font is still selected when it is
  // deleted.
  SelectObject(dc, old_font);
  DeleteObject(glyphs);
  DeleteObject(title_font);

  BarImage out{static_cast<uint32_t>(width), static_cast<uint32_t>(height), canvas.pixels()};
  // GDI does not maintain the alpha byte, so it is set over the whole image. The icon is blended
  // afterwards, straight into the copied bytes, against the finished background.
  make_opaque(out.pixels);
  if (icon) blend_icon(out.pixels, width, height, icon->bgra, icon->side, g.pad, g.icon_top);
  return out;
}

std::optional<BarImage> paint_title_bar_d2d(const TitleBarState& s, DrawCache& cache,
                                                       TitleBarTarget* kept) {
  const int32_t width = std::max(s.width, 1), height = std::max(s.height, 1);
  const uint32_t dpi = std::max<uint32_t>(s.dpi, 96);
  const float scale = static_cast<float>(dpi) / 96.0f;
  const bool software = title_bar_switches().software_rendering.load();
  TitleBarTarget own;
  TitleBarTarget& slot = kept ? *kept : own;
  // The rendering type is fixed when a target is created, so a changed switch needs a new target.
  if (slot.target && slot.software != software) slot.target.reset();
  if (!slot.target) {
    slot.bound = false;
    D2D1_RENDER_TARGET_PROPERTIES props{};
    props.type = software ? D2D1_RENDER_TARGET_TYPE_SOFTWARE : D2D1_RENDER_TARGET_TYPE_DEFAULT;
    props.pixelFormat = D2D1_PIXEL_FORMAT{DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE};
    std::lock_guard guard(device_creation_lock());
    if (FAILED(cache.d2d_factory()->CreateDCRenderTarget(&props, slot.target.out())) || !slot.target) {
      slot.target.reset();
      return std::nullopt;
    }
    slot.software = software;
  }
  ID2D1DCRenderTarget* target = slot.target.get();
  // From here the target takes coordinates in DIP, so pixel values from the geometry are divided
  // by `scale` before drawing.
  target->SetDpi(static_cast<float>(dpi), static_cast<float>(dpi));
  // The target stays bound to its bitmap while the bar keeps its size.
  if (!slot.canvas || !slot.canvas->sized(width, height) || !slot.bound) {
    // Cleared before the canvas is replaced, so if a step below fails the next paint binds again
    // instead of drawing through a stale binding.
    slot.bound = false;
    slot.canvas = std::make_shared<DibCanvas>(width, height);
    if (!slot.canvas->ok()) {
      slot.canvas.reset();
      return std::nullopt;
    }
    const RECT bounds{0, 0, width, height};
    if (FAILED(target->BindDC(slot.canvas->dc(), &bounds))) {
      slot.target.reset();
      slot.canvas.reset();
      return std::nullopt;
    }
    slot.bound = true;
  }
  const DibCanvas& canvas = *slot.canvas;
  target->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_CLEARTYPE);
  target->BeginDraw();
  const D2D1_COLOR_F clear{0, 0, 0, 0};
  target->Clear(&clear);
  {
    // Drawn outside the window loop: the bar opens no record and ends none.
    const CaptureScope suppress_record;
    auto context = paint_with_target(cache, target);
    if (!context) {
      // BeginDraw has already run and must be paired with EndDraw even on this failure path.
      target->EndDraw(nullptr, nullptr);
      slot.target.reset();
      slot.bound = false;
      return std::nullopt;
    }
    DrawContext& c = *context;
    const title_bar::CaptionColors colors = caption_colors(s);
    draw_fill(c, Rect{0, 0, width / scale, height / scale}, 0, colors.background, 1);
    const std::optional<IconPixels> icon =
        s.show_icon ? app_icon_pixels(dip_to_px(20, dpi)) : std::optional<IconPixels>{};
    const BarGeometry g = bar_geometry(s.width, dpi, icon.has_value());
    if (icon) {
      // Converts the pixel size back to DIP so one bitmap pixel covers one device pixel: a 30 px
      // icon at 144 dpi is drawn 20 DIP wide.
      const float side = static_cast<float>(icon->side) / scale;
      draw_bitmap(c, ImageView{icon->bgra, static_cast<uint32_t>(icon->side), static_cast<uint32_t>(icon->side)},
                  Rect{g.pad / scale, g.icon_top / scale, side, side});
    }
    const FontSpec title_font{.size = s.caption_size, .role = FontRole::Caption,
                              .weight = static_cast<uint8_t>(s.caption_semibold ? 1 : 0)};
    const LineMetrics title_metrics = cache.line_metrics(title_font);
    const float text_x = g.text_start / scale;
    // Example: at scale 1.5, buttons starting at 1200 px are at 800 DIP, so text starting at 60
    // DIP gets 800 - 12 - 60 = 728 DIP. In a very narrow window the width stops at 0 instead of
    // going negative.
    const float text_width = std::max(g.buttons_left / scale - 12.0f - text_x, 0.0f);
    // One line that never runs into the 12 DIP before the buttons.
    const Rect title_box{text_x, baseline_top(title_metrics, scale, height), text_width, title_metrics.height};
    draw_push_clip(c, Rect{text_x, 0, text_width, height / scale});
    c.painter().text_line(s.title, title_font, colors.text, 1, title_box, TextAlign::Left);
    draw_pop_clip(c);
    const bool glyphs_in_font = caption_glyphs_in_font();
    const FontSpec glyph_font{.size = 10, .role = FontRole::Icon};
    const LineMetrics glyph_metrics = cache.line_metrics(glyph_font);
    const float glyph_top = baseline_top(glyph_metrics, scale, height);
    for (uint8_t i = 0; i < 4; ++i) {
      const Rect box{g.buttons_left / scale + i * (g.button / scale), 0, g.button / scale, height / scale};
      if (const ButtonFill f = caption_button_fill(s, i); f.filled) draw_fill(c, box, 0, f.color, 1);
      if (!glyphs_in_font) {
        draw_icon(c, caption_icon(i, s.maximized), box.x + (box.width - 24) / 2, (box.height - 24) / 2, 24,
                  caption_glyph_color(s, i), 1, 1);
        continue;
      }
      c.painter().text_line(utf8_of(caption_glyph(i, s.maximized)), glyph_font, caption_glyph_color(s, i), 1,
                            Rect{box.x, glyph_top, box.width, glyph_metrics.height}, TextAlign::Center);
    }
  }
  // Errors from the drawing calls surface here, including a lost device. Dropping the target makes
  // the next paint create a new one. The pixels are read after this call because the drawing
  // reaches the DC only once it ends.
  if (FAILED(target->EndDraw(nullptr, nullptr))) {
    slot.target.reset();
    slot.bound = false;
    return std::nullopt;
  }
  BarImage out{static_cast<uint32_t>(width), static_cast<uint32_t>(height), canvas.pixels()};
  make_opaque(out.pixels);
  return out;
}

std::optional<PaintedBar> title_bar_state(HWND window, bool full_screen, const TitleBarState& base) {
  const TitleBarSwitches& sw = title_bar_switches();
  const bool hover = sw.hover_mode.load();
  // NoBar is a real state that clears the stored image, whereas an empty result leaves the view as
  // it was.
  if (full_screen || (hover && !sw.revealed.load())) return PaintedBar{NoBar{}};
  RECT client{};
  if (!GetClientRect(window, &client)) return std::nullopt;
  const uint32_t dpi = GetDpiForWindow(window);
  const int32_t height = bar_height(dpi);
  if (height <= 0) return PaintedBar{NoBar{}};
  TitleBarState s = base;
  s.width = client.right - client.left;
  s.height = height;
  s.dpi = std::max<uint32_t>(dpi, 96);
  s.maximized = IsZoomed(window) != FALSE;
  s.show_icon = sw.show_icon.load();
  s.light = sw.light_theme.load();
  // In hover mode the bar lies over the page and takes no room; otherwise the page starts below
  // it.
  s.top_inset = hover ? 0 : height;
  return PaintedBar{std::move(s)};
}

bool store_title_bar(PaintedBar next, TitleBarView& view) {
  if (same_painted_bar(next, view.last)) return false;
  if (const auto* s = std::get_if<TitleBarState>(&next)) {
    std::optional<BarImage> image;
    if (title_bar_switches().text_warmed_up.load()) {
      if (!view.factories)
        if (auto made = create_graphics_factories()) view.factories = std::move(*made);
      if (view.factories) image = paint_title_bar_d2d(*s, *view.factories, &view.target);
    }
    if (!image) image = paint_title_bar_gdi(*s);
    // Returns before `last` is updated, so the next refresh still sees a difference and tries
    // again.
    if (!image) return false;
    view.image = std::move(image);
    view.top_inset = s->top_inset;
  } else {
    view.image.reset();
    view.top_inset = 0;
  }
  // Must stay last, because `s` points into `next` and the move would empty the state still being
  // painted.
  view.last = std::move(next);
  return true;
}

bool paint_title_bar(HWND window, bool full_screen, const TitleBarState& base, TitleBarView& view) {
  std::optional<PaintedBar> next = title_bar_state(window, full_screen, base);
  return next && store_title_bar(std::move(*next), view);
}

bool paint_title_bar(TitleBarViewer& viewer, bool refresh) {
  TitleBarView& view = viewer.bar_view();
  if (!paint_title_bar(viewer.window(), viewer.full_screen(), viewer.bar_inputs(), view)) return false;
  viewer.set_view_top_inset(view.top_inset);
  if (!refresh) return true;
  if (viewer.webtoon_with_book()) {
    viewer.refresh_strip_batched();
    return true;
  }
  HWND window = viewer.window();
  viewer.update_view_placement();
  // Setting a timer again under the same id restarts it, so a run of repaints leads to one settle
  // tick 150 ms after the last.
  SetTimer(window, kTitleBarSettleTimer, 150, nullptr);
  viewer.layout_overlay();
  // Still true: the new image is stored, even though nothing is redrawn now.
  if (viewer.painting_suspended()) return true;
  if (viewer.defers_painting()) {
    viewer.set_redraw_pending();
    return true;
  }
  InvalidateRect(window, nullptr, FALSE);
  if (viewer.animates_without_page_view()) SetTimer(window, kAnimationFrameTimer, 16, nullptr);
  return true;
}

void run_caption_button(TitleBarViewer& viewer, uint8_t button) {
  // Cleared before any action, so the repaint for button 0 no longer shows the button pressed.
  viewer.bar_inputs().pressed = kNoButton;
  HWND window = viewer.window();
  switch (button) {
    case 0:
      paint_title_bar(viewer, true);
      viewer.toggle_full_screen();
      break;
    case 1: ShowWindow(window, SW_MINIMIZE); break;
    case 2: ShowWindow(window, IsZoomed(window) ? SW_RESTORE : SW_MAXIMIZE); break;
    case 3:
      // Posted rather than sent, so the close is handled after the current message has returned.
      if (!PostMessageW(window, WM_CLOSE, 0, 0)) (void)GetLastError();
      break;
    default: break;
  }
}

void set_caption_hover(TitleBarViewer& viewer, uint8_t button) {
  // Windows drops a tracking request once it has reported the leave, so the request is renewed on
  // each call, even when the hovered button is unchanged.
  TRACKMOUSEEVENT track{sizeof track, TME_LEAVE | TME_NONCLIENT, viewer.window(), HOVER_DEFAULT};
  TrackMouseEvent(&track);
  uint8_t& hovered = viewer.bar_inputs().hovered;
  if (hovered == button) return;
  hovered = button;
  paint_title_bar(viewer, true);
}

// An empty result means the message was not handled here and should go on; a value is the final
// answer to return.
std::optional<LRESULT> title_bar_message_filter(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                                bool unavailable) {
  switch (message) {
    case WM_NCCALCSIZE: {
      if (wparam == 0 || !has_caption(window)) return std::nullopt;
      auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
      const LONG top = params->rgrc[0].top;
      const LRESULT result = DefWindowProcW(window, message, wparam, lparam);
      // The default handling sets the side and bottom borders, and then the saved top is put back
      // so the client area covers the system caption. A maximized window overhangs its monitor by
      // the frame: with an 8 px frame the top is -8, and adding 8 brings the client to 0.
      params->rgrc[0].top = top + (IsZoomed(window) ? frame_thickness(GetDpiForWindow(window)) : 0);
      return result;
    }
    case WM_NCHITTEST: {
      if (!has_caption(window)) return std::nullopt;
      const LRESULT system = DefWindowProcW(window, message, wparam, lparam);
      // The system's answer stands for the borders it still recognises; only points inside the
      // client area are matched against the drawn bar.
      if (system != HTCLIENT) return system;
      // Screen coordinates are signed, and negative on a monitor left of or above the primary one.
      // Without the 16-bit cast, 0xFFF6 would read as 65526 instead of -10.
      POINT point{static_cast<int16_t>(LOWORD(lparam)), static_cast<int16_t>(HIWORD(lparam))};
      ScreenToClient(window, &point);
      RECT client{};
      GetClientRect(window, &client);
      const TitleBarSwitches& sw = title_bar_switches();
      HitQuery q;
      q.x = point.x;
      q.y = point.y;
      q.client_width = client.right - client.left;
      q.dpi = GetDpiForWindow(window);
      q.frame = frame_thickness(q.dpi);
      q.maximized = IsZoomed(window) != FALSE;
      q.hidden = sw.hover_mode.load() && !sw.revealed.load();
      q.icon_zone = sw.show_icon.load() && icon_available(q.dpi);
      return caption_hit_code(q);
    }
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      const uint32_t dpi = std::max<uint32_t>(GetDpiForWindow(window), 96);
      RECT size{0, 0, round_scaled(320, dpi), round_scaled(240, dpi)};
      RECT empty{};
      AdjustWindowRectExForDpi(&size, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
      AdjustWindowRectExForDpi(&empty, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
      // The minimum is a 320 x 240 client area at 96 dpi plus the frame. `empty.top` is negative
      // and cancels the system caption, which the client area covers, and the drawn bar's 40 is
      // added unless it only hovers. With a 31 px top and 8 px bottom frame: 279 - 31 + 40 = 288.
      info->ptMinTrackSize.x = size.right - size.left;
      info->ptMinTrackSize.y = size.bottom - size.top + empty.top +
                               (title_bar_switches().hover_mode.load() ? 0 : round_scaled(40, dpi));
      return 0;
    }
    case WM_SIZE:
      if (!unavailable || is_host_window(window)) return std::nullopt;
      // The size change is not handled now; the posted message reaches the window through its
      // queue later.
      if (!PostMessageW(window, kRelayoutMessage, 0, 0)) (void)GetLastError();
      return 0;
    case WM_CLOSE:
      if (!unavailable) return std::nullopt;
      // Posting it again would spin while the handler sits in a modal loop.
      defer_window_message(window, WM_CLOSE, wparam, lparam);
      // Returning 0 keeps the default handling from destroying the window while its handler is
      // still running.
      return 0;
    default: return std::nullopt;
  }
}

}  // namespace velk::kit
