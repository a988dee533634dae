/*
 * Tests the viewer's page-file commands with a RecordingShell in place of the system. A test calls
 * make() for a viewer whose pages are already decoded, runs a command, and reads the result from
 * the shell's records, the notice, the model or the disk. For copy-image jobs, hold_worker keeps
 * the worker bodies until the test runs them, count_post counts their messages, and the test then
 * calls viewer_on_image_copied itself. The shell and the thread starter are process-wide, so the
 * fixture installs them before a core exists and removes them after it is gone.
 */
#include "app/ui/viewer/files/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>

#include "app/core/base/app_messages.h"
#include "app/core/book/archive_book.h"
#include "app/core/loading/copy_image.h"
#include "app/core/store/bookmarks.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/input/commands.h"
#include "app/ui/viewer/overlay/overlay_modes.h"
#include "app/ui/viewer/pages/services.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"
#include "image/decode.h"
#include "kit/core/jsonc.h"
#include "kit/core/os.h"
#include "kit/win/logic/clipboard_codec.h"

namespace velk::app {
namespace files_test {

using testing::numbered_pages;
using testing::RecordingHost;
using testing::solid_page;

// Records each call and reports success unless a flag says otherwise. shown_path is not
// overridden, so paths come through unchanged and the expected texts keep their forward slashes.
class RecordingShell final : public FileShell {
 public:
  std::vector<std::vector<ClipBlock>> clipboards;
  std::vector<std::vector<std::string>> file_lists;
  std::vector<std::string> revealed;
  std::vector<std::pair<std::string, std::string>> started;
  std::vector<std::string> wallpapers;
  std::string temp;
  // Makes both clipboard calls fail without recording anything, like a clipboard that another
  // program holds open.
  bool clipboard_busy = false;
  struct Menu {
    std::vector<kit::MenuEntry> items;
    int32_t x, y;
    float dpi;
    bool keyboard;
  };
  std::vector<Menu> menus;
  // Makes open_menu answer false and record nothing, as FileShell requires when no menu was
  // opened.
  bool menu_fails = false;

