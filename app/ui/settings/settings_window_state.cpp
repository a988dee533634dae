/*
 * Creates the settings window and carries changed settings from the controls into the record and
 * on to the viewer. A change is stored in w.record, sent to the host as a whole record, and
 * followed by sync_changed_markers, which marks the rows that differ from their defaults. Records
 * from outside come in two ways: apply_viewer_record updates the existing controls and sends
 * nothing, while apply_settings_record sends the record on and rebuilds the page. A language
 * change needs that rebuild too, because widgets hold copies of their texts. A change of interface
 * scale is picked up separately by take_ui_scale_change.
 */
#include "app/ui/settings/settings_window_state.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/ui/settings/internal/page_parts.h"
#include "kit/core/ui_tree.h"
#include "kit/ui/widgets/choices.h"
#include "kit/ui/widgets/helpers.h"
#include "kit/ui/widgets/rows.h"
#include "kit/ui/widgets/scroll.h"
#include "kit/ui/widgets/search_field.h"
#include "kit/ui/widgets/select.h"

namespace velk::app {
namespace settings_window_state_detail {

using kit::NodeId;
using kit::SizeKind;
using kit::SizeSpec;
using page_parts::fill;
using page_parts::fit;
using page_parts::fixed;


constexpr float kSidebarWidth = 236;
constexpr float kSearchHeight = 36;

// The preview a toggle switched on asks the viewer for.
std::optional<uint8_t> toggle_preview(SettingId id) {
  // Covers preview kinds 0 to 4. Kinds 5 and 6 belong to choices and are sent by
  // setting_choice_picked and on_choice_reselected.
  switch (id) {
    case 46: return 0;
    case 47: return 1;
    case 48: return 2;
    case 49: return 3;
    case 11: return 4;
    default: return std::nullopt;
  }
}

constexpr SettingId kLanguageId = 61, kThemeId = 29, kTitleId = 24, kBottomBarId = 37, kBarOpacityId = 38;
// Title choices from this index on open the title format page.
constexpr size_t kCustomTitle = 7;

void send_record(SettingsWindow& w) { w.host->send_settings_message(SettingsChanged{w.record}); }
void send_preview(SettingsWindow& w, uint8_t kind) { w.host->send_settings_message(Preview{kind}); }

// Choice 2 is the one that hides the bar, so no preview is asked for while it is set.
bool bottom_bar_off(const SettingsRecord& r) { return settings_choice_value(r, kBottomBarId) == 2; }

// Every control of the page shows the record.
void show_record_in_controls(SettingsWindow& w) {
  for (const BuiltRow& built : w.rows) {
    // Rows of the other kinds have no control here, and the swatches are handled after the loop.
    if (!built.control || !kit::node_live(w.ui.tree, *built.control)) continue;
    const SettingRow& row = *built.row;
    if (row.kind == RowKind::Toggle) {
      if (kit::Toggle* toggle = kit::node_widget_mut<kit::Toggle>(w.ui, *built.control)) {
        // Reads 2 as the row's default, as add_toggle does. The widget is written directly and not
        // through setting_toggled, so nothing is sent back to the viewer.
        const uint8_t value = settings_toggle_value(w.record.record, row.id);
        toggle->on = (value == 2 ? row.default_on : value) != 0;
      }
    } else if (row.kind == RowKind::Choice) {
      if (kit::Select* select = kit::node_widget_mut<kit::Select>(w.ui, *built.control)) {
        // Avoids the wrap of size() - 1 for a row without options.
        const size_t last = row.options.empty() ? 0 : row.options.size() - 1;
        select->model->chosen = std::min(settings_choice_value(w.record.record, row.id), last);
      }
    }
  }
  show_background_swatch(w);
}

}  // namespace settings_window_state_detail

void show_background_swatch(SettingsWindow& w) {
  if (!w.swatches || !kit::node_live(w.ui.tree, *w.swatches)) return;
  if (kit::SwatchGroup* group = kit::node_widget_mut<kit::SwatchGroup>(w.ui, *w.swatches))
    *group->chosen = background_swatch(w.record.record.background);
}

// Multiplies in 64 bits so that the product cannot overflow, then drops the fraction. 125 percent
// at 144 dpi gives 180 and a factor of 1.875; 110 percent at 96 dpi gives 105, not 105.6, and so
// 1.09375.
float settings_scale_factor(uint32_t ui_percent, uint32_t dpi) {
  return static_cast<float>(static_cast<uint64_t>(ui_percent) * dpi / 100) / 96.0f;
}

// Turns a factor back into whole dpi, rounded to the nearest: 1.875 gives 180.
uint32_t settings_window_dpi(float scale) { return static_cast<uint32_t>(std::lround(scale * 96)); }

// Takes over the contents of opening, builds the fixed skeleton of sidebar and page column, then
// fills both. The returned object must stay at its address, because the handlers keep a pointer to
// it; moving the unique_ptr does not change that address.
std::unique_ptr<SettingsWindow> new_settings_window(SettingsOpening opening, std::shared_ptr<SettingsHost> host) {
  auto w = std::make_unique<SettingsWindow>();
  w->host = std::move(host);
  w->record = std::move(opening.record);
  w->paths = std::move(opening.paths);
  w->config_dir = std::move(opening.config_dir);
  // The starting point against which take_ui_scale_change later compares the record.
  w->applied_ui_scale = w->record.record.ui_scale;
  w->ui = kit::UiWindow(settings_window_dpi(opening.scale));
  w->ui.ui_scale = opening.scale;
  kit::UiTree& tree = w->ui.tree;
  kit::node_at(tree, tree.root).layout =
      kit::ContainerLayout{.align_items = kit::Align::Stretch, .direction = kit::Direction::Row};
  kit::mark_node_dirty(tree, tree.root);

  SettingsSkeleton& n = w->nodes;
  n.sidebar =
      kit::add_styled_child(tree, tree.root,
                            kit::NodeStyle{.width = page_parts::fixed(settings_window_state_detail::kSidebarWidth),
                                           .height = page_parts::fill()});
  kit::node_at(tree, n.sidebar).layout =
      kit::ContainerLayout{.padding = {12, 16, 12, 12}, .gap = 4, .align_items = kit::Align::Stretch};
  kit::SearchField search = kit::search_field_new(std::string(app_msg_text(AppMsg::SettingsSearchSettings)));
  search.input.font_size = 14;
  n.search = kit::add_widget_with_rect(tree, n.sidebar, kit::Rect{}, std::move(search));
  kit::node_at(tree, n.search).style = kit::NodeStyle{
      .width = page_parts::fill(), .height = page_parts::fixed(settings_window_state_detail::kSearchHeight)};
  SettingsWindow* self = w.get();
  kit::on_message<kit::TextChanged>(w->ui, n.search, [self](kit::UiWindow&, kit::NodeId, kit::TextChanged& m) {
    on_search_text_changed(*self, std::string(m.text.view()));
  });
  // The entries have a container of their own, so they can be removed and rebuilt without touching
  // the search box above them.
  n.entries =
      kit::add_styled_child(tree, n.sidebar, kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fit()});
  kit::node_at(tree, n.entries).layout = kit::ContainerLayout{.gap = 4, .align_items = kit::Align::Stretch};

