/*
 * Drives a console view with no real window or log: lines go into a fake ring, kit messages are
 * posted to the view's nodes, and results are read back from the model, the widgets and the node
 * tree. ViewHarness ties these together. Lines reach the view through poll, which reads the ring
 * and refreshes, while posted messages change the model when deliver processes them, so a test
 * calls one or the other before it checks.
 */
#include "app/ui/console/console_view.h"

#include <gtest/gtest.h>

#include "app/ui/console/tests/fake_ring.h"
#include "app/ui/tests/closure_support.h"
#include "kit/core/i18n.h"
#include "kit/core/secret.h"
#include "kit/core/ui_layout.h"
#include "kit/core/ui_tree.h"
#include "kit/ui/tests/support.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/counted_tab.h"
#include "kit/ui/widgets/log_view.h"
#include "kit/ui/widgets/text_input.h"

namespace velk::app {
namespace console_view_test {

using test::FakeRing;
using test::log_line;

// Shares the ring with the model, so a test can push lines after the view is built. The view's
// window points at the harness's own measure, so the harness must stay in place while the view is
// in use; a copy would leave the view pointing at the old one.
struct ViewHarness {
  std::shared_ptr<FakeRing> ring = std::make_shared<FakeRing>();
  kit::test::TableMeasure measure;
  ConsoleViewPtr view;

