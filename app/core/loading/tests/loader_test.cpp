/*
 * Tests the page loader from its queue up to its threads, along with reading page bytes and
 * listing a file's folder. Jobs enter a LoaderQueue at the front or in batches at the back; a
 * loader thread takes them, reads and decodes the page, puts the result in the notifier's channel
 * and then posts a message. Tests wait for those posts and only then read the channel. The post
 * counters and the replacement decoder's gate are globals reset at the start of a test, so a test
 * has to end its threads before the next one begins.
 */
#include "app/core/loading/loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/core/book/book_open.h"
#include "app/core/tests/book_fixtures.h"
#include "image/decode/registry.h"
#include "image/formats.h"
#include "image/messages.h"

namespace velk::app {
namespace loader_test {

using testing::loader_fixture;
using testing::ScratchFolder;

std::atomic<int> g_posts{0};
std::atomic<uint32_t> g_last_message{0};
std::mutex g_posts_lock;
std::condition_variable g_posted;
bool count_post(uintptr_t, uint32_t message) {
  // Stored before the count goes up, so a test that has waited for the count also sees the
  // message.
  g_last_message = message;
  {
    // The count is atomic, yet it is raised under the lock. Otherwise a post could fall between a
    // waiter's check and its sleep, and the notification would be lost.
    const std::lock_guard hold(g_posts_lock);
    g_posts.fetch_add(1);
  }
  g_posted.notify_all();
  return true;
}

// Waits for the posts themselves, however slow the machine.
bool wait_for_posts(int n) {
  // There is no timeout: a post that never comes shows as a hang, not as a false return.
  std::unique_lock hold(g_posts_lock);
  g_posted.wait(hold, [&] { return g_posts.load() >= n; });
  return true;
}

template <class T>
UiNotifier<T> test_notifier(uint32_t message) {
  // Each test that makes a notifier counts from zero. Threads of an earlier test must be gone by
  // now, or their posts would be counted here.
  g_posts = 0;
  return UiNotifier<T>{std::make_shared<Channel<T>>(), 0x1234, message, count_post};
}

LoaderJob page_job(PageSource page, uint32_t w = 0, uint32_t h = 0) {
  LoaderJob job;
  job.source = std::move(page);
  job.view_width = w;
  job.view_height = h;
  return job;
}

PageSource memory_page(uint64_t id, std::vector<uint8_t> bytes) {
  auto page = std::make_shared<MemoryPage>();
  page->id = id;
  page->name = "m" + std::to_string(id);
  page->bytes = std::move(bytes);
  return MemorySource{page};
}

std::vector<std::string> file_names(const std::vector<PageSource>& pages) { return testing::page_names(pages); }

// loader_submit puts its job at the front and append puts a batch at the back. A wake-up is
// counted per call, not per job: ten appended jobs and one submitted job make two.
TEST(LoaderQueue, SubmittedJobPreemptsAWaitingBatch) {
  LoaderQueue q;
  std::vector<LoaderJob> batch;
  for (int i = 0; i < 10; ++i) batch.push_back(page_job(FilePage{"b" + std::to_string(i)}));
  q.append(std::move(batch));
  const uint32_t after_batch = q.wake_count();
  EXPECT_EQ(after_batch, 1u);  // one wake-up for the whole batch
  loader_submit(q, page_job(FilePage{"first"}));
  EXPECT_EQ(q.wake_count(), 2u);
  auto job = q.take_next();
  ASSERT_TRUE(job);
  EXPECT_EQ(std::get<FilePage>(job->source).path, "first");
  EXPECT_EQ(std::get<FilePage>(q.take_next()->source).path, "b0");
  // The rest come back in plan order, and taking them back wakes nobody.
  const std::vector<PageSource> rest = take_queued_requests(q);
  ASSERT_EQ(rest.size(), 9u);
  EXPECT_EQ(std::get<FilePage>(rest.front()).path, "b1");
  EXPECT_EQ(std::get<FilePage>(rest.back()).path, "b9");
  EXPECT_EQ(q.wake_count(), 2u);
  EXPECT_TRUE(take_queued_requests(q).empty());
  EXPECT_EQ(q.wake_count(), 2u);
}

// Each submission goes in front of the one before, so 20 of them come out as s19 down to s0,
// followed by a0 to a39. Positions 19 and 20 are where the two groups meet.
TEST(LoaderQueue, RingKeepsOrderAcrossGrowthAndWrapping) {
  LoaderQueue q;
  // Front submissions wrap the head backwards; appends grow the ring.
  for (int i = 0; i < 20; ++i) loader_submit(q, page_job(FilePage{"s" + std::to_string(i)}));
  std::vector<LoaderJob> batch;
  for (int i = 0; i < 40; ++i) batch.push_back(page_job(FilePage{"a" + std::to_string(i)}));
  q.append(std::move(batch));
  std::vector<std::string> order;
  while (q.queued() > 0) order.push_back(std::get<FilePage>(q.take_next()->source).path);
  ASSERT_EQ(order.size(), 60u);
  EXPECT_EQ(order[0], "s19");
  EXPECT_EQ(order[19], "s0");
  EXPECT_EQ(order[20], "a0");
  EXPECT_EQ(order[59], "a39");
}

// The queue holds s11 down to s0, then a0 and a1. Dropping every third of these 14 jobs removes
// s9, s6, s3 and s0.
TEST(LoaderQueue, RetainKeepsOrderInAWrappedRing) {
  LoaderQueue q;
  // The head wraps behind the ring's start; every third job goes.
  for (int i = 0; i < 12; ++i) loader_submit(q, page_job(FilePage{"s" + std::to_string(i)}));
  q.append({page_job(FilePage{"a0"}), page_job(FilePage{"a1"})});
  const uint32_t wakes = q.wake_count();
  int seen = 0;
  // The predicate counts its own calls, so the expected result also relies on one call per job,
  // from front to back.
  const std::vector<LoaderJob> removed = q.retain_queued([&](const LoaderJob&) { return ++seen % 3 != 0; });
  ASSERT_EQ(removed.size(), 4u);
  EXPECT_EQ(std::get<FilePage>(removed.front().source).path, "s9");
  EXPECT_EQ(std::get<FilePage>(removed.back().source).path, "s0");
  EXPECT_EQ(q.wake_count(), wakes);
  std::vector<std::string> order;
  while (q.queued() > 0) order.push_back(std::get<FilePage>(q.take_next()->source).path);
  const std::vector<std::string> want = {"s11", "s10", "s8", "s7", "s5", "s4", "s2", "s1", "a0", "a1"};
  EXPECT_EQ(order, want);
  // A later submission still lands in front of what is kept.
  q.append({page_job(FilePage{"b0"})});
  (void)q.retain_queued([](const LoaderJob&) { return true; });
  // Shows that the ring's head is still right after retain_queued has rebuilt the order.
  loader_submit(q, page_job(FilePage{"front"}));
  EXPECT_EQ(std::get<FilePage>(q.take_next()->source).path, "front");
  EXPECT_EQ(std::get<FilePage>(q.take_next()->source).path, "b0");
}

TEST(LoaderQueue, WaitingThreadWakesForAJobAndClosingEndsIt) {
  auto q = std::make_shared<LoaderQueue>();
  std::mutex lock;
  std::condition_variable took;
  int taken = 0;
  std::thread consumer([&] {
    // An empty result from take_next is the consumer's signal to stop, and only closing the queue
    // brings it about here.
    while (auto job = q->take_next()) {
      const std::lock_guard hold(lock);
      ++taken;
      took.notify_all();
    }
  });
  // Most often the consumer is asleep in take_next by then; the test holds either way.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  loader_submit(*q, page_job(FilePage{"x"}));
  {
    std::unique_lock hold(lock);
    took.wait(hold, [&] { return taken > 0; });  // hangs if the job never wakes the waiter
    EXPECT_EQ(taken, 1);
  }
  q->close();
  consumer.join();  // hangs if closing does not wake the waiter
  // Once the queue is closed, take_next returns empty instead of blocking the test's own thread.
  EXPECT_FALSE(q->take_next());
}

// Two threads may finish in any order, so a result is compared with a direct decode of the page
// named in its own job, not with a position in the book.
TEST(LoaderThreads, TwoThreadsDecodeAZipBookLikeDecodePage) {
  auto opened = open_book_path(loader_fixture("book.zip"));
  ASSERT_TRUE(opened) << opened.error().message;
  ASSERT_EQ(opened->pages.size(), 8u);
  auto queue = std::make_shared<LoaderQueue>();
  auto notifier = test_notifier<LoaderResult>(kMsgLoaderResult);
  auto threads = start_loader_threads(queue, notifier, std::make_shared<LoaderColorSettings>());
  ASSERT_EQ(threads.size(), 2u);
  std::vector<LoaderJob> jobs;
  for (const PageSource& p : opened->pages) jobs.push_back(page_job(p, 30, 30));
  for (LoaderJob& j : jobs) j.generation = 7;
  queue->append(jobs);
  ASSERT_TRUE(wait_for_posts(8));
  // The number is written out, so a change in the value of kMsgLoaderResult fails here.
  EXPECT_EQ(g_last_message.load(), 32'769u);
  int seen = 0;
  // try_receive does not wait. That is enough because a result is in the channel before its post,
  // and eight posts have been seen.
  while (auto r = notifier.channel->try_receive()) {
    ++seen;
    EXPECT_EQ(r->job.generation, 7u);
    EXPECT_EQ(r->format, uint8_t(image::ImageFormat::Jpeg));
    const auto* page = std::get_if<DecodedPage>(&r->outcome);
    ASSERT_TRUE(page) << std::get<std::string>(r->outcome);
    // The same pixels as decoding the entry directly.
    const auto& a = std::get<ArchivePage>(r->job.source);
    auto bytes = read_archive_page(*a.book, a.page_index);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(r->byte_count, bytes->bytes().size());
    // Decoding with the returned job keeps the same 30 x 30 view, without which the pixels could
    // not be compared.
    auto direct = decode_page(r->job, bytes->bytes());
    ASSERT_TRUE(direct);
    EXPECT_EQ(page->image->stored_width, direct->stored_width);
    EXPECT_EQ(page->image->pixels, direct->pixels);
  }
  EXPECT_EQ(seen, 8);
  // Has to come before the join: threads waiting in take_next end only when the queue closes.
  queue->close();
  threads.clear();  // joins
}

TEST(LoaderThreads, ResultAfterTheViewerClosedEndsTheThread) {
  auto queue = std::make_shared<LoaderQueue>();
  auto notifier = test_notifier<LoaderResult>(kMsgLoaderResult);
  notifier.channel->close_receiver();
  std::atomic<bool> ended{false};
  auto thread = start_worker_thread("test-loader", [&] {
    loader_thread_main(queue, notifier, std::make_shared<LoaderColorSettings>());
    ended = true;
  });
  ASSERT_TRUE(thread);
  // Three bytes that are no picture will do, because a failed decode is a result to be sent as
  // well.
  loader_submit(*queue, page_job(memory_page(1, {1, 2, 3})));
  thread->join();  // the queue stays open: only the failed send ends it
  EXPECT_TRUE(ended.load());
  // A post follows only a successful send, so a closed viewer gets no message.
  EXPECT_EQ(g_posts.load(), 0);
}

TEST(LoaderJobs, FormatByteTellsUnreadFromUndecodable) {
  LoaderColorSettings color;
  const LoaderResult missing = run_loader_job(page_job(FilePage{"/nonexistent/velk/p.jpg"}, 10, 10), color);
  ASSERT_TRUE(std::holds_alternative<std::string>(missing.outcome));
  EXPECT_NE(std::get<std::string>(missing.outcome).find("p.jpg"), std::string::npos);
  // The format byte separates the two failures: this value when no bytes could be read, and the
  // detected format when they were read but would not decode.
  EXPECT_EQ(missing.format, kFormatReadFailed);
  // A PNG signature and nothing else: read, detected, not decodable.
  const LoaderResult damaged =
      run_loader_job(page_job(memory_page(2, {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0}), 10, 10), color);
  ASSERT_TRUE(std::holds_alternative<std::string>(damaged.outcome));
  EXPECT_EQ(damaged.format, uint8_t(image::ImageFormat::Png));
  EXPECT_EQ(damaged.byte_count, 10u);
}

TEST(LoaderJobs, MonitorProfileSwitchChoosesTheColourTarget) {
  auto p3 = os::read_file(testing::fixture_in("VELK_FIXTURES_IMAGE_ICC", "p3.icc"));
  ASSERT_TRUE(p3);
  const auto profile = std::make_shared<const std::vector<uint8_t>>(std::move(p3).value());
  LoaderColorSettings color;
  // The profile is supplied while the switch is still off, so the first run shows that the switch
  // decides and not the presence of a profile.
  color.monitor_icc_profile = [&] { return profile; };
  const LoaderJob job = page_job(FilePage{loader_fixture("upright.jpg")}, 30, 20);
  // An sRGB picture for an sRGB target needs no transform.
  const LoaderResult off = run_loader_job(job, color);
  ASSERT_TRUE(std::holds_alternative<DecodedPage>(off.outcome));
  EXPECT_FALSE(std::get<DecodedPage>(off.outcome).transform);
  color.monitor_profile = true;
  const LoaderResult on = run_loader_job(job, color);
  ASSERT_TRUE(std::holds_alternative<DecodedPage>(on.outcome));
  EXPECT_TRUE(std::get<DecodedPage>(on.outcome).transform);
  // On, but the monitor's profile is not known: sRGB again.
  color.monitor_icc_profile = [] { return std::shared_ptr<const std::vector<uint8_t>>(); };
  EXPECT_FALSE(std::get<DecodedPage>(run_loader_job(job, color).outcome).transform);
}

// A 640 x 480 grey picture: a canvas large enough to be recycled.
std::vector<uint8_t> grey_page(uint8_t shade) {
  const std::string head = "P6\n640 480\n255\n";
  std::vector<uint8_t> bytes(head.begin(), head.end());
  // Binary PPM has three bytes to a pixel, which makes 640 * 480 * 3 = 921,600 bytes after the
  // header, all of one shade.
  bytes.resize(bytes.size() + 640 * 480 * 3, shade);
  return bytes;
}

TEST(LoaderJobs, ADroppedPageHandsItsCanvasToTheNextPageOfItsSize) {
  LoaderResult first = run_loader_job(page_job(memory_page(1, grey_page(10)), 640, 480), LoaderColorSettings{});
  const auto* held = std::get_if<DecodedPage>(&first.outcome);
  ASSERT_TRUE(held) << std::get<std::string>(first.outcome);
  // Only the address is kept for comparing. The held pointer must not be used once the first
  // result has been replaced below.
  const uint8_t* memory = held->image->pixels.data();
  // While the first page is held, the next one gets memory of its own.
  const LoaderResult second = run_loader_job(page_job(memory_page(2, grey_page(20)), 640, 480), LoaderColorSettings{});
  ASSERT_TRUE(std::holds_alternative<DecodedPage>(second.outcome));
  EXPECT_NE(std::get<DecodedPage>(second.outcome).image->pixels.data(), memory);
  // A page turn drops the first page: the next page of its size decodes into its memory.
  first = LoaderResult{};
  const LoaderResult third = run_loader_job(page_job(memory_page(3, grey_page(30)), 640, 480), LoaderColorSettings{});
  ASSERT_TRUE(std::holds_alternative<DecodedPage>(third.outcome));
  const image::DecodedImage& page = *std::get<DecodedPage>(third.outcome).image;
  EXPECT_EQ(page.pixels.data(), memory);
  EXPECT_EQ(page.pixels[0], 30);  // its own pixels
  // Checking the last pixel as well as the first shows that the canvas was written to its end and
  // that no shade 10 remains from the first page.
  EXPECT_EQ(page.pixels[page.pixels.size() - 4], 30);
}

TEST(LoaderJobs, RegionJobRendersItsRectangleAndKeepsItsFields) {
  LoaderJob job = page_job(FilePage{loader_fixture("tall.jpg")});
  // The target is half of the page's 1400 x 2000, yet the picture must come out at the rectangle's
  // 64 x 48, neither the page's size nor the target's.
  job.region = image::PageRegion{.x = 100, .y = 200, .width = 64, .height = 48, .target_width = 700,
                                 .target_height = 1000};
  job.generation = 3;
  const LoaderResult r = run_loader_job(job, LoaderColorSettings{});
  const auto* page = std::get_if<DecodedPage>(&r.outcome);
  ASSERT_TRUE(page) << std::get<std::string>(r.outcome);
  EXPECT_EQ(page->image->stored_width, 64u);
  EXPECT_EQ(page->image->stored_height, 48u);
  ASSERT_TRUE(r.job.region);
  EXPECT_EQ(r.job.region->x, 100u);
  EXPECT_EQ(r.job.generation, 3u);
}

// A stand-in decoder whose first call waits until its decode is cancelled
// and then for the test's word; later calls decode a 2 x 2 picture.
struct CancelGate {
  // Guards the three values below. Waiters on different values share one condition variable, so
  // changes are announced with notify_all; waking a single thread could pick one whose condition
  // is still false.
  std::mutex lock;
  std::condition_variable changed;
  int calls = 0;
  bool saw_cancel = false;
  bool go_on = false;
};
// Global because the decoder is a plain function and has no other way to reach the test's state.
CancelGate g_gate;

Result<image::StoredSize, image::ImageError> probe_2x2(std::span<const uint8_t>, uint64_t) {
  return image::StoredSize{2, 2};
}

Result<image::DecodedImage, image::ImageError> wait_for_cancel(std::span<const uint8_t>,
                                                               const image::DecodeCall& call) {
  int call_number = 0;
  {
    const std::lock_guard hold(g_gate.lock);
    // The number is taken under the lock and kept in a local, so a later call can't change which
    // branch this one follows.
    call_number = ++g_gate.calls;
  }
  g_gate.changed.notify_all();
  if (call_number == 1) {
    if (!call.context.cancel) return Err(image::codec_error("test", "no cancel flag"));
    // Sleeps for as long as the flag is false. The gate's lock is not held meanwhile, so the test
    // can still wait for the call count.
    call.context.cancel->wait(false);
    std::unique_lock hold(g_gate.lock);
    g_gate.saw_cancel = true;
    g_gate.changed.notify_all();
    // Holding the decoder here gives the test time to change its mind after the cancel was seen
    // but before the decode has ended.
    g_gate.changed.wait(hold, [] { return g_gate.go_on; });
    return Err(image::image_error(image::ImageMsg::DecodeCancelled));
  }
  image::DecodedImage img;
  img.full_width = img.stored_width = 2;
  img.full_height = img.stored_height = 2;
  // 2 x 2 pixels of four bytes make 16.
  img.pixels.assign(16, 255);
  img.opaque = true;
  return img;
}

class CancelledLoads : public ::testing::Test {
 protected:
  void SetUp() override {
    // The gate outlives a single test, so it is reset before the thread that could call the
    // decoder is started.
    const std::lock_guard hold(g_gate.lock);
    g_gate.calls = 0;
    g_gate.saw_cancel = false;
    g_gate.go_on = false;
    notifier = test_notifier<LoaderResult>(kMsgLoaderResult);
    thread = start_worker_thread("test-loader", [this] {
      loader_thread_main(queue, notifier, std::make_shared<LoaderColorSettings>());
    });
    ASSERT_TRUE(thread);
  }
  void TearDown() override {
    // Closing comes first, since the loader thread would otherwise stay in take_next and the join
    // would never return.
    queue->close();
    if (thread) thread->join();
  }
  LoaderJob qoi_job(uint64_t id) {
    // A bare 14-byte QOI header: the magic, width 2 and height 2 in big-endian order, four
    // channels and a colour space of 0. It is there so that the page is detected as QOI and
    // reaches the replacement decoder.
    LoaderJob job = page_job(memory_page(id, {'q', 'o', 'i', 'f', 0, 0, 0, 2, 0, 0, 0, 2, 4, 0}), 10, 10);
    job.generation = 3;
    return job;
  }
  // Returning from here proves that a decode is under way, so cancel_running has a running job to
  // act on.
  void wait_for_calls(int n) {
    std::unique_lock hold(g_gate.lock);
    g_gate.changed.wait(hold, [n] { return g_gate.calls >= n; });
  }
  void wait_until_the_decoder_saw_the_cancel() {
    std::unique_lock hold(g_gate.lock);
    g_gate.changed.wait(hold, [] { return g_gate.saw_cancel; });
  }
  void let_the_decoder_go_on() {
    {
      const std::lock_guard hold(g_gate.lock);
      g_gate.go_on = true;
    }
    g_gate.changed.notify_all();
  }

  // Declared first and so destroyed last: the override remains in place while the other members
  // go.
  const image::ScopedFormatOverride stand_in_{image::ImageFormat::Qoi, probe_2x2, wait_for_cancel};
  std::shared_ptr<LoaderQueue> queue = std::make_shared<LoaderQueue>();
  UiNotifier<LoaderResult> notifier;
  std::optional<WorkerThread> thread;
};

// The cancelled page leaves no result and no post; its source goes to the queue's dropped list
// instead, filed under the job's generation 3. The single post belongs to page 2.
TEST_F(CancelledLoads, AnUnwantedPageStopsDecodingAndSendsNothing) {
  const LoaderJob stale = qoi_job(1);
  loader_submit(*queue, stale);
  wait_for_calls(1);
  queue->cancel_running([](const LoaderJob&) { return true; });
  let_the_decoder_go_on();
  // The thread takes the next job only after the first has ended.
  loader_submit(*queue, qoi_job(2));
  ASSERT_TRUE(wait_for_posts(1));
  auto r = notifier.channel->try_receive();
  ASSERT_TRUE(r);
  EXPECT_EQ(std::get<MemorySource>(r->job.source).page->id, 2u);
  EXPECT_TRUE(std::holds_alternative<DecodedPage>(r->outcome));
  // No further wait is needed, because page 2's post can only come after the thread has finished
  // with page 1.
  EXPECT_FALSE(notifier.channel->try_receive());
  const std::vector<PageSource> dropped = queue->take_dropped(3);
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_TRUE(page_source_eq(dropped[0], stale.source));
  EXPECT_EQ(g_posts.load(), 1);
}

// The second cancel_running call wants the page again while its decode is already stopping. That
// attempt still ends as cancelled, so the thread decodes a second time and sends that result.
TEST_F(CancelledLoads, APageWantedAgainIsDecodedAgainAndSent) {
  loader_submit(*queue, qoi_job(1));
  wait_for_calls(1);
  queue->cancel_running([](const LoaderJob&) { return true; });
  // Without this wait the cancel might be withdrawn before the decoder had noticed it, and the
  // path under test would not be reached.
  wait_until_the_decoder_saw_the_cancel();
  queue->cancel_running([](const LoaderJob&) { return false; });
  let_the_decoder_go_on();
  ASSERT_TRUE(wait_for_posts(1));
  auto r = notifier.channel->try_receive();
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->cancelled);
  const auto* page = std::get_if<DecodedPage>(&r->outcome);
  ASSERT_TRUE(page) << std::get<std::string>(r->outcome);
  EXPECT_EQ(page->image->stored_width, 2u);
  // One call for the cancelled attempt and one for the repeat.
  EXPECT_EQ(g_gate.calls, 2);
  EXPECT_TRUE(queue->take_dropped(3).empty());
}

TEST(ReadPageBytes, MemoryPageIsSharedNotCopied) {
  const PageSource page = memory_page(3, {9, 8, 7});
  auto bytes = read_page_bytes(page);
  ASSERT_TRUE(bytes);
  // The same address means that the bytes still belong to the page and were not duplicated.
  EXPECT_EQ(bytes->bytes().data(), std::get<MemorySource>(page).page->bytes.data());
}

TEST(ReadPageBytes, HugeFileIsRefusedAndTheProcessLives) {
  ScratchFolder dir("loader-huge");
  // truncate only sets the file's length, so the 5 GiB take next to no disk space.
  ASSERT_TRUE(dir.run_here("truncate -s 5G x.jpg"));
  auto bytes = read_page_bytes(FilePage{dir.path("x.jpg")});
  ASSERT_FALSE(bytes);
  EXPECT_NE(bytes.error().find("x.jpg"), std::string::npos) << bytes.error();
  // Below the limit a file is read whole.
  ASSERT_TRUE(dir.run_here("printf abc > y.jpg"));
  auto small = read_page_bytes(FilePage{dir.path("y.jpg")});
  ASSERT_TRUE(small);
  EXPECT_EQ(small->bytes().size(), 3u);
}

TEST(PageReadsInProgress, EqualPagesReadAtOnceLeaveTwoEntries) {
  auto book = open_book_path(loader_fixture("book.zip"));
  ASSERT_TRUE(book);
  const PageSource page = book->pages[0];
  // Later counts are compared with this one, so the test does not assume that the list starts
  // empty.
  const size_t before = page_reads_in_progress().size();
  {
    const PageReadRegistration first(page);
    {
      const PageReadRegistration second(page);
      EXPECT_EQ(page_reads_in_progress().size(), before + 2);
    }
    // Ending one registration must remove one entry, not both, although the two pages compare
    // equal.
    const auto left = page_reads_in_progress();
    ASSERT_EQ(left.size(), before + 1);
    EXPECT_TRUE(page_source_eq(left.back().page, page));
  }
  EXPECT_EQ(page_reads_in_progress().size(), before);
  // A real read leaves nothing behind, on success and on failure.
  ASSERT_TRUE(read_page_bytes(page));
  EXPECT_EQ(page_reads_in_progress().size(), before);
}

TEST(SourceListing, BareFileNameListsTheCurrentFolder) {
  ScratchFolder dir("loader-source");
  ASSERT_TRUE(dir.run_here("touch a.png x.jpg b10.png b2.png notes.txt"));
  // The working directory belongs to the whole process and is restored before the results are
  // checked, so a failed check can't leave later tests in the scratch folder.
  char old[4096];
  ASSERT_TRUE(getcwd(old, sizeof old));
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  auto notifier = test_notifier<SourceListingResult>(kMsgSourceListing);
  auto thread = start_worker_thread("test-source", [&] { source_thread_main("x.jpg", notifier); });
  ASSERT_TRUE(thread);
  // Joined while the scratch folder is still current, because the bare name is resolved against
  // it.
  thread->join();
  const SourceListingResult listed = list_source_folder("notes.txt");
  ASSERT_EQ(chdir(old), 0);

  ASSERT_EQ(g_posts.load(), 1);
  EXPECT_EQ(g_last_message.load(), 32'770u);
  auto r = notifier.channel->try_receive();
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(file_names((*r)->pages), (std::vector<std::string>{"a.png", "b2.png", "b10.png", "x.jpg"}));
  // Numbers in names sort by value, so b2 precedes b10 and x.jpg has index 3. notes.txt is absent
  // because it is not an image and was not the file asked for.
  EXPECT_EQ((*r)->start, 3u);
  EXPECT_EQ(std::get<FilePage>((*r)->pages[3]).path, "./x.jpg");
  // A file that is not an image is a page of its folder all the same.
  ASSERT_TRUE(listed);
  EXPECT_EQ(file_names(listed->pages), (std::vector<std::string>{"a.png", "b2.png", "b10.png", "notes.txt", "x.jpg"}));
  // Asked for by name, notes.txt takes index 3 and moves x.jpg to 4.
  EXPECT_EQ(listed->start, 3u);
}

TEST(SourceListing, UnreadableFolderIsTheResultAndStillPosts) {
  auto notifier = test_notifier<SourceListingResult>(kMsgSourceListing);
  // Called on the test's own thread, so the post has been made by the time it returns. The result
  // arrives in the channel but holds an error.
  source_thread_main("/nonexistent/velk/folder/x.jpg", notifier);
  EXPECT_EQ(g_posts.load(), 1);
  auto r = notifier.channel->try_receive();
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
}

}  // namespace loader_test
}  // namespace velk::app
