/*
 * Builds and runs the settings subpage where an ordered list of view rules is edited and a path
 * can be tried against it. The shared state is the RulesEditor held by SettingsWindow: the rules,
 * the node ids of their cards and the current try. A control's handler changes a rule there, then
 * apply_view_rules_edit stores the list, announces it and refreshes the try result. Adding, moving
 * or removing a rule also rebuilds the cards, because their handlers carry a fixed rule index. A
 * tried path goes to a worker, and take_rule_try_answer collects the answer later.
 * open_view_rules_editor has to come first; without an editor the edit functions return at once.
 */
#include "app/ui/settings/rules_page.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/ui/settings/internal/page_parts.h"
#include "app/ui/settings/settings_actions.h"
#include "kit/core/ui_layout.h"
#include "kit/core/ui_tree.h"
#include "kit/core/utf.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/icon_button.h"
#include "kit/ui/label.h"
#include "kit/ui/text.h"
#include "kit/ui/theme.h"
#include "kit/ui/widgets/boxes.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/choice_messages.h"
#include "kit/ui/widgets/choices.h"
#include "kit/ui/widgets/helpers.h"
#include "kit/ui/widgets/paint_rules.h"
#include "kit/ui/widgets/reorder.h"
#include "kit/ui/widgets/select.h"
#include "kit/ui/widgets/text_input.h"

