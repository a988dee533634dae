/*
 * Follows the command palette from the request to open it to the answer its window posts back.
 * Opening marks the model and queues a task; running that task asks the host for the window; the
 * window's answer is recorded as a posted message, which the fixture then hands to the viewer. The
 * answer travels as two numbers, a shape and a value, and shapes that don't fit in a number go
 * through a shared store of payloads. The queue and the recorded posts are static, so they have to
 * be emptied between tests.
 */
#include "app/ui/viewer/overlay/palette.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/base/app_messages.h"
#include "app/core/process/handoff.h"
#include "app/core/process/viewer_messages.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/input/commands.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"

namespace velk::app {
namespace palette_test {

// The palette's answer as its window posts it.
bool post_choice(const PostCallback& to, PaletteChoice choice) {
  return post_event_to_window(to.post, to.window, to.message, std::move(choice));
}

using testing::numbered_pages;
using testing::RecordingHost;

// Window 77 is the address the answers must carry; the fixture checks it on each post it delivers.
ViewerModel book_of(size_t n) {
  ViewerModel m;
  m.book.pages = numbered_pages(n);
  m.book.view.layout = 2;
  m.workers.window = 77;
  return m;
}

// A command's row is its index in COMMANDS, which is also the value a command answer carries. A
// command that isn't in the table gives the table's size, a row that no entry has.
size_t row_of(CommandId id) {
  for (size_t i = 0; i < COMMANDS.size(); ++i)
    if (COMMANDS[i].command == id) return i;
  return COMMANDS.size();
}

struct PaletteGlue : ::testing::Test {
  // Posts and tasks left by an earlier test would be counted in this one, so both are dropped.
  // Language 2 selects the English texts that are compared below.
  void SetUp() override {
    kit::set_ui_language(2);
    RecordingHost::palette_posts().clear();
    (void)viewer_task_queue().take_all();
  }
  void TearDown() override { (void)viewer_task_queue().take_all(); }
  // Runs the queued tasks, then delivers the posted answers to the viewer.
  void run_tasks() {
    for (auto& task : viewer_task_queue().take_all()) task();
  }
  void deliver(ViewerCore& core) {
    // The list is emptied before the answers are handled, so an answer is delivered once and a
    // post made during the handling waits for the next call.
    auto posts = std::exchange(RecordingHost::palette_posts(), {});
    for (const auto& p : posts) {
      EXPECT_EQ(p.window, 77u);
      EXPECT_EQ(p.message, kMsgPaletteChoice);
      viewer_on_palette_choice(core, p.wparam, p.lparam);
    }
  }
};

TEST(PalettePlace, TopOffsetKeepsMarginsAndScales) {
  // The values fit 45 percent of the height less 289 units scaled by dpi / 96, with a lower limit
  // of 24 scaled units: 450 - 289 = 161, while 225 - 289 is negative and gives 24, or 36 at 144
  // dpi.
  EXPECT_EQ(palette_top_offset(1000, 96), 161);
  EXPECT_EQ(palette_top_offset(500, 96), 24);
  EXPECT_EQ(palette_top_offset(500, 144), 36);
  EXPECT_EQ(palette_top_offset(1500, 144), 242);  // 675 - 433.5, rounded
  EXPECT_EQ(palette_top_offset(700, 96), 26);
  // A dpi below 96 counts as 96, and the interface scale is a percentage on top: 144 x 125 / 100 =
  // 180.
  EXPECT_EQ(palette_dpi(72, 100), 96u);
  EXPECT_EQ(palette_dpi(144, 125), 180u);
}

TEST_F(PaletteGlue, OpensOnceAfterTheMessageAndClosesTheHelpOverlay) {
  RecordingHost host;
  ViewerCore core(host, book_of(40));
  core.model().overlay.mode = kOverlayModeHelp;
  viewer_task_queue().push([] {});
  open_command_palette(core, "#");
  // The first call has already set palette_open although no window exists yet, and that flag is
  // what keeps a second task out of the queue.
  open_command_palette(core, "");  // pending: refused
  EXPECT_TRUE(core.model().overlay.palette_open);
  EXPECT_EQ(core.model().overlay.mode, kOverlayModePalette);
  auto tasks = viewer_task_queue().take_all();
  // One task is the empty one pushed above, the other belongs to the first open call.
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_TRUE(host.palette_requests.empty());
  tasks.front()();  // the palette's task runs before older deferred work
  ASSERT_EQ(host.palette_requests.size(), 1u);
  const PaletteWindowRequest& r = host.palette_requests[0];
  EXPECT_EQ(r.width, 640);
  // Half of the width of 640 is taken off the middle of the client area, which starts at 100, 50
  // on the fake host's screen.
  EXPECT_EQ(r.x, 100 + int32_t(host.width / 2) - 320);
  EXPECT_EQ(r.y, 50 + core.title_band() + palette_top_offset(core.viewer_view_size().height, 96));
  EXPECT_EQ(r.spec.initial_query, "#");
  EXPECT_EQ(r.spec.footer, "70 of 70 commands available");
  EXPECT_EQ(r.title, "Command palette");
  ASSERT_TRUE(host.palette);
  EXPECT_EQ(host.palette->rows("12")[0].title, "Go to page 12 (now on 1 of 40)");

  // Escape: one dismissed answer; the viewer is closed again, recent untouched.
  host.palette->dismiss();
  // Destroying a window that has already answered must not post again, or the viewer would receive
  // two answers for one palette.
  host.palette.reset();
  ASSERT_EQ(RecordingHost::palette_posts().size(), 1u);
  EXPECT_EQ(RecordingHost::palette_posts()[0].wparam, 0u);
  deliver(core);
  EXPECT_FALSE(core.model().overlay.palette_open);
  EXPECT_EQ(core.model().overlay.mode, kNoOverlayMode);
  EXPECT_TRUE(core.model().saved.recent_commands.empty());
  // The delivered answer has cleared the open flag, so the palette can be asked for again.
  open_command_palette(core, "");
  EXPECT_TRUE(core.model().overlay.palette_open);
}

TEST_F(PaletteGlue, AWindowThatFailsOrGoesSilentlyStillAnswers) {
  RecordingHost host;
  ViewerCore core(host, book_of(3));
  // The host now fails to make the window. The task has to post an answer itself, since otherwise
  // palette_open would stay set and later requests would be refused.
  host.palette_made = false;
  open_command_palette(core, "");
  run_tasks();
  ASSERT_EQ(RecordingHost::palette_posts().size(), 1u);
  deliver(core);
  EXPECT_FALSE(core.model().overlay.palette_open);
  EXPECT_EQ(core.model().overlay.mode, kNoOverlayMode);

  // A window destroyed without run or dismiss (its owner went first).
  host.palette_made = true;
  open_command_palette(core, "");
  run_tasks();
  ASSERT_TRUE(host.palette);
  EXPECT_TRUE(RecordingHost::palette_posts().empty());
  // Here the destructor is the last chance to answer, so the post appears only when the window
  // goes away.
  host.palette.reset();
  ASSERT_EQ(RecordingHost::palette_posts().size(), 1u);
  deliver(core);
  EXPECT_FALSE(core.model().overlay.palette_open);
}

TEST_F(PaletteGlue, NoClientAreaNoPalette) {
  RecordingHost host;
  ViewerCore core(host, book_of(3));
  // An unknown client area and one of zero width are both turned down before anything is queued or
  // marked, so no answer is needed to undo it.
  host.area_known = false;
  open_command_palette(core, "");
  EXPECT_TRUE(viewer_task_queue().empty());
  EXPECT_FALSE(core.model().overlay.palette_open);
  host.area_known = true;
  host.width = 0;
  open_command_palette(core, "");
  EXPECT_FALSE(core.model().overlay.palette_open);
}

TEST_F(PaletteGlue, ChosenCommandsBecomeRecentAndAreSavedAtOnce) {
  RecordingHost host;
  ViewerModel m = book_of(40);
  m.saved.recent_commands = {CommandId::Next, CommandId::ZoomIn, CommandId::First, CommandId::Last,
                             CommandId::Single};
  m.saved.save_channel = std::make_shared<SaveChannel>();
  ViewerCore core(host, std::move(m));
  // No window is opened here; the open state is set by hand so that the answer has something to
  // close.
  core.model().overlay.palette_open = true;
  core.model().overlay.mode = kOverlayModePalette;
  // Shape 1 is a command row. ZoomIn is already second in the list, so it moves to the front and
  // isn't entered twice.
  viewer_on_palette_choice(core, 1, int64_t(row_of(CommandId::ZoomIn)));
  EXPECT_FALSE(core.model().overlay.palette_open);
  EXPECT_EQ(core.model().saved.recent_commands,
            (std::vector<CommandId>{CommandId::ZoomIn, CommandId::Next, CommandId::First, CommandId::Last,
                                    CommandId::Single}));
  // Cover is new to a list of five, so it goes in front and Single, the oldest, drops off the end.
  viewer_on_palette_choice(core, 1, int64_t(row_of(CommandId::Cover)));
  EXPECT_EQ(core.model().saved.recent_commands,
            (std::vector<CommandId>{CommandId::Cover, CommandId::ZoomIn, CommandId::Next, CommandId::First,
                                    CommandId::Last}));
  // The state document must hold the same list right after the choice, without waiting for a later
  // save.
  EXPECT_EQ(read_state_recent_commands(core.model().saved.config.state_document.doc),
            core.model().saved.recent_commands);
  // A row past the table is ignored.
  viewer_on_palette_choice(core, 1, 76);
  EXPECT_EQ(core.model().saved.recent_commands.front(), CommandId::Cover);
}

TEST_F(PaletteGlue, PagesAndBookmarks) {
  RecordingHost host;
  ViewerCore core(host, book_of(40));
  // Shape 2 carries a page index counted from zero, so 11 is the twelfth page.
  viewer_on_palette_choice(core, 2, 11);
  EXPECT_EQ(core.current_page(), 11u);
  viewer_on_palette_choice(core, 2, 400);  // outside the book: nothing
  EXPECT_EQ(core.current_page(), 11u);

  // The bookmark needs this book's own key; with another key the viewer tries to open the
  // bookmark's path instead.
  const std::string key = book_key(core.model().book.pages[0]);
  PostCallback to{77, kMsgPaletteChoice, RecordingHost::record_params};
  ASSERT_TRUE(post_choice(to, Bookmark{key, "3.png", 3, 0, "/book"}));
  deliver(core);
  EXPECT_EQ(core.current_page(), 2u);
  // Nine would still be within a book of 40, yet the page doesn't change: a file name that isn't
  // found ends in a notice and not in a jump by number.
  ASSERT_TRUE(post_choice(to, Bookmark{key, "gone.png", 9, 0, "/book"}));
  deliver(core);
  EXPECT_EQ(core.current_page(), 2u);
  ASSERT_TRUE(core.model().overlay.notice);
  EXPECT_EQ(core.model().overlay.notice->lines,
            (std::vector<std::string>{"The bookmarked page isn't in this book anymore", "gone.png"}));

  // Another book's bookmark whose file is gone: the failure over the error.
  ASSERT_TRUE(post_choice(to, Bookmark{"arc:00000000000000aa", "1.png", 1, 0, "/no/such/Vol9.cbz"}));
  deliver(core);
  EXPECT_EQ(core.current_page(), 2u);
  ASSERT_TRUE(core.model().overlay.notice);
  ASSERT_EQ(core.model().overlay.notice->lines.size(), 2u);
  EXPECT_EQ(core.model().overlay.notice->lines[0], "Can't open the file");
  // The failed open leaves the current book in place with its 40 pages.
  EXPECT_EQ(core.model().book.pages.size(), 40u);
}

TEST_F(PaletteGlue, UnreadableBookmarksStillOpenThePalette) {
  RecordingHost host;
  ViewerModel m = book_of(3);
  m.saved.config.config_dir = ::testing::TempDir() + "velk-palette-bookmarks";
  ASSERT_TRUE(os::create_folders(m.saved.config.config_dir + "/bookmarks.tsv"));  // a folder, not a file
  ViewerCore core(host, std::move(m));
  open_command_palette(core, "#");
  run_tasks();
  ASSERT_TRUE(host.palette);
  const auto rows = host.palette->rows("#");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].title, "No bookmarks yet. Press Ctrl+B on a page to add one.");
}

