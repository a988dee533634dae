/*
 * Opens books and makes their pages the viewer's current ones. A path either opens and is
 * installed, leads to a password prompt, or ends in a logged notice; every way of opening a book
 * goes through viewer_install_book. A book opened with an incomplete page list is shown at once,
 * and a worker then lists the files around its current page; that answer replaces the list in
 * place. Prompt and worker both answer through channels, and at most one password request and one
 * source job are held at a time.
 */
#include "app/ui/viewer/pages/open.h"

#include <algorithm>

#include "app/core/base/app_log.h"
#include "app/core/base/app_messages.h"
#include "app/core/book/book_open.h"
#include "app/core/book/password_store.h"
#include "app/core/command/notice_rules.h"
#include "app/core/process/viewer_messages.h"
#include "app/ui/viewer/core/book_view_lookup.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/pages/flow.h"
#include "app/ui/viewer/pages/neighbours.h"
#include "app/ui/viewer/pages/page_area.h"
#include "app/ui/viewer/pages/page_probe.h"
#include "app/ui/viewer/pages/records.h"

namespace velk::app {

namespace {

// The first match wins when names repeat, and a name that is gone gives page 0, so the result is
// an index for sorted and unsorted lists alike.
uint64_t first_page_named(const std::vector<PageSource>& pages, std::string_view name) {
  for (uint64_t i = 0; i < pages.size(); ++i)
    if (page_file_name(pages[i]) == name) return i;
  return 0;
}

void join_finished_listings(BookFlow& flow) {
  std::erase_if(flow.source_threads, [](const SourceThread& t) { return t.done->load(); });
}

// Erases the entries whose page is not in the new book. What is known of pages found in both books
// survives, and the set spares a search of the whole list for each entry.
template <class Map>
void keep_pages(Map& map, const std::vector<PageSource>& pages) {
  PageSet keep(pages.begin(), pages.end());
  std::erase_if(map, [&](const auto& entry) { return !keep.contains(entry.first); });
}

void cannot_open(ViewerCore& viewer, const std::string& error) {
  viewer_show_notice_logged(viewer, {std::string(app_msg_text(AppMsg::NoticeCannotOpen2)), error});
}

// The reference points into the request, so it must be copied before the request is moved.
const std::string& reopen_path(const ReopenRequest& request) {
  return std::visit([](const auto& r) -> const std::string& { return r.path; }, request);
}

}  // namespace

void viewer_show_notice_logged(ViewerCore& viewer, std::vector<std::string> lines) {
  log_event(LogLevel::Error, LogCategory::Notice, join_notice_lines(lines));
  viewer.set_notice(notice_lines(lines), 0);
  viewer.refresh_after_turn();
}

// Chooses between the book's own start page and the remembered position. Incomplete books, given
// files and empty books keep their start page. When resuming applies but the history holds no
// position, the book starts at page 0 and not at start_page; with kResumeArchives a folder book
// does not resume and keeps start_page.
uint64_t opened_book_start(const OpenedBook& book, uint8_t resume_setting, const HistoryMap& history) {
  if (!book.complete || book.given_files || book.pages.empty()) return book.start_page;
  const bool archive = std::holds_alternative<ArchivePage>(book.pages.front());
  bool resume = false;
  switch (resume_setting) {
    case kResumeAlways: resume = true; break;
    case kResumeArchives: resume = archive; break;
    case kResumeFolders: resume = !archive; break;
    default: break;
  }
  if (!resume) return book.start_page;
  return viewer_resume_position(book.pages, history).value_or(0);
}

void viewer_open_path(ViewerCore& viewer, std::string_view path) {
  Result<OpenedBook, BookOpenError> opened = open_book_path(path);
  if (opened) {
    viewer_install_opened_book(viewer, std::move(*opened));
  } else if (opened.error().password_problem) {
    viewer.model().saved.handoff_bench.reset();
    // No page name is passed, so after the right password the book goes through
    // viewer_install_opened_book and may resume.
    queue_password_prompt(viewer, PathReopen{std::string(path), std::nullopt}, false);
  } else {
    cannot_open(viewer, opened.error().message);
  }
}

void viewer_install_opened_book(ViewerCore& viewer, OpenedBook book) {
  ViewerModel& m = viewer.model();
  // Taken before the pages are moved out of the book below; the same goes for the complete flag.
  const uint64_t start = opened_book_start(book, m.settings().resume, m.saved.history);
  m.flow.book_folder = book.container;
  reset_neighbour_listing(viewer);
  const bool complete = book.complete;
  viewer_install_book(viewer, std::move(book.pages), start, true);
  // Comes after the installation, because the job lists around the page that is current by then
  // and the installation drops any source job.
  if (!complete) spawn_source_job(viewer);
}

// Opens the path again at the page with the given name instead of the remembered position. On
// failure the open book stays as it is.
void viewer_reopen_path(ViewerCore& viewer, std::string_view path, std::string_view page_name) {
  Result<OpenedBook, BookOpenError> opened = open_book_path(path);
  if (!opened) {
    if (opened.error().password_problem)
      queue_password_prompt(viewer, PathReopen{std::string(path), std::string(page_name)}, false);
    else
      cannot_open(viewer, opened.error().message);
    return;
  }
  viewer.model().flow.book_folder = opened->container;
  reset_neighbour_listing(viewer);
  const uint64_t start = first_page_named(opened->pages, page_name);
  viewer_install_book(viewer, std::move(opened->pages), start, true);
}

void viewer_open_book_page(ViewerCore& viewer, OpenedBook book, std::string_view page_name) {
  // An incomplete book is ignored and the open one stays.
  if (!book.complete) return;
  const uint64_t start = first_page_named(book.pages, page_name);
  viewer.model().flow.book_folder = book.container;
  viewer_install_book(viewer, std::move(book.pages), start, true);
}

// Replaces the open book. The order matters: what belongs to the old book is cleared first, then
// pages and current page are set, then the view mode is looked up from them, and only then does
// viewer_after_page_change work with the new state. The start index is taken as given, so callers
// pass one that fits the list.
void viewer_install_book(ViewerCore& viewer, std::vector<PageSource> pages, uint64_t start, bool forward) {
  ViewerModel& m = viewer.model();
  BookPages& b = m.book;
  // Needs the page list, which is moved into the model further down.
  b.resume = viewer_resume_position(pages, m.saved.history);
  b.thumbnails.clear();
  // An answer still on its way for the old book then finds no job in viewer_on_source_opened and
  // cannot replace the new pages.
  m.flow.source_job.reset();
  m.flow.strip_moving = false;
  // A strip held at the old book's end would hold the new one there too.
  m.zoom.strip_anchored_end = false;
  b.pages = std::move(pages);
  b.current = start;
  start_prefetch(viewer);
  b.moved_forward = forward;
  m.view.tall_image_hint = true;
  // Sizes and formats of pages that the new book shares with the old one are kept.
  keep_pages(b.cache.known_page_sizes, b.pages);
  keep_pages(b.formats, b.pages);
  viewer_restore_book_view(viewer);
  // An empty book has no page to look up, so cover and layout stay as they were.
  if (b.current < b.pages.size()) {
    const OpenBookView view =
        open_book_view(m.saved.books, b.pages[b.current], m.flow.double_direction == kLayoutRightToLeft);
    b.view.cover = view.cover;
    b.view.layout = view.layout;
    m.flow.book_cover = view.book_cover;
    m.flow.book_layout = view.book_layout;
  }
  start_last_read_suggestion(viewer);
  viewer_after_page_change(viewer);
  start_folder_watch(viewer);
  // A file of more pages than are listed opens as its first ones, and says so.
  const auto* first = b.pages.empty() ? nullptr : std::get_if<ArchivePage>(&b.pages.front());
  if (first && first->book && first->book->pages_cut)
    viewer_show_notice_logged(
        viewer, {format_app_message(AppMsg::NoticeFirstPagesOnly, {{"count", double(b.pages.size())}})});
}

void spawn_source_job(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  BookFlow& flow = m.flow;
  join_finished_listings(flow);
  if (m.book.current >= m.book.pages.size()) return;
  const auto* file = std::get_if<FilePage>(&m.book.pages[m.book.current]);
  // Only a page that is a file of its own is listed around; for other pages there is no job.
  if (!file) return;
  auto channel = std::make_shared<Channel<SourceListingResult>>();
  UiNotifier<SourceListingResult> notifier{channel, m.workers.window, kMsgSourceListing, m.workers.post};
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::optional<WorkerThread> thread =
      start_worker_thread("source", [path = file->path, notifier, done] {
        source_thread_main(path, notifier);
        done->store(true);
      });
  if (!thread) return;
  flow.source_threads.push_back(SourceThread{done, std::move(*thread)});
  // The path is kept to check the answer against. Assigning replaces an earlier job, whose answer
  // is then no longer read.
  flow.source_job = SourceJob{std::move(channel), file->path};
}

void viewer_continue_startup_book(ViewerCore& viewer, bool complete) {
  if (complete)
    refresh_page_cache(viewer);
  else
    spawn_source_job(viewer);
}

// Takes over the list of files around the page asked about. This does not go through
// viewer_install_book, so the view mode is kept and the neighbour slots are not reset.
void viewer_on_source_opened(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  BookFlow& flow = m.flow;
  join_finished_listings(flow);
  if (!flow.source_job) return;
  std::optional<SourceListingResult> result = flow.source_job->results->try_receive();
  // Woken too early, the job stays in place for the next message.
  if (!result) return;
  const std::string asked = flow.source_job->path;
  flow.source_job.reset();
  // Taken out before the checks below, so a listing that fails leaves no old count for a later one
  // to be compared with.
  const std::optional<uint64_t> relist = std::exchange(flow.relist_count, std::nullopt);
  if (!*result) return;
  SourceListing& listing = **result;
  // The answer must be the listing around the file that was asked about.
  if (listing.start >= listing.pages.size()) return;
  const auto* file = std::get_if<FilePage>(&listing.pages[listing.start]);
  if (!file || file->path != asked) return;
  BookPages& b = m.book;
  b.pages = std::move(listing.pages);
  b.current = listing.start;
  start_prefetch(viewer);
  evaluate_title_format(viewer.title_viewer());
  refresh_page_cache(viewer);
  viewer.refresh_after_turn();
  record_reading_position(viewer);
  start_folder_watch(viewer);
  // Only growth is reported: from 40 pages to 43 gives a count of 3, while fewer or equally many
  // pages change the list silently. The log gets the line even when the setting hides the notice.
  if (relist && b.pages.size() > *relist) {
    const std::string text =
        format_app_message(AppMsg::NoticeNewImages, {{"count", double(b.pages.size() - *relist)}});
    if (m.settings().notice_done)
      viewer.set_notice({text}, 0);
    log_event(LogLevel::Notice, LogCategory::Notice, text);
  }
}

void viewer_on_folder_changed(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  // Changes that arrive while a listing runs start no second one.
  if (m.flow.source_job || !m.book.folder_watch) return;
  // The size before the new listing, from which the answer works out how many images were added.
  m.flow.relist_count = m.book.pages.size();
  spawn_source_job(viewer);
}

PasswordPromptWindow& password_prompt_window() {
  // Each thread has its own hooks, so they must be set on the thread that opens and closes the
  // prompt.
  thread_local PasswordPromptWindow window;
  return window;
}

void close_password_prompt() {
  if (const auto& close = password_prompt_window().close) close();
}

// When no prompt window can be made the request is answered as dismissed,
// so the waiting book is dropped and a later request asks again.
void open_password_prompt(const PasswordPromptArgs& args) {
  if (const auto& open = password_prompt_window().open; open && open(args)) return;
  // The answer has to be in the channel before the message is posted, or the handler could look
  // too early and keep waiting.
  if (args.answers) (void)args.answers->send(PasswordAnswer{});
  if (args.post) (void)args.post(args.window, kMsgBookOpened);
}

void queue_password_prompt(ViewerCore& viewer, ReopenRequest request, bool retry) {
  ViewerModel& m = viewer.model();
  // One prompt at a time: a further request is dropped, not queued.
  if (m.flow.password_request) return;
  ViewerHost& host = viewer.host();
  PasswordPromptArgs args;
  // Centred on the page area: below the title band, beside the info panel
  // and the dock's panels.
  const PageAreaRect area = viewer_page_area(viewer);
  args.anchor_x = area.x + int32_t(area.size.width / 2);
  args.anchor_y = area.y + int32_t(area.size.height / 2);
  // The display's DPI, at least 96, times the interface scale in percent: 144 at 125 percent gives
  // 180.
  args.size_factor = std::max<uint32_t>(host.dpi(), 96) * m.settings().ui_scale / 100;
  args.answers = std::make_shared<Channel<PasswordAnswer>>();
  args.window = m.workers.window;
  args.post = m.workers.post;
  // Copied here because the request is moved into the model below.
  args.name = reopen_path(request);
  args.retry = retry;
  // The request and the prompt share one channel, through which the answer comes back.
  m.flow.password_request = PasswordRequest{std::move(request), args.answers};
  // The prompt is opened later from the task queue, not inside this call, and goes ahead of the
  // tasks already waiting.
  viewer_task_queue().push_front([args = std::move(args)] { open_password_prompt(args); });
}

void viewer_on_password_answer(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  // Taken out of the model, not just read, since queue_password_prompt refuses a new request while
  // one is stored. Without an answer yet it is put back.
  std::optional<PasswordRequest> pending = std::exchange(m.flow.password_request, std::nullopt);
  if (!pending) return;
  std::optional<PasswordAnswer> answer = pending->answers->try_receive();
  if (!answer) {
    m.flow.password_request = std::move(pending);
    return;
  }
  pending->answers->close_receiver();
  if (!*answer) return;  // cancelled: the open book stays
  const std::string path = reopen_path(pending->request);
  PasswordOutcome outcome = open_book_with_password(path, **answer);
  switch (outcome.kind) {
    // The same request is asked again with retry set, so the page name or the direction is not
    // lost.
    case PasswordOutcome::Kind::Rejected: queue_password_prompt(viewer, std::move(pending->request), true); return;
    case PasswordOutcome::Kind::Failed: cannot_open(viewer, outcome.message); return;
    case PasswordOutcome::Kind::Opened: break;
  }
  // A path with a page name returns to that page; one without is installed like a newly opened
  // book.
  if (const auto* reopen = std::get_if<PathReopen>(&pending->request)) {
    if (reopen->page_name)
      viewer_open_book_page(viewer, std::move(outcome.book), *reopen->page_name);
    else
      viewer_install_opened_book(viewer, std::move(outcome.book));
    return;
  }
  const auto& neighbour = std::get<NeighbourReopen>(pending->request);
  if (outcome.book.pages.empty()) return;
  // An empty listed_in leaves the book folder unchanged.
  if (!neighbour.listed_in.empty()) m.flow.book_folder = neighbour.listed_in;
  install_neighbour_pages(viewer, std::move(outcome.book.pages), neighbour.direction, neighbour.at_end);
}

// A password answer that is already there is handled first, so that the book it opens does not
// replace the one handed over. Of several paths only the first is opened.
void ViewerCore::accept_handoff(HandoffRequest request) {
  viewer_on_password_answer(*this);
  if (request.paths.empty()) return;
  open_path(request.paths.front());
}

void ViewerCore::open_path(std::string_view path) { viewer_open_path(*this, path); }

}  // namespace velk::app
