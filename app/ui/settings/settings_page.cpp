/*
 * Builds the settings page out of the section table: a header for each section with matching rows,
 * and for each row its texts, its control and the handlers its kind calls for. build_settings_page
 * removes the former nodes and makes new ones, so w.page_nodes, w.rows, w.buttons and w.swatches
 * describe the latest build and node ids must not be kept across builds. Focus survives because it
 * is remembered as a row and a part of it. Handlers hold a plain pointer to the SettingsWindow,
 * which must outlive its nodes. Subpages are opened here as well, beside the hidden scroll view.
 */
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/ui/settings/internal/page_parts.h"
#include "app/ui/settings/settings_actions.h"
#include "app/ui/settings/settings_window_state.h"
#include "app/ui/window_closures.h"
#include "kit/core/ui_tree.h"
#include "kit/core/ui_update.h"
#include "kit/ui/label.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/choices.h"
#include "kit/ui/widgets/controls.h"
#include "kit/ui/widgets/helpers.h"
#include "kit/ui/widgets/page.h"
#include "kit/ui/widgets/rows.h"
#include "kit/ui/widgets/select.h"
#include "kit/ui/widgets/text_view.h"

namespace velk::app {
namespace settings_page_detail {

using kit::NodeId;
using kit::SizeKind;
using kit::SizeSpec;
using page_parts::fill;
using page_parts::fit;
using page_parts::set_style;
using page_parts::text_of;


constexpr float kControlMinWidth = 198;
// Limits both the path field and the value label next to a button.
constexpr float kValueMaxWidth = 320;
constexpr uint64_t kFlashSeconds = 3;

// The two-step buttons and their confirmation texts.
std::optional<AppMsg> confirmation_of(SettingId id) {
  // An id without a text here gets a plain button in add_button_row.
  switch (id) {
    case 31: return AppMsg::SettingsClickAgainDelete;
    case 62: return AppMsg::SettingsClearAgainClickAgainDelete;
    case 65: return AppMsg::SettingsResetAgainClickAgainReset;
    case 67: return AppMsg::SettingsClearAgainClickAgainDelete;
    default: return std::nullopt;
  }
}

NodeId add_label(SettingsWindow& w, NodeId parent, std::string text, float size, float line_height,
                 kit::NodeStyle style, uint8_t color = 0) {
  kit::Label label;
  label.text = std::move(text);
  label.font = kit::FontSpec{.size = size};
  label.line_height = line_height;
  label.color = color;
  const NodeId id = kit::add_label_child(w.ui, parent, std::move(label)).id;
  set_style(w.ui.tree, id, style);
  return id;
}

// What had the focus: a row, its control or its button.
FocusMemory focused_part(const SettingsWindow& w) {
  // Must run while the nodes of the last build still exist. In the result, part 0 is the row, 1
  // its control and 2 its button; a result without a row means that the focus is elsewhere.
  const std::optional<NodeId> focused = w.ui.tree.focused;
  if (!focused) return {};
  for (const BuiltRow& built : w.rows) {
    if (built.node == *focused) return {built.row, 0};
    if (built.control && *built.control == *focused) return {built.row, 1};
  }
  for (const BuiltButton& button : w.buttons) {
    if (button.node != *focused) continue;
    // A BuiltButton carries the setting's id and no row, so the row is looked up by that id.
    for (const BuiltRow& built : w.rows)
      if (built.row->id == button.id) return {built.row, 2};
  }
  return {};
}

// The reverse of focused_part, run against the new nodes. memory.row must be set, because the
// button search reads its id.
std::optional<NodeId> node_for(const SettingsWindow& w, const FocusMemory& memory) {
  for (const BuiltRow& built : w.rows) {
    // Rows are matched by address, which works across builds as long as settings_sections hands
    // out the same row objects each time.
    if (built.row != memory.row) continue;
    if (memory.part == 0) return built.node;
    // Empty for rows whose kind records no control, such as colours and texts; the focus is then
    // not restored.
    if (memory.part == 1) return built.control;
  }
  if (memory.part == 2)
    for (const BuiltButton& button : w.buttons)
      if (button.id == memory.row->id) return button.node;
  return std::nullopt;
}

void add_toggle(SettingsWindow& w, NodeId slot, const SettingRow& row, BuiltRow& built) {
  kit::Toggle toggle;
  const uint8_t value = settings_toggle_value(w.record.record, row.id);
  // A value of 2 means that the row's default decides: with default_on true the toggle shows on,
  // while a stored 0 shows off whatever the default is.
  toggle.on = (value == 2 ? row.default_on : value) != 0;
  const NodeId id = kit::add_toggle(w.ui, slot, std::move(toggle)).id;
  SettingsWindow* self = &w;
  bind_setting_toggle(w.ui, id, row.id, [self](uint32_t setting, bool on) {
    setting_toggled(*self, static_cast<SettingId>(setting), on);
  });
  // Recorded so that show_record_in_controls and restore_setting_default can update the toggle
  // without a rebuild.
  built.control = id;
}

void add_choice(SettingsWindow& w, NodeId slot, const SettingRow& row, BuiltRow& built) {
  kit::Select select;
  for (const AppMsg option : row.options) select.model->options.push_back(kit::SelectOption{.label = text_of(option)});
  // Limits a stored index to the options on offer: with 4 options, 9 becomes 3. The row needs at
  // least one option, since size() - 1 wraps round on an empty list.
  select.model->chosen = std::min(settings_choice_value(w.record.record, row.id), row.options.size() - 1);
  const NodeId id = kit::add_select(w.ui.tree, slot, kit::Rect{}, std::move(select));
  set_style(w.ui.tree, id, kit::NodeStyle{.width = fit(), .height = fit()});
  SettingsWindow* self = &w;
  const SettingId setting = row.id;
  kit::on_message<kit::SelectChanged>(w.ui, id, [self, setting](kit::UiWindow&, NodeId, kit::SelectChanged& m) {
    setting_choice_picked(*self, setting, static_cast<size_t>(m.index));
  });
  // Picking the option that is already chosen arrives as a separate message. It stores nothing,
  // but can reopen the title format page or repeat a preview.
  kit::on_message<kit::SelectRechosen>(w.ui, id, [self, setting](kit::UiWindow&, NodeId, kit::SelectRechosen& m) {
    on_choice_reselected(*self, setting, m.index);
  });
  built.control = id;
}

void add_swatches(SettingsWindow& w, NodeId slot) {
  kit::SwatchGroup group;
  group.colours.assign(kBackgroundSwatches.begin(), kBackgroundSwatches.end());
  *group.chosen = background_swatch(w.record.record.background);
  const NodeId id = kit::add_swatch_group(w.ui, slot, std::move(group)).id;
  SettingsWindow* self = &w;
  kit::on_message<kit::SelectChanged>(w.ui, id, [self](kit::UiWindow&, NodeId, kit::SelectChanged& m) {
    background_swatch_picked(*self, static_cast<size_t>(m.index));
  });
  // Kept in w.swatches and not in the row's control, so show_background_swatch can find the group
  // directly.
  w.swatches = id;
}

// The path as the system shows it, in a selectable field as wide as the
// text, at most 320 DIP.
NodeId add_path_text(SettingsWindow& w, NodeId parent, const std::string& path) {
  // One font for measuring and for drawing; if the two differed, the computed width would not fit
  // the text.
  const kit::FontSpec font{.size = 12};
  // Without a text measure the field takes the full width allowed.
  float width = kValueMaxWidth;
  if (w.ui.text_measure) {
    kit::CachedTextMeasure measure(*w.ui.text_measure, w.ui.measure_caches);
    // Rounded up with 2 to spare, then capped: a text 150.3 wide gives 151 + 2 = 153, and one 400
    // wide gives 320.
    width = std::min(std::ceil(measure.text_width(path, font)) + 2, kValueMaxWidth);
  }
  // A longer path is cut at the field's edge by a box that clips, not
  // drawn over the buttons beside it.
  const NodeId cut = kit::add_styled_child(w.ui.tree, parent, kit::NodeStyle{.width = {SizeKind::Fixed, width}, .height = fit()});
  kit::node_at(w.ui.tree, cut).layout = kit::ContainerLayout{.align_items = kit::Align::Stretch};
  kit::node_at(w.ui.tree, cut).clips = 1;
  kit::TextView view = kit::text_view_new(path, font, 16, kit::ui_now(w.ui));
  const NodeId id = kit::add_text_view(w.ui.tree, cut, kit::Rect{}, std::move(view));
  set_style(w.ui.tree, id, kit::NodeStyle{.width = fill(), .height = fit()});
  return id;
}

// Lays out, from left to right, an optional value, the button and, for path settings, a menu. The
// button is recorded in w.buttons and not in the row's control, which is why focus on it counts as
// part 2.
void add_button_row(SettingsWindow& w, NodeId slot, const SettingRow& row) {
  const NodeId box = kit::add_styled_child(w.ui.tree, slot, kit::NodeStyle{.width = fit(), .height = fit()});
  kit::node_at(w.ui.tree, box).layout =
      kit::ContainerLayout{.gap = 12, .align_items = kit::Align::Center, .direction = kit::Direction::Row};
  BuiltButton built{.id = row.id};
  // An index into w.paths, present just for settings that hold a path. It is unrelated to slot,
  // the node that receives the controls.
  const std::optional<uint8_t> slot_index = path_slot_of(row.id);
  const bool path_set = slot_index && w.paths[*slot_index].has_value();
  const kit::NodeStyle value_style{.width = fit(), .height = fit(), .max_size = {kValueMaxWidth, kit::kUnbounded}};
  // A chosen path is shown as selectable text. An unset path gets a plain label saying so, and id
  // 62 a label with the number of saved passwords.
  if (path_set) {
    built.value = add_path_text(w, box, *w.paths[*slot_index]);
  } else if (slot_index || row.id == 62) {
    built.value = add_label(w, box, setting_value_text(row.id, *w.host), 12, 16, value_style,
                            static_cast<uint8_t>(kit::LabelColor::Secondary));
  }
  if (const std::optional<AppMsg> confirm = confirmation_of(row.id)) {
    // The label and the confirmation text are set in the button's shared part, before the button
    // is moved into the tree.
    kit::ConfirmButton button;
    button.shared->label = text_of(row.button);
    button.shared->confirm_label = text_of(*confirm);
    built.node = kit::add_confirm_button(w.ui, box, std::move(button)).id;
  } else {
    kit::Button button;
    button.label = text_of(row.button);
    built.node = kit::add_button(w.ui.tree, box, kit::Rect{}, std::move(button));
    set_style(w.ui.tree, built.node, kit::NodeStyle{.width = fit(), .height = fit()});
  }
  SettingsWindow* self = &w;
  const SettingId id = row.id;
  kit::on_message<kit::Clicked>(w.ui, built.node,
                                [self, id](kit::UiWindow&, NodeId, kit::Clicked&) { handle_settings_action(*self, id); });
  if (slot_index) {
    // The menu's items act with the path settings; unset, they are disabled.
    kit::IconMenuButton menu;
    menu.title = text_of(AppMsg::SettingsMoreActions);
    // The order matters: path_menu_chosen receives just the index of the item, and the disabled
    // list below uses the same indices.
    menu.items = {text_of(AppMsg::SettingsPathOpenFolder), text_of(AppMsg::SettingsPathCopy),
                  text_of(AppMsg::SettingsPathClear)};
    menu.separators = {2};
    menu.icon = kit::Icon::More;
    if (!path_set) menu.disabled = {0, 1, 2};
    const NodeId menu_node = kit::add_widget_with_rect(w.ui.tree, box, kit::Rect{}, std::move(menu));
    set_style(w.ui.tree, menu_node, kit::NodeStyle{.width = fit(), .height = fit()});
    // Copied out, because slot_index is a local that the handler outlives.
    const uint8_t path_slot = *slot_index;
    kit::on_message<kit::MenuItemChosen>(w.ui, menu_node,
                                         [self, path_slot](kit::UiWindow&, NodeId, kit::MenuItemChosen& m) {
                                           path_menu_chosen(*self, path_slot, m.index);
                                         });
  }
  // Pushed last, once value and node are filled in, since the vector stores a copy.
  w.buttons.push_back(built);
}

// Builds one labelled row and hands its control slot to the builder for the row's kind. The row
// reference is kept as a pointer in w.rows and in the reset handler, so it must point into the
// section table and not to a temporary.
void add_row(SettingsWindow& w, NodeId body, const SettingRow& row, bool first) {
  kit::LabeledRow labeled;
  labeled.texts = std::make_pair(text_of(row.label), text_of(row.description));
  labeled.has_control = true;
  labeled.control_min_width = kControlMinWidth;
  // The rule separates a row from the one above, so the first row under a header has none.
  labeled.top_rule = !first;
  // Sets the changed marker for the new row; later changes update it through sync_changed_markers.
  const bool differs = !setting_differs_from_default(row, w.record.record).same();
  labeled = kit::labeled_row_refresh(std::move(labeled), differs, kit::ui_now(w.ui));
  const NodeId node = kit::add_labeled_row(w.ui, body, std::move(labeled)).id;
  set_style(w.ui.tree, node, kit::NodeStyle{.width = fill(), .height = fit()});
  SettingsWindow* self = &w;
  const SettingRow* row_ptr = &row;
  kit::on_message<kit::ResetRequested>(w.ui, node, [self, row_ptr](kit::UiWindow&, NodeId, kit::ResetRequested&) {
    restore_setting_default(*self, *row_ptr);
  });
  BuiltRow built{.row = &row, .node = node};
  // Read back from the tree, because labeled was moved from and the control node belongs to the
  // placed widget.
  const kit::LabeledRow* placed = kit::node_widget_mut<kit::LabeledRow>(w.ui, node);
  // Falls back to the row itself, so that the control always has a parent.
  const NodeId slot = placed && placed->control_node ? *placed->control_node : node;
  // Just the toggle and choice builders fill in built.control.
  switch (row.kind) {
    case RowKind::Toggle: add_toggle(w, slot, row, built); break;
    case RowKind::Choice: add_choice(w, slot, row, built); break;
    case RowKind::Colour: add_swatches(w, slot); break;
    case RowKind::Button: add_button_row(w, slot, row); break;
    case RowKind::Text: add_label(w, slot, std::string(row.text), 14, 20, kit::NodeStyle{}); break;
  }
  // Must come after the switch, as the vector stores a copy of built and would otherwise lack the
  // control.
  w.rows.push_back(built);
}

}  // namespace settings_page_detail

// The text for a button row without a chosen path; ids that have no value to show give an empty
// string. A path setting gets the same text here whether or not a path is set, so add_button_row
// checks w.paths first.
std::string setting_value_text(SettingId id, SettingsHost& host) {
  if (path_slot_of(id)) return page_parts::text_of(AppMsg::SettingsNotChosen);
  if (id == 62) return app_text_with_args(AppMsg::SettingsPasswordCount, {{"count", double(host.saved_password_count())}});
  return {};
}

void build_settings_page(SettingsWindow& w) {
  // 1. What had the focus, else what the window remembers.
  FocusMemory remembered = settings_page_detail::focused_part(w);
  // If the focus is not on the page, for example in the search box, the part remembered by an
  // earlier build is used.
  if (!remembered.row) remembered = w.focus;
  w.focus = {};

  // 2. The previous build goes.
  for (const kit::NodeId id : w.page_nodes)
    if (kit::node_live(w.ui.tree, id)) kit::remove_ui_node(w.ui, id);
  // page_nodes holds the top nodes, meaning the headers or the no-results label. The rows were
  // placed inside the headers' bodies.
  w.page_nodes.clear();
  w.rows.clear();
  w.buttons.clear();
  w.swatches.reset();

  // 3 to 5. The visited sections' matching rows under their headers.
  const auto sections = settings_sections();
  for (size_t i = 0; i < sections.size(); ++i) {
    // No selection means that all sections are visited.
    if (w.selected && *w.selected != i) continue;
    const SettingsSection& section = sections[i];
    std::vector<const SettingRow*> listed;
    // Pointers into the section table, which add_row keeps beyond this function.
    for (const SettingRow& row : section.rows)
      if (setting_row_matches(w.query, section.title, row)) listed.push_back(&row);
    // A section without matches gets no header either, and page_nodes stays empty if this happens
    // for each one visited.
    if (listed.empty()) continue;
    kit::SectionHeader header;
    header.title = page_parts::text_of(section.title);
    header.description = page_parts::text_of(section.description);
    const kit::NodeId node = kit::add_section_header(w.ui, w.nodes.content, std::move(header)).id;
    page_parts::set_style(w.ui.tree, node, kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fit()});
    w.page_nodes.push_back(node);
    const kit::SectionHeader* placed = kit::node_widget_mut<kit::SectionHeader>(w.ui, node);
    const kit::NodeId body = placed && placed->body ? *placed->body : node;
    for (size_t r = 0; r < listed.size(); ++r) settings_page_detail::add_row(w, body, *listed[r], r == 0);
  }

