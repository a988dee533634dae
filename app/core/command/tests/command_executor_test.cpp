/*
 * Runs commands through execute_command on a fake viewer and compares the calls it recorded,
 * written as the function name followed by its arguments. Viewer state such as layout, fit,
 * rectangles and overlay is set by hand before each run, and the order of calls counts in every
 * comparison of lists. The page file tests follow a command up to the point where it either runs
 * on one page or leaves a PendingPageChoice in the viewer for the chooser. The last tests check
 * the sizes and positions of previews and the chooser window as plain arithmetic.
 */
#include "app/core/command/command_executor.h"

#include <gtest/gtest.h>

#include <limits>

#include "app/core/base/app_messages.h"
#include "app/core/tests/fake_command_viewer.h"

namespace velk::app {
namespace command_executor_test {

using testing::FakeCommandViewer;
using testing::file_pages;
using Calls = std::vector<std::string>;

FakeCommandViewer viewer_with_pages(size_t n) {
  FakeCommandViewer v;
  v.book = file_pages(n);
  return v;
}

// Clears the log first, so the result holds this command's calls alone; other viewer state carries
// over from one run to the next.
Calls run(FakeCommandViewer& v, CommandId c) {
  v.calls.clear();
  execute_command(v, c);
  return v.actions();
}

std::vector<std::string> labels(const PendingPageChoice& choice) {
  std::vector<std::string> out;
  for (const PageChoice& c : choice.choices) out.push_back(c.label);
  return out;
}

// Counts the table rows for each id, so a missing command shows as 0 and a duplicated one as 2.
TEST(CommandTable, EveryCommandHasExactlyOneRow) {
  for (size_t id = 0; id < kCommandCount; ++id) {
    int rows = 0;
    for (const CommandInfo& row : COMMANDS) rows += size_t(row.command) == id;
    EXPECT_EQ(rows, 1) << command_name(CommandId(id));
  }
}

// The viewer starts without a book. Commands that need pages must leave no call at all, rather
// than a call with a page that does not exist.
TEST(Executor, WithoutPagesOnlyTheBookIndependentCommandsAct) {
  FakeCommandViewer v;
  const struct {
    CommandId command;
    Calls expected;
  } cases[] = {
      {CommandId::Next, {}},
      {CommandId::Trash, {}},
      {CommandId::ImageInfo, {}},
      {CommandId::CopyView, {}},
      {CommandId::OpenFile, {"open_file_dialog 0"}},
      {CommandId::OpenFolder, {"open_file_dialog 1"}},
      {CommandId::Settings, {"open_settings_window"}},
      {CommandId::Bookmarks, {"open_command_palette #"}},
      {CommandId::Palette, {"open_command_palette "}},
      {CommandId::UiReset, {"viewer_set_ui_scale 100"}},
  };
  for (const auto& c : cases) EXPECT_EQ(run(v, c.command), c.expected) << command_name(c.command);
}

// A jump is 10 pages: from 7 back it stops at 0 instead of wrapping below it, and from 12 it goes
// to 2 or 22.
TEST(Executor, JumpsSaturateAndClampAtZero) {
  FakeCommandViewer v = viewer_with_pages(30);
  v.current = 7;
  EXPECT_EQ(run(v, CommandId::JumpBack), Calls{"viewer_go_to_page 0"});
  v.current = 12;
  EXPECT_EQ(run(v, CommandId::JumpBack), Calls{"viewer_go_to_page 2"});
  EXPECT_EQ(run(v, CommandId::JumpForward), Calls{"viewer_go_to_page 22"});
  const uint64_t largest = std::numeric_limits<uint64_t>::max();
  // Adding 10 here would wrap round to 6, so the sum stops at the largest value. The executor does
  // not cap the target at the 30 pages, and Last passes the same largest value to
  // viewer_go_to_page.
  v.current = largest - 3;
  EXPECT_EQ(run(v, CommandId::JumpForward), Calls{"viewer_go_to_page " + std::to_string(largest)});
  EXPECT_EQ(run(v, CommandId::Last), Calls{"viewer_go_to_page " + std::to_string(largest)});
}

TEST(Executor, FitCommands) {
  FakeCommandViewer v = viewer_with_pages(3);
  // Mode 0 is chosen only when the fit is Zoom at exactly 1.0. Zoom at 1.25 and Window at 1.0 both
  // lead to mode 3, so neither the mode nor the factor decides alone.
  v.fit = {FitMode::Zoom, 1.0f};
  EXPECT_EQ(run(v, CommandId::OriginalOrFit), Calls{"viewer_set_fit_mode 0"});
  v.fit = {FitMode::Zoom, 1.25f};  // after a zoom step
  EXPECT_EQ(run(v, CommandId::OriginalOrFit), Calls{"viewer_set_fit_mode 3"});
  v.fit = {FitMode::Window, 1.0f};
  EXPECT_EQ(run(v, CommandId::OriginalOrFit), Calls{"viewer_set_fit_mode 3"});
  EXPECT_EQ(run(v, CommandId::FitHeight), Calls{"viewer_set_fit_mode 2"});
  v.layout = kLayoutWebtoonMode;
  EXPECT_EQ(run(v, CommandId::FitHeight), Calls{});
  // From webtoon the view mode has to change before the fit mode is set; from the single layout
  // the fit call is enough.
  EXPECT_EQ(run(v, CommandId::OriginalView), (Calls{"viewer_set_view_mode 0 2", "viewer_set_fit_mode 3"}));
  v.layout = kLayoutSingleMode;
  EXPECT_EQ(run(v, CommandId::OriginalView), Calls{"viewer_set_fit_mode 3"});
}

// Each press does one thing, and the info panel comes before full screen when both are open. The
// test clears the flags itself between presses to reach the next stage.
TEST(Executor, EscapeClosesThePanelThenLeavesFullScreenThenClosesOnlyWhenSet) {
  FakeCommandViewer v = viewer_with_pages(1);
  v.info_open = v.full_screen = true;
  EXPECT_EQ(run(v, CommandId::Escape), Calls{"viewer_close_info_panel"});
  v.info_open = false;
  EXPECT_EQ(run(v, CommandId::Escape), Calls{"viewer_toggle_fullscreen"});
  v.full_screen = false;
  v.record.esc_close = 0;
  EXPECT_EQ(run(v, CommandId::Escape), Calls{});
  v.record.esc_close = 1;
  EXPECT_EQ(run(v, CommandId::Escape), Calls{"post_close_message"});
}

// The number is 1 to maximize and 0 to restore, chosen by whether the window is already zoomed.
TEST(Executor, MaximizeRestoresOrMaximizesOutsideFullScreenOnly) {
  FakeCommandViewer v;
  v.full_screen = true;
  EXPECT_EQ(run(v, CommandId::Maximize), Calls{});
  v.full_screen = false;
  EXPECT_EQ(run(v, CommandId::Maximize), Calls{"show_window_maximized 1"});
  v.zoomed = true;
  EXPECT_EQ(run(v, CommandId::Maximize), Calls{"show_window_maximized 0"});
}

// Any overlay other than help is replaced by help in one press; only a press while help is showing
// closes it.
TEST(Executor, HelpReplacesOtherOverlaysAndTogglesOff) {
  FakeCommandViewer v;
  v.overlay = 3;  // drop feedback
  EXPECT_EQ(run(v, CommandId::Help), Calls{"update_viewer_overlay"});
  EXPECT_EQ(v.overlay, kOverlayModeHelp);
  run(v, CommandId::Help);
  EXPECT_EQ(v.overlay, kOverlayModeNone);
}

TEST(Executor, ArrowEdgeTurns) {
  FakeCommandViewer v = viewer_with_pages(4);
  const struct {
    uint8_t pan_only, follow_rtl, layout;
    Calls right, up;
  } cases[] = {
      {0, 0, 0, {"viewer_pan -1 0 1"}, {"viewer_pan 0 1 -1"}},
      {0, 1, 0, {"viewer_pan -1 0 1"}, {"viewer_pan 0 1 -1"}},
      {0, 1, 1, {"viewer_pan -1 0 -1"}, {"viewer_pan 0 1 -1"}},
      {0, 0, 1, {"viewer_pan -1 0 1"}, {"viewer_pan 0 1 -1"}},
      {1, 1, 1, {"viewer_pan -1 0 0"}, {"viewer_pan 0 1 0"}},
  };
  for (const auto& c : cases) {
    v.record.arrows_pan_only = c.pan_only;
    v.record.arrows_follow_rtl = c.follow_rtl;
    v.layout = c.layout;
    EXPECT_EQ(run(v, CommandId::PanRight), c.right);
    EXPECT_EQ(run(v, CommandId::PanUp), c.up);
  }
  // The left arrow mirrors the right one: in a right-to-left layout it turns forward.
  v.record.arrows_pan_only = 0;
  v.record.arrows_follow_rtl = 1;
  v.layout = 1;
  EXPECT_EQ(run(v, CommandId::PanLeft), Calls{"viewer_pan 1 0 1"});
}

TEST(Executor, OrientationCommandsStepTheCurrentOrientation) {
  FakeCommandViewer v = viewer_with_pages(1);
  v.orientation = 6;
  // The expected value comes from the same image function, so this checks that the step starts at
  // the current orientation, not the rotation itself.
  EXPECT_EQ(run(v, CommandId::RotateCw), Calls{"viewer_set_orientation " +
                                               std::to_string(image::orientation_rotate_cw(6))});
  EXPECT_EQ(run(v, CommandId::ResetRotation), Calls{"viewer_set_orientation 1"});
  EXPECT_EQ(run(v, CommandId::Cover), Calls{"viewer_set_view_mode 1 2"});
  v.two_page_mode = 1;
  EXPECT_EQ(run(v, CommandId::Double), Calls{"viewer_set_view_mode 0 1"});
}

TEST(PageFileCommands, OnePageOrNoneShownNeedsNoChooser) {
  FakeCommandViewer v = viewer_with_pages(6);
  v.current = 3;
  // A rectangle holds the page and then x, y, width and height. With one page on screen that page
  // is used, here 4, even though the current page is 3.
  v.rects = {{4, 0, 0, 100, 100}};
  EXPECT_EQ(run(v, CommandId::CopyPath), Calls{"run_file_command CopyPath 4"});
  v.rects.clear();
  // With no rectangles the first page of the spread around the current page is taken: page 3 lies
  // in {2, 4}, which gives 2. Webtoon ignores the spreads and takes the current page itself.
  v.spreads = {{0, 2}, {2, 4}, {4, 6}};
  EXPECT_EQ(run(v, CommandId::CopyPath), Calls{"run_file_command CopyPath 2"});
  v.layout = kLayoutWebtoonMode;
  EXPECT_EQ(run(v, CommandId::CopyPath), Calls{"run_file_command CopyPath 3"});
}

TEST(PageFileCommands, TwoPagesOfferLeftRightAndBothWhereTheCommandAllows) {
  FakeCommandViewer v = viewer_with_pages(4);
  v.layout = 0;
  v.rects = {{0, 0, 0, 400, 600}, {1, 410, 0, 400, 600}};
  // With two pages shown, no file command runs yet. The choice is stored before the chooser opens,
  // and nothing is selected in advance.
  EXPECT_EQ(run(v, CommandId::Delete), (Calls{"set_page_choice", "open_page_chooser", "update_target_highlights"}));
  ASSERT_TRUE(v.choice);
  EXPECT_EQ(labels(*v.choice), (std::vector<std::string>{"Left", "Right"}));
  EXPECT_EQ(v.choice->command, CommandId::Delete);
  EXPECT_FALSE(v.choice->selected);
  // Trash may act on both pages at once, while Delete above offers no such entry.
  run(v, CommandId::Trash);
  EXPECT_EQ(labels(*v.choice), (std::vector<std::string>{"Left", "Both pages", "Right"}));
  EXPECT_EQ(v.choice->choices[1].targets, (std::vector<uint64_t>{0, 1}));
  EXPECT_EQ(v.choice->choices[0].shown, (std::vector<uint64_t>{0, 1}));
}

TEST(PageFileCommands, RightToLeftSpreadLeftIsThePageDrawnLeft) {
  FakeCommandViewer v = viewer_with_pages(4);
  v.layout = 1;
  // Sides go by x and not by page number: page 1 at x = 0 is Left. The entry for both keeps the
  // rectangle order in its targets, while shown lists the pages from left to right.
  v.rects = {{0, 410, 0, 400, 600}, {1, 0, 0, 400, 600}};
  run(v, CommandId::CopyFile);
  ASSERT_TRUE(v.choice);
  EXPECT_EQ(v.choice->choices.front().targets, std::vector<uint64_t>{1});
  EXPECT_EQ(v.choice->choices.back().targets, std::vector<uint64_t>{0});
  EXPECT_EQ(v.choice->choices[1].targets, (std::vector<uint64_t>{0, 1}));  // rectangle order
  EXPECT_EQ(v.choice->choices[0].shown, (std::vector<uint64_t>{1, 0}));
}

TEST(PageFileCommands, ArchivePagesGoStraightToTheFirstRectangleForTrash) {
  FakeCommandViewer v = viewer_with_pages(4);
  v.layout = 0;
  v.spreads = {{0, 2}, {2, 4}};
  v.current = 2;
  v.archive_pages = {0, 1, 2, 3};
  // Two pages are on screen, but all of them belong to an archive, so there is nothing to choose
  // between. Page 3 is passed because its rectangle comes first, although both the spread and the
  // current page say 2.
  v.rects = {{3, 0, 0, 400, 600}, {2, 410, 0, 400, 600}};
  EXPECT_EQ(run(v, CommandId::Trash), Calls{"run_file_command Trash 3"});
  EXPECT_EQ(run(v, CommandId::RevealFile), Calls{"run_file_command RevealFile 3"});
  EXPECT_FALSE(v.choice);
  run(v, CommandId::CopyPath);  // not an archive-wide command: asks
  EXPECT_TRUE(v.choice);
}

TEST(PageFileCommands, WebtoonOffersTopMiddleBottomOfTheFirstThree) {
  FakeCommandViewer v = viewer_with_pages(8);
  v.layout = kLayoutWebtoonMode;
  // Four pages are visible and the fourth gets no entry. With two left there is no Middle. Unlike
  // a spread, each entry shows only its own page.
  v.rects = {{2, 0, -50, 600, 300}, {3, 0, 260, 600, 300}, {4, 0, 570, 600, 300}, {5, 0, 880, 600, 300}};
  run(v, CommandId::Bookmark);
  ASSERT_TRUE(v.choice);
  EXPECT_EQ(labels(*v.choice), (std::vector<std::string>{"Top", "Middle", "Bottom"}));
  EXPECT_EQ(v.choice->choices[1].targets, std::vector<uint64_t>{3});
  EXPECT_EQ(v.choice->choices[1].shown, std::vector<uint64_t>{3});
  EXPECT_EQ(v.choice->previews.size(), 3u);
  v.rects.resize(2);
  run(v, CommandId::Bookmark);
  EXPECT_EQ(labels(*v.choice), (std::vector<std::string>{"Top", "Bottom"}));
}

TEST(PageFileCommands, PreviewsOnlyOfDecodedPagesAndNeverEnlarged) {
  FakeCommandViewer v = viewer_with_pages(4);
  v.layout = 0;
  v.rects = {{0, 0, 0, 400, 600}, {1, 410, 0, 400, 600}};
  auto big = std::make_shared<image::DecodedImage>();
  big->stored_width = big->full_width = 400;
  big->stored_height = big->full_height = 300;
  big->pixels.assign(400 * 300 * 4, 200);
  // Only page 0 is in the cache. Page 1 still gets a preview entry, with a null image, so the list
  // keeps its length.
  v.cache.decoded_pages[v.book[0]] = std::shared_ptr<const image::DecodedImage>(big);
  run(v, CommandId::CopyImage);
  ASSERT_TRUE(v.choice);
  ASSERT_EQ(v.choice->previews.size(), 2u);
  ASSERT_TRUE(v.choice->previews[0].image);
  EXPECT_EQ(v.choice->previews[0].image->stored_width, 40u);
  EXPECT_EQ(v.choice->previews[0].image->stored_height, 30u);
  EXPECT_FALSE(v.choice->previews[1].image);

  const struct {
    uint32_t w, h, dpi, scale;
    PageSize expected;
  } sizes[] = {
      {400, 300, 96, 100, {40, 30}}, {20, 30, 96, 100, {20, 30}},  {400, 300, 144, 100, {60, 45}},
      {100, 600, 96, 150, {15, 90}}, {4000, 1, 96, 100, {40, 1}},  {400, 300, 72, 100, {40, 30}},
  };
  for (const auto& s : sizes) EXPECT_EQ(choice_preview_size(s.w, s.h, s.dpi, s.scale), s.expected) << s.w;
}

// The stored 400 x 200 shrinks to 40 x 20, and the quarter turn swaps the sides to 20 x 40. The
// preview's pending orientation must then be 1, or the turn would be applied a second time.
TEST(PageFileCommands, PreviewFollowsTheImagesOwnOrientation) {
  image::DecodedImage page;
  page.stored_width = page.full_width = 400;
  page.stored_height = page.full_height = 200;
  page.pixels.assign(400 * 200 * 4, 100);
  page.pending_orientation = 6;  // a quarter turn: shown 200 x 400
  const image::DecodedImage preview = make_choice_preview(page, 96, 100);
  EXPECT_EQ(preview.stored_width, 20u);
  EXPECT_EQ(preview.stored_height, 40u);
  EXPECT_EQ(preview.pending_orientation, 1);
}

TEST(Chooser, WindowLiesInsideTheWorkArea) {
  const ScreenBox work{0, 0, 1920, 1040};
  // The window is 460 wide at 96 dpi and centred on the point: 960 - 230 = 730 and 520 - 100 =
  // 420. Near an edge it is moved inside the work area without shrinking, so its left side ends at
  // 1920 - 460 = 1460.
  EXPECT_EQ(chooser_window_box(960, 520, 200, 96, 100, work), (ScreenBox{730, 420, 1190, 620}));
  EXPECT_EQ(chooser_window_box(1900, 1030, 200, 96, 100, work), (ScreenBox{1460, 840, 1920, 1040}));
  EXPECT_EQ(chooser_window_box(10, 5, 200, 96, 100, work), (ScreenBox{0, 0, 460, 200}));
  // The height is rounded up before scaling: 199.2 becomes 200, and 200 x 1.5 = 300. Scaling first
  // would give 298.8.
  EXPECT_EQ(chooser_window_box(960, 520, 199.2f, 144, 100, work), (ScreenBox{615, 370, 1305, 670}));
  // The centre lies half the area's height below the band: 40 + 800 / 2 = 440.
  EXPECT_EQ(chooser_centre({1000, 800}, 40), (std::pair<int32_t, int32_t>{500, 440}));
}

}  // namespace command_executor_test
}  // namespace velk::app
