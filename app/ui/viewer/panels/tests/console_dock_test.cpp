/*
 * Drives the viewer's console through its commands, panel events, window tasks and input routing,
 * with a recording host, a fake console window and a fake log ring in place of the real ones. One
 * ConsoleView wanders between the model's slot, while docked or hidden, and the fake window, while
 * floating; several tests compare its pointer to show that it is never rebuilt on the way. Opening
 * a window is queued, so nothing reaches the fake until run_tasks() is called, while closing
 * happens at once. What was saved is read back from the core's state.json, written or still
 * pending.
 */
#include "app/ui/viewer/panels/console_dock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "app/core/base/app_messages.h"
#include "app/core/process/viewer_messages.h"
#include "app/core/store/stored_files.h"
#include "app/ui/console/console_view.h"
#include "app/ui/console/tests/fake_ring.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/frame/overlay_pass.h"
#include "app/ui/viewer/input/commands.h"
#include "app/ui/viewer/input/input.h"
#include "app/ui/viewer/input/routing.h"
#include "app/ui/viewer/input/zoom.h"
#include "app/ui/viewer/overlay/overlay.h"
#include "app/ui/viewer/panels/ui_events.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"
#include "kit/core/i18n.h"
#include "kit/core/jsonc.h"
#include "kit/core/ui_tree.h"
#include "kit/ui/dock/dock_json.h"
#include "kit/ui/theme.h"
#include "kit/ui/widgets/frames.h"
#include "kit/win/logic/popup_rules.h"

namespace velk::app {
namespace console_dock_test {

using testing::RecordingHost;

// Differs from the rectangles the tests pass in themselves, so finding it in a later request
// proves that it came from the closed window.
constexpr ConsoleWindowRect kWindowAt{300, 200, 900, 600};

// The console window as the viewer sees it: holds the view while "open".
class FakeConsoleWindows final : public ConsoleWindowPort {
 public:
  ConsoleViewPtr view;
  bool open_now = false;
  // Tests overwrite this to play a window the user has moved; it is reported only while the window
  // is open.
  std::optional<ConsoleWindowRect> rect;
  std::vector<ConsoleWindowRequest> opened;
  int raises = 0, closes = 0;
  std::vector<std::string> saved;

  bool window_open() const override { return open_now; }
  std::optional<ConsoleWindowRect> window_rect() const override { return open_now ? rect : std::nullopt; }
  void raise() override { ++raises; }
  void open(ConsoleViewPtr v, const ConsoleWindowRequest& request) override {
    view = std::move(v);
    open_now = true;
    opened.push_back(request);
    rect = request.rect.value_or(kWindowAt);  // centred over the viewer
  }
  // Hands back the view together with the last rectangle. Closing a window that is not open
  // returns an empty result and is not counted, so `closes` counts windows and not calls.
  ClosedConsoleWindow close() override {
    if (!open_now) return {};
    open_now = false;
    ++closes;
    return {std::move(view), rect};
  }
  void save_text(const std::string& text, uintptr_t) override { saved.push_back(text); }
};

// A column with the page area above and the console below. The size is printed by std::to_string,
// so 280 appears as 280.000000 in the JSON.
std::string tree_with_console(float size) {
  return R"({"axis": "column", "children": [{"size": 0, "node": {"central": true}},
           {"size": )" + std::to_string(size) + R"(, "node": {"panels": ["console"], "shown": 0}}]})";
}

// Dereferences the result unchecked, so the text must be one that jsonc_parse accepts.
kit::JsoncDocument parsed(std::string_view text) { return *kit::jsonc_parse(text); }

kit::DockLayout restored(std::string_view dock) {
  return restore_viewer_dock_layout(parsed("{\"dock\": " + std::string(dock) + "}"));
}

// Gives each test fresh fakes and an emptied task queue. make() builds a core without an overlay
// and with_overlay() one that is laid out; the tests that reach into overlay_tree need the second.
class ConsoleDock : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::set_ui_language(2);
    // The theme is fixed because the painting test compares a literal fill colour.
    kit::set_theme_flag(1);
    // Seams and task queue are shared by the whole process. The fakes go in before a core is made,
    // and the queue is emptied at both ends so that a task left over by one test cannot run in the
    // next, when its core is gone.
    console_dock_seams() = ConsoleDockSeams{windows, ring};
    (void)viewer_task_queue().take_all();
  }
  void TearDown() override {
    console_dock_seams() = ConsoleDockSeams{};
    (void)viewer_task_queue().take_all();
  }

  std::unique_ptr<ViewerCore> make(std::string_view state = "{}") {
    static std::atomic<int> serial{0};
    ViewerModel m;
    // Process id and serial give each core its own directory; otherwise the pending state.json of
    // one core could be read as that of another, even within one test.
    m.saved.config.config_dir = "/nonexistent/velk-dock-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    m.saved.config.state_document.doc = parsed(state);
    return std::make_unique<ViewerCore>(host, std::move(m));
  }
  std::unique_ptr<ViewerCore> with_overlay(std::string_view state = "{}") {
    auto core = make(state);
    layout_viewer_overlay(*core);
    EXPECT_TRUE(core->model().overlay_tree && core->model().overlay_tree->window);
    return core;
  }
  static void run_tasks() {
    // The queue is taken once, before the first task runs, so a task queued by one of these waits
    // for the next call.
    for (auto& task : viewer_task_queue().take_all()) task();
  }
  static kit::DockLayout& layout(ViewerCore& core) { return core.model().overlay_tree->dock.layout; }
  // None as long as the core has saved nothing, which is how the tests check that no write took
  // place.
  static std::optional<std::string> pending_state(ViewerCore& core) {
    auto bytes = read_file_or_pending(core.model().saved.config.config_dir + "/state.json");
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
  }
  static const std::string& state_text(ViewerCore& core) { return core.model().saved.config.state_document.doc.text; }
  // Needs a saved state: the optional is dereferenced unchecked, so a test that expects no write
  // must ask pending_state instead.
  static kit::DockLayout saved_layout(ViewerCore& core) {
    return restore_viewer_dock_layout(parsed(*pending_state(core)));
  }
  void push_lines(int n) {
    // The counter belongs to the fixture, so lines pushed by a later call go on with the numbering
    // instead of repeating it.
    for (int i = 0; i < n; ++i) ring->push(test::log_line("info", "app", "line " + std::to_string(lines_pushed++)));
  }

  RecordingHost host;
  std::shared_ptr<FakeConsoleWindows> windows = std::make_shared<FakeConsoleWindows>();
  std::shared_ptr<test::FakeRing> ring = std::make_shared<test::FakeRing>();
  int lines_pushed = 0;
};