TEST(PaletteAnswer, EachShapeTravelsAsItsNumberOrABoxTakenOnce) {
  RecordingHost::palette_posts().clear();
  PostCallback to{5, kMsgPaletteChoice, RecordingHost::record_params};
  // The store of payloads is shared, so the counts below are compared with this starting value and
  // not with zero.
  const size_t before = posted_payloads().size();
  ASSERT_TRUE(post_choice(to, PaletteChoice{}));
  ASSERT_TRUE(post_choice(to, PaletteCommandRow{76}));
  ASSERT_TRUE(post_choice(to, PaletteGoToPage{~0ull}));
  ASSERT_TRUE(post_choice(to, PaletteOpenBook{"/books/B.cbz"}));
  ASSERT_TRUE(post_choice(to, PaletteZoom{0xFFFFFFFF}));
  ASSERT_TRUE(post_choice(to, Bookmark{"arc:00000000000000aa", "3.png", 3, 0, "/book"}));
  const auto posts = std::exchange(RecordingHost::palette_posts(), {});
  ASSERT_EQ(posts.size(), 6u);
  // The shapes are posted in the order of their numbers, 0 to 5, so the index is the expected
  // wparam.
  for (size_t i = 0; i < posts.size(); ++i) EXPECT_EQ(posts[i].wparam, i);
  EXPECT_EQ(posts[0].lparam, 0);
  EXPECT_EQ(posts[1].lparam, 76);
  // All 64 bits are set in the page number, which reads as -1 in the signed parameter; no bit is
  // lost on the way.
  EXPECT_EQ(posts[2].lparam, -1);
  EXPECT_EQ(posts[4].lparam, int64_t(0xFFFFFFFF)) << "zero-extended";
  EXPECT_EQ(posted_payloads().size(), before + 2) << "the path and the bookmark are boxed";
  // Reading a boxed answer takes it out of the store. Once the path and the bookmark are both
  // read, the count is back at its start.
  const auto book = palette_choice_from_params(posts[3].wparam, posts[3].lparam);
  ASSERT_TRUE(book);
  EXPECT_EQ(std::get<PaletteOpenBook>(*book).path, "/books/B.cbz");
  const auto mark = palette_choice_from_params(posts[5].wparam, posts[5].lparam);
  ASSERT_TRUE(mark);
  EXPECT_EQ(std::get<Bookmark>(*mark).page, "3.png");
  EXPECT_EQ(posted_payloads().size(), before);
  // Taken once; a box read as the other shape, or an unknown shape, finds nothing.
  EXPECT_FALSE(palette_choice_from_params(posts[3].wparam, posts[3].lparam));
  ASSERT_TRUE(post_choice(to, PaletteOpenBook{"/x"}));
  // Shape 5 asks for a bookmark, but the box was posted as shape 3 and holds a path.
  EXPECT_FALSE(palette_choice_from_params(5, RecordingHost::palette_posts().back().lparam));
  EXPECT_FALSE(palette_choice_from_params(9, 0));
  // A refused post takes its box back at once.
  const size_t boxed = posted_payloads().size();
  // The count was taken after the mismatched read, so this check holds whether or not that read
  // left its box behind. Both a null post function and one that returns false count as refused.
  EXPECT_FALSE(post_choice(PostCallback{5, kMsgPaletteChoice, nullptr}, PaletteOpenBook{"/x"}));
  EXPECT_FALSE(post_choice(PostCallback{5, kMsgPaletteChoice, [](uintptr_t, uint32_t, uint64_t, int64_t) {
                              return false;
                            }},
                            Bookmark{}));
  EXPECT_EQ(posted_payloads().size(), boxed);
}

}  // namespace palette_test
}  // namespace velk::app