  explicit ViewHarness(float scale = 1.0f, float width_px = 1120) {
    ConsoleModel model;
    model.source = ring;
    model.today = [] { return std::string("2025-03-07"); };
    view = new_console_view(std::move(model), scale);
    // Layout works in unscaled units: 488 px at scale 1.5 gives a root about 325 wide.
    kit::set_node_rect(view->window.tree, view->window.tree.root, {0, 0, width_px / scale, 760});
    view->window.text_measure = &measure;
    console_refresh(*view, measure);
  }
  // What a window's timer does: fetch, and refresh when anything came.
  bool poll() {
    if (!console_fetch_new(view->model)) return false;
    console_refresh(*view, measure);
    return true;
  }
  ConsoleProcessed deliver() { return console_process_events(*view, take_console_events(*view), measure); }
  uint64_t tab_count(size_t i) {
    return *kit::node_widget_mut<kit::CountedTab>(view->window, view->ids.tabs[i])->count;
  }
  kit::LogView& list() { return *kit::node_widget_mut<kit::LogView>(view->window, view->ids.list); }
  const kit::UiNode& viewport() { return kit::node_at(view->window.tree, view->ids.viewport); }
  // The largest scroll offset: content 900 high in a 700 high viewport gives 200, and content that
  // fits gives 0.
  float end_offset() { return std::max(viewport().content_size.height - viewport().rect.height, 0.0f); }
};

// Three of the five lines are warnings, so the Warning tab leaves three in the store, and choosing
// Books on top leaves the single book warning. The tab counts follow the category too, and the
// first tab must equal the sum of the other four.
TEST(ConsoleView, TabsFilterAndCountFromTheWidgetsEvents) {
  ViewHarness h;
  for (const char* level : {"error", "warning", "warning", "info"}) h.ring->push(log_line(level, "app", level));
  h.ring->push(log_line("warning", "book", "book warning"));
  ASSERT_TRUE(h.poll());
  EXPECT_EQ(h.tab_count(0), 5u);

  test::post(h.view->window, h.view->ids.tabs[2], kit::Clicked{});  // Warning
  ConsoleProcessed done = h.deliver();
  EXPECT_TRUE(done.repaint);
  EXPECT_TRUE(done.handed_on.empty());
  EXPECT_EQ(h.view->model.store->len(), 3u);
  EXPECT_TRUE(kit::node_widget_mut<kit::CountedTab>(h.view->window, h.view->ids.tabs[2])->selected);
  EXPECT_FALSE(kit::node_widget_mut<kit::CountedTab>(h.view->window, h.view->ids.tabs[0])->selected);

  test::post(h.view->window, h.view->ids.category, kit::SelectChanged{2});  // Books
  h.deliver();
  EXPECT_EQ(h.view->model.store->len(), 1u);
  const std::array<uint64_t, 5> want{1, 0, 1, 0, 0};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(h.tab_count(i), want[i]) << i;
  EXPECT_EQ(h.tab_count(0), h.tab_count(1) + h.tab_count(2) + h.tab_count(3) + h.tab_count(4));
}

// Commands the view does not carry out itself come back in handed_on, in the order given, and ask
// for no repaint.
TEST(ConsoleView, HandsOnTheHostsEventsWithoutARepaint) {
  ViewHarness h;
  const std::vector<ConsoleCommand> host_events = {{.form = 3}, {.form = 5}, {.form = 7}, {.form = 8}, {.form = 9}};
  ConsoleProcessed done = console_process_events(*h.view, host_events, h.measure);
  EXPECT_EQ(done.handed_on, host_events);
  EXPECT_FALSE(done.repaint);

  // The actions menu: Clear is applied, the other three handed on.
  for (uint64_t item = 0; item < 4; ++item) test::post(h.view->window, h.view->ids.actions, kit::MenuItemChosen{item});
  done = h.deliver();
  EXPECT_EQ(done.handed_on, (std::vector<ConsoleCommand>{{.form = 3}, {.form = 5}, {.form = 7}}));
  EXPECT_TRUE(done.repaint);
}

// Switching milliseconds off has two effects in one pass: the view changes its own model and list,
// and the command is still handed on, with byte 0. The copied text is built from the store, so it
// keeps .042.
TEST(ConsoleView, MillisecondsFollowTheToggleButCopiesKeepThem) {
  ViewHarness h;
  h.ring->push("2025-03-07 21:05:09.042\tinfo\tapp\tline");
  h.poll();
  test::post(h.view->window, h.view->ids.list, kit::LogMillisecondsToggled{false});
  ConsoleProcessed done = h.deliver();
  EXPECT_EQ(done.handed_on, (std::vector<ConsoleCommand>{{.form = 10, .byte = 0}}));
  EXPECT_TRUE(done.repaint);
  EXPECT_FALSE(h.view->model.milliseconds);
  EXPECT_TRUE(h.list().hide_milliseconds);
  EXPECT_EQ(console_all_text(*h.view->model.store), "21:05:09.042\tInfo\tApp\tline\n");
}

// The ring still holds the three cleared lines and its total stays at 3. The next poll must
// therefore bring just the line pushed afterwards, and the old errors must not return to the
// counts.
TEST(ConsoleView, ClearFromTheListEmptiesTheTabs) {
  ViewHarness h;
  for (int i = 0; i < 3; ++i) h.ring->push(log_line("error", "app", "x"));
  h.poll();
  test::post(h.view->window, h.view->ids.list, kit::LogClearRequest{});
  h.deliver();
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(h.tab_count(i), 0u);
  EXPECT_TRUE(h.list().source->is_empty());
  h.ring->push(log_line("info", "app", "after"));
  h.poll();
  EXPECT_EQ(h.tab_count(0), 1u);
  EXPECT_EQ(h.tab_count(4), 1u);
}

// The typed text is trimmed and lower-cased before it is stored, and the match ignores case
// outside ASCII too, so the accented capitals find the mixed-case file name.
TEST(ConsoleView, FilterTextFromTheField) {
  ViewHarness h;
  h.ring->push(log_line("info", "app", "Opened \u00C9t\u00E9.cbz"));
  h.ring->push(log_line("info", "app", "other"));
  h.poll();
  kit::TextChanged typed;
  typed.text = velk::Secret(std::string_view("  \u00C9T\u00C9 "));
  test::post(h.view->window, h.view->ids.filter, std::move(typed));
  h.deliver();
  ASSERT_EQ(h.view->model.store->len(), 1u);
  EXPECT_EQ(h.view->model.filter_text, "\u00E9t\u00E9");
}

TEST(ConsoleView, FollowsNewLinesOnlyAtTheEnd) {
  ViewHarness h;
  for (int i = 0; i < 200; ++i) h.ring->push(log_line("info", "app", std::to_string(i)));
  h.poll();
  // Without overflow the end offset would be 0 and the checks below would prove nothing about
  // following.
  ASSERT_GT(h.end_offset(), 0.0f);
  EXPECT_FLOAT_EQ(h.viewport().scroll_y, h.end_offset());

  h.ring->push(log_line("info", "app", "follows"));
  h.poll();
  EXPECT_FLOAT_EQ(h.viewport().scroll_y, h.end_offset());

  // Even 1.5 units above the end counts as scrolled away. After the poll the offset is unchanged,
  // while the end has moved past its old place at up + 1.5.
  const float up = h.end_offset() - 1.5f;
  kit::set_scroll_offset(h.view->window.tree, h.view->ids.viewport, 0, up);
  h.ring->push(log_line("info", "app", "stays"));
  h.poll();
  EXPECT_FLOAT_EQ(h.viewport().scroll_y, up);
  EXPECT_GT(h.end_offset(), up + 1.5f);
}

TEST(ConsoleView, APollWithNothingNewDoesNothing) {
  ViewHarness h;
  EXPECT_FALSE(h.poll());
  h.ring->push(log_line("info", "app", "one"));
  EXPECT_TRUE(h.poll());
  EXPECT_FALSE(h.poll());
  // One read for each of the three polls: building the view does not read the ring.
  EXPECT_EQ(h.ring->reads, 3u);
}

TEST(ConsoleView, DockedAndWindowForms) {
  ViewHarness h;
  const auto shown = [&](kit::NodeId id) { return kit::node_at(h.view->window.tree, id).shown != 0; };
  EXPECT_TRUE(shown(h.view->ids.undock) && shown(h.view->ids.close));
  EXPECT_FALSE(shown(h.view->ids.dock));
  console_set_docked(*h.view, false);
  EXPECT_FALSE(shown(h.view->ids.undock) || shown(h.view->ids.close));
  EXPECT_TRUE(shown(h.view->ids.dock));
  console_set_scale(*h.view, 1.5f);
  EXPECT_TRUE(shown(h.view->ids.undock));
  EXPECT_FLOAT_EQ(h.view->window.ui_scale, 1.5f);

  test::post(h.view->window, h.view->ids.dock, kit::Clicked{});
  test::post(h.view->window, h.view->ids.close, kit::Clicked{});
  EXPECT_EQ(h.deliver().handed_on, (std::vector<ConsoleCommand>{{.form = 8}, {.form = 9}}));
}

// The header's parts at a width: the boxes shown in the toolbar's row and in
// its filter row, none overlapping another, each inside the toolbar.
struct HeaderCase {
  const char* what;
  uint8_t language;  // the setting: 1 Korean, 2 English
  // The layout width is width_px / scale, so the same 488 px has room for fewer tabs at 1.5 than
  // at 1.0.
  float scale, width_px;
  size_t tabs_kept;
  bool category_kept;
};

TEST(ConsoleView, ANarrowHeaderShrinksAndDropsItsPartsWithoutOverlap) {
  const HeaderCase cases[] = {
      {"wide", 2, 1.0f, 1120, 5, true},
      {"756 px", 2, 1.0f, 756, 5, false},
      {"488 px at 144 dpi, Korean", 1, 1.5f, 488, 1, false},
      {"488 px at 96 dpi, Korean", 1, 1.0f, 488, 3, false},
  };
  for (const HeaderCase& c : cases) {
    // Set before the harness is built, because the view gets its first layout in the constructor
    // and the rects are read straight after it.
    kit::set_ui_language(c.language);
    ViewHarness h(c.scale, c.width_px);
    kit::UiTree& tree = h.view->window.tree;
    const ConsoleViewIds& ids = h.view->ids;
    const auto shown = [&](kit::NodeId id) {
      const kit::UiNode& node = kit::node_at(tree, id);
      return node.shown && !node.concealed;
    };
    const kit::NodeId filters = *kit::node_at(tree, ids.filter).parent;
    const kit::NodeId toolbar = *kit::node_at(tree, filters).parent;
    const kit::Rect bar = kit::node_layer_rect(tree, toolbar);
    std::vector<kit::NodeId> parts;
    // The filter row is itself a child of the toolbar. Its parts are gathered in its place, since
    // the row's own box would overlap each of them.
    for (const kit::NodeId row : {toolbar, filters})
      for (const kit::NodeId id : kit::node_at(tree, row).children)
        if (id != filters && shown(id)) parts.push_back(id);
    for (size_t i = 0; i < parts.size(); ++i) {
      const kit::Rect a = kit::node_layer_rect(tree, parts[i]);
      EXPECT_GE(a.x, bar.x) << c.what;
      EXPECT_LE(a.right(), bar.right() + 0.01f) << c.what;
      EXPECT_GT(a.width, 0) << c.what;
      for (size_t j = i + 1; j < parts.size(); ++j) {
        const kit::Rect b = kit::node_layer_rect(tree, parts[j]);
        // Two boxes are apart when either one ends before the other starts. Only x is compared, so
        // parts stacked above one another would count as overlapping. The 0.01 absorbs float
        // rounding.
        EXPECT_TRUE(a.right() <= b.x + 0.01f || b.right() <= a.x + 0.01f)
            << c.what << ": parts " << i << " and " << j << " overlap";
      }
    }
    size_t tabs = 0;
    for (const kit::NodeId tab : ids.tabs) tabs += shown(tab);
    EXPECT_EQ(tabs, c.tabs_kept) << c.what;
    EXPECT_TRUE(shown(ids.tabs[0])) << c.what << ": All stays";
    EXPECT_EQ(shown(ids.category), c.category_kept) << c.what;
    EXPECT_TRUE(shown(ids.filter) && shown(ids.undock) && shown(ids.close) && shown(ids.actions)) << c.what;
    EXPECT_GE(kit::node_layer_rect(tree, ids.filter).width, 96) << c.what;
  }
  // The last case leaves Korean set, and the language does not belong to a harness, so English is
  // put back for the tests that follow.
  kit::set_ui_language(2);
}

TEST(ConsoleView, TheChosenTabStaysInANarrowHeader) {
  kit::set_ui_language(2);
  ViewHarness h(1.5f, 488);
  test::post(h.view->window, h.view->ids.tabs[4], kit::Clicked{});  // Info, the first to drop
  h.deliver();
  const kit::UiNode& info = kit::node_at(h.view->window.tree, h.view->ids.tabs[4]);
  EXPECT_TRUE(info.shown && !info.concealed);
  const kit::UiNode& error = kit::node_at(h.view->window.tree, h.view->ids.tabs[1]);
  EXPECT_TRUE(error.concealed) << "another tab gives way instead";
}

TEST(ConsoleView, TheCapKeepsASelectedRowByItsKey) {
  ViewHarness h;
  h.view->model.cap = 10;
  for (int i = 0; i < 10; ++i) h.ring->push(log_line("info", "app", std::to_string(i)));
  h.poll();
  const uint64_t chosen = h.view->model.store->key(6);
  kit::log_select_only(h.list(), 6);
  for (int i = 10; i < 14; ++i) h.ring->push(log_line("info", "app", std::to_string(i)));
  h.poll();
  EXPECT_EQ(h.list().selected, (std::set<uint64_t>{chosen}));
  EXPECT_EQ(h.view->model.store->row(*h.view->model.store->index_of(chosen))->text, "6");
  EXPECT_EQ(h.view->model.store->row(0)->text, "4");
}

}  // namespace console_view_test
}  // namespace velk::app