namespace velk::app {
namespace rules_page_detail {

using kit::NodeId;
using kit::SizeKind;
using namespace page_parts;

constexpr float kRowHeight = 32;
constexpr float kMoveButton = 30;
// Starting widths only: fit_rule_cards replaces them once the rows have been laid out. The second
// row's choices add up to 200 + 220 + 220 = 640, the figure rule_card_widths scales against.
constexpr float kConditionWidth = 200, kViewWidth = 200, kChoiceWidth = 220;

// The position in this array is the stored kind: add_card selects by rule.kind and
// rule_kind_chosen writes the chosen index back. Reordering the entries would change what saved
// rules mean.
constexpr std::array<AppMsg, 6> kKindNames = {AppMsg::SettingsRulesKindContains, AppMsg::SettingsRulesKindStarts,
                                              AppMsg::SettingsRulesKindEnds,     AppMsg::SettingsRulesKindExt,
                                              AppMsg::SettingsRulesKindUnder,    AppMsg::SettingsRulesKindHolds};
// Placeholder texts, parallel to kKindNames and indexed by the same kind, so both arrays must
// change together.
constexpr std::array<AppMsg, 6> kKindHints = {AppMsg::SettingsRulesHintContains, AppMsg::SettingsRulesHintStarts,
                                              AppMsg::SettingsRulesHintEnds,     AppMsg::SettingsRulesHintExt,
                                              AppMsg::SettingsRulesHintUnder,    AppMsg::SettingsRulesHintHolds};
// Slot 0 leaves the view unset; slots 1 to 3 hold the view values 0 to 2. view_choice and
// rule_view_chosen depend on that offset of one.
constexpr std::array<AppMsg, 4> kViewOptions = {AppMsg::SettingsRulesModeKeep, AppMsg::SettingsModesSinglePage,
                                                AppMsg::SettingsModesTwoPages, AppMsg::SettingsModesWebtoon};
// Slot 1 is right to left and slot 2 left to right, as direction_choice and rule_direction_chosen
// both assume.
constexpr std::array<AppMsg, 3> kDirectionOptions = {AppMsg::SettingsRulesDirectionKeep,
                                                     AppMsg::SettingsRulesDirectionRtl,
                                                     AppMsg::SettingsRulesDirectionLtr};
constexpr std::array<AppMsg, 3> kCoverOptions = {AppMsg::SettingsRulesCoverKeep, AppMsg::SettingsRulesCoverOn,
                                                 AppMsg::SettingsRulesCoverOff};

// A rounded box on the card surface: the rule cards (highlighted while
// their rule decides something in Try it) and the result cells.
class RoundedFrame final : public kit::WidgetOf<RoundedFrame> {
 public:
  float radius = 12;
  // Set by show_try_result on rule cards; frames used for result cells and the empty note keep the
  // default.
  bool highlighted = false;
  void paint(kit::DrawContext& c, const kit::Rect& r, const kit::PaintState&) override {
    const kit::ThemeColors& t = kit::theme_colors();
    kit::fill(c, r, radius, t[kit::ThemeRole::CardBg]);
    if (highlighted) {
      kit::outline(c, r, radius, t[kit::ThemeRole::Accent], 2);
    } else {
      kit::outline(c, r, radius, t[kit::ThemeRole::Border], 1);
    }
  }
};

// The rule's number: accent-tinted while the rule is on, grey while off.
class RuleNumberBadge final : public kit::WidgetOf<RuleNumberBadge> {
 public:
  std::string text;
  bool on = true;
  // Shared by paint and measure, so the width reserved for the number fits the font it is drawn
  // in.
  kit::FontSpec font() const { return {.size = 14, .weight = 1}; }
  void paint(kit::DrawContext& c, const kit::Rect& r, const kit::PaintState&) override {
    const kit::ThemeColors& t = kit::theme_colors();
    const kit::ThemeColor accent = t[kit::ThemeRole::Accent];
    if (on) {
      kit::draw_fill(c, r, 7, accent.color, 0.16f);
    } else {
      kit::fill(c, r, 7, t[kit::ThemeRole::ControlBg]);
    }
    const kit::ThemeColor ink = on ? accent : t[kit::ThemeRole::TextSecondary];
    kit::draw_text({.text = text, .line_limit = 1, .font = font(), .align = kit::TextAlign::Center}, c, r, ink.color,
                   ink.alpha);
  }
  // Leaves 14 around the number but stays at least 26 wide, so short numbers get a square badge:
  // text 9 wide gives 23, raised to 26, while text 20 wide gives 34.
  kit::Size measure(bool, float, kit::TextMeasure& m) override {
    return {std::max(26.0f, std::ceil(m.text_width(text, font())) + 14), 26};
  }
};

// One numbered step of the order strip, with its arrow to the next.
class RuleOrderStep final : public kit::WidgetOf<RuleOrderStep> {
 public:
  std::string number;
  std::string text;
  bool arrow = true;
  void paint(kit::DrawContext& c, const kit::Rect& r, const kit::PaintState&) override {
    const kit::ThemeColors& t = kit::theme_colors();
    // The last 24 units belong to the arrow when there is one. measure adds the same 24, so the
    // tag keeps its full width either way.
    const float tag_width = r.width - (arrow ? 24 : 0);
    const kit::Rect tag{r.x, r.y, tag_width, 24};
    kit::fill(c, tag, 12, t[kit::ThemeRole::TagBg]);
    const kit::ThemeColor accent = t[kit::ThemeRole::Accent];
    const kit::Rect circle{r.x + 4, r.y + 4, 16, 16};
    kit::draw_fill(c, circle, 8, accent.color, 0.2f);
    kit::draw_text({.text = number, .line_limit = 1, .font = {.size = 11, .weight = 1}, .align = kit::TextAlign::Center},
                   c, circle, accent.color, accent.alpha);
    const kit::ThemeColor ink = t[kit::ThemeRole::Text];
    // The text starts right of the number circle and stops 4 before the tag's end, which takes 30
    // from the tag. measure allows 37, so a text 50 wide gets a tag of 87 and 57 to draw in.
    kit::draw_text({.text = text, .line_limit = 1, .font = {.size = 12}}, c, {r.x + 26, r.y, tag_width - 30, 24},
                   ink.color, ink.alpha);
    if (arrow) {
      const kit::ThemeColor muted = t[kit::ThemeRole::TextSecondary];
      // The arrow is 10 long with 7 free on both sides, which fills the 24 set aside for it.
      const float x = r.x + tag_width + 7, y = r.y + 12;
      kit::draw_line(c, x, y, x + 10, y, muted.color, muted.alpha, 1.4f);
      kit::draw_line(c, x + 6, y - 4, x + 10, y, muted.color, muted.alpha, 1.4f);
      kit::draw_line(c, x + 6, y + 4, x + 10, y, muted.color, muted.alpha, 1.4f);
    }
  }
  kit::Size measure(bool, float, kit::TextMeasure& m) override {
    return {std::ceil(m.text_width(text, {.size = 12}) + 37) + (arrow ? 24.0f : 0.0f), 24};
  }
};

RoundedFrame rounded_frame(float radius) {
  RoundedFrame frame;
  frame.radius = radius;
  return frame;
}

// Adds a drop-down whose option order is that of the array, so the index in SelectChanged can be
// mapped straight back to a stored value. A chosen index past the end selects the last option,
// which keeps an out-of-range kind from pointing outside the list.
template <size_t N>
NodeId add_choice(SettingsWindow& w, NodeId parent, const std::array<AppMsg, N>& options, size_t chosen, float width,
                  std::array<float, 4> margin = {}) {
  kit::Select select;
  for (const AppMsg option : options) select.model->options.push_back(kit::SelectOption{.label = text_of(option)});
  select.model->chosen = std::min(chosen, N - 1);
  const NodeId id = kit::add_select(w.ui.tree, parent, kit::Rect{}, std::move(select));
  set_style(w.ui.tree, id, kit::NodeStyle{.width = fixed(width), .height = fixed(kRowHeight), .margin = margin});
  return id;
}

NodeId add_icon_button(SettingsWindow& w, NodeId parent, kit::Icon icon) {
  kit::IconButton button;
  button.icon = icon;
  button.size = kMoveButton;
  const NodeId id = kit::add_widget_with_rect(w.ui.tree, parent, kit::Rect{}, std::move(button));
  set_style(w.ui.tree, id, kit::NodeStyle{.width = fixed(kMoveButton), .height = fixed(kMoveButton)});
  return id;
}

// Inverse of rule_view_chosen, which stores option k as k - 1. A value above kViewWebtoon, as
// kViewUnset has to be, shows as slot 0, the keep option.
size_t view_choice(uint8_t view) { return view <= ViewRule::kViewWebtoon ? view + 1u : 0u; }
// Inverse of rule_direction_chosen; a value that is neither direction shows as the keep option.
size_t direction_choice(uint8_t d) { return d == ViewRule::kDirectionRtl ? 1 : d == ViewRule::kDirectionLtr ? 2 : 0; }
size_t cover_choice(uint8_t c) { return c == ViewRule::kCoverOn ? 1 : c == ViewRule::kCoverOff ? 2 : 0; }

// A new rule is already on and opens matching books as two pages, right to left, with the cover
// left unset. Its text is not filled in here; add_view_rule puts the focus there for typing.
ViewRule added_rule() {
  ViewRule r;
  r.on = true;
  r.kind = ViewRule::Contains;
  r.view = ViewRule::kViewDouble;
  r.direction = ViewRule::kDirectionRtl;
  r.cover = ViewRule::kCoverUnset;
  return r;
}

// The editor and the rule of a handler, when both are still there.
ViewRule* rule_at(SettingsWindow& w, size_t index) {
  // Handlers hold an index from the time their card was built, so it is checked against the
  // current list. The pointer returned goes into the vector and must not be kept across an insert
  // or erase.
  if (!w.rules || index >= w.rules->rules.size()) return nullptr;
  return &w.rules->rules[index];
}

// Takes the wider of the two row labels plus 12 of spacing, so the controls of all cards start at
// the same x. Without a text measurer the result is just the 12.
float label_column_width(SettingsWindow& w) {
  float widest = 0;
  if (w.ui.text_measure)
    for (const AppMsg m : {AppMsg::SettingsRulesIf, AppMsg::SettingsRulesOpenIn})
      widest = std::max(widest, w.ui.text_measure->text_width(app_msg_text(m), {.size = 14}));
  return std::ceil(widest) + 12;
}

// Node rectangles and content sizes are those of the last layout. Code that has just changed the
// tree calls this before reading them; without a text measurer it does nothing.
void layout_now(SettingsWindow& w) {
  if (w.ui.text_measure) kit::layout_ui_window(w.ui, *w.ui.text_measure);
}

// Gives null for a node that has gone, so stored ids may be tried after their nodes were removed.
// Callers test the result before using it.
template <class W>
W* widget_of(SettingsWindow& w, NodeId id) {
  if (!kit::node_live(w.ui.tree, id)) return nullptr;
  return kit::node_widget_mut<W>(w.ui, id);
}

// Builds the card for rule i and returns the ids that later updates need. The handlers capture i
// by value, so they fit the list only as long as no rule changes place; that is why add, move and
// remove rebuild every card.
RuleCard add_card(SettingsWindow& w, NodeId list, size_t i, float label_width) {
  RulesEditor& e = *w.rules;
  const ViewRule& rule = e.rules[i];
  kit::UiTree& tree = w.ui.tree;
  SettingsWindow* self = &w;
  RuleCard c;
  // The reorder item is the list's direct child and wraps the visible frame. Its radius equals
  // RoundedFrame's default of 12, so both outlines have the same corners.
  kit::ReorderItemFrame item;
  item.radius = 12;
  c.item = kit::add_widget_with_rect(tree, list, kit::Rect{}, std::move(item));
  set_style(tree, c.item, kit::NodeStyle{.width = fill(), .height = fit()});
  c.frame = kit::add_widget_with_rect(tree, c.item, kit::Rect{}, RoundedFrame{});
  set_style(tree, c.frame, kit::NodeStyle{.width = fill(), .height = fit()});
  kit::node_at(tree, c.frame).layout =
      kit::ContainerLayout{.padding = {18, 14, 12, 14}, .align_items = kit::Align::Start, .direction = kit::Direction::Row};

  const NodeId badge_column = add_box(tree, c.frame, kit::NodeStyle{.width = fixed(40), .height = fit()},
                                      kit::ContainerLayout{.padding = {0, 3, 0, 0}});
  RuleNumberBadge badge;
  badge.text = std::to_string(i + 1);
  badge.on = rule.on;
  c.badge = kit::add_widget_with_rect(tree, badge_column, kit::Rect{}, std::move(badge));
  set_style(tree, c.badge, kit::NodeStyle{.width = fit(), .height = fit()});

  const NodeId labels = add_box(tree, c.frame, kit::NodeStyle{.width = fixed(label_width), .height = fit()},
                                kit::ContainerLayout{.gap = 8});
  const kit::NodeStyle label_style{.width = fill(), .height = fixed(kRowHeight)};
  c.if_label = add_label(w.ui, labels, text_of(AppMsg::SettingsRulesIf), {.size = 14}, kRowHeight, label_style,
                         kit::LabelColor::Secondary);
  c.open_label = add_label(w.ui, labels, text_of(AppMsg::SettingsRulesOpenIn), {.size = 14}, kRowHeight, label_style,
                           kit::LabelColor::Secondary);

  const NodeId controls = add_box(tree, c.frame, kit::NodeStyle{.width = fill(), .height = fit()},
                                  kit::ContainerLayout{.gap = 8, .align_items = kit::Align::Stretch});
  const kit::ContainerLayout row_layout{.gap = 0, .align_items = kit::Align::Center, .direction = kit::Direction::Row};
  c.row1 = add_box(tree, controls, kit::NodeStyle{.width = fill(), .height = fixed(kRowHeight)}, row_layout);
  c.condition = add_choice(w, c.row1, kKindNames, rule.kind, kConditionWidth, {0, 0, 8, 0});
  // The hint index is limited to 5, matching the limit in add_choice, so an out-of-range kind
  // shows the last name and the last hint together.
  kit::TextInput input = kit::text_input_new(text_of(kKindHints[std::min<size_t>(rule.kind, 5)]));
  input.font_size = 14;
  input.box.max_chars = kRuleTextMaxChars;
  kit::textbox_set_text(input.box, rule.text);
  c.text = kit::add_text_input(tree, c.row1, kit::Rect{}, std::move(input));
  set_style(tree, c.text, kit::NodeStyle{.width = fill(), .height = fixed(kRowHeight)});
  kit::Toggle toggle;
  toggle.on = rule.on;
  c.toggle = kit::add_toggle(w.ui, c.row1, std::move(toggle)).id;
  set_style(tree, c.toggle, kit::NodeStyle{.width = fit(), .height = fit(), .margin = {12, 0, 12, 0}});
  c.up = add_icon_button(w, c.row1, kit::Icon::ChevronUp);
  c.down = add_icon_button(w, c.row1, kit::Icon::ChevronDown);
  c.remove = add_icon_button(w, c.row1, kit::Icon::Trash);
  // The first rule cannot go up and the last cannot go down; with a single rule both buttons are
  // disabled.
  kit::set_node_enabled(tree, c.up, i > 0);
  kit::set_node_enabled(tree, c.down, i + 1 < e.rules.size());

  c.row2 = add_box(tree, controls, kit::NodeStyle{.width = fill(), .height = fixed(kRowHeight)},
                   kit::ContainerLayout{.gap = 8, .align_items = kit::Align::Center, .direction = kit::Direction::Row});
  c.view = add_choice(w, c.row2, kViewOptions, view_choice(rule.view), kViewWidth);
  c.direction = add_choice(w, c.row2, kDirectionOptions, direction_choice(rule.direction), kChoiceWidth);
  c.cover = add_choice(w, c.row2, kCoverOptions, cover_choice(rule.cover), kChoiceWidth);

  // Handlers are attached after the controls have received their starting values, so filling in a
  // card does not count as an edit.
  kit::on_message<kit::SelectChanged>(w.ui, c.condition, [self, i](kit::UiWindow&, NodeId, kit::SelectChanged& m) {
    rule_kind_chosen(*self, i, static_cast<size_t>(m.index));
  });
  kit::on_message<kit::TextChanged>(w.ui, c.text, [self, i](kit::UiWindow&, NodeId, kit::TextChanged& m) {
    rule_text_changed(*self, i, m.text.view());
  });
  kit::on_message<kit::ToggleChanged>(w.ui, c.toggle, [self, i](kit::UiWindow&, NodeId, kit::ToggleChanged& m) {
    rule_switched(*self, i, m.on);
  });
  kit::on_message<kit::SelectChanged>(w.ui, c.view, [self, i](kit::UiWindow&, NodeId, kit::SelectChanged& m) {
    rule_view_chosen(*self, i, static_cast<size_t>(m.index));
  });
  kit::on_message<kit::SelectChanged>(w.ui, c.direction, [self, i](kit::UiWindow&, NodeId, kit::SelectChanged& m) {
    rule_direction_chosen(*self, i, static_cast<size_t>(m.index));
  });
  kit::on_message<kit::SelectChanged>(w.ui, c.cover, [self, i](kit::UiWindow&, NodeId, kit::SelectChanged& m) {
    rule_cover_chosen(*self, i, static_cast<size_t>(m.index));
  });
  kit::on_message<kit::Clicked>(w.ui, c.up, [self, i](kit::UiWindow&, NodeId, kit::Clicked&) {
    // With i at 0, i - 1 would wrap around to a huge unsigned index.
    if (i > 0) move_view_rule(*self, i, i - 1);
  });
  kit::on_message<kit::Clicked>(w.ui, c.down, [self, i](kit::UiWindow&, NodeId, kit::Clicked&) {
    // No check for the last rule is needed here: move_view_rule ignores a target past the end.
    move_view_rule(*self, i, i + 1);
  });
  kit::on_message<kit::Clicked>(w.ui, c.remove,
                                [self, i](kit::UiWindow&, NodeId, kit::Clicked&) { remove_view_rule(*self, i); });
  return c;
}

// Creates one result cell with empty value and source labels and stores their ids in cell, through
// which show_try_result fills them in. The value takes the width it needs and the source gets the
// rest of the line.
NodeId add_result_cell(SettingsWindow& w, NodeId parent, AppMsg name, RuleTryCell& cell) {
  kit::UiTree& tree = w.ui.tree;
  const NodeId frame = kit::add_widget_with_rect(tree, parent, kit::Rect{}, rounded_frame(8));
  set_style(tree, frame, kit::NodeStyle{.width = fill(), .height = fit()});
  kit::node_at(tree, frame).layout = kit::ContainerLayout{.padding = {12, 5, 12, 4}, .gap = 1};
  cell.name = add_label(w.ui, frame, text_of(name), {.size = 12}, 16, kit::NodeStyle{.width = fill(), .height = fit()},
                        kit::LabelColor::Secondary);
  const NodeId line = add_box(tree, frame, kit::NodeStyle{.width = fill(), .height = fit()},
                              kit::ContainerLayout{.gap = 6, .align_items = kit::Align::Center,
                                                   .direction = kit::Direction::Row});
  cell.value = add_label(w.ui, line, {}, {.size = 14, .weight = 1}, 20, kit::NodeStyle{.width = fit(), .height = fit()});
  cell.source = add_label(w.ui, line, {}, {.size = 12}, 16, kit::NodeStyle{.width = fill(), .height = fit()},
                          kit::LabelColor::Secondary);
  return frame;
}

// The panel hangs on the page and not in the scrolled card view, so rebuilding the cards leaves
// the typed path and its focus alone. It needs w.rules to be set, since the node ids go there.
void build_try_panel(SettingsWindow& w, NodeId page) {
  RulesEditor& e = *w.rules;
  kit::UiTree& tree = w.ui.tree;
  SettingsWindow* self = &w;
  kit::SurfaceBox band;
  band.top_rule = true;
  band.surface = 0;
  e.try_panel = kit::add_widget_with_rect(tree, page, kit::Rect{}, std::move(band));
  set_style(tree, e.try_panel, kit::NodeStyle{.width = fill(), .height = fit()});
  kit::node_at(tree, e.try_panel).layout =
      kit::ContainerLayout{.padding = {32, 16, 32, 16}, .gap = 12, .align_items = kit::Align::Stretch};
  const NodeId row = add_box(tree, e.try_panel, kit::NodeStyle{.width = fill(), .height = fit()},
                             kit::ContainerLayout{.gap = 8, .align_items = kit::Align::Center,
                                                  .direction = kit::Direction::Row});
  add_label(w.ui, row, text_of(AppMsg::SettingsRulesTry), {.size = 14}, 20, kit::NodeStyle{.width = fit(), .height = fit()});
  kit::TextInput input = kit::text_input_new(text_of(AppMsg::SettingsRulesTryHint));
  input.font_size = 14;
  input.box.max_chars = kRuleTextMaxChars;
  e.try_box = kit::add_text_input(tree, row, kit::Rect{}, std::move(input));
  set_style(tree, e.try_box, kit::NodeStyle{.width = fill(), .height = fixed(kRowHeight)});
  kit::on_message<kit::TextChanged>(w.ui, e.try_box, [self](kit::UiWindow&, NodeId, kit::TextChanged& m) {
    // Typing passes false and so waits for try_delay before the path is examined; Enter, below,
    // passes true and asks without delay.
    rule_try_text_changed(*self, m.text.view(), false);
  });
  kit::on_message<kit::TextSubmitted>(w.ui, e.try_box, [self](kit::UiWindow&, NodeId, kit::TextSubmitted& m) {
    rule_try_text_changed(*self, m.text.view(), true);
  });
  e.browse = add_plain_button(w.ui.tree, row, AppMsg::SettingsRulesBrowse);
  kit::on_message<kit::Clicked>(w.ui, e.browse, [self](kit::UiWindow&, NodeId, kit::Clicked&) {
    post_dialog_request(*self, rule_browse_request(), [](SettingsWindow& window, const std::string& path) {
      rule_try_path_picked(window, path);
    });
  });

  e.result_block = add_box(tree, e.try_panel, kit::NodeStyle{.width = fill(), .height = fit()},
                           kit::ContainerLayout{.gap = 10, .align_items = kit::Align::Start,
                                                .direction = kit::Direction::Row});
  // Cell 0 is the layout, 1 the direction and 2 the cover, the order in which rule_try_texts fills
  // its arrays.
  add_result_cell(w, e.result_block, AppMsg::SettingsRulesLayout, e.cells[0]);
  add_result_cell(w, e.result_block, AppMsg::SettingsRulesDirection, e.cells[1]);
  add_result_cell(w, e.result_block, AppMsg::SettingsRulesCover, e.cells[2]);
  // Hidden until there is something to show; from then on show_try_result sets the visibility from
  // result_shown.
  kit::set_node_visible(tree, e.result_block, false);
}

// Shows the three sources of a book's view settings in order of precedence, numbered from 1. The
// strip wraps on narrow pages, and the last step has no arrow because nothing follows it.
void build_order_strip(SettingsWindow& w, NodeId parent) {
  const NodeId strip = add_box(w.ui.tree, parent, kit::NodeStyle{.width = fill(), .height = fit(), .margin = {0, 0, 0, 12}},
                               kit::ContainerLayout{.gap = 4, .line_gap = 6, .direction = kit::Direction::Row,
                                                    .wrap = true});
  const std::array<AppMsg, 3> steps = {AppMsg::SettingsRulesOrderRemembered, AppMsg::SettingsRulesOrderRules,
                                       AppMsg::SettingsRulesOrderDefault};
  for (size_t i = 0; i < steps.size(); ++i) {
    RuleOrderStep tag;
    tag.number = std::to_string(i + 1);
    tag.text = text_of(steps[i]);
    tag.arrow = i + 1 < steps.size();
    const NodeId step = kit::add_widget_with_rect(w.ui.tree, strip, kit::Rect{}, std::move(tag));
    set_style(w.ui.tree, step, kit::NodeStyle{.width = fit(), .height = fit()});
  }
}

// Examines, evaluates or waits: the result block follows the box's text.
void refresh_try(SettingsWindow& w, std::chrono::milliseconds delay, bool at_once = false) {
  RulesEditor& e = *w.rules;
  const TryText t = try_text_of(e.try_text);
  const bool listing = rules_need_listing(e.rules);
  e.result_shown = t.shown;
  // Remembers what was asked along with the request, so that a later refresh can tell whether the
  // same question is still open.
  const auto ask = [&](bool list) {
    e.pending = e.worker->request(t.path, list, delay);
    e.pending_path = t.path;
    e.pending_list = list;
  };
  // Enter and a picked path ask again, at once, for what is still waiting.
  const bool asked = !at_once && e.pending && e.pending_path == t.path;
  // Stays empty while a path waits for its first examination. In that case e.result is not
  // touched, and the previous result remains until the answer arrives.
  std::optional<TryBook> book;
  if (t.path.empty()) {
    // Dropping the pending request makes take_rule_try_answer ignore an answer that arrives after
    // the box was cleared.
    e.pending.reset();
    e.result = RuleTryResult{};
  } else if (is_share_path(t.path)) {
    // A share path is judged from its text alone and not sent to the worker, so anything still
    // pending is for another path and is dropped.
    e.pending.reset();
    book = unexamined_try_path(t.path);
  } else if (e.examined && e.examined->source == t.path) {
    // The last examination is reused as long as the path is the same, so an edit to the rules is
    // evaluated at once without asking the worker again.
    book = *e.examined;
    // A holds rule came after the examination: list now; evaluate meanwhile.
    const bool unlisted = book->kind == TryBook::Kind::File && !book->listed && listing;
    // Asks for the listing unless that very request is already waiting. For example, a file
    // examined without a listing gets a second request when a rule starts to need one, and
    // keyboard edits meanwhile do not restart it.
    if (unlisted && !(asked && e.pending_list)) {
      ask(true);
    } else if (!unlisted) {
      e.pending.reset();
    }
  } else if (!(asked && e.pending_list == listing)) {
    // Reached when this path has no open request with the same need for a listing. If the rules
    // change that need while the worker is busy, a new request takes the place of the pending one.
    ask(listing);
  }
  if (book) {
    e.result = evaluate_rule_try(e.rules, *book);
    ++e.evaluations;
  }
}

// Writes the result and the on/off state into the widgets already there instead of rebuilding
// them, so a text box being typed in keeps its focus and caret.
void show_try_result(SettingsWindow& w) {
  RulesEditor& e = *w.rules;
  const RuleTryTexts texts = rule_try_texts(e.result);
  for (size_t k = 0; k < 3; ++k) {
    if (kit::Label* value = widget_of<kit::Label>(w, e.cells[k].value)) value->text = texts.values[k];
    if (kit::Label* source = widget_of<kit::Label>(w, e.cells[k].source)) source->text = texts.sources[k];
  }
  kit::set_node_visible(w.ui.tree, e.result_block, e.result_shown);
  // Both sizes bound the loop, as it reads a card and a rule by the same index.
  for (size_t k = 0; k < e.cards.size() && k < e.rules.size(); ++k) {
    const RuleCard& c = e.cards[k];
    const bool on = e.rules[k].on;
    // An empty optional is unequal to every index, so a setting left to its default highlights no
    // card. Up to three cards can be highlighted, when view, direction and cover come from
    // different rules.
    const bool decides = e.result.view_rule == k || e.result.direction_rule == k || e.result.cover_rule == k;
    if (RuleNumberBadge* badge = widget_of<RuleNumberBadge>(w, c.badge)) badge->on = on;
    for (const NodeId label : {c.if_label, c.open_label})
      if (kit::Label* l = widget_of<kit::Label>(w, label)) l->dim = on ? 0 : 1;
    for (const NodeId choice : {c.condition, c.view, c.direction, c.cover})
      if (kit::Select* s = widget_of<kit::Select>(w, choice)) s->dimmed = !on;
    // The text input is faded through its node's opacity, while the labels and choices have a dim
    // setting of their own.
    if (kit::node_live(w.ui.tree, c.text)) kit::node_at(w.ui.tree, c.text).opacity = on ? 1.0f : 0.5f;
    if (RoundedFrame* frame = widget_of<RoundedFrame>(w, c.frame)) frame->highlighted = decides;
  }
}

void publish_after(SettingsWindow& w) { apply_view_rules_edit(w); }

}  // namespace rules_page_detail

// Works out the control widths from the laid-out widths of a card's two rows: w1 is the row with
// condition and text, w2 the one with the three choices.
RuleCardWidths rule_card_widths(float w1, float w2) {
  RuleCardWidths out;
  // Reserves 64, plus 90 for three buttons of 30, and needs 248 to remain: 120 for the condition,
  // its margin of 8 and 120 for the text. At w1 = 402 exactly 248 remains and all buttons stay; at
  // 401 only the remove button does.
  out.wide = w1 - 64 - 90 >= 248;
  const float x = std::max(0.0f, w1 - 64 - (out.wide ? 90.0f : 30.0f));
  // The condition takes what is left after 128 for the text and margin, up to 200, and gets at
  // least half of x or 120, whichever is less. So x = 328 gives 200, x = 248 gives 120 and x = 200
  // gives 100.
  out.condition = std::floor(std::min(200.0f, std::max(std::min(x / 2, 120.0f), x - 128)));
  // Shrinks the three choices in proportion once the row less its two gaps of 8 falls below 640. A
  // w2 of 656 keeps 200, 220 and 220; 336 gives a scale of 0.5 and so 100, 110 and 110.
  const float s = std::clamp((w2 - 16) / 640, 0.0f, 1.0f);
  out.view = std::floor(200 * s);
  out.direction = std::floor(220 * s);
  out.cover = std::floor(220 * s);
  return out;
}

// Turns a result into the words for the three cells. Values without a match fall back to single
// page, the last used direction and cover on.
RuleTryTexts rule_try_texts(const RuleTryResult& r) {
  RuleTryTexts out;
  out.values[0] = page_parts::text_of(r.view == ViewRule::kViewDouble    ? AppMsg::SettingsModesTwoPages
                                      : r.view == ViewRule::kViewWebtoon ? AppMsg::SettingsModesWebtoon
                                                                         : AppMsg::SettingsModesSinglePage);
  out.values[1] = page_parts::text_of(r.direction == ViewRule::kDirectionRtl   ? AppMsg::SettingsRulesDirectionRtl
                                      : r.direction == ViewRule::kDirectionLtr ? AppMsg::SettingsRulesDirectionLtr
                                                                               : AppMsg::SettingsRulesDirectionLast);
  out.values[2] =
      page_parts::text_of(r.cover == ViewRule::kCoverOff ? AppMsg::SettingsRulesOff : AppMsg::SettingsRulesOn);
  const std::array<std::optional<size_t>, 3> by = {r.view_rule, r.direction_rule, r.cover_rule};
  for (size_t k = 0; k < 3; ++k) {
    // Rules count from 0 in the list but from 1 on the badges, so index 2 is named as rule 3. An
    // empty optional means that no rule decided and the default text is used.
    out.sources[k] = by[k] ? app_text_with_args(AppMsg::SettingsRulesBy, {{"number", static_cast<double>(*by[k] + 1)}})
                           : page_parts::text_of(AppMsg::SettingsRulesByDefault);
    if (r.encrypted) out.sources[k] += ", " + page_parts::text_of(AppMsg::SettingsRulesLocked);
  }
  return out;
}

// Reads the highlight from the live widget, so it tells what show_try_result last set and not what
// a fresh evaluation would give. The type is compared first because the static_cast does no check
// itself.
bool rule_card_highlighted(SettingsWindow& w, size_t k) {
  if (!w.rules || k >= w.rules->cards.size()) return false;
  const kit::NodeId frame = w.rules->cards[k].frame;
  if (!kit::node_live(w.ui.tree, frame)) return false;
  const kit::Widget& widget = *kit::node_at(w.ui.tree, frame).widget;
  return widget.type_id() == kit::type_id_of<rules_page_detail::RoundedFrame>() &&
         static_cast<const rules_page_detail::RoundedFrame&>(widget).highlighted;
}

DialogRequest rule_browse_request() {
  return DialogRequest{.kind = DialogRequest::Kind::OpenFile,
                       .title = page_parts::text_of(AppMsg::SettingsRulesChooseBook),
                       .filter_name = page_parts::text_of(AppMsg::SettingsRulesAllFiles),
                       .extension = "*"};
}

void open_view_rules_editor(SettingsWindow& w) {
  const SubpageNodes frame =
      open_settings_subpage(w, AppMsg::SettingsSectionNavigation, page_parts::text_of(AppMsg::SettingsLayoutRules),
                            page_parts::text_of(AppMsg::SettingsRulesDesc));
  auto editor = std::make_shared<RulesEditor>();
  // The worker's callback holds its own share of the host, so the host stays alive for as long as
  // the callback may run, independent of the window.
  std::shared_ptr<SettingsHost> host = w.host;
  // The callback only signals that an answer is ready; the answer itself is collected by
  // take_rule_try_answer.
  editor->worker = std::make_unique<RuleTryWorker>([host] { host->post_rules_try_ready(); });
  editor->rules = current_view_rules();
  editor->page = frame.node;
  editor->cards_view = frame.content;
  // Has to be set before the panel and the cards are built, as both reach the editor through
  // w.rules.
  w.rules = editor;
  SettingsWindow* self = &w;
  const kit::NodeId add = page_parts::add_plain_button(w.ui.tree, frame.actions, AppMsg::SettingsRulesAdd);
  kit::on_message<kit::Clicked>(w.ui, add,
                                [self](kit::UiWindow&, kit::NodeId, kit::Clicked&) { add_view_rule(*self); });
  rules_page_detail::build_order_strip(w, frame.toolbar);
  rules_page_detail::build_try_panel(w, frame.node);
  // Comes last because it also refreshes the try result, which writes to the cells created by
  // build_try_panel.
  build_view_rules_editor(w);
}

// Recreates all cards from the rules and keeps the scroll position. Needed whenever the number or
// order of the rules changes, since card handlers are tied to an index.
void build_view_rules_editor(SettingsWindow& w) {
  if (!w.rules) return;
  RulesEditor& e = *w.rules;
  kit::UiTree& tree = w.ui.tree;
  const kit::UiNode& view = kit::node_at(tree, e.cards_view);
  // Read before the children go, because the offsets are put back once the new cards have been
  // laid out.
  const float scroll_x = view.scroll_x, scroll_y = view.scroll_y;
  // A copy, since removing a node changes the child list that would otherwise be walked.
  const std::vector<kit::NodeId> children = kit::node_at(tree, e.cards_view).children;
  for (const kit::NodeId child : children)
    if (kit::node_live(tree, child)) kit::remove_ui_node(w.ui, child);
  e.cards.clear();
  e.list.reset();
  e.wide.reset();
  if (e.rules.empty()) {
    const kit::NodeId note =
        kit::add_widget_with_rect(tree, e.cards_view, kit::Rect{}, rules_page_detail::rounded_frame(12));
    page_parts::set_style(tree, note, kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fixed(80)});
    kit::node_at(tree, note).layout =
        kit::ContainerLayout{.padding = {16, 0, 16, 0}, .justify = kit::Align::Center};
    page_parts::add_label(w.ui, note, page_parts::text_of(AppMsg::SettingsRulesEmpty), {.size = 14}, 20,
                          kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fit()},
                          kit::LabelColor::Secondary);
  } else {
    kit::ReorderList reorder;
    // Must stay equal to the layout gap below, so that reordering reckons with the spacing the
    // cards really have.
    reorder.gap = 14;
    const kit::NodeId list = kit::add_widget_with_rect(tree, e.cards_view, kit::Rect{}, std::move(reorder));
    page_parts::set_style(tree, list, kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fit()});
    kit::node_at(tree, list).layout = kit::ContainerLayout{.gap = 14, .align_items = kit::Align::Stretch};
    SettingsWindow* self = &w;
    kit::on_message<kit::ItemMoved>(w.ui, list, [self](kit::UiWindow&, kit::NodeId, kit::ItemMoved& m) {
      move_view_rule(*self, static_cast<size_t>(m.from), static_cast<size_t>(m.to));
    });
    e.list = list;
    const float label_width = rules_page_detail::label_column_width(w);
    for (size_t i = 0; i < e.rules.size(); ++i) e.cards.push_back(rules_page_detail::add_card(w, list, i, label_width));
  }
  ++e.builds;
  update_rule_try_result(w);
  // The first pass gives the rows their widths, which fit_rule_cards reads. A second pass is made
  // only if it changed something.
  rules_page_detail::layout_now(w);
  if (fit_rule_cards(w)) rules_page_detail::layout_now(w);
  kit::set_scroll_offset(tree, e.cards_view, scroll_x, scroll_y);
}

