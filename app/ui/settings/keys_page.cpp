/*
 * Builds the shortcuts page and keeps its widgets in step with a working copy of the binding
 * table. Handlers change the page state (table, filter, search, capture) first and then rebuild
 * from it, either the whole list or one row's editor, because the builders read nothing but that
 * state. A change of the table goes through `commit_key_bindings`, which publishes it before
 * refreshing the page. Rows are built with the width known so far; after layout
 * `refit_shortcut_rows` compares the real widths and decides again which chords fit. Rebuilding
 * replaces nodes, so handlers ask for focus again at the end.
 */
#include "app/ui/settings/keys_page.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/core/base/app_messages.h"
#include "app/core/store/bindings_files.h"
#include "app/ui/settings/internal/page_parts.h"
#include "app/ui/settings/settings_window_state.h"
#include "kit/core/kit_messages.h"
#include "kit/core/ui_layout.h"
#include "kit/core/ui_tree.h"
#include "kit/core/ui_update.h"
#include "kit/core/utf.h"
#include "kit/ui/icon_button.h"
#include "kit/ui/keycaps.h"
#include "kit/ui/label.h"
#include "kit/ui/textbox/textbox.h"
#include "kit/ui/widgets/boxes.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/controls.h"
#include "kit/ui/widgets/counted_tab.h"
#include "kit/ui/widgets/helpers.h"
#include "kit/ui/widgets/page.h"
#include "kit/ui/widgets/rows.h"
#include "kit/ui/widgets/text_input.h"