  bool set_clipboard(std::vector<ClipBlock> blocks) override {
    if (clipboard_busy) return false;
    clipboards.push_back(std::move(blocks));
    return true;
  }
  bool copy_file_list(const std::vector<std::string>& paths) override {
    if (clipboard_busy) return false;
    file_lists.push_back(paths);
    return true;
  }
  Result<void, std::string> reveal(std::string_view path) override {
    revealed.emplace_back(path);
    return {};
  }
  Result<void, std::string> start_program(std::string_view program, std::string_view argument) override {
    started.emplace_back(program, argument);
    return {};
  }
  Result<void, std::string> set_wallpaper(std::string_view path) override {
    wallpapers.emplace_back(path);
    return {};
  }
  std::string system_temp_folder() override { return temp; }
  bool open_menu(std::vector<kit::MenuEntry> items, int32_t x, int32_t y, float dpi, bool keyboard) override {
    if (menu_fails) return false;
    menus.push_back({std::move(items), x, y, dpi, keyboard});
    return true;
  }
};

// Worker bodies held until the test runs them, so every order can be made.
std::deque<std::function<void()>>& held_bodies() {
  // A static inside a function, because hold_worker is a plain function and cannot reach the
  // fixture. It outlives each test, so SetUp and TearDown clear it.
  static std::deque<std::function<void()>> bodies;
  return bodies;
}
// Stands in for the thread starter. The queue and the returned WorkerThread share one body, and
// std::exchange empties it before the call, so whichever comes first runs it and the other finds
// null and does nothing.
std::optional<WorkerThread> hold_worker(std::string_view, std::function<void()> body) {
  auto shared = std::make_shared<std::function<void()>>(std::move(body));
  held_bodies().push_back([shared] {
    if (*shared) std::exchange(*shared, nullptr)();
  });
  return WorkerThread([shared] {
    if (*shared) std::exchange(*shared, nullptr)();
  });
}
int g_posts = 0;
// Answers true to every message but counts only the copy-image result, so other posts cannot
// disturb the numbers the tests compare.
bool count_post(uintptr_t, uint32_t message) {
  if (message == kMsgCopyImageResult) ++g_posts;
  return true;
}

// Removes what an earlier run may have left before making the folder. The process id keeps test
// programs running at the same time apart.
std::string folder_of(const std::string& name) {
  const std::string dir = ::testing::TempDir() + "velk-files-" + name + "-" + std::to_string(os::process_id());
  std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
  return dir;
}

// A page that exists only in memory, with a fresh id each time. Empty bytes are enough for tests
// that never read the picture.
PageSource pasted(std::vector<uint8_t> bytes = {}) {
  return MemorySource{std::make_shared<MemoryPage>(MemoryPage{"Pasted image", std::move(bytes), next_memory_page_id()})};
}

// Builds the book by hand, so the archive need not exist on disk. Page 0 leads through
// page_entries[0] to entries[0], the one entry given.
PageSource archive_page(const std::string& archive, const std::string& entry) {
  auto book = std::make_shared<ArchiveBook>();
  book->path = archive;
  book->entries.push_back(BookEntry{BookEntryKind::ArchiveEntry, 0, entry, 0});
  book->page_entries.push_back(0);
  book->identity = 99;
  return ArchivePage{book, 0};
}

class ViewerFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    set_viewer_file_shell(&shell);
    set_worker_thread_starter(hold_worker);
    held_bodies().clear();
    g_posts = 0;
    dir = folder_of(::testing::UnitTest::GetInstance()->current_test_info()->name());
    shell.temp = dir + "/tmp";
  }
  // The core goes first, while the shell, the starter and the held bodies that its jobs may still
  // use are in place. The shell pointer must be cleared as well, since `shell` dies with the
  // fixture.
  void TearDown() override {
    core.reset();
    held_bodies().clear();
    set_worker_thread_starter(nullptr);
    set_viewer_file_shell(nullptr);
    std::system(("rm -rf '" + dir + "'").c_str());
  }
  // Puts a 30 by 40 picture and its size in the cache for every page, so the paths may name files
  // that do not exist. Layout 0 is for the menu tests that need two pages shown side by side.
  void make(std::vector<PageSource> pages, std::string settings_json = "{}", uint8_t layout = 2) {
    ViewerModel m;
    m.book.pages = std::move(pages);
    m.book.view.layout = layout;
    m.book.view.cover = false;
    for (const PageSource& p : m.book.pages) {
      m.book.cache.decoded_pages[p] = solid_page(30, 40);
      m.book.cache.known_page_sizes[p] = PageSize{30, 40};
    }
    // Kept inside the test's folder, so the bookmarks file is written there and removed with it.
    m.saved.config.config_dir = dir + "/config";
    auto doc = kit::jsonc_parse(settings_json);
    EXPECT_TRUE(doc);
    m.saved.config.settings_document.doc = std::move(*doc);
    // Posts are only counted, so no handler runs by itself; a test calls viewer_on_image_copied at
    // the moment it wants.
    m.workers.post = count_post;
    core = std::make_unique<ViewerCore>(host, std::move(m));
  }
  // Without a notice this is an empty list, so `notice().at(0)` throws and fails the test instead
  // of reading past the end.
  std::vector<std::string> notice() const {
    const auto& n = core->model().overlay.notice;
    return n ? n->lines : std::vector<std::string>{};
  }
  void clear_notice() { core->model().overlay.notice.reset(); }
  // Decodes the first block of the latest clipboard. The two marker texts match no expected path,
  // so a failed comparison shows which step went wrong.
  std::string clipboard_text() const {
    if (shell.clipboards.empty() || shell.clipboards.back().empty()) return "<none>";
    return kit::clipboard_text_from_bytes(shell.clipboards.back().front().bytes).value_or("<bad>");
  }
  // Reads the file again on each call, so the tests see what was saved and not what the model
  // remembers.
  std::vector<Bookmark> bookmarks() const { return read_bookmarks(viewer_bookmarks_path(*core)); }

