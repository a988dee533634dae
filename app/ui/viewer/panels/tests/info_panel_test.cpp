/*
 * Checks the viewer's info panel at three levels: the exchange with its background worker, the
 * plain list of items built from a layout, and the widgets in the overlay driven by mouse and key
 * messages. In the worker tests a request starts a build on another thread, whose finished answer
 * is announced through count_post. The test thread waits for that count and then calls
 * viewer_on_info_ready itself, so an answer enters the model at a point the test chooses. Time is
 * the host's `now`, moved by hand, so the loading delay needs no sleeping.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "app/core/process/viewer_messages.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/info_panel_node.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/files/files.h"
#include "app/ui/viewer/frame/routes.h"
#include "app/ui/viewer/input/commands.h"
#include "app/ui/viewer/input/input.h"
#include "app/ui/viewer/input/routing.h"
#include "app/ui/viewer/overlay/overlay.h"
#include "app/ui/viewer/panels/info_panel.h"
#include "app/ui/viewer/panels/info_panel_view.h"
#include "app/ui/viewer/panels/ui_events.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"
#include "app/ui/window_widgets.h"
#include "kit/core/i18n.h"
#include "kit/ui/icon_button.h"
#include "kit/ui/widgets/boxes.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/win/logic/clipboard_codec.h"
#include "kit/win/logic/menu_news.h"

namespace velk::app {
namespace info_panel_test {

using testing::numbered_pages;
using testing::RecordingHost;

// The host's clock counts in nanoseconds, so 300 * kMs is 0.3 s.
constexpr uint64_t kMs = 1'000'000;

// The worker's wake-ups, counted; a test waits for the n-th.
struct Wakeups {
  std::mutex mutex;
  std::condition_variable cv;
  // Guarded by `mutex`; it counts since SetUp and is not lowered by a wait.
  uint32_t count = 0;
};
// At namespace scope because count_post is a plain function with no object to keep a count in. The
// fixture's SetUp puts it back to zero, so one test's wake-ups don't satisfy the next test's wait.
Wakeups g_wakeups;

// Stands in for posting a window message: it counts the answer but doesn't run the handler. A test
// must therefore call viewer_on_info_ready after its wait, or the model keeps its old content.
bool count_post(uintptr_t, uint32_t message) {
  if (message != kMsgInfoReady) return true;  // the viewer's other workers
  {
    std::lock_guard lock(g_wakeups.mutex);
    ++g_wakeups.count;
  }
  // Notified after the lock is dropped, so the woken test doesn't run straight into a mutex that
  // is still held.
  g_wakeups.cv.notify_all();
  return true;
}

// `n` is the total since SetUp, not a number of further posts: a test that has waited for 1 waits
// for 2 to see the next answer. Posts that came before the call count too, so a fast worker is not
// missed.
void wait_for_posts(uint32_t n) {
  std::unique_lock lock(g_wakeups.mutex);
  // The bound only keeps a broken worker from hanging the suite.
  ASSERT_TRUE(g_wakeups.cv.wait_for(lock, std::chrono::minutes(2), [n] { return g_wakeups.count >= n; }));
}

// Builds hold until the test opens the gate; each names its page.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  // Stays true once released, so later builds of the same test pass straight through.
  bool open = false;
  // Counts builds that have started, gated or not, and is raised before a build waits for the
  // gate.
  uint32_t entered = 0;
  void release() {
    {
      // The flag changes under the mutex so that a build which has just found it false, but isn't
      // asleep yet, can't miss the notification.
      std::lock_guard lock(mutex);
      open = true;
    }
    cv.notify_all();
  }
  // Returns once the n-th build has begun. In a gated test that build is then held, so the test
  // knows its request is running and no longer waiting in line.
  void wait_entered(uint32_t n) {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::minutes(2), [&] { return entered >= n; }));
  }
};

// Each test keeps its core as a local, so the core is destroyed before the host and the gate here,
// which its callbacks use.
class InfoPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests compare exact labels such as "Copy all" and "Image info", so the language has to
    // be fixed before any panel is built.
    kit::set_ui_language(2);
    std::lock_guard lock(g_wakeups.mutex);
    g_wakeups.count = 0;
  }

  // Makes a core whose info text comes from the lambda below instead of a real file. With `gated`,
  // a build holds until gate.release(); without it, the answer comes as soon as the worker gets to
  // it. The callbacks are set before the model is moved into the core.
  std::unique_ptr<ViewerCore> viewer(size_t pages, bool gated) {
    ViewerModel m;
    m.book.pages = numbered_pages(pages);
    m.workers.post = count_post;
    // Runs on the worker's thread, which is why the test thread can wait for it to begin and open
    // the gate later.
    m.workers.info_text = [this, gated](const PageSource& page, KnownSize) {
      std::unique_lock lock(gate.mutex);
      ++gate.entered;
      // One condition variable serves both directions, the test waiting for `entered` and the
      // build waiting for `open`, so notify_all is used and each side checks its own condition.
      gate.cv.notify_all();
      // The wait gives up the mutex while it sleeps; otherwise wait_entered and release could not
      // take it.
      if (gated) gate.cv.wait(lock, [this] { return gate.open; });
      InfoContent c;
      c.sections.push_back(InfoSection{{ExifInfoEntry{page_file_name(page), InfoPath{}, "Name"}}, "File"});
      return c;
    };
    return std::make_unique<ViewerCore>(host, std::move(m));
  }

  // Gives the first row of the first section, where the fixture's builder puts the page's file
  // name. It is empty while no content is shown; content without a section or a row is not allowed
  // here.
  static std::string shown_name(const ViewerCore& core) {
    const auto& content = core.model().zoom.info_panel.content;
    return content ? content->sections[0].rows[0].value : std::string();
  }
  // Also false when there is no node at all, so a test that expects an item to be absent should
  // first assert that the node exists.
  static bool has_item(const ViewerCore& core, InfoItemKind kind) {
    const auto& node = core.model().overlay.info_node.node;
    if (!node) return false;
    for (const auto& item : node->items)
      if (item.kind == kind) return true;
    return false;
  }

  RecordingHost host;
  Gate gate;
};

// The gate keeps the build running across the close, so the close has to drop a job that is still
// unanswered.
TEST_F(InfoPanel, ClosingTheBookClosesThePanelItsWorkerTimerAndInset) {
  auto core = viewer(3, true);
  auto renderer = std::make_unique<testing::CountingRenderer>();
  // The model takes ownership of the renderer, so this plain pointer is kept for the checks and is
  // valid while the core holds the renderer.
  testing::CountingRenderer* drawn = renderer.get();
  core->model().workers.renderer = std::move(renderer);
  viewer_toggle_info_panel(*core);
  ASSERT_TRUE(core->model().overlay.info_open);
  gate.wait_entered(1);
  ASSERT_GT(drawn->panel_inset.value_or(0), 0) << "the pages make room for the panel";
  // Leftovers are planted in the strip offset and the thumbnail requests so that the checks at the
  // end can tell cleared from never set.
  core->model().zoom.strip_offset = 40;
  core->model().book.thumbnail_requests = {core->model().book.pages[1]};
  // Emptied so that a kill of the loading timer found below can only come from closing the book.
  host.killed.clear();
  core->viewer_close_book();
  // The held build has to be let go, or the worker would go on waiting for the gate.
  gate.release();
  EXPECT_FALSE(core->model().overlay.info_open);
  // An empty optional doesn't equal 0, so this passes only if the renderer was actually given an
  // inset of 0.
  EXPECT_EQ(drawn->panel_inset, 0) << "no panel inset is left";
  EXPECT_FALSE(core->model().zoom.info_job);
  EXPECT_NE(std::find(host.killed.begin(), host.killed.end(), kInfoLoadingTimer), host.killed.end());
  EXPECT_EQ(core->model().zoom.strip_offset, 0.0f);
  EXPECT_TRUE(core->model().book.thumbnail_requests.empty());
}

// Five requests end in two builds. The first page's build is running; page 1 then waits, and 2, 3
// and 4 each replace the one waiting, which makes three replacements. Index 4 is left to build,
// and its file is 5.png since the names count from one.
TEST_F(InfoPanel, AnswerForAnEarlierPageIsDroppedAndWaitingRequestsAreReplaced) {
  auto core = viewer(6, true);
  viewer_toggle_info_panel(*core);
  ASSERT_TRUE(core->model().overlay.info_open);
  // Without this wait the first request might still be waiting when the next arrives and be
  // replaced itself, which would change both counts below.
  gate.wait_entered(1);  // the first page's build is running
  // Holding Page Down: four more pages while the first is still read.
  for (uint64_t p = 1; p <= 4; ++p) {
    core->model().book.current = p;
    viewer_update_info_panel(*core);
  }
  gate.release();
  // Each of the two builds posts once. Waiting for both means the single call below finds the
  // newest answer ready and must not show the earlier one.
  wait_for_posts(2);
  viewer_on_info_ready(*core);
  EXPECT_EQ(shown_name(*core), "5.png");
  EXPECT_EQ(core->model().workers.info_worker->built(), 2u) << "the running read and the newest request";
  EXPECT_EQ(core->model().workers.info_worker->replaced(), 3u);
  EXPECT_FALSE(core->model().zoom.info_job);
  // The wake-up with nothing pending does nothing.
  viewer_on_info_ready(*core);
  EXPECT_EQ(shown_name(*core), "5.png");
}

// The build is held while the clock moves from 0 to 300 and then 400 ms, and the text may appear
// only at the last step.
TEST_F(InfoPanel, LoadingTextOnlyAfterFourTenthsOfASecond) {
  auto core = viewer(2, true);
  viewer_toggle_info_panel(*core);
  EXPECT_EQ(host.timers.at(kInfoLoadingTimer), kInfoLoadingTimerMs);
  ASSERT_TRUE(core->model().overlay.info_node.node);
  EXPECT_FALSE(has_item(*core, InfoItemKind::LoadingText));
  host.now += 300 * kMs;
  // A new layout before the time is up must not bring the text early, so the rule is checked
  // against the clock and not just against the timer.
  viewer_layout_info_panel(*core);
  EXPECT_FALSE(has_item(*core, InfoItemKind::LoadingText)) << "a 0.3 s read shows nothing";
  host.now += 100 * kMs;
  // The fake host fires no timers; the test delivers this one itself at 300 + 100 = 400 ms.
  EXPECT_TRUE(viewer_on_timer(*core, kInfoLoadingTimer));
  EXPECT_TRUE(has_item(*core, InfoItemKind::LoadingText));
  EXPECT_EQ(host.timers.count(kInfoLoadingTimer), 0u) << "one shot";
  EXPECT_FALSE(has_item(*core, InfoItemKind::CopyAllButton)) << "the footer is empty while loading";

  gate.release();
  wait_for_posts(1);
  viewer_on_info_ready(*core);
  EXPECT_FALSE(has_item(*core, InfoItemKind::LoadingText));
  EXPECT_TRUE(has_item(*core, InfoItemKind::CopyAllButton));
  // Pins the copied form: the section's title on its own line, then "label: value", with CRLF
  // between lines and none at the end.
  EXPECT_EQ(info_copy_all(*core), "File\r\nName: 1.png");
}

// The answer is taken at 300 ms and the timer still arrives at 400 ms, as a message already on its
// way could. The handler must see that nothing is loading any more.
TEST_F(InfoPanel, QuickAnswerNeverShowsLoadingText) {
  auto core = viewer(2, false);
  viewer_toggle_info_panel(*core);
  wait_for_posts(1);
  host.now += 300 * kMs;
  viewer_on_info_ready(*core);
  EXPECT_EQ(shown_name(*core), "1.png");
  host.now += 100 * kMs;
  viewer_on_timer(*core, kInfoLoadingTimer);
  EXPECT_FALSE(has_item(*core, InfoItemKind::LoadingText));
}

// Forms are kept by row number, so they mean nothing for another page's rows: they survive an
// update for the same page and are emptied when the page changes.
TEST_F(InfoPanel, FollowsThePageAndKeepsFormsOnTheSamePage) {
  auto core = viewer(3, false);
  viewer_toggle_info_panel(*core);
  wait_for_posts(1);
  viewer_on_info_ready(*core);
  toggle_info_row_form(*core, 0);
  EXPECT_EQ(core->model().zoom.info_panel.forms, InfoRowForms{0});
  viewer_update_info_panel(*core);  // same page: nothing changes
  EXPECT_EQ(core->model().zoom.info_panel.forms, InfoRowForms{0});
  EXPECT_TRUE(core->model().zoom.info_panel.content);
  core->model().book.current = 2;
  viewer_update_info_panel(*core);
  EXPECT_TRUE(core->model().zoom.info_panel.forms.empty());
  // The worker may already have finished here, yet the content stays empty until
  // viewer_on_info_ready takes the answer.
  EXPECT_FALSE(core->model().zoom.info_panel.content);
  wait_for_posts(2);
  viewer_on_info_ready(*core);
  EXPECT_EQ(shown_name(*core), "3.png");

  viewer_toggle_info_panel(*core);
  EXPECT_FALSE(core->model().overlay.info_open);
  EXPECT_FALSE(core->model().overlay.info_node.node);
  EXPECT_EQ(core->model().overlay.info_node.last.edge, 2);
}

// The missing worker shows that the toggle stops before it starts anything, not that the panel
// opened and closed again.
TEST_F(InfoPanel, NoPagesNothingOpens) {
  auto core = viewer(0, false);
  viewer_toggle_info_panel(*core);
  EXPECT_FALSE(core->model().overlay.info_open);
  EXPECT_FALSE(core->model().workers.info_worker);
}

// 144 dpi is a scale of 1.5, so the 320 DIP panel is 480 px wide and its edge lies at 1600 - 480 =
// 1120. The splitter takes x from 1114 to 1125, 12 px or 8 DIP, and the checks sit on both sides
// of each limit.
TEST_F(InfoPanel, SplitterAt144Dpi) {
  host.window_dpi = 144;
  host.width = 1600;
  auto core = viewer(1, false);
  core->model().saved.save_channel = std::make_shared<SaveChannel>();
  viewer_toggle_info_panel(*core);
  EXPECT_EQ(info_panel_width(*core), 480u);
  const int32_t edge = 1600 - 480;
  const int32_t below_band = core->title_band() + 10;
  EXPECT_TRUE(info_splitter_hit(*core, edge - 6, below_band));
  EXPECT_TRUE(info_splitter_hit(*core, edge + 5, below_band));
  EXPECT_FALSE(info_splitter_hit(*core, edge + 6, below_band));
  EXPECT_FALSE(info_splitter_hit(*core, edge - 7, below_band));
  // A press off the splitter must start nothing; the captures checked below hold one true and one
  // false, so it took no capture either.
  EXPECT_FALSE(begin_info_width_drag(*core, edge - 40, below_band));
  ASSERT_TRUE(begin_info_width_drag(*core, edge, below_band));
  EXPECT_TRUE(cursor_on_info_splitter(*core));
  // The pointer goes to x = 120, which would ask for 1480 px. The width stops at 400 DIP, which is
  // 600 px at this scale.
  move_info_width_drag(*core, edge - 1000);
  EXPECT_EQ(core->model().saved.info_width, 400.0f);
  EXPECT_EQ(info_panel_width(*core), 600u);
  EXPECT_TRUE(end_info_width_drag(*core));
  EXPECT_EQ(host.captures, (std::vector<bool>{true, false}));
  // The width is kept in DIP, not pixels, so the stored value doesn't depend on the monitor's
  // scale.
  EXPECT_EQ(read_state_info_width(core->model().saved.config.state_document.doc), 400.0f);
}

// Three rows, numbered 0 to 2 across the sections: a path and a size, which have a second form,
// and a plain value, which has none. `camera` sets only the flag; the Camera section is there
// either way, so the no-camera note can be tied to the flag alone.
InfoContent two_sections(bool camera) {
  InfoContent c;
  c.sections.push_back(InfoSection{{ExifInfoEntry{"a.jpg", InfoPath{}, "Name"},
                                    ExifInfoEntry{"3.3 MB", InfoAlternative{"3,500,000 bytes"}, "Size"}},
                                   "File"});
  c.sections.push_back(InfoSection{{ExifInfoEntry{"Velk", InfoPlain{}, "Make"}}, "Camera"});
  c.camera_data = camera;
  return c;
}

// Only `x` and `height` vary because one needs just a move and the other a rebuild. Null content
// stands for a panel still loading. The layout keeps the pointer, so the content must outlive it.
InfoPanelLayout placed(const InfoContent* content, float x, float height) {
  InfoPanelLayout l;
  l.width = 320;
  l.height = height;
  l.x = x;
  l.y = 40;
  l.edge = 1;
  l.loaded = content != nullptr;
  l.content = content;
  return l;
}

// Keeps the items' order and skips those without an event, so a comparison also checks the order
// in which the controls are laid out.
std::vector<InfoPanelEvent> events_of(const InfoPanelNode& node) {
  std::vector<InfoPanelEvent> out;
  for (const auto& item : node.items)
    if (item.event) out.push_back(*item.event);
  return out;
}

TEST(InfoPanelNode, MoveOnlyForAPositionRebuildKeepsTheOffset) {
  kit::set_ui_language(2);
  const InfoContent content = two_sections(true);
  InfoPanelRecord record;
  uint32_t attached = 0;
  // Called for each of the five placements below, including the plain move and the removal, hence
  // the total of 5 at the end.
  record.attach = [&](const InfoPanelNode*, bool) { ++attached; };
  set_info_panel_node(record, placed(&content, 680, 760));
  ASSERT_TRUE(record.node);
  EXPECT_EQ(record.builds, 1u);
  record.node->scroll_offset = 55;
  // Only x differs from the last layout, so the same node is moved and `builds` stays at 1.
  set_info_panel_node(record, placed(&content, 900, 760));  // wider window
  EXPECT_EQ(record.builds, 1u);
  EXPECT_EQ(record.moves, 1u);
  EXPECT_EQ(record.node->x, 900);
  // A new height means a new node, and the offset of 55 has to be carried over from the old one.
  set_info_panel_node(record, placed(&content, 900, 500));  // shorter
  EXPECT_EQ(record.builds, 2u);
  EXPECT_EQ(record.node->scroll_offset, 55);
  // Loading again starts at the top.
  set_info_panel_node(record, placed(nullptr, 900, 500));
  EXPECT_EQ(record.node->scroll_offset, 0);
  // A default layout means no panel, so the record lets its node go.
  set_info_panel_node(record, InfoPanelLayout{});
  EXPECT_FALSE(record.node);
  EXPECT_EQ(attached, 5u);
}

// Numbering doesn't restart at a section: "Make" is the first row under Camera but has number 2.
// It is plain text, so it can be copied but has no form to toggle. There is no map event because
// this content has no position.
TEST(InfoPanelNode, RowsNumberedAcrossSectionsWithTheirEvents) {
  kit::set_ui_language(2);
  const InfoContent content = two_sections(true);
  const InfoPanelNode node = build_info_panel(placed(&content, 0, 600));
  using A = InfoPanelActionKind;
  EXPECT_EQ(events_of(node), (std::vector<InfoPanelEvent>{{A::Close, 0},
                                                         {A::CopyRow, 0},
                                                         {A::ToggleRowForm, 0},
                                                         {A::CopyRow, 1},
                                                         {A::ToggleRowForm, 1},
                                                         {A::CopyRow, 2},
                                                         {A::CopyAll, 0}}));
  EXPECT_TRUE(node.top_line);
  for (const auto& item : node.items)
    if (item.kind == InfoItemKind::Row) EXPECT_EQ(item.menu, "Image info");
}

// Checked from the end, since the number of items before depends on the rows. The position adds
// the map button after "Copy all".
TEST(InfoPanelNode, NoCameraDataEndsWithTheRuleAndTheNote) {
  kit::set_ui_language(2);
  InfoContent content = two_sections(false);
  content.position = std::pair{37.5, 127.0};
  const InfoPanelNode node = build_info_panel(placed(&content, 0, 600));
  const size_t n = node.items.size();
  // Guards the n - 4 below, which would wrap around for an unsigned size under 4.
  ASSERT_GE(n, 4u);
  EXPECT_EQ(node.items[n - 4].kind, InfoItemKind::Rule);
  EXPECT_EQ(node.items[n - 3].kind, InfoItemKind::NoCameraNote);
  EXPECT_EQ(node.items[n - 3].text, "This image has no camera data (EXIF)");
  EXPECT_EQ(node.items[n - 2].kind, InfoItemKind::CopyAllButton);
  EXPECT_EQ(node.items[n - 1].kind, InfoItemKind::ShowMapButton);
}

// A 64-bit mask could mark only rows 0 to 63, so rows 64 and 66 check that the forms are not
// limited that way. Rows 63 and 65 stay in their first form to show that no neighbour is switched
// by mistake.
TEST(InfoPanelNode, FormsSwitchRowsBeyondSixtyThree) {
  kit::set_ui_language(2);
  InfoContent content;
  content.camera_data = true;
  content.sections.push_back(InfoSection{{}, "Many"});
  for (int i = 0; i < 66; ++i)
    content.sections[0].rows.push_back(
        ExifInfoEntry{"v" + std::to_string(i), InfoAlternative{"w" + std::to_string(i)}, "L"});
  content.sections[0].rows.push_back(ExifInfoEntry{"C:\\a\\b.png", InfoPath{}, "Location"});
  InfoPanelLayout layout = placed(&content, 0, 600);
  layout.forms = {64, 66};
  const InfoPanelNode node = build_info_panel(layout);
  std::vector<const InfoPanelItem*> values;
  for (const auto& item : node.items)
    if (item.kind == InfoItemKind::LinkValue) values.push_back(&item);
  // 66 values with an alternative and the path at index 66 make 67.
  ASSERT_EQ(values.size(), 67u);
  EXPECT_EQ(values[63]->text, "v63");
  EXPECT_EQ(values[64]->text, "w64");
  EXPECT_EQ(values[65]->text, "v65");
  EXPECT_EQ(values[66]->max_lines, 0u) << "a path in its other form is whole";
  EXPECT_FALSE(values[66]->middle_shortened);
  layout.forms.clear();
  const InfoPanelNode plain = build_info_panel(layout);
  // Without a position "Copy all" is the last item, so the one before it is the path's value, now
  // back in its shortened form.
  EXPECT_TRUE(plain.items[plain.items.size() - 2].middle_shortened);
}

// In full screen the panel starts at y = 0, with no title band above it to be divided from, so the
// line goes too.
TEST_F(InfoPanel, HiddenTitleBandGivesNoTopLine) {
  auto core = viewer(1, false);
  core->model().frame.full_screen = true;
  viewer_toggle_info_panel(*core);
  ASSERT_TRUE(core->model().overlay.info_node.node);
  EXPECT_EQ(core->model().overlay.info_node.node->y, 0);
  EXPECT_FALSE(core->model().overlay.info_node.node->top_line);
}


// ---- the panel in the overlay, driven by the viewer's own messages ----

using testing::RecordingShell;

// The nodes under `from` whose widget is W, in child order.
template <class W>
std::vector<kit::NodeId> widgets_under(const kit::UiTree& tree, kit::NodeId from) {
  std::vector<kit::NodeId> out;
  // Walks the tree depth first with its own stack. `from` is examined as well, so a panel's own
  // box can be found by starting at the panel.
  std::vector<kit::NodeId> stack{from};
  while (!stack.empty()) {
    const kit::NodeId at = stack.back();
    stack.pop_back();
    const kit::UiNode& node = kit::node_at(tree, at);
    // Compares the exact type: an IconButton isn't listed as a Button, which keeps the close
    // button out of the footer's list. A node may have no widget.
    if (node.widget && node.widget->type_id() == kit::type_id_of<W>()) out.push_back(at);
    // Pushed in reverse so that the first child is popped first; tests that take [1], front() or
    // back() depend on this order.
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) stack.push_back(*it);
  }
  return out;
}

using testing::node_centre;
using testing::point_lparam;

// Starts from a panel that is already open and filled, so its tests deal only with the overlay:
// they find a widget in the tree, send messages at its position and look at the model, the host or
// the shell.
class InfoPanelView : public InfoPanel {
 protected:
  // A photo's facts: a path, a size with its byte count, 40 camera rows and
  // a position, so the list is longer than the panel.
  std::unique_ptr<ViewerCore> opened_panel() {
    ViewerModel m;
    m.book.pages = numbered_pages(3);
    m.workers.post = count_post;
    m.workers.info_text = [](const PageSource& page, KnownSize) {
      InfoContent c;
      c.position = std::pair{37.5, 127.0};
      c.camera_data = true;
      c.sections.push_back(InfoSection{{ExifInfoEntry{page_file_name(page), InfoPath{}, "Name"},
                                        ExifInfoEntry{"3.3 MB", InfoAlternative{"3,500,000 bytes"}, "Size"}},
                                       "File"});
      InfoSection camera{{}, "Camera"};
      for (int i = 0; i < 40; ++i) camera.rows.push_back(ExifInfoEntry{"value " + std::to_string(i), {}, "Row"});
      c.sections.push_back(std::move(camera));
      return c;
    };
    auto core = std::make_unique<ViewerCore>(host, std::move(m));
    // Set before the panel opens, and it is a pointer to this fixture's own member.
    set_viewer_file_shell(&shell);
    viewer_toggle_info_panel(*core);
    wait_for_posts(1);
    viewer_on_info_ready(*core);
    return core;
  }
  // The shell dies with the fixture, so the viewer's pointer to it is cleared here, also after a
  // failed assertion.
  void TearDown() override {
    set_viewer_file_shell(nullptr);
  }
  static const ViewerOverlay& overlay(const ViewerCore& core) { return *core.model().overlay_tree; }
  static const kit::UiTree& tree(const ViewerCore& core) { return overlay(core).window->tree; }
  // Needs an open panel, since it reads the optional without a check. Fetch the id again after a
  // rebuild or a close.
  static kit::NodeId panel(const ViewerCore& core) { return *overlay(core).info_panel; }
  // -1 stands for no panel, so it can't be mistaken for a panel at the top.
  static float scrolled(const ViewerCore& core) { return info_panel_scroll_offset(overlay(core)).value_or(-1); }
  // The move comes first, as it does with a real mouse, so the overlay knows what is under the
  // pointer before the press. The 1 is the left-button flag of a Windows mouse message, set for
  // the press and clear on release.
  void click(ViewerCore& core, std::pair<int32_t, int32_t> at) {
    viewer_on_mouse_move(core, kWmMouseMove, 0, point_lparam(at));
    viewer_on_left_button_down(core, kWmLButtonDown, 1, point_lparam(at));
    viewer_on_left_button_up(core, kWmLButtonUp, 0, point_lparam(at));
  }

  RecordingShell shell;
};

TEST_F(InfoPanelView, DrawnAtTheRightOfThePageAreaWithItsRowsAndButtons) {
  auto core = opened_panel();
  ASSERT_TRUE(overlay(*core).info_panel);
  const kit::UiTree& t = tree(*core);
  const kit::UiNode& node = kit::node_at(t, panel(*core));
  EXPECT_EQ(node.parent, overlay(*core).root);
  // 320 DIP at 96 dpi beside a 1000 px client, below the 40 px title band.
  EXPECT_EQ(node.rect, (kit::Rect{680, 40, 320, 800}));
  const auto* surface = static_cast<const kit::SurfaceBox*>(node.widget.get());
  ASSERT_EQ(node.widget->type_id(), kit::type_id_of<kit::SurfaceBox>());
  EXPECT_EQ(surface->edge, 3) << "the line along the left edge";
  EXPECT_TRUE(surface->top_rule);
  // Two file rows and 40 camera rows.
  EXPECT_EQ(widgets_under<InfoRow>(t, panel(*core)).size(), 42u);
  EXPECT_EQ(widgets_under<LinkLabel>(t, panel(*core)).size(), 2u) << "the path and the size switch their form";
  std::vector<std::string> buttons;
  for (const kit::NodeId b : widgets_under<kit::Button>(t, panel(*core)))
    buttons.push_back(static_cast<const kit::Button&>(*kit::node_at(t, b).widget).label);
  EXPECT_EQ(buttons, (std::vector<std::string>{"Copy all", "Show on map"}));
  // Laid out: the footer's buttons sit inside the panel's last 56 DIP.
  const auto map = node_centre(t, widgets_under<kit::Button>(t, panel(*core)).back());
  EXPECT_GT(map.first, 680);
  EXPECT_GT(map.second, 840 - 56);
  EXPECT_LT(map.second, 840);
}

TEST_F(InfoPanelView, TheWheelScrollsThePanelAndASwitchedRowKeepsThePlace) {
  auto core = opened_panel();
  const uint64_t page = core->model().book.current;
  EXPECT_EQ(scrolled(*core), 0);
  // The wheel's turn sits in the high word as a signed 16-bit value. Going through uint16_t gives
  // 0xFF88 for -120; a direct widening would fill the bits above that word as well. The point x =
  // 840 lies inside the panel, which spans 680 to 1000.
  viewer_on_mouse_wheel(*core, uint64_t(uint16_t(int16_t(-120))) << 16, point_lparam({840, 400}));
  const float after = scrolled(*core);
  EXPECT_GT(after, 0) << "the panel scrolled";
  EXPECT_EQ(core->model().book.current, page) << "the page did not turn";
  // A click on the size switches it to its byte count: a rebuild at the same place.
  toggle_info_row_form(*core, 1);
  EXPECT_EQ(scrolled(*core), after);
  // The same wheel over the page is the viewer's: the fitted page turns.
  viewer_on_mouse_wheel(*core, uint64_t(uint16_t(int16_t(-120))) << 16, point_lparam({300, 400}));
  EXPECT_EQ(core->model().book.current, page + 1);
}

TEST_F(InfoPanelView, ClicksOnTheLinkTheMapButtonAndCloseActThroughTheOverlay) {
  auto core = opened_panel();
  const kit::UiTree& t = tree(*core);
  // Link 0 is the path and link 1 the size, the same numbers as their rows.
  click(*core, node_centre(t, widgets_under<LinkLabel>(t, panel(*core))[1]));
  EXPECT_EQ(core->model().zoom.info_panel.forms, InfoRowForms{1}) << "the size shows its byte count";
  EXPECT_FALSE(core->model().pointer.click_pending) << "the press was the panel's";
  // The click above rebuilt the panel, so the button is looked up afresh instead of by an id taken
  // earlier.
  const kit::UiTree& rebuilt = tree(*core);
  click(*core, node_centre(rebuilt, widgets_under<kit::Button>(rebuilt, panel(*core)).back()));
  EXPECT_EQ(shell.opened, std::vector<std::string>{"https://www.google.com/maps?q=37.500000,127.000000"});
  click(*core, node_centre(tree(*core), widgets_under<kit::IconButton>(tree(*core), panel(*core)).front()));
  EXPECT_FALSE(core->model().overlay.info_open);
  EXPECT_FALSE(overlay(*core).info_panel);
  EXPECT_TRUE(widgets_under<kit::SurfaceBox>(tree(*core), overlay(*core).root).empty()) << "the widgets are gone";
}

TEST_F(InfoPanelView, ARightClickOnARowOffersCopyAndTheChoiceCopiesTheRow) {
  auto core = opened_panel();
  const kit::UiTree& t = tree(*core);
  const kit::NodeId size_row = widgets_under<InfoRow>(t, panel(*core))[1];
  // A corner away from 0,0 brings out a mix-up of coordinates: the menu is expected within 1 of
  // the click, without the 100 and 50 added.
  host.screen_corner = std::pair{100, 50};
  EXPECT_FALSE(viewer_route_context_click(*core, 300, 400)) << "the page keeps its right click";
  EXPECT_FALSE(viewer_route_context_click(*core, 700, 68)) << "the header has no menu: the gesture runs";
  EXPECT_TRUE(host.overlay_menus.empty());
  const auto at = node_centre(t, size_row);
  ASSERT_TRUE(viewer_route_context_click(*core, at.first, at.second));
  ASSERT_EQ(host.overlay_menus.size(), 1u);
  // Refers into the host's list, so nothing that opens or clears a menu may come before its last
  // use below.
  const kit::MenuRequest& menu = host.overlay_menus[0].request;
  EXPECT_EQ(menu.title, "Image info");
  ASSERT_EQ(menu.items.size(), 1u);
  EXPECT_EQ(menu.items[0].label, "Copy");
  EXPECT_NEAR(menu.x, float(at.first), 1);
  EXPECT_NEAR(menu.y, float(at.second), 1);
  // News for another menu is not the overlay's.
  const kit::MenuNewsWords stale = kit::encode_menu_news({menu.node, 0x123456, kit::MenuEvent::chosen(0)});
  // The node and the chosen entry match the open menu and only the serial differs, so it is the
  // serial that must turn this news away.
  EXPECT_FALSE(viewer_overlay_menu_news(*core, stale.wparam, stale.lparam));
  EXPECT_TRUE(shell.clipboard.empty());
  // The serial is cut to its low 24 bits, as the news words carry it.
  const kit::MenuNewsWords chosen = kit::encode_menu_news(
      {menu.node, host.overlay_menus[0].serial & 0xFFFFFF, kit::MenuEvent::chosen(0)});
  ASSERT_TRUE(viewer_overlay_menu_news(*core, chosen.wparam, chosen.lparam));
  ASSERT_EQ(shell.clipboard.size(), 1u);
  EXPECT_EQ(shell.clipboard[0].bytes, kit::clipboard_text_bytes(*info_copy_row(*core, 1)));
}

TEST_F(InfoPanelView, TheMenuKeysOpenTheSelectedRowsMenuAtTheRow) {
  auto core = opened_panel();
  // Windows virtual-key codes: the Menu key, F10 and Shift.
  constexpr uint16_t kApps = 0x5D, kF10 = 0x79, kShift = 0x10;
  const kit::NodeId size_row = widgets_under<InfoRow>(tree(*core), panel(*core))[1];
  // No row selected yet: the keys are the viewer's.
  EXPECT_FALSE(viewer_overlay_keyboard_menu(*core, kApps));
  // A click on the row's label selects it.
  const kit::Rect r = kit::node_layer_rect(tree(*core), size_row);
  // 20 from the row's left edge is on the label; a press on the value's link would switch its form
  // instead.
  click(*core, {int32_t(r.x + 20), int32_t(r.y + r.height / 2)});
  ASSERT_TRUE(host.overlay_menus.empty());
  struct Case {
    uint16_t key;
    std::vector<uint16_t> held;
    bool row_menu;
  };
  // The Menu key alone and Shift+F10 open the menu. F10 without Shift, the Menu key with Ctrl
  // (0x11) and the letter A must be left to the viewer.
  const Case cases[] = {{kApps, {}, true},          {kF10, {kShift}, true}, {kF10, {}, false},
                        {kApps, {0x11}, false},     {0x41, {}, false}};
  for (const Case& c : cases) {
    host.held_keys = c.held;
    host.overlay_menus.clear();
    EXPECT_EQ(viewer_overlay_keyboard_menu(*core, c.key), c.row_menu) << c.key;
    ASSERT_EQ(host.overlay_menus.size(), c.row_menu ? 1u : 0u) << c.key;
    if (!c.row_menu) continue;
    const kit::MenuRequest& menu = host.overlay_menus[0].request;
    EXPECT_EQ(menu.title, "Image info");
    EXPECT_TRUE(menu.from_keyboard);
    // A menu opened by key has no pointer position to use, so it hangs from the row's lower left
    // corner.
    EXPECT_NEAR(menu.x, r.x, 1) << "at the row's left edge";
    EXPECT_NEAR(menu.y, r.bottom(), 1) << "below the row";
  }
  host.held_keys.clear();
  // Through the viewer's key handling: the Menu key opens the row's menu,
  // not the viewer's own, and choosing Copy copies the row.
  host.overlay_menus.clear();
  EXPECT_TRUE(viewer_on_key_down(*core, kApps, false));
  ASSERT_EQ(host.overlay_menus.size(), 1u);
  // Built from the newest request, since this menu has its own serial.
  const kit::MenuNewsWords chosen = kit::encode_menu_news(
      {host.overlay_menus[0].request.node, host.overlay_menus[0].serial & 0xFFFFFF, kit::MenuEvent::chosen(0)});
  ASSERT_TRUE(viewer_overlay_menu_news(*core, chosen.wparam, chosen.lparam));
  ASSERT_EQ(shell.clipboard.size(), 1u);
  EXPECT_EQ(shell.clipboard[0].bytes, kit::clipboard_text_bytes(*info_copy_row(*core, 1)));
  // A click on the page takes the selection away: the key is the viewer's again.
  click(*core, {300, 400});
  host.overlay_menus.clear();
  EXPECT_FALSE(viewer_overlay_keyboard_menu(*core, kApps));
  EXPECT_TRUE(host.overlay_menus.empty());
}

TEST_F(InfoPanelView, TheHiddenTitleBandPlacesThePanelAtTheTopWithoutItsLine) {
  auto core = opened_panel();
  core->model().frame.full_screen = true;
  // Setting the flag alone moves nothing; the layout has to run. The panel then gains the band's
  // 40 px: 800 becomes 840.
  viewer_layout_info_panel(*core);
  const kit::UiNode& node = kit::node_at(tree(*core), panel(*core));
  EXPECT_EQ(node.rect, (kit::Rect{680, 0, 320, 840}));
  EXPECT_FALSE(static_cast<const kit::SurfaceBox&>(*node.widget).top_rule);
}

// The program's shell maps the portable paths to the ones the user opened.
class WindowsPathShell final : public FileShell {
 public:
  // Only shown_path matters to the test; the other members are there because the interface asks
  // for them.
  bool set_clipboard(std::vector<ClipBlock>) override { return false; }
  bool copy_file_list(const std::vector<std::string>&) override { return false; }
  // Puts a drive in front and turns the slashes, so "/book" becomes "Z:\book".
  std::string shown_path(std::string_view path) override {
    std::string out = "Z:" + std::string(path);
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
  }
  Result<void, std::string> reveal(std::string_view) override { return {}; }
  Result<void, std::string> start_program(std::string_view, std::string_view) override { return {}; }
  Result<void, std::string> set_wallpaper(std::string_view) override { return {}; }
  std::string system_temp_folder() override { return "/tmp"; }
  bool open_menu(std::vector<kit::MenuEntry>, int32_t, int32_t, float, bool) override { return false; }
};

TEST_F(InfoPanel, TheLocationRowShowsTheShellsPath) {
  // Declared before the core, so it outlives it.
  WindowsPathShell shell;
  set_viewer_file_shell(&shell);
  // info_text is left alone here, unlike in the fixture's viewer(), so the viewer's own builder
  // makes the rows, the Location row among them.
  ViewerModel m;
  m.book.pages = numbered_pages(1);
  m.workers.post = count_post;
  auto core = std::make_unique<ViewerCore>(host, std::move(m));
  viewer_toggle_info_panel(*core);
  wait_for_posts(1);
  viewer_on_info_ready(*core);
  // Cleared before the first ASSERT, which would leave the test early with the viewer still
  // pointing to a local. The text is already built by now.
  set_viewer_file_shell(nullptr);
  const auto& content = core->model().zoom.info_panel.content;
  ASSERT_TRUE(content);
  // An optional, so that a missing row fails the comparison as missing rather than as an empty
  // path.
  std::optional<std::string> location;
  for (const ExifInfoEntry& row : content->sections[0].rows)
    if (row.label == "Location") location = row.value;
  EXPECT_EQ(location, "Z:\\book");
}

}  // namespace info_panel_test
}  // namespace velk::app