namespace velk::app {
namespace keys_page_detail {

using kit::NodeId;
using kit::SizeKind;
using kit::SizeSpec;

// Stands in for the `fill` of `page_parts`, which is left out of the using list below, and adds a
// weight.
constexpr SizeSpec fill(float weight = 1) { return {SizeKind::Fill, weight}; }
using page_parts::add_box;
using page_parts::add_label;
using page_parts::fit;
using page_parts::fixed;
using page_parts::set_style;
using page_parts::text_of;

constexpr float kChordGap = 6;      // between the area's parts
constexpr float kChordExtra = 31;   // 3 of padding and 28 for the remove button
constexpr float kRemoveSize = 22;
constexpr float kStripHeight = 28;
constexpr float kAddExtra = 46;
constexpr float kTagGap = 8;
constexpr float kSearchMin = 160;
constexpr float kLabelShare = 0.32f;
// Travels in the same `uint8_t` parameter of `commit_key_bindings` as a command id, so no
// `CommandId` may have this value.
constexpr uint8_t kAllCommands = 255;


// Widths are rounded up so that a fractional text width does not lose its last part: 41.2 becomes
// 42.
float up(float v) { return std::ceil(v); }

// The keys a command shows that no binding table holds.
std::optional<kit::KeyCaps> fixed_keys(CommandId command) {
  // These keys count as keys in `command_has_no_key`, but they get a locked strip without a remove
  // button. The Palette entry can have ordinary chords beside its fixed one; Escape shows its
  // fixed key alone.
  if (command == CommandId::Palette) return kit::KeyCaps{{"Shift"}, true};
  if (command == CommandId::Escape) return kit::KeyCaps{{"Esc"}, false};
  return std::nullopt;
}

// Used both for reckoning the free space and for sizing the strip, so the two cannot drift apart.
// Caps measuring 50.3 give 50.3 + 6 + 20 = 76.3, so 77, or 79 when pressed twice.
float locked_strip_width(kit::TextMeasure& m, const kit::KeyCaps& caps) {
  return up(kit::measure_chord_keycaps(m, caps) + 6 + (caps.twice ? 22 : 20));
}

std::string chord_texts(const std::vector<kit::KeyChord>& chords) {
  std::string out;
  for (const kit::KeyChord& chord : chords) {
    if (!out.empty()) out += ' ';
    out += kit::key_chord_text(chord);
  }
  return out;
}

// With 5 chords of which 2 are shown, the text is "+3". With none shown there is nothing to add
// to, so the message states the full count instead.
std::string overflow_text(size_t hidden, size_t shown) {
  if (shown > 0) return "+" + std::to_string(hidden);
  return app_text_with_args(AppMsg::SettingsKeysCount, {{"count", static_cast<double>(hidden)}});
}

// Having a row is what "changed" means on this page: it drives the row's mark, the Modified filter
// and the second tab count. The row's chords are not compared with the defaults.
bool has_row(const std::vector<UserKeyBinding>& table, CommandId command) {
  return std::any_of(table.begin(), table.end(), [&](const UserKeyBinding& r) { return r.command == command; });
}

// A zero-width measure for a window without its font engine.
class NoMeasure final : public kit::TextMeasure {
 public:
  float text_width(std::string_view, kit::FontSpec) override { return 0; }
  uint64_t line_count(std::string_view, kit::FontSpec, float) override { return 1; }
  kit::LineMetrics line_metrics(kit::FontSpec font) override { return {font.size * 1.25f, font.size}; }
  std::string fit_lines(std::string_view text, kit::FontSpec, float, uint64_t) override { return std::string(text); }
  float baseline_nudge() override { return 0; }
};

// The fallback has no state, so one shared instance serves all windows. Code that only needs a
// number can call this at any time; code that lays out checks `text_measure` itself.
kit::TextMeasure& measure_of(SettingsWindow& w) {
  static NoMeasure none;
  return w.ui.text_measure ? *w.ui.text_measure : none;
}


NodeId add_text(SettingsWindow& w, NodeId parent, std::string text, float size, float line_height,
                uint64_t line_limit = 1, kit::NodeStyle style = kit::kFitStyle) {
  return add_label(w.ui, parent, std::move(text), kit::FontSpec{.size = size}, line_height, style,
                   kit::LabelColor::Text, line_limit);
}

// The child list is copied so that the loop does not walk a list that changes as nodes are
// removed. The live check covers a child that went away together with an earlier one.
void remove_children(SettingsWindow& w, NodeId node) {
  const std::vector<NodeId> children = kit::node_at(w.ui.tree, node).children;
  for (const NodeId child : children)
    if (kit::node_live(w.ui.tree, child)) kit::remove_ui_node(w.ui, child);
}

// Leaves a request for the window instead of moving focus at once. A missing or dead node changes
// nothing, so an earlier request stays in place.
void focus_node(SettingsWindow& w, std::optional<NodeId> node) {
  if (node && kit::node_live(w.ui.tree, *node)) w.ui.focus_request = kit::EventContext::FocusRequest{*node};
}

// Null when the filter or search has left the command out. The pointer goes into `page.rows` and
// dies when `build_shortcuts_list` clears them; callers subtract `rows.data()` from it to get the
// index the editor builder wants.
ShortcutsPageRow* row_of(ShortcutsPageState& page, CommandId command) {
  for (ShortcutsPageRow& row : page.rows)
    if (row.command == command) return &row;
  return nullptr;
}

// Does nothing for a command that is not listed, or for Escape, whose row has no add button.
void focus_add_button(SettingsWindow& w, CommandId command) {
  if (ShortcutsPageRow* row = row_of(*w.shortcuts, command)) focus_node(w, row->add);
}

// Called on every commit, so that a first press on Restore defaults does not stay armed across an
// edit made in between.
void disarm_restore(SettingsWindow& w) {
  if (kit::ConfirmButton* button = kit::node_widget_mut<kit::ConfirmButton>(w.ui, w.shortcuts->restore))
    button->shared->armed = false;
}

// Layout comes first because it gives the areas their widths, and the refit then picks the chords
// for those widths. Without a text measure both are skipped and the rows stay as they were built.
void lay_out(SettingsWindow& w) {
  if (w.ui.text_measure) {
    kit::layout_ui_window(w.ui, *w.ui.text_measure);
    refit_shortcut_rows(w);
  }
}

float scroll_offset(SettingsWindow& w) { return kit::node_at(w.ui.tree, w.shortcuts->scroll).scroll_y; }
void scroll_to(SettingsWindow& w, float y) { kit::set_scroll_offset(w.ui.tree, w.shortcuts->scroll, 0, y); }

// Capture stops, and the row that waited shows it.
void stop_capture(SettingsWindow& w) {
  ShortcutsPageState& page = *w.shortcuts;
  const std::optional<CommandId> was = capturing_command(page.capture);
  if (!was) return;
  // The state has to be idle before the rebuild, since `build_binding_editor` reads it to choose
  // the button's label, the hint and the highlight.
  page.capture = CaptureIdle{};
  if (ShortcutsPageRow* row = row_of(page, *was)) build_binding_editor(w, static_cast<size_t>(row - page.rows.data()));
}

// Differs from `stop_capture` in the state it ends: this one acts on a pending conflict only, that
// one on a waiting command only.
void drop_conflict(SettingsWindow& w) {
  ShortcutsPageState& page = *w.shortcuts;
  const CaptureConflict* conflict = pending_conflict(page.capture);
  if (!conflict) return;
  // Taken out before the next line overwrites the variant that `conflict` points into.
  const CommandId command = conflict->command;
  page.capture = CaptureIdle{};
  if (ShortcutsPageRow* row = row_of(page, command)) build_binding_editor(w, static_cast<size_t>(row - page.rows.data()));
}

// The block goes under `row.row`, beside the labelled row and outside the chord area, so it takes
// no width from the chords. `build_binding_editor` finds it again as the child that is not
// `row.labeled`.
void add_conflict_block(SettingsWindow& w, ShortcutsPageRow& row, const CaptureConflict& conflict) {
  kit::UiTree& tree = w.ui.tree;
  const NodeId block = add_box(tree, row.row, kit::NodeStyle{.width = fill(), .height = fit()},
                                     kit::ContainerLayout{.padding = {28, 0, 18, 12}, .gap = 8,
                                                          .align_items = kit::Align::Stretch});
  const std::string other = text_of(static_cast<AppMsg>(command_info(conflict.owner).label));
  add_text(w, block,
           app_text_with_args(AppMsg::SettingsKeysConflict,
                              {{"key", kit::key_chord_text(conflict.chord)}, {"other", other}}),
           14, 20, 0, kit::NodeStyle{.width = fill(), .height = fit()});
  const NodeId buttons = add_box(tree, block, kit::kFitStyle,
                                       kit::ContainerLayout{.gap = 8, .direction = kit::Direction::Row});
  SettingsWindow* self = &w;
  // Both actions share one signature, so the two buttons differ only in label, style and the
  // function they call.
  const auto add_button = [&](AppMsg label, kit::ButtonStyle style, void (*action)(SettingsWindow&)) {
    kit::Button button;
    button.label = text_of(label);
    button.compact = true;
    button.style = style;
    const NodeId id = kit::add_button(tree, buttons, kit::Rect{}, std::move(button));
    set_style(tree, id, kit::kFitStyle);
    // Copies `self` and `action`, because this helper's own locals are gone by the time of a
    // click. The page may be closed by then as well, hence the check.
    kit::on_message<kit::Clicked>(w.ui, id, [self, action](kit::UiWindow&, NodeId, kit::Clicked&) {
      if (self->shortcuts) action(*self);
    });
  };
  add_button(AppMsg::SettingsKeysAssignHere, kit::ButtonStyle::Warning, shortcuts_reassign);
  add_button(AppMsg::SettingsKeysCancel, kit::ButtonStyle::WarningOutline, shortcuts_cancel_conflict);
}

// The chords from `shown` on hidden, and the overflow tag's text and size.
void show_fitted_chords(SettingsWindow& w, ShortcutsPageRow& row, size_t shown, float left) {
  kit::UiTree& tree = w.ui.tree;
  // Strips are hidden, not removed, so a wider window can bring them back without rebuilding the
  // row.
  for (size_t k = 0; k < row.chords.size(); ++k) kit::set_node_visible(tree, row.chords[k], k < shown);
  row.shown = shown;
  row.left = left;
  // A row without chords was given no overflow tag.
  if (!row.overflow) return;
  const size_t n = row.chords.size();
  const bool overflows = n > 0 && shown < n;
  kit::set_node_visible(tree, *row.overflow, overflows);
  if (!overflows) return;
  if (kit::FramedText* tag = kit::node_widget_mut<kit::FramedText>(w.ui, *row.overflow)) {
    tag->text = overflow_text(n - shown, shown);
    // The tag may not be wider than the space left. Text of 30.4 wants 51; with 40 left it gets
    // 40, and with a negative rest it gets 0.
    const float width = std::min(up(measure_of(w).text_width(tag->text, {.size = 14}) + 20), std::max(left, 0.0f));
    set_style(tree, *row.overflow, kit::NodeStyle{.width = fixed(width), .height = fixed(kStripHeight)});
  }
}

}  // namespace keys_page_detail

// The typed text and the texts searched both pass through here, so letter case and spacing do not
// matter: "Ctrl + E" becomes "ctrl+e". An input of white space alone becomes empty, which
// `shortcut_listed` treats as no search.
std::string normalize_shortcut_search(std::string_view text) {
  const std::string lower = lowercase_utf8(text);
  std::string out;
  out.reserve(lower.size());
  size_t pos = 0;
  while (pos < lower.size()) {
    const size_t start = pos;
    const char32_t c = next_code_point(lower, pos);
    // Copies the character's whole byte range, from `start` to the advanced `pos`, so a character
    // of several bytes stays intact.
    if (!kit::is_white_space(c)) out.append(lower, start, pos - start);
  }
  return out;
}

// The group is part of the text, so typing a group's name lists all its commands.
std::string command_search_text(CommandId command) {
  const CommandInfo& info = command_info(command);
  const uint16_t texts[] = {info.label, info.group};
  return normalize_shortcut_search(join_message_texts(texts));
}

// Asks for the chords in force, so a command without a row counts as keyless only if it has no
// built-in chord either.
bool command_has_no_key(const std::vector<UserKeyBinding>& table, CommandId command) {
  return !keys_page_detail::fixed_keys(command) && effective_key_chords(table, command).empty();
}

// The filter and the search must both let the command through. `search` has to be normalized
// already, as `page.search` is; the texts on this side are normalized here. Label and group are
// tried first, then the chords in force.
bool shortcut_listed(const std::vector<UserKeyBinding>& table, CommandId command, ShortcutFilter filter,
                     std::string_view search) {
  if (filter == ShortcutFilter::Modified && !keys_page_detail::has_row(table, command)) return false;
  if (filter == ShortcutFilter::None && !command_has_no_key(table, command)) return false;
  if (search.empty()) return true;
  if (command_search_text(command).find(search) != std::string::npos) return true;
  return normalize_shortcut_search(keys_page_detail::chord_texts(effective_key_chords(table, command))).find(search) !=
         std::string::npos;
}

// The order is all, changed, keyless and must match the order of `page.tabs`, because
// `update_shortcut_tabs` pairs the two by index. The counts come from the table alone, so neither
// the search nor the chosen tab alters them.
std::array<uint64_t, 3> shortcut_tab_counts(const std::vector<UserKeyBinding>& table) {
  std::array<uint64_t, 3> counts{COMMANDS.size(), 0, 0};
  for (const CommandInfo& info : COMMANDS) {
    counts[1] += keys_page_detail::has_row(table, info.command) ? 1 : 0;
    counts[2] += command_has_no_key(table, info.command) ? 1 : 0;
  }
  return counts;
}

// Caps measuring 48.4 give 48.4 + 31 = 79.4, so the strip is 80 wide. `build_binding_editor` takes
// these 31 into account when it places the remove button at the strip's right end.
float chord_strip_width(kit::TextMeasure& m, const kit::KeyChord& chord) {
  return keys_page_detail::up(kit::measure_chord_keycaps(m, kit::key_caps_for(chord)) + keys_page_detail::kChordExtra);
}

// Works out a row's shape without touching a node. The add button is taken off first, then the
// fixed parts, then the shown chords, then the overflow tag; what remains decides the hint. Say
// the width is 400, the button 120 and there are three chords of 90. If two are shown, 280 - 96 -
// 96 leaves 88; a "+1" tag of 34 with its gap of 6 leaves 48.
ShortcutFit fit_shortcut_area(kit::TextMeasure& m, const std::vector<UserKeyBinding>& table, CommandId command,
                              bool capturing, float width) {
  ShortcutFit fit;
  // The tag's gap is 8 here, and the builder produces the same 8 from a margin of 2 and the area's
  // own gap of 6.
  if (!command_info(command).available)
    fit.fixed += keys_page_detail::up(m.text_width(app_msg_text(AppMsg::SettingsKeysComingSoon), {.size = 12}) + 14) +
                 keys_page_detail::kTagGap;
  if (const std::optional<kit::KeyCaps> keys = keys_page_detail::fixed_keys(command))
    fit.fixed += keys_page_detail::locked_strip_width(m, *keys) + 6;
  // Must agree with the condition under which the builder lists chords, because it indexes
  // `chord_widths` with its own chord index.
  if (command != CommandId::Escape) {
    // The label changes while waiting, and with it the button's width and the room for chords.
    const AppMsg label = capturing ? AppMsg::SettingsKeysWaitingKey : AppMsg::SettingsKeysAddKey;
    fit.add_width = keys_page_detail::up(m.text_width(app_msg_text(label), {.size = 14}) + keys_page_detail::kAddExtra);
    for (const kit::KeyChord& chord : effective_key_chords(table, command))
      fit.chord_widths.push_back(chord_strip_width(m, chord));
  }
  const float available = width - fit.add_width;
  fit.shown = kit::visible_chip_count(m, fit.chord_widths, fit.fixed, available);
  fit.left = available - fit.fixed;
  for (size_t k = 0; k < fit.shown; ++k) fit.left -= fit.chord_widths[k] + keys_page_detail::kChordGap;
  const size_t n = fit.chord_widths.size();
  if (n > 0 && fit.shown < n) {
    fit.overflow = keys_page_detail::overflow_text(n - fit.shown, fit.shown);
    // May use up the whole rest, after which `left` drops below zero by the gap and no hint fits.
    fit.overflow_width =
        std::min(keys_page_detail::up(m.text_width(fit.overflow, {.size = 14}) + 20), std::max(fit.left, 0.0f));
    fit.left -= fit.overflow_width + keys_page_detail::kChordGap;
  }
  if (capturing) {
    // The first hint is preferred and the second is tried only if the first does not fit. If
    // neither does, `hint` stays unset and the row shows none.
    for (const AppMsg hint : {AppMsg::SettingsKeysPressKeyAssignEsc, AppMsg::SettingsKeysEscCancels}) {
      if (keys_page_detail::up(m.text_width(app_msg_text(hint), {.size = 14}) + 20) <= fit.left) {
        fit.hint = hint;
        break;
      }
    }
  }
  return fit;
}

// The state is created before any handler is attached and filled with nodes from top to bottom.
// The table has to be loaded before the list is built, and the tab counts come last because they
// need both the tabs and the table.
void open_shortcuts_page(SettingsWindow& w) {
  const SubpageNodes frame =
      open_settings_subpage(w, AppMsg::SettingsSectionInput, page_parts::text_of(AppMsg::SettingsKeysShortcuts),
                            page_parts::text_of(AppMsg::SettingsKeysEachCommandHaveSeveral));
  kit::UiTree& tree = w.ui.tree;
  // Replaces the state of an earlier opening, so search, filter and capture do not carry over.
  w.shortcuts.emplace();
  ShortcutsPageState& page = *w.shortcuts;
  page.scroll = frame.content;
  // Handlers keep this plain pointer, so the window object must stay where it is for as long as
  // they can run. Each handler first checks that the page state still exists.
  SettingsWindow* self = &w;

  // The action row: Restore defaults, More actions, then the status.
  const BindingsActionRow action_row = add_bindings_action_row(w, frame.actions, BindingsFile::Keys,
                                                        [](SettingsWindow& window) { shortcuts_restore_defaults(window); });
  page.actions = action_row.row;
  page.restore = action_row.restore;

  // The search row: the box, then the tabs.
  const kit::NodeId search_row = page_parts::add_box(
      tree, frame.toolbar,
      kit::NodeStyle{.width = keys_page_detail::fill(), .height = page_parts::fit(), .margin = {0, 16, 0, 12}},
      kit::ContainerLayout{.gap = 10, .align_items = kit::Align::Center, .direction = kit::Direction::Row});
  const std::string placeholder = page_parts::text_of(AppMsg::SettingsKeysSearchCommandKeyE);
  kit::TextInput input = kit::text_input_new(placeholder);
  input.font_size = 14;
  page.search_box = kit::add_text_input(tree, search_row, kit::Rect{}, std::move(input));
  // The box grows until its placeholder fits and no further. A placeholder of 210.5 allows 253;
  // one of 90 would allow 132, so the minimum of 160 applies, as it does when there is no font
  // engine.
  const float widest =
      std::max(keys_page_detail::kSearchMin,
               keys_page_detail::up(keys_page_detail::measure_of(w).text_width(placeholder, {.size = 14}) + 42));
  page_parts::set_style(tree, page.search_box,
                        kit::NodeStyle{.width = keys_page_detail::fill(),
                                       .height = page_parts::fixed(32),
                                       .min_size = {keys_page_detail::kSearchMin, 0},
                                       .max_size = {widest, 32}});
  kit::on_message<kit::TextChanged>(w.ui, page.search_box, [self](kit::UiWindow&, kit::NodeId, kit::TextChanged& m) {
    if (self->shortcuts) shortcuts_search_changed(*self, m.text.view());
  });
  const kit::NodeId tabs = page_parts::add_box(tree, search_row, kit::kFitStyle,
                                               kit::ContainerLayout{.gap = 8, .direction = kit::Direction::Row});
  // The order is that of `shortcut_tab_counts`.
  const std::array<std::pair<AppMsg, ShortcutFilter>, 3> filters{{{AppMsg::SettingsKeysAll, ShortcutFilter::All},
                                                                  {AppMsg::SettingsKeysChanged, ShortcutFilter::Modified},
                                                                  {AppMsg::SettingsKeysNoKey, ShortcutFilter::None}}};
  for (size_t i = 0; i < filters.size(); ++i) {
    kit::CountedTab tab;
    tab.label = page_parts::text_of(filters[i].first);
    // A placeholder; `update_shortcut_tabs` sets the real count and the selected mark at the end
    // of opening.
    tab.count = 0;
    const kit::NodeId id = kit::add_widget_with_rect(tree, tabs, kit::Rect{}, std::move(tab));
    page_parts::set_style(tree, id, kit::kFitStyle);
    const ShortcutFilter filter = filters[i].second;
    kit::on_message<kit::Clicked>(w.ui, id, [self, filter](kit::UiWindow&, kit::NodeId, kit::Clicked&) {
      if (self->shortcuts) shortcuts_tab_pressed(*self, filter);
    });
    page.tabs[i] = {id, filter};
  }

  page.list = page_parts::add_box(tree, frame.content,
                                  kit::NodeStyle{.width = keys_page_detail::fill(), .height = page_parts::fit()},
                                  kit::ContainerLayout{.gap = 28, .align_items = kit::Align::Stretch});
  // The page edits this copy, and `commit_key_bindings` hands it back.
  page.table = current_key_bindings();
  build_shortcuts_list(w);
  update_shortcut_tabs(w);
  keys_page_detail::focus_node(w, page.search_box);
  w.host->invalidate();
}

// Replaces every row, so all `ShortcutsPageRow` pointers and node ids taken earlier are void
// afterwards. It reads table, filter, search and capture, which callers set beforehand. It does
// not touch the tab counts or the scroll position; callers that need those call for them
// afterwards.
void build_shortcuts_list(SettingsWindow& w) {
  ShortcutsPageState& page = *w.shortcuts;
  kit::UiTree& tree = w.ui.tree;
  // 1 to 3: the kept commands under their groups, in table order.
  std::vector<std::pair<uint16_t, std::vector<CommandId>>> groups;
  for (const CommandInfo& info : COMMANDS) {
    if (!shortcut_listed(page.table, info.command, page.filter, page.search)) continue;
    // Groups appear in the order in which their first kept command stands in `COMMANDS`. A command
    // whose group turned up earlier joins it, even if other groups came in between.
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == info.group; });
    if (it == groups.end()) it = groups.insert(groups.end(), {info.group, {}});
    it->second.push_back(info.command);
  }
  // 4. The old list goes.
  keys_page_detail::remove_children(w, page.list);
  page.rows.clear();
  ++page.builds;
  // Leaves `page.rows` empty, so later lookups through `row_of` find nothing and their callers
  // skip the work.
  if (groups.empty()) {
    keys_page_detail::add_text(w, page.list, page_parts::text_of(AppMsg::SettingsKeysNoResults), 14, 20);
    keys_page_detail::lay_out(w);
    w.host->invalidate();
    return;
  }
  // 5. A header per group, a labelled row per command.
  SettingsWindow* self = &w;
  // Read once, so all rows of this build get the same instant.
  const kit::MonoInstant now = kit::ui_now(w.ui);
  for (const auto& [group, commands] : groups) {
    kit::SectionHeader header;
    header.title = page_parts::text_of(static_cast<AppMsg>(group));
    const kit::NodeId node = kit::add_section_header(w.ui, page.list, std::move(header)).id;
    page_parts::set_style(tree, node, kit::NodeStyle{.width = keys_page_detail::fill(), .height = page_parts::fit()});
    const kit::SectionHeader* placed = kit::node_widget_mut<kit::SectionHeader>(w.ui, node);
    // Falls back to the header node itself when it has no separate body, so the rows always have a
    // parent.
    const kit::NodeId body = placed && placed->body ? *placed->body : node;
    for (size_t i = 0; i < commands.size(); ++i) {
      const CommandId command = commands[i];
      ShortcutsPageRow row{.command = command};
      row.row = kit::add_widget_with_rect(tree, body, kit::Rect{}, kit::RowHighlight{});
      page_parts::set_style(tree, row.row,
                            kit::NodeStyle{.width = keys_page_detail::fill(), .height = page_parts::fit()});
      // This node stacks the labelled row and, when there is one, the conflict block beneath it.
      kit::node_at(tree, row.row).layout = kit::ContainerLayout{.align_items = kit::Align::Stretch};
      kit::LabeledRow labeled;
      labeled.texts =
          std::make_pair(page_parts::text_of(static_cast<AppMsg>(command_info(command).label)), std::string());
      labeled.has_control = true;
      labeled.label_share = keys_page_detail::kLabelShare;
      labeled.label_min_width = 120;
      // The first row of a group has no rule, since the header is right above it.
      labeled.top_rule = i > 0;
      labeled = kit::labeled_row_refresh(std::move(labeled), keys_page_detail::has_row(page.table, command), now);
      row.labeled = kit::add_labeled_row(w.ui, row.row, std::move(labeled)).id;
      page_parts::set_style(tree, row.labeled,
                            kit::NodeStyle{.width = keys_page_detail::fill(), .height = page_parts::fit()});
      // The handler keeps the command, not the row: rows move as the vector grows and vanish with
      // the next build.
      kit::on_message<kit::ResetRequested>(w.ui, row.labeled,
                                           [self, command](kit::UiWindow&, kit::NodeId, kit::ResetRequested&) {
                                             if (self->shortcuts) shortcuts_reset_command(*self, command);
                                           });
      const kit::LabeledRow* built = kit::node_widget_mut<kit::LabeledRow>(w.ui, row.labeled);
      const kit::NodeId slot = built && built->control_node ? *built->control_node : row.labeled;
      // The height is fixed at one strip, so chords that do not fit go into the overflow tag
      // instead of making the row taller.
      row.area = page_parts::add_box(
          tree, slot,
          kit::NodeStyle{.width = keys_page_detail::fill(),
                         .height = page_parts::fixed(keys_page_detail::kStripHeight)},
          kit::ContainerLayout{
              .gap = keys_page_detail::kChordGap, .align_items = kit::Align::Center, .direction = kit::Direction::Row});
      page.rows.push_back(std::move(row));
    }
  }
  // 6.
  for (size_t i = 0; i < page.rows.size(); ++i) build_binding_editor(w, i);
  keys_page_detail::lay_out(w);
  w.host->invalidate();
}

