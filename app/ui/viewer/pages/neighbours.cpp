/*
 * Finds the books before and after the open one on worker threads and moves to them. A request
 * marks the slot of its direction and starts a worker, which answers through a channel and a
 * posted message; the message handler puts the answer into the slot. A move installs the slot's
 * pages at once, asks for a password, or leaves itself in the slot as pending until the answer
 * arrives. Slots are looked up with the container of the current page, so without a current page
 * these calls do nothing.
 */
#include "app/ui/viewer/pages/neighbours.h"

#include <optional>
#include <utility>

#include "app/core/process/viewer_messages.h"
#include "app/core/store/record_rows.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/pages/open.h"
#include "app/ui/viewer/pages/strip.h"

namespace velk::app {

namespace {

// The container of the current page; none without one.
std::optional<std::string> current_container(const ViewerModel& m) {
  if (m.book.current >= m.book.pages.size()) return std::nullopt;
  return page_container_path(m.book.pages[m.book.current]);
}

// Closes each channel before forgetting it. The threads themselves stay in source_threads until
// their done flag is set.
void drop_listing_jobs(BookFlow& flow) {
  for (ListingJob& job : flow.listing_jobs) job.results->close_receiver();
  flow.listing_jobs.clear();
}

}  // namespace

// The app:: is needed: inside the class the plain name finds this member first, not the free
// function.
void ViewerCore::start_book_listing_job(int direction) { app::start_book_listing_job(*this, direction); }
std::vector<PageSource> ViewerCore::next_book_preview() const { return app::next_book_preview(*this); }

void start_book_listing_job(ViewerCore& viewer, int direction) {
  ViewerModel& m = viewer.model();
  const std::optional<std::string> container = current_container(m);
  if (!container) return;
  NeighbourSlot& slot = m.flow.neighbour_listing.slots[neighbour_slot_index(direction)];
  // Marks the slot as asked, so each way out below must either leave a job behind or take the mark
  // back.
  if (!request_listing(slot, *container)) return;
  const int8_t d = direction > 0 ? 1 : -1;
  const std::string folder = m.flow.book_folder.value_or(*container);
  auto channel = std::make_shared<Channel<BookListingMessage>>();
  auto done = std::make_shared<std::atomic<bool>>(false);
  UiNotifier<BookListingMessage> notifier{channel, m.workers.window, kMsgBookListing, m.workers.post};
  // The worker holds only copies and shared pointers, so it does not depend on the viewer's state
  // while it runs.
  std::optional<WorkerThread> thread =
      start_worker_thread("book listing", [folder, path = *container, d, notifier, done] {
        bool answered = false;
        try {
          book_listing_thread_main(folder, path, d, notifier);
          answered = true;
        } catch (...) {
        }
        // Set before the wake-up, so that the handler sees a finished job without a message and
        // not one still running.
        done->store(true);
        // Woken without an answer, the viewer sees the closed job and asks again later.
        if (!answered && notifier.post) (void)notifier.post(notifier.window, notifier.message);
      });
  if (!thread) {
    // With no thread there will be no answer; a mark left here would block later requests for this
    // container.
    slot.requested.reset();
    return;
  }
  m.flow.source_threads.push_back(SourceThread{done, std::move(*thread)});
  m.flow.listing_jobs.push_back(ListingJob{std::move(channel), std::move(done), *container, d});
}

void viewer_on_book_listing(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  BookFlow& flow = m.flow;
  std::erase_if(flow.source_threads, [](const SourceThread& t) { return t.done->load(); });
  // The list is taken out first, so jobs still running can be put back into it during the loop.
  std::vector<ListingJob> jobs = std::exchange(flow.listing_jobs, {});
  std::optional<std::pair<int8_t, bool>> move;
  bool answered = false;
  for (ListingJob& job : jobs) {
    std::optional<BookListingMessage> message = job.results->try_receive();
    // The worker may have sent between the first look and the reading of the flag. Once the flag
    // is set nothing more is sent, so a second empty look is final.
    if (!message && job.done->load()) message = job.results->try_receive();
    if (!message) {
      if (job.done->load())
        forget_listing_request(flow.neighbour_listing, job.container, job.direction);
      else
        flow.listing_jobs.push_back(std::move(job));
      continue;
    }
    // Read before the message is moved away.
    const int8_t direction = message->direction;
    const ListingTake take = take_listing_message(flow.neighbour_listing, std::move(*message));
    answered |= take.taken;
    if (take.pending_move && !move) move = std::pair{direction, *take.pending_move};
  }
  // Done after the loop because a move can start a new listing job and so change the list. If both
  // directions have a move pending, the first one found wins.
  if (move) {
    viewer_open_neighbour_book(viewer, move->first, move->second);
  } else if (answered) {
    refresh_page_cache(viewer);
    viewer.update_status_bar();
  }
}

void viewer_open_neighbour_book(ViewerCore& viewer, int8_t direction, bool at_end) {
  ViewerModel& m = viewer.model();
  const std::optional<std::string> container = current_container(m);
  if (!container) return;
  NeighbourSlot& slot = m.flow.neighbour_listing.slots[neighbour_slot_index(direction)];
  switch (neighbour_move_kind(slot, *container)) {
    case NeighbourMoveKind::Wait:
      // Stored before asking, and also when a request is already on its way; the handler then
      // finishes the move with the same at_end.
      slot.pending_move = at_end;
      start_book_listing_job(viewer, direction);
      return;
    case NeighbourMoveKind::Nothing: return;
    case NeighbourMoveKind::Password:
      queue_password_prompt(viewer,
                            NeighbourReopen{slot.neighbour->path, direction, at_end,
                                            slot.listed_in.value_or(m.flow.book_folder.value_or(*container))},
                            false);
      return;
    case NeighbourMoveKind::Install: break;
  }
  // Copied, so the slot's list is not emptied by the installation.
  std::vector<PageSource> pages = *slot.neighbour->pages;
  // The next listing then starts from the folder this neighbour was found in.
  if (slot.listed_in) m.flow.book_folder = *slot.listed_in;
  install_neighbour_pages(viewer, std::move(pages), direction, at_end);
}

void install_neighbour_pages(ViewerCore& viewer, std::vector<PageSource> pages, int8_t direction, bool at_end) {
  if (pages.empty()) return;
  // With at_end a book of 24 pages starts at index 23.
  const uint64_t start = at_end ? pages.size() - 1 : 0;
  viewer_install_book(viewer, std::move(pages), start, direction > 0);
  // Has to follow the installation, which clears the strip's hold on the end.
  if (at_end && viewer.strip_layout()) webtoon_reanchor(viewer);
}

NeighbourLookup lookup_neighbour(const ViewerCore& viewer, int8_t direction) {
  const std::optional<std::string> container = current_container(viewer.model());
  if (!container) return {};
  return lookup_neighbour(viewer.model().flow.neighbour_listing, *container, direction);
}

void reset_neighbour_listing(ViewerCore& viewer) {
  BookFlow& flow = viewer.model().flow;
  flow.neighbour_listing = {};
  drop_listing_jobs(flow);
}

std::vector<PageSource> next_book_preview(const ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  const std::optional<std::string> container = current_container(m);
  if (!container) return {};
  const ViewerSpreads spreads = viewer.viewer_spreads();
  return neighbour_preview_pages(m.flow.neighbour_listing, *container, spreads.current, spreads.spreads.size(),
                                 m.book.moved_forward);
}

}  // namespace velk::app
