/*
 * Finds the cursor handle for a kind at a dpi. Arrow, text, hand and sizing kinds come from the
 * system by resource number; the other kinds get a hand drawn from pixels by make_hand_cursor.
 * load_cursor makes the open and closed hands together and keeps the pair per thread and dpi, so
 * later calls for either are a lookup.
 */
#include "kit/win/cursors.h"

#include <cstring>
#include <vector>

namespace velk::kit {

namespace {

constexpr WORD kArrow = 32512, kIbeam = 32513, kHand = 32649, kSizewe = 32644, kSizens = 32645;

struct HandCursors {
  HCURSOR open = nullptr;
  uint32_t dpi = 0;
  HCURSOR closed = nullptr;
};

// The system cursor of a resource number (IDC_ARROW and its kin).
std::optional<HCURSOR> system_cursor(WORD id) {
  HCURSOR cursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(id));
  if (!cursor) return std::nullopt;
  return cursor;
}

}  // namespace

HCURSOR make_hand_cursor(bool closed, const CursorLayout& layout) {
  const int32_t s = layout.side;
  std::vector<uint32_t> pixels = hand_cursor_pixels(closed, layout);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = s;
  // A negative height makes the bitmap top-down, so the first pixel copied is the top left one.
  info.bmiHeader.biHeight = -s;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP colour = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!colour || !bits) {
    if (colour) DeleteObject(colour);
    return nullptr;
  }
  // Rows of 32-bit pixels need no padding, so one copy fills the bitmap. The pixels must not
  // outnumber side times side: a side of 32 has room for 4096 bytes.
  std::memcpy(bits, pixels.data(), pixels.size() * sizeof(uint32_t));
  HBITMAP mask = CreateBitmap(s, s, 1, 1, nullptr);
  HCURSOR cursor = nullptr;
  if (mask) {
    ICONINFO icon{};
    icon.fIcon = FALSE;
    icon.xHotspot = static_cast<DWORD>(layout.hot_spot);
    icon.yHotspot = static_cast<DWORD>(layout.hot_spot);
    icon.hbmColor = colour;
    icon.hbmMask = mask;
    cursor = CreateIconIndirect(&icon);
    DeleteObject(mask);
  }
  // CreateIconIndirect copies both bitmaps, so they are freed here whether or not it succeeded.
  DeleteObject(colour);
  return cursor;
}

std::optional<HCURSOR> load_cursor(CursorKind kind, uint32_t dpi) {
  switch (kind) {
    case CursorKind::Arrow: return system_cursor(kArrow);
    case CursorKind::IBeam: return system_cursor(kIbeam);
    case CursorKind::Hand: return system_cursor(kHand);
    case CursorKind::SizeWestEast: return system_cursor(kSizewe);
    case CursorKind::SizeNorthSouth: return system_cursor(kSizens);
    default: break;
  }
  // The cursors live as long as the thread's programs need them: never destroyed.
  thread_local std::vector<HandCursors> cache;
  // A kind the switch lets through, other than OpenHand, gets the closed hand.
  const bool closed = kind != CursorKind::OpenHand;
  for (const HandCursors& e : cache)
    if (e.dpi == dpi) return closed ? e.closed : e.open;
  CursorLayout layout = cursor_layout(GetSystemMetricsForDpi(SM_CXCURSOR, dpi));
  HandCursors entry{make_hand_cursor(false, layout), dpi, make_hand_cursor(true, layout)};
  // A hand that cannot be made is the system's pointing hand instead of a stop.
  if (!entry.open || !entry.closed) {
    auto hand = system_cursor(kHand);
    if (!hand) return std::nullopt;
    if (!entry.open) entry.open = *hand;
    if (!entry.closed) entry.closed = *hand;
  }
  // A system hand standing in is cached too, so a failed drawing is not tried again for this dpi
  // on this thread.
  cache.push_back(entry);
  return closed ? entry.closed : entry.open;
}

}  // namespace velk::kit
