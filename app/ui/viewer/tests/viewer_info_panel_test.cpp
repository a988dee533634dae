/*
 * Tests the info panel from two sides: fixture tests drive a whole ViewerCore on a recording host
 * with a fake text builder, and plain tests call the node functions with hand-made content and
 * layouts. In the fixture tests a request runs the builder on a worker thread, which then posts
 * kMsgInfoReady; the test waits for that post and calls viewer_on_info_ready itself. A gate can
 * hold the builds so that the loading state can be looked at, and the tests move the clock by
 * adding to host.now. The post counter is shared by the whole file and starts from zero for each
 * fixture test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "app/core/viewer_messages.h"
#include "app/ui/viewer/info_panel_node.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"
#include "app/ui/viewer/viewer_core.h"
#include "app/ui/viewer/viewer_info_panel.h"
#include "app/ui/viewer/viewer_ops.h"
#include "app/ui/viewer/viewer_routes.h"
#include "kit/core/i18n.h"

namespace velk::app {
namespace {

using testing::numbered_pages;
using testing::RecordingHost;

// One millisecond in the nanoseconds that host.now counts, so 300 * kMs is 0.3 s.
constexpr uint64_t kMs = 1'000'000;

// The worker's wake-ups, counted; a test waits for the n-th.
struct Wakeups {
  std::mutex mutex;
  std::condition_variable cv;
  uint32_t count = 0;
};
// File-wide because count_post is a free function that ignores its handle, so it has no way to
// reach the fixture.
Wakeups g_wakeups;

bool count_post(uintptr_t, uint32_t message) {
  if (message != kMsgInfoReady) return true;  // the viewer's other workers
  {
    std::lock_guard lock(g_wakeups.mutex);
    ++g_wakeups.count;
  }
  // Notified after the lock is dropped, so the woken test thread does not block on the mutex at
  // once.
  g_wakeups.cv.notify_all();
  return true;
}

// Takes a total since SetUp, not a number of further posts: a test that has waited for 1 asks for
// 2 next. Posts that came before the call count too, as the predicate is tested before sleeping.
// ASSERT_TRUE leaves only this helper, so after a timeout the calling test goes on with the
// failure recorded.
void wait_for_posts(uint32_t n) {
  std::unique_lock lock(g_wakeups.mutex);
  // The bound only keeps a broken worker from hanging the suite.
  ASSERT_TRUE(g_wakeups.cv.wait_for(lock, std::chrono::minutes(2), [n] { return g_wakeups.count >= n; }));
}

// Builds hold until the test opens the gate; each names its page.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  // Stays set once released, so later builds pass without waiting.
  bool open = false;
  // Builds started, gated or not. It is raised before the wait on the gate, so wait_entered(1)
  // returns while the first build is still held.
  uint32_t entered = 0;
  void release() {
    {
      // Set under the mutex, so that a builder between testing open and falling asleep cannot miss
      // the notification.
      std::lock_guard lock(mutex);
      open = true;
    }
    cv.notify_all();
  }
  void wait_entered(uint32_t n) {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::minutes(2), [&] { return entered >= n; }));
  }
};

// A test's core is a local, so it is destroyed before the host it uses and the gate its builder
// reaches through this. Moving the core into the fixture would make member order matter.
class InfoPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests compare displayed text, so the language has to be fixed first.
    kit::set_ui_language(2);
    std::lock_guard lock(g_wakeups.mutex);
    g_wakeups.count = 0;
  }

  // Page index p carries the file name of p + 1, so index 0 is "1.png" and index 2 is "3.png".
  // With gated false the builder answers without waiting for release().
  std::unique_ptr<ViewerCore> viewer(size_t pages, bool gated) {
    ViewerModel m;
    m.book.pages = numbered_pages(pages);
    m.workers.post = count_post;
    m.workers.info_text = [this, gated](const PageSource& page, KnownSize) {
      std::unique_lock lock(gate.mutex);
      ++gate.entered;
      gate.cv.notify_all();
      // The wait gives up the mutex while it sleeps; otherwise release() and wait_entered() could
      // never get in.
      if (gated) gate.cv.wait(lock, [this] { return gate.open; });
      InfoContent c;
      c.sections.push_back(InfoSection{{ExifInfoEntry{page_file_name(page), InfoPath{}, "Name"}}, "File"});
      return c;
    };
    return std::make_unique<ViewerCore>(host, std::move(m));
  }

  // Relies on the builder's shape, one section with one row. An empty string means that no content
  // has been taken in.
  static std::string shown_name(const ViewerCore& core) {
    const auto& content = core.model().zoom.info_panel.content;
    return content ? content->sections[0].rows[0].value : std::string();
  }
  // Also false when there is no node, so a test expecting an item to be absent must check
  // separately that the node exists.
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

// Index 0 is being read when indexes 1 to 4 are asked for. The request for 1 waits, then 2, 3 and
// 4 each take the waiting place, which makes three replacements and two builds. Index 4 is
// "5.png".
TEST_F(InfoPanel, AnswerForAnEarlierPageIsDroppedAndWaitingRequestsAreReplaced) {
  auto core = viewer(6, true);
  viewer_toggle_info_panel(*core);
  ASSERT_TRUE(core->model().overlay.info_open);
  gate.wait_entered(1);  // the first page's build is running
  // Holding Page Down: four more pages while the first is still read.
  for (uint64_t p = 1; p <= 4; ++p) {
    core->model().book.current = p;
    viewer_update_info_panel(*core);
  }
  gate.release();
  // Both posts are awaited before the single viewer_on_info_ready call, so that one call has to
  // pass over the answer for index 0 and reach the newest.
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

TEST_F(InfoPanel, LoadingTextOnlyAfterFourTenthsOfASecond) {
  auto core = viewer(2, true);
  viewer_toggle_info_panel(*core);
  EXPECT_EQ(host.timers.at(kInfoLoadingTimer), kInfoLoadingTimerMs);
  ASSERT_TRUE(core->model().overlay.info_node.node);
  EXPECT_FALSE(has_item(*core, InfoItemKind::LoadingText));
  host.now += 300 * kMs;
  viewer_layout_info_panel(*core);
  EXPECT_FALSE(has_item(*core, InfoItemKind::LoadingText)) << "a 0.3 s read shows nothing";
  // 300 ms and 100 ms make exactly 400 ms since opening, and the text must already show then. The
  // test calls the timer handler by hand.
  host.now += 100 * kMs;
  EXPECT_TRUE(viewer_on_timer(*core, kInfoLoadingTimer));
  EXPECT_TRUE(has_item(*core, InfoItemKind::LoadingText));
  EXPECT_EQ(host.timers.count(kInfoLoadingTimer), 0u) << "one shot";
  EXPECT_FALSE(has_item(*core, InfoItemKind::CopyAllButton)) << "the footer is empty while loading";

  gate.release();
  wait_for_posts(1);
  viewer_on_info_ready(*core);
  EXPECT_FALSE(has_item(*core, InfoItemKind::LoadingText));
  EXPECT_TRUE(has_item(*core, InfoItemKind::CopyAllButton));
  // The section title stands on its own line, each row follows as "label: value", and there is no
  // line break at the end.
  EXPECT_EQ(info_copy_all(*core), "File\r\nName: 1.png");
}

TEST_F(InfoPanel, QuickAnswerNeverShowsLoadingText) {
  auto core = viewer(2, false);
  viewer_toggle_info_panel(*core);
  wait_for_posts(1);
  host.now += 300 * kMs;
  viewer_on_info_ready(*core);
  EXPECT_EQ(shown_name(*core), "1.png");
  // A tick after the answer must find the content in place and add no loading text, even though
  // 400 ms have now passed since opening.
  host.now += 100 * kMs;
  viewer_on_timer(*core, kInfoLoadingTimer);
  EXPECT_FALSE(has_item(*core, InfoItemKind::LoadingText));
}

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
  // Another page drops both the switched rows and the old content at once, before the new answer
  // has arrived.
  core->model().book.current = 2;
  viewer_update_info_panel(*core);
  EXPECT_TRUE(core->model().zoom.info_panel.forms.empty());
  EXPECT_FALSE(core->model().zoom.info_panel.content);
  // The first page's post is still in the count, so 2 means one new answer.
  wait_for_posts(2);
  viewer_on_info_ready(*core);
  EXPECT_EQ(shown_name(*core), "3.png");

  viewer_toggle_info_panel(*core);
  EXPECT_FALSE(core->model().overlay.info_open);
  EXPECT_FALSE(core->model().overlay.info_node.node);
  EXPECT_EQ(core->model().overlay.info_node.last.edge, 2);
}

TEST_F(InfoPanel, NoPagesNothingOpens) {
  auto core = viewer(0, false);
  viewer_toggle_info_panel(*core);
  EXPECT_FALSE(core->model().overlay.info_open);
  EXPECT_FALSE(core->model().workers.info_worker);
}

// 144 DPI scales by 1.5, so the 480 px panel is 320 units wide. With the edge at x = 1120, the
// splitter takes 1114 to 1125 and misses 1113 and 1126, a strip of 12 px or 8 units.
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
  EXPECT_FALSE(begin_info_width_drag(*core, edge - 40, below_band));
  ASSERT_TRUE(begin_info_width_drag(*core, edge, below_band));
  EXPECT_TRUE(cursor_on_info_splitter(*core));
  // Dragging left widens the panel. 1000 px would add about 667 units to 320, but the width stops
  // at 400, which is 600 px.
  move_info_width_drag(*core, edge - 1000);
  EXPECT_EQ(core->model().saved.info_width, 400.0f);
  EXPECT_EQ(info_panel_width(*core), 600u);
  EXPECT_TRUE(end_info_width_drag(*core));
  // The mouse is captured once when the drag begins and let go once when it ends; the refused
  // press before it captures nothing.
  EXPECT_EQ(host.captures, (std::vector<bool>{true, false}));
  EXPECT_EQ(read_state_info_width(core->model().saved.config.state_document.doc), 400.0f);
}

// The flag sets only camera_data; the "Camera" section is there either way. The three rows cover
// the path, alternative and plain forms.
InfoContent two_sections(bool camera) {
  InfoContent c;
  c.sections.push_back(InfoSection{{ExifInfoEntry{"a.jpg", InfoPath{}, "Name"},
                                    ExifInfoEntry{"3.3 MB", InfoAlternative{"3,500,000 bytes"}, "Size"}},
                                   "File"});
  c.sections.push_back(InfoSection{{ExifInfoEntry{"Velk", InfoPlain{}, "Make"}}, "Camera"});
  c.camera_data = camera;
  return c;
}

// Null content gives the loading layout. The layout holds just the pointer, so the caller's
// content must outlive it.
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
  // Counts every set_info_panel_node call below: the first build, the move, the rebuild, the
  // loading node and the removal make five.
  record.attach = [&](const InfoPanelNode*, bool) { ++attached; };
  set_info_panel_node(record, placed(&content, 680, 760));
  ASSERT_TRUE(record.node);
  EXPECT_EQ(record.builds, 1u);
  record.node->scroll_offset = 55;
  set_info_panel_node(record, placed(&content, 900, 760));  // wider window
  EXPECT_EQ(record.builds, 1u);
  EXPECT_EQ(record.moves, 1u);
  EXPECT_EQ(record.node->x, 900);
  set_info_panel_node(record, placed(&content, 900, 500));  // shorter
  EXPECT_EQ(record.builds, 2u);
  EXPECT_EQ(record.node->scroll_offset, 55);
  // Loading again starts at the top.
  set_info_panel_node(record, placed(nullptr, 900, 500));
  EXPECT_EQ(record.node->scroll_offset, 0);
  set_info_panel_node(record, InfoPanelLayout{});
  EXPECT_FALSE(record.node);
  EXPECT_EQ(attached, 5u);
}

// Numbering runs on across sections, so the "Camera" row is 2 and not 0. That row is InfoPlain and
// has no other form, hence no ToggleRowForm for it.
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

TEST(InfoPanelNode, NoCameraDataEndsWithTheRuleAndTheNote) {
  kit::set_ui_language(2);
  InfoContent content = two_sections(false);
  // A position brings the map button even without camera data, placed after the copy button.
  content.position = std::pair{37.5, 127.0};
  const InfoPanelNode node = build_info_panel(placed(&content, 0, 600));
  const size_t n = node.items.size();
  // The indexes below are unsigned, so n - 4 would wrap on a shorter list.
  ASSERT_GE(n, 4u);
  EXPECT_EQ(node.items[n - 4].kind, InfoItemKind::Rule);
  EXPECT_EQ(node.items[n - 3].kind, InfoItemKind::NoCameraNote);
  EXPECT_EQ(node.items[n - 3].text, "This image has no camera data (EXIF)");
  EXPECT_EQ(node.items[n - 2].kind, InfoItemKind::CopyAllButton);
  EXPECT_EQ(node.items[n - 1].kind, InfoItemKind::ShowMapButton);
}

TEST(InfoPanelNode, FormsSwitchRowsBeyondSixtyThree) {
  kit::set_ui_language(2);
  InfoContent content;
  // Keeps the rule and the no-camera note from following the rows, which the check on the
  // second-last item depends on.
  content.camera_data = true;
  content.sections.push_back(InfoSection{{}, "Many"});
  for (int i = 0; i < 66; ++i)
    content.sections[0].rows.push_back(
        ExifInfoEntry{"v" + std::to_string(i), InfoAlternative{"w" + std::to_string(i)}, "L"});
  content.sections[0].rows.push_back(ExifInfoEntry{"C:\\a\\b.png", InfoPath{}, "Location"});
  InfoPanelLayout layout = placed(&content, 0, 600);
  // Row numbers above 63 would not fit a 64-bit mask. Rows 63 and 65 are checked as well, to show
  // that switching 64 leaves its neighbours alone.
  layout.forms = {64, 66};
  const InfoPanelNode node = build_info_panel(layout);
  std::vector<const InfoPanelItem*> values;
  for (const auto& item : node.items)
    if (item.kind == InfoItemKind::LinkValue) values.push_back(&item);
  ASSERT_EQ(values.size(), 67u);
  EXPECT_EQ(values[63]->text, "v63");
  EXPECT_EQ(values[64]->text, "w64");
  EXPECT_EQ(values[65]->text, "v65");
  EXPECT_EQ(values[66]->max_lines, 0u) << "a path in its other form is whole";
  EXPECT_FALSE(values[66]->middle_shortened);
  layout.forms.clear();
  const InfoPanelNode plain = build_info_panel(layout);
  // With nothing switched, the path row's value stands just before the copy button.
  EXPECT_TRUE(plain.items[plain.items.size() - 2].middle_shortened);
}

// Full screen puts the panel at y = 0, where no band is left for a line to separate it from.
TEST_F(InfoPanel, HiddenTitleBandGivesNoTopLine) {
  auto core = viewer(1, false);
  core->model().frame.full_screen = true;
  viewer_toggle_info_panel(*core);
  ASSERT_TRUE(core->model().overlay.info_node.node);
  EXPECT_EQ(core->model().overlay.info_node.node->y, 0);
  EXPECT_FALSE(core->model().overlay.info_node.node->top_line);
}

}  // namespace
}  // namespace velk::app
