/*
 * Checks what the viewer does around an opened book: the start screen shown while there is none,
 * the requests handed over by another process, and small services for the bar, thumbnails,
 * orientation and console. The start screen is a model rebuilt from settings, key bindings and
 * host measures, and it marks the view as changed only when the result differs. A handoff ends in
 * an opened book, a notice, a timeline or nothing at all. Key bindings, theme flag, environment
 * variable and console seams are process-wide, so tests that set them put them back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "app/core/base/app_messages.h"
#include "app/core/base/commands.h"
#include "app/core/process/startup_timeline.h"
#include "app/core/process/viewer_messages.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/frame/routes.h"
#include "app/ui/viewer/overlay/overlay.h"
#include "app/ui/viewer/overlay/start_screen.h"
#include "app/ui/viewer/pages/open.h"
#include "app/ui/viewer/pages/services.h"
#include "app/ui/viewer/panels/console_dock.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"
#include "kit/core/os.h"
#include "kit/ui/theme.h"
#include "kit/ui/widgets/buttons.h"

namespace velk::app {
namespace start_screen_test {

using testing::CountingRenderer;
using testing::numbered_pages;
using testing::RecordingHost;

// The upper limit is the dpi, at least 96, times the interface scale in percent: 96 x 150 / 100 =
// 144. Below it the scale is the largest at which the buttons fit beside a margin of 32 units
// scaled by the same limit, cut down to a whole number.
TEST(StartScreen, TheScaleFitsTheButtonsWithAMargin) {
  struct Case {
    uint32_t dpi, ui_scale;
    PageSize area;
    double w, h;
    uint32_t scale;
  };
  // A width that is not a number makes its quotient drop out. In the last case the height then
  // allows 368 / 300 x 96 = 117.76, and the limit of 96 decides.
  const double nan = std::nan("");
  const Case cases[] = {
      {144, 100, {700, 400}, 600, 300, 104},      // m 48, c = min(652/600, 352/300) x 96 = 104.32
      {144, 100, {4000, 3000}, 600, 300, 144},    // room enough
      {96, 150, {4000, 3000}, 600, 300, 144},
      {72, 100, {4000, 3000}, 600, 300, 96},      // below 96 counts as 96
      {96, 100, {32, 400}, 0, 300, 96},           // 0 / 0 ignored; 368 / 300 x 96 = 117.76 fits
      {96, 100, {40, 40}, 600, 300, 1},           // at least 1
      {96, 100, {32, 32}, 0, 0, 96},              // neither quotient is a number
      {96, 100, {700, 400}, nan, 300, 96},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(start_screen_scale(c.dpi, c.ui_scale, c.area, c.w, c.h), c.scale) << c.dpi << " " << c.area.width << "x" << c.area.height;
  }
  // The height's quotient alone decides when the width's is not a number.
  EXPECT_EQ(start_screen_scale(96, 100, {32, 200}, 0, 300), 53u);  // 168 / 300 x 96 = 53.76
}

TEST(StartScreen, TheFiveCommandsAreFoundByCommand) {
  const std::vector<StartScreenButton> buttons = start_screen_buttons();
  ASSERT_EQ(buttons.size(), 5u);
  // The order matters as well as the set, since the buttons are compared by position. Labels and
  // shortcuts are compared with the command table, so a changed text there doesn't break the test.
  const CommandId want[] = {CommandId::OpenFile, CommandId::OpenFolder, CommandId::Palette, CommandId::Help,
                            CommandId::Settings};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(buttons[i].command, want[i]);
    EXPECT_EQ(buttons[i].label, app_msg_text(command_info(want[i]).label));
    EXPECT_EQ(buttons[i].shortcuts, command_shortcut_texts(want[i]));
  }
}

class StartScreenModelTest : public ::testing::Test {
 protected:
  // The user's bindings are kept outside the viewer and would otherwise still apply in the next
  // test.
  void TearDown() override { set_user_key_bindings({}); }
};

TEST_F(StartScreenModelTest, UnchangedUpdatesChangeTheViewOnceAndANewBindingRebuilds) {
  RecordingHost host;
  ViewerCore core(host, ViewerModel{});
  build_start_screen(core);
  ASSERT_TRUE(core.model().view.start_screen);
  EXPECT_TRUE(core.model().frame.view_changed);
  // Building only sets this flag and doesn't clear it, so it is reset by hand before each step
  // that has to show whether a change was seen.
  core.model().frame.view_changed = false;
  build_start_screen(core);
  EXPECT_FALSE(core.model().frame.view_changed) << "the same model stays";

  // The shortcut text is part of the model, so a new binding makes it differ although the commands
  // are the same.
  set_user_key_bindings({UserKeyBinding{CommandId::OpenFile, {kit::KeyChord{'K', true, true}}}});
  build_start_screen(core);
  EXPECT_TRUE(core.model().frame.view_changed);
  EXPECT_EQ(core.model().view.start_screen->buttons[0].shortcuts, command_shortcut_texts(CommandId::OpenFile));

  core.model().frame.view_changed = false;
  // The window grows together with the dpi so that the buttons fit easily and the scale reaches
  // its limit of 144 instead of being held down by the area.
  host.window_dpi = 144;
  host.width = 3000;
  host.height = 2000;
  build_start_screen(core);
  EXPECT_TRUE(core.model().frame.view_changed) << "a new scale";
  EXPECT_EQ(core.model().view.start_screen->scale, 144u);
}

// The labels stand on the page background, whose colour is a setting of
// its own: over the dark default they take the dark theme's roles in the
// light theme too (the light theme's grey was 2:1 against it), over a
// light one the light theme's.
TEST_F(StartScreenModelTest, TheLabelsTakeTheRolesOfThePageBackground) {
  EXPECT_FALSE(light_roles_for_background(0x1e1e1e));
  EXPECT_FALSE(light_roles_for_background(0x000000));
  EXPECT_TRUE(light_roles_for_background(0xffffff));
  EXPECT_TRUE(light_roles_for_background(0xf4f4f6));
  RecordingHost host;
  ViewerCore core(host, ViewerModel{});
  // Both the toolkit's flag and the model's own field say light here, so a dark result can only
  // come from the page background.
  kit::set_theme_flag(1);
  core.model().view.light_theme = true;
  build_start_screen(core);
  ASSERT_TRUE(core.model().view.start_screen);
  EXPECT_FALSE(core.model().view.start_screen->light_roles) << "the default page background is dark";
  // The model alone doesn't show what is drawn; the layout builds the overlay tree, in which the
  // choice must have reached the row widget.
  layout_viewer_overlay(core);
  ASSERT_TRUE(core.model().overlay_tree && core.model().overlay_tree->start_panel);
  const kit::UiTree& tree = core.model().overlay_tree->window->tree;
  const kit::NodeId first = kit::node_at(tree, core.model().overlay_tree->start_panel->node).children.at(0);
  // The first child of the start panel has to be a CommandRow, since the cast doesn't check it.
  const auto* row = static_cast<const kit::CommandRow*>(kit::node_at(tree, first).widget.get());
  // The row holds an optional: it must be set, and its value must be false. Testing only the value
  // would read an empty optional.
  ASSERT_TRUE(row->light_roles);
  EXPECT_FALSE(*row->light_roles);

  // Only the background changes, and that must be enough to rebuild the model with the other
  // roles.
  core.model().saved.config.settings.background = 0xffffff;
  core.model().frame.view_changed = false;
  build_start_screen(core);
  EXPECT_TRUE(core.model().frame.view_changed);
  EXPECT_TRUE(core.model().view.start_screen->light_roles);
  kit::set_theme_flag(0);
}

TEST_F(StartScreenModelTest, NoModelBeforeTheFontsAndNoneWithABook) {
  RecordingHost host;
  // Without fonts the refresh leaves the start screen unbuilt; the message that the text is warm
  // is what builds it later.
  host.fonts_ready = false;
  ViewerCore core(host, ViewerModel{});
  core.refresh_after_turn();
  EXPECT_FALSE(core.model().view.start_screen);
  host.fonts_ready = true;
  EXPECT_TRUE(viewer_on_app_message(core, kMsgTextWarm, 0, 0));
  EXPECT_TRUE(core.model().view.start_screen) << "the warm-up's message builds it";

  // Opening a book drops it before page 1 is decoded.
  viewer_install_opened_book(core, OpenedBook{numbered_pages(3), "/book", 0});
  EXPECT_FALSE(core.model().view.start_screen);
  EXPECT_TRUE(core.page_cache().decoded_pages.empty());
}

TEST(Handoff, AnEmptyRequestIsConsumedAndDoesNothing) {
  RecordingHost host;
  ViewerCore core(host, ViewerModel{});
  // The message itself carries no data. The request waits in this slot, and the handler must empty
  // it even when there is nothing to do, or it would still be pending afterwards.
  pending_handoff_slot() = HandoffRequest{std::nullopt, {}, std::nullopt};
  EXPECT_TRUE(viewer_on_app_message(core, kMsgHandoff, 0, 0));
  EXPECT_FALSE(pending_handoff_slot());
  EXPECT_TRUE(core.pages().empty());
  EXPECT_FALSE(core.model().overlay.notice);
  // An empty path counts as no path: it opens nothing and raises no failure notice.
  viewer_on_handoff(core, HandoffRequest{std::nullopt, {""}, std::nullopt});
  EXPECT_TRUE(core.pages().empty());
  EXPECT_FALSE(core.model().overlay.notice);
}

TEST(Handoff, ABenchFileStartsAHandoffTimelineFromTheSendersStampOrFromZero) {
  // A std::string copy is made because setenv and unsetenv need a terminated C string.
  const std::string name(kHandoffBenchVariable);
  ::setenv(name.c_str(), "1", 1);
  // File time counts steps of 100 nanoseconds, so 5'000'000 steps are half a second and dividing
  // by 10'000 gives milliseconds.
  const uint64_t now = os::precise_file_time();
  for (const std::optional<uint64_t> stamp : {std::optional<uint64_t>(now - 5'000'000), std::optional<uint64_t>()}) {
    RecordingHost host;
    ViewerCore core(host, ViewerModel{});
    viewer_on_handoff(core, HandoffRequest{stamp, {}, "/tmp/handoff-bench.tsv"});
    const std::optional<BenchRecord>& bench = core.model().saved.handoff_bench;
    ASSERT_TRUE(bench) << stamp.has_value();
    EXPECT_EQ(bench->path, "/tmp/handoff-bench.tsv");
    // Without a stamp the origin is 0, and the first mark then holds the whole file time in
    // milliseconds. A minute of slack on either side keeps a slow machine from failing the test.
    EXPECT_EQ(bench->timeline.origin, stamp.value_or(0));
    ASSERT_EQ(bench->timeline.marks.size(), 2u);
    EXPECT_EQ(bench->timeline.marks[0].name, "received");
    EXPECT_EQ(bench->timeline.marks[1].name, "front");
    // Half a second after the sender began, or the time since 1601.
    if (stamp)
      EXPECT_LT(bench->timeline.marks[0].ms, 60'000.0);
    else
      EXPECT_GT(bench->timeline.marks[0].ms, double(now) / 10'000 - 60'000.0);
  }
  RecordingHost host;
  ViewerCore core(host, ViewerModel{});
  // The variable is still set at this point, so the missing bench path is the only reason that no
  // timeline starts.
  viewer_on_handoff(core, HandoffRequest{now, {}, std::nullopt});
  EXPECT_FALSE(core.model().saved.handoff_bench) << "no bench file, no timeline";
  ::unsetenv(name.c_str());
}

TEST(Handoff, ABenchPathIsTakenOnlyByAViewerRunForBenchmarking) {
  RecordingHost host;
  ViewerCore core(host, ViewerModel{});
  const std::string name(kHandoffBenchVariable);
  ::unsetenv(name.c_str());
  // With the variable unset, the path in the request is dropped although a stamp comes with it.
  viewer_on_handoff(core, HandoffRequest{uint64_t(1), {}, std::string("/home/user/notes.txt")});
  EXPECT_FALSE(core.model().saved.handoff_bench);
  ::setenv(name.c_str(), "1", 1);
  viewer_on_handoff(core, HandoffRequest{uint64_t(1), {}, std::string("/tmp/marks.tsv")});
  ::unsetenv(name.c_str());
  // The variable is removed before this check because a failed ASSERT leaves the function at once
  // and would keep it set for later tests.
  ASSERT_TRUE(core.model().saved.handoff_bench);
  EXPECT_EQ(core.model().saved.handoff_bench->path, "/tmp/marks.tsv");
}

TEST(Handoff, ABookOfAFileWithMorePagesThanListedSaysSo) {
  // Both pages share one ArchiveBook, whose pages_cut flag alone decides about the notice. The 2
  // in the text is the number of pages that were installed.
  for (const bool cut : {true, false}) {
    auto book = std::make_shared<ArchiveBook>();
    book->pages_cut = cut;
    RecordingHost host;
    ViewerCore core(host, ViewerModel{});
    kit::set_ui_language(2);
    viewer_install_opened_book(core, OpenedBook{{ArchivePage{book, 0}, ArchivePage{book, 1}}, "/books", 0});
    if (!cut) {
      EXPECT_FALSE(core.model().overlay.notice);
      continue;
    }
    ASSERT_TRUE(core.model().overlay.notice);
    EXPECT_EQ(core.model().overlay.notice->lines.front(), "Only the first 2 pages of this file are shown");
  }
}

class HandoffFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps two runs at the same time from sharing, and deleting, one folder.
    dir_ = ::testing::TempDir() + "/velk-handoff-" + std::to_string(::getpid());
    ASSERT_TRUE(os::create_folders(dir_ + "/folder"));
    // The files are written out of order, so a sorted book can't be the result of their creation
    // order.
    for (const char* name : {"3.jpg", "1.jpg", "2.jpg"}) {
      // These are just the JPEG start and end markers with no picture between them. The tests look
      // at names and page counts, not at decoded pixels.
      const std::string bytes = "\xFF\xD8\xFF\xD9";
      ASSERT_TRUE(os::write_file(dir_ + "/" + name, std::vector<uint8_t>(bytes.begin(), bytes.end())));
    }
  }
  void TearDown() override { (void)std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string dir_;
};

TEST_F(HandoffFiles, ThreeImagesMakeOneBookAndAFolderWithAFileOpensTheFirst) {
  {
    RecordingHost host;
    ViewerCore core(host, ViewerModel{});
    // The paths arrive as 3, 1, 2 and the book must begin with 1.jpg: the pages are sorted, not
    // kept in the order of the request.
    viewer_on_handoff(core, HandoffRequest{std::nullopt, {dir_ + "/3.jpg", dir_ + "/1.jpg", dir_ + "/2.jpg"}, {}});
    ASSERT_EQ(core.pages().size(), 3u);
    EXPECT_EQ(page_file_name(core.pages()[0]), "1.jpg");
    EXPECT_TRUE(core.model().frame.active) << "brought to the front";
    EXPECT_TRUE(core.model().view.tall_image_hint);
  }
  {
    RecordingHost host;
    ViewerCore core(host, ViewerModel{});
    // With a folder in front, the rest of the list is not used. The folder is empty, so a viewer
    // that wrongly went on to 1.jpg would end up with a page.
    viewer_on_handoff(core, HandoffRequest{std::nullopt, {dir_ + "/folder", dir_ + "/1.jpg"}, {}});
    EXPECT_TRUE(core.pages().empty()) << "the empty folder alone was opened";
    ASSERT_TRUE(core.model().overlay.notice);
    // The failure line, then the path it names: the folder, never the file after it.
    std::string notice;
    for (const std::string& line : core.model().overlay.notice->lines) notice += line + "\n";
    EXPECT_NE(notice.find("folder"), std::string::npos) << notice;
    EXPECT_EQ(notice.find("1.jpg"), std::string::npos) << notice;
  }
}

TEST(ViewerServices, BarButtonsFollowTheViewModeAndFit) {
  struct Case {
    BarItem item;
    uint8_t layout;
    FitMode fit;
    CommandId command;
  };
  // The zoom button offers the original size while the page is fitted to the window, and a return
  // to that fit in the other modes. The first view button gives RightToLeft for layouts 0 and 1
  // and Double for 2 and 4.
  const Case cases[] = {
      {BarItem::Zoom, 2, FitMode::Window, CommandId::Original},
      {BarItem::Zoom, 2, FitMode::Width, CommandId::FitWindow},
      {BarItem::Zoom, 2, FitMode::Height, CommandId::FitWindow},
      {BarItem::Zoom, 2, FitMode::Zoom, CommandId::FitWindow},
      {BarItem::View1, 0, FitMode::Window, CommandId::RightToLeft},
      {BarItem::View1, 1, FitMode::Window, CommandId::RightToLeft},
      {BarItem::View1, 2, FitMode::Window, CommandId::Double},
      {BarItem::View1, 4, FitMode::Window, CommandId::Double},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bar_item_command(c.item, c.layout, c.fit), c.command) << int(c.item) << " " << int(c.layout);
  RecordingHost host;
  ViewerCore core(host, ViewerModel{});
  const auto items = bar_button_commands(core);
  ASSERT_EQ(items.size(), 9u);
  EXPECT_EQ(items[8].command, CommandId::Palette);
  EXPECT_EQ(items[8].label, app_msg_text(command_info(CommandId::Palette).label));
  // The bar has room for one shortcut, the first of the command's texts; a command without one
  // gives no value instead of an empty text.
  const auto keys = command_shortcut_texts(CommandId::Palette);
  EXPECT_EQ(items[8].shortcut, keys.empty() ? std::nullopt : std::optional<ShortcutText>(keys.front()));
}

TEST(ViewerServices, SpreadSizesThumbnailsAndEntries) {
  RecordingHost host;
  ViewerModel m;
  m.book.pages = numbered_pages(4);
  m.book.view = {0, false};
  ViewerCore core(host, std::move(m));
  // The result is all or nothing: as long as one page of the spread has no known size there is
  // none, so a caller never gets half a spread.
  EXPECT_EQ(current_spread_sizes(core), std::nullopt) << "no size known yet";
  auto& known = core.page_cache().known_page_sizes;
  known[core.pages()[0]] = {40, 60};
  EXPECT_EQ(current_spread_sizes(core), std::nullopt) << "page 2 unknown";
  known[core.pages()[1]] = {50, 70};
  EXPECT_EQ(current_spread_sizes(core), (std::vector<PageSize>{{40, 60}, {50, 70}}));

  BookPages& b = core.model().book;
  // Only pages 1 and 3 get a thumbnail, which leaves a gap at index 1 for the range below to stop
  // at.
  b.thumbnails[b.pages[0]] = testing::solid_page(4, 4);
  b.thumbnails[b.pages[2]] = testing::solid_page(4, 4);
  bool missing = false;
  EXPECT_EQ(cached_page_images(b, 0, 4, missing).size(), 1u);
  EXPECT_TRUE(missing) << "stops at page 2";
  missing = false;
  // The end of the range is exclusive. Index 3 has no thumbnail either, yet asking for 2 to 3
  // reports nothing missing.
  EXPECT_EQ(cached_page_images(b, 2, 3, missing).size(), 1u);
  EXPECT_FALSE(missing);

  // Index 9 lies outside the four pages and is skipped. The other two keep the order in which they
  // were asked for, so 4.png comes before 1.png.
  const uint64_t indices[] = {3, 9, 0};
  const auto entries = collect_pages_at(core, indices);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(page_file_name(entries[0]), "4.png");
  EXPECT_EQ(page_file_name(entries[1]), "1.png");
  RecordingHost empty_host;
  ViewerCore empty(empty_host, ViewerModel{});
  EXPECT_EQ(current_spread_sizes(empty), std::nullopt);
}

TEST(ViewerServices, TheOrientationReachesTheRendererAndTheView) {
  RecordingHost host;
  ViewerModel m;
  m.book.pages = numbered_pages(2);
  auto renderer = std::make_unique<CountingRenderer>();
  // The model takes over the renderer, so a plain pointer is kept to look at it later; it is valid
  // as long as the core holds the renderer.
  CountingRenderer* gpu = renderer.get();
  m.workers.renderer = std::move(renderer);
  ViewerCore core(host, std::move(m));
  viewer_set_orientation(core, 6);
  EXPECT_EQ(core.model().book.orientation, 6);
  EXPECT_EQ(gpu->orientation, 6);
  // Setting the orientation also has to start the settle timer with its usual delay.
  EXPECT_EQ(host.timers.at(kSettleTimer), kSettleTimerMs);
}

TEST(ViewerServices, TheConsoleSaveWaitsBehindEarlierTasks) {
  struct SavingWindows final : ConsoleWindowPort {
    std::vector<std::string_view>* order = nullptr;
    bool window_open() const override { return false; }
    std::optional<ConsoleWindowRect> window_rect() const override { return std::nullopt; }
    void raise() override {}
    void open(ConsoleViewPtr, const ConsoleWindowRequest&) override {}
    ClosedConsoleWindow close() override { return {}; }
    void save_text(const std::string& text, uintptr_t) override {
      EXPECT_EQ(text, "log text");
      order->push_back("save");
    }
  };
  RecordingHost host;
  ViewerCore core(host, ViewerModel{});
  std::vector<std::string_view> order;
  auto windows = std::make_shared<SavingWindows>();
  windows->order = &order;
  console_dock_seams().windows = windows;
  // This task is queued first and must also run first. The console's save joins at the back,
  // unlike the palette's task, which goes ahead of older work in the same queue.
  viewer_task_queue().push([&] { order.push_back("earlier"); });
  defer_console_save(core, "log text", 0);
  EXPECT_TRUE(order.empty()) << "nothing runs inside the asking handler";
  for (auto& task : viewer_task_queue().take_all()) task();
  // The seams outlive the test and hold an object that points at the local order list, so they are
  // reset before that list goes away.
  console_dock_seams() = ConsoleDockSeams{};
  EXPECT_EQ(order, (std::vector<std::string_view>{"earlier", "save"}));
}

}  // namespace start_screen_test
}  // namespace velk::app