// Stores the whole list, announces the change and then evaluates the tried path with the new
// rules. It does not rebuild cards, so it suits edits within a rule; structural edits call
// build_view_rules_editor beforehand.
void apply_view_rules_edit(SettingsWindow& w) {
  if (!w.rules) return;
  set_view_rules(w.rules->rules);
  w.host->send_settings_message(LayoutRulesChanged{});
  update_rule_try_result(w);
}

void update_rule_try_result(SettingsWindow& w) {
  if (!w.rules) return;
  rules_page_detail::refresh_try(w, w.rules->try_delay);
  rules_page_detail::show_try_result(w);
  w.host->invalidate();
}

// Adapts the cards to the row widths of the last layout and returns whether another layout is due.
// The rows themselves fill their parent, so a repeat call at the same size finds nothing to change
// and returns false.
bool fit_rule_cards(SettingsWindow& w) {
  if (!w.rules) return false;
  RulesEditor& e = *w.rules;
  kit::UiTree& tree = w.ui.tree;
  bool changed = false;
  const auto set_width = [&](kit::NodeId id, float width) {
    if (!kit::node_live(tree, id)) return;
    kit::UiNode& node = kit::node_at(tree, id);
    // Exact comparison works here because the widths are rounded down and come from the same
    // calculation each time.
    if (node.style && node.style->width.kind == kit::SizeKind::Fixed && node.style->width.value == width) return;
    // Starts from the existing style so that height and margin survive, such as the 8 to the right
    // of the condition.
    kit::NodeStyle style = node.style.value_or(kit::NodeStyle{});
    style.width = page_parts::fixed(width);
    page_parts::set_style(tree, id, style);
    changed = true;
  };
  std::optional<bool> all_wide;
  for (const RuleCard& c : e.cards) {
    if (!kit::node_live(tree, c.row1) || !kit::node_live(tree, c.row2)) continue;
    const RuleCardWidths widths =
        rule_card_widths(kit::node_at(tree, c.row1).rect.width, kit::node_at(tree, c.row2).rect.width);
    set_width(c.condition, widths.condition);
    set_width(c.view, widths.view);
    set_width(c.direction, widths.direction);
    set_width(c.cover, widths.cover);
    // Up and down are shown and hidden together, so looking at one of them is enough.
    const bool shown = kit::node_at(tree, c.up).shown != 0;
    if (shown != widths.wide) {
      kit::set_node_visible(tree, c.up, widths.wide);
      kit::set_node_visible(tree, c.down, widths.wide);
      changed = true;
    }
    all_wide = widths.wide;
  }
  // Holds the value of the last card still in the tree, or nothing when there are no cards.
  e.wide = all_wide;
  if (changed) w.host->invalidate();
  return changed;
}