void update_shortcut_tabs(SettingsWindow& w) {
  ShortcutsPageState& page = *w.shortcuts;
  const std::array<uint64_t, 3> counts = shortcut_tab_counts(page.table);
  for (size_t i = 0; i < page.tabs.size(); ++i) {
    if (kit::CountedTab* tab = kit::node_widget_mut<kit::CountedTab>(w.ui, page.tabs[i].first)) {
      tab->count = counts[i];
      tab->selected = page.tabs[i].second == page.filter;
    }
  }
  // An empty table means that every command is on its defaults and there is nothing to restore.
  kit::set_node_enabled(w.ui.tree, page.restore, !page.table.empty());
  w.host->invalidate();
}

// Rebuilds one row's editor from `page.table` and `page.capture`, so both must hold their new
// values before the call. It creates the parts in the order they appear from left to right. It
// does not lay the window out; the caller does that once, after the last row it rebuilds.
void build_binding_editor(SettingsWindow& w, size_t index) {
  ShortcutsPageState& page = *w.shortcuts;
  ShortcutsPageRow& row = page.rows[index];
  kit::UiTree& tree = w.ui.tree;
  const CommandId command = row.command;
  // 1. The area starts empty; a conflict block of this row goes too.
  keys_page_detail::remove_children(w, row.area);
  // Copied for the same reason as in `remove_children`: the loop removes some of these nodes.
  const std::vector<kit::NodeId> parts = kit::node_at(tree, row.row).children;
  for (const kit::NodeId part : parts)
    if (part != row.labeled && kit::node_live(tree, part)) kit::remove_ui_node(w.ui, part);
  // The ids belonged to nodes just removed. `add` and `overflow` stay empty if the row gets no
  // such part.
  row.chords.clear();
  row.overflow.reset();
  row.add.reset();
  row.capturing = capturing_command(page.capture) == command;
  // Points into `page.capture` and stays good to the end, because nothing in this function writes
  // the state.
  const CaptureConflict* conflict = pending_conflict(page.capture);
  const bool conflicted = conflict && conflict->command == command;
  if (kit::RowHighlight* highlight = kit::node_widget_mut<kit::RowHighlight>(w.ui, row.row))
    highlight->on = row.capturing || conflicted;

  // The width from the last layout. It is stored in `fitted_width` below, so a later layout that
  // yields another width makes the refit act on this row.
  const float width = kit::node_at(tree, row.area).rect.width;
  kit::TextMeasure& m = keys_page_detail::measure_of(w);
  const ShortcutFit shape = fit_shortcut_area(m, page.table, command, row.capturing, width);
  SettingsWindow* self = &w;

  // 2. A command not ready yet.
  if (!command_info(command).available) {
    kit::TagLabel tag;
    tag.text = page_parts::text_of(AppMsg::SettingsKeysComingSoon);
    const kit::NodeId id = kit::add_tag_label(tree, row.area, kit::Rect{}, std::move(tag));
    page_parts::set_style(tree, id,
                          kit::NodeStyle{.width = page_parts::fit(),
                                         .height = page_parts::fit(),
                                         .margin = {0, 0, keys_page_detail::kTagGap - keys_page_detail::kChordGap, 0}});
  }
  // 3. The fixed keys, locked.
  if (const std::optional<kit::KeyCaps> keys = keys_page_detail::fixed_keys(command)) {
    kit::KeyChordField field;
    field.chord = *keys;
    field.locked = true;
    const kit::NodeId id = kit::add_widget_with_rect(tree, row.area, kit::Rect{}, std::move(field));
    page_parts::set_style(tree, id,
                          kit::NodeStyle{.width = page_parts::fixed(keys_page_detail::locked_strip_width(m, *keys)),
                                         .height = page_parts::fixed(keys_page_detail::kStripHeight)});
  }
  // 5 and 7. One strip per chord with its remove button.
  const std::vector<kit::KeyChord> chords =
      command == CommandId::Escape ? std::vector<kit::KeyChord>{} : effective_key_chords(page.table, command);
  for (size_t k = 0; k < chords.size(); ++k) {
    kit::ChordStrip strip;
    strip.parts.push_back(kit::key_caps_for(chords[k]));
    const float w_k = shape.chord_widths[k];
    const kit::NodeId id = kit::add_widget_with_rect(tree, row.area, kit::Rect{}, std::move(strip));
    page_parts::set_style(
        tree, id,
        kit::NodeStyle{.width = page_parts::fixed(w_k), .height = page_parts::fixed(keys_page_detail::kStripHeight)});
    // The left padding pushes the button to the right end: 22 for the button and 3 of padding make
    // 25. In a strip 80 wide it runs from 55 to 77, and 3 + 22 + 3 fills the height of 28.
    kit::node_at(tree, id).layout = kit::ContainerLayout{.padding = {w_k - 25, 3, 3, 3}, .direction = kit::Direction::Row};
    kit::IconButton remove;
    remove.size = keys_page_detail::kRemoveSize;
    remove.icon = kit::Icon::Close;
    const kit::NodeId button = kit::add_widget_with_rect(tree, id, kit::Rect{}, std::move(remove));
    page_parts::set_style(tree, button,
                          kit::NodeStyle{.width = page_parts::fixed(keys_page_detail::kRemoveSize),
                                         .height = page_parts::fixed(keys_page_detail::kRemoveSize)});
    // The index refers to the chord list as it is now. A removal rebuilds the row, which renews
    // the indices, and `shortcuts_remove_chord` still checks the range.
    kit::on_message<kit::Activated>(w.ui, button, [self, command, k](kit::UiWindow&, kit::NodeId, kit::Activated&) {
      if (self->shortcuts) shortcuts_remove_chord(*self, command, k);
    });
    row.chords.push_back(id);
  }
  // 8. The overflow tag, kept for the re-shape.
  if (!chords.empty()) {
    kit::FramedText tag;
    row.overflow = kit::add_widget_with_rect(tree, row.area, kit::Rect{}, std::move(tag));
  }
  // Kept for `refit_shortcut_rows`, which can then choose the visible chords again without
  // measuring them.
  row.chord_widths = shape.chord_widths;
  row.fixed = shape.fixed;
  row.add_width = shape.add_width;
  row.fitted_width = width;
  // The space passed on is the one before the overflow tag, because the tag's width is limited by
  // it. `shape.left` has the tag already taken off and would count it twice. In the example of
  // `fit_shortcut_area` this passes 88, and the line after the call stores 48.
  keys_page_detail::show_fitted_chords(
      w, row, shape.shown, width - shape.add_width - shape.fixed - [&] {
        float used = 0;
        for (size_t k = 0; k < shape.shown; ++k) used += shape.chord_widths[k] + keys_page_detail::kChordGap;
        return used;
      }());
  row.left = shape.left;
  // 9. The capture hint, or "None".
  if (row.capturing && shape.hint) {
    kit::FramedText hint;
    hint.text = page_parts::text_of(*shape.hint);
    hint.marked = true;
    const kit::NodeId id = kit::add_widget_with_rect(tree, row.area, kit::Rect{}, std::move(hint));
    page_parts::set_style(tree, id, kit::kFitStyle);
  } else if (!row.capturing && command_has_no_key(page.table, command)) {
    keys_page_detail::add_text(w, row.area, page_parts::text_of(AppMsg::SettingsKeysNoKey), 14, 20);
  }
  // 10. A spacer, then the add button.
  kit::add_styled_child(tree, row.area,
                        kit::NodeStyle{.width = keys_page_detail::fill(), .height = page_parts::fixed(1)});
  // Escape cannot be rebound, so its row ends with the spacer and `row.add` stays empty.
  if (command != CommandId::Escape) {
    kit::Button add;
    add.label = page_parts::text_of(row.capturing ? AppMsg::SettingsKeysWaitingKey : AppMsg::SettingsKeysAddKey);
    add.compact = true;
    add.mark = kit::ButtonMark::Plus;
    add.style = row.capturing ? kit::ButtonStyle::Accent : kit::ButtonStyle::Standard;
    row.add = kit::add_button(tree, row.area, kit::Rect{}, std::move(add));
    page_parts::set_style(tree, *row.add,
                          kit::NodeStyle{.width = page_parts::fixed(shape.add_width), .height = page_parts::fit()});
    kit::on_message<kit::Clicked>(w.ui, *row.add, [self, command](kit::UiWindow&, kit::NodeId, kit::Clicked&) {
      if (self->shortcuts) shortcuts_add_pressed(*self, command);
    });
  }
  // 11. The conflict under the labelled row.
  if (conflicted) keys_page_detail::add_conflict_block(w, row, *conflict);
  kit::mark_node_dirty(tree, row.row);
  w.host->invalidate();
}

