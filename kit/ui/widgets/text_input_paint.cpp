// How a text input draws itself, and the caret blink.
#include <algorithm>
#include <cmath>
#include <optional>

#include "kit/ui/draw_context.h"
#include "kit/ui/draw_record.h"
#include "kit/ui/text.h"
#include "kit/ui/theme.h"
#include "kit/ui/widgets/text_input.h"

namespace velk::kit {
namespace {

constexpr float kFrameRadius = 8;

// Palette entries of the field's roles.
namespace role {
constexpr size_t kFieldBackground = 4;
constexpr size_t kError = 17;
constexpr size_t kDisabledText = 31;
constexpr size_t kDisabledFieldBackground = 32;
constexpr size_t kDisabledBorder = 33;
constexpr size_t kDisabledAccent = 34;
}  // namespace role

// Each instant is cut to whole milliseconds before the subtraction, and an end before the start
// gives 0 instead of wrapping the unsigned result.
uint64_t elapsed_ms(MonoInstant from, MonoInstant to) {
  const uint64_t a = from.seconds * 1000 + from.nanoseconds / 1'000'000;
  const uint64_t b = to.seconds * 1000 + to.nanoseconds / 1'000'000;
  return b > a ? b - a : 0;
}

// Even periods since blink_epoch show the caret and odd ones hide it: with a 500 ms period it is
// shown from 0 to 499 ms and hidden from 500 to 999. With no blink period it stays on while the
// field is focused.
bool caret_visible(const TextInput& input, const PaintState& state) {
  if (!state.focused_active) return false;
  const auto period = caret_blink_period();
  if (!period) return true;
  return (elapsed_ms(input.blink_epoch, input.now()) / static_cast<uint64_t>(period->count())) % 2 == 0;
}

// Keeps the caret between the left edge and 2 DIP short of the right edge.
float follow_caret(float scroll, float caret, float whole, float width) {
  const float avail = width - 2;
  float s = scroll;
  // With width 100 and scroll 0, a caret at 150 moves the scroll to 52, which puts the caret at
  // 98.
  if (caret - s > avail) s = caret - avail;
  s = std::min(s, caret);
  // After a deletion this pulls the scroll back, so no gap stays on the right while text is hidden
  // on the left. Text that fits gets scroll 0.
  s = std::min(s, std::max(whole - avail, 0.0f));
  return std::max(s, 0.0f);
}

}  // namespace

void text_input_paint_core(TextInput& input, DrawContext& c, const Rect& r, const PaintState& state) {
  TextBox& box = input.box;
  std::optional<SecretTextScope> secret;
  // The optional keeps the scope alive to the end of the function, so it spans the measuring as
  // well as the drawing.
  if (box.secret) secret.emplace(c);
  const ThemeColors& theme = theme_colors();
  const bool disabled = state.disabled != 0;
  const bool focused = state.focused_active != 0;
  const bool caret = caret_visible(input, state);
  const uint32_t text_color = theme[theme_entry::kText].color;
  float text_alpha = disabled ? kDisabledAlpha : 1.0f;
  if (input.dim_unfocused && !focused) text_alpha *= 0.5f;
  const ThemeColor placeholder =
      disabled ? ThemeColor{text_color, kDisabledAlpha} : ThemeColor{theme[theme_entry::kSecondaryText].color, 1.0f};
  const ThemeColor accent = theme[disabled ? role::kDisabledAccent : theme_entry::kAccent];

  const float x0 = r.x + input.left_inset, w = r.width - input.left_inset - input.right_inset, h = r.height;
  draw_push_clip(c, {x0, r.y, w, h});
  const FontSpec font = input.font();
  if (box.text.empty() && box.composition.empty()) {
    draw_text(TextBlock{.text = input.placeholder, .line_limit = 1, .font = FontSpec{.size = input.font_size}}, c,
              {x0, r.y, w, h}, placeholder.color, placeholder.alpha);
  }
  // Secret buffers: every copy made for display wipes itself.
  Secret shown;
  if (box.masked) shown = mask_text(utf8_char_count(box.text.view()) + utf8_char_count(box.composition.view()));
  else shown = textbox_display_text(box);
  TextMeasure& m = c.measure();
  // The composition sits at the caret, so w1 is where it starts and w1 + w2 is where the caret
  // goes. A masked composition is measured as its mask, or the caret would drift from what is
  // drawn.
  const float w1 = m.text_width(textbox_display_prefix(box, box.caret).view(), font);
  float w2 = 0;
  if (!box.composition.empty()) {
    const size_t n = utf8_char_count(box.composition.view());
    w2 = box.masked ? m.text_width(mask_text(n).view(), font) : m.text_width(box.composition.view(), font);
  }
  const float whole = m.text_width(shown.view(), font);
  const float caret_at = w1 + w2;
  // The scroll is kept in the box between paints, so the text shifts only as far as the caret or a
  // shorter text demands.
  box.scroll = follow_caret(box.scroll, caret_at, whole, w);
  // k is half the caret height: at font size 14, 9.52 rounds to 10, giving a caret 20 tall and a
  // selection band of 22.
  const float tx = x0 - box.scroll, cy = r.y + h / 2, k = std::round(input.font_size * 0.68f);

  if (box.has_selection()) {
    const float ws = m.text_width(textbox_display_prefix(box, box.selection_start()).view(), font);
    const float we = m.text_width(textbox_display_prefix(box, box.selection_end()).view(), font);
    draw_fill(c, {tx + ws, cy - k - 1, we - ws, 2 * k + 2}, 2, accent.color, accent.alpha * 0.35f);
  }
  if (!shown.empty()) {
    draw_text(TextBlock{.text = shown.view(), .line_limit = 1, .font = font, .overflow = TextOverflow::Clip}, c,
              {tx, r.y, whole + 8, h}, text_color, text_alpha);
  }
  // An open composition is underlined and the caret is left out, whatever the blink phase.
  if (!box.composition.empty()) {
    draw_line(c, tx + w1, cy + k - 1, tx + w1 + w2, cy + k - 1, text_color, text_alpha, 1);
  } else if (caret) {
    // The line is centred 1 past the caret offset, so at the far right it covers width - 1.6 to
    // width - 0.4, inside the 2 DIP that follow_caret leaves free.
    draw_line(c, tx + caret_at + 1, cy - k, tx + caret_at + 1, cy + k, text_color, text_alpha, 1.2f);
  }
  draw_pop_clip(c);
}

void TextInput::paint(DrawContext& c, const Rect& r, const PaintState& state) {
  if (!borderless) {
    const ThemeColors& theme = theme_colors();
    const bool disabled = state.disabled != 0;
    const ThemeColor& fill = theme[disabled ? role::kDisabledFieldBackground : role::kFieldBackground];
    draw_fill(c, r, kFrameRadius, fill.color, fill.alpha);
    // This is a copy because the focus case scales its alpha, which must not reach the shared
    // theme. An error takes precedence over focus.
    ThemeColor border = theme[disabled ? role::kDisabledBorder : theme_entry::kBorder];
    if (error) {
      border = theme[disabled ? role::kDisabledText : role::kError];
    } else if (state.focused_active) {
      border = theme[disabled ? role::kDisabledAccent : theme_entry::kAccent];
      border.alpha *= 0.6f;
    }
    draw_stroke(c, r, kFrameRadius, border.color, border.alpha, 1);
  }
  text_input_paint_core(*this, c, r, state);
}

// Each tick arms the next one on a whole period counted from blink_epoch, so a late tick does not
// shift the rhythm: 620 ms in, with a 500 ms period, n is 1 and the next is due at 1000 ms. The
// chain ends once focus or blinking is gone.
bool TextInput::tick(MonoInstant now, NodeContext& context) {
  const auto period = caret_blink_period();
  if (!focused || !period) return false;
  const uint64_t p = static_cast<uint64_t>(period->count());
  const uint64_t n = elapsed_ms(blink_epoch, now) / p;
  const uint64_t at = blink_epoch.seconds * kNanosPerSecond + blink_epoch.nanoseconds + p * (n + 1) * 1'000'000;
  context.context.timed_ticks.push_back({context.node, MonoInstant{at / kNanosPerSecond, uint32_t(at % kNanosPerSecond)}});
  context.context.redraw = true;
  return false;
}

void RevealButton::paint(DrawContext& c, const Rect& r, const PaintState& state) {
  const ThemeColors& theme = theme_colors();
  if (state.hovered) draw_fill(c, r, 6, theme[theme_entry::kHoverFill].color, 1);
  const float cx = r.x + r.width / 2, cy = r.y + r.height / 2;
  const bool shown = state_ && state_->shown;
  const auto seg = [&](PathSegment::Kind kind, std::initializer_list<float> v) {
    PathSegment s{.kind = kind};
    size_t i = 0;
    // Values alternate x and y, so even indexes are offset from cx and odd ones from cy.
    for (const float f : v) s.v[i] = f + (i % 2 == 0 ? cx : cy), ++i;
    return s;
  };
  using K = PathSegment::Kind;
  std::vector<PathSegment> eye = {
      seg(K::Move, {-7.2f, 0}),
      seg(K::Cubic, {-7.2f, 0, -4.5f, -5, 0, -5}),
      seg(K::Cubic, {4.5f, -5, 7.2f, 0, 7.2f, 0}),
      seg(K::Cubic, {7.2f, 0, 4.5f, 5, 0, 5}),
      seg(K::Cubic, {-4.5f, 5, -7.2f, 0, -7.2f, 0}),
      PathSegment{.kind = K::Close},
  };
  if (shown) {
    eye.push_back(seg(K::Move, {-6, 6}));
    eye.push_back(seg(K::Line, {6, -6}));
  }
  const ThemeColor& muted = theme[theme_entry::kSecondaryText];
  record_eye(cx, cy, muted.color, muted.alpha, !shown);
  c.painter().stroke_path(eye, muted.color, muted.alpha, 1.3f);
  // A corner radius of half the side turns the square into a circle.
  c.painter().stroke_rect({cx - 2.95f, cy - 2.95f, 5.9f, 5.9f}, 2.95f, muted.color, muted.alpha, 1.3f);
}

}  // namespace velk::kit
