/*
 * Drives the extension chooser through a real settings window with a fake host and a fake
 * registry, and checks its lists, button states, summary texts and what Apply hands over. Opening
 * the page copies the backend's state into the window's chooser lists; posted widget messages
 * change the ticks, and Apply passes them to the backend or, for image extensions, sends them to
 * the viewer. The fake backend must be on the host before the page opens. Summaries and enabled
 * states are read from the widget tree, so a test fails if the lists change but the page does not
 * follow.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/core/book/page_source.h"
#include "app/core/process/assoc.h"
#include "app/core/process/file_types.h"
#include "app/ui/settings/assoc_page.h"
#include "app/ui/settings/tests/fake_settings_host.h"
#include "image/formats.h"
#include "kit/core/ui_tree.h"
#include "kit/ui/label.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/choice_messages.h"
#include "kit/ui/widgets/choices.h"
#include "kit/ui/widgets/counted_tab.h"
#include "kit/ui/widgets/frames.h"
#include "kit/ui/widgets/text_input.h"

namespace velk::app {
namespace assoc_page_test {

using Mode = ExtensionChooserMode;
using test::SettingsFixture;

// A registry of its own: what is registered, and what Apply was given.
class FakeBackend final : public AssociationsBackend {
 public:
  std::vector<std::string> registered;
  std::vector<std::string> thumbs;
  bool stale = false;
  bool badge = false;
  // While set, both apply calls answer this text and change nothing registered; unset, they
  // succeed.
  std::optional<std::string> refuse;  // the error text Apply answers
  std::vector<std::vector<std::string>> applied;
  std::vector<bool> badges;
  int default_apps = 0;

  // Staleness is reported only together with a non-empty registration, so a test that sets the
  // flag must also register a type to see the notice.
  AssociationState association_state() override { return {registered, stale && !registered.empty()}; }
  ThumbnailState thumbnail_state() override { return {thumbs, stale && !thumbs.empty()}; }
  bool badge_enabled() override { return badge; }
  // The request is recorded before the refusal is considered, so a refused attempt still counts in
  // applied while registered and stale keep their old values.
  AssocStatus apply_associations(std::span<const std::string> wanted) override {
    applied.emplace_back(wanted.begin(), wanted.end());
    if (refuse) return Err(*refuse);
    registered.clear();
    // Rebuilds the list in program_extensions() order and drops names not in it, so the order of
    // the request never shows in registered.
    for (const std::string& e : program_extensions())
      if (std::find(wanted.begin(), wanted.end(), e) != wanted.end()) registered.push_back(e);
    stale = false;
    return {};
  }
  // Unlike the associations call, this keeps the list exactly as requested and also records the
  // badge flag, one entry per call, refused calls included.
  AssocStatus apply_thumbnail_handlers(std::span<const std::string> wanted, bool on) override {
    applied.emplace_back(wanted.begin(), wanted.end());
    badges.push_back(on);
    if (refuse) return Err(*refuse);
    thumbs.assign(wanted.begin(), wanted.end());
    badge = on;
    return {};
  }
  void open_default_apps() override { ++default_apps; }
  bool applying_sets_default() override { return false; }
  std::vector<std::vector<std::string>> linked_extensions() override { return {}; }
};

// Opens the chooser in one mode over a backend prepared by the constructor. Tests that need the
// stale flag or a refusal in place at opening cannot use it, because the page is already open when
// the constructor returns.
struct ChooserFixture : SettingsFixture {
  FakeBackend backend;
  explicit ChooserFixture(Mode mode, std::vector<std::string> registered = {}) {
    backend.registered = registered;
    // The same names go into both lists, so the registered argument works whichever mode is
    // opened.
    backend.thumbs = registered;
    // Must come before the open call: the host starts without this backend, and the chooser gets
    // its registered state through the host.
    host->backend = &backend;
    open_extension_chooser(*window, mode);
    layout();
  }
  // Valid only while the chooser is open; tests that leave the page check window->chooser
  // themselves instead.
  ExtensionChooser& page() { return *window->chooser_page; }
  AssocChooserState& lists() { return *window->chooser; }
  std::string summary() {
    return kit::node_widget_mut<kit::Label>(window->ui, page().summary)->text;
  }
  bool enabled(kit::NodeId id) { return kit::node_at(window->ui.tree, id).enabled != 0; }
  std::string button_label(size_t group) {
    return kit::node_widget_mut<kit::Button>(window->ui, page().group_nodes[group].button)->label;
  }
  // The result points into the page's group lists and is null when no chip has that name. It is
  // looked up again after each change, since adding or removing an extension alters those lists.
  const ChooserChip* chip(std::string_view extension) {
    for (const ChooserGroupNodes& g : page().group_nodes)
      for (const ChooserChip& c : g.chips)
        if (c.extension == extension) return &c;
    return nullptr;
  }
  // Dereferences the lookup without a check, so the extension must have a chip; test for a missing
  // one with chip() itself.
  bool chip_ticked(std::string_view extension) {
    return kit::node_widget_mut<kit::CountedTab>(window->ui, chip(extension)->node)->check == 1;
  }
  // Fills the box as well as posting the submitted text, because the page may clear or keep the
  // box afterwards and box_text() has to show which it did.
  void type(std::string_view text) {
    auto* input = kit::node_widget_mut<kit::TextInput>(window->ui, *page().text_box);
    kit::textbox_set_text(input->box, text);
    post(*page().text_box, kit::TextSubmitted{Secret(text)});
  }
  std::string box_text() {
    return std::string(kit::node_widget_mut<kit::TextInput>(window->ui, *page().text_box)->box.text.view());
  }
  std::vector<std::string> defaults() { return {DEFAULT_ASSOC_EXTS.begin(), DEFAULT_ASSOC_EXTS.end()}; }
};

// With nothing registered the ticks start from the defaults, so all 48 differ from the empty
// registration and count as changes. Restore is disabled because the ticks already equal the
// defaults.
TEST(ExtensionChooser, AFirstVisitTicksTheFortyEightDefaultsWithApplyEnabled) {
  ChooserFixture f(Mode::Associations);
  EXPECT_EQ(f.lists().ticked, f.defaults());
  EXPECT_EQ(f.summary(), "0 registered, 48 changes not applied");
  EXPECT_TRUE(f.enabled(f.page().apply));
  EXPECT_FALSE(f.enabled(f.page().restore));
  EXPECT_FALSE(kit::node_at(f.window->ui.tree, f.page().stale_notice).shown);
  ASSERT_EQ(f.page().groups.size(), 4u);
  // Every group's chips are shown sorted; zip is offered but not ticked.
  EXPECT_TRUE(std::is_sorted(f.page().groups[1].extensions.begin(), f.page().groups[1].extensions.end()));
  EXPECT_FALSE(f.chip_ticked("zip"));
  EXPECT_TRUE(f.chip_ticked("cbz"));
  EXPECT_EQ(kit::node_widget_mut<kit::CountedTab>(f.window->ui, f.chip("cbz")->node)->label, ".cbz");
}

TEST(ExtensionChooser, ARegisteredSetIsTickedAndCounted) {
  ChooserFixture f(Mode::Associations, {"jpg", "png"});
  EXPECT_EQ(f.summary(), "2 registered");
  EXPECT_FALSE(f.enabled(f.page().apply));
  // Ticking gif gives one difference from the registered pair; unticking it brings the count back
  // to zero and disables Apply. Changes are measured against the registration, not counted per
  // click.
  f.post(f.chip("gif")->node, kit::ToggleChanged{true});
  EXPECT_EQ(f.summary(), "2 registered, 1 change not applied");
  EXPECT_TRUE(f.enabled(f.page().apply));
  f.post(f.chip("gif")->node, kit::ToggleChanged{false});
  EXPECT_FALSE(f.enabled(f.page().apply));
}

TEST(ExtensionChooser, TypedTextReportsOnlyTheRefusedTokenAndAddsTheNewNames) {
  ChooserFixture f(Mode::ImageExtensions);
  const size_t groups = f.page().groups.size();
  // Splits at commas, semicolons, spaces and tabs. "*.PNG" and ".jpg" reduce to the known png and
  // jpg, foo_bar and baz are new, and a.b is refused for its inner dot. The refusal takes the
  // summary ahead of the names already shown.
  f.type("*.PNG, .jpg;foo_bar  baz\ta.b");
  EXPECT_EQ(f.summary(), "Couldn't add: a.b");
  EXPECT_EQ(f.lists().added, (std::vector<std::string>{"foo_bar", "baz"}));
  ASSERT_EQ(f.page().groups.size(), groups + 1);
  EXPECT_TRUE(f.page().groups.back().removable);
  ASSERT_TRUE(f.chip("foo_bar"));
  EXPECT_TRUE(f.chip_ticked("foo_bar"));
  EXPECT_TRUE(f.chip_ticked("baz"));
  // Typing a name that is already ticked must not add a second entry, or the change count would be
  // wrong.
  EXPECT_EQ(std::count(f.lists().ticked.begin(), f.lists().ticked.end(), "png"), 1);
  EXPECT_EQ(f.box_text(), "");
  // Only known names: the already-shown list speaks.
  f.type("JPG, .png");
  EXPECT_EQ(f.summary(), "Already shown: .jpg, .png");
}

TEST(ExtensionChooser, ArchivesLongNamesAndEmptyTextsAreRefused) {
  struct Case {
    std::string typed;
    std::string status;
    bool box_kept;
  };
  // A refusal does not always keep the text: cbz and tar are cleared from the box, while the
  // eleven-letter name, one over the limit of 10, stays for correction. Blanks and bare separators
  // yield no token at all and get the hint instead.
  const std::vector<Case> cases = {
      {"cbz", "Couldn't add: cbz", false},
      {"tar", "Couldn't add: tar", false},
      {"abcdefghijk", "Couldn't add: abcdefghijk", true},
      {"   ", "Enter an extension of 1 to 10 letters or digits (for example, jpg_large)", true},
      {",,, ;", "Enter an extension of 1 to 10 letters or digits (for example, jpg_large)", true},
      {"", "Enter an extension of 1 to 10 letters or digits (for example, jpg_large)", true},
  };
  for (const Case& c : cases) {
    ChooserFixture f(Mode::ImageExtensions);
    f.type(c.typed);
    EXPECT_EQ(f.summary(), c.status) << c.typed;
    EXPECT_TRUE(f.lists().added.empty()) << c.typed;
    EXPECT_EQ(f.box_text(), c.box_kept ? c.typed : "") << c.typed;
    EXPECT_EQ(count_assoc_changes(f.lists()), 0u) << c.typed;
  }
}

TEST(ExtensionChooser, UntickingEverythingAndApplyingRemovesTheRegistration) {
  ChooserFixture f(Mode::Associations, {"jpg", "png", "cbz"});
  // A group offers "Clear all" only when all its chips are ticked, so this pass may leave ticks
  // behind; the loop after it unticks the three registered names one by one.
  for (size_t g = 0; g < f.page().groups.size(); ++g)
    if (f.button_label(g) == "Clear all") f.post(f.page().group_nodes[g].button, kit::Clicked{});
  for (const std::string e : {"jpg", "png", "cbz"}) f.post(f.chip(e)->node, kit::ToggleChanged{false});
  EXPECT_TRUE(f.lists().ticked.empty());
  f.post(f.page().apply, kit::Clicked{});
  ASSERT_EQ(f.backend.applied.size(), 1u);
  // An empty list is a valid request here: it differs from the three registered names, so Apply
  // stays enabled and the call removes them.
  EXPECT_TRUE(f.backend.applied[0].empty());
  EXPECT_EQ(f.summary(), "All file associations removed");
  EXPECT_FALSE(f.enabled(f.page().apply));
}

TEST(ExtensionChooser, SelectAllAndClearAllFollowTheGroup) {
  ChooserFixture f(Mode::Associations);
  // Books: zip, rar and 7z are not ticked by default.
  EXPECT_EQ(f.button_label(0), "Select all");
  // A partly ticked group counts as not selected, so the first click completes it and only the
  // second clears it.
  f.post(f.page().group_nodes[0].button, kit::Clicked{});
  EXPECT_EQ(f.button_label(0), "Clear all");
  for (const std::string& e : f.page().groups[0].extensions) EXPECT_TRUE(f.chip_ticked(e)) << e;
  f.post(f.page().group_nodes[0].button, kit::Clicked{});
  EXPECT_EQ(f.button_label(0), "Select all");
  for (const std::string& e : f.page().groups[0].extensions) EXPECT_FALSE(f.chip_ticked(e)) << e;
}

TEST(ExtensionChooser, RestoreDefaultsIsDisabledForTheDefaultSetInAnyOrder) {
  // Same 48 names in the opposite order. Restore stays disabled, and after the later restore Apply
  // is disabled too although the registered list is still reversed, so both comparisons ignore
  // order.
  std::vector<std::string> reversed(DEFAULT_ASSOC_EXTS.rbegin(), DEFAULT_ASSOC_EXTS.rend());
  ChooserFixture f(Mode::Associations, reversed);
  EXPECT_FALSE(f.enabled(f.page().restore));
  f.post(f.chip("zip")->node, kit::ToggleChanged{true});
  EXPECT_TRUE(f.enabled(f.page().restore));
  f.post(f.page().restore, kit::Clicked{});  // acts on the first click
  EXPECT_EQ(f.lists().ticked, f.defaults());
  EXPECT_FALSE(f.enabled(f.page().restore));
  EXPECT_FALSE(f.enabled(f.page().apply));
}

TEST(ExtensionChooser, TheBadgeEnablesApplyOnlyWithARegisteredType) {
  {
    ChooserFixture f(Mode::Thumbnails);
    // Clears the thumbnail types ticked on a first visit, leaving no type ticked and none
    // registered. The wanted badge is then remembered, but Apply stays off because there is no
    // type to carry it.
    for (const std::string e : {"cbz", "cbr", "cb7", "cbt"}) f.post(f.chip(e)->node, kit::ToggleChanged{false});
    EXPECT_FALSE(f.enabled(f.page().apply));
    f.post(*f.page().badge_toggle, kit::ToggleChanged{true});
    EXPECT_EQ(f.lists().badge_wanted, 1);
    EXPECT_FALSE(f.enabled(f.page().apply));
  }
  ChooserFixture f(Mode::Thumbnails, {"cbz"});
  EXPECT_FALSE(f.enabled(f.page().apply));
  f.post(*f.page().badge_toggle, kit::ToggleChanged{true});
  EXPECT_TRUE(f.enabled(f.page().apply));
  // The ticks equal the registration, so the single change counted is the badge; switching it back
  // makes the count zero again.
  EXPECT_EQ(f.summary(), "1 registered, 1 change not applied");
  f.post(*f.page().badge_toggle, kit::ToggleChanged{false});
  EXPECT_FALSE(f.enabled(f.page().apply));
  f.post(*f.page().badge_toggle, kit::ToggleChanged{true});
  f.post(f.page().apply, kit::Clicked{});
  ASSERT_EQ(f.backend.badges.size(), 1u);
  EXPECT_TRUE(f.backend.badges[0]);
  EXPECT_EQ(f.summary(),
            "Registered 1 file type. Existing thumbnails update when a file changes or the thumbnail cache is cleared.");
  EXPECT_FALSE(f.enabled(f.page().apply));
}

TEST(ExtensionChooser, RemovingTheLastAddedExtensionDropsItsGroup) {
  ChooserFixture f(Mode::ImageExtensions);
  const size_t groups = f.page().groups.size();
  f.type("jpg_large");
  ASSERT_EQ(f.page().groups.size(), groups + 1);
  // Copies the node id instead of keeping the chip pointer, because the chip's entry goes away
  // when the mark is clicked.
  const kit::NodeId chip = f.chip("jpg_large")->node;
  // The chip's close mark bubbles to the chip.
  const kit::NodeId mark = kit::node_at(f.window->ui.tree, chip).children.at(0);
  f.post(mark, kit::TabCloseClicked{});
  EXPECT_EQ(f.page().groups.size(), groups);
  EXPECT_FALSE(f.chip("jpg_large"));
  EXPECT_TRUE(f.lists().added.empty());
  // The name was added and removed without an Apply in between, so the lists match their baselines
  // again.
  EXPECT_EQ(count_assoc_changes(f.lists()), 0u);
}

TEST(ExtensionChooser, ApplyingImageExtensionsSendsTheHiddenAndExtraLists) {
  ChooserFixture f(Mode::ImageExtensions);
  f.type("jpg_large");
  f.post(f.chip("gif")->node, kit::ToggleChanged{false});
  f.post(f.chip("jpg_large")->node, kit::ToggleChanged{false});
  // Drops whatever was sent earlier, so the single message expected below can only come from
  // Apply.
  f.host->sent.clear();
  f.post(f.page().apply, kit::Clicked{});
  ASSERT_EQ(f.host->sent.size(), 1u);
  const auto* sent = std::get_if<ImageExtensionsChanged>(&f.host->sent[0]);
  ASSERT_TRUE(sent);
  // An added extension that is unticked goes into both lists: extra keeps it known, hidden
  // switches it off. The built-in gif needs only the hidden entry.
  EXPECT_EQ(sent->box.hidden, (std::vector<std::string>{"gif", "jpg_large"}));
  EXPECT_EQ(sent->box.extra, (std::vector<std::string>{"jpg_large"}));
  EXPECT_EQ(f.summary(), "Applied. Takes effect starting with the current folder.");
  EXPECT_EQ(count_assoc_changes(f.lists()), 0u);
}

TEST(ExtensionChooser, AStaleRegistrationShowsTheNoticeAndARefusedApplyKeepsTheTicks) {
  // Declared before the window fixture so that it outlives the window, and filled before the page
  // opens so that the stale state is seen at opening.
  FakeBackend backend;
  backend.registered = {"jpg"};
  backend.stale = true;
  backend.refuse = "Registry (write value): Access is denied.";
  SettingsFixture f;
  f.host->backend = &backend;
  open_extension_chooser(*f.window, Mode::Associations);
  ExtensionChooser& page = *f.window->chooser_page;
  EXPECT_TRUE(kit::node_at(f.window->ui.tree, page.stale_notice).shown);
  // The ticks equal the registration, so there is no change to count; staleness alone enables
  // Apply, which lets the user register again.
  EXPECT_TRUE(kit::node_at(f.window->ui.tree, page.apply).enabled);
  f.post(page.apply, kit::Clicked{});
  EXPECT_EQ(kit::node_widget_mut<kit::Label>(f.window->ui, page.summary)->text,
            "Couldn't register: Registry (write value): Access is denied.");
  EXPECT_EQ(f.window->chooser->ticked, (std::vector<std::string>{"jpg"}));
  EXPECT_TRUE(kit::node_at(f.window->ui.tree, page.apply).enabled);
  // A tick clears the status again.
  f.post(f.window->chooser_page->group_nodes[1].chips[0].node, kit::ToggleChanged{true});
  EXPECT_NE(kit::node_widget_mut<kit::Label>(f.window->ui, page.summary)->text.find("registered"), std::string::npos);
}

// Every way out of the page with changes pending parks and prompts; Cancel
// stays, Don't apply leaves unregistered, Apply registers then leaves.
TEST(ExtensionChooser, EveryWayOutParksThePromptAndItsAnswersAreHonoured) {
  enum class Route { Sidebar, CtrlTab, Back, Search, Close };
  // Five routes times three answers give fifteen runs, each with a fresh window so that no
  // registration carries over from the run before.
  for (const Route route : {Route::Sidebar, Route::CtrlTab, Route::Back, Route::Search, Route::Close}) {
    for (const uint8_t answer : {uint8_t{2}, uint8_t{1}, uint8_t{0}}) {
      ChooserFixture f(Mode::Associations);
      SettingsWindow& w = *f.window;
      switch (route) {
        case Route::Sidebar: f.post(w.entries[2].node, kit::Clicked{}); break;
        case Route::CtrlTab: cycle_settings_section(w, 1); break;
        case Route::Back: f.post(*w.subpage, kit::SelectChanged{0}); break;  // the back path; Esc runs the same
        case Route::Search: f.post(w.nodes.search, kit::TextChanged{Secret("theme")}); break;
        case Route::Close: navigate_with_assoc_check(w, NavClose{}); break;
      }
      const std::string where = std::to_string(static_cast<int>(route)) + "/" + std::to_string(answer);
      ASSERT_TRUE(w.parked) << where;
      // Leaving is held back with exactly one prompt, whose number is the 48 unapplied default
      // ticks.
      ASSERT_EQ(f.host->prompts, (std::vector<uint64_t>{48})) << where;
      // The fake host only records the prompt, so this call plays the user's answer.
      resume_parked_navigation(w, answer);
      EXPECT_FALSE(w.parked) << where;
      if (answer == 2) {
        EXPECT_TRUE(w.chooser) << where;
        EXPECT_TRUE(f.backend.applied.empty()) << where;
        EXPECT_EQ(f.host->closes, 0) << where;
      } else {
        EXPECT_FALSE(w.chooser) << where;
        EXPECT_EQ(f.backend.applied.size(), answer == 0 ? 1u : 0u) << where;
        EXPECT_EQ(f.backend.registered.size(), answer == 0 ? 48u : 0u) << where;
        // The close request is held too: the host is asked to close only after an answer that lets
        // the navigation go on, and the other routes never close the window.
        EXPECT_EQ(f.host->closes, route == Route::Close ? 1 : 0) << where;
      }
    }
  }
}

TEST(ExtensionChooser, ARefusedApplyFromThePromptStaysOnThePage) {
  ChooserFixture f(Mode::Associations);
  f.backend.refuse = "nope";
  navigate_with_assoc_check(*f.window, NavBack{});
  resume_parked_navigation(*f.window, 0);
  // A failed Apply cancels the leaving, so the ticks survive and the reason is still there to
  // read.
  EXPECT_TRUE(f.window->chooser);
  EXPECT_EQ(f.summary(), "Couldn't register: nope");
}

TEST(ExtensionChooser, OpenWindowsDefaultAppsCallsTheBackend) {
  ChooserFixture f(Mode::Associations);
  f.post(*f.page().default_apps, kit::Clicked{});
  EXPECT_EQ(f.backend.default_apps, 1);
}

}  // namespace assoc_page_test
}  // namespace velk::app