// Runs after a layout and deals only with rows whose area has a new width. It works on existing
// nodes where it can, and lays out once more at the end if anything changed.
void refit_shortcut_rows(SettingsWindow& w) {
  if (!w.shortcuts) return;
  ShortcutsPageState& page = *w.shortcuts;
  bool changed = false;
  for (size_t i = 0; i < page.rows.size(); ++i) {
    ShortcutsPageRow& row = page.rows[i];
    if (!kit::node_live(w.ui.tree, row.area)) continue;
    const float width = kit::node_at(w.ui.tree, row.area).rect.width;
    // A row already fitted to this width is left alone, so repeated calls without a resize cost no
    // second layout.
    if (width == row.fitted_width) continue;
    changed = true;
    // A waiting row also carries a hint that depends on the width, and only the builder picks
    // hints, so the row is built anew.
    if (row.capturing) {
      build_binding_editor(w, i);
      continue;
    }
    row.fitted_width = width;
    const float available = width - row.add_width;
    const size_t shown =
        kit::visible_chip_count(keys_page_detail::measure_of(w), row.chord_widths, row.fixed, available);
    float left = available - row.fixed;
    for (size_t k = 0; k < shown; ++k) left -= row.chord_widths[k] + keys_page_detail::kChordGap;
    keys_page_detail::show_fitted_chords(w, row, shown, left);
  }
  // Calls the layout directly and not `lay_out`, which would come back here.
  if (changed && w.ui.text_measure) kit::layout_ui_window(w.ui, *w.ui.text_measure);
}