// ---- the saved layout ----

TEST(ConsoleDockLayout, WrongShapesGiveTheEmptyLayout) {
  // The tree is a valid one, so in the two entries that use it the version alone is wrong: the
  // number 2, and a 1 given as a string. The remaining entries miss the tree, have one without the
  // central area, or have the wrong JSON type.
  const std::string tree = tree_with_console(280);
  for (const std::string& dock :
       {std::string("5"), std::string("[]"), std::string("\"dock\""), std::string("null"), std::string("{}"),
        R"({"version": 2, "tree": )" + tree + "}", R"({"version": "1", "tree": )" + tree + "}",
        std::string(R"({"version": 1})"), std::string(R"({"version": 1, "tree": {"panels": ["console"]}})"),
        std::string(R"({"version": 1, "tree": [1, 2]})")}) {
    EXPECT_EQ(restored(dock), kit::DockLayout{}) << dock;
  }
  // The same must hold when the whole state is an array or empty, so that there is no "dock" key
  // to look up.
  EXPECT_EQ(restore_viewer_dock_layout(parsed("[1]")), kit::DockLayout{});
  EXPECT_EQ(restore_viewer_dock_layout(parsed("")), kit::DockLayout{});
}

TEST(ConsoleDockLayout, EntriesThatDoNotFitAreSkippedOneByOne) {
  const kit::DockLayout l = restored(R"({"version": 1, "tree": {"central": true},
    "places": [{"panel": "console", "side": "center", "size": 200},
               {"panel": "console", "side": "left"},
               {"panel": "info", "side": "top", "size": 90},
               {"panel": "console", "side": "top", "size": 150.5}],
    "windows": [{"panel": "console", "rect": [1, 2, 3]},
                {"panel": "other", "rect": [1, 2, 3, 4]},
                {"panel": "console", "rect": [1e12, -1e12, 10.9, -3.9]}]})");
  // Of the four places only the last survives: "center" is no side to dock at, the second has no
  // size and the third names a panel other than the console. Bad entries do not take the good one
  // down with them.
  ASSERT_EQ(l.places.size(), 1u);
  EXPECT_EQ(l.places[0], (kit::DockPlace{"console", kit::DockSide::Top, 150.5f}));
  ASSERT_EQ(l.windows.size(), 1u);
  // The first window has three numbers and the second another panel. In the third, 1e12 and -1e12
  // are clamped to the 32-bit limits, and fractions are cut toward zero: 10.9 gives 10 and -3.9
  // gives -3.
  EXPECT_EQ(l.windows[0].rect, (ConsoleWindowRect{2147483647, -2147483647 - 1, 10, -3}));
}

TEST_F(ConsoleDock, FloatingWithATreeHoldingItIsNotFloatingAndHiddenHidesThePanel) {
  // The console is named in three places at once. The tree wins over "floating", whose entry is
  // dropped, while "hidden" is kept: the console keeps its place in the tree, but no panel is
  // shown and no view is created.
  const std::string dock = R"({"version": 1, "tree": )" + tree_with_console(280) +
                           R"(, "floating": ["console"], "hidden": ["console"]})";
  const kit::DockLayout l = restored(dock);
  EXPECT_TRUE(l.floating.empty());
  EXPECT_EQ(l.hidden, std::vector<std::string>{"console"});
  auto core = with_overlay("{\"dock\": " + dock + "}");
  EXPECT_TRUE(kit::dock_panel_docked(layout(*core), "console"));
  EXPECT_FALSE(find_console_panel(*core));
  EXPECT_FALSE(core->model().console);
}

// ---- the commands ----

