// The custom title bar's rules: its inputs and when two of them paint the
// same bar, the caption colours and button fills, the bar's geometry, the
// caption hit codes and the icon's pixel steps. Pure; the Windows side
// draws and answers messages with them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>

namespace velk::kit::title_bar {

inline constexpr uint8_t kNoButton = 255;
inline constexpr uint32_t kCloseHover = 0xC42B1C;
inline constexpr uint32_t kClosePressed = 0xA82519;

enum class AccentKind : uint32_t { AccentOnly = 0, WithInactive = 1, None = 2 };

// The inputs of one painted bar.
struct TitleBarState {
  std::string title;
  std::string caption_face;
  uint32_t accent_color = 0;
  AccentKind accent_kind = AccentKind::None;
  uint32_t inactive_accent_color = 0;
  float caption_size = 12.0f;
  bool caption_semibold = false;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t dpi = 96;
  bool maximized = false;
  bool active = true;
  bool show_icon = true;
  bool light = true;
  uint8_t hovered = kNoButton;
  uint8_t pressed = kNoButton;
  int32_t top_inset = 0;
};

struct NothingPainted {};
struct NoBar {};
// What the viewer last painted.
using PaintedBar = std::variant<NothingPainted, NoBar, TitleBarState>;

bool caption_style_equal(const TitleBarState& a, const TitleBarState& b);
bool same_bar(const TitleBarState& a, const TitleBarState& b);
// Nothing equals nothing, no bar only no bar.
bool same_painted_bar(const PaintedBar& a, const PaintedBar& b);

struct CaptionColors {
  uint32_t background = 0;
  uint32_t hover = 0;
  uint32_t pressed = 0;
  uint32_t text = 0;
};
CaptionColors caption_colors(const TitleBarState& state);

struct ButtonFill {
  bool filled = false;
  uint32_t color = 0;
};
ButtonFill caption_button_fill(const TitleBarState& state, uint8_t button);
// White on a filled close button, else the text colour.
uint32_t caption_glyph_color(const TitleBarState& state, uint8_t button);
// The button's icon-font code point (button 2 shows restore while maximized).
char32_t caption_glyph(uint8_t button, bool maximized);

// Pixel geometry at a dpi (at least 96 is the caller's rule).
struct BarGeometry {
  int32_t height = 0;       // H
  int32_t button = 0;       // B
  int32_t icon = 0;         // I
  int32_t pad = 0;          // P
  int32_t icon_top = 0;     // (H - I) / 2
  int32_t buttons_left = 0; // W - 4B
  int32_t text_start = 0;   // I + 2P with the icon, else px(12)
  int32_t text_end = 0;     // W - 4B - px(12), never before text_start (GDI)
};
BarGeometry bar_geometry(int32_t width, uint32_t dpi, bool icon_drawn);
// H = px(40); 0 means no bar.
int32_t bar_height(uint32_t dpi);

// Win32 hit codes the bar answers.
enum HitCode : int32_t {
  kHitClient = 1, kHitCaption = 2, kHitSysMenu = 3, kHitMinButton = 8, kHitMaxButton = 9, kHitTop = 12,
  kHitTopLeft = 13, kHitTopRight = 14, kHitBorder = 18, kHitClose = 20,
};
int32_t caption_button_hit(uint8_t button);

struct HitQuery {
  int32_t x = 0, y = 0;  // client pixels
  int32_t client_width = 0;
  uint32_t dpi = 96;
  int32_t frame = 0;     // SM_CYFRAME + SM_CXPADDEDBORDER
  bool maximized = false;
  bool hidden = false;   // hover mode, not revealed
  bool icon_zone = false;
};
// What WM_NCHITTEST answers over the client area.
int32_t caption_hit_code(const HitQuery& query);

// Opaque BGRA bytes after drawing: every alpha byte 255.
void make_opaque(std::span<uint8_t> bgra);
// An icon drawn without alpha shown through its mask: where the mask's red
// byte is set the pixel becomes clear, elsewhere opaque. False when the
// icon has alpha of its own (nothing changed).
bool apply_icon_mask(std::span<uint8_t> icon_bgra, std::span<const uint8_t> mask_bgra);
// Premultiplied icon pixels over an opaque bar at (left, top); rows and
// columns outside the bar are skipped.
void blend_icon(std::span<uint8_t> bar_bgra, int32_t bar_width, int32_t bar_height,
                std::span<const uint8_t> icon_bgra, int32_t icon_side, int32_t left, int32_t top);

}  // namespace velk::kit::title_bar
