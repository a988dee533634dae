/*
 * Moves the settings window between its sections, search results and subpages, and holds a move
 * back while the open chooser has unapplied changes. Sidebar clicks, search text and section
 * cycling go through navigate_with_assoc_check, which either runs settings_navigate at once or
 * keeps the request in w.parked and has the host ask the user. The answer comes in through
 * resume_parked_navigation, which runs or drops the parked request. While one is parked further
 * requests are ignored, so at most one waits. The sidebar and the page are both rebuilt from
 * w.selected and w.query, which must be set first.
 */
#include <algorithm>
#include <utility>

#include "app/ui/settings/assoc_page.h"
#include "app/ui/settings/settings_window_state.h"
#include "kit/core/ui_tree.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/helpers.h"
#include "kit/ui/widgets/scroll.h"
#include "kit/ui/widgets/search_field.h"

namespace velk::app {
namespace {

using kit::NodeId;

bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// Uses the same row test as build_settings_page, so a section listed in the sidebar has rows to
// show on the page.
bool section_lists_rows(const SettingsSection& section, std::string_view query) {
  return std::any_of(section.rows.begin(), section.rows.end(),
                     [&](const SettingRow& row) { return setting_row_matches(query, section.title, row); });
}

void scroll_page_to_top(SettingsWindow& w) {
  kit::set_scroll_offset(w.ui.tree, kit::scroll_view_viewport(w.ui.tree, w.nodes.scroll_view), 0, 0);
}

// The box shows the text without telling anyone.
void set_search_box_text(SettingsWindow& w, std::string_view text) {
  if (kit::SearchField* field = kit::node_widget_mut<kit::SearchField>(w.ui, w.nodes.search)) {
    kit::textbox_set_text(field->input.box, text);
    field->has_text.reset();
  }
  w.host->invalidate();
}

}  // namespace

// Counts an extension once even when it was both added and ticked. With added {x}, ticked {x, y}
// and baseline {y}, d is {x} and gives 1; x also counts as a new tick, but the later subtraction
// takes that back, so the result is 1 and not 2.
uint64_t count_assoc_changes(const AssocChooserState& s) {
  std::vector<std::string> d;  // in exactly one of A and A0
  for (const std::string& e : s.added)
    if (!contains(s.added_baseline, e) && !contains(d, e)) d.push_back(e);
  for (const std::string& e : s.added_baseline)
    if (!contains(s.added, e) && !contains(d, e)) d.push_back(e);
  const uint64_t added = d.size();
  // A changed badge counts as one change, and just in Thumbnails mode with a baseline that is not
  // empty.
  const uint64_t badge = s.mode == AssocChooserState::Mode::Thumbnails && !s.baseline.empty() &&
                                 s.badge_wanted != s.badge_registered
                             ? 1
                             : 0;
  // Signed because the subtractions below can take it under zero; the clamp in the return keeps a
  // negative value from wrapping to a huge count.
  int64_t list = 0;
  for (const std::string& e : s.ticked) list += contains(s.baseline, e) ? 0 : 1;
  for (const std::string& e : s.baseline) list += contains(s.ticked, e) ? 0 : 1;
  for (const std::string& e : s.ticked) list -= contains(d, e) ? 1 : 0;
  for (const std::string& e : s.baseline) list -= contains(d, e) ? 1 : 0;
  return added + badge + static_cast<uint64_t>(std::max<int64_t>(list, 0));
}

void build_settings_sidebar(SettingsWindow& w) {
  // The entry for all settings comes first and is listed whatever the query, so the list has at
  // least one entry.
  std::vector<SidebarEntry> wanted{SidebarEntry{.is_section = false}};
  const auto sections = settings_sections();
  for (size_t i = 0; i < sections.size(); ++i)
    if (section_lists_rows(sections[i], w.query))
      wanted.push_back(SidebarEntry{.is_section = true, .index = static_cast<uint8_t>(i)});

  // An unchanged list keeps its nodes, and then just the selection marks below are updated. A
  // selection does not touch w.query, so clicking an entry normally leaves the clicked node in
  // place.
  const bool same = wanted.size() == w.entries.size() &&
                    std::equal(wanted.begin(), wanted.end(), w.entries.begin(), same_entry);
  if (!same) {
    for (const SidebarEntry& e : w.entries)
      if (kit::node_live(w.ui.tree, e.node)) kit::remove_ui_node(w.ui, e.node);
    w.entries.clear();
    for (SidebarEntry e : wanted) {
      kit::SidebarItem item;
      item.label = std::string(app_msg_text(e.is_section ? sections[e.index].title : AppMsg::SettingsAll));
      e.node = kit::add_widget_with_rect(w.ui.tree, w.nodes.entries, kit::Rect{}, std::move(item));
      kit::node_at(w.ui.tree, e.node).style =
          kit::NodeStyle{.width = {kit::SizeKind::Fill, 1}, .height = {kit::SizeKind::Fit, 0}};
      SettingsWindow* self = &w;
      // Copied into the handler, because e is a loop variable that is gone by the time of a click.
      const NavSelect nav{e.is_section, e.index};
      kit::on_message<kit::Clicked>(w.ui, e.node, [self, nav](kit::UiWindow&, NodeId, kit::Clicked&) {
        navigate_with_assoc_check(*self, nav);
      });
      w.entries.push_back(e);
    }
  }
  // Stays empty when no listed entry matches w.selected; settings_navigate avoids that by clearing
  // a section the query filters out.
  std::optional<NodeId> selected_node;
  for (const SidebarEntry& e : w.entries) {
    const bool selected = e.is_section ? w.selected == e.index : !w.selected;
    if (selected) selected_node = e.node;
    if (kit::SidebarItem* item = kit::node_widget_mut<kit::SidebarItem>(w.ui, e.node)) item->selected = selected;
  }
  kit::node_at(w.ui.tree, w.nodes.entries).remembered_focus = selected_node;
  w.host->invalidate();
}

// Carries out a move without asking about unapplied changes, so user requests should come through
// navigate_with_assoc_check. A NavBack needs no build of its own, because close_settings_subpage
// rebuilds the page when a subpage was open.
void settings_navigate(SettingsWindow& w, SettingsNav nav) {
  if (const NavSelect* select = std::get_if<NavSelect>(&nav)) {
    close_settings_subpage(w);
    w.selected = select->is_section ? std::optional<uint8_t>(select->index) : std::nullopt;
    build_settings_sidebar(w);
    build_settings_page(w);
    scroll_page_to_top(w);
  } else if (NavSearch* search = std::get_if<NavSearch>(&nav)) {
    // Must read the text before the next line moves it away. completed_search keeps it as typed,
    // so that a cancelled search can put it back in the box.
    w.query = settings_query_of(search->text);
    w.completed_search = std::move(search->text);
    close_settings_subpage(w);
    // A selected section without a match would have no sidebar entry and an empty page, so the
    // selection falls back to all sections before both are built.
    if (w.selected && !section_lists_rows(settings_sections()[*w.selected], w.query)) w.selected.reset();
    build_settings_sidebar(w);
    build_settings_page(w);
    scroll_page_to_top(w);
  } else if (std::holds_alternative<NavBack>(nav)) {
    close_settings_subpage(w);
  } else {
    if (w.chooser) close_settings_subpage(w);
    w.host->close_window();
  }
}

void navigate_with_assoc_check(SettingsWindow& w, SettingsNav nav) {
  if (w.parked) return;
  if (w.chooser) {
    if (const uint64_t count = count_assoc_changes(*w.chooser); count > 0) {
      // Parked before the prompt is asked for, since resume_parked_navigation does nothing when no
      // request is parked.
      w.parked = std::move(nav);
      // A prompt that cannot be asked for answers Cancel at once.
      if (!w.host->prompt_unapplied(count)) resume_parked_navigation(w, 2);
      return;
    }
  }
  settings_navigate(w, std::move(nav));
}

// Answer 0 applies the changes and then moves, 1 moves without applying, and other values stay on
// the page.
void resume_parked_navigation(SettingsWindow& w, uint8_t answer) {
  if (!w.parked) return;
  // Taken out and cleared first, so that new requests are accepted again whichever way the answer
  // goes.
  SettingsNav nav = std::move(*w.parked);
  w.parked.reset();
  // An Apply the backend refused keeps the page, its status naming the error.
  if (answer == 0 && !apply_extension_chooser(w) && w.chooser) answer = 2;
  if (answer == 0 || answer == 1) {
    settings_navigate(w, std::move(nav));
  } else if (std::holds_alternative<NavSearch>(nav)) {
    // The box goes back to the text the page is filtered by.
    set_search_box_text(w, w.completed_search);
  }
  w.host->invalidate();
}

void on_search_text_changed(SettingsWindow& w, std::string text) {
  if (w.parked) return;
  navigate_with_assoc_check(w, NavSearch{std::move(text)});
}

void cycle_settings_section(SettingsWindow& w, int delta) {
  if (w.entries.empty()) return;
  // Stays 0, the entry for all settings, if the loop finds no match.
  size_t current = 0;
  for (size_t i = 0; i < w.entries.size(); ++i) {
    const SidebarEntry& e = w.entries[i];
    if (w.selected ? (e.is_section && e.index == *w.selected) : !e.is_section) current = i;
  }
  const int64_t n = static_cast<int64_t>(w.entries.size());
  // The second modulo is needed because % keeps the sign of a negative left side. With 4 entries,
  // current 0 and delta -1, the steps give -1, then 3, then 3: the last entry.
  const int64_t next = ((static_cast<int64_t>(current) + delta) % n + n) % n;
  const SidebarEntry& e = w.entries[static_cast<size_t>(next)];
  navigate_with_assoc_check(w, NavSelect{e.is_section, e.index});
}

// Does nothing when no subpage is open, so callers need not check. Otherwise it drops the state of
// whichever subpage was shown, brings the scroll view back and rebuilds the page, so that the rows
// show values changed in the meantime.
void close_settings_subpage(SettingsWindow& w) {
  if (!w.subpage) return;
  if (kit::node_live(w.ui.tree, *w.subpage)) kit::remove_ui_node(w.ui, *w.subpage);
  w.subpage.reset();
  w.chooser.reset();
  w.notices.reset();
  w.chooser_page.reset();
  w.rules.reset();
  w.shortcuts.reset();
  w.mouse.reset();
  w.title.reset();
  kit::set_node_visible(w.ui.tree, w.nodes.scroll_view, true);
  build_settings_page(w);
}

}  // namespace velk::app