  RecordingHost host;
  RecordingShell shell;
  std::unique_ptr<ViewerCore> core;
  std::string dir;
};

// Expected texts are looked up instead of spelled out, so a reworded message does not break the
// tests.
std::string msg(AppMsg m) { return std::string(app_msg_text(m)); }

// A pasted page has no file behind it, so the commands that need one must stop at the same notice.
// For Trash and Delete that has to happen before the confirmation is set up.
TEST_F(ViewerFiles, APastedPageRefusesTheFileCommandsOnly) {
  make({pasted()}, R"({"favorites_dir": ""})");
  for (CommandId c : {CommandId::RevealFile, CommandId::CopyPath, CommandId::CopyFile, CommandId::Trash,
                      CommandId::Delete, CommandId::Bookmark}) {
    // Without this, the notice of the previous command would satisfy the check for the next one.
    clear_notice();
    run_file_command(*core, c, {0}, false);
    EXPECT_EQ(notice(), std::vector<std::string>{msg(AppMsg::FilesImageNotFile)}) << int(c);
    EXPECT_FALSE(core->model().overlay.delete_confirmation) << "the trash flow is not reached";
  }
  EXPECT_TRUE(shell.revealed.empty() && shell.clipboards.empty() && shell.file_lists.empty());

  // The other five act on it: Favorites without a folder asks for one.
  clear_notice();
  run_file_command(*core, CommandId::CopyToFavorites, {0}, false);
  EXPECT_EQ(notice(), (std::vector<std::string>{msg(AppMsg::FilesNoFavoritesFolder),
                                                msg(AppMsg::FilesChooseOneSettingsFiles)}));
  run_file_command(*core, CommandId::OpenInEditor, {0}, false);
  EXPECT_EQ(notice().at(0), msg(AppMsg::FilesNoEditor));
  run_file_command(*core, CommandId::CopyImage, {0}, false);
  EXPECT_TRUE(core->model().files.copy_job) << "the copy job starts";
}

// The clipboard gets one path per line, the notice the same paths with commas. For an archive page
// the entry follows the archive's path after a backslash and its own slashes are turned: `a/b.jpg`
// in `/b/x.cbz` gives `/b/x.cbz\a\b.jpg`.
TEST_F(ViewerFiles, CopyPathJoinsPagesWithCrLf) {
  make({FilePage{"/b/1.jpg"}, archive_page("/b/x.cbz", "a/b.jpg")});
  run_file_command(*core, CommandId::CopyPath, {0, 1}, false);
  EXPECT_EQ(clipboard_text(), "/b/1.jpg\r\n/b/x.cbz\\a\\b.jpg");
  EXPECT_EQ(notice(), (std::vector<std::string>{msg(AppMsg::FilesFilePathCopied), "/b/1.jpg, /b/x.cbz\\a\\b.jpg"}));

  shell.clipboard_busy = true;
  run_file_command(*core, CommandId::CopyPath, {0}, false);
  EXPECT_EQ(notice(), (std::vector<std::string>{msg(AppMsg::FilesCouldNotCopyClipboard),
                                                msg(AppMsg::FilesAnotherProgramUsingClipboard)}));
}

// The refusal is for the whole selection: with one archive page in it, the plain file beside it is
// not copied either.
TEST_F(ViewerFiles, CopyFileRefusesArchivePagesAndCopiesFiles) {
  make({FilePage{"/b/1.jpg"}, archive_page("/b/x.cbz", "a/b.jpg"), FilePage{"/b/2.jpg"}});
  run_file_command(*core, CommandId::CopyFile, {0, 1}, false);
  EXPECT_TRUE(shell.file_lists.empty());
  EXPECT_EQ(notice().at(0), msg(AppMsg::FilesPagesInsideArchiveCannot));
  run_file_command(*core, CommandId::CopyFile, {0, 2}, false);
  ASSERT_EQ(shell.file_lists.size(), 1u);
  EXPECT_EQ(shell.file_lists[0], (std::vector<std::string>{"/b/1.jpg", "/b/2.jpg"}));
  EXPECT_EQ(notice(), (std::vector<std::string>{msg(AppMsg::FilesFileCopied), "1.jpg, 2.jpg"}));
}

