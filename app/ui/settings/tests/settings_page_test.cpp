/*
 * Builds the settings page in a fixture with a fake host and checks what it shows and what it
 * sends. A test posts a widget message to a node; the window stores the new value in its record,
 * updates controls and markers in place, and hands the host the record, followed by a preview
 * where the change has one. A record coming from the viewer moves the controls but sends nothing.
 * A language choice rebuilds the page, so node ids have to be looked up again after it.
 */
#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

#include "app/ui/settings/tests/fake_settings_host.h"
#include "kit/core/i18n.h"
#include "kit/core/ui_tree.h"
#include "kit/ui/label.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/choices.h"
#include "kit/ui/widgets/controls.h"
#include "kit/ui/widgets/page.h"
#include "kit/ui/widgets/rows.h"
#include "kit/ui/widgets/select.h"
#include "kit/ui/widgets/text_view.h"

namespace velk::app {
namespace settings_page_test {

using test::SettingsFixture;

// The checks on a widget's type rely on this giving null when the node holds another kind of
// widget.
template <class W>
W* widget(SettingsFixture& f, kit::NodeId id) {
  return kit::node_widget_mut<W>(f.window->ui, id);
}

// Every node the page holds, to see that a change rebuilt nothing.
std::vector<kit::NodeId> page_ids(const SettingsWindow& w) {
  // The order of collection is fixed, so two lists are equal only when none of these nodes was
  // replaced, added, removed or moved.
  std::vector<kit::NodeId> ids = w.page_nodes;
  for (const BuiltRow& b : w.rows) {
    ids.push_back(b.node);
    if (b.control) ids.push_back(*b.control);
  }
  for (const BuiltButton& b : w.buttons) ids.push_back(b.node);
  if (w.swatches) ids.push_back(*w.swatches);
  return ids;
}

// The row has to be on the page, since built(id) is dereferenced directly. A node that is not a
// LabeledRow counts as showing no marker.
bool marker_shown(SettingsFixture& f, SettingId id) {
  const kit::LabeledRow* row = widget<kit::LabeledRow>(f, f.built(id)->node);
  return row && row->marker.steady();
}

TEST(SettingsPage, AllListsEverySectionWithDividersAfterTheFirstRow) {
  SettingsFixture f;
  SettingsWindow& w = *f.window;
  ASSERT_EQ(w.page_nodes.size(), 8u);
  EXPECT_EQ(w.rows.size(), 68u);  // 69 less the macOS row
  std::unordered_set<kit::NodeId, kit::NodeIdHash> parents;
  for (const BuiltRow& b : w.rows) {
    const kit::UiNode& node = kit::node_at(w.ui.tree, b.node);
    // insert reports true only the first time a parent is seen, so first marks the top row of each
    // section; this relies on w.rows being in page order. The top row has no rule above it, the
    // rows after it do.
    const bool first = parents.insert(*node.parent).second;
    const kit::LabeledRow* row = widget<kit::LabeledRow>(f, b.node);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->top_rule, !first) << int(b.row->id);
    // Rows that are neither toggles nor choices have no control id; their buttons and swatches are
    // reached through w.buttons and w.swatches.
    EXPECT_EQ(b.control.has_value(), b.row->kind == RowKind::Toggle || b.row->kind == RowKind::Choice);
  }
  EXPECT_EQ(parents.size(), 8u);
  // The default record shows no marker anywhere.
  for (const BuiltRow& b : w.rows) EXPECT_FALSE(marker_shown(f, b.row->id)) << int(b.row->id);
  EXPECT_EQ(w.buttons.size(), 18u);
}

TEST(SettingsPage, SkeletonLaysOutTheSidebarAndThePage) {
  SettingsFixture f;
  const kit::UiTree& tree = f.window->ui.tree;
  const kit::Rect sidebar = kit::node_at(tree, f.window->nodes.sidebar).rect;
  EXPECT_FLOAT_EQ(sidebar.width, 236);
  EXPECT_FLOAT_EQ(sidebar.height, 720);
  const kit::Rect search = kit::node_at(tree, f.window->nodes.search).rect;
  EXPECT_FLOAT_EQ(search.x, 12);
  EXPECT_FLOAT_EQ(search.y, 16);
  EXPECT_FLOAT_EQ(search.width, 236 - 24);
  EXPECT_FLOAT_EQ(search.height, 36);
  const kit::Rect page = kit::node_at(tree, f.window->nodes.page_column).rect;
  EXPECT_FLOAT_EQ(page.x, 236);
  EXPECT_FLOAT_EQ(page.width, 1120 - 236);
  // This position is counted from the parent, not from the window: its x of 32 is less than the
  // 236 at which the page itself starts.
  const kit::Rect header = kit::node_at(tree, f.window->page_nodes[0]).rect;
  EXPECT_FLOAT_EQ(header.x, 32);  // inside the content column's padding
  EXPECT_FLOAT_EQ(header.y, 24);
  // Nine entries: All and the eight sections, All selected.
  ASSERT_EQ(f.window->entries.size(), 9u);
  EXPECT_TRUE(widget<kit::SidebarItem>(f, f.window->entries[0].node)->selected);
  EXPECT_EQ(widget<kit::SidebarItem>(f, f.window->entries[1].node)->label, "Appearance");
}

TEST(SettingsPage, AToggleSendsTheRecordThenItsPreviewAndKeepsEveryNode) {
  SettingsFixture f;
  const std::vector<kit::NodeId> before = page_ids(*f.window);
  // The build counter shows a rebuild even if the new nodes were to come out with the same ids.
  const uint64_t builds = f.window->builds;
  const kit::NodeId osd = *f.built(46)->control;
  f.post(osd, kit::ToggleChanged{false});
  // Code 3 is the record message and code 9 a preview. Switching row 46 off sends the record
  // alone; switching it on sends the record first and then a preview of kind 0. take_codes also
  // empties the list, so the size of 2 below counts the second toggle only.
  EXPECT_EQ(f.host->take_codes(), (std::vector<uint64_t>{3}));
  EXPECT_TRUE(marker_shown(f, 46));
  f.post(osd, kit::ToggleChanged{true});
  ASSERT_EQ(f.host->sent.size(), 2u);
  EXPECT_EQ(f.host->last_record()->osd, 1);
  EXPECT_EQ(std::get<Preview>(f.host->sent[1]).kind, 0);
  EXPECT_FALSE(marker_shown(f, 46));
  EXPECT_EQ(page_ids(*f.window), before);
  EXPECT_EQ(f.window->builds, builds);
}

TEST(SettingsPage, ChoicesStoreTheirOptionAndAskForPreviews) {
  SettingsRecord r{};
  r.bar_opacity = 85;
  SettingsFixture f(r);
  const kit::NodeId opacity = *f.built(38)->control;
  // 85 is not among the options, so the select shows option 3, the default 96%, while the record
  // goes on holding 85.
  EXPECT_EQ(widget<kit::Select>(f, opacity)->model->chosen, 3u);
  EXPECT_FALSE(marker_shown(f, 38));
  // 96% chosen again: the bars are shown, 85 stays.
  f.post(opacity, kit::SelectRechosen{3});
  ASSERT_EQ(f.host->sent.size(), 1u);
  EXPECT_EQ(std::get<Preview>(f.host->sent[0]).kind, 5);
  EXPECT_EQ(f.window->record.record.bar_opacity, 85u);
  // Drops the preview sent for the rechosen option, which would otherwise stand in front of the
  // codes 3 and 9 checked below.
  f.host->sent.clear();
  f.post(opacity, kit::SelectChanged{0});
  EXPECT_EQ(f.host->last_record()->bar_opacity, 70u);
  EXPECT_EQ(f.host->take_codes(), (std::vector<uint64_t>{3, 9}));
  // The control bar: "Never" sends no preview, "Show on click" kind 6, and
  // "Never" chosen again nothing.
  const kit::NodeId bar = *f.built(37)->control;
  f.post(bar, kit::SelectChanged{2});
  EXPECT_EQ(f.host->take_codes(), (std::vector<uint64_t>{3}));
  f.post(bar, kit::SelectRechosen{2});
  EXPECT_TRUE(f.host->sent.empty());
  f.post(bar, kit::SelectChanged{1});
  ASSERT_EQ(f.host->sent.size(), 2u);
  EXPECT_EQ(std::get<Preview>(f.host->sent[1]).kind, 6);
  // The book end stores its word, whatever the option order.
  f.host->sent.clear();
  f.post(*f.built(5)->control, kit::SelectChanged{1});
  EXPECT_EQ(settings_choice_words("book_end")[f.host->last_record()->book_end], "ask");
}

TEST(SettingsPage, CustomTitleWithoutATemplateSendsNothing) {
  SettingsFixture f;
  f.post(*f.built(24)->control, kit::SelectChanged{7});
  EXPECT_TRUE(f.host->sent.empty());
  EXPECT_EQ(f.window->record.record, SettingsRecord{});

  SettingsRecord r{};
  r.has_title_custom = 1;
  // The template's text and length are written together, while the flag that says there is one is
  // set on its own. With both in place, option 7 makes the template the title.
  set_title_text(r.title_custom, r.title_custom_len, "{file}!");
  SettingsFixture g(r);
  g.post(*g.built(24)->control, kit::SelectChanged{7});
  ASSERT_TRUE(g.host->last_record());
  EXPECT_EQ(g.host->last_record()->title_text(), "{file}!");
  EXPECT_TRUE(marker_shown(g, 24));
}

TEST(SettingsPage, SwatchesFollowTheBackgroundAndItsMarkerRestoresIt) {
  SettingsRecord r{};
  r.background = 0x123456;
  SettingsFixture f(r);
  ASSERT_TRUE(f.window->swatches);
  auto* group = widget<kit::SwatchGroup>(f, *f.window->swatches);
  // 0x123456 is none of the swatches, so no swatch is chosen.
  EXPECT_EQ(*group->chosen, std::nullopt);
  EXPECT_TRUE(marker_shown(f, 13));
  // The marker belongs to the row, so the reset goes to the row's node and not to the swatch
  // group. It writes the default 0x1E1E1E, which is swatch 0.
  f.post(f.built(13)->node, kit::ResetRequested{});
  EXPECT_EQ(f.host->last_record()->background, 0x1E1E1Eu);
  // group was fetched before the reset and must still read the current state, which holds only
  // while a change updates the swatches in place.
  EXPECT_EQ(*group->chosen, 0u);
  EXPECT_FALSE(marker_shown(f, 13));
  f.post(*f.window->swatches, kit::SelectChanged{2});
  EXPECT_EQ(f.host->last_record()->background, 0x2B2D31u);
}

TEST(SettingsPage, PathRowsShowThePathOrNotSet) {
  std::array<std::optional<std::string>, 5> paths;
  // Slot 0 belongs to row 35 and slot 2 to row 36. Row 57 has no path here and shows its unset
  // text.
  paths[0] = "C:\\Users\\me\\Pictures\\Favorites";
  paths[2] = std::string(200, 'x');
  SettingsFixture f({}, paths);
  const BuiltButton* favorites = f.button(35);
  ASSERT_TRUE(favorites && favorites->value);
  EXPECT_TRUE(widget<kit::TextView>(f, *favorites->value));
  const BuiltButton* editor = f.button(36);
  // The value's width stays within 320 however long the path is, here 200 characters.
  EXPECT_LE(kit::node_at(f.window->ui.tree, *editor->value).rect.width, 320.0f);
  const BuiltButton* bookmarks = f.button(57);
  const kit::Label* label = widget<kit::Label>(f, *bookmarks->value);
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text, "Not set");
  // The menu beside the unset path: three items, all disabled.
  const kit::UiNode& box = kit::node_at(f.window->ui.tree, *kit::node_at(f.window->ui.tree, bookmarks->node).parent);
  const auto* menu = widget<kit::IconMenuButton>(f, box.children.back());
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->items.size(), 3u);
  EXPECT_EQ(menu->disabled, (std::vector<uint64_t>{0, 1, 2}));
  const kit::UiNode& set_box = kit::node_at(f.window->ui.tree, *kit::node_at(f.window->ui.tree, favorites->node).parent);
  EXPECT_TRUE(widget<kit::IconMenuButton>(f, set_box.children.back())->disabled.empty());
  // Destructive buttons take two steps; a plain button is a button.
  EXPECT_TRUE(widget<kit::ConfirmButton>(f, f.button(31)->node));
  EXPECT_TRUE(widget<kit::ConfirmButton>(f, f.button(65)->node));
  EXPECT_TRUE(widget<kit::Button>(f, f.button(63)->node));
}

