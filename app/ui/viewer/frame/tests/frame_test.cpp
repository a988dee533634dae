/*
 * Drives the viewer core against a recording host and checks what reaches the window: redraws,
 * timers, title bar paints, chooser positions and posted messages. Each case sets up a
 * ViewerModel, moves it into a ViewerCore, calls an entry point and then reads the host's counters
 * or the model. The tests for closing, restarting and view state also touch process-wide queues
 * and requests, which have to be emptied with the take calls before the next check.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/core/base/app_messages.h"
#include "app/core/book/archive_book.h"
#include "app/core/process/viewer_messages.h"
#include "app/core/store/stored_files.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/frame/frame.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"
#include "kit/core/os.h"

namespace velk::app {
namespace frame_test {

using testing::CountingRenderer;
using testing::numbered_pages;
using testing::RecordingHost;

// The value of WM_CLOSE on Windows, spelled out because the test builds without the platform
// header.
constexpr uint32_t kWmClose = 0x0010;

// The depth goes to 1, refresh_after_turn takes it to 2 and back, and the inner pair does the
// same. The first end returns it to 1, so nothing has been invalidated yet. Only the end that
// reaches 0 lets the gathered requests out, as one invalidation.
TEST(RedrawBatch, NestedBatchesInvalidateOnceAtTheOutermostEnd) {
  RecordingHost host;
  ViewerCore core(host, ViewerModel{});
  core.begin_refresh_batch();
  core.request_redraw();
  core.refresh_after_turn();  // a whole batch inside the open one
  core.begin_refresh_batch();
  core.request_redraw();
  core.end_refresh_batch();
  EXPECT_EQ(host.invalidations, 0);
  core.end_refresh_batch();
  EXPECT_EQ(host.invalidations, 1);
  core.end_refresh_batch();  // an unmatched end changes nothing
  EXPECT_EQ(host.invalidations, 1);
  EXPECT_EQ(core.model().frame.batch_depth, 0u);
}

// A suppressed request is dropped, not postponed: the flag is off again before the batch ends, and
// still nothing comes. The request after the batch shows that redrawing works as usual again.
TEST(RedrawBatch, ARequestWhileSuppressedNeverArrives) {
  RecordingHost host;
  ViewerCore core(host, ViewerModel{});
  core.begin_refresh_batch();
  core.model().frame.redraw_suppressed = true;
  core.request_redraw();
  core.model().frame.redraw_suppressed = false;
  core.end_refresh_batch();
  EXPECT_EQ(host.invalidations, 0);
  core.request_redraw();
  EXPECT_EQ(host.invalidations, 1);
}

// Each of the four cases runs with and without a batch, since both paths must reach the same
// decision about the timer.
TEST(RedrawBatch, TimerTenRunsOnlyWithoutARendererWhileSomethingAnimates) {
  struct Case {
    bool renderer, animating, armed;
  };
  const Case cases[] = {{false, true, true}, {false, false, false}, {true, true, false}, {true, false, false}};
  for (const Case& c : cases) {
    for (const bool batched : {false, true}) {
      RecordingHost host;
      ViewerModel m;
      if (c.renderer) m.workers.renderer = std::make_unique<CountingRenderer>();
      // A start time, even 0.0, is what makes the dimming count as animating.
      if (c.animating) m.frame.dim_start = 0.0;
      ViewerCore core(host, std::move(m));
      if (batched) core.begin_refresh_batch();
      core.request_redraw();
      if (batched) core.end_refresh_batch();
      EXPECT_EQ(host.timers.contains(kRedrawTimer), c.armed) << c.renderer << c.animating << batched;
    }
  }
}

TEST(Resize, AZeroSizeKeepsTheCachePlanAndAnimations) {
  RecordingHost host;
  ViewerModel m;
  m.book.pages = numbered_pages(8);
  m.book.current = 4;
  ViewerCore core(host, std::move(m));
  // With no client area no pages are wanted, yet the resize still invalidates once and must leave
  // redraw_suppressed off, or later requests would be lost.
  core.on_resize(0, 0);
  EXPECT_TRUE(core.page_cache().wanted_pages.empty()) << "a minimized window plans nothing";
  EXPECT_EQ(host.invalidations, 1);
  EXPECT_FALSE(core.model().frame.redraw_suppressed);
  core.on_resize(800, 600);
  // The first real size plans the cache again, and the current page, index 4, must be in it.
  EXPECT_TRUE(core.page_cache().wanted_pages.contains(core.pages()[4]));
  EXPECT_GE(host.title_bar_paints, 2);
}

TEST(Resize, TheOpenChooserStaysCentredOnThePageArea) {
  RecordingHost host;  // 1000 x 840 at 96 dpi: a 40-pixel band
  ViewerModel m;
  m.overlay.chooser_open = true;
  ViewerCore core(host, std::move(m));
  core.on_resize(1000, 840);
  core.on_move();
  ASSERT_EQ(host.chooser_points.size(), 2u);
  // The centre is x = 1000 / 2 = 500 and y = 40 + (840 - 40) / 2 = 440, since the band at the top
  // is not part of the page area. The resize and the move each place the chooser, which gives the
  // two points.
  EXPECT_EQ(host.chooser_points[0], (std::pair<int32_t, int32_t>{500, 440}));
  core.model().overlay.chooser_open = false;
  core.on_move();
  EXPECT_EQ(host.chooser_points.size(), 2u);
}

TEST(DpiChange, TheGapNoticeAndViewFollow) {
  RecordingHost host;
  ViewerModel m;
  m.saved.config.settings.page_gap = 10;
  m.overlay.notice = NoticeRecord{{"old"}, 0};
  ViewerCore core(host, std::move(m));
  // The host's dpi and the argument must agree, as they do when a real window changes monitor.
  host.window_dpi = 144;
  viewer_on_dpi_changed(core, 144);
  // The gap is scaled from 96 dpi: 10 * 144 / 96 = 15.
  EXPECT_FLOAT_EQ(core.model().frame.page_gap_px, 15.0f);
  EXPECT_FALSE(core.model().overlay.notice);
  EXPECT_GE(host.title_bar_paints, 1);
  EXPECT_GE(host.invalidations, 1);
}

// Closing takes two rounds while a file dialog is open. The first on_close closes the dialog at
// once and queues a task that only posts WM_CLOSE again. The second finds no dialog, and its task
// hides the window and quits.
TEST(Close, AnOpenFileDialogClosesFirstAndTheViewerAfterIt) {
  RecordingHost host;
  host.file_dialog_open = true;
  ViewerModel m;
  m.saved.config.config_dir = ::testing::TempDir() + "/velk-close-dialog";
  ViewerCore core(host, std::move(m));
  core.on_close();
  EXPECT_EQ(host.file_dialog_closes, 1);
  // take_all empties the shared queue, so the size check after the second on_close counts only the
  // new task.
  auto tasks = viewer_task_queue().take_all();
  ASSERT_EQ(tasks.size(), 1u);
  tasks.front()();
  EXPECT_EQ(host.posts, std::vector<uint32_t>{kWmClose}) << "the viewer's close comes again";
  EXPECT_FALSE(host.hidden);
  EXPECT_EQ(host.quits, 0);
  host.file_dialog_open = false;
  core.on_close();
  tasks = viewer_task_queue().take_all();
  ASSERT_EQ(tasks.size(), 1u);
  tasks.front()();
  EXPECT_TRUE(host.hidden);
  EXPECT_EQ(host.quits, 1);
}

TEST(Close, TheCloseTaskRunsBehindEarlierTasks) {
  RecordingHost host;
  ViewerModel m;
  m.saved.config.config_dir = ::testing::TempDir() + "/velk-close-order";
  ViewerCore core(host, std::move(m));
  bool earlier_ran_first = false;
  // The earlier task notes whether the window was still visible when it ran, which proves the
  // order and not just that both tasks ran.
  viewer_task_queue().push([&] { earlier_ran_first = !host.hidden; });
  core.on_close();
  for (auto& t : viewer_task_queue().take_all()) t();
  EXPECT_TRUE(earlier_ran_first);
  EXPECT_TRUE(host.hidden);
}

// A page inside a nested archive restarts with the outer file, because the inner path,
// /books/outer.zip/inner.cbz, is not a file on disk. Pages held in memory and an empty book give
// no path, but a restart request is still made and the close still posted.
TEST(Restart, ThePathIsTheFileOrTheOutermostArchiveAndNoneWithoutABook) {
  auto nested = std::make_shared<ArchiveBook>();
  nested->path = "/books/outer.zip/inner.cbz";
  nested->outer_archive = "/books/outer.zip";
  auto plain = std::make_shared<ArchiveBook>();
  plain->path = "/books/plain.cbz";
  auto memory = std::make_shared<MemoryPage>();
  struct Case {
    std::vector<PageSource> pages;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{FilePage{"/books/a.png"}}, "/books/a.png"},
      {{ArchivePage{nested, 0}}, "/books/outer.zip"},
      {{ArchivePage{plain, 0}}, "/books/plain.cbz"},
      {{MemorySource{memory}}, std::nullopt},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    ViewerModel m;
    m.book.pages = c.pages;
    ViewerCore core(host, std::move(m));
    request_restart(core);
    // The request is kept outside the core, so each round takes it out before the next one makes
    // its own.
    const std::optional<RestartRequest> taken = take_restart_request();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->page, c.path);
    EXPECT_EQ(host.posts, std::vector<uint32_t>{kWmClose});
  }
}

// The two systems differ only in the drive lookup: one finds no root, the other a folder whose
// recycle bin is empty. That separates the missing drive from the missing entry, and each has its
// own text.
TEST(RecycleUndo, OutcomesMapToTheirTexts) {
  // The process id keeps runs at the same time out of each other's folder.
  const std::string root = ::testing::TempDir() + "/velk-recycle-" + std::to_string(::getpid());
  ASSERT_TRUE(os::create_folders(root + "/$Recycle.Bin"));
  RecycleBinSystem no_drive{[](std::string_view) { return std::optional<std::string>(); },
                            [] { return std::optional<std::string>("S-1"); }};
  RecycleBinSystem empty_bin{[&](std::string_view) { return std::optional<std::string>(root); },
                             [] { return std::optional<std::string>("S-1"); }};
  const RecycleUndo missing = recycle_entry_for("C:\\a.jpg", no_drive);
  EXPECT_FALSE(missing.restored);
  EXPECT_EQ(missing.error, std::string(app_msg_text(AppMsg::RecycleDriveMissing)));
  const RecycleUndo absent = recycle_entry_for("C:\\a.jpg", empty_bin);
  EXPECT_FALSE(absent.restored);
  EXPECT_EQ(absent.error, std::string(app_msg_text(AppMsg::RecycleNotFoundRecycleBin)));
  (void)std::system(("rm -rf '" + root + "'").c_str());
}

TEST(WindowFrame, ADraggedWindowSnapsToItsMonitorsEdgesWithTheSettingOn) {
  // Work areas: 1280 x 760 on the left, 1920 x 1040 beside it. The window
  // is 800 x 600; the tolerance is dpi / 6 (16 px at 96 dpi, 24 at 144).
  const kit::ScreenRect left{0, 0, 1280, 760}, right{1280, 0, 3200, 1040};
  struct Case {
    const char* what;
    bool snap;
    std::vector<kit::ScreenRect> monitors;
    uint32_t dpi;
    kit::ScreenRect proposed;
    kit::ScreenRect want;
  };
  // The window is moved, not resized, so both sides shift together. In the second case the right
  // edge is 10 px short of 1280 and the top 9 px below 0; both are within 16, so the window moves
  // 10 right and 9 up. A gap of 17 px is left alone at 96 dpi, while 20 px snaps at 144, where the
  // limit is 24.
  const Case cases[] = {
      {"past the left edge", true, {left}, 96, {-12, 100, 788, 700}, {0, 100, 800, 700}},
      {"near the top and the right", true, {left}, 96, {470, 9, 1270, 609}, {480, 0, 1280, 600}},
      {"near the bottom", true, {left}, 96, {200, 170, 1000, 770}, {200, 160, 1000, 760}},
      {"just past the tolerance", true, {left}, 96, {17, 100, 817, 700}, {17, 100, 817, 700}},
      {"the tolerance at 144 dpi", true, {left}, 144, {-20, 100, 780, 700}, {0, 100, 800, 700}},
      // Mostly on the second monitor: its left edge at x = 1280 is the one
      // the window's left snaps to, its own bottom at 1040.
      {"two monitors: the second's inner edge", true, {left, right}, 96, {1290, 430, 2090, 1030},
       {1280, 440, 2080, 1040}},
      {"two monitors: the first's right edge", true, {left, right}, 96, {474, 300, 1274, 900},
       {480, 300, 1280, 900}},
      {"the setting off", false, {left}, 96, {-12, 100, 788, 700}, {-12, 100, 788, 700}},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    host.monitors = c.monitors;
    host.window_dpi = c.dpi;
    ViewerModel m;
    m.saved.config.settings.snap_edges = c.snap ? 1 : 0;
    ViewerCore core(host, std::move(m));
    kit::ScreenRect rect = c.proposed;
    // The return value follows the setting, not the movement: the case just past the tolerance
    // returns true with its rectangle unchanged.
    EXPECT_EQ(viewer_on_moving(core, rect), c.snap) << c.what;
    EXPECT_EQ(rect, c.want) << c.what;
  }
}

TEST(WindowFrame, ADisplayChangeReadsTheDisplayAgainAndAMoveReadsItWithItsCache) {
  RecordingHost host;
  ViewerCore core(host, ViewerModel{});
  // A decoded page is put in the cache so that the display change has something to decode again.
  core.page_cache().decoded_pages[FilePage{"/b/1.png"}] = testing::solid_page(4, 4);
  EXPECT_FALSE(viewer_on_frame_message(core, kWmClose));
  ASSERT_TRUE(viewer_on_frame_message(core, kWmDisplayChange));
  EXPECT_EQ(host.switches, std::vector<std::string>{"forget-display"}) << "the detection and profile forgotten";
  EXPECT_EQ(host.display_reads.size(), 1u);
  // The display the pages were decoded for changes: HDR on, a profile.
  host.display.hdr = HdrState{true, 2.0f, 4.0f};
  host.display.profile = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2});
  // Taken after the first display change, so that only the switch to HDR and the new profile is
  // counted.
  const uint64_t generation = core.page_cache().load_generation;
  ASSERT_TRUE(viewer_on_frame_message(core, kWmDisplayChange));
  EXPECT_EQ(host.display_reads.size(), 2u);
  EXPECT_EQ(core.page_cache().load_generation, generation + 1) << "the pages decode again for the new display";
  EXPECT_TRUE(core.model().book.display.on);
  // A move reads the display again without forgetting its cache.
  ASSERT_TRUE(viewer_on_frame_message(core, kWmMove));
  EXPECT_EQ(host.display_reads.size(), 3u);
  // The two entries come from the two display changes; the move adds a read but no third entry.
  EXPECT_EQ(std::count(host.switches.begin(), host.switches.end(), "forget-display"), 2);
  EXPECT_EQ(core.page_cache().load_generation, generation + 1) << "the same display: nothing decodes again";
}

}  // namespace frame_test
}  // namespace velk::app
