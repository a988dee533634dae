#include "kit/win/ui_window_palette.h"

#include <algorithm>
#include <cmath>

#include "kit/ui/draw_context.h"
#include "kit/ui/keycaps.h"
#include "kit/ui/label.h"
#include "kit/ui/text.h"
#include "kit/ui/textbox/textbox.h"
#include "kit/ui/theme.h"
#include "kit/ui/widgets/boxes.h"
#include "kit/ui/widgets/helpers.h"
#include "kit/ui/widgets/scroll.h"
#include "kit/ui/widgets/text_input.h"

namespace velk::kit {

namespace {

constexpr float kItemHeight = 40, kSectionHeight = 30, kFirstSectionHeight = 22;
constexpr float kListCap = 452, kListPadding = 28, kEmptyListHeight = 64;
constexpr FontSpec kSmallFont{.size = 12};

ContainerLayout column(std::array<float, 4> padding = {}, float gap = 0) {
  return ContainerLayout{.padding = padding, .gap = gap, .align_items = Align::Stretch};
}

ContainerLayout row(std::array<float, 4> padding, float gap) {
  return ContainerLayout{.padding = padding, .gap = gap, .align_items = Align::Center, .direction = Direction::Row};
}

void set_style(UiTree& tree, NodeId id, SizeSpec width, SizeSpec height) {
  UiNode& node = node_at(tree, id);
  NodeStyle style = node.style.value_or(NodeStyle{});
  style.width = width;
  style.height = height;
  node.style = style;
  mark_node_dirty(tree, id);
}

void set_layout(UiTree& tree, NodeId id, ContainerLayout layout) {
  node_at(tree, id).layout = layout;
  mark_node_dirty(tree, id);
}

constexpr SizeSpec fill() { return {SizeKind::Fill, 1}; }
constexpr SizeSpec fixed(float v) { return {SizeKind::Fixed, v}; }
constexpr SizeSpec fit() { return {SizeKind::Fit, 0}; }

float keycap_width(TextMeasure& measure, std::string_view key) {
  return std::max(measure.text_width(key, kSmallFont) + 12, 22.0f);
}

class PanelStandIn final : public WidgetOf<PanelStandIn> {
 public:
  void paint(DrawContext& context, const Rect& r, const PaintState&) override {
    const ThemeColors& t = theme_colors();
    draw_fill(context, r, 0, t[ThemeRole::WindowBg].color, 1);
    draw_stroke(context, r, 0, t[ThemeRole::Border].color, t[ThemeRole::Border].alpha, 1);
  }
};

// The magnifier before the search box, in the accent colour.
class SearchGlyph final : public WidgetOf<SearchGlyph> {
 public:
  void paint(DrawContext& context, const Rect& r, const PaintState&) override {
    const ThemeColor c = theme_colors()[ThemeRole::Accent];
    const float cy = r.y + r.height / 2;
    draw_stroke(context, Rect{r.x, cy - 6, 10, 10}, 5, c.color, c.alpha, 1.5f);
    draw_line(context, r.x + 8.5f, cy + 2.5f, r.x + 13, cy + 7, c.color, c.alpha, 1.5f);
  }
};

class KeycapStandIn final : public WidgetOf<KeycapStandIn> {
 public:
  std::string key;
  void paint(DrawContext& context, const Rect& r, const PaintState&) override {
    draw_keycap(context, key, r.x, r.y, theme_colors(), false);
  }
  Size measure(bool, float, TextMeasure& measure) override { return {keycap_width(measure, key), 24}; }
};

class KeyHintStandIn final : public WidgetOf<KeyHintStandIn> {
 public:
  PaletteKeyHint hint;
  void paint(DrawContext& context, const Rect& r, const PaintState&) override {
    const ThemeColors& t = theme_colors();
    float x = r.x;
    const float y = r.y + (r.height - 24) / 2;
    for (const std::string& key : hint.keys) x += draw_keycap(context, key, x, y, t, false) + 4;
    TextBlock block{.text = hint.label, .line_limit = 1, .font = kSmallFont};
    draw_text(block, context, Rect{x + 4, r.y, std::max(0.0f, r.right() - x - 4), r.height},
              t[ThemeRole::TextSecondary].color, t[ThemeRole::TextSecondary].alpha);
  }
  Size measure(bool, float, TextMeasure& measure) override {
    float w = 0;
    for (const std::string& key : hint.keys) w += keycap_width(measure, key) + 4;
    return {w + 4 + measure.text_width(hint.label, kSmallFont), 24};
  }
};

float row_height(const std::vector<PaletteRow>& rows, size_t i) {
  if (rows[i].kind == PaletteRow::Kind::Item) return kItemHeight;
  return i == 0 ? kFirstSectionHeight : kSectionHeight;
}

class PaletteListStandIn final : public WidgetOf<PaletteListStandIn> {
 public:
  std::shared_ptr<PaletteState> state;
  void paint(DrawContext& context, const Rect& r, const PaintState&) override {
    const ThemeColors& t = theme_colors();
    if (state->rows.empty()) {
      TextBlock block{.text = state->empty_text, .line_limit = 1, .font = FontSpec{.size = 14}, .align = TextAlign::Center};
      draw_text(block, context, r, t[ThemeRole::TextSecondary].color, t[ThemeRole::TextSecondary].alpha);
      return;
    }
    float y = r.y;
    for (size_t i = 0; i < state->rows.size(); ++i) {
      const PaletteRow& row = state->rows[i];
      const float h = row_height(state->rows, i);
      const bool item = row.kind == PaletteRow::Kind::Item;
      if (item && state->selected == i)
        draw_fill(context, Rect{r.x + 8, y, r.width - 16, h}, 6, t[ThemeRole::HoverBg].color, t[ThemeRole::HoverBg].alpha);
      const ThemeColor c = item ? t[ThemeRole::Text] : t[ThemeRole::TextSecondary];
      TextBlock label{.text = row.label, .line_limit = 1, .font = FontSpec{.size = item ? 14.0f : 12.0f}};
      draw_text(label, context, Rect{r.x + 24, y, r.width - 48, h}, c.color, c.alpha);
      if (!row.detail.empty()) {
        TextBlock detail{.text = row.detail, .line_limit = 1, .font = kSmallFont, .align = TextAlign::Right};
        draw_text(detail, context, Rect{r.x + 24, y, r.width - 48, h}, t[ThemeRole::TextSecondary].color,
                  t[ThemeRole::TextSecondary].alpha);
      }
      y += h;
    }
  }
  Size measure(bool has_width, float width, TextMeasure&) override {
    float h = 0;
    for (size_t i = 0; i < state->rows.size(); ++i) h += row_height(state->rows, i);
    return {has_width ? width : kPaletteWidth, state->rows.empty() ? kEmptyListHeight - kListPadding : h};
  }
};

class StandInWidgets final : public PaletteWidgets {
 public:
  NodeId add_panel(UiWindow& window, NodeId parent) override {
    return add_widget_with_rect(window.tree, parent, Rect{}, PanelStandIn{});
  }
  NodeId add_list(UiWindow& window, NodeId parent, std::shared_ptr<PaletteState> state) override {
    PaletteListStandIn list;
    list.state = std::move(state);
    return add_widget_with_rect(window.tree, parent, Rect{}, std::move(list));
  }
  NodeId add_key_hint(UiWindow& window, NodeId parent, const PaletteKeyHint& hint) override {
    KeyHintStandIn w;
    w.hint = hint;
    return add_fit_widget_node(window.tree, parent, std::move(w));
  }
  NodeId add_keycap(UiWindow& window, NodeId parent, std::string_view key) override {
    KeycapStandIn w;
    w.key = std::string(key);
    return add_fit_widget_node(window.tree, parent, std::move(w));
  }
};

std::optional<LRESULT> palette_pre_step(UiWindowHandler& handler, HWND hwnd, UINT message, WPARAM wparam, LPARAM) {
  auto& palette = static_cast<PaletteWindow&>(handler);
  if (message == WM_ACTIVATE && LOWORD(wparam) == WA_INACTIVE) {
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    return 0;
  }
  if (message == WM_CLOSE) {
    if (!palette.closing) {
      palette.closing = true;
      palette.provider->dismiss();
    }
    DestroyWindow(hwnd);
    return 0;
  }
  return std::nullopt;
}

Label small_label(std::string text) {
  Label label;
  label.text = std::move(text);
  label.font = kSmallFont;
  label.color = 1;
  return label;
}

}  // namespace

PaletteWidgets& stand_in_palette_widgets() {
  static StandInWidgets widgets;
  return widgets;
}

float palette_list_height(const std::vector<PaletteRow>& rows) {
  if (rows.empty()) return kEmptyListHeight;
  float h = 0;
  for (size_t i = 0; i < rows.size(); ++i) h += row_height(rows, i);
  return std::min(h, kListCap) + kListPadding;
}

PaletteWindow::PaletteWindow(UiWindow w, std::shared_ptr<DrawCache> cache, HWND window_handle,
                             std::unique_ptr<PaletteProvider> p, std::shared_ptr<PaletteState> s, std::string empty)
    : UiWindowHandler(std::move(w), std::move(cache), palette_pre_step),
      hwnd(window_handle),
      provider(std::move(p)),
      state(std::move(s)),
      default_empty_text(std::move(empty)) {}

std::unique_ptr<PaletteWindow> build_ui_window(const PaletteSpec& spec, std::unique_ptr<PaletteProvider> provider,
                                               float ui_scale, HWND hwnd, std::shared_ptr<DrawCache> cache,
                                               PaletteWidgets& widgets) {
  auto state = std::make_shared<PaletteState>();
  UiWindow window(static_cast<uint32_t>(std::lround(ui_scale * 96)));
  window.ui_scale = ui_scale;
  UiTree& tree = window.tree;
  const NodeId root = tree.root;
  node_at(tree, root).rect = Rect{0, 0, kPaletteWidth, 100};
  set_layout(tree, root, column());

  const NodeId panel = widgets.add_panel(window, root);
  set_style(tree, panel, fill(), fill());
  set_layout(tree, panel, column());

  const NodeId search_row = add_widget_with_rect(tree, panel, Rect{}, EmptyWidget{});
  set_style(tree, search_row, fill(), fixed(51));
  set_layout(tree, search_row, row({24, 14, 24, 14}, 12));
  const NodeId glyph = add_widget_with_rect(tree, search_row, Rect{}, SearchGlyph{});
  set_style(tree, glyph, fixed(14), fixed(24));
  TextInput input = text_input_new(spec.placeholder);
  input.font_size = 18;
  input.borderless = true;
  input.left_inset = input.right_inset = 0;
  textbox_set_text(input.box, spec.initial_query);
  const NodeId search_box = add_text_input(tree, search_row, Rect{}, std::move(input));
  set_style(tree, search_box, fill(), fixed(24));
  widgets.add_keycap(window, search_row, "Esc");

  const NodeId rule1 = add_widget_with_rect(tree, panel, Rect{}, WindowRule{});
  set_style(tree, rule1, fill(), fixed(1));
  const NodeId list_area = add_styled_scroll_view(tree, panel, NodeStyle{.width = fill(), .height = fixed(64)});
  const NodeId content = scroll_view_viewport(tree, list_area);
  set_layout(tree, content, ContainerLayout{.padding = {0, 14, 0, 14}, .align_items = Align::Stretch, .scroll = true});
  const NodeId list = widgets.add_list(window, content, state);
  set_style(tree, list, fill(), fit());
  const NodeId rule2 = add_widget_with_rect(tree, panel, Rect{}, WindowRule{});
  set_style(tree, rule2, fill(), fixed(1));

  const NodeId footer = add_widget_with_rect(tree, panel, Rect{}, EmptyWidget{});
  set_style(tree, footer, fill(), fixed(45));
  set_layout(tree, footer, row({24, 0, 24, 0}, 16));
  for (const PaletteKeyHint& hint : spec.hints) widgets.add_key_hint(window, footer, hint);
  NodeRef footer_text = add_label_child(window, footer, small_label(spec.footer));
  set_style(tree, footer_text.id, fill(), fit());

  window.focus_request = EventContext::FocusRequest{search_box};
  window.repaint_wanted = 1;

  auto palette = std::make_unique<PaletteWindow>(std::move(window), std::move(cache), hwnd, std::move(provider), state,
                                                 spec.empty_text);
  palette->list_area = list_area;
  palette->search_box = search_box;
  position_palette_window(*palette, spec.initial_query);
  return palette;
}

void position_palette_window(PaletteWindow& palette, std::string_view query) {
  PaletteState& s = *palette.state;
  s.rows = palette.provider->view(query);
  s.empty_text = s.rows.empty() ? palette.provider->empty_state_text().value_or(palette.default_empty_text) : "";
  s.selected.reset();
  for (size_t i = 0; i < s.rows.size(); ++i)
    if (s.rows[i].kind == PaletteRow::Kind::Item) {
      s.selected = i;
      break;
    }
  UiTree& tree = palette.window.tree;
  const float list = palette_list_height(s.rows);
  set_style(tree, palette.list_area, fill(), fixed(list));
  const float height = list + kPaletteChrome;
  node_at(tree, tree.root).rect = Rect{0, 0, kPaletteWidth, height};
  mark_subtree_dirty(palette.window, tree.root);
  const float scale = palette.window.ui_scale;
  SetWindowPos(palette.hwnd, nullptr, 0, 0, static_cast<int>(std::lround(kPaletteWidth * scale)),
               static_cast<int>(std::lround(height * scale)), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(palette.hwnd, nullptr, FALSE);
}

}  // namespace velk::kit
