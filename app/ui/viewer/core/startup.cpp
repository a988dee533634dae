/*
 * Builds the record the viewer starts with. The configuration, history and books are moved in
 * first, and the saved state is read from the moved configuration. The settings' view is then put
 * in place, and a start book replaces it with its own view, pages and decoded images. The two-page
 * direction and the resume position come after that, because they depend on the view and pages
 * finally installed.
 */
#include "app/ui/viewer/core/startup.h"

#include "app/core/book/layout_codes.h"
#include "app/core/store/settings.h"
#include "app/core/store/window_state.h"
#include "app/ui/viewer/core/core.h"
#include "kit/core/os.h"

namespace velk::app {

namespace {

// The start book's pages in its own view, its decoded pages in the cache and
// the prepared copies shown until the cache's own images are.
void install_startup_book(ViewerModel& m, StartupBookPages& book) {
  // Moves the page list out of the book, so everything below reads the pages from the model. The
  // images stay with the book.
  BookPages& b = m.book;
  b.pages = std::move(book.book.pages);
  b.current = book.start;
  if (!book.book.container.empty()) m.flow.book_folder = book.book.container;
  b.view.layout = book.layout;
  b.view.cover = book.cover;
  m.flow.book_layout = book.book_layout;
  m.flow.book_cover = book.book_cover;
  // An empty book or a start index past the end installs no first page.
  if (b.current < b.pages.size()) {
    const PageSource& page = b.pages[b.current];
    b.cache.wanted_pages.insert(page);
    if (book.first) install_page_result(b, page, *book.first);
    // Null when the first page was not read or its read failed; nothing is then listed as shown.
    const auto* decoded = book.first ? std::get_if<DecodedPage>(&book.first->outcome) : nullptr;
    // The strip fills the shown pages itself, each at its place.
    if (decoded && b.view.layout != kLayoutWebtoon) {
      b.shown_images = {decoded->image};
      b.shown_transforms = {decoded->transform};
    }
  }
  if (book.partner) {
    const PageSource& page = book.partner->job.source;
    // The partner is put in the cache like the first page, but it is not added to the shown images
    // here.
    b.cache.wanted_pages.insert(page);
    install_page_result(b, page, *book.partner);
  }
  m.startup_images = startup_images_of(b, book.first_prepared, book.partner ? &book.partner->job.source : nullptr,
                                       book.partner_prepared);
}

}  // namespace

ViewerModel startup_viewer_model(StartupConfig config, HistoryMap history, BooksMap books,
                                 std::optional<BenchRecord> bench, StartupBookPages* book, uint32_t window_dpi,
                                 bool light_theme) {
  ViewerModel m;
  m.saved.config = std::move(config);
  // Refers into the model's own configuration, so it must be taken after the move above; the
  // parameter is spent by then.
  const kit::JsoncDocument& state = m.saved.config.state_document.doc;
  m.saved.zoom_lock = read_state_zoom_lock(state);
  m.saved.lock_position = read_state_lock_position(state);
  m.saved.info_width = read_state_info_width(state);
  m.saved.recent_commands = read_state_recent_commands(state);
  m.saved.history = std::move(history);
  m.saved.books = std::move(books);
  m.saved.startup_bench = std::move(bench);
  m.saved.start_ns = os::monotonic_ns();
  // The start screen shows the settings' view; a book its own.
  const SettingsRecord& settings = m.saved.config.settings;
  m.book.view.layout = settings.layout;
  m.book.view.cover = settings.cover != 0;
  // Has to stay after the settings' view, which it overwrites, and before the direction and resume
  // lines, which read its result.
  if (book) install_startup_book(m, *book);
  // A layout that pairs pages is itself the direction. For other layouts the settings decide: 1
  // for right to left, 0 otherwise.
  m.flow.double_direction = layout_pairs_pages(m.book.view.layout)
                                ? m.book.view.layout
                                : uint8_t(settings_direction_rtl(m.saved.config.settings_document.doc));
  m.frame.page_gap_px = page_gap_px(settings.page_gap, window_dpi);
  m.view.light_theme = light_theme;
  // Without a start book the page list is empty and there is no resume position.
  m.book.resume = viewer_resume_position(m.book.pages, m.saved.history);
  return m;
}

}  // namespace velk::app
