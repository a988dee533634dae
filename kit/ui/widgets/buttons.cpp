/*
 * Paints, sizes and handles input for the kit's clickable widgets. Input goes through click_rule,
 * whose activation queues a Clicked for the widget's own node. Painting and measuring read the
 * same fields and repeat the same insets, so a changed inset has to change in both. Plain buttons
 * and confirm buttons share one painter and one measurer: the confirm face builds a temporary
 * Button from its current state and hands it over. That state sits in a record that the confirm
 * button and its face both hold, so arming or flashing shows in both.
 */
#include "kit/ui/widgets/buttons.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "kit/ui/button_frame.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/keycaps.h"
#include "kit/ui/text.h"
#include "kit/ui/widgets/helpers.h"
#include "kit/ui/widgets/paint_rules.h"

namespace velk::kit {
namespace buttons_detail {

constexpr float kButtonRadius = 6;
constexpr float kCheckBox = 14;
constexpr float kKeyCapHeight = 22;
constexpr std::string_view kEsc = "Esc";

// Painting and measuring both take the font from here, which keeps the measured width right for
// the drawn text.
FontSpec button_font(const Button& b) {
  return FontSpec{.size = b.compact ? 12.0f : 14.0f, .weight = uint8_t(b.semibold ? 1 : 0)};
}

// The result refers into b, so it holds only while b lives and its label and flash stay unchanged.
// A set flash text also replaces the label when measuring, so the wanted width can change with it.
const std::string& shown_label(const Button& b) { return b.flash.text ? *b.flash.text : b.label; }

struct ButtonColors {
  std::optional<ThemeColor> fill;
  std::optional<ThemeColor> overlay;
  std::optional<ThemeColor> outline;
  ThemeColor label;
};

// Picks the colours of a button that is not disabled. Hover shows in one of two ways: styles
// without a strong fill swap the fill itself, while coloured styles keep their fill and get a
// translucent overlay on top.
ButtonColors enabled_colors(ButtonStyle style, bool hovered, const ThemeColors& t) {
  using enum ButtonStyle;
  using R = ThemeRole;
  ButtonColors c{.label = t[R::Text]};
  const auto hover_fill = [&]() -> std::optional<ThemeColor> {
    return hovered ? std::optional(t[R::HoverBg]) : std::nullopt;
  };
  // The first colour serves the dark theme and the second the light one: a white veil brightens
  // the fill there, a black veil darkens it here.
  const auto overlay = [&](ThemeColor dark, ThemeColor light) -> std::optional<ThemeColor> {
    return hovered ? std::optional(by_theme(dark, light)) : std::nullopt;
  };
  switch (style) {
    case Standard:
      c = {hovered ? t[R::HoverBg] : t[R::ControlBg], std::nullopt, t[R::Border], t[R::Text]};
      break;
    case Accent:
      c = {t[R::Accent], overlay({0xffffff, 0.10f}, {0x000000, 0.08f}), std::nullopt, t[R::OnAccent]};
      break;
    case Outline:
      c = {hover_fill(), std::nullopt, t[R::Border], t[R::Text]};
      break;
    case Link:
      c = {hover_fill(), std::nullopt, std::nullopt, t[R::Accent]};
      break;
    case AccentOutline:
      c = {hover_fill(), std::nullopt, t[R::Border], t[R::Accent]};
      break;
    // The fill stays the same under the pointer; hover lays the warning colour over it at 12
    // percent.
    case WarningOutline:
      c = {t[R::WarningBg], hovered ? std::optional(faded(t[R::Warning], 0.12f)) : std::nullopt, t[R::Warning],
           t[R::Warning]};
      break;
    case Warning:
      c = {t[R::Warning], overlay({0xffffff, 0.12f}, {0x000000, 0.08f}), std::nullopt, t[R::OnWarning]};
      break;
    case Danger:
      c = {t[R::Danger], overlay({0x000000, 0.14f}, {0x000000, 0.14f}), std::nullopt, fixed_color(0xffffff)};
      break;
  }
  return c;
}

// Hover plays no part here, so no overlay is set. The three solid styles end up looking alike. Of
// the rest, Standard and WarningOutline get a fill and an outline, Outline and AccentOutline just
// the outline, and Link nothing but its faded label.
ButtonColors disabled_colors(ButtonStyle style, const ThemeColors& t) {
  using enum ButtonStyle;
  using R = ThemeRole;
  if (style == Accent || style == Warning || style == Danger)
    return {t[R::FillDisabled], std::nullopt, std::nullopt, t[R::OnAccentDisabled]};
  ButtonColors c{.label = faded(t[R::Text], kDisabledAlpha)};
  if (style == Standard || style == WarningOutline) c.fill = t[R::ControlBgDisabled];
  if (style != Link) c.outline = t[R::BorderDisabled];
  return c;
}

void paint_button(const Button& b, DrawContext& context, const Rect& r, const PaintState& state) {
  const ThemeColors& t = theme_colors();
  const ButtonColors c = state.disabled ? disabled_colors(b.style, t) : enabled_colors(b.style, state.hovered != 0, t);
  // The order matters: the overlay tints the fill beneath it, and the outline comes last so that
  // neither covers it.
  if (c.fill) fill(context, r, kButtonRadius, *c.fill);
  if (c.overlay) fill(context, r, kButtonRadius, *c.overlay);
  if (c.outline) outline(context, r, kButtonRadius, *c.outline, 1);

  const float cy = r.y + r.height / 2;
  const TextBlock text{.text = shown_label(b), .line_limit = 1, .font = button_font(b)};
  // The inset of 14 on both sides is the 28 that measure_button adds. A button narrower than 28
  // gets a label of zero width, not a negative one.
  Rect label_rect{r.x + 14, r.y, std::max(r.width - 28, 0.0f), r.height};
  TextBlock block = text;
  switch (b.mark) {
    case ButtonMark::None:
      block.align = TextAlign::Center;
      break;
    case ButtonMark::Plus:
      // The 14 px icon is centred at 16, so it spans 9 to 23 and leaves 3 px before the label at
      // 26.
      draw_snapped_icon(context, Icon::Plus, r.x + 16, cy, 14, c.label, b.semibold ? 1.6f : 1.4f);
      label_rect = {r.x + 26, r.y, std::max(r.width - 26 - 14, 0.0f), r.height};
      break;
    case ButtonMark::EmptyBox:
    case ButtonMark::CheckedBox:
      // The box spans 12 to 26, which leaves 8 px before the label at 34; cy - 7 centres its 14 px
      // height.
      draw_check_glyph(context, {r.x + 12, cy - 7, kCheckBox, kCheckBox}, b.mark == ButtonMark::CheckedBox, state);
      label_rect = {r.x + 34, r.y, std::max(r.width - 34 - 14, 0.0f), r.height};
      break;
  }
  draw_text(block, context, label_rect, c.label.color, c.label.alpha);
  if (state.focus_ring) draw_focus_outline(context, r, 9);
}

// Adds the insets paint_button uses for the same mark and rounds up, so that the label is not cut
// by a fraction of a pixel. With a Plus mark and a text 50.3 wide, 50.3 + 40 gives 90.3 and the
// button asks for 91.
Size measure_button(const Button& b, TextMeasure& measure) {
  float extra = 28;
  if (b.mark == ButtonMark::Plus) extra = 26 + 14;
  if (b.mark == ButtonMark::EmptyBox || b.mark == ButtonMark::CheckedBox) extra = 34 + 14;
  return {std::ceil(measure.text_width(shown_label(b), button_font(b)) + extra), b.compact ? 28.0f : 32.0f};
}

}  // namespace buttons_detail

// Queues the message instead of calling a handler, so the widget's event code finishes before
// anyone reacts to the click.
void post_clicked(NodeContext& context) {
  context.context.messages.push_back({Payload::of(Clicked{}), context.node});
  context.context.redraw = true;
}

void Button::paint(DrawContext& context, const Rect& rect, const PaintState& state) {
  buttons_detail::paint_button(*this, context, rect, state);
}

bool Button::event(const WidgetEvent& event, NodeContext& context) {
  return click_rule(event, context, [&] { post_clicked(context); });
}

Size Button::measure(bool, float, TextMeasure& measure) { return buttons_detail::measure_button(*this, measure); }

bool Button::tick(MonoInstant now, NodeContext& context) { return tick_button_flash(flash, now, context); }

// The caller chooses the place and size of the box; the check mark keeps its size of 10 and is
// centred in it.
void draw_check_glyph(DrawContext& context, Rect box, bool checked, const PaintState& state) {
  const ThemeColors& t = theme_colors();
  if (checked) {
    fill(context, box, 3, state.disabled ? t[ThemeRole::FillDisabled] : t[ThemeRole::Accent]);
    const ThemeColor mark = state.disabled ? t[ThemeRole::OnAccentDisabled] : t[ThemeRole::OnAccent];
    draw_snapped_icon(context, Icon::Check, box.x + box.width / 2, box.y + box.height / 2, 10, mark, 1.8f);
  } else {
    outline(context, box, 3, state.disabled ? t[ThemeRole::FillDisabled] : t[ThemeRole::TextSecondary], 1.2f);
  }
}

// Armed wins over a flash, so the question stays readable while a flash text is set. The flash is
// copied into the label, and size, weight and mark keep their defaults; ConfirmButton::measure
// counts on that with its 14 px font, 28 px of insets and height of 32.
Button ConfirmButtonFace::look() const {
  Button b;
  if (shared->armed) {
    b.label = shared->confirm_label;
    b.style = ButtonStyle::WarningOutline;
  } else {
    b.label = shared->flash.text ? *shared->flash.text : shared->label;
  }
  return b;
}

void ConfirmButtonFace::paint(DrawContext& context, const Rect& rect, const PaintState& state) {
  buttons_detail::paint_button(look(), context, rect, state);
}

bool ConfirmButtonFace::event(const WidgetEvent& event, NodeContext& context) {
  // The target test ignores a focus loss that belongs to another node. The answer is false even
  // after disarming, so the event still counts as not handled here.
  if (event.kind == WidgetEventKind::FocusLost && context.target == context.node) {
    if (!shared->armed) return false;
    shared->armed = false;
    // Disarming changes the label and with it the width, so the node needs more than a repaint.
    context.context.dirty.push_back(context.node);
    context.context.redraw = true;
    return false;
  }
  return click_rule(event, context, [&] {
    // The flag flips first and is then tested: from false it becomes true and just arms, from true
    // it becomes false and posts the click. The flash is dropped in both cases, so that an old
    // flash text does not come back once the button is disarmed.
    shared->armed = !shared->armed;
    shared->flash.text.reset();
    context.context.dirty.push_back(context.node);
    if (!shared->armed) {
      post_clicked(context);
    } else {
      context.context.redraw = true;
    }
  });
}

Size ConfirmButtonFace::measure(bool, float, TextMeasure& measure) {
  return buttons_detail::measure_button(look(), measure);
}

void ConfirmButton::mount(UiTree& tree, NodeId self) {
  // Justifying to the end keeps the face at the right edge when the container is wider than the
  // face's current label needs.
  node_at(tree, self).layout = ContainerLayout{.align_items = Align::Stretch, .justify = Align::End,
                                               .direction = Direction::Row};
  face = add_fit_widget_node(tree, self, ConfirmButtonFace(shared));
}

// By default the width covers the label, the confirm label and a set flash, so that arming does
// not move the neighbours. Texts 40 and 61.2 wide give 61.2 + 28, rounded up to 90, in both
// states.
Size ConfirmButton::measure(bool, float, TextMeasure& measure) {
  if (fit_current) return buttons_detail::measure_button(ConfirmButtonFace(shared).look(), measure);
  const FontSpec font{.size = 14};
  float width = std::max(measure.text_width(shared->label, font), measure.text_width(shared->confirm_label, font));
  if (shared->flash.text) width = std::max(width, measure.text_width(*shared->flash.text, font));
  return {std::ceil(width + 28), 32};
}

bool ConfirmButton::tick(MonoInstant now, NodeContext& context) {
  // The face's node is passed along because the face draws the flash, while this widget receives
  // the tick.
  return tick_button_flash(shared->flash, now, context, face);
}

void ToolButton::paint(DrawContext& context, const Rect& r, const PaintState& state) {
  const ThemeColors& t = theme_colors();
  const ThemeColor text_color = t[ThemeRole::Text];
  // The pressed-in look wins over hover: 0.14 when on, 0.09 when merely hovered.
  if (on || state.hovered) fill(context, r, 6, faded(text_color, on ? 0.14f : 0.09f));
  // Scales the alpha of the frame, icon and text when disabled, but not of the background above.
  const float content = state.disabled ? kDisabledAlpha : 1.0f;
  if (framed) outline(context, r, 6, faded(text_color, 0.18f * content), 1);
  if (!text) {
    draw_icon(context, icon, r.x + (r.width - 16) / 2, r.y + (r.height - 16) / 2, 16, text_color.color,
              text_color.alpha * content, 1.25f);
    return;
  }
  // A disabled button starts from the full text colour even when muted, so that it is not dimmed
  // twice.
  const ThemeColor c = muted && !on && !state.disabled ? t[ThemeRole::TextSecondary] : text_color;
  draw_text({.text = *text, .line_limit = 1, .font = {.size = 12}, .align = TextAlign::Center}, context, r, c.color,
            c.alpha * content);
}

bool ToolButton::event(const WidgetEvent& event, NodeContext& context) {
  return click_rule(event, context, [&] { post_clicked(context); });
}

// A short text still gets the width of an icon button: 6 + 24 is 30, which is raised to 32.
Size ToolButton::measure(bool, float, TextMeasure& measure) {
  if (!text) return {32, 28};
  return {std::ceil(std::max(measure.text_width(*text, {.size = 12}) + 24, 32.0f)), 28};
}

void SidebarItem::paint(DrawContext& context, const Rect& r, const PaintState& state) {
  const ThemeColors& t = theme_colors();
  if (selected) {
    fill(context, r, 8, t[ThemeRole::HoverBg]);
    // The marker is centred in the measured height: 10 above, 16 for itself and 10 below make 36.
    fill(context, {r.x + 8, r.y + 10, 3, 16}, 1.5f,
         state.disabled ? t[ThemeRole::FillDisabled] : t[ThemeRole::Accent]);
  } else if (state.hovered) {
    fill(context, r, 8, faded(t[ThemeRole::HoverBg], 0.5f));
  }
  const ThemeColor c =
      text_in_state(t, selected || state.disabled ? ThemeRole::Text : ThemeRole::TextSecondary, state);
  draw_text({.text = label, .line_limit = 1, .font = {.size = 14}}, context, {r.x + 22, r.y, r.width - 30, r.height},
            c.color, c.alpha);
  // The ring lies 1 px inside the item, so its radius is 7 where the background has 8.
  if (state.focus_ring) draw_focus_ring(context, {r.x + 1, r.y + 1, r.width - 2, r.height - 2}, 7);
}

bool SidebarItem::event(const WidgetEvent& event, NodeContext& context) {
  return click_rule(event, context, [&] { post_clicked(context); });
}

Size SidebarItem::measure(bool, float, TextMeasure& measure) {
  return {measure.text_width(label, {.size = 14}) + 30, 36};
}

void CommandRow::paint(DrawContext& context, const Rect& r, const PaintState& state) {
  // The chosen palette is used for the label and the key caps alike, so a row over its own
  // background stays consistent.
  const ThemeColors& base = !light_roles ? theme_colors() : *light_roles ? light_theme_colors() : dark_theme_colors();
  const ThemeColors t = state.disabled ? disabled_palette(base) : base;
  if (state.hovered) fill(context, r, 6, t[ThemeRole::HoverBg]);
  const ThemeColor c = state.hovered ? t[ThemeRole::Text] : t[ThemeRole::TextSecondary];
  draw_text({.text = label, .line_limit = 1, .font = text_style}, context, {r.x + 12, r.y, r.width - 24, r.height},
            c.color, c.alpha);
  if (!chord) return;
  const float width = measure_chord_keycaps(context.measure(), *chord);
  // The chord is placed from the right edge: in a row 200 wide, a chord of 40 starts at 200 - 12 -
  // 40 = 148.
  draw_key_chord(context, *chord, r.x + r.width - 12 - width, r.y + (r.height - buttons_detail::kKeyCapHeight) / 2, t);
}

bool CommandRow::event(const WidgetEvent& event, NodeContext& context) {
  return click_rule(event, context, [&] { post_clicked(context); });
}

Size CommandRow::measure(bool, float, TextMeasure& measure) {
  // With a label of 60 and a chord of 40 the row asks for 60 + 28 + 72 = 160. The label then ends
  // at 72 and the chord starts at 108, a gap of 36.
  float width = measure.text_width(label, text_style) + 12 + 4 + 12;
  if (chord) width += measure_chord_keycaps(measure, *chord) + 32;
  return {std::ceil(width), 32};
}

void EscHint::paint(DrawContext& context, const Rect& r, const PaintState&) {
  draw_keycap(context, buttons_detail::kEsc, r.x, r.y + (r.height - buttons_detail::kKeyCapHeight) / 2, theme_colors(),
              false);
}

bool EscHint::event(const WidgetEvent& event, NodeContext& context) {
  return click_rule(event, context, [&] { post_clicked(context); });
}

Size EscHint::measure(bool, float, TextMeasure& measure) {
  // The floor of 22 makes the cap at least as wide as it is high.
  return {std::max(measure.text_width(buttons_detail::kEsc, {.size = 12}) + 12, 22.0f), 24};
}

NodeId add_button(UiTree& tree, NodeId parent, Rect rect, Button button) {
  return add_widget_with_rect(tree, parent, rect, std::move(button));
}

// A caller that copies button.shared before passing the button can still reach the labels, the
// flash and the armed flag, since the face holds the same record.
NodeRef add_confirm_button(UiWindow& window, NodeId parent, ConfirmButton button) {
  return add_widget_child(window, parent, std::move(button));
}

}  // namespace velk::kit