TEST(SettingsPage, AViewerRecordMovesTheControlsAndSendsNothing) {
  SettingsFixture f;
  SettingsRecordBox box;
  // topmost is row 7, wheel speed 2 is option 2 of row 39, and 0xF5F5F5 is swatch 4.
  box.record.topmost = 1;
  box.record.wheel_speed = 2;
  box.record.background = 0xF5F5F5;
  apply_viewer_record(*f.window, box);
  EXPECT_TRUE(widget<kit::Toggle>(f, *f.built(7)->control)->on);
  EXPECT_EQ(widget<kit::Select>(f, *f.built(39)->control)->model->chosen, 2u);
  EXPECT_EQ(*widget<kit::SwatchGroup>(f, *f.window->swatches)->chosen, 4u);
  EXPECT_TRUE(marker_shown(f, 7));
  // Sending here would hand the viewer's own record back to it.
  EXPECT_TRUE(f.host->sent.empty());
}

TEST(SettingsPage, ALanguageChoiceRelabelsAndKeepsTheFocusOnItsRow) {
  SettingsFixture f;
  const kit::NodeId language = *f.built(61)->control;
  f.window->ui.tree.focused = language;
  // With no hooks installed the choice does not switch the language itself, so the next line does
  // it before the message is posted, and the rebuild picks up the Korean labels.
  replace_settings_platform_hooks(nullptr);
  kit::set_ui_language(1);  // what the hooks would do for Korean
  f.post(language, kit::SelectChanged{1});
  const kit::NodeId rebuilt = *f.built(61)->control;
  // A new id shows that the page was rebuilt. The node that had the focus is gone by then, so the
  // focus is remembered by row and requested on that row's new control.
  EXPECT_NE(rebuilt, language);
  ASSERT_TRUE(f.window->ui.focus_request);
  EXPECT_EQ(f.window->ui.focus_request->node, rebuilt);
  EXPECT_EQ(f.window->focus.part, 1);
  EXPECT_EQ(f.host->titles.back(), std::string(app_msg_text(AppMsg::SettingsSettingsVelkview)));
  EXPECT_EQ(widget<kit::SidebarItem>(f, f.window->entries[0].node)->label, "전체");
  // Puts English back for the rest of this test and for the tests after it.
  kit::set_ui_language(2);
  // A remembered row the new page does not list gets no focus and is forgotten.
  f.window->ui.focus_request.reset();
  // Row 7 has the focus but is not in section 0, so the build finds no node to give it to. The
  // remembered part then becomes 255, meaning nothing is remembered, where 1 stood for the row's
  // control.
  f.window->ui.tree.focused = *f.built(7)->control;
  f.window->selected = 0;  // Appearance: no topmost row
  build_settings_page(*f.window);
  EXPECT_FALSE(f.window->ui.focus_request);
  EXPECT_EQ(f.window->focus.part, 255);
}

TEST(SettingsPage, FlashingALabelSetsItsTextForThreeSeconds) {
  SettingsFixture f;
  const kit::NodeId reset = f.button(65)->node;
  flash_button_label(*f.window, reset, AppMsg::SettingsAll);
  const auto* button = widget<kit::ConfirmButton>(f, reset);
  EXPECT_EQ(button->shared->flash.text, "All");
  // The deadline is compared exactly, so the ui time has to stay the same between the flash and
  // this check.
  EXPECT_EQ(button->shared->flash.deadline.seconds, kit::ui_now(f.window->ui).seconds + 3);
  // Flashing again while the first flash still runs must not enter the button in tick_list a
  // second time.
  flash_button_label(*f.window, reset, AppMsg::SettingsAll);
  EXPECT_EQ(std::count(f.window->ui.tick_list.begin(), f.window->ui.tick_list.end(), reset), 1);
}

}  // namespace settings_page_test
}  // namespace velk::app