  // 6. Nothing matched.
  if (w.page_nodes.empty()) {
    // Listed in page_nodes like a header, so that the next build removes it.
    w.page_nodes.push_back(settings_page_detail::add_label(
        w, w.nodes.content, page_parts::text_of(AppMsg::SettingsNoResults), 14, 20,
        kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fit(), .margin = {0, 40, 0, 0}}));
  }

  // 7. The focus goes back where it was when the page still has that part.
  if (remembered.row) {
    // If the new page lacks the part, w.focus stays cleared and no focus is requested.
    if (const std::optional<kit::NodeId> node = settings_page_detail::node_for(w, remembered)) {
      w.ui.focus_request = kit::EventContext::FocusRequest{*node};
      w.focus = remembered;
    }
  }
  ++w.builds;
  w.host->invalidate();
}

// Shows a message on a button for three seconds, for plain and two-step buttons alike. Does
// nothing if the node has gone or holds another kind of widget, so a caller may pass an id from
// before a rebuild.
void flash_button_label(SettingsWindow& w, kit::NodeId node, AppMsg message) {
  if (!kit::node_live(w.ui.tree, node)) return;
  const kit::MonoInstant now = kit::ui_now(w.ui);
  const kit::MonoInstant until{now.seconds + settings_page_detail::kFlashSeconds, now.nanoseconds};
  if (kit::Button* button = kit::node_widget_mut<kit::Button>(w.ui, node)) {
    kit::flash_button_label(button->flash, page_parts::text_of(message), until);
  } else if (kit::ConfirmButton* confirm = kit::node_widget_mut<kit::ConfirmButton>(w.ui, node)) {
    kit::flash_button_label(confirm->shared->flash, page_parts::text_of(message), until);
  } else {
    return;
  }
  // Keeps the node in the tick list once, even when its label is flashed again before the first
  // flash ends.
  if (std::find(w.ui.tick_list.begin(), w.ui.tick_list.end(), node) == w.ui.tick_list.end())
    w.ui.tick_list.push_back(node);
  w.host->invalidate();
}