// A page inside an archive has no file to show, so the archive itself is revealed.
TEST_F(ViewerFiles, RevealShowsTheArchiveOfAnArchivePage) {
  make({archive_page("/b/x.cbz", "a/b.jpg"), FilePage{"/b/c.jpg"}});
  run_file_command(*core, CommandId::RevealFile, {0}, false);
  run_file_command(*core, CommandId::RevealFile, {1, 0}, false);
  EXPECT_EQ(shell.revealed, (std::vector<std::string>{"/b/x.cbz", "/b/c.jpg"})) << "the first page only";
}

TEST_F(ViewerFiles, FavoritesTakeTheNextFreeName) {
  // `a.jpg` and `a (2).jpg` are already taken in the folder, so the first copy becomes `a (3).jpg`
  // and the next one `a (4).jpg`.
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "/fav' && echo x > '" + dir + "/a.jpg' && touch '" + dir +
                         "/fav/a.jpg' '" + dir + "/fav/a (2).jpg'").c_str()), 0);
  make({FilePage{dir + "/a.jpg"}}, R"({"favorites_dir": ")" + dir + R"(/fav"})");
  run_file_command(*core, CommandId::CopyToFavorites, {0}, false);
  // The notice names the folder by its last part and the page by its source name, not by the
  // numbered name of the copy.
  EXPECT_EQ(notice(), (std::vector<std::string>{app_text_with_args(AppMsg::FilesCopied, {{"folder", "fav"}}), "a.jpg"}));
  EXPECT_TRUE(os::file_exists(dir + "/fav/a (3).jpg"));
  // With notice_done off the confirmation is only logged.
  clear_notice();
  core->model().saved.config.settings.notice_done = 0;
  run_file_command(*core, CommandId::CopyToFavorites, {0}, false);
  EXPECT_TRUE(notice().empty());
  EXPECT_TRUE(os::file_exists(dir + "/fav/a (4).jpg"));
}

// A file page is passed by its own path. A pasted page is first written to the VelkView folder
// below the system's temporary one, and its eight bytes, a PNG signature, are enough to give the
// copy its .png ending.
TEST_F(ViewerFiles, TheEditorGetsFilesAndCopiesOfOtherPages) {
  const std::vector<uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  make({FilePage{"/b/my page.jpg"}, pasted(png)}, R"({"editor": "C:\\Tools\\edit.exe"})");
  run_file_command(*core, CommandId::OpenInEditor, {0, 1}, false);
  // The editor is started once for each page, not once with all of them.
  ASSERT_EQ(shell.started.size(), 2u);
  EXPECT_EQ(shell.started[0], (std::pair<std::string, std::string>{"C:\\Tools\\edit.exe", "/b/my page.jpg"}));
  EXPECT_EQ(shell.started[1].second, dir + "/tmp/VelkView/Pasted image.png");
  EXPECT_EQ(os::read_file(shell.started[1].second).value(), png);
  // The first copy is still there and may be open in the editor, so the second gets a number
  // instead of overwriting it.
  run_file_command(*core, CommandId::OpenInEditor, {1}, false);
  EXPECT_EQ(shell.started.back().second, dir + "/tmp/VelkView/Pasted image (2).png");
  EXPECT_TRUE(notice().empty()) << "success shows nothing";
}