TEST_F(ConsoleDock, ConsoleHidesTheDockedConsoleAndDocksItBackWithItsEntriesAndFilters) {
  push_lines(3);
  auto core = with_overlay();
  viewer_toggle_console(*core);  // first time: docked along the bottom
  const std::optional<kit::Rect> panel = find_console_panel(*core);
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->height, 280.0f);
  EXPECT_EQ(panel->y + panel->height, 840.0f);
  EXPECT_EQ(panel->width, 1000.0f);
  // Of the 840 the viewer loses 40 in any case and 281 to the console: its 280 and 1 for the
  // splitter above it.
  EXPECT_EQ(core->viewer_view_size().height, 840u - 40 - 281);
  ASSERT_TRUE(core->model().console);
  ConsoleView* view = core->model().console.get();
  // This command sets the level filter to 1. It is sent before hiding, so finding the 1 again
  // afterwards shows that the view's own state outlived the hidden phase.
  std::vector<ConsoleCommand> warnings{{.form = 0, .byte = 1}};
  handle_console_panel_event(*core, warnings);
  ASSERT_EQ(view->model.store->entries.size(), 3u);

  viewer_toggle_console(*core);
  EXPECT_FALSE(find_console_panel(*core));
  EXPECT_EQ(layout(*core).hidden, std::vector<std::string>{"console"});
  EXPECT_EQ(core->viewer_view_size().height, 840u - 40);
  // Hiding leaves the timer running; the first poll that finds no console on show stops it.
  viewer_poll_console(*core);
  EXPECT_EQ(host.killed.back(), kConsoleTimer);

  viewer_toggle_console(*core);
  const std::optional<kit::Rect> again = find_console_panel(*core);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *panel);
  EXPECT_EQ(core->model().console.get(), view);
  EXPECT_EQ(view->model.level_filter, 1);
  EXPECT_EQ(view->model.store->entries.size(), 3u);
  EXPECT_TRUE(saved_layout(*core).hidden.empty());
  EXPECT_TRUE(kit::dock_panel_docked(saved_layout(*core), "console"));
}

TEST_F(ConsoleDock, ConsoleDockUndocksIntoAWindowAndDocksBackAtItsPlace) {
  auto core = with_overlay();
  viewer_toggle_console_dock(*core);  // the first time: along the bottom
  ASSERT_TRUE(find_console_panel(*core));
  EXPECT_EQ(find_console_panel(*core)->height, 280.0f);
  ConsoleView* view = core->model().console.get();
  ASSERT_NE(view, nullptr);

  // The view leaves the model's slot at once, yet the window receives it only when the queued task
  // runs. In between neither the model nor the fake holds it.
  viewer_toggle_console_dock(*core);
  EXPECT_FALSE(find_console_panel(*core));
  EXPECT_FALSE(core->model().console);
  EXPECT_TRUE(windows->opened.empty()) << "opened only after the current message";
  run_tasks();
  ASSERT_EQ(windows->opened.size(), 1u);
  EXPECT_FALSE(windows->opened[0].rect) << "no rectangle remembered: centred over the viewer";
  EXPECT_TRUE(windows->opened[0].activate);
  EXPECT_EQ(windows->view.get(), view);
  EXPECT_EQ(layout(*core).floating, std::vector<std::string>{"console"});

  // No run_tasks() is needed this way round: the window closes within the command, and its view
  // goes back into the slot as the same object.
  viewer_toggle_console_dock(*core);
  EXPECT_EQ(windows->closes, 1);
  ASSERT_TRUE(find_console_panel(*core));
  EXPECT_EQ(find_console_panel(*core)->height, 280.0f);
  EXPECT_EQ(core->model().console.get(), view);
  EXPECT_TRUE(view->docked);
  EXPECT_TRUE(layout(*core).floating.empty());

  // The second undocking differs from the first in one thing: a rectangle was remembered when the
  // window closed, so the request now carries one.
  viewer_toggle_console_dock(*core);
  run_tasks();
  ASSERT_EQ(windows->opened.size(), 2u);
  EXPECT_EQ(windows->opened[1].rect, kWindowAt) << "the rectangle the window had when it closed";
}

TEST_F(ConsoleDock, ConsoleOnAFloatingConsoleClosesAndHidesThenReopensActivated) {
  auto core = with_overlay();
  viewer_toggle_console(*core);
  viewer_toggle_console_dock(*core);
  run_tasks();
  ASSERT_TRUE(windows->open_now);

  // The toggle on a floating console closes the window and marks the panel hidden. The view moves
  // back to the slot although no panel shows it, and the next toggle hands that same view to a new
  // window.
  viewer_toggle_console(*core);
  EXPECT_FALSE(windows->open_now);
  EXPECT_EQ(layout(*core).hidden, std::vector<std::string>{"console"});
  EXPECT_FALSE(find_console_panel(*core));
  ASSERT_TRUE(core->model().console) << "the slot keeps the view";
  ConsoleView* view = core->model().console.get();

  viewer_toggle_console(*core);
  run_tasks();
  ASSERT_EQ(windows->opened.size(), 2u);
  EXPECT_TRUE(windows->opened[1].activate);
  EXPECT_EQ(windows->opened[1].rect, kWindowAt);
  EXPECT_EQ(windows->view.get(), view);
  EXPECT_FALSE(find_console_panel(*core));

  // A second show only raises the open window.
  show_console_panel(*core, std::nullopt, true);
  EXPECT_EQ(windows->raises, 1);
}

