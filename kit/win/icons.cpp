/*
 * Turns a gear outline in SVG path form into the window's two icons. For a given size the path
 * becomes a Direct2D geometry, is filled in one colour into a 32-bit DIB through a DC render
 * target, and then has its premultiplied alpha undone before the DIB is made into an HICON. The
 * icon goes to the window by WM_SETICON, and the one it replaces is destroyed. A failed step gives
 * a null icon, and the window is then left as it was.
 */
#include "kit/win/icons.h"

#include <cstring>
#include <span>

#include "kit/win/com_ref.h"
#include "kit/win/device_lock.h"
#include "kit/win/logic/icon_rules.h"

namespace velk::kit {

using win::ComRef;

namespace {

// Owns the bitmap; the bits belong to it and go with it. GDI will not delete a bitmap that is
// still selected into a DC, so deselect it before this is destroyed.
struct Dib {
  HBITMAP bitmap = nullptr;
  void* bits = nullptr;
  ~Dib() {
    if (bitmap) DeleteObject(bitmap);
  }
};

bool make_dib(HDC dc, int32_t side, Dib& dib) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = side;
  info.bmiHeader.biHeight = -side;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  dib.bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &dib.bits, nullptr, 0);
  return dib.bitmap && dib.bits;
}

ComRef<ID2D1PathGeometry> gear_geometry(ID2D1Factory* factory, bool large) {
  ComRef<ID2D1PathGeometry> geometry;
  if (FAILED(factory->CreatePathGeometry(geometry.out()))) return {};
  ComRef<ID2D1GeometrySink> sink;
  if (FAILED(geometry->Open(sink.out()))) return {};
  // Under the alternate rule a figure nested in another cuts a hole, whichever way it is drawn.
  sink->SetFillMode(D2D1_FILL_MODE_ALTERNATE);
  bool open = false;
  // Does nothing when no figure is open, so a Close followed by a MoveTo, or a path that ends
  // without a Close, still gives the sink matched begin and end calls.
  auto end_figure = [&] {
    if (open) sink->EndFigure(D2D1_FIGURE_END_CLOSED);
    open = false;
  };
  for (const IconPathSegment& s : scan_svg_path(gear_document(large))) {
    const auto& p = s.points;
    switch (s.kind) {
      case IconPathKind::MoveTo:
        end_figure();
        sink->BeginFigure(D2D1_POINT_2F{p[0], p[1]}, D2D1_FIGURE_BEGIN_FILLED);
        open = true;
        break;
      case IconPathKind::LineTo:
        if (open) sink->AddLine(D2D1_POINT_2F{p[0], p[1]});
        break;
      case IconPathKind::CubicTo:
        if (open) {
          D2D1_BEZIER_SEGMENT b{{p[0], p[1]}, {p[2], p[3]}, {p[4], p[5]}};
          sink->AddBezier(&b);
        }
        break;
      case IconPathKind::Close:
        end_figure();
        break;
    }
  }
  end_figure();
  // The sink's drawing calls return nothing; an error in one of them shows up here.
  if (FAILED(sink->Close())) return {};
  return geometry;
}

HICON draw_icon(ID2D1Factory* factory, int32_t side, bool large_document, const IconColor& color, bool software) {
  ComRef<ID2D1PathGeometry> geometry = gear_geometry(factory, large_document);
  if (!geometry) return nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return nullptr;
  HICON icon = nullptr;
  Dib dib;
  if (make_dib(dc, side, dib)) {
    HGDIOBJ old = SelectObject(dc, dib.bitmap);
    ComRef<ID2D1DCRenderTarget> target;
    D2D1_RENDER_TARGET_PROPERTIES props{};
    props.type = software ? D2D1_RENDER_TARGET_TYPE_SOFTWARE : D2D1_RENDER_TARGET_TYPE_DEFAULT;
    props.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
    // At 96 dpi one DIP is one pixel, so the transform below works in pixels of the DIB.
    props.dpiX = props.dpiY = 96;
    HRESULT hr;
    {
      // Only the creation of the target runs under the shared lock; binding and drawing happen
      // after its release.
      std::lock_guard guard(device_creation_lock());
      hr = factory->CreateDCRenderTarget(&props, target.out());
    }
    RECT bounds{0, 0, side, side};
    ComRef<ID2D1SolidColorBrush> brush;
    if (SUCCEEDED(hr)) hr = target->BindDC(dc, &bounds);
    if (SUCCEEDED(hr)) {
      // Splits 0xRRGGBB into channels from 0 to 1: 0x336699 gives 0.2, 0.4, 0.6.
      D2D1_COLOR_F c{((color.rgb >> 16) & 0xFF) / 255.0f, ((color.rgb >> 8) & 0xFF) / 255.0f, (color.rgb & 0xFF) / 255.0f,
                     color.opacity};
      hr = target->CreateSolidColorBrush(&c, nullptr, brush.out());
    }
    if (SUCCEEDED(hr)) {
      target->BeginDraw();
      D2D1_COLOR_F clear{0, 0, 0, 0};
      target->Clear(&clear);
      // Pixels per view box unit: a side of 32 over a view box of 16 would give 2.
      const float k = static_cast<float>(side) / gear_view_box(large_document);
      D2D1_MATRIX_3X2_F scale{k, 0, 0, k, 0, 0};
      target->SetTransform(&scale);
      target->FillGeometry(geometry.get(), brush.get(), nullptr);
      hr = target->EndDraw(nullptr, nullptr);
    }
    // Runs after a failed draw too, since the bitmap must be out of the DC before it is used for
    // an icon or deleted.
    SelectObject(dc, old);
    if (SUCCEEDED(hr)) {
      // GDI may still hold batched work on the DIB; it has to finish before the CPU touches the
      // bits.
      GdiFlush();
      // The target wrote premultiplied colour, while an icon's colour bitmap holds straight alpha.
      // Without this, half-transparent edges would come out too dark.
      unpremultiply_bgra(std::span(static_cast<uint8_t*>(dib.bits), static_cast<size_t>(side) * side * 4));
      HBITMAP mask = CreateBitmap(side, side, 1, 1, nullptr);
      if (mask) {
        ICONINFO info{};
        info.fIcon = TRUE;
        info.hbmColor = dib.bitmap;
        info.hbmMask = mask;
        // Copies both bitmaps, so the mask can go at once and the DIB with its owner.
        icon = CreateIconIndirect(&info);
        DeleteObject(mask);
      }
    }
  }
  DeleteDC(dc);
  return icon;
}

void set_icon(HWND window, WPARAM which, ID2D1Factory* factory, uint32_t dpi, const IconColor& color, bool software) {
  IconSize size = icon_size_for_metric(GetSystemMetricsForDpi(which == ICON_SMALL ? SM_CXSMICON : SM_CXICON, dpi));
  HICON icon = draw_icon(factory, size.side, size.large_document, color, software);
  if (!icon) return;
  // The window does not own its icons, so the replaced one is destroyed here or its handle would
  // leak. An icon set by other code must therefore be one that may be destroyed.
  auto previous = reinterpret_cast<HICON>(SendMessageW(window, WM_SETICON, which, reinterpret_cast<LPARAM>(icon)));
  if (previous && previous != icon) DestroyIcon(previous);
}

}  // namespace

void make_window_icon(HWND window, ID2D1Factory* factory, const IconColors& colors, uint32_t dpi, bool software) {
  if (!factory) return;
  set_icon(window, ICON_SMALL, factory, dpi, colors.small_icon, software);
  set_icon(window, ICON_BIG, factory, dpi, colors.large_icon, software);
}

}  // namespace velk::kit
