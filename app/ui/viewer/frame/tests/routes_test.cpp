#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/core/base/posted_payloads.h"
#include "app/core/process/settings_channel.h"
#include "app/core/process/viewer_messages.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/frame/routes.h"
#include "app/ui/viewer/pages/flow.h"
#include "app/ui/viewer/pages/open.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"

namespace velk::app {
namespace routes_test {

using testing::RecordingHost;

// What each WM_APP+n must reach: an effect checked below ("flow": a
// page-flow handler with nothing to take here; its tests send the same
// messages with a listing, an answer or a watch waiting).
struct AppCase {
  uint32_t n;
  const char* handler;  // empty: wake-up only
};
const AppCase kAppCases[] = {
    {1, "decoded"}, {2, "flow"}, {3, "flow"}, {4, "flow"},
    {5, "relayout"}, {6, "flow"}, {7, "flow"}, {8, ""},
    {9, "flow"}, {10, "colour"}, {11, "palette"},
    {12, "flow"}, {13, "flow"}, {14, "flow"},
    {15, "flow"}, {16, "close_password_prompt"}, {17, "text_warm"},
    {18, "flow"}, {19, ""}, {20, "flow"}, {21, ""},
    {22, "flow"}, {23, "chooser"}, {24, ""}, {25, "page_sizes"}, {26, ""},
    {27, ""}, {28, "textures_ready"},
};

TEST(ViewerRoutes, EveryViewerMessageReachesItsHandlerAndWakeUpsReachNone) {
  // The platform's prompt window counts its closes.
  static int prompt_closes = 0;
  password_prompt_window().close = [] { ++prompt_closes; };
  for (const AppCase& c : kAppCases) {
    prompt_closes = 0;
    RecordingHost host;
    ViewerModel m;
    m.workers.loader_results = std::make_shared<Channel<LoaderResult>>();
    m.workers.prefetch = std::make_shared<Channel<std::pair<PageSource, PageSize>>>();
    ViewerCore core(host, std::move(m));
    const std::string handler = c.handler;
    // Handlers that act only on something open or pending get that state here; the other cases run
    // on a nearly empty model.
    core.model().overlay.palette_open = handler == "palette";
    if (handler == "chooser") core.model().overlay.page_choice = PendingPageChoice{.choices = {{}, {}}};
    const PageSource colour_page = FilePage{"/book/1.png"};
    if (handler == "colour") {
      core.page_cache().decoded_pages[colour_page] = testing::solid_page(4, 4);
      // The result is already in the channel and the job has an empty thread, so the handler finds
      // a finished job without any waiting.
      auto results = std::make_shared<Channel<image::ColorTransformRef>>();
      results->send(std::make_shared<const image::ColorTransform>());
      core.model().book.colour_jobs.push_back(ColourJob{colour_page, results, WorkerThread{}});
    }
    const bool handled = viewer_on_app_message(core, kWmApp + c.n, 0, 0);
    // An empty handler name marks a plain wake-up, which must be reported as not handled.
    EXPECT_EQ(handled, !handler.empty()) << "WM_APP+" << c.n;
    if (handler == "decoded") {
      EXPECT_EQ(core.decoded_drains(), 1u);
    } else if (handler == "relayout") {
      EXPECT_GE(host.title_bar_paints, 1) << "the resize step repaints the bar";
    } else if (handler == "chooser") {
      ASSERT_TRUE(core.model().overlay.page_choice);
      EXPECT_EQ(core.model().overlay.page_choice->selected, 0u) << "kind 0 selects the choice";
    } else if (handler == "colour") {
      EXPECT_TRUE(core.model().book.colour_jobs.empty());
      EXPECT_TRUE(core.page_cache().page_transforms.contains(colour_page));
    } else if (handler == "palette") {
      EXPECT_FALSE(core.model().overlay.palette_open) << "the dismissed answer closes the palette";
    } else if (handler == "text_warm") {
      EXPECT_TRUE(core.model().view.start_screen) << "the fonts are ready: the start screen is built";
    } else if (handler == "close_password_prompt") {
      EXPECT_EQ(prompt_closes, 1) << "the hand-off closes the prompt first";
    } else if (handler.empty()) {
      EXPECT_EQ(prompt_closes, 0) << "WM_APP+" << c.n;
      EXPECT_EQ(core.decoded_drains(), 0u) << "WM_APP+" << c.n;
    }
  }
  // The hook is process-wide, so it is cleared before other tests can run into it.
  password_prompt_window() = {};
  RecordingHost host;
  ViewerCore core(host, ViewerModel{});
  // The numbers just outside the table, 0 and 29, must be left alone.
  EXPECT_FALSE(viewer_on_app_message(core, kWmApp, 0, 0));
  EXPECT_FALSE(viewer_on_app_message(core, kWmApp + 29, 0, 0));
}

TEST(ViewerRoutes, TheViewersTimersReachTheirHandlersAndOthersAreLeft) {
  struct TimerCase {
    uint32_t id;
    const char* handler;
  };
  const TimerCase cases[] = {
      {1, "watch"}, {2, "notice"}, {3, "watch"},
      {4, "watch"}, {5, "watch"}, {6, nullptr}, {7, nullptr},
      {8, "watch"}, {9, "ui"}, {10, "tick"}, {11, "watch"}, {12, "slow"},
      {13, "watch"}, {14, "detail"}, {15, "watch"}, {16, nullptr},
  };
  for (const TimerCase& c : cases) {
    RecordingHost host;
    ViewerCore core(host, ViewerModel{});
    // The notice timer needs a notice to remove; the other handlers run with nothing pending.
    if (c.handler && std::string(c.handler) == "notice") core.set_notice({"shown"}, 0);
    const bool handled = viewer_on_timer(core, c.id);
    EXPECT_EQ(handled, c.handler != nullptr) << "timer " << c.id;
    if (!c.handler) {
      // A timer that isn't the viewer's must not be stopped by it either.
      EXPECT_TRUE(host.killed.empty()) << "timer " << c.id;
      continue;
    }
    const std::string h = c.handler;
    if (h == "watch" || h == "tick" || h == "detail" || h == "ui") {
      EXPECT_EQ(host.killed, std::vector<uint32_t>{c.id}) << "nothing to wait for: the timer stops";
    } else if (h == "notice") {
      EXPECT_FALSE(core.model().overlay.notice);
      EXPECT_FALSE(host.timers.contains(c.id));
    } else if (h == "slow") {
      EXPECT_FALSE(core.slow_read_timer_flag());
    }
  }
}

TEST(ViewerRoutes, TheTableNamesEveryWorkerNumberOnce) {
  // insert reports false for a route already in the set, so a route used by two rows fails here.
  // None is left out because several numbers may have no route.
  std::set<AppRoute> seen;
  for (const AppRouteRow& row : kAppRoutes)
    if (row.route != AppRoute::None) EXPECT_TRUE(seen.insert(row.route).second);
  EXPECT_EQ(app_route(kMsgLoaderResult)->route, AppRoute::Decoded);
  EXPECT_EQ(app_route(kMsgFolderChanged)->route, AppRoute::FolderChanged);
  EXPECT_EQ(app_route(kMsgCopyImageResult)->route, AppRoute::ImageCopied);
  EXPECT_EQ(app_route(kMsgHandoff)->carries, Carries::Payload);
}

TEST(ViewerRoutes, ZoneHintRectanglesAt144Dpi) {
  // 1500 x 900 px page area at 144 dpi: 1000 x 600 DIP under a 40-DIP band.
  const ZoneHintRects paged = zone_hint_rects(1500, 900, 144, 60, 100, false, false);
  // Both fills are 150 DIP wide, the right one starting at 1000 - 150 = 850. The 2-DIP lines lie
  // on the inner edges, inside the fills: the left one at 150 - 2 = 148, the right one at 850.
  ASSERT_EQ(paged.fills.size(), 2u);
  EXPECT_EQ(paged.fills[0], (kit::Rect{0, 40, 150, 600}));
  EXPECT_EQ(paged.fills[1], (kit::Rect{850, 40, 150, 600}));
  EXPECT_EQ(paged.lines[0], (kit::Rect{148, 40, 2, 600}));
  EXPECT_EQ(paged.lines[1], (kit::Rect{850, 40, 2, 600}));
  EXPECT_EQ(paged.color, 0x86B2FFu);

  // Strip: k = min(1500 * 96 / 292 = 493, 144) = 144; z = 144 / 96 * 201 / 1.5 = 201.
  const ZoneHintRects strip = zone_hint_rects(1500, 900, 144, 60, 100, true, true);
  // The strip has a single zone at the bottom of the page area: its top is at 40 + 600 - 201 =
  // 439.
  ASSERT_EQ(strip.fills.size(), 1u);
  EXPECT_FLOAT_EQ(strip.fills[0].height, 201.0f);
  EXPECT_FLOAT_EQ(strip.fills[0].y, 40.0f + 600.0f - 201.0f);
  EXPECT_FLOAT_EQ(strip.lines[0].height, 2.0f);
  EXPECT_EQ(strip.color, 0x2563D9u);
}

}  // namespace routes_test
}  // namespace velk::app