// New bookmarks go to the front. Marking index 1 gives 2.png; marking 3 and 4 gives 5.png, 4.png,
// 2.png; toggling 3 again takes out 4.png and leaves 5.png, 2.png. The notices count pages from 1,
// so index 3 is page 4.
TEST_F(ViewerFiles, BookmarkToggleTwiceRemovesAndKeepsTheOthersInOrder) {
  make(numbered_pages(6));
  run_file_command(*core, CommandId::Bookmark, {1}, false);
  run_file_command(*core, CommandId::Bookmark, {3, 4}, false);
  EXPECT_EQ(notice(), (std::vector<std::string>{app_text_with_args(AppMsg::BookmarkAdded, {{"page", 4.0}}),
                                                app_text_with_args(AppMsg::BookmarkAdded, {{"page", 5.0}})}));
  std::vector<Bookmark> b = bookmarks();
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0].page, "5.png") << "the second page of the pair first";
  EXPECT_EQ(b[1].page, "4.png");
  run_file_command(*core, CommandId::Bookmark, {3}, false);
  b = bookmarks();
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].page, "5.png");
  EXPECT_EQ(b[1].page, "2.png");
  EXPECT_EQ(notice(), std::vector<std::string>{app_text_with_args(AppMsg::BookmarkRemoved, {{"page", 4.0}})});
}

// The undo record is used up by one undo. The second call answers false and must not toggle the
// bookmark back on.
TEST_F(ViewerFiles, UndoTogglesOnceAndOnlyInTheSameBook) {
  make(numbered_pages(4));
  run_file_command(*core, CommandId::Bookmark, {2}, false);
  ASSERT_EQ(bookmarks().size(), 1u);
  EXPECT_TRUE(viewer_undo_bookmark(*core));
  EXPECT_TRUE(bookmarks().empty());
  EXPECT_FALSE(viewer_undo_bookmark(*core)) << "a second Ctrl+Z goes on to the trash undo";
  EXPECT_TRUE(bookmarks().empty());

  run_file_command(*core, CommandId::Bookmark, {2}, false);
  std::vector<PageSource> other;
  for (int i = 0; i < 4; ++i) other.push_back(FilePage{"/other/" + std::to_string(i) + ".png"});
  // The list is swapped directly in the model, so the record of the old book is still there when
  // the undo looks at it.
  core->model().book.pages = other;
  EXPECT_FALSE(viewer_undo_bookmark(*core));
  EXPECT_EQ(bookmarks().size(), 1u) << "another book: the bookmarks stay";
  EXPECT_FALSE(core->model().files.bookmark_undo) << "and the record is dropped";
}

// The record has to find pages by what they are, not by index. Toggling index 2 after the
// insertion would mark 2.png and leave two bookmarks.
TEST_F(ViewerFiles, UndoAfterARelistingTogglesTheSamePages) {
  make(numbered_pages(5));
  run_file_command(*core, CommandId::Bookmark, {2}, false);  // 3.png
  // A relisting puts a new page first: 3.png is at index 3 now.
  std::vector<PageSource>& pages = core->model().book.pages;
  pages.insert(pages.begin(), FilePage{"/book/0.png"});
  ASSERT_TRUE(viewer_undo_bookmark(*core));
  EXPECT_TRUE(bookmarks().empty()) << "3.png unmarked, 2.png (now at index 2) left alone";
}

// Indices 1 and 3 were marked. After the removal, index 3 is 5.png, so an undo by index would
// touch the wrong page. The bookmark of the missing 2.png stays in the file, and the undo still
// counts as done.
TEST_F(ViewerFiles, GonePagesAreSkippedByTheUndo) {
  make(numbered_pages(5));
  run_file_command(*core, CommandId::Bookmark, {1, 3}, false);  // 2.png and 4.png
  std::vector<PageSource>& pages = core->model().book.pages;
  pages.erase(pages.begin() + 1);  // 2.png trashed; 4.png is at 2 now
  ASSERT_TRUE(viewer_undo_bookmark(*core));
  std::vector<std::string> names;
  for (const Bookmark& b : bookmarks()) names.push_back(b.page);
  EXPECT_EQ(names, std::vector<std::string>{"2.png"}) << "only 4.png toggled back; 3.png untouched";
}

