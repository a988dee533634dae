/*
 * Drives a ViewerCore through messages, timers, paints and direct calls, with a recording host in
 * place of the window and a counting renderer in place of the GPU. Most tests build a model, hand
 * it to the core, send one event and compare the model with what the host recorded. Time moves
 * only where a test advances the host's clock. The hand-off slot, the task queue and the recent
 * log lines live outside the core, so tests that use them clear or empty them.
 */
#include <gtest/gtest.h>

#include "app/core/base/app_log.h"
#include "app/core/base/app_messages.h"
#include "app/core/book/turning.h"
#include "app/core/process/run_markers.h"
#include "app/core/process/viewer_messages.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/frame/routes.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"
#include "kit/core/jsonc.h"

namespace velk::app {
namespace core_test {

using testing::CountingRenderer;
using testing::numbered_pages;
using testing::RecordingHost;
using testing::solid_page;

// Gives the model a results channel of its own, so a test can send page results without a loader
// thread. Everything else keeps its default, including load generation 0.
ViewerModel book_model(size_t pages) {
  ViewerModel m;
  m.book.pages = numbered_pages(pages);
  m.workers.loader_results = std::make_shared<Channel<LoaderResult>>();
  return m;
}

// A successful read of one page, without a colour transform. The generation has to equal the
// cache's load generation for the result to be kept. The default 40 by 60 is an upright page,
// which can share a spread.
LoaderResult decoded(const PageSource& page, uint64_t generation, uint32_t w = 40, uint32_t h = 60) {
  LoaderResult r;
  r.job.source = page;
  r.job.generation = generation;
  r.outcome = DecodedPage{solid_page(w, h), nullptr};
  r.format = 1;
  return r;
}

// All ten results are in the channel before the first message, which takes them all. The other
// nine messages each still count as a drain, which makes 10, but they find the channel empty and
// must not cause a repaint.
TEST(ViewerCore, TenResultsBeforeTheUiRunsAreDrainedByTheFirstMessage) {
  RecordingHost host;
  ViewerCore core(host, book_model(10));
  // The pages are marked as wanted by hand because no page turn has planned the cache; unwanted
  // results would be dropped.
  for (const PageSource& p : core.pages()) core.page_cache().wanted_pages.insert(p);
  for (const PageSource& p : core.pages()) core.model().workers.loader_results->send(decoded(p, 0));

  EXPECT_TRUE(viewer_on_app_message(core, kMsgLoaderResult, 0, 0));
  EXPECT_EQ(core.page_cache().decoded_pages.size(), 10u);
  EXPECT_FALSE(core.model().workers.loader_results->try_receive());
  const int after_first = host.invalidations;
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(viewer_on_app_message(core, kMsgLoaderResult, 0, 0));
  EXPECT_EQ(core.decoded_drains(), 10u);
  EXPECT_EQ(host.invalidations, after_first) << "empty drains repaint nothing";
}

// One result fails on its generation (4 against 5), one on not being wanted, and only the second
// page passes both checks. The dropped stale result must still clear its in-flight entry, or the
// page would count as being read for ever.
TEST(ViewerCore, ResultsOfAnOldGenerationOrUnwantedPagesAreDropped) {
  RecordingHost host;
  ViewerCore core(host, book_model(3));
  PageCache& cache = core.page_cache();
  cache.load_generation = 5;
  cache.wanted_pages.insert(core.pages()[0]);
  cache.wanted_pages.insert(core.pages()[1]);
  cache.pages_in_flight.insert(core.pages()[0]);
  auto& ch = *core.model().workers.loader_results;
  ch.send(decoded(core.pages()[0], 4));  // stale
  ch.send(decoded(core.pages()[1], 5));
  ch.send(decoded(core.pages()[2], 5));  // not wanted
  core.on_decoded();
  EXPECT_FALSE(cache.decoded_pages.contains(core.pages()[0]));
  EXPECT_TRUE(cache.decoded_pages.contains(core.pages()[1]));
  EXPECT_FALSE(cache.decoded_pages.contains(core.pages()[2]));
  EXPECT_FALSE(cache.pages_in_flight.contains(core.pages()[0])) << "a stale result still ends its job";
  EXPECT_EQ(cache.known_page_sizes.at(core.pages()[1]), (PageSize{40, 60}));
}

// Plays a window that refuses each posted message.
bool refuse_post(uintptr_t, uint32_t) { return false; }

// The notifier reports success although the post was refused, because the result is already in the
// channel. A flag remembers the failed post, and the next common tail drains the channel once; the
// second tail finds the flag taken and the count stays 1.
TEST(ViewerCore, AResultWhosePostFailedIsDrainedAtTheNextMessage) {
  RecordingHost host;
  ViewerCore core(host, book_model(2));
  core.page_cache().wanted_pages.insert(core.pages()[1]);
  UiNotifier<LoaderResult> notifier{core.model().workers.loader_results, 1, kMsgLoaderResult, refuse_post};
  ASSERT_TRUE(notifier.notify(decoded(core.pages()[1], 0)));
  EXPECT_FALSE(core.page_cache().decoded_pages.contains(core.pages()[1]));

  // Any message's common tail; here a timer that is not the viewer's.
  EXPECT_FALSE(viewer_on_timer(core, 7));
  core.common_tail();
  EXPECT_TRUE(core.page_cache().decoded_pages.contains(core.pages()[1]));
  core.common_tail();
  EXPECT_EQ(core.decoded_drains(), 1u) << "the flag is taken once";
}

// With no viewer to take them, requests wait in a slot that holds one, so the second replaces the
// first. A new core opens the waiting one in its common tail. Once a viewer accepts a request
// directly, the slot is not used.
TEST(ViewerCore, HandOffsBeforeTheViewerKeepTheLaterAndOneWhileBusyArrivesAfter) {
  // The slot is shared by the whole process, so a request left by another test would change the
  // result.
  pending_handoff_slot().reset();
  const auto absent = [](HandoffRequest&) { return false; };
  EXPECT_FALSE(route_handoff(HandoffRequest{std::nullopt, {"/a.cbz"}, std::nullopt}, absent));
  EXPECT_FALSE(route_handoff(HandoffRequest{std::nullopt, {"/b.cbz"}, std::nullopt}, absent));
  ASSERT_TRUE(pending_handoff_slot());
  EXPECT_EQ(pending_handoff_slot()->paths, std::vector<std::string>{"/b.cbz"});

  RecordingHost host;
  ViewerCore core(host, ViewerModel{});
  core.common_tail();
  EXPECT_FALSE(pending_handoff_slot()) << "the common tail takes it";
  ASSERT_TRUE(core.model().overlay.notice) << "the missing path was tried";
  EXPECT_NE(core.model().overlay.notice->lines.back().find("b.cbz"), std::string::npos) << "under the failure line";

  int delivered = 0;
  EXPECT_TRUE(route_handoff(HandoffRequest{std::nullopt, {"/c.cbz"}, std::nullopt}, [&](HandoffRequest&) {
    ++delivered;
    return true;
  }));
  EXPECT_EQ(delivered, 1);
  EXPECT_FALSE(pending_handoff_slot());
}

// Follows one invalidation counter through the three states. The plain refresh makes it 1,
// suppression and an open batch leave it at 1, and the refresh after the batch makes it 2. Only
// the batch remembers that a redraw is due.
TEST(ViewerCore, ARefreshBatchInvalidatesOnceAndSuppressionNotAtAll) {
  RecordingHost host;
  ViewerCore core(host, book_model(0));
  core.refresh_after_turn();
  EXPECT_EQ(host.invalidations, 1);
  core.model().frame.redraw_suppressed = true;
  core.request_redraw();
  core.refresh_after_turn();
  EXPECT_EQ(host.invalidations, 1);
  core.model().frame.redraw_suppressed = false;
  core.model().frame.batch_depth = 1;
  core.request_redraw();
  EXPECT_EQ(host.invalidations, 1);
  EXPECT_TRUE(core.model().frame.redraw_pending);
  core.model().frame.batch_depth = 0;
  core.refresh_after_turn();
  EXPECT_EQ(host.invalidations, 2);
  EXPECT_FALSE(host.timers.contains(kRedrawTimer)) << "nothing animates";
  // A set start time is enough to count as an animation. With no renderer in the model, the redraw
  // request then also arms the timer.
  core.model().frame.zone_hint.start = 0.0;
  core.request_redraw();
  EXPECT_EQ(host.timers.at(kRedrawTimer), 16u) << "GDI animations run on timer 10";
}

// Turning forward must do more than move the index: the new page has to be wanted and work queued
// for the loader. Turning back twice from page index 1 reaches 0 and stays there, and the title
// names 1.png because file names count from 1.
TEST(ViewerCore, TurningAPageRePlansTheCacheAndShowsTheNewSpread) {
  RecordingHost host;
  ViewerCore core(host, book_model(6));
  turn_page(core, 1);
  EXPECT_EQ(core.current_page(), 1u);
  EXPECT_TRUE(core.page_cache().wanted_pages.contains(core.pages()[1]));
  EXPECT_GE(core.page_cache().loader_queue->queued(), 1u);
  turn_page(core, -1);
  turn_page(core, -1);
  EXPECT_EQ(core.current_page(), 0u) << "the first spread stays";
  EXPECT_NE(host.title.find("1.png"), std::string::npos) << host.title;
}

TEST(ViewerCore, TwoPagesRightToLeftPairAndAWidePageStandsAlone) {
  RecordingHost host;
  ViewerModel m = book_model(5);
  // Layout 1 without a cover, so the first page is paired at once instead of standing alone.
  m.book.view = {1, false};
  ViewerCore core(host, std::move(m));
  // The end is exclusive: 2 means page indexes 0 and 1 are shown.
  EXPECT_EQ(core.visible_page_range().end, 2u);
  // Only the second page's size changes, yet the first page's spread shrinks to one, because a
  // page wider than it is high takes no partner.
  core.page_cache().known_page_sizes[core.pages()[1]] = {300, 100};  // wide
  EXPECT_EQ(core.visible_page_range().end, 1u);
}

// A spread appears as a whole. After the first result nothing is shown and the slow-read timer is
// on; the second page's failure completes the spread. One image is then shown, and the reason for
// the other is kept as problem lines.
TEST(ViewerCore, ASpreadIsShownOnceAllItsPagesAreReadOrFailed) {
  RecordingHost host;
  ViewerModel m = book_model(4);
  m.book.view = {0, false};
  ViewerCore core(host, std::move(m));
  PageCache& cache = core.page_cache();
  cache.wanted_pages.insert(core.pages()[0]);
  cache.wanted_pages.insert(core.pages()[1]);
  auto& ch = *core.model().workers.loader_results;
  ch.send(decoded(core.pages()[0], 0));
  core.on_decoded();
  EXPECT_TRUE(core.model().book.shown_images.empty()) << "page 2 of the spread is still being read";
  EXPECT_TRUE(core.slow_read_timer_flag());
  LoaderResult failed;
  failed.job.source = core.pages()[1];
  // Text in place of a decoded page is how a result reports a failed read.
  failed.outcome = std::string("The file is damaged.");
  ch.send(std::move(failed));
  core.on_decoded();
  ASSERT_EQ(core.model().book.shown_images.size(), 1u) << "a failed page contributes no image";
  EXPECT_TRUE(core.model().book.shown_images[0]);
  EXPECT_TRUE(core.model().overlay.problem_lines) << "the lines over the page say why";
}

// The stored width is held between 280 and 400, so 250 becomes 280 and 500 becomes 400. A value of
// the wrong type is treated like a missing one and gives the default of 320.
TEST(ViewerCore, StateReadsAtCreation) {
  struct Case {
    const char* json;
    float info_width;
  };
  const Case cases[] = {{R"({"info_width": 250})", 280}, {R"({"info_width": 500})", 400},
                        {R"({"info_width": "x"})", 320}, {R"({})", 320}};
  for (const Case& c : cases) {
    auto doc = kit::jsonc_parse(c.json);
    ASSERT_TRUE(doc);
    EXPECT_EQ(read_state_info_width(*doc), c.info_width) << c.json;
  }
  EXPECT_EQ(title_band_px(96, false, true), 0) << "hover title bar: no band";
  EXPECT_EQ(title_band_px(144, false, false), 60);
  EXPECT_EQ(title_band_px(144, true, false), 0);
}

// Each of the three paints is marked as a new render state, yet the registration, the text warm-up
// and the quit happen once. The bench record is consumed by the first frame, which is what keeps
// later frames from writing or quitting again.
TEST(ViewerCore, FirstFrameWorkRunsOnceAndABenchRunQuitsAfterIt) {
  RecordingHost host;
  ViewerCore core(host, book_model(1));
  auto renderer = std::make_unique<CountingRenderer>();
  // The model takes over the renderer below, so this reference is valid only while the core keeps
  // it.
  CountingRenderer& r = *renderer;
  core.model().workers.renderer = std::move(renderer);
  core.model().saved.startup_bench = BenchRecord{{}, ::testing::TempDir() + "/bench.tsv"};
  for (int frame = 0; frame < 3; ++frame) {
    core.model().frame.new_render_state = true;
    viewer_paint(core);
  }
  EXPECT_EQ(r.frames, 3);
  EXPECT_EQ(host.switches, std::vector<std::string>{"register"}) << "single_window is on by default";
  EXPECT_TRUE(core.model().saved.delegate.registered);
  EXPECT_EQ(host.warmups, 1);
  EXPECT_EQ(host.quits, 1);
  EXPECT_FALSE(core.model().saved.startup_bench);
  auto text = os::read_file(::testing::TempDir() + "/bench.tsv");
  ASSERT_TRUE(text);
  // Twelve characters cover the eleven of the label and the tab after it; the measured value
  // varies and is not compared.
  EXPECT_EQ(std::string(text->begin(), text->begin() + 12), "gpu-present\t");
}

// The first frame brings the registration in line with the setting and calls the host only when
// the two differ. Of the four combinations, the two that already agree make no call.
TEST(ViewerCore, TheFirstFrameLeavesTheClassObjectRegisteredOnlyWithSingleWindowOn) {
  struct Case {
    bool single_window;
    bool registered_before;
    std::vector<std::string> calls;
    bool registered_after;
  };
  const Case cases[] = {
      {true, false, {"register"}, true},
      {true, true, {}, true},
      {false, false, {}, false},
      {false, true, {"revoke:5"}, false},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    ViewerModel m = book_model(1);
    m.saved.config.settings.single_window = c.single_window ? 1 : 0;
    // The 5 is the registration's number; it comes back in the expected "revoke:5", which shows
    // that the stored one is revoked.
    if (c.registered_before) m.saved.delegate = {true, 5};
    ViewerCore core(host, std::move(m));
    core.model().workers.renderer = std::make_unique<CountingRenderer>();
    core.model().frame.new_render_state = true;
    viewer_paint(core);
    EXPECT_EQ(host.switches, c.calls) << c.single_window << c.registered_before;
    EXPECT_EQ(core.model().saved.delegate.registered, c.registered_after) << c.single_window << c.registered_before;
  }
}

// Not only the device-lost codes count. 0x80004005, the general failure code, is not one of them,
// but it too must drop the renderer and ask for a repaint, or the window would keep its old
// content.
TEST(ViewerCore, AFrameThatFailsGoesToGdiWhateverTheCode) {
  for (const int32_t code : {kDeviceRemoved, int32_t(0x80004005u)}) {
    RecordingHost host;
    ViewerCore core(host, book_model(1));
    auto renderer = std::make_unique<CountingRenderer>();
    renderer->frame_result = code;
    core.model().workers.renderer = std::move(renderer);
    viewer_paint(core);
    EXPECT_FALSE(core.model().workers.renderer) << std::hex << code;
    EXPECT_GE(host.invalidations, 1) << "GDI paints the next frame";
  }
}

// Recovery does nothing for a healthy renderer and works once for a lost one: the renderer and the
// swap chain watch go, and one restart is asked for. A further call finds no renderer, so the
// restart count stays 1.
TEST(ViewerCore, ALostRendererIsDroppedLoggedAndANewDeviceAskedFor) {
  RecordingHost host;
  ViewerCore core(host, book_model(1));
  auto renderer = std::make_unique<CountingRenderer>();
  CountingRenderer& r = *renderer;
  core.model().workers.renderer = std::move(renderer);
  core.model().workers.swap_chain_watch = std::pair<uint64_t, uint64_t>{1, host.now};
  recover_lost_device(core);
  EXPECT_TRUE(core.model().workers.renderer) << "a healthy renderer stays";
  EXPECT_EQ(host.restarts, 0);
  r.is_lost = true;
  clear_recent_log_lines();
  // Destroys the renderer, so the reference r must not be used after this call.
  recover_lost_device(core);
  EXPECT_FALSE(core.model().workers.renderer);
  EXPECT_FALSE(core.model().workers.swap_chain_watch);
  EXPECT_EQ(host.restarts, 1);
  const auto lines = recent_log_lines();
  ASSERT_EQ(lines.size(), 1u);
  // The words in brackets are the renderer's removal text, here the default for a device without a
  // removal reason.
  EXPECT_EQ(lines[0].text, "The graphics device was lost (not removed); making a new one");
  recover_lost_device(core);
  EXPECT_EQ(host.restarts, 1) << "nothing left to recover";
}

// The watch holds the present count it waits for and the time it began. While the count is short,
// nothing is filled at 0 ms or at 999 ms; at 1001 ms the watch gives up, fills the background and
// repaints the page over it. When the count is reached, the fill comes at once, without any wait.
TEST(ViewerCore, TheSwapChainWatchGivesUpAfterASecondAndRepaintsOverItsFill) {
  RecordingHost host;
  ViewerCore core(host, book_model(1));
  auto renderer = std::make_unique<CountingRenderer>();
  CountingRenderer& r = *renderer;
  core.model().workers.renderer = std::move(renderer);
  core.model().workers.swap_chain_watch = std::pair<uint64_t, uint64_t>{1, host.now};
  r.presents = 0;
  viewer_on_timer(core, kSwapChainWatchTimer);
  EXPECT_EQ(host.background_fills, 0) << "the count stays short, 0 ms passed";
  host.now += 999'000'000;
  viewer_on_timer(core, kSwapChainWatchTimer);
  EXPECT_EQ(host.background_fills, 0);
  host.now += 2'000'000;
  const int before = host.invalidations;
  viewer_on_timer(core, kSwapChainWatchTimer);
  EXPECT_EQ(host.background_fills, 1);
  EXPECT_EQ(host.invalidations, before + 1);
  EXPECT_FALSE(core.model().workers.swap_chain_watch);

  core.model().workers.swap_chain_watch = std::pair<uint64_t, uint64_t>{2, host.now};
  r.presents = 2;
  viewer_on_timer(core, kSwapChainWatchTimer);
  EXPECT_EQ(host.background_fills, 2) << "the present was counted";
}

// A fill that cannot be ordered after the frame's present may cover it for
// good (Wine flushes GDI to the screen after a later present).
TEST(ViewerCore, ASwapChainWithoutAPresentCountIsNeverFilledOver) {
  RecordingHost host;
  ViewerCore core(host, book_model(1));
  auto renderer = std::make_unique<CountingRenderer>();
  CountingRenderer& r = *renderer;
  core.model().workers.renderer = std::move(renderer);
  core.model().workers.swap_chain_watch = std::pair<uint64_t, uint64_t>{1, host.now};
  // Entered by hand so that the test can see the timer being removed.
  host.timers[kSwapChainWatchTimer] = 8;
  // None means the count cannot be read, which differs from the 0 above, a count that is merely
  // short. No fill may follow even after two seconds, and the watch and its timer must both end.
  r.presents.reset();
  viewer_on_timer(core, kSwapChainWatchTimer);
  host.now += 2'000'000'000;
  viewer_on_timer(core, kSwapChainWatchTimer);
  EXPECT_EQ(host.background_fills, 0);
  EXPECT_FALSE(core.model().workers.swap_chain_watch);
  EXPECT_FALSE(host.timers.contains(kSwapChainWatchTimer));
}

// Between the two ticks the test only adds a renderer. Without one the timer has to go on, since
// it is what moves the flash; with one the tick ends the timer.
TEST(ViewerCore, TheRedrawTickStopsOnTheGpuPathAndWhenNothingAnimates) {
  RecordingHost host;
  ViewerCore core(host, book_model(1));
  core.model().frame.zone_hint.start = 0.0;
  viewer_on_timer(core, kRedrawTimer);
  EXPECT_TRUE(host.killed.empty());
  core.model().workers.renderer = std::make_unique<CountingRenderer>();
  viewer_on_timer(core, kRedrawTimer);
  EXPECT_EQ(host.killed, std::vector<uint32_t>{kRedrawTimer});
}

// The device can become ready more than once, for instance after a loss. A second message must
// keep the same probe channel, since replacing it would lose sizes still on their way. When each
// page's size is known, no probe is made.
TEST(ViewerCore, TheDeviceReadyMessageStartsTheSizeProbeOnlyWhenNoneRuns) {
  RecordingHost host;
  ViewerCore core(host, book_model(3));
  Workers& w = core.model().workers;
  ASSERT_FALSE(w.prefetch);
  EXPECT_TRUE(viewer_on_app_message(core, kMsgDeviceReady, 0, 0));
  ASSERT_TRUE(w.prefetch) << "three pages of unknown size";
  const auto running = w.prefetch;
  viewer_on_app_message(core, kMsgDeviceReady, 0, 0);
  EXPECT_EQ(w.prefetch, running) << "a running probe is kept, not restarted";

  RecordingHost known_host;
  ViewerCore known(known_host, book_model(2));
  for (const PageSource& p : known.pages()) known.page_cache().known_page_sizes[p] = {10, 10};
  viewer_on_app_message(known, kMsgDeviceReady, 0, 0);
  EXPECT_FALSE(known.model().workers.prefetch) << "every size known: nothing to probe";
}

// A marker file left in the log folder stands for a run that did not end properly. The notice
// waits for the device-ready message, and reporting the run deletes its marker. A second
// device-ready message must not replace whatever notice is up by then.
TEST(ViewerCore, TheScanForBadlyEndedRunsIsShownOnceTheDeviceIsReady) {
  // The process number in the name keeps test runs at the same time out of each other's folder.
  const std::string dir = ::testing::TempDir() + "/velk-dead-runs-" + std::to_string(os::process_id());
  ASSERT_TRUE(os::create_folders(dir));
  const std::string started = "2024-05-01 10:00:00.000";
  ASSERT_TRUE(os::write_file(dir + "/velkview-4000000000.running", {reinterpret_cast<const uint8_t*>(started.data()),
                                                                   started.size()}));
  start_log_thread(dir);
  RecordingHost host;
  ViewerCore core(host, book_model(1));
  EXPECT_FALSE(core.model().overlay.notice) << "nothing before the device";
  viewer_on_app_message(core, kMsgDeviceReady, 0, 0);
  ASSERT_TRUE(core.model().overlay.notice);
  EXPECT_EQ(core.model().overlay.notice->lines.front(), std::string(app_msg_text(AppMsg::NoticeLastRunEnded)));
  EXPECT_FALSE(os::path_info(dir + "/velkview-4000000000.running")) << "the dead run's marker is gone";
  core.set_notice({"later"}, 0);
  viewer_on_app_message(core, kMsgDeviceReady, 0, 0);
  EXPECT_EQ(core.model().overlay.notice->lines, std::vector<std::string>{"later"}) << "a new device shows nothing again";
  remove_run_marker();
  (void)std::system(("rm -rf '" + dir + "'").c_str());
}

// The first size sent for a page wins. Page index 0 stays at 100 by 200 although the probe reports
// 900 by 100, and nothing is repainted. The size of the second page is new, so it is stored,
// shortens the spread and starts the planning of the cache.
TEST(ViewerCore, NewPageSizesForKnownPagesChangeNothing) {
  RecordingHost host;
  ViewerModel m = book_model(4);
  m.book.view = {0, false};
  m.workers.prefetch = std::make_shared<Channel<std::pair<PageSource, PageSize>>>();
  ViewerCore core(host, std::move(m));
  auto& ch = *core.model().workers.prefetch;
  core.page_cache().known_page_sizes[core.pages()[0]] = {100, 200};
  ch.send({core.pages()[0], {900, 100}});
  viewer_on_app_message(core, kMsgPageSizes, 0, 0);
  EXPECT_EQ(core.page_cache().known_page_sizes.at(core.pages()[0]), (PageSize{100, 200}));
  EXPECT_EQ(host.invalidations, 0);

  // A wide second page now stands alone: the current spread changes and the
  // cache is planned for it.
  ch.send({core.pages()[1], {900, 100}});
  viewer_on_app_message(core, kMsgPageSizes, 0, 0);
  EXPECT_EQ(core.visible_page_range().end, 1u);
  EXPECT_TRUE(core.page_cache().wanted_pages.contains(core.pages()[0]));
  EXPECT_GE(core.page_cache().loader_queue->queued(), 1u);
}

// The size is stored in both rounds; only the new layout of the strip waits. During a glide a
// pending flag is set and nothing is repainted, because a new layout would shift the strip under
// the movement.
TEST(ViewerCore, NewStripSizesDuringAGlideWaitForItsEnd) {
  for (const bool gliding : {true, false}) {
    RecordingHost host;
    ViewerModel m = book_model(4);
    m.book.view = {kLayoutWebtoon, false};
    m.workers.prefetch = std::make_shared<Channel<std::pair<PageSource, PageSize>>>();
    ViewerCore core(host, std::move(m));
    core.model().flow.strip_moving = gliding;
    const int before = host.invalidations;
    core.model().workers.prefetch->send({core.pages()[2], {800, 2400}});
    viewer_on_app_message(core, kMsgPageSizes, 0, 0);
    EXPECT_TRUE(core.page_cache().known_page_sizes.contains(core.pages()[2]));
    EXPECT_EQ(core.model().flow.strip_refresh_pending, gliding) << gliding;
    if (gliding)
      EXPECT_EQ(host.invalidations, before) << "the strip stays where the glide has it";
    else
      EXPECT_GT(host.invalidations, before) << "the strip is laid out again with the size";
  }
}

// The book is looked up by the key of its first page and the page by its file name, so 4.png gives
// index 3. A finished book, a name no longer in the book, an empty page list and an empty history
// each give no position.
TEST(ViewerCore, TheResumePositionIsTheRememberedPageOfAnUnfinishedBook) {
  const std::vector<PageSource> pages = numbered_pages(5);
  HistoryMap history;
  const std::string key = book_key(pages.front());
  history[key] = HistoryEntry{key, "4.png", false, 1, "/book"};
  EXPECT_EQ(viewer_resume_position(pages, history), 3u);
  history[key].finished = true;
  EXPECT_EQ(viewer_resume_position(pages, history), std::nullopt);
  history[key] = HistoryEntry{key, "gone.png", false, 1, "/book"};
  EXPECT_EQ(viewer_resume_position(pages, history), std::nullopt);
  EXPECT_EQ(viewer_resume_position({}, history), std::nullopt);
  EXPECT_EQ(viewer_resume_position(numbered_pages(2), HistoryMap{}), std::nullopt);
}

// The placement is saved only with the window fit set to "never" and outside full screen. The zoom
// lock is written whether or not the placement is, and a broken state file stops both, so that its
// content is not overwritten.
TEST(ViewerCore, ClosingWritesThePlacementOnlyWhenTheWindowIsNotFittedAndTheZoomLock) {
  struct Case {
    uint8_t fit_window;  // 0 "open", 1 "always", 2 "never"
    bool full_screen;
    bool lock;
    bool broken;
    bool window_written;
    const char* zoom_lock;  // the member's text after the close
  };
  const Case cases[] = {
      {2, false, false, false, true, "false"}, {0, false, false, false, false, "false"},
      {1, false, false, false, false, "false"}, {2, true, false, false, false, "false"},
      {2, false, true, false, true, "2.5"},    {2, false, false, true, false, nullptr},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    host.placement = WindowPlacement{10, 20, 800, 600, true};
    ViewerModel m;
    m.saved.config.settings.fit_window = c.fit_window;
    m.frame.full_screen = c.full_screen;
    m.saved.config.state_document.broken = c.broken;
    // The case's index in the table gives each case its own folder, so no case reads the
    // state.json of another.
    m.saved.config.config_dir = ::testing::TempDir() + "/velk-close-" + std::to_string(&c - cases);
    (void)os::create_folders(m.saved.config.config_dir);
    // The lock is set as Fit while the view has a free zoom of 2.5. Closing stores what is in
    // force at that moment, so the file is expected to hold a factor.
    if (c.lock) m.saved.zoom_lock.kind = ZoomLock::Kind::Fit;
    m.book.fit.fit = FitMode::Zoom;
    m.book.fit.zoom = 2.5f;
    m.saved.save_channel = std::make_shared<SaveChannel>();
    // Keeps a hold on the channel for the save thread, since the model is moved into the core
    // below.
    auto channel = m.saved.save_channel;
    const std::string dir = m.saved.config.config_dir;
    {
      ViewerCore core(host, std::move(m));
      core.model().saved.save_thread = *start_worker_thread("save", [channel] { save_thread_main(*channel); });
      core.on_close();
      // Closing only queues a task; the hiding and the quit follow when the test runs it, as the
      // message loop would.
      const auto tasks = viewer_task_queue().take_all();
      ASSERT_EQ(tasks.size(), 1u);
      tasks.front()();
      EXPECT_TRUE(host.hidden);
      EXPECT_EQ(host.quits, 1);
    }  // the save thread is joined
    // Read only after the core is gone, because its end joins the save thread and the write is
    // finished by then.
    const auto saved = os::read_file(dir + "/state.json");
    const std::string text = saved ? std::string(saved->begin(), saved->end()) : "";
    EXPECT_EQ(text.find("\"window\"") != std::string::npos, c.window_written) << text;
    if (!c.zoom_lock) {
      EXPECT_TRUE(text.empty()) << "a broken state.json is never written";
      continue;
    }
    auto doc = kit::jsonc_parse(text);
    ASSERT_TRUE(doc) << text;
    const ZoomLock lock = read_state_zoom_lock(*doc);
    EXPECT_EQ(lock.kind, c.lock ? ZoomLock::Kind::Factor : ZoomLock::Kind::None) << text;
    if (c.window_written) EXPECT_EQ(read_state_window_placement(*doc), host.placement);
  }
}

// The common tail hands the tasks to the host and does not run them itself. Had it run them too,
// the list would hold four entries after the loop instead of 1 and 2.
TEST(ViewerCore, QueuedTasksMoveToTheHostInOrder) {
  RecordingHost host;
  ViewerCore core(host, ViewerModel{});
  std::vector<int> ran;
  viewer_task_queue().push([&] { ran.push_back(1); });
  viewer_task_queue().push([&] { ran.push_back(2); });
  core.common_tail();
  ASSERT_EQ(host.deferred.size(), 2u);
  for (auto& t : host.deferred) t();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_TRUE(viewer_task_queue().empty());
}

}  // namespace core_test
}  // namespace velk::app
