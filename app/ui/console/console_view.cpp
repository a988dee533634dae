/*
 * Builds the console's widget tree and keeps it in step with a `ConsoleModel`. The widgets append
 * commands to one shared vector. The host empties it with `take_console_events` and passes the
 * batch to `console_process_events`, which applies the commands that concern the model and returns
 * the rest. `console_refresh` carries state the other way, from model to widgets, and is the one
 * place here that runs a layout; the other functions only mark nodes dirty. The node ids returned
 * by `console_view` are what every later step uses to find its widgets.
 */
#include "app/ui/console/console_view.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/core/base/app_messages.h"
#include "app/core/base/commands.h"
#include "app/ui/console/internal/category_chooser.h"
#include "kit/core/ui_layout.h"
#include "kit/core/ui_tree.h"
#include "kit/ui/label.h"
#include "kit/ui/widgets/boxes.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/controls.h"
#include "kit/ui/widgets/counted_tab.h"
#include "kit/ui/widgets/helpers.h"
#include "kit/ui/widgets/log_view.h"
#include "kit/ui/widgets/scroll.h"
#include "kit/ui/widgets/search_field.h"

namespace velk::app {
namespace {

using kit::NodeId;
using kit::SizeKind;
using kit::SizeSpec;

constexpr SizeSpec fill() { return {SizeKind::Fill, 1}; }
constexpr SizeSpec fit() { return {SizeKind::Fit, 0}; }
constexpr SizeSpec fixed(float v) { return {SizeKind::Fixed, v}; }

// The level each tab filters by, in tab order. The same index is used for `ids.tabs`,
// `kTabLabels`, `kTabRanks` and `model.counts`, so a change of order has to be made in all of
// them. Tab 2, for example, reports level 1, the warnings.
constexpr std::array<uint8_t, 5> kTabLevels{kAllLevels, 0, 1, 2, 3};

// A narrow header first shrinks the filter field to its least width, then
// drops, highest rank first: the category chooser, the Info, Notice,
// Warning and Error tabs. "All", the chosen tab, the field and the buttons
// stay.
constexpr float kFilterLeastWidth = 96;
constexpr uint8_t kCategoryRank = 5;
// The rank of "All" is stored but has no effect, since `set_tab_collapse` never lets that tab
// drop.
constexpr std::array<uint8_t, 5> kTabRanks{0, 1, 2, 3, 4};

void set_collapse(kit::UiTree& tree, NodeId id, bool collapsible, uint8_t rank) {
  kit::UiNode& node = kit::node_at(tree, id);
  kit::NodeStyle style = node.style.value_or(kit::NodeStyle{});
  // `console_refresh` comes through here for every tab each time, so a node whose values already
  // match is left alone and not marked dirty.
  if (style.collapsible == collapsible && style.collapse_rank == rank) return;
  style.collapsible = collapsible;
  style.collapse_rank = rank;
  node.style = style;
  kit::mark_node_dirty(tree, id);
}

// The tabs that may drop: any but "All" and the chosen one.
void set_tab_collapse(kit::UiTree& tree, const ConsoleViewIds& ids, uint8_t level_filter) {
  // With `level_filter` 1 the chosen tab is index 2, so tabs 1, 3 and 4 may drop. Index 0 needs
  // its own test because "All" must stay even when another tab is chosen.
  for (size_t i = 0; i < ids.tabs.size(); ++i)
    set_collapse(tree, ids.tabs[i], i != 0 && kTabLevels[i] != level_filter, kTabRanks[i]);
}
constexpr std::array<AppMsg, 5> kTabLabels{AppMsg::ConsoleAll, AppMsg::ConsoleError, AppMsg::ConsoleWarning,
                                           AppMsg::ConsoleNotice, AppMsg::ConsoleInfo};

kit::ContainerLayout row_layout(std::array<float, 4> padding, float gap) {
  return kit::ContainerLayout{
      .padding = padding, .gap = gap, .align_items = kit::Align::Center, .direction = kit::Direction::Row};
}

kit::ContainerLayout column_layout(std::array<float, 4> padding = {}) {
  return kit::ContainerLayout{.padding = padding, .align_items = kit::Align::Stretch};
}

// Changes only the three size fields and keeps the rest of the node's style. The minimum is always
// written, so a later call that leaves out `min_size` resets an earlier minimum to zero.
void set_size(kit::UiTree& tree, NodeId id, SizeSpec width, SizeSpec height, kit::Size min_size = {0, 0}) {
  kit::UiNode& node = kit::node_at(tree, id);
  kit::NodeStyle style = node.style.value_or(kit::NodeStyle{});
  style.width = width;
  style.height = height;
  style.min_size = min_size;
  node.style = style;
  kit::mark_node_dirty(tree, id);
}

template <class W>
NodeId add_sized(kit::UiTree& tree, NodeId parent, W widget, SizeSpec width, SizeSpec height) {
  // The rectangle starts empty; the widget gets its real place from the size specs at the next
  // layout.
  const NodeId id = kit::add_widget_with_rect(tree, parent, kit::Rect{}, std::move(widget));
  set_size(tree, id, width, height);
  return id;
}

// A panel with a one-pixel rule along one edge, laid out as a row.
NodeId add_ruled_row(kit::UiTree& tree, NodeId parent, uint8_t edge, std::array<float, 4> padding, float gap) {
  kit::SurfaceBox box;
  box.edge = edge;
  const NodeId id = add_sized(tree, parent, box, fill(), fit());
  kit::node_at(tree, id).layout = row_layout(padding, gap);
  return id;
}

// The tooltip of a toolbar button, with the shortcut of its command.
kit::Tooltip command_tip(AppMsg text, CommandId command) {
  kit::Tooltip tip{.text = std::string(app_msg_text(text))};
  const std::vector<ShortcutText> shortcuts = command_shortcut_texts(command);
  // A command may have several shortcuts and only the first is shown. With none, the tip keeps its
  // text and no key caps.
  if (!shortcuts.empty()) tip.key_caps = kit::KeyCaps{shortcuts.front().parts, shortcuts.front().press_twice};
  return tip;
}

// `form` is the number of a `ConsoleEventKind`, such as 8 for `ToggleDock`. A click reports that
// form and leaves the other fields of the command at their defaults.
NodeId add_tool_button(kit::UiWindow& window, NodeId parent, kit::Icon icon, kit::Tooltip tip,
                       ConsoleCommands events, uint8_t form) {
  kit::ToolButton button;
  button.icon = icon;
  button.tip = std::move(tip);
  const NodeId id = add_sized(window.tree, parent, std::move(button), fixed(28), fixed(28));
  bind_console_button(window, id, std::move(events), ConsoleCommand{.form = form});
  return id;
}

void add_label(kit::UiWindow& window, NodeId parent, std::string text, float size, SizeSpec width) {
  kit::Label label;
  label.text = std::move(text);
  label.font = kit::FontSpec{.size = size};
  label.color = static_cast<uint8_t>(kit::LabelColor::Secondary);
  set_size(window.tree, kit::add_label_child(window, parent, std::move(label)).id, width, fit());
}

kit::LogView* list_of(ConsoleView& view) { return kit::node_widget_mut<kit::LogView>(view.window, view.ids.list); }

}  // namespace

// Runs `delete` where `ConsoleView` is a complete type, so code that sees only a forward
// declaration can own a view through a pointer with this deleter.
void ConsoleViewDelete::operator()(ConsoleView* view) const { delete view; }

// Children are added in the order they stand on screen: toolbar, list, command row. Each binding
// gets its own copy of the `events` pointer, so all of them append to the same vector.
ConsoleViewIds console_view(kit::UiWindow& window, NodeId parent, ConsoleCommands events) {
  kit::UiTree& tree = window.tree;
  ConsoleViewIds ids;
  ids.top = kit::add_styled_child(tree, parent, kit::NodeStyle{.width = fill(), .height = fill()});
  kit::node_at(tree, ids.top).layout = column_layout();

  // The toolbar: filters, actions and the dock buttons.
  const NodeId toolbar = add_ruled_row(tree, ids.top, 2, {12, 6, 12, 6}, 8);
  // One row of the tabs, the chooser and the field, so that its parts drop
  // in their order where the row is too narrow for them.
  const NodeId filters = kit::add_styled_child(tree, toolbar, kit::NodeStyle{.width = fill(), .height = fit()});
  kit::node_at(tree, filters).layout = row_layout({4, 4, 4, 4}, 8);
  const NodeId tabs = filters;
  for (size_t i = 0; i < ids.tabs.size(); ++i) {
    kit::CountedTab tab;
    tab.label = std::string(app_msg_text(kTabLabels[i]));
    tab.count = 0;
    // A starting state only: `console_refresh` later sets the counts and the chosen tab from the
    // model.
    tab.selected = i == 0;
    tab.compact = true;
    ids.tabs[i] = kit::add_fit_widget_node(tree, tabs, std::move(tab));
    bind_console_button(window, ids.tabs[i], events, ConsoleCommand{.form = 0, .byte = kTabLevels[i]});
  }

  std::vector<std::string> categories;
  // Labels go in by category number, so a label's position is its category.
  for (size_t i = 0; i < kConsoleCategoryCount; ++i) categories.emplace_back(console_category_label_at(i));
  ids.category = add_console_category_chooser(tree, filters, std::move(categories));
  set_collapse(tree, ids.category, true, kCategoryRank);
  // Has to follow the tab loop, since it reads the ids stored there.
  set_tab_collapse(tree, ids, kAllLevels);

  bind_console_category(window, ids.category, events);

  kit::SearchField filter = kit::search_field_new(std::string(app_msg_text(AppMsg::ConsoleFilter)));
  filter.icon = kit::Icon::Filter;
  filter.compact = true;
  filter.input.font_size = 12;
  ids.filter = kit::add_widget_with_rect(tree, filters, kit::Rect{}, std::move(filter));
  set_size(tree, ids.filter, fill(), fit(), {kFilterLeastWidth, 0});
  bind_console_filter(window, ids.filter, events);
  bind_console_list<kit::TextFocusLost>(window, ids.filter, events);

  kit::IconMenuButton actions;
  actions.icon = kit::Icon::More;
  actions.compact = true;
  actions.flat = true;
  actions.title = std::string(app_msg_text(AppMsg::ConsoleMore));
  actions.items = {std::string(app_msg_text(AppMsg::ConsoleClearAll)), std::string(app_msg_text(AppMsg::ConsoleCopyAll)),
                   std::string(app_msg_text(AppMsg::ConsoleSaveAs)),
                   std::string(app_msg_text(AppMsg::ConsoleOpenFolder))};
  actions.separators = {1, 3};
  ids.actions = add_sized(tree, toolbar, std::move(actions), fixed(28), fixed(28));
  bind_console_selector(window, ids.actions, events);

  kit::SurfaceBox separator;
  separator.edge = 3;
  add_sized(tree, toolbar, separator, fixed(1), fixed(18));
  // This button and `ids.dock` below both report `ToggleDock`. `console_set_docked` shows one of
  // them at a time, so the user sees a single toggle whose icon and tip fit the current place.
  ids.undock = add_tool_button(window, toolbar, kit::Icon::OpenExternal,
                               command_tip(AppMsg::ConsoleFloat, CommandId::ConsoleDock), events, 8);
  ids.close = add_tool_button(window, toolbar, kit::Icon::Close, command_tip(AppMsg::ConsoleClose, CommandId::Console),
                              events, 9);
  ids.dock = add_tool_button(window, toolbar, kit::Icon::Panel,
                             command_tip(AppMsg::ConsoleDock, CommandId::ConsoleDock), events, 8);

  // The list.
  ids.scroll_view = kit::add_styled_scroll_view(tree, ids.top, kit::NodeStyle{.width = fill(), .height = fill()});
  ids.viewport = kit::scroll_view_viewport(tree, ids.scroll_view);
  // The content's height fits the list while the viewport fills what the window leaves. The
  // difference between the two is the scroll range used by `console_list_at_end`.
  const NodeId content = kit::add_styled_child(tree, ids.viewport, kit::NodeStyle{.width = fill(), .height = fit()});
  kit::node_at(tree, content).layout = column_layout({0, 6, 0, 6});
  ids.list = add_sized(tree, content, kit::log_view_new(), fill(), fit());
  bind_console_log_view(window, ids.list, events);

  // The command row: a placeholder, it takes no input.
  const NodeId command = add_ruled_row(tree, ids.top, 0, {16, 10, 12, 10}, 10);
  add_label(window, command, "\u203A", 14, fit());
  // Filling the width pushes the tag after it to the far end of the row.
  add_label(window, command, std::string(app_msg_text(AppMsg::ConsoleCommand)), 12, fill());
  kit::TagLabel soon;
  soon.text = std::string(app_msg_text(AppMsg::ConsoleComingSoon));
  kit::add_fit_widget_node(tree, command, std::move(soon));
  return ids;
}

// Nothing is measured here, so the widgets have no useful sizes until the first `console_refresh`.
// The model must come with a store, which is read below.
ConsoleViewPtr new_console_view(ConsoleModel model, float ui_scale) {
  ConsoleViewPtr view(new ConsoleView);
  // Scale 1 stands for 96 DPI, so 1.25 gives 120. `console_set_scale` uses the same sum.
  view->window = kit::UiWindow(static_cast<uint32_t>(std::lround(ui_scale * 96)));
  view->window.ui_scale = ui_scale;
  view->model = std::move(model);
  kit::UiTree& tree = view->window.tree;
  kit::node_at(tree, tree.root).layout = column_layout();
  kit::mark_node_dirty(tree, tree.root);
  view->ids = console_view(view->window, tree.root, view->events);
  if (kit::LogView* list = list_of(*view)) {
    list->source = view->model.store;
    list->hide_milliseconds = !view->model.milliseconds;
  }
  // Taking the store's present start as already listed keeps the first refresh from mistaking it
  // for entries dropped at the front.
  view->listed_first_serial = view->model.store->first_serial;
  console_set_docked(*view, true);
  return view;
}

void console_forget_measures(kit::UiWindow& window) {
  for (kit::UiTree::Slot& slot : window.tree.arena) {
    // The refresh writes counts and rows straight into the widgets, so a size cached for the old
    // content could otherwise be used again. Free slots of the arena hold no node and are passed
    // over.
    if (slot.node) slot.node->measure_cache.entries.clear();
  }
  kit::mark_subtree_dirty(window, window.tree.root);
  window.tree.needs_layout = 1;
}

bool console_list_at_end(const ConsoleView& view) {
  const kit::UiNode& viewport = kit::node_at(view.window.tree, view.ids.viewport);
  const float h = viewport.content_size.height, v = viewport.rect.height;
  // With content 500 high in a viewport of 200 the end is 300, and any offset from 299 counts.
  // Content shorter than the viewport gives an end of 0, so a short list counts as at its end and
  // follows new lines once it outgrows the viewport.
  return viewport.scroll_y >= std::max(h - v, 0.0f) - 1;
}

void console_refresh(ConsoleView& view, kit::TextMeasure& measure) {
  // Must be asked before anything changes: the answer rests on the sizes of the previous layout,
  // and new rows would move the end away from the current offset.
  const bool at_end = console_list_at_end(view);
  ConsoleModel& model = view.model;
  const ConsoleRowsChange change = console_refresh_rows(model);

  for (size_t i = 0; i < view.ids.tabs.size(); ++i) {
    if (kit::CountedTab* tab = kit::node_widget_mut<kit::CountedTab>(view.window, view.ids.tabs[i])) {
      tab->count = model.counts[i];
      tab->selected = model.level_filter == kTabLevels[i];
    }
  }
  set_tab_collapse(view.window.tree, view.ids, model.level_filter);

  kit::CachedTextMeasure cached(measure, view.window.measure_caches);
  if (kit::LogView* list = list_of(view)) {
    // One flag says hide and the other says show, so equal values mean the two disagree: both true
    // is a list hiding what the model wants shown.
    if (list->hide_milliseconds == model.milliseconds) kit::log_view_set_milliseconds(*list, model.milliseconds, &cached);
    list->source = model.store;
    // Entries dropped at the front move every row: the list maps its keys again.
    const bool dropped = model.store->first_serial != view.listed_first_serial;
    // A store at its cap reports `Appended` even when it also dropped old entries, which is why
    // the first serial is compared as well.
    if (change == ConsoleRowsChange::Rebuilt || dropped) {
      kit::log_view_rows_changed(*list, &cached);
    } else if (change == ConsoleRowsChange::Appended) {
      // With rows only added at the end the existing keys still hold. Just the time column may
      // need more room, as when the first line from an earlier day brings a date in front of its
      // time.
      list->time_width = kit::log_view_column_width(*model.store, !list->hide_milliseconds, cached);
    }
  }
  view.listed_first_serial = model.store->first_serial;

  console_forget_measures(view.window);
  kit::layout_ui_window(view.window, measure);
  if (at_end) {
    const kit::UiNode& viewport = kit::node_at(view.window.tree, view.ids.viewport);
    // The new end is known only after the layout. A list that was not at its end gets no new
    // offset here.
    const float end = std::max(viewport.content_size.height - viewport.rect.height, 0.0f);
    kit::set_scroll_offset(view.window.tree, view.ids.viewport, 0, end);
  }
}

// Commands are applied in order, with a refresh after each one that is handled here, so the next
// starts from an up-to-date view. `repaint` stays false when the whole batch is merely handed on.
ConsoleProcessed console_process_events(ConsoleView& view, std::vector<ConsoleCommand> events,
                                        kit::TextMeasure& measure) {
  ConsoleProcessed out;
  for (ConsoleCommand& e : events) {
    switch (static_cast<ConsoleEventKind>(e.form)) {
      case ConsoleEventKind::LevelFilter: view.model.level_filter = e.byte; break;
      case ConsoleEventKind::CategoryFilter:
        // A number outside the known categories falls back to 0, which filters nothing out by
        // category.
        view.model.category_filter = e.value < kConsoleCategoryCount ? static_cast<size_t>(e.value) : 0;
        break;
      case ConsoleEventKind::FilterText: view.model.filter_text = console_filter_text(e.text); break;
      case ConsoleEventKind::Clear: console_clear(view.model); break;
      // Changes nothing in the model; its use is the refresh after the switch.
      case ConsoleEventKind::Refilter: break;
      case ConsoleEventKind::Milliseconds:
        // The list follows the model at the refresh; the host saves the choice.
        view.model.milliseconds = e.byte != 0;
        // Copied, not moved, because this command is both applied here and handed on. The `break`
        // leads to the refresh, whereas `default` skips it with `continue`.
        out.handed_on.push_back(e);
        break;
      default: out.handed_on.push_back(std::move(e)); continue;
    }
    console_refresh(view, measure);
    out.repaint = true;
  }
  return out;
}

std::vector<ConsoleCommand> take_console_events(ConsoleView& view) {
  std::vector<ConsoleCommand> out;
  // Swapping empties the very vector the widget bindings point to. Putting a new vector in
  // `view.events` instead would leave the widgets reporting into the old one.
  out.swap(*view.events);
  return out;
}

// Docked, the toolbar shows undock and close; floating, only dock. That changes the room left for
// the filter row, so the measurements are dropped, but the new arrangement appears only after the
// next layout.
void console_set_docked(ConsoleView& view, bool docked) {
  view.docked = docked;
  kit::set_node_visible(view.window.tree, view.ids.undock, docked);
  kit::set_node_visible(view.window.tree, view.ids.close, docked);
  kit::set_node_visible(view.window.tree, view.ids.dock, !docked);
  console_forget_measures(view.window);
}

void console_set_scale(ConsoleView& view, float scale) {
  kit::UiWindow& window = view.window;
  window.ui_scale = scale;
  window.dpi = static_cast<uint32_t>(std::lround(scale * 96));
  kit::UiNode& root = kit::node_at(window.tree, window.tree.root);
  root.layout = column_layout();
  root.measure_cache.entries.clear();
  root.layout_stamp.reset();
  kit::mark_node_dirty(window.tree, window.tree.root);
  window.repaint_wanted = 1;
  // The view comes out docked whatever it was before, so a host that floats it has to call
  // `console_set_docked(view, false)` after this, not before.
  console_set_docked(view, true);
}

}  // namespace velk::app