// The hint in the text box is replaced in place, so changing the kind needs no rebuild and keeps
// the text already entered.
void rule_kind_chosen(SettingsWindow& w, size_t i, size_t index) {
  ViewRule* rule = rules_page_detail::rule_at(w, i);
  if (!rule) return;
  rule->kind = static_cast<uint8_t>(std::min<size_t>(index, 5));
  if (i < w.rules->cards.size())
    if (kit::TextInput* input = rules_page_detail::widget_of<kit::TextInput>(w, w.rules->cards[i].text))
      input->placeholder = page_parts::text_of(rules_page_detail::kKindHints[rule->kind]);
  rules_page_detail::publish_after(w);
}

void rule_text_changed(SettingsWindow& w, size_t i, std::string_view text) {
  ViewRule* rule = rules_page_detail::rule_at(w, i);
  if (!rule) return;
  rule->text = std::string(text);
  rules_page_detail::publish_after(w);
}

void rule_switched(SettingsWindow& w, size_t i, bool on) {
  ViewRule* rule = rules_page_detail::rule_at(w, i);
  if (!rule) return;
  rule->on = on;
  rules_page_detail::publish_after(w);
}

// Option k is stored as view k - 1, so two pages, option 2, becomes 1. Option 0 and any index
// above 3 leave the view unset.
void rule_view_chosen(SettingsWindow& w, size_t i, size_t k) {
  ViewRule* rule = rules_page_detail::rule_at(w, i);
  if (!rule) return;
  rule->view = k >= 1 && k <= 3 ? static_cast<uint8_t>(k - 1) : ViewRule::kViewUnset;
  rules_page_detail::publish_after(w);
}

