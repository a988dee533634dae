/*
 * Covers how a book gets into the viewer: from a path, a file named at start-up, a watched folder
 * or a locked archive. Slow work runs on a worker that posts a message, and the tests then deliver
 * that message to the core by hand. wakeups() gathers the posted messages so that a test can wait
 * for one before delivering it. The task queue, the prompt window hook and the wake-up list are
 * shared by the whole program, so tests empty them, restore them or count from a starting value.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "app/core/base/app_messages.h"
#include "app/core/book/archive_book.h"
#include "app/core/process/viewer_messages.h"
#include "app/core/tests/book_fixtures.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/frame/routes.h"
#include "app/ui/viewer/pages/open.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"

namespace velk::app {
namespace open_test {

using testing::numbered_pages;
using testing::RecordingHost;

// Worker wake-ups as they arrive, for a test to wait on.
struct Wakeups {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<uint32_t> messages;

  void wait_for(uint32_t message, size_t count) {
    std::unique_lock lock(mutex);
    // Counts the messages since the program started, not since the call, so one that arrived
    // earlier still counts and the wait cannot miss it.
    arrived.wait(lock, [&] { return size_t(std::count(messages.begin(), messages.end(), message)) >= count; });
  }
};
Wakeups& wakeups() {
  static Wakeups w;
  return w;
}
bool record_post(uintptr_t, uint32_t message) {
  std::lock_guard lock(wakeups().mutex);
  wakeups().messages.push_back(message);
  wakeups().arrived.notify_all();
  return true;
}

// Accepts any folder and notes its name. The watch it returns reports nothing here; the tests send
// kMsgFolderChanged themselves.
class WatchAll final : public FolderWatcher {
 public:
  std::vector<std::string> started;
  std::unique_ptr<FolderWatch> start(std::string_view folder) override {
    started.emplace_back(folder);
    return std::make_unique<FolderWatch>();
  }
};

// A scratch folder of picture files (their bytes are never decoded here).
class Folder {
 public:
  explicit Folder(const std::string& name) : scratch_(name) {}
  std::string add(const std::string& name) const {
    const std::string p = scratch_.path(name);
    std::ofstream(p, std::ios::binary) << "not decoded here";
    return p;
  }
  const std::string& path() const { return scratch_.path(); }

 private:
  testing::ScratchFolder scratch_;
};

ViewerModel model_with_post() {
  ViewerModel m;
  // Sends worker messages to wakeups() in place of a window; record_post ignores the window value.
  m.workers.post = record_post;
  m.workers.window = 7;
  return m;
}

TEST(OpenBook, TheResumeSettingChoosesWhereABookStarts) {
  auto archive = std::make_shared<ArchiveBook>();
  archive->path = "/books/a.cbz";
  archive->page_entries = {0, 1, 2};
  for (uint64_t i = 0; i < 3; ++i) archive->entries.push_back({BookEntryKind::ArchiveEntry, i, std::to_string(i + 1) + ".png", 0});
  OpenedBook archive_book{{ArchivePage{archive, 0}, ArchivePage{archive, 1}, ArchivePage{archive, 2}}, "/books/a.cbz"};
  OpenedBook folder_book{numbered_pages(3), "/book"};
  OpenedBook single = folder_book;
  // An incomplete book is a single image whose folder is still to be listed; its start_page of 1
  // is expected to win over the remembered page.
  single.complete = false;
  single.start_page = 1;
  OpenedBook given = folder_book;
  given.given_files = true;
  HistoryMap history;
  // Both books are remembered at their third page, so 2 in the table means resumed and 0 means
  // started over. single and given share the folder book's pages and so its history key.
  for (const OpenedBook* b : {&archive_book, &folder_book}) {
    const std::string key = book_key(b->pages.front());
    history[key] = HistoryEntry{key, page_file_name(b->pages[2]), false, 1, ""};
  }

  struct Case {
    const OpenedBook* book;
    uint8_t resume;
    uint64_t want;
  };
  const Case cases[] = {
      {&folder_book, kResumeAlways, 2},    {&folder_book, kResumeArchives, 0}, {&folder_book, kResumeFolders, 2},
      {&folder_book, kResumeOff, 0},       {&archive_book, kResumeArchives, 2}, {&archive_book, kResumeFolders, 0},
      {&archive_book, kResumeAlways, 2},   {&single, kResumeAlways, 1},         {&given, kResumeAlways, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.book - &archive_book) + "/" + std::to_string(c.resume));
    EXPECT_EQ(opened_book_start(*c.book, c.resume, history), c.want);
  }
  // The same book and setting gave 2 above; only the finished flag makes it 0.
  history[book_key(archive_book.pages.front())].finished = true;
  EXPECT_EQ(opened_book_start(archive_book, kResumeAlways, history), 0u) << "a finished book starts over";
}

TEST(OpenBook, ASingleImageShowsAtOnceAndItsFolderBecomesTheBook) {
  Folder folder("velk_open_single");
  folder.add("a10.png");
  folder.add("a2.png");
  const std::string file = folder.add("a3.png");
  RecordingHost host;
  ViewerModel m = model_with_post();
  m.saved.config.settings.layout = 0;
  ViewerCore core(host, std::move(m));

  // Opens in two steps: a book of one page right away, then the whole folder once the listing
  // answers.
  viewer_open_path(core, file);
  ASSERT_EQ(core.page_count(), 1u);
  EXPECT_FALSE(core.page_cache().wanted_pages.empty()) << "the page is asked for at once";
  ASSERT_TRUE(core.model().flow.source_job);
  core.model().book.view.layout = 1;  // the view chosen while the folder is listed

  wakeups().wait_for(kMsgSourceListing, 1);
  EXPECT_TRUE(viewer_on_app_message(core, kMsgSourceListing, 0, 0));
  ASSERT_EQ(core.page_count(), 3u);
  // Plain text order would put a10 first; by number the order is a2, a3, a10.
  EXPECT_EQ(page_file_name(core.pages()[0]), "a2.png") << "natural order";
  EXPECT_EQ(page_file_name(core.pages()[core.current_page()]), "a3.png");
  // The saved layout is 0, so 1 shows that installing the folder's pages keeps the view the reader
  // chose meanwhile.
  EXPECT_EQ(core.page_layout(), 1);
  EXPECT_FALSE(core.model().flow.source_job);
  viewer_on_source_opened(core);  // a late wake-up finds nothing
  EXPECT_EQ(core.page_count(), 3u);
}

TEST(OpenBook, AFileNamedAtStartUpListsItsFolderAndAWholeBookDoesNot) {
  Folder folder("velk_open_startup");
  folder.add("b1.png");
  const std::string file = folder.add("b2.png");
  folder.add("b3.png");
  for (const bool complete : {true, false}) {
    RecordingHost host;
    ViewerModel m = model_with_post();
    m.book.pages = {FilePage{file}};
    ViewerCore core(host, std::move(m));
    // Taken before the listing starts, since the worker may post before the next statement runs.
    // Earlier tests may have left messages of the same kind.
    const size_t before = std::count(wakeups().messages.begin(), wakeups().messages.end(), kMsgSourceListing);
    viewer_continue_startup_book(core, complete);
    EXPECT_EQ(bool(core.model().flow.source_job), !complete);
    if (complete) {
      EXPECT_EQ(core.page_count(), 1u);
      continue;
    }
    wakeups().wait_for(kMsgSourceListing, before + 1);
    EXPECT_TRUE(viewer_on_app_message(core, kMsgSourceListing, 0, 0));
    ASSERT_EQ(core.page_count(), 3u);
    EXPECT_EQ(page_file_name(core.pages()[core.current_page()]), "b2.png");
  }
}

TEST(OpenBook, TheWatchRelistsTheFolderAndCountsTheNewImages) {
  Folder folder("velk_open_watch");
  folder.add("1.png");
  folder.add("2.png");
  folder.add("3.png");
  RecordingHost host;
  WatchAll watcher;
  ViewerModel m = model_with_post();
  m.saved.config.settings.watch = 1;
  // The core uses the watcher through this pointer, so it is declared first and destroyed after
  // the core.
  ViewerCore core(host, std::move(m), &watcher);
  viewer_open_path(core, folder.path());
  ASSERT_EQ(core.page_count(), 3u);
  ASSERT_EQ(watcher.started.size(), 1u);

  folder.add("4.png");
  folder.add("5.png");
  const size_t before = std::count(wakeups().messages.begin(), wakeups().messages.end(), kMsgSourceListing);
  viewer_on_app_message(core, kMsgFolderChanged, 0, 0);
  // The number of pages before the change, kept to work out how many are new: 5 - 3 = 2 in the
  // notice below.
  EXPECT_EQ(core.model().flow.relist_count, 3u);
  viewer_on_folder_changed(core);  // a change during the listing is ignored
  EXPECT_EQ(core.model().flow.relist_count, 3u);

  wakeups().wait_for(kMsgSourceListing, before + 1);
  viewer_on_app_message(core, kMsgSourceListing, 0, 0);
  EXPECT_EQ(core.page_count(), 5u);
  ASSERT_TRUE(core.model().overlay.notice);
  EXPECT_EQ(core.model().overlay.notice->lines,
            (std::vector<std::string>{format_app_message(AppMsg::NoticeNewImages, {{"count", 2.0}})}));
  EXPECT_FALSE(core.model().flow.relist_count);
}

TEST(OpenBook, AFolderChangeWithoutAWatchIsIgnored) {
  RecordingHost host;
  ViewerModel m = model_with_post();
  m.book.pages = numbered_pages(2);
  ViewerCore core(host, std::move(m));
  viewer_on_folder_changed(core);
  EXPECT_FALSE(core.model().flow.relist_count);
  EXPECT_FALSE(core.model().flow.source_job);
}

TEST(OpenBook, OnePasswordPromptAtATime) {
  RecordingHost host;
  ViewerCore core(host, model_with_post());
  // Empties what earlier tests left in the shared queue, so that the count of 1 below is this
  // test's own.
  viewer_task_queue().take_all();
  queue_password_prompt(core, PathReopen{"/books/first.cbz", std::nullopt}, false);
  queue_password_prompt(core, PathReopen{"/books/second.cbz", std::nullopt}, false);
  ASSERT_TRUE(core.model().flow.password_request);
  EXPECT_EQ(std::get<PathReopen>(core.model().flow.password_request->request).path, "/books/first.cbz");
  EXPECT_EQ(viewer_task_queue().take_all().size(), 1u);
}

TEST(OpenBook, ThePromptIsCentredOnThePageAreaBesideTheDockAndTheInfoPanel) {
  // 1000 x 840 at 96 dpi under a 40-pixel title band.
  std::vector<PasswordPromptArgs> opened;
  // The hook outlives the test but refers to its local vector, so it must be cleared before the
  // test returns.
  password_prompt_window().open = [&opened](const PasswordPromptArgs& args) {
    opened.push_back(args);
    return true;
  };
  RecordingHost host;
  ViewerModel m = model_with_post();
  m.view.dock = kit::DockNode::split(kit::DockAxis::Row, {kit::DockNode::group({"console"}, 300), kit::DockNode::central()});
  ViewerCore core(host, std::move(m));
  viewer_task_queue().take_all();
  const auto ask = [&] {
    // A request still in place would turn the next one away, so it is dropped before each prompt.
    core.model().flow.password_request.reset();
    queue_password_prompt(core, PathReopen{"/books/locked.cbz", std::nullopt}, false);
    for (auto& task : viewer_task_queue().take_all()) task();
  };
  ask();
  core.model().view.dock.reset();
  core.model().overlay.info_open = true;
  core.model().saved.info_width = 200;
  ask();
  core.model().overlay.info_open = false;
  core.model().frame.full_screen = true;
  ask();
  // Comes before the checks, because a failed ASSERT returns at once and would leave the hook
  // pointing to a vector that is gone.
  password_prompt_window() = {};
  ASSERT_EQ(opened.size(), 3u);
  // The dock takes 0-300, so the centre is (300 + 1000) / 2 = 650 across and (40 + 840) / 2 = 440
  // down.
  EXPECT_EQ(std::pair(opened[0].anchor_x, opened[0].anchor_y), std::pair(650, 440))
      << "the console docked on the left moves the centre right";
  // Without the dock but with a panel of 200 on the right, the area is 0-800 and its centre 400.
  EXPECT_EQ(std::pair(opened[1].anchor_x, opened[1].anchor_y), std::pair(400, 440))
      << "the info panel on the right narrows the page area";
  EXPECT_EQ(std::pair(opened[2].anchor_x, opened[2].anchor_y), std::pair(500, 420)) << "no title band in full screen";
}

TEST(OpenBook, APromptThatCannotOpenAnswersAsDismissedAndTheNextRequestAsksAgain) {
  RecordingHost host;
  ViewerModel m = model_with_post();
  m.book.pages = numbered_pages(3);
  ViewerCore core(host, std::move(m));
  viewer_task_queue().take_all();
  queue_password_prompt(core, PathReopen{"/books/locked.cbz", std::nullopt}, false);
  // No open hook is installed, so running the task cannot show a prompt and sends the dismissal in
  // its place.
  for (auto& task : viewer_task_queue().take_all()) task();
  wakeups().wait_for(kMsgBookOpened, 1);
  viewer_on_app_message(core, kMsgBookOpened, 0, 0);
  EXPECT_FALSE(core.model().flow.password_request) << "the waiting book is dropped";
  EXPECT_EQ(core.page_count(), 3u);
  queue_password_prompt(core, PathReopen{"/books/other.cbz", std::nullopt}, false);
  ASSERT_TRUE(core.model().flow.password_request) << "a later request is not refused";
  EXPECT_EQ(std::get<PathReopen>(core.model().flow.password_request->request).path, "/books/other.cbz");
  // Drops the prompt task just queued, so that no later test runs it.
  viewer_task_queue().take_all();
}

TEST(OpenBook, ACancelledPromptKeepsTheBook) {
  RecordingHost host;
  ViewerModel m = model_with_post();
  m.book.pages = numbered_pages(3);
  m.book.current = 2;
  ViewerCore core(host, std::move(m));
  queue_password_prompt(core, PathReopen{"/books/locked.cbz", std::nullopt}, false);
  // The prompt is thrown away unopened, so the request stays until the test answers it.
  viewer_task_queue().take_all();
  // A second hold on the channel, needed for the last check, when the request is gone.
  auto answers = core.model().flow.password_request->answers;

  viewer_on_app_message(core, kMsgBookOpened, 0, 0);  // nothing answered yet
  ASSERT_TRUE(core.model().flow.password_request) << "the request waits for its answer";

  answers->send(std::nullopt);
  viewer_on_app_message(core, kMsgBookOpened, 0, 0);
  EXPECT_FALSE(core.model().flow.password_request);
  EXPECT_EQ(core.page_count(), 3u);
  EXPECT_EQ(core.current_page(), 2u);
  EXPECT_FALSE(answers->send(std::nullopt)) << "the answer channel is closed once taken";
}

TEST(OpenBook, AWrongPathAnswerShowsTheFailureAndKeepsTheBook) {
  RecordingHost host;
  ViewerModel m = model_with_post();
  m.book.pages = numbered_pages(2);
  ViewerCore core(host, std::move(m));
  viewer_open_path(core, ::testing::TempDir() + "velk_no_such_book.cbz");
  EXPECT_EQ(core.page_count(), 2u);
  ASSERT_TRUE(core.model().overlay.notice);
  EXPECT_EQ(core.model().overlay.notice->lines.size(), 2u);
  EXPECT_EQ(core.model().overlay.notice->lines[0], app_msg_text(AppMsg::NoticeCannotOpen2));
}

TEST(OpenBook, APageNameNoPageHasOpensPageZero) {
  RecordingHost host;
  ViewerCore core(host, model_with_post());
  OpenedBook book{numbered_pages(4), "/book"};
  // The page is found by file name: 3.png is the third of four, index 2. A name that is not found
  // falls back to index 0.
  viewer_open_book_page(core, book, "3.png");
  EXPECT_EQ(core.current_page(), 2u);
  viewer_open_book_page(core, book, "nothing.png");
  EXPECT_EQ(core.current_page(), 0u);
  EXPECT_EQ(core.model().flow.book_folder, "/book");
  book.complete = false;
  book.pages.resize(1);
  viewer_open_book_page(core, book, "1.png");
  // The count is still 4 from the call before; had the shortened book been taken it would be 1.
  EXPECT_EQ(core.page_count(), 4u) << "an incomplete book is not taken";
}

TEST(OpenBook, InstallingKeepsOnlyTheSizesOfTheNewPages) {
  RecordingHost host;
  ViewerModel m = model_with_post();
  m.book.pages = numbered_pages(3);
  for (const PageSource& p : m.book.pages) m.book.cache.known_page_sizes[p] = PageSize{10, 20};
  ViewerCore core(host, std::move(m));
  std::vector<PageSource> next = numbered_pages(2);
  next.push_back(FilePage{"/other/9.png"});
  viewer_install_book(core, next, 2, false);
  // Sizes of pages 1 and 2 are kept, that of page 3 goes with its page, and /other/9.png has none
  // yet.
  EXPECT_EQ(core.page_cache().known_page_sizes.size(), 2u);
  EXPECT_EQ(core.current_page(), 2u);
  EXPECT_FALSE(core.moved_forward());
}

}  // namespace open_test
}  // namespace velk::app