TEST_F(ConsoleDock, WithoutGraphicsFactoriesTheLayoutStaysAndANoticeIsLogged) {
  auto core = with_overlay();
  const kit::DockLayout before = layout(*core);
  // Plays a host without the factories. Both commands must find this out before they touch the
  // layout.
  host.has_measure = false;
  for (auto command : {viewer_toggle_console, viewer_toggle_console_dock}) {
    // Cleared for each command, otherwise the notice of the first would satisfy the check for the
    // second.
    core->model().overlay.notice.reset();
    command(*core);
    EXPECT_EQ(layout(*core), before);
    ASSERT_TRUE(core->model().overlay.notice);
    EXPECT_EQ(core->model().overlay.notice->lines,
              std::vector<std::string>{std::string(app_msg_text(AppMsg::ConsoleUnavailable))});
  }
  // Neither a save nor a queued window may be left behind by a refused command.
  EXPECT_FALSE(pending_state(*core));
  run_tasks();
  EXPECT_TRUE(windows->opened.empty());
}

// ---- the poll, the split and the events ----

TEST_F(ConsoleDock, NewLinesAppearAtTheNextPollAndTheTimerStopsAfterHiding) {
  auto core = with_overlay();
  viewer_toggle_console(*core);
  EXPECT_EQ(host.timers.at(kConsoleTimer), 250u);
  ConsoleView& view = *core->model().console;
  // Counted first and compared as a difference, so the test does not depend on lines the view may
  // already hold.
  const size_t shown = view.model.store->len();
  push_lines(2);
  const int invalidations = host.invalidations;
  viewer_poll_console(*core);
  EXPECT_EQ(view.model.store->len(), shown + 2);
  EXPECT_GT(host.invalidations, invalidations);
  const int after = host.invalidations;
  viewer_poll_console(*core);
  EXPECT_EQ(host.invalidations, after) << "a poll with nothing new paints nothing";

  viewer_toggle_console(*core);
  host.timers[kConsoleTimer] = 250;  // still armed until its next tick
  viewer_poll_console(*core);
  EXPECT_FALSE(host.timers.count(kConsoleTimer));
}

TEST_F(ConsoleDock, ASplitDragKeepsTheLastLineInView) {
  // With 200 lines the list is taller than the panel, so there is a real scroll offset to keep.
  push_lines(200);
  auto core = with_overlay();
  viewer_toggle_console(*core);
  ConsoleView& view = *core->model().console;
  const kit::UiNode& viewport = kit::node_at(view.window.tree, view.ids.viewport);
  ASSERT_GT(viewport.scroll_y, 0.0f);
  ASSERT_TRUE(console_list_at_end(view));
  // From the first 280 the panel shrinks to 200 and then grows to 420, which covers both
  // directions.
  for (float size : {200.0f, 420.0f}) {
    ViewerOverlay& o = *core->model().overlay_tree;
    // The size is written straight into the layout, past the splitter. apply_dock_styles carries
    // it to the widgets and the layout call then gives them their rectangles; both are needed
    // before the height can be checked.
    o.dock.layout.tree.children.back().size = size;
    kit::apply_dock_styles(o.dock, *o.window);
    layout_viewer_overlay(*core);
    EXPECT_EQ(find_console_panel(*core)->height, size);
    EXPECT_TRUE(console_list_at_end(view)) << size;
    // At the end of the list the offset equals the content height less the viewport height, with
    // half a pixel allowed for rounding.
    EXPECT_NEAR(viewport.scroll_y, viewport.content_size.height - viewport.rect.height, 0.5f) << size;
  }
}

TEST_F(ConsoleDock, TheMillisecondsToggleWritesTheStateKeyAtOnce) {
  // The comment and the foreign key are there to be preserved: saving must edit the text instead
  // of writing a new document.
  const std::string state = "{\n  // kept\n  \"info_width\": 300\n}\n";
  auto core = with_overlay(state);
  viewer_toggle_console(*core);
  ASSERT_TRUE(core->model().console->model.milliseconds);
  handle_console_panel_event(*core, {ConsoleCommand{.form = 10, .byte = 0}});
  EXPECT_FALSE(core->model().console->model.milliseconds);
  const std::optional<std::string> written = pending_state(*core);
  ASSERT_TRUE(written);
  EXPECT_NE(written->find("\"console_milliseconds\": false"), std::string::npos) << *written;
  EXPECT_NE(written->find("// kept"), std::string::npos);

  // From the window's task: the text changes only at the key.
  auto other = make(state);
  store_console_milliseconds(*other, true);
  // Compares the full text: the comma after 300 and one new line with the same indentation are the
  // only differences from `state`.
  EXPECT_EQ(*pending_state(*other), "{\n  // kept\n  \"info_width\": 300,\n  \"console_milliseconds\": true\n}\n");

  // The next build starts with the saved choice.
  auto later = with_overlay(*written);
  viewer_toggle_console(*later);
  EXPECT_FALSE(later->model().console->model.milliseconds);
}