  n.page_column =
      kit::add_styled_child(tree, tree.root, kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fill()});
  kit::node_at(tree, n.page_column).layout = kit::ContainerLayout{.align_items = kit::Align::Stretch};
  n.scroll_view = kit::add_styled_scroll_view(
      tree, n.page_column, kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fill()});
  // Content must be placed in the viewport, the part that scrolls, and not directly in the scroll
  // view.
  const kit::NodeId viewport = kit::scroll_view_viewport(tree, n.scroll_view);
  n.content =
      kit::add_styled_child(tree, viewport, kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fit()});
  kit::node_at(tree, n.content).layout =
      kit::ContainerLayout{.padding = {32, 24, 32, 48}, .gap = 28, .align_items = kit::Align::Stretch};

  // Runs last, because both builders place widgets under n.entries and n.content and look up the
  // search box's query state in w.
  build_settings_sidebar(*w);
  build_settings_page(*w);
  return w;
}

void focus_settings_search(SettingsWindow& w) {
  w.ui.focus_request = kit::EventContext::FocusRequest{w.nodes.search};
  w.host->invalidate();
}

void setting_toggled(SettingsWindow& w, SettingId id, bool on) {
  // Read before the store overwrites it, to tell below whether the toggle was really off.
  const uint8_t before = settings_toggle_value(w.record.record, id);
  // When the store returns false, nothing is sent and no marker changes.
  if (!store_setting_toggle(w.record.record, id, on)) return;
  settings_window_state_detail::send_record(w);
  sync_changed_markers(w);
  // Asks for a preview just when a stored 0 is switched on; a former value of 2, where the default
  // decides, gives none. The record goes out first, so the preview request follows the new
  // setting.
  if (before == 0 && on)
    if (const std::optional<uint8_t> kind = settings_window_state_detail::toggle_preview(id))
      settings_window_state_detail::send_preview(w, *kind);
}

