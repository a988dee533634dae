/*
 * Exercises the move from one book to the next or previous one in the same shelf folder, from the
 * request to the installed pages. A request or a page plan starts listing jobs; the recorded
 * workers never run, so a test sends the answer with answer() and delivers it with wake(). Until
 * then a move waits in the slot of its direction. The recorded worker names are shared by the
 * whole program, so the fixture clears them before each test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/core/book/book_open.h"
#include "app/core/book/password_store.h"
#include "app/core/book/turning.h"
#include "app/core/process/viewer_messages.h"
#include "app/core/store/record_rows.h"
#include "app/core/store/remembered_books.h"
#include "app/core/tests/book_fixtures.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/frame/routes.h"
#include "app/ui/viewer/pages/flow.h"
#include "app/ui/viewer/pages/neighbours.h"
#include "app/ui/viewer/pages/open.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"

namespace velk::app {
namespace neighbours_test {

using testing::RecordingHost;

// Workers are recorded, never run: the test answers in their place.
std::vector<std::string>& started_workers() {
  static std::vector<std::string> names;
  return names;
}
bool g_refuse_threads = false;
// Returning an empty WorkerThread tells the caller that the start succeeded, and no value tells it
// that it failed. Refused starts are not recorded, so they do not count.
std::optional<WorkerThread> record_worker(std::string_view name, std::function<void()>) {
  if (g_refuse_threads) return std::nullopt;
  started_workers().emplace_back(name);
  return WorkerThread{};
}

std::vector<PageSource> book_pages(const std::string& folder, size_t n) {
  std::vector<PageSource> pages;
  for (size_t i = 0; i < n; ++i) pages.push_back(FilePage{folder + "/" + std::to_string(i + 1) + ".png"});
  return pages;
}

size_t listing_workers() { return size_t(std::count(started_workers().begin(), started_workers().end(), "book listing")); }

class Neighbours : public ::testing::Test {
 protected:
  void SetUp() override {
    started_workers().clear();
    g_refuse_threads = false;
    // Installed before the core is built, so that no job the core starts can run for real.
    set_worker_thread_starter(record_worker);
    clear_password_store();
    ViewerModel m;
    m.book.pages = book_pages("/shelf/two", 5);
    m.flow.book_folder = "/shelf";
    m.saved.config.settings.layout = kLayoutSingle;
    core = std::make_unique<ViewerCore>(host, std::move(m));
  }
  void TearDown() override {
    // The core goes first, while the recorder still stands in for real threads.
    core.reset();
    set_worker_thread_starter(nullptr);
    clear_password_store();
  }

  // The running job of a direction, as its worker would see it.
  ListingJob* job(int8_t direction) {
    // The pointer is into the model's job list and holds only until that list changes, so tests
    // look the job up again after wake().
    for (ListingJob& j : core->model().flow.listing_jobs)
      if (j.direction == direction) return &j;
    return nullptr;
  }
  // The worker of the direction answers; false when no job runs.
  bool answer(int8_t direction, std::optional<NeighbourBook> neighbour, std::string container = "/shelf/two") {
    ListingJob* j = job(direction);
    if (!j) return false;
    // The result goes out before done is set, as a finished job without a result is dropped as
    // unanswered.
    j->results->send(BookListingMessage{std::move(container), direction, std::move(neighbour), "/shelf"});
    j->done->store(true);
    return true;
  }
  void wake() { viewer_on_app_message(*core, kMsgBookListing, 0, 0); }
  std::string first_page() const { return std::get<FilePage>(core->pages().front()).path; }

  RecordingHost host;
  std::unique_ptr<ViewerCore> core;
};

TEST_F(Neighbours, NextBookRightAfterOpeningWaitsForTheListing) {
  // The last argument chooses the end of the book: false opens its first page, true its last.
  viewer_open_neighbour_book(*core, 1, false);
  EXPECT_EQ(core->page_count(), 5u) << "nothing known yet: the move waits";
  ASSERT_EQ(listing_workers(), 1u);
  viewer_open_neighbour_book(*core, 1, false);
  EXPECT_EQ(listing_workers(), 1u) << "the answer is on its way";

  ASSERT_TRUE(answer(1, NeighbourBook{"/shelf/three", book_pages("/shelf/three", 3)}));
  wake();
  ASSERT_EQ(core->page_count(), 3u);
  EXPECT_EQ(first_page(), "/shelf/three/1.png");
  EXPECT_EQ(core->current_page(), 0u);
  EXPECT_TRUE(core->moved_forward());
  // The new container asks for its own neighbours.
  EXPECT_TRUE(job(1) && job(-1));
}

TEST_F(Neighbours, NoBookBeyondEitherEndDoesNothing) {
  viewer_open_neighbour_book(*core, 1, false);
  viewer_open_neighbour_book(*core, -1, false);
  ASSERT_TRUE(answer(1, std::nullopt));
  ASSERT_TRUE(answer(-1, std::nullopt));
  wake();
  viewer_open_neighbour_book(*core, 1, false);
  viewer_open_neighbour_book(*core, -1, false);
  EXPECT_EQ(first_page(), "/shelf/two/1.png");
  EXPECT_FALSE(core->model().overlay.notice) << "no notice";
  EXPECT_EQ(listing_workers(), 2u) << "the answers are known: nothing asked again";
  // None means the search found no book, which differs from not having an answer yet.
  EXPECT_EQ(lookup_neighbour(*core, 1).state, NeighbourLookup::State::None);
}

TEST_F(Neighbours, TurningBackPastTheFirstPageOpensThePreviousBookAtItsEnd) {
  core->model().saved.config.settings.book_end = kBookEndNext;
  refresh_page_cache(*core);
  // The page plan above asked in both directions, so a job for -1 exists although no move was
  // requested.
  ASSERT_TRUE(answer(-1, NeighbourBook{"/shelf/one", book_pages("/shelf/one", 4)}));
  wake();
  EXPECT_EQ(lookup_neighbour(*core, -1).path, "/shelf/one");
  turn_page(*core, -1);
  ASSERT_EQ(first_page(), "/shelf/one/1.png");
  EXPECT_EQ(core->current_page(), 3u) << "its last page";
  EXPECT_FALSE(core->moved_forward());

  // PrevBook from the book of the same answer opens at page 0.
  SetUp();
  // SetUp() has built a new core on /shelf/two, so the neighbours must be asked for again.
  refresh_page_cache(*core);
  ASSERT_TRUE(answer(-1, NeighbourBook{"/shelf/one", book_pages("/shelf/one", 4)}));
  wake();
  viewer_open_neighbour_book(*core, -1, false);
  ASSERT_EQ(first_page(), "/shelf/one/1.png");
  EXPECT_EQ(core->current_page(), 0u);
}

TEST_F(Neighbours, BackIntoThePreviousBookInTheWebtoonViewHoldsTheStripAtItsEnd) {
  // Both books were last read as webtoons.
  for (const char* folder : {"/shelf/one", "/shelf/two"}) {
    const std::optional<RememberedBook> record = make_book_record(
        FilePage{std::string(folder) + "/1.png"}, {}, std::optional<bool>(false), std::optional<BookMode>(BookMode::Webtoon));
    ASSERT_TRUE(record);
    // The records let each book come up in strip layout again after the move, which the anchoring
    // at the end depends on.
    remember_book(core->model().saved.books, *record);
  }
  core->model().book.view.layout = kLayoutWebtoon;
  ASSERT_TRUE(core->strip_layout());
  refresh_page_cache(*core);
  ASSERT_TRUE(answer(-1, NeighbourBook{"/shelf/one", book_pages("/shelf/one", 4)}));
  wake();
  viewer_open_neighbour_book(*core, -1, true);
  ASSERT_EQ(first_page(), "/shelf/one/1.png");
  ASSERT_TRUE(core->strip_layout());
  EXPECT_EQ(core->current_page(), 3u);
  EXPECT_TRUE(core->model().zoom.strip_anchored_end) << "the end stays at the bottom while sizes arrive";

  viewer_open_neighbour_book(*core, 1, false);
  // The open book is now /shelf/one, so the answer must name that container or it would be
  // dropped.
  ASSERT_TRUE(answer(1, NeighbourBook{"/shelf/two", book_pages("/shelf/two", 5)}, "/shelf/one"));
  wake();
  ASSERT_EQ(first_page(), "/shelf/two/1.png");
  EXPECT_EQ(core->current_page(), 0u);
  EXPECT_FALSE(core->model().zoom.strip_anchored_end) << "forward into a book starts at its top";
}

TEST_F(Neighbours, TwoAnswersInOneWakeUpRunOnlyTheFirstWaitingMove) {
  viewer_open_neighbour_book(*core, 1, false);
  viewer_open_neighbour_book(*core, -1, true);
  ASSERT_TRUE(answer(1, NeighbourBook{"/shelf/three", book_pages("/shelf/three", 3)}));
  ASSERT_TRUE(answer(-1, NeighbourBook{"/shelf/one", book_pages("/shelf/one", 4)}));
  wake();
  EXPECT_EQ(first_page(), "/shelf/three/1.png");
  // The move that lost is cleared too. Left waiting, it could later carry the reader away from the
  // book just opened.
  for (const NeighbourSlot& slot : core->model().flow.neighbour_listing.slots) EXPECT_FALSE(slot.pending_move);
}

TEST_F(Neighbours, AnAnswerForAnOldContainerIsDropped) {
  viewer_open_neighbour_book(*core, 1, false);
  ASSERT_TRUE(answer(1, NeighbourBook{"/shelf/two", book_pages("/shelf/two", 5)}, "/shelf/one"));
  wake();
  EXPECT_EQ(first_page(), "/shelf/two/1.png");
  const NeighbourSlot& next = core->model().flow.neighbour_listing.slots[1];
  EXPECT_FALSE(next.for_path);
  // pending_move is an optional holding the at-end flag. Holding false means that a move waits to
  // open at the first page, while an empty one means that none waits.
  EXPECT_EQ(next.pending_move, false) << "the move still waits";
}

TEST_F(Neighbours, AJobThatEndsWithoutAnAnswerIsAskedAgain) {
  refresh_page_cache(*core);
  ASSERT_EQ(listing_workers(), 2u);
  job(1)->done->store(true);  // the worker ended and sent nothing
  wake();
  EXPECT_FALSE(job(1));
  EXPECT_TRUE(job(-1)) << "the other job still runs";
  refresh_page_cache(*core);
  EXPECT_EQ(listing_workers(), 3u) << "the next plan asks again";

  // A worker that cannot start leaves nothing requested either.
  g_refuse_threads = true;
  // Clearing the slots forgets what was asked in both directions. The refused start adds no
  // worker, and the plan below adds two: 3 + 2 = 5.
  core->model().flow.neighbour_listing = {};
  viewer_open_neighbour_book(*core, 1, false);
  EXPECT_FALSE(core->model().flow.neighbour_listing.slots[1].requested);
  g_refuse_threads = false;
  refresh_page_cache(*core);
  EXPECT_EQ(listing_workers(), 5u);
}

TEST_F(Neighbours, ReadingForwardNearTheEndPlansTheNextBooksFirstPages) {
  core->model().saved.config.settings.prefetch = 1;
  refresh_page_cache(*core);
  const std::vector<PageSource> next = book_pages("/shelf/three", 3);
  ASSERT_TRUE(answer(1, NeighbourBook{"/shelf/three", next}));
  wake();  // the answer re-plans
  // A reference to the plan inside the cache, so the checks after go_to_page() see the new plan.
  const PageSet& planned = core->page_cache().wanted_pages;
  EXPECT_FALSE(planned.contains(next[0])) << "page 1 of 5 is not among the last four";
  core->go_to_page(1);  // 1 + 3 = the last index
  // Page index 1 is among the last four of five, and the plan then takes in the first two pages of
  // the next book, not the third.
  EXPECT_TRUE(planned.contains(next[0]));
  EXPECT_TRUE(planned.contains(next[1]));
  EXPECT_FALSE(planned.contains(next[2]));
}

TEST_F(Neighbours, ALockedNeighbourAsksForItsPasswordAndOpensWithIt) {
  const std::string shelf = testing::fixture_in("VELK_FIXTURES_APP_NEIGHBOURS", "locked-shelf");
  ViewerModel m;
  auto opened = open_book_path(shelf + "/Vol1.cbz");
  ASSERT_TRUE(opened);
  m.book.pages = opened->pages;
  m.flow.book_folder = opened->container;
  core = std::make_unique<ViewerCore>(host, std::move(m));
  refresh_page_cache(*core);
  ASSERT_TRUE(job(1));
  // The real worker's answer.
  const BookListingMessage message = find_neighbour_book(shelf, job(1)->container, 1);
  ASSERT_TRUE(message.neighbour);
  EXPECT_TRUE(message.neighbour->needs_password());
  job(1)->results->send(message);
  wake();
  viewer_task_queue().take_all();
  viewer_open_neighbour_book(*core, 1, true);
  ASSERT_TRUE(core->model().flow.password_request);
  // The request keeps the path and the at-end flag, as the move can finish only once the password
  // has come.
  const auto& request = std::get<NeighbourReopen>(core->model().flow.password_request->request);
  EXPECT_EQ(request.path, shelf + "/Vol2.cbz");
  EXPECT_TRUE(request.at_end);

  // The prompt itself never opens: its queued task is not run, and the password goes straight into
  // the request's channel.
  core->model().flow.password_request->answers->send(archive::Secret(std::string_view("neighbour-pass")));
  viewer_on_app_message(*core, kMsgBookOpened, 0, 0);
  ASSERT_EQ(core->page_count(), 3u);
  EXPECT_EQ(page_container_path(core->pages().front()), shelf + "/Vol2.cbz");
  EXPECT_EQ(core->current_page(), 2u) << "at its end";
}

TEST_F(Neighbours, OpeningAPathForgetsTheNeighboursAndTheirJobs) {
  viewer_open_neighbour_book(*core, 1, false);
  // Held as a worker would hold it, so the channel can still be tried after the job is gone.
  auto results = job(1)->results;
  reset_neighbour_listing(*core);
  EXPECT_TRUE(core->model().flow.listing_jobs.empty());
  EXPECT_FALSE(core->model().flow.neighbour_listing.slots[1].pending_move);
  EXPECT_FALSE(results->send(BookListingMessage{})) << "a late answer finds no receiver";
}

}  // namespace neighbours_test
}  // namespace velk::app