// Replaces an open subpage, hides the main page and returns the nodes for the caller to fill.
// Callers must set state such as w.chooser after this call, because closing the former subpage
// resets it.
SubpageNodes open_settings_subpage(SettingsWindow& w, AppMsg parent_title, std::string title,
                                   std::string description) {
  close_settings_subpage(w);
  kit::set_node_visible(w.ui.tree, w.nodes.scroll_view, false);
  kit::PageFrame frame;
  // The frame ends the back path with the title itself.
  frame.crumbs = {kit::BreadcrumbEntry{page_parts::text_of(parent_title)}};
  frame.title = std::move(title);
  frame.description = std::move(description);
  const kit::NodeId node = kit::add_widget_with_rect(w.ui.tree, w.nodes.page_column, kit::Rect{}, std::move(frame));
  page_parts::set_style(w.ui.tree, node, kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fill()});
  SettingsWindow* self = &w;
  // The back path's first entry is Back, through the unapplied-changes check.
  kit::on_message<kit::SelectChanged>(w.ui, node, [self](kit::UiWindow&, kit::NodeId, kit::SelectChanged& m) {
    // The parent title is the one crumb given above, so index 0 leads back to it.
    if (m.index == 0) navigate_with_assoc_check(*self, NavBack{});
  });
  w.subpage = node;
  w.host->invalidate();
  // Each part the placed frame does not provide falls back to the frame's own node, so the caller
  // gets usable parents in any case.
  const kit::PageFrame* placed = kit::node_widget_mut<kit::PageFrame>(w.ui, node);
  return SubpageNodes{node, placed && placed->actions ? *placed->actions : node,
                      placed && placed->toolbar ? *placed->toolbar : node,
                      placed && placed->content ? *placed->content : node};
}

}  // namespace velk::app