// The call only prepares the new folder. Storing the setting is the caller's part, so bookmarks()
// goes on reading the configuration folder throughout this test.
TEST_F(ViewerFiles, MovingTheBookmarksFolderCopiesTheFileOnce) {
  make(numbered_pages(3));
  run_file_command(*core, CommandId::Bookmark, {0}, false);
  ASSERT_TRUE(viewer_move_bookmarks_folder(*core, dir + "/marks"));
  EXPECT_EQ(read_bookmarks(dir + "/marks/bookmarks.tsv").size(), 1u);
  EXPECT_EQ(bookmarks().size(), 1u) << "the old file stays";
  // A folder that already has its own file keeps it.
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "/other' && printf 'x' > '" + dir + "/other/bookmarks.tsv'").c_str()), 0);
  ASSERT_TRUE(viewer_move_bookmarks_folder(*core, dir + "/other"));
  // Still the single byte written above: an existing file is not overwritten by the copy.
  EXPECT_EQ(os::read_file(dir + "/other/bookmarks.tsv")->size(), 1u);
  // A folder that cannot be made: the notice, and the caller keeps its setting.
  ASSERT_EQ(std::system(("touch '" + dir + "/file'").c_str()), 0);
  // `file` is a plain file, so no folder can be made below it.
  EXPECT_FALSE(viewer_move_bookmarks_folder(*core, dir + "/file/sub"));
  EXPECT_EQ(notice().at(0), msg(AppMsg::BookmarkCouldNotCopyBookmarks));
  EXPECT_TRUE(viewer_reset_bookmarks_folder(*core)) << "the configuration folder's own file";
}

// Starting a second copy while the first is running sets the first aside. The handler may join
// only a worker that has ended, as joining the running one would block the UI thread.
TEST_F(ViewerFiles, AReplacedCopyJobNeverMakesTheHandlerWait) {
  make(numbered_pages(3));
  // A size and alpha of its own for the second page, so the result shows which of the two jobs
  // reached the clipboard.
  core->model().book.cache.decoded_pages[core->model().book.pages[1]] = solid_page(7, 5, 128);
  run_file_command(*core, CommandId::CopyImage, {0}, false);
  run_file_command(*core, CommandId::CopyImage, {1}, false);
  ASSERT_EQ(held_bodies().size(), 2u);
  // The first worker ends and posts; the second has not run.
  held_bodies()[0]();
  EXPECT_EQ(g_posts, 0) << "a replaced job's send finds no receiver";
  // Called although nothing was posted for the current job. It has to clear away the ended worker
  // and leave the unfinished job alone.
  viewer_on_image_copied(*core);
  EXPECT_TRUE(shell.clipboards.empty());
  ASSERT_TRUE(core->model().files.copy_job) << "the job waits for its own post";
  EXPECT_TRUE(core->model().files.replaced_copy_jobs.empty()) << "the ended worker was joined";
  held_bodies()[1]();
  EXPECT_EQ(g_posts, 1);
  viewer_on_image_copied(*core);
  EXPECT_FALSE(core->model().files.copy_job);
  ASSERT_EQ(shell.clipboards.size(), 1u);
  const std::vector<ClipBlock>& blocks = shell.clipboards[0];
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].format, ClipFormat::Dib);
  // A 40-byte header and four bytes for each of 7 × 5 pixels: 40 + 140 = 180.
  EXPECT_EQ(blocks[0].bytes.size(), 40u + 7 * 5 * 4);
  // Half alpha flattened over white: blue 64 + 127 = 191, red and green 127, alpha 255.
  EXPECT_EQ(blocks[0].bytes[40 + 3], 255);
  EXPECT_EQ(blocks[1].format, ClipFormat::Png);
  auto png = image::decode_image(blocks[1].bytes, image::DecodeOptions{}, image::DecodeTarget{});
  ASSERT_TRUE(png);
  EXPECT_EQ(png->pixels[3], 128) << "the PNG keeps the alpha";
  EXPECT_EQ(notice(), (std::vector<std::string>{msg(AppMsg::FilesImageCopied), "2.png, 7 × 5"}));
}