TEST_F(ConsoleDock, TheViewsActionsGoToTheShellTheWindowAndTheDock) {
  auto core = with_overlay();
  viewer_toggle_console(*core);
  // Form 5 saves the console's text. It reaches the window port through the task queue, so nothing
  // is saved until the tasks have run.
  handle_console_panel_event(*core, {ConsoleCommand{.form = 5}});
  EXPECT_TRUE(windows->saved.empty());
  run_tasks();
  EXPECT_EQ(windows->saved.size(), 1u);

  handle_console_panel_event(*core, {ConsoleCommand{.form = 9}});  // Close
  EXPECT_FALSE(find_console_panel(*core));
  EXPECT_EQ(saved_layout(*core).hidden, std::vector<std::string>{"console"});

  // Close has only hidden the console, so one toggle brings it back docked, which Undock needs.
  viewer_toggle_console(*core);
  handle_console_panel_event(*core, {ConsoleCommand{.form = 8}});  // Undock
  run_tasks();
  ASSERT_EQ(windows->opened.size(), 1u);
  EXPECT_TRUE(windows->opened[0].activate);
  EXPECT_EQ(saved_layout(*core).floating, std::vector<std::string>{"console"});
}

// ---- the window's tasks ----

TEST_F(ConsoleDock, AReleaseAwayFromEveryPlaceRecordsTheRectangleAndSaves) {
  auto core = with_overlay();
  // The first call docks a console that was never docked, the second undocks it; together they
  // bring up the floating window.
  viewer_toggle_console_dock(*core);
  viewer_toggle_console_dock(*core);
  run_tasks();
  ASSERT_TRUE(windows->open_now);
  windows->rect = ConsoleWindowRect{50, 60, 700, 500};
  // The flag tells a move (false) from the release (true). The point 500, 300 lies far from any
  // edge, so the release docks nothing and records where the window stands.
  dock_console_at_point(*core, ConsoleDrag{500, 300, false});
  dock_console_at_point(*core, ConsoleDrag{500, 300, true});
  EXPECT_TRUE(windows->open_now);
  EXPECT_FALSE(kit::dock_panel_docked(layout(*core), "console"));
  const kit::DockLayout saved = saved_layout(*core);
  ASSERT_EQ(saved.windows.size(), 1u);
  EXPECT_EQ(saved.windows[0].rect, (ConsoleWindowRect{50, 60, 700, 500}));
  EXPECT_FALSE(kit::node_at(core->model().overlay_tree->window->tree, core->model().overlay_tree->dock_drop_hint).shown);
}

TEST_F(ConsoleDock, AReleaseOverTheBottomBandDocksAtThePreferredSize) {
  auto core = with_overlay();
  viewer_toggle_console_dock(*core);
  viewer_toggle_console_dock(*core);
  run_tasks();
  ConsoleView* view = windows->view.get();
  // The id is kept because the hint is one node that is shown and hidden, not built anew for each
  // drag step.
  const kit::NodeId hint = core->model().overlay_tree->dock_drop_hint;
  // With the client area 840 high, y 830 is 10 above the bottom and inside the band, while y 400
  // is outside it.
  dock_console_at_point(*core, ConsoleDrag{500, 830, false});
  EXPECT_TRUE(kit::node_at(core->model().overlay_tree->window->tree, hint).shown) << "the preview while over the band";
  dock_console_at_point(*core, ConsoleDrag{500, 400, false});
  EXPECT_FALSE(kit::node_at(core->model().overlay_tree->window->tree, hint).shown);
  dock_console_at_point(*core, ConsoleDrag{500, 830, true});
  EXPECT_FALSE(windows->open_now);
  ASSERT_TRUE(find_console_panel(*core));
  // The panel takes its preferred 280 and not the height of 600 the floating window had.
  EXPECT_EQ(find_console_panel(*core)->height, 280.0f);
  EXPECT_EQ(core->model().console.get(), view);
  EXPECT_TRUE(kit::dock_panel_docked(saved_layout(*core), "console"));
}

TEST_F(ConsoleDock, ClosingTheWindowWithoutAnOverlayWritesNothing) {
  // Must be set before the core is made, so that no overlay comes into being.
  host.width = 0;  // no overlay is built for an empty client area
  auto core = make();
  ConsoleViewPtr view = new_console_view(ConsoleModel{}, 1.0f);
  // The view still goes to the slot and the rectangle into the layout held in memory, but the
  // console is not marked hidden and no state is saved. The next test shows the same message with
  // an overlay.
  dock_console_at_point(*core, ConsoleReturn{std::move(view), ConsoleWindowRect{10, 20, 640, 480}});
  EXPECT_TRUE(core->model().console);
  const kit::DockLayout& live = viewer_dock_layout(*core);
  ASSERT_EQ(live.windows.size(), 1u);
  EXPECT_EQ(live.windows[0].rect, (ConsoleWindowRect{10, 20, 640, 480}));
  EXPECT_TRUE(live.hidden.empty());
  EXPECT_FALSE(pending_state(*core));
  // A drag without an overlay does nothing either.
  dock_console_at_point(*core, ConsoleDrag{5, 5, true});
  EXPECT_FALSE(pending_state(*core));
}