// `page.table` must hold the new table already. Under All the tab itself drops no command, so
// rebuilding the one row is enough. Under the other tabs a changed binding can make the command
// enter or leave the list, so the whole list is rebuilt.
void refresh_shortcuts_page(SettingsWindow& w, CommandId command) {
  ShortcutsPageState& page = *w.shortcuts;
  if (page.filter == ShortcutFilter::All) {
    if (ShortcutsPageRow* row = keys_page_detail::row_of(page, command)) {
      kit::row_highlight_set(w.ui, row->labeled, keys_page_detail::has_row(page.table, command));
      kit::mark_node_dirty(w.ui.tree, row->row);
      build_binding_editor(w, static_cast<size_t>(row - page.rows.data()));
      keys_page_detail::lay_out(w);
    }
  } else {
    // Read before the rebuild and put back after it, so the user stays at the same place in the
    // list.
    const float offset = keys_page_detail::scroll_offset(w);
    build_shortcuts_list(w);
    keys_page_detail::scroll_to(w, offset);
  }
  update_shortcut_tabs(w);
  w.host->invalidate();
}

// Callers put the new table into `page.table` first. It is stored before `KeysChanged` is sent, so
// the message does not run ahead of the change it reports. The page is refreshed last, for one
// command or, with `kAllCommands`, as a whole.
void commit_key_bindings(SettingsWindow& w, uint8_t command) {
  ShortcutsPageState& page = *w.shortcuts;
  set_user_key_bindings(page.table);
  w.host->send_settings_message(KeysChanged{});
  keys_page_detail::disarm_restore(w);
  // Compared before the cast below, since the marker value is not a command.
  if (command == keys_page_detail::kAllCommands) {
    build_shortcuts_list(w);
    update_shortcut_tabs(w);
  } else {
    refresh_shortcuts_page(w, static_cast<CommandId>(command));
  }
}