namespace velk::app {
namespace routes_test {

// The post function is a plain function pointer and can't capture, so the parameters of the last
// post are kept in globals.
uint64_t g_settings_wparam = 0;
int64_t g_settings_lparam = 0;
// Returns true as if the message were queued, which leaves the box in the store until the viewer
// takes it.
bool keep_settings_post(uintptr_t, uint32_t, uint64_t wparam, int64_t lparam) {
  g_settings_wparam = wparam;
  g_settings_lparam = lparam;
  return true;
}

// The sent record differs from the stored one in topmost, cover and layout. Only topmost may
// change, while the direction, sent beside the record, goes to the flow state.
TEST(ViewerSettingsChanged, AWholeRecordIsKeptWithTheViewsCoverAndLayoutAndItsBoxFreed) {
  testing::RecordingHost host;
  ViewerModel m;
  m.saved.config.settings.cover = 0;
  m.saved.config.settings.layout = kLayoutWebtoon;
  ViewerCore core(host, std::move(m));
  SettingsRecordBox box;
  box.record.topmost = 1;
  box.record.cover = 1;
  box.record.layout = kLayoutSingle;
  box.rtl = 1;
  // Counted before the post, so boxes left over from elsewhere don't affect the comparison.
  const size_t boxes = posted_payloads().size();
  ASSERT_TRUE(post_settings_message(keep_settings_post, 0, SettingsChanged{box}));
  viewer_on_settings_changed(core, g_settings_wparam, g_settings_lparam);
  const SettingsRecord& now = core.model().saved.config.settings;
  EXPECT_EQ(now.topmost, 1);
  EXPECT_EQ(now.cover, 0) << "the view's own";
  EXPECT_EQ(now.layout, kLayoutWebtoon) << "the view's own";
  EXPECT_EQ(core.model().flow.double_direction, kLayoutRightToLeft);
  EXPECT_EQ(posted_payloads().size(), boxes) << "the box was taken";
  // Another message's box is freed too, the settings untouched.
  ASSERT_TRUE(post_settings_message(keep_settings_post, 0, ImageExtensionsChanged{}));
  viewer_on_settings_changed(core, g_settings_wparam, g_settings_lparam);
  EXPECT_EQ(posted_payloads().size(), boxes);
  EXPECT_EQ(core.model().saved.config.settings.topmost, 1);
}

}  // namespace routes_test
}  // namespace velk::app