TEST_F(ConsoleDock, ClosingTheWindowHidesTheConsoleAndSaves) {
  auto core = with_overlay();
  viewer_toggle_console_dock(*core);
  viewer_toggle_console_dock(*core);
  run_tasks();
  // Plays a window closed by the user: the view is taken out and the flag cleared by hand, because
  // close() is the viewer's own way and would count as one.
  ConsoleViewPtr view = std::move(windows->view);
  windows->open_now = false;
  dock_console_at_point(*core, ConsoleReturn{std::move(view), ConsoleWindowRect{1, 2, 3, 4}});
  const kit::DockLayout saved = saved_layout(*core);
  EXPECT_EQ(saved.hidden, std::vector<std::string>{"console"});
  EXPECT_EQ(saved.windows[0].rect, (ConsoleWindowRect{1, 2, 3, 4}));
}

TEST_F(ConsoleDock, DockingBackAConsoleNeverDockedPutsItAtTheBottom) {
  auto core = with_overlay();
  // Opens the console as a window without docking it first, so the tree has no place to return it
  // to.
  show_console_panel(*core, std::nullopt, true);
  run_tasks();
  ASSERT_TRUE(windows->open_now);
  dock_console_back(*core);
  EXPECT_FALSE(windows->open_now);
  const kit::DockLayout saved = saved_layout(*core);
  ASSERT_EQ(saved.tree.children.size(), 2u);
  EXPECT_EQ(saved.tree.axis, kit::DockAxis::Column);
  // The page area is the first child of the column and the console the second, at the default
  // height.
  EXPECT_EQ(saved.tree.children[1].size, 280.0f);
  EXPECT_EQ(saved.tree.children[1].panels, std::vector<std::string>{"console"});
}

TEST_F(ConsoleDock, KeysFromTheWindowRunOnlyTheConsoleCommands) {
  auto core = with_overlay();
  // NextFrame stands for the commands that belong to the viewer alone; sent from the console
  // window it must not bring up the panel. The two console commands then work as they do in the
  // viewer.
  run_console_command(*core, CommandId::NextFrame);
  EXPECT_FALSE(find_console_panel(*core));
  run_console_command(*core, CommandId::Console);
  EXPECT_TRUE(find_console_panel(*core));
  run_console_command(*core, CommandId::Console);
  EXPECT_FALSE(find_console_panel(*core));
  run_console_command(*core, CommandId::ConsoleDock);
  EXPECT_TRUE(find_console_panel(*core));
}

TEST_F(ConsoleDock, StartUpReopensAFloatingConsoleWithoutTheFocus) {
  const std::string floating = R"({"dock": {"version": 1, "tree": {"central": true}, "floating": ["console"],
    "windows": [{"panel": "console", "rect": [40, 50, 800, 600]}]}})";
  // No overlay is needed for this: the window is opened from the restored layout alone, at the
  // saved rectangle and without activation, so the viewer keeps the focus.
  auto core = make(floating);
  restore_panels_task(*core);
  run_tasks();
  ASSERT_EQ(windows->opened.size(), 1u);
  EXPECT_EQ(windows->opened[0].rect, (ConsoleWindowRect{40, 50, 800, 600}));
  EXPECT_FALSE(windows->opened[0].activate);

  // A fresh fake starts with an empty `opened`. The seam holds its own pointer to the old one and
  // has to be switched as well.
  windows = std::make_shared<FakeConsoleWindows>();
  console_dock_seams().windows = windows;
  // Two states that name the console as floating and still must open no window: in the first it is
  // hidden, in the second the tree holds it and wins.
  for (const std::string& state :
       {std::string(R"({"dock": {"version": 1, "tree": {"central": true}, "floating": ["console"],
          "hidden": ["console"]}})"),
        R"({"dock": {"version": 1, "tree": )" + tree_with_console(300) + R"(, "floating": ["console"]}})"}) {
    auto other = make(state);
    restore_panels_task(*other);
    run_tasks();
    EXPECT_TRUE(windows->opened.empty()) << state;
  }
}

TEST_F(ConsoleDock, ARestoredDockedConsoleShowsAtTheFirstLayout) {
  auto core = make(R"({"dock": {"version": 1, "tree": )" + tree_with_console(300) + "}}");
  // The restore task comes before the first layout, as the overlay does not exist yet; the panel
  // then appears with that layout at its saved height of 300. The view loses 301, the splitter
  // included, and the poll timer is armed as if a command had shown the console.
  restore_panels_task(*core);
  layout_viewer_overlay(*core);
  ASSERT_TRUE(find_console_panel(*core));
  EXPECT_EQ(find_console_panel(*core)->height, 300.0f);
  EXPECT_TRUE(core->model().console);
  EXPECT_EQ(core->viewer_view_size().height, 840u - 40 - 301);
  EXPECT_EQ(host.timers.at(kConsoleTimer), 250u);
}