void shortcuts_search_changed(SettingsWindow& w, std::string_view text) {
  ShortcutsPageState& page = *w.shortcuts;
  page.search = normalize_shortcut_search(text);
  // Set directly without rebuilding the row that waited, because the list build that follows
  // replaces all rows.
  page.capture = CaptureIdle{};
  build_shortcuts_list(w);
  // Has to follow the build, which ends with a layout of the new list. The tabs need no update, as
  // their counts ignore the search.
  keys_page_detail::scroll_to(w, 0);
}

// A capture ends here too, since the row that waited may not be listed under the new filter. The
// tabs are updated for their selected mark.
void shortcuts_tab_pressed(SettingsWindow& w, ShortcutFilter filter) {
  ShortcutsPageState& page = *w.shortcuts;
  page.filter = filter;
  page.capture = CaptureIdle{};
  build_shortcuts_list(w);
  update_shortcut_tabs(w);
  keys_page_detail::scroll_to(w, 0);
}

void shortcuts_add_pressed(SettingsWindow& w, CommandId command) {
  ShortcutsPageState& page = *w.shortcuts;
  // Both commands are read before `press_add_button` overwrites the state. At most one of them is
  // set, as the state is either waiting or in conflict.
  const std::optional<CommandId> before = capturing_command(page.capture);
  const CaptureConflict* conflict = pending_conflict(page.capture);
  const std::optional<CommandId> conflicted = conflict ? std::optional(conflict->command) : std::nullopt;
  press_add_button(page.capture, command);
  // The row that loses its waiting mark or its conflict block must be redrawn. If it is the
  // pressed command's own row, the rebuild below covers it.
  for (const std::optional<CommandId> other : {before, conflicted})
    if (other && *other != command)
      if (ShortcutsPageRow* row = keys_page_detail::row_of(page, *other))
        build_binding_editor(w, static_cast<size_t>(row - page.rows.data()));
  if (ShortcutsPageRow* row = keys_page_detail::row_of(page, command))
    build_binding_editor(w, static_cast<size_t>(row - page.rows.data()));
  keys_page_detail::lay_out(w);
  // The button that was pressed has been replaced by the rebuild, so focus goes to the new one.
  keys_page_detail::focus_add_button(w, command);
}