void rule_direction_chosen(SettingsWindow& w, size_t i, size_t k) {
  ViewRule* rule = rules_page_detail::rule_at(w, i);
  if (!rule) return;
  // Any index above 1 counts as left to right, the last option; rule_cover_chosen treats cover off
  // in the same way.
  rule->direction = k == 0 ? ViewRule::kDirectionUnset : k == 1 ? ViewRule::kDirectionRtl : ViewRule::kDirectionLtr;
  rules_page_detail::publish_after(w);
}

void rule_cover_chosen(SettingsWindow& w, size_t i, size_t k) {
  ViewRule* rule = rules_page_detail::rule_at(w, i);
  if (!rule) return;
  rule->cover = k == 0 ? ViewRule::kCoverUnset : k == 1 ? ViewRule::kCoverOn : ViewRule::kCoverOff;
  rules_page_detail::publish_after(w);
}

// Here to is the position the rule has after the move. Moving 0 to 2 in A, B, C first leaves B, C
// and then inserts at 2, giving B, C, A. Indexes out of range and moves to the same place are
// ignored.
void move_view_rule(SettingsWindow& w, size_t from, size_t to) {
  if (!w.rules) return;
  std::vector<ViewRule>& rules = w.rules->rules;
  if (from >= rules.size() || to >= rules.size() || from == to) return;
  // Must be read before the rebuild, which removes the focused node if it sits in a card.
  const bool had_focus = w.ui.tree.focused.has_value();
  ViewRule moved = std::move(rules[from]);
  rules.erase(rules.begin() + static_cast<std::ptrdiff_t>(from));
  rules.insert(rules.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
  // The cards come before publishing, so that highlights and on/off states are written to cards in
  // the new order.
  build_view_rules_editor(w);
  rules_page_detail::publish_after(w);
  if (had_focus && to < w.rules->cards.size()) {
    const RuleCard& c = w.rules->cards[to];
    const bool up = to < from;
    const bool can_up = to > 0, can_down = to + 1 < rules.size();
    // Focus goes to the button for the same direction on the moved card, so pressing it again
    // moves the rule further. At either end that button is disabled and the opposite one is taken:
    // moving rule 1 to 0 focuses down.
    const kit::NodeId target = up ? (can_up ? c.up : c.down) : (can_down ? c.down : c.up);
    w.ui.focus_request = kit::EventContext::FocusRequest{target};
  }
}

// The rules behind the removed one all shift down by one, which is why the remaining cards are
// rebuilt with new indexes and numbers.
void remove_view_rule(SettingsWindow& w, size_t i) {
  if (!rules_page_detail::rule_at(w, i)) return;
  w.rules->rules.erase(w.rules->rules.begin() + static_cast<std::ptrdiff_t>(i));
  build_view_rules_editor(w);
  rules_page_detail::publish_after(w);
}

// Appends the rule, scrolls to the end to bring its card into view and puts the focus in its text
// box.
void add_view_rule(SettingsWindow& w) {
  if (!w.rules) return;
  w.rules->rules.push_back(rules_page_detail::added_rule());
  build_view_rules_editor(w);
  rules_page_detail::publish_after(w);
  RulesEditor& e = *w.rules;
  // Brings content_size up to date; the scroll target below is computed from it.
  rules_page_detail::layout_now(w);
  const kit::UiNode& view = kit::node_at(w.ui.tree, e.cards_view);
  // Scrolls to the far end: content 900 high in a view of 600 gives 300. Content smaller than the
  // view would give a negative offset, hence the lower limit of 0.
  kit::set_scroll_offset(w.ui.tree, e.cards_view, std::max(0.0f, view.content_size.width - view.rect.width),
                         std::max(0.0f, view.content_size.height - view.rect.height));
  if (!e.cards.empty()) w.ui.focus_request = kit::EventContext::FocusRequest{e.cards.back().text};
}

// With at_once the delay is 0 and a request already waiting for the same path is made anew, so
// Enter need not sit out the typing delay.
void rule_try_text_changed(SettingsWindow& w, std::string_view text, bool at_once) {
  if (!w.rules) return;
  w.rules->try_text = std::string(text);
  rules_page_detail::refresh_try(w, at_once ? std::chrono::milliseconds(0) : w.rules->try_delay, at_once);
  rules_page_detail::show_try_result(w);
  w.host->invalidate();
}

void rule_try_path_picked(SettingsWindow& w, std::string_view path) {
  if (!w.rules) return;
  std::string text;
  size_t pos = 0;
  while (pos < path.size()) append_utf8(text, next_code_point(path, pos));  // invalid sequences: U+FFFD
  std::string shown = text;
  if (kit::TextInput* input = rules_page_detail::widget_of<kit::TextInput>(w, w.rules->try_box)) {
    kit::textbox_set_text(input->box, text);
    // Reads back what the box really holds, which may differ from the text given to it, so that
    // the path tried is the one on show.
    shown = std::string(input->box.text.view());
  }
  rule_try_text_changed(w, shown, true);
}

// Collects the worker's answer for the pending request. If there is none yet, the request stays
// pending and a later call can try again.
void take_rule_try_answer(SettingsWindow& w) {
  if (!w.rules || !w.rules->pending) return;
  RulesEditor& e = *w.rules;
  std::optional<TryBook> book = e.worker->take(*e.pending);
  if (!book) return;
  e.pending.reset();
  // Stored before the refresh, since refresh_try looks for the path in examined and evaluates it
  // from there. If the path were not found, it would ask the worker again.
  e.examined = std::move(*book);
  update_rule_try_result(w);
}

}  // namespace velk::app