TEST_F(ConsoleDock, TheDockedViewIsPaintedAtThePanel) {
  auto core = with_overlay();
  viewer_toggle_console(*core);
  ASSERT_EQ(*find_console_panel(*core), (kit::Rect{0, 560, 1000, 280}));
  kit::test::TableMeasure measure;
  // The drawing calls are compared as text, so their order can be checked along with their
  // numbers.
  const std::vector<std::string> calls =
      kit::test::painter_calls(measure, [&](kit::DrawContext& c) { paint_viewer_overlay(*core, c); });
  const auto panel_fill = std::find(calls.begin(), calls.end(), "fill_rect [0.0000,560.0000 1000.0000x280.0000] r0.0000 #fafafb@1.0000");
  // The panel's fill is in window coordinates. The view is then drawn from its own origin 0, 0,
  // moved down by 560, and is clipped to its size right after the move so that no line runs out of
  // the panel.
  const auto moved = std::find(calls.begin(), calls.end(), "set_transform 1.0000 0.0000 560.0000");
  ASSERT_NE(panel_fill, calls.end());
  ASSERT_NE(moved, calls.end());
  EXPECT_LT(panel_fill, moved) << "the view over the panel's fill";
  ASSERT_NE(moved + 1, calls.end());
  EXPECT_EQ(*(moved + 1), "push_clip [0.0000,0.0000 1000.0000x280.0000]");
  // The shift must be undone at the end, or whatever is drawn afterwards would land 560 lower.
  EXPECT_EQ(calls.back(), "set_transform 1.0000 0.0000 0.0000");
}

// ---- the routing ----

int64_t lp(int32_t x, int32_t y) { return int64_t(uint16_t(x)) | (int64_t(uint16_t(y)) << 16); }

TEST_F(ConsoleDock, PointerInputGoesToTheConsoleFirstAndClosersReachBothTrees) {
  namespace wm = kit::wm;
  push_lines(3);
  auto core = with_overlay();
  viewer_toggle_console(*core);
  ASSERT_EQ(*find_console_panel(*core), (kit::Rect{0, 560, 1000, 280}));
  kit::UiWindow& console = core->model().console->window;
  kit::UiWindow& overlay = *core->model().overlay_tree->window;

  // Inside the panel the console takes the move; the overlay never sees it.
  viewer_on_mouse_move(*core, kWmMouseMove, 0, lp(500, 700));
  EXPECT_TRUE(console.tree.pointer_inside);
  EXPECT_FALSE(overlay.tree.pointer_inside);
  EXPECT_FALSE(host.leave_tracking.empty()) << "the window's leave is tracked for the console";
  // Above it the overlay gets the move and the console a leave.
  viewer_on_mouse_move(*core, kWmMouseMove, 0, lp(500, 300));
  EXPECT_FALSE(console.tree.pointer_inside);
  EXPECT_TRUE(overlay.tree.pointer_inside);

  // A press begun in the console ends there, even released over the page.
  EXPECT_TRUE(viewer_route_ui_message(*core, wm::kLButtonDown, 1, lp(500, 700)).handled);
  ASSERT_TRUE(console.tree.captured);
  EXPECT_TRUE(viewer_route_ui_message(*core, wm::kLButtonUp, 0, lp(500, 100)).handled);
  EXPECT_FALSE(console.tree.captured);
  EXPECT_FALSE(viewer_route_ui_message(*core, wm::kLButtonUp, 0, lp(500, 100)).handled) << "no press: the viewer's";

  // A capture change reaches both trees.
  EXPECT_TRUE(viewer_route_ui_message(*core, wm::kLButtonDown, 1, lp(500, 700)).handled);
  // Set by hand so that both trees hold a capture at once and one message has to clear them both.
  overlay.tree.captured = overlay.tree.root;
  viewer_forward_ui_message(*core, wm::kCaptureChanged, 0, 0);
  EXPECT_FALSE(console.tree.captured);
  EXPECT_FALSE(overlay.tree.captured);

  // Keys go to the console while its filter holds the keyboard.
  const kit::NodeId filter = core->model().console->ids.filter;
  // Focus is set directly instead of by a click, so this part tests the routing of keys alone.
  console.tree.focused = filter;
  EXPECT_TRUE(viewer_route_ui_message(*core, wm::kChar, 'a', 0).handled);
  EXPECT_TRUE(viewer_route_ui_message(*core, wm::kKeyDown, 0x27, 0).handled) << "Right moves the caret";
  // The host reports Control as held, and the console then leaves the key alone even though its
  // filter has the focus.
  host.held_keys = {0x11};
  EXPECT_FALSE(viewer_route_ui_message(*core, wm::kKeyDown, 'O', 0).handled) << "Ctrl chords stay the viewer's";
  host.held_keys.clear();
  // Escape empties the field, then hands the keyboard back.
  EXPECT_TRUE(viewer_route_ui_message(*core, wm::kKeyDown, 0x1B, 0).handled);
  // Two presses are needed because of the 'a' typed above. With the focus gone, the arrow key that
  // moved the caret before is no longer taken.
  EXPECT_TRUE(viewer_route_ui_message(*core, wm::kKeyDown, 0x1B, 0).handled);
  EXPECT_FALSE(console.tree.focused);
  EXPECT_FALSE(viewer_route_ui_message(*core, wm::kKeyDown, 0x27, 0).handled);

  // A press on the page takes the keyboard from the console too.
  console.tree.focused = filter;
  viewer_on_left_button_down(*core, kWmLButtonDown, 1, lp(500, 300));
  EXPECT_FALSE(console.tree.focused);
}

