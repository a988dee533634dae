/*
 * Renders a short text with GDI and blends it onto a decoded picture. The metrics come first and
 * decide whether there is a badge at all; the text is then measured in a memory DC, drawn white on
 * black into a bitmap of that size, and reduced to one byte a pixel for composite_badge. The
 * holders rely on reverse destruction order: a selection is undone before its object is deleted,
 * and the DC goes last.
 */
#include "thumbs/win/badge_gdi.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/core/utf.h"
#include "thumbs/core/badge.h"
#include "thumbs/win/dib.h"

namespace velk::thumbs::win {
namespace {

// Each GDI object the badge makes, released when it goes out of scope.
struct DcHolder {
  HDC dc = nullptr;
  ~DcHolder() {
    if (dc) DeleteDC(dc);
  }
};
struct ObjectHolder {
  HGDIOBJ object = nullptr;
  ~ObjectHolder() {
    if (object) DeleteObject(object);
  }
};
// Selects an object into the DC and puts the previous one back.
struct Selection {
  HDC dc;
  HGDIOBJ previous;
  Selection(HDC d, HGDIOBJ o) : dc(d), previous(SelectObject(d, o)) {}
  ~Selection() {
    // SelectObject reports failure as null or HGDI_ERROR; then there is nothing to put back.
    if (previous && previous != HGDI_ERROR) SelectObject(dc, previous);
  }
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;
};

}  // namespace

void draw_format_badge(image::DecodedImage& image, std::string_view text) {
  const auto metrics = badge_metrics(image.stored_width, image.stored_height);
  if (!metrics) return;
  const std::u16string wide = utf8_to_utf16(text);
  const auto* chars = reinterpret_cast<const WCHAR*>(wide.c_str());
  const int length = int(wide.size());

  DcHolder dc{CreateCompatibleDC(nullptr)};
  if (!dc.dc) return;
  // A negative height asks for the character height, not the cell height. ANTIALIASED_QUALITY
  // gives grey smoothing, where ClearType would make the colour bytes of a pixel differ and spoil
  // the mask.
  ObjectHolder font{CreateFontW(-int(metrics->font_height), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                                DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI")};
  if (!font.object) return;
  Selection font_in(dc.dc, font.object);
  SIZE measured{};
  GetTextExtentPoint32W(dc.dc, chars, length, &measured);
  // Empty text or a failed measurement leaves 0, and a DIB section cannot have a zero side.
  const uint32_t tw = uint32_t(std::max<LONG>(measured.cx, 1));
  const uint32_t th = uint32_t(std::max<LONG>(measured.cy, 1));

  const BITMAPINFO info = top_down_bgra_info(tw, th);
  void* bits = nullptr;
  ObjectHolder section{CreateDIBSection(dc.dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0)};
  if (!section.object || !bits) return;
  {
    Selection section_in(dc.dc, section.object);
    std::fill_n(static_cast<uint8_t*>(bits), size_t(tw) * th * 4, uint8_t(0));
    SetTextColor(dc.dc, RGB(255, 255, 255));
    SetBkMode(dc.dc, TRANSPARENT);
    TextOutW(dc.dc, 0, 0, chars, length);
    // GDI may batch drawing calls, so flush before the bits are read directly.
    GdiFlush();
  }
  std::vector<uint8_t> mask(size_t(tw) * th);
  const auto* pixels = static_cast<const uint8_t*>(bits);
  // White on black makes any colour byte the coverage. Rows of 32-bit pixels have no padding, so
  // with tw 40 the pixel at x 3, y 2 is i 83, its green at byte 333.
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = pixels[i * 4 + 1];  // the green byte
  composite_badge(image, *metrics, BadgeTextMask{tw, th, mask});
}

}  // namespace velk::thumbs::win