// With the cache emptied the worker must read the file, which does not exist. Only the first line
// of the notice is compared, as the second is the error's own text.
TEST_F(ViewerFiles, ACopyErrorShowsItsText) {
  make({FilePage{dir + "/missing.png"}});
  core->model().book.cache.decoded_pages.clear();
  run_file_command(*core, CommandId::CopyImage, {0}, false);
  held_bodies()[0]();
  viewer_on_image_copied(*core);
  EXPECT_TRUE(shell.clipboards.empty());
  ASSERT_EQ(notice().size(), 2u);
  EXPECT_EQ(notice()[0], msg(AppMsg::FilesCouldNotCopyImage));
  viewer_on_image_copied(*core);  // no job: nothing
}

TEST_F(ViewerFiles, TheMenuOpensAtTheCursorOrTheCentre) {
  make(numbered_pages(4), "{}", 0);
  const std::vector<ShownPageRect> rects = viewer_page_rects(*core);
  ASSERT_EQ(rects.size(), 2u);
  const int32_t rx = int32_t(rects[1].x + rects[1].width / 2);
  // Page rectangles start below the title band while the cursor is measured from the top of the
  // window's client area, so the band's height is added to y.
  host.cursor = std::pair<int32_t, int32_t>{rx, int32_t(rects[1].y + 5) + core->title_band()};  // the right page
  show_viewer_menu(*core);
  ASSERT_EQ(shell.menus.size(), 1u);
  EXPECT_EQ(shell.menus[0].x, rx);
  EXPECT_FALSE(shell.menus[0].keyboard);
  EXPECT_EQ(core->model().files.menu_target, 1u);
  EXPECT_TRUE(core->model().files.menu_open);
  show_viewer_menu(*core);
  EXPECT_EQ(shell.menus.size(), 1u) << "one menu at a time";

  // "Copy file path" chosen: the right page, without the chooser.
  int64_t row = -1;
  // The menu reports a choice as an index into COMMANDS, so the test looks the index up and does
  // not depend on the table's order.
  for (size_t i = 0; i < COMMANDS.size(); ++i)
    if (COMMANDS[i].command == CommandId::CopyPath) row = int64_t(i);
  // The page under the cursor was stored as menu_target when the menu opened. That is why the
  // command runs on the right page at once, though two pages are shown.
  viewer_on_menu_choice(*core, 1, row);
  EXPECT_FALSE(core->model().files.menu_open);
  EXPECT_EQ(clipboard_text(), "/book/2.png");
  EXPECT_TRUE(host.choosers.empty());

  // From the keyboard with the pointer outside: the centre, the chooser asks.
  host.cursor = std::pair<int32_t, int32_t>{-5, 3000};
  show_viewer_menu(*core);
  ASSERT_EQ(shell.menus.size(), 2u);
  EXPECT_TRUE(shell.menus[1].keyboard);
  // The centre is that of the page area, moved down by the title band to get a client point.
  const PageSize area = core->viewer_view_size();
  EXPECT_EQ(shell.menus[1].x, int32_t(area.width / 2));
  EXPECT_EQ(shell.menus[1].y, int32_t(area.height / 2) + core->title_band());
  EXPECT_FALSE(core->model().files.menu_target);
  viewer_on_menu_choice(*core, 1, row);
  EXPECT_TRUE(core->model().overlay.page_choice) << "two pages shown: the chooser asks";
}