TEST_F(ConsoleDock, TheDockSplitterAndTheConsolesTextChooseTheirCursors) {
  push_lines(3);
  auto core = with_overlay();
  viewer_toggle_console(*core);
  const ViewerOverlay& o = *core->model().overlay_tree;
  const kit::UiTree& tree = o.window->tree;
  std::optional<kit::Rect> divider;
  // The splitter has no stored id, so it is searched by widget type among the nodes the dock made;
  // ids of removed nodes are skipped before node_at is called.
  for (const kit::NodeId id : o.dock.created)
    if (kit::node_live(tree, id) && dynamic_cast<const kit::Splitter*>(kit::node_at(tree, id).widget.get()))
      divider = kit::node_layer_rect(tree, id);
  ASSERT_TRUE(divider);
  // This rectangle is relative to the console's own tree, so the panel's top of 560 is added to y
  // below before it is used as a client position.
  const kit::Rect filter = kit::node_layer_rect(core->model().console->window.tree, core->model().console->ids.filter);
  struct Case {
    const char* what;
    int32_t x, y;
    ViewerCursor want;
  };
  const Case cases[] = {
      {"dock splitter", int32_t(divider->x + divider->width / 2), int32_t(divider->y + divider->height / 2),
       ViewerCursor::SizeNorthSouth},
      {"console filter", int32_t(filter.x + filter.width / 2), int32_t(560 + filter.y + filter.height / 2),
       ViewerCursor::IBeam},
      {"page", 500, 300, ViewerCursor::Arrow},
  };
  // Only the flag changes between the rounds. No new layout runs, so the rectangles measured above
  // stay valid for both.
  for (const bool full : {false, true}) {
    core->model().frame.full_screen = full;
    for (const Case& c : cases) {
      host.cursor = std::pair{c.x, c.y};
      host.cursors.clear();
      // A message the viewer does not handle counts as the arrow. The list was cleared just
      // before, so back() can only be this case's cursor.
      const ViewerCursor got = viewer_on_set_cursor(*core) ? host.cursors.back() : ViewerCursor::Arrow;
      EXPECT_EQ(got, c.want) << c.what << (full ? " in full screen" : "");
    }
  }
}

// ---- the split handle ----

TEST_F(ConsoleDock, ASplitDragMeasuresFromThePressStopsAtTheMinimumsAndSavesAtTheRelease) {
  const auto docked = [&] {
    auto core = with_overlay();
    viewer_toggle_console(*core);
    return core;
  };
  // Builds one drag as events: phase 0 is the press, 1 a move and 2 the release. Each delta is
  // measured from the press and not from the move before it.
  const auto drag = [](ViewerCore& core, std::vector<float> deltas, bool release) {
    std::vector<OverlayEvent> events{OverlayDockEvent{{}, 0, 0, 0}};
    for (const float d : deltas) events.emplace_back(OverlayDockEvent{{}, 0, 1, d});
    if (release) events.emplace_back(OverlayDockEvent{{}, 0, 2, 0});
    handle_viewer_ui_event(core, std::move(events));
  };
  const auto sizes = [&](ViewerCore& core) {
    std::vector<float> out;
    for (const kit::DockNode& child : layout(core).tree.children) out.push_back(child.size);
    return out;
  };

  // Ten moves of one drag: the layout of the last one alone.
  auto many = docked(), one = docked();
  std::vector<float> steps;
  // The deltas run from -10 to -100. If they were added up the console would grow by 550; as only
  // the last one counts, 280 becomes 380, the same as with a single move.
  for (int i = 1; i <= 10; ++i) steps.push_back(-10.0f * float(i));
  drag(*many, steps, true);
  drag(*one, {-100}, true);
  EXPECT_EQ(sizes(*many), sizes(*one));
  EXPECT_EQ(sizes(*one).back(), 380.0f) << "the console grew by the whole delta";

  // Saved at the release only.
  auto core = docked();
  // Docking has already saved a state, so the check is that the moves leave this text unchanged,
  // not that there is none.
  const std::optional<std::string> before = pending_state(*core);
  drag(*core, {-60}, false);
  EXPECT_EQ(pending_state(*core), before) << "moves save nothing";
  EXPECT_EQ(saved_layout(*core).tree.children.back().size, 280.0f);
  // The release itself carries a delta of 0, yet 280 + 60 = 340 is saved: it keeps the size of the
  // last move and does not apply its own delta.
  handle_viewer_ui_event(*core, {OverlayDockEvent{{}, 0, 2, 0}});
  EXPECT_EQ(saved_layout(*core).tree.children.back().size, 340.0f) << "the release saves";

  // A side stops at its minimum: the console's 140, the page area's 120.
  drag(*core, {5000}, true);
  EXPECT_EQ(sizes(*core).back(), 140.0f);
  drag(*core, {-5000}, true);
  EXPECT_EQ(sizes(*core).front(), 120.0f);

  // Both sides below their minimums: the handle does not move.
  host.height = 200;
  core->on_resize(1000, 200);
  layout_viewer_overlay(*core);
  drag(*core, {-30}, true);
  // Taken after a first drag, then compared after a drag in each direction, as a handle that gives
  // way only one way would pass a single check.
  const std::vector<float> stuck = sizes(*core);
  drag(*core, {30}, true);
  EXPECT_EQ(sizes(*core), stuck);
  drag(*core, {-30}, true);
  EXPECT_EQ(sizes(*core), stuck);
}

}  // namespace console_dock_test
}  // namespace velk::app