void shortcuts_remove_chord(SettingsWindow& w, CommandId command, size_t chord) {
  ShortcutsPageState& page = *w.shortcuts;
  // A copy of the chords in force, so removing one built-in chord keeps the others: from A and B,
  // removing index 0 passes on B alone.
  std::vector<kit::KeyChord> chords = effective_key_chords(page.table, command);
  if (chord >= chords.size()) return;
  chords.erase(chords.begin() + static_cast<std::ptrdiff_t>(chord));
  page.table = set_command_chords(page.table, command, std::move(chords));
  page.capture = CaptureIdle{};
  commit_key_bindings(w, static_cast<uint8_t>(command));
  keys_page_detail::focus_add_button(w, command);
}

// The table is edited first, then any capture or conflict ends, and the commit redraws this
// command.
void shortcuts_reset_command(SettingsWindow& w, CommandId command) {
  ShortcutsPageState& page = *w.shortcuts;
  page.table = set_command_chords(page.table, command, default_key_chords(command));
  const std::optional<CommandId> waiting = capturing_command(page.capture);
  const CaptureConflict* conflict = pending_conflict(page.capture);
  // Whichever command was waiting or in conflict, or none.
  const std::optional<CommandId> other = waiting ? waiting : conflict ? std::optional(conflict->command) : std::nullopt;
  page.capture = CaptureIdle{};
  // Under All the commit redraws just the reset command, so another row that was capturing is
  // redrawn here, after the state has gone idle.
  if (other && *other != command)
    if (ShortcutsPageRow* row = keys_page_detail::row_of(page, *other))
      build_binding_editor(w, static_cast<size_t>(row - page.rows.data()));
  commit_key_bindings(w, static_cast<uint8_t>(command));
}

