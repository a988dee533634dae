/*
 * Drives the settings window through a fake host and checks how it moves between sections,
 * searches and closing. A navigation first passes a check of the extension chooser: without
 * unapplied changes it runs at once, otherwise it is parked and the host is asked to prompt. The
 * answer given to resume_parked_navigation then carries it out or cancels it, and other navigation
 * is dropped in the meantime. The last test covers the scale arithmetic and the pick-up of a
 * changed UI scale.
 */
#include <gtest/gtest.h>

#include "app/ui/settings/tests/fake_settings_host.h"
#include "kit/core/ui_tree.h"
#include "kit/ui/label.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/choice_messages.h"
#include "kit/ui/widgets/search_field.h"

namespace velk::app {
namespace settings_nav_test {

using test::SettingsFixture;

// Reads what the search box displays, which can differ from window->query, the text the page is
// filtered by.
std::string box_text(SettingsFixture& f) {
  auto* field = kit::node_widget_mut<kit::SearchField>(f.window->ui, f.window->nodes.search);
  return std::string(field->input.box.text.view());
}

// The chooser with one unapplied change.
AssocChooserState one_change() {
  // The baseline is empty, so the single ticked extension counts as one change, enough to make a
  // navigation ask first.
  AssocChooserState s;
  s.ticked = {"cbz"};
  return s;
}

TEST(SettingsNav, ASearchMatchingNothingShowsOnlyTheNoResultsText) {
  SettingsFixture f;
  f.post(f.window->nodes.search, kit::TextChanged{Secret("zzzz nothing")});
  ASSERT_EQ(f.window->page_nodes.size(), 1u);
  const kit::Label* label = kit::node_widget_mut<kit::Label>(f.window->ui, f.window->page_nodes[0]);
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text, "No matching settings");
  EXPECT_EQ(f.window->entries.size(), 1u);  // All alone
  EXPECT_TRUE(f.window->rows.empty());
}

TEST(SettingsNav, SearchListsOnlyMatchingSectionsAndRowsInTableOrder) {
  SettingsFixture f;
  f.post(f.window->nodes.search, kit::TextChanged{Secret(" CHECKERBOARD ")});
  EXPECT_EQ(f.window->query, "checkerboard");
  ASSERT_EQ(f.window->rows.size(), 1u);
  EXPECT_EQ(f.window->rows[0].row->id, 14);
  ASSERT_EQ(f.window->entries.size(), 2u);
  // Entry 0 is All, so a section's entry sits one place after its index: entries[1] carries index
  // 0, and entries[7] opens section 6.
  EXPECT_EQ(f.window->entries[1].index, 0);  // Appearance
  f.post(f.window->nodes.search, kit::TextChanged{Secret("테마")});
  ASSERT_EQ(f.window->rows.size(), 1u);
  EXPECT_EQ(f.window->rows[0].row->id, 29);
}

TEST(SettingsNav, ASelectedSectionWithoutMatchesGivesWayToAll) {
  SettingsFixture f;
  f.post(f.window->entries[7].node, kit::Clicked{});  // Files
  ASSERT_EQ(f.window->selected, 6);
  EXPECT_EQ(f.window->page_nodes.size(), 1u);
  EXPECT_EQ(f.window->rows.size(), 11u);  // 12 less the macOS row
  // Section 6 has no row matching "theme". Staying there would leave an empty page, so the
  // selection falls back to All, where the one match is listed.
  f.post(f.window->nodes.search, kit::TextChanged{Secret("theme")});
  EXPECT_EQ(f.window->selected, std::nullopt);
  EXPECT_EQ(f.window->rows.size(), 1u);
}

TEST(SettingsNav, CyclingWrapsBothWays) {
  SettingsFixture f;
  // The cycle has nine stops, All and sections 0 to 7, so one step back from All lands on 7 and
  // one step on from 7 returns to All.
  cycle_settings_section(*f.window, -1);  // Ctrl+Shift+Tab on All
  EXPECT_EQ(f.window->selected, 7);
  EXPECT_TRUE(kit::node_widget_mut<kit::SidebarItem>(f.window->ui, f.window->entries[8].node)->selected);
  cycle_settings_section(*f.window, +1);  // Ctrl+Tab on the last
  EXPECT_EQ(f.window->selected, std::nullopt);
  cycle_settings_section(*f.window, +1);
  EXPECT_EQ(f.window->selected, 0);
}

TEST(SettingsNav, UnappliedChangesAreCounted) {
  AssocChooserState s;
  // cbz and cbr are newly ticked and rar is no longer ticked; zip is in both lists and does not
  // count, which makes 3. In Thumbnails mode the badge, wanted 1 against registered 0, adds the
  // fourth.
  s.ticked = {"cbz", "cbr", "zip"};
  s.baseline = {"zip", "rar"};
  s.badge_wanted = 1;
  s.badge_registered = 0;
  EXPECT_EQ(count_assoc_changes(s), 3u);  // two ticked, one unticked; the badge counts for thumbnails only
  s.mode = AssocChooserState::Mode::Thumbnails;
  EXPECT_EQ(count_assoc_changes(s), 4u);
  AssocChooserState added;
  added.mode = AssocChooserState::Mode::ImageExtensions;
  added.added = {"abc", "def"};
  added.added_baseline = {"def"};
  added.ticked = {"abc"};  // ticked because it was added: counted once
  EXPECT_EQ(count_assoc_changes(added), 1u);
  EXPECT_EQ(count_assoc_changes(AssocChooserState{}), 0u);
}

TEST(SettingsNav, AParkedSearchWaitsAndItsCancelRestoresTheBox) {
  SettingsFixture f;
  f.post(f.window->nodes.search, kit::TextChanged{Secret("theme")});
  // The chooser is filled in after the first search, since with a change pending that search would
  // have been parked too. An empty node serves as its page.
  f.window->chooser = one_change();
  f.window->subpage = kit::add_empty_child(f.window->ui.tree, f.window->nodes.page_column);
  f.post(f.window->nodes.search, kit::TextChanged{Secret("themex")});
  ASSERT_TRUE(f.window->parked);
  EXPECT_EQ(f.host->prompts, (std::vector<uint64_t>{1}));
  // Further typing and other navigation are dropped while it waits.
  f.post(f.window->nodes.search, kit::TextChanged{Secret("themexy")});
  cycle_settings_section(*f.window, 1);
  EXPECT_EQ(f.host->prompts.size(), 1u);
  EXPECT_EQ(f.window->selected, std::nullopt);
  // Answer 2 cancels: the parked search is discarded, and the box, which had moved on to the typed
  // text, is set back.
  resume_parked_navigation(*f.window, 2);
  EXPECT_FALSE(f.window->parked);
  EXPECT_EQ(f.window->query, "theme");
  EXPECT_EQ(box_text(f), "theme");  // the text the page is filtered by
  EXPECT_TRUE(f.window->subpage);   // still on the chooser
}

TEST(SettingsNav, AnsweringGoesOnWithTheParkedNavigation) {
  SettingsFixture f;
  f.window->chooser = one_change();
  f.window->subpage = kit::add_empty_child(f.window->ui.tree, f.window->nodes.page_column);
  navigate_with_assoc_check(*f.window, NavClose{});
  EXPECT_EQ(f.host->closes, 0);
  // Answer 1 carries out the parked close, and the chooser and its page are gone afterwards.
  resume_parked_navigation(*f.window, 1);
  EXPECT_EQ(f.host->closes, 1);
  EXPECT_FALSE(f.window->subpage);
  EXPECT_FALSE(f.window->chooser);
}

TEST(SettingsNav, APromptThatCannotBeAskedCancelsAtOnce) {
  SettingsFixture f;
  // The host fails to post the prompt, so no answer would arrive. A navigation left parked would
  // block the ones after it, hence the cancel at once.
  f.host->prompt_posts = false;
  f.window->chooser = one_change();
  f.window->subpage = kit::add_empty_child(f.window->ui.tree, f.window->nodes.page_column);
  f.post(f.window->nodes.search, kit::TextChanged{Secret("abc")});
  EXPECT_FALSE(f.window->parked);
  EXPECT_EQ(box_text(f), "");
  EXPECT_EQ(f.window->query, "");
  // The next navigation is not dropped.
  f.host->prompt_posts = true;
  f.window->chooser.reset();
  navigate_with_assoc_check(*f.window, NavClose{});
  EXPECT_EQ(f.host->closes, 1);
}

TEST(SettingsNav, TheScaleFactorAndAUiScaleChange) {
  EXPECT_FLOAT_EQ(settings_scale_factor(100, 96), 1.0f);
  EXPECT_FLOAT_EQ(settings_scale_factor(125, 144), 1.875f);  // 180 / 96
  // 110 * 97 / 100 is 106.7, cut to 106 before the division by 96.
  EXPECT_FLOAT_EQ(settings_scale_factor(110, 97), 106.0f / 96);  // integer division first
  EXPECT_EQ(settings_window_dpi(1.875f), 180u);
  SettingsFixture f;
  EXPECT_FALSE(take_ui_scale_change(*f.window));
  f.post(*f.built(2)->control, kit::SelectChanged{2});  // 150%
  // Going from 100% to 150% gives the ratio 1.5 and a dpi of 1.5 * 96 = 144. Taking the change
  // consumes it, so the second call returns nothing.
  const std::optional<float> ratio = take_ui_scale_change(*f.window);
  ASSERT_TRUE(ratio);
  EXPECT_FLOAT_EQ(*ratio, 1.5f);
  EXPECT_FLOAT_EQ(f.window->ui.ui_scale, 1.5f);
  EXPECT_EQ(f.window->ui.dpi, 144u);
  EXPECT_FALSE(take_ui_scale_change(*f.window));
}

}  // namespace settings_nav_test
}  // namespace velk::app