void setting_choice_picked(SettingsWindow& w, SettingId id, size_t index) {
  if (!is_choice_id(id)) return;
  // A custom title opens its page even if the stored choice stays the same, but the record is sent
  // just when it changed.
  if (id == settings_window_state_detail::kTitleId && index >= settings_window_state_detail::kCustomTitle) {
    if (store_setting_choice(w.record.record, id, index)) {
      settings_window_state_detail::send_record(w);
      sync_changed_markers(w);
    }
    open_title_format_page(w);
    return;
  }
  store_setting_choice(w.record.record, id, index);
  SettingsPlatformHooks* hooks = settings_platform_hooks();
  if (id == settings_window_state_detail::kThemeId) {
    if (hooks) hooks->is_light_theme(w.record.record.theme);
    w.host->apply_theme();
    w.host->invalidate();
  }
  if (id == settings_window_state_detail::kLanguageId) {
    // The language must be applied before the relabelling, which fetches the texts again.
    if (hooks) hooks->apply_language(w.record.record.language);
    relabel_settings_window(w);
  }
  settings_window_state_detail::send_record(w);
  // Runs after a possible rebuild, so it works on the rows now in w.rows.
  sync_changed_markers(w);
  if (id == settings_window_state_detail::kBarOpacityId) settings_window_state_detail::send_preview(w, 5);
  // The check reads the record after the store, so it judges the new choice: picking 2 sends no
  // preview.
  if (id == settings_window_state_detail::kBottomBarId &&
      !settings_window_state_detail::bottom_bar_off(w.record.record))
    settings_window_state_detail::send_preview(w, 6);
}

// The record is unchanged here, so nothing is stored or sent apart from previews.
void on_choice_reselected(SettingsWindow& w, SettingId id, size_t index) {
  if (id == settings_window_state_detail::kTitleId && index >= settings_window_state_detail::kCustomTitle) {
    open_title_format_page(w);
  } else if (id == settings_window_state_detail::kBarOpacityId) {
    settings_window_state_detail::send_preview(w, 5);
  } else if (id == settings_window_state_detail::kBottomBarId &&
             !settings_window_state_detail::bottom_bar_off(w.record.record)) {
    settings_window_state_detail::send_preview(w, 6);
  }
}

void background_swatch_picked(SettingsWindow& w, size_t index) {
  // The index comes from a widget message, so it is checked before it is used on the swatch table.
  if (index >= kBackgroundSwatches.size()) return;
  w.record.record.background = kBackgroundSwatches[index];
  settings_window_state_detail::send_record(w);
  sync_changed_markers(w);
  w.host->invalidate();
}

// Sets the control to the default first and then takes the same route as a change by the user,
// including previews, theme and language. That order matters for the language, whose route
// rebuilds the page and replaces the control.
void restore_setting_default(SettingsWindow& w, const SettingRow& row) {
  // Taken before anything is stored, since the comparison is made against the current record.
  const RowDefault d = setting_differs_from_default(row, w.record.record);
  const auto control = [&]() -> std::optional<kit::NodeId> {
    for (const BuiltRow& built : w.rows)
      if (built.row == &row && built.control && kit::node_live(w.ui.tree, *built.control)) return built.control;
    return std::nullopt;
  }();
  switch (d.kind) {
    case RowDefault::Kind::Toggle:
      if (control)
        if (kit::Toggle* toggle = kit::node_widget_mut<kit::Toggle>(w.ui, *control)) toggle->on = d.toggle;
      setting_toggled(w, row.id, d.toggle);
      break;
    case RowDefault::Kind::Choice:
      if (control)
        if (kit::Select* select = kit::node_widget_mut<kit::Select>(w.ui, *control))
          select->model->chosen = std::min(d.choice, row.options.size() - 1);
      setting_choice_picked(w, row.id, d.choice);
      break;
    // Colours have no entry in built.control, so the record is written directly and the swatch
    // group is updated through w.swatches.
    case RowDefault::Kind::Colour:
      w.record.record.background = d.colour;
      show_background_swatch(w);
      settings_window_state_detail::send_record(w);
      sync_changed_markers(w);
      w.host->invalidate();
      break;
    case RowDefault::Kind::Same: break;
  }
}