// Without rows every command falls back to its built-in chords. The commit rebuilds the whole
// list, so the scroll offset is saved before it and put back afterwards.
void shortcuts_restore_defaults(SettingsWindow& w) {
  ShortcutsPageState& page = *w.shortcuts;
  page.table.clear();
  page.capture = CaptureIdle{};
  const float offset = keys_page_detail::scroll_offset(w);
  commit_key_bindings(w, keys_page_detail::kAllCommands);
  keys_page_detail::scroll_to(w, offset);
}

void shortcuts_reassign(SettingsWindow& w) {
  ShortcutsPageState& page = *w.shortcuts;
  const CaptureConflict* conflict = pending_conflict(page.capture);
  if (!conflict) return;
  // Copied because `reassign_conflict` sets the state to idle, which ends the life of what
  // `conflict` points at.
  const CommandId command = conflict->command, owner = conflict->owner;
  std::optional<std::vector<UserKeyBinding>> table = reassign_conflict(page.capture, page.table);
  // There is a value here: the pending conflict was checked above, and its absence is the one case
  // that returns none.
  page.table = std::move(*table);
  // Two rows change, since the owner loses the chord and the command gains it. The commit redraws
  // the owner's, the next call the command's.
  commit_key_bindings(w, static_cast<uint8_t>(owner));
  refresh_shortcuts_page(w, command);
  keys_page_detail::focus_add_button(w, command);
}

// Nothing is committed, because the conflict has not touched the table. The row is rebuilt without
// its block, and its new add button gets the focus.
void shortcuts_cancel_conflict(SettingsWindow& w) {
  const CaptureConflict* conflict = pending_conflict(w.shortcuts->capture);
  if (!conflict) return;
  const CommandId command = conflict->command;
  keys_page_detail::drop_conflict(w);
  keys_page_detail::lay_out(w);
  keys_page_detail::focus_add_button(w, command);
}

bool shortcuts_capturing(const SettingsWindow& w) {
  return w.shortcuts && capturing_command(w.shortcuts->capture).has_value();
}

bool shortcuts_conflict_pending(const SettingsWindow& w) {
  return w.shortcuts && pending_conflict(w.shortcuts->capture) != nullptr;
}

void shortcuts_capture_key(SettingsWindow& w, KeyPress press) {
  if (!w.shortcuts) return;
  ShortcutsPageState& page = *w.shortcuts;
  const CaptureStep step = capture_key_press(page.capture, page.table, press);
  // A key that was bound or ran into a conflict must not also arrive as typed text.
  if (step.swallow_character()) w.swallow_next_char = true;
  switch (step.result) {
    case CaptureResult::NotCapturing:
    // An unusable key, such as a modifier alone, changes nothing: the command goes on waiting and
    // focus stays where it is.
    case CaptureResult::Ignored: return;
    case CaptureResult::Cancelled:
    case CaptureResult::Conflict:
      // The table is the same as before, so redrawing the one row is enough and nothing is
      // committed.
      if (ShortcutsPageRow* row = keys_page_detail::row_of(page, *step.command))
        build_binding_editor(w, static_cast<size_t>(row - page.rows.data()));
      keys_page_detail::lay_out(w);
      break;
    case CaptureResult::Bound:
      page.table = *step.table;
      commit_key_bindings(w, static_cast<uint8_t>(*step.command));
      break;
  }
  // The row was rebuilt in each case that gets here, so the focus request names its new add
  // button. `step.command` is set, because the case without a command has returned above.
  keys_page_detail::focus_add_button(w, *step.command);
}

// Returns false only for a press on the add button of the waiting command. With no capture
// running, or after ending one, it returns true.
bool shortcuts_pointer_pressed(SettingsWindow& w, float x, float y) {
  if (!shortcuts_capturing(w)) return true;
  const CommandId command = *capturing_command(w.shortcuts->capture);
  const ShortcutsPageRow* row = keys_page_detail::row_of(*w.shortcuts, command);
  if (row && row->add && kit::node_live(w.ui.tree, *row->add)) {
    const std::optional<kit::NodeId> hit = kit::hit_test_nodes(w.ui.tree, x, y);
    // Capture is left running here, so a click on the button finds its command still waiting and
    // `press_add_button` turns it off. Stopped at this point, the same click would start waiting
    // again.
    if (hit && kit::in_subtree(w.ui.tree, *hit, *row->add)) return false;
  }
  keys_page_detail::stop_capture(w);
  keys_page_detail::lay_out(w);
  return true;
}

// Replaces the status text, or just removes it when `text` is empty. The page must be open, as its
// state is used without a check.
void show_shortcuts_status(SettingsWindow& w, std::optional<std::string> text) {
  ShortcutsPageState& page = *w.shortcuts;
  // The old node may already be gone from the tree, so it is removed only if still live, and the
  // id is dropped either way.
  if (page.status && kit::node_live(w.ui.tree, *page.status)) kit::remove_ui_node(w.ui, *page.status);
  page.status.reset();
  if (text)
    page.status = keys_page_detail::add_text(
        w, page.actions, std::move(*text), 14, 20, 0,
        kit::NodeStyle{.width = page_parts::fit(), .height = page_parts::fit(), .max_size = {360, kit::kUnbounded}});
  if (w.ui.text_measure) kit::layout_ui_window(w.ui, *w.ui.text_measure);
  w.host->invalidate();
}

}  // namespace velk::app