// The page under the menu is framed while a command on that page's file is
// hovered; a whole-archive command on an archive page, or any other command,
// takes the frame away.
TEST_F(ViewerFiles, TheMenuFramesItsPageOnlyForACommandOnThatPagesFile) {
  // A command missing from the table is reported with ADD_FAILURE, since the ASSERT macros cannot
  // be used in a lambda that returns a value.
  const auto row_of = [](CommandId command) {
    for (size_t i = 0; i < COMMANDS.size(); ++i)
      if (COMMANDS[i].command == command) return int64_t(i);
    ADD_FAILURE();
    return int64_t(-1);
  };
  // The expected frame for each command, once for a page that is a file and once for a page inside
  // an archive. Trash, Delete and RevealFile differ because on an archive page they act on the
  // whole archive.
  struct Case {
    CommandId command;
    bool framed_file, framed_archive;
  };
  const Case cases[] = {
      {CommandId::CopyPath, true, true},   {CommandId::Bookmark, true, true},
      {CommandId::Trash, true, false},     {CommandId::Delete, true, false},
      {CommandId::RevealFile, true, false}, {CommandId::Fullscreen, false, false},
      {CommandId::ZoomIn, false, false},
  };
  for (const bool archive : {false, true}) {
    if (archive)
      make({archive_page("/books/a.cbz", "1.png"), archive_page("/books/a.cbz", "2.png")}, "{}", 0);
    else
      make(numbered_pages(2), "{}", 0);
    for (const Case& c : cases) {
      // Set by hand in place of opening a menu over the second page.
      core->model().files.menu_target = 1;
      // Hovering CopyFile first makes sure a frame is there. Otherwise the commands expected to
      // show none would pass even if they failed to take an old one away.
      viewer_on_menu_choice(*core, 2, row_of(CommandId::CopyFile));
      ASSERT_EQ(target_pages(*core), std::vector<uint64_t>{1}) << "a page command frames the page";
      viewer_on_menu_choice(*core, 2, row_of(c.command));
      const bool want = archive ? c.framed_archive : c.framed_file;
      EXPECT_EQ(target_pages(*core), want ? std::vector<uint64_t>{1} : std::vector<uint64_t>{})
          << int(c.command) << (archive ? " on an archive page" : " on a file");
      EXPECT_EQ(core->model().overlay.menu_hover_mark, want);
    }
    // Closing the menu must drop both the frame and the target, or the next command would still be
    // tied to this page.
    viewer_on_menu_choice(*core, 0, 0);
    EXPECT_TRUE(target_pages(*core).empty()) << "the menu closed";
    EXPECT_FALSE(core->model().files.menu_target);
  }
}

// A failed open must leave menu_open false. If it were set, the one-menu-at-a-time rule would
// block every later attempt, including the successful one at the end of this test.
TEST_F(ViewerFiles, NoMenuWhileAChoiceOrConfirmationWaitsOrTheEngineFails) {
  make(numbered_pages(2));
  core->model().overlay.delete_confirmation = DeleteConfirmationRecord{};
  show_viewer_menu(*core);
  EXPECT_TRUE(shell.menus.empty());
  core->model().overlay.delete_confirmation.reset();
  shell.menu_fails = true;
  show_viewer_menu(*core);
  EXPECT_FALSE(core->model().files.menu_open);
  shell.menu_fails = false;
  host.window_dpi = 144;
  core->model().saved.config.settings.ui_scale = 125;
  show_viewer_menu(*core);
  ASSERT_EQ(shell.menus.size(), 1u);
  // The window's dpi times the interface scale: 144 × 125 / 100 = 180.
  EXPECT_FLOAT_EQ(shell.menus[0].dpi, 180.0f);
}

// The page was bookmarked just before, so the entry must offer to remove the bookmark.
TEST_F(ViewerFiles, TheBookmarkLabelReadsTheFile) {
  make(numbered_pages(2));
  run_file_command(*core, CommandId::Bookmark, {0}, false);
  show_viewer_menu(*core);
  ASSERT_EQ(shell.menus.size(), 1u);
  bool found = false;
  // The entry is found by its command, not by its position, and `found` keeps the test from
  // passing when the menu has no such entry.
  for (const kit::MenuEntry& e : shell.menus[0].items)
    if (e.command == uint8_t(CommandId::Bookmark)) {
      found = true;
      EXPECT_EQ(e.label, msg(AppMsg::MenuBookmarkRemove));
    }
  EXPECT_TRUE(found);
}

}  // namespace files_test
}  // namespace velk::app