// Compares each row with its default again and not just the changed one, so callers need not say
// what changed.
void sync_changed_markers(SettingsWindow& w) {
  for (const BuiltRow& built : w.rows) {
    if (!kit::node_live(w.ui.tree, built.node)) continue;
    const bool differs = !setting_differs_from_default(*built.row, w.record.record).same();
    kit::row_highlight_set(w.ui, built.node, differs);
  }
  w.host->invalidate();
}

// Replaces the whole box and sends nothing, so a record coming from the viewer is not echoed back
// to it.
void apply_viewer_record(SettingsWindow& w, const SettingsRecordBox& record) {
  w.record = record;
  settings_window_state_detail::show_record_in_controls(w);
  sync_changed_markers(w);
}

// Replaces just the inner record and keeps the rest of the box. The controls need no separate
// update, because the relabelling at the end rebuilds them from the new record.
void apply_settings_record(SettingsWindow& w, const SettingsRecord& record) {
  w.record.record = record;
  if (SettingsPlatformHooks* hooks = settings_platform_hooks()) {
    hooks->apply_language(record.language);
    hooks->is_light_theme(record.theme);
  }
  w.host->apply_theme();
  settings_window_state_detail::send_record(w);
  sync_changed_markers(w);
  relabel_settings_window(w);
}

void relabel_settings_window(SettingsWindow& w) {
  w.host->set_window_title(app_msg_text(AppMsg::SettingsSettingsVelkview));
  if (kit::SearchField* search = kit::node_widget_mut<kit::SearchField>(w.ui, w.nodes.search))
    search->input.placeholder = std::string(app_msg_text(AppMsg::SettingsSearchSettings));
  for (const SidebarEntry& e : w.entries)
    if (kit::node_live(w.ui.tree, e.node)) kit::remove_ui_node(w.ui, e.node);
  // Emptied on purpose: build_settings_sidebar keeps its nodes when the list of sections is
  // unchanged, and they would then still show the old language.
  w.entries.clear();
  build_settings_sidebar(w);
  build_settings_page(w);
}

void fit_settings_subpage(SettingsWindow& w) {
  fit_mouse_page(w);
  refit_shortcut_rows(w);
}

// Returns the ratio of new to old scale once per change, or nothing. Going from 100 to 125 gives
// 1.25, which turns a ui_scale of 1.5 into 1.875 and the dpi into 180.
std::optional<float> take_ui_scale_change(SettingsWindow& w) {
  const uint32_t now = w.record.record.ui_scale;
  // A zero on either side is refused: an old 0 would divide by zero, and a new 0 would shrink the
  // window's scale to nothing.
  if (now == 0 || now == w.applied_ui_scale || w.applied_ui_scale == 0) return std::nullopt;
  const float ratio = static_cast<float>(now) / static_cast<float>(w.applied_ui_scale);
  w.applied_ui_scale = now;
  // Multiplied and not replaced, because ui_scale also contains the part that comes from the
  // display.
  w.ui.ui_scale *= ratio;
  w.ui.dpi = settings_window_dpi(w.ui.ui_scale);
  // Sizes measured at the old scale no longer hold, so the caches are emptied before layout is
  // requested. Arena slots may be unused, hence the check.
  for (kit::UiTree::Slot& slot : w.ui.tree.arena)
    if (slot.node) slot.node->measure_cache.entries.clear();
  kit::mark_subtree_dirty(w.ui, w.ui.tree.root);
  w.ui.tree.needs_layout = 1;
  return ratio;
}

}  // namespace velk::app
