/*
 * Calls the body of the probe thread directly and checks which page sizes it finds, how much it
 * reads and when it posts. Results travel through a channel, and each post reaches log_post, which
 * drains that channel and notes the running total. As log_post is a free function, it finds the
 * log through g_log, which the fixture sets before each test and clears after it. For archives,
 * CountingBackend sits between the book and the real backend, so the probe's own ProbeReads can be
 * held against the reads that took place.
 */
#include "app/core/loading/page_size_probe.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/core/book/archive_book.h"
#include "app/core/book/book_open.h"
#include "app/core/book/password_store.h"
#include "app/core/tests/book_fixtures.h"
#include "archive/open.h"

namespace velk::app {
namespace page_size_probe_test {

std::string neighbour_fixture(const std::string& name) {
  return testing::fixture_in("VELK_FIXTURES_APP_NEIGHBOURS", name);
}

// The posts, each with the number of results waiting when it came.
struct PostLog {
  std::shared_ptr<Channel<PageSizeResult>> channel;
  std::shared_ptr<std::atomic<bool>> stop;
  std::vector<size_t> waiting;
  bool stop_at_first = false;
  std::vector<PageSizeResult> drained;
  // Empties the channel without waiting and returns the total since drained was last cleared, not
  // just the number received now.
  size_t count() {
    while (auto r = channel->try_receive()) drained.push_back(std::move(*r));
    return drained.size();
  }
};
PostLog* g_log = nullptr;
// Runs in the middle of the probe's walk, so a stop set here takes effect right after the batch
// just announced.
bool log_post(uintptr_t, uint32_t) {
  g_log->waiting.push_back(g_log->count());
  if (g_log->stop_at_first) g_log->stop->store(true);
  return true;
}

class PageSizeProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store is shared by the whole process; a password left by another test could change what
    // the probe may read.
    clear_password_store();
    log.channel = std::make_shared<Channel<PageSizeResult>>();
    log.stop = std::make_shared<std::atomic<bool>>(false);
    g_log = &log;
  }
  void TearDown() override {
    g_log = nullptr;
    clear_password_store();
  }
  // The sink shares its channel and stop flag with the log, which is how a test or log_post can
  // halt the probe.
  PrefetchSink sink() { return PrefetchSink{log.channel, log.stop, 7, kWmApp + 25, log_post, 0}; }
  // Sizes by page name, after the walk.
  std::map<std::string, PageSize> sizes() {
    // Collects results sent after the last post. The map is keyed by file name, so pages in one
    // walk need distinct names.
    log.count();
    std::map<std::string, PageSize> out;
    for (const auto& [page, size] : log.drained) out[page_file_name(page)] = size;
    return out;
  }
  PostLog log;
};

std::vector<PageSource> forty_pages() {
  auto opened = open_book_path(neighbour_fixture("forty"));
  // ASSERT can't be used in a function that returns a value, so the failure is recorded and an
  // empty list goes back.
  if (!opened) ADD_FAILURE() << opened.error().message;
  return opened ? opened->pages : std::vector<PageSource>{};
}

TEST_F(PageSizeProbe, FortyFilesPostAfterEachSixteenAndOnceAtTheEnd) {
  const std::vector<PageSource> pages = forty_pages();
  ASSERT_EQ(pages.size(), 40u);
  prefetch_thread_main(pages, sink());
  // Totals rather than batch sizes: two batches of 16, then the last 8 with the final post.
  EXPECT_EQ(log.waiting, (std::vector<size_t>{16, 32, 40}));
  const auto got = sizes();
  ASSERT_EQ(got.size(), 40u);
  EXPECT_EQ(got.at("01.png"), (PageSize{1, 2}));
  EXPECT_EQ(got.at("40.png"), (PageSize{40, 2}));
}

TEST_F(PageSizeProbe, AStoppedProbeSendsNothingMoreAndPostsNothingAtItsEnd) {
  log.stop_at_first = true;
  prefetch_thread_main(forty_pages(), sink());
  // The stop is set while 16 results are out; the other 24 pages send nothing, and the final post
  // is left out as well.
  EXPECT_EQ(log.waiting, std::vector<size_t>{16});
  EXPECT_EQ(log.count(), 16u);
}

TEST_F(PageSizeProbe, AFrameHeaderPastTheHeadIsFoundInTheWholeFile) {
  const ProbeReads reads = prefetch_thread_main({FilePage{neighbour_fixture("late-frame.jpg")}}, sink());
  // Both counters are 1: the head was read first, gave no size, and the whole file was read after
  // it.
  EXPECT_EQ(reads.file_heads, 1u);
  EXPECT_EQ(reads.whole_files, 1u);
  EXPECT_EQ(sizes(), (std::map<std::string, PageSize>{{"late-frame.jpg", {40, 30}}}));
  // A file that isn't there counts as neither kind of read.
  const ProbeReads missing = prefetch_thread_main({FilePage{neighbour_fixture("no such.png")}}, sink());
  EXPECT_EQ(missing.file_heads + missing.whole_files, 0u);
}

// Counts what is read through the archive: entries opened one by one, and
// entries handed over by a walk.
class CountingBackend final : public archive::ArchiveBackend {
 public:
  explicit CountingBackend(std::unique_ptr<archive::ArchiveBackend> inner) : inner_(std::move(inner)) {}
  Result<std::unique_ptr<archive::ReadStream>, archive::ArchiveError> open_entry(
      const archive::ArchiveEntry& entry) override {
    ++opens;
    return inner_->open_entry(entry);
  }
  Result<void, archive::ArchiveError> read_entries(std::span<const archive::ArchiveEntry> entries,
                                                   const EntryFilter& filter, const EntryVisitor& visit) override {
    // Counts the entry, then passes it on and returns the visitor's own answer, so the wrapper
    // leaves the course of the walk to the caller.
    return inner_->read_entries(entries, filter, [&](uint64_t index, std::unique_ptr<archive::ReadStream> data) {
      ++walked;
      return visit(index, std::move(data));
    });
  }
  Result<void, archive::ArchiveError> check_password(std::span<const archive::ArchiveEntry> entries) override {
    return inner_->check_password(entries);
  }
  // Forwarded so that code choosing its way of reading by this answer behaves as it would with the
  // real backend.
  bool is_random_access() const override { return inner_->is_random_access(); }
  std::atomic<int> opens{0}, walked{0};

 private:
  std::unique_ptr<archive::ArchiveBackend> inner_;
};

struct CountedBook {
  std::shared_ptr<const ArchiveBook> book;
  // Not owned: it points at the backend held inside the book's archive and is valid only while
  // that lives.
  CountingBackend* counts = nullptr;
  std::vector<PageSource> pages() const {
    std::vector<PageSource> out;
    for (uint64_t i = 0; i < book->page_count(); ++i) out.push_back(ArchivePage{book, i});
    return out;
  }
};

// Opens the archive and puts the counting backend around its own. On failure counts is left as it
// was and an empty archive is returned.
archive::Archive counted_archive(const std::string& path, CountingBackend*& counts) {
  auto opened = archive::open_archive_file(path, program_archive_options(path));
  if (!opened) {
    ADD_FAILURE() << path;
    return {};
  }
  archive::Archive a = std::move(opened).value();
  auto backend = std::make_unique<CountingBackend>(std::move(a.backend));
  // Taken before the move, which hands over ownership but leaves the object at the same address.
  counts = backend.get();
  a.backend = std::move(backend);
  return a;
}

CountedBook counted_book(const std::string& path) {
  CountedBook out;
  auto book = make_archive_book(counted_archive(path, out.counts), path, std::nullopt);
  if (!book) {
    ADD_FAILURE() << book.error().message;
    return out;
  }
  out.book = std::make_shared<const ArchiveBook>(std::move(book).value());
  // Drops whatever building the book has read, so the counts cover the probe alone.
  out.counts->opens = 0;
  out.counts->walked = 0;
  return out;
}

TEST_F(PageSizeProbe, ALateHeaderInASolidBlockIsSkippedAndInAZipReadWhole) {
  const std::map<std::string, PageSize> small{{"a.png", {11, 5}}, {"c.png", {13, 5}}};
  {
    CountedBook solid = counted_book(neighbour_fixture("solid.cb7"));
    ASSERT_TRUE(solid.book);
    ASSERT_EQ(solid.book->page_count(), 3u);
    const ProbeReads reads = prefetch_thread_main(solid.pages(), sink());
    EXPECT_EQ(sizes(), small);
    // The size of b.jpg lies beyond the prefix. In a solid block, reaching it again would mean
    // unpacking the data before it, so the page is left without a size.
    EXPECT_EQ(reads.prefix_passes, 1u);
    EXPECT_EQ(reads.whole_entries, 0u);
    EXPECT_EQ(solid.counts->opens, 0) << "nothing read again";
    EXPECT_EQ(solid.counts->walked, 3) << "one pass over the three pages";
  }
  // Totals build up across walks: without this, the two sizes from the solid book would make the
  // last post read 5 and not 3.
  log.drained.clear();
  CountedBook plain = counted_book(neighbour_fixture("plain.cbz"));
  ASSERT_TRUE(plain.book);
  const ProbeReads reads = prefetch_thread_main(plain.pages(), sink());
  std::map<std::string, PageSize> all = small;
  all["b.jpg"] = {40, 30};
  EXPECT_EQ(sizes(), all);
  EXPECT_EQ(reads.whole_entries, 1u);
  EXPECT_EQ(plain.counts->opens, 1) << "only the JPEG is read again";
  EXPECT_EQ(log.waiting.back(), 3u) << "the final post";
}

TEST_F(PageSizeProbe, EncryptedEntriesAreNeverReadWithoutAKnownPassword) {
  const std::string path = neighbour_fixture("aes.cbz");
  CountingBackend* counts = nullptr;
  archive::Archive a = counted_archive(path, counts);
  ASSERT_TRUE(counts);
  // The book as it stands before any password was typed.
  ArchiveBook book;
  // The book is put together by hand from the archive's entry list, which is readable while the
  // contents are still locked.
  book.path = path;
  for (const archive::ArchiveEntry& e : a.entries) {
    ASSERT_TRUE(e.encrypted);
    book.page_entries.push_back(book.entries.size());
    // Keeps the archive's own index for the entry; a size the archive doesn't state becomes 0.
    book.entries.push_back(BookEntry{BookEntryKind::ArchiveEntry, e.index, e.name, e.size.value_or(0)});
  }
  ASSERT_EQ(book.entries.size(), 2u);
  // Moved in last, because the loop above still reads the entries. The counts pointer stays good,
  // as the backend itself doesn't move.
  book.content = std::move(a);
  auto shared = std::make_shared<const ArchiveBook>(std::move(book));
  const ProbeReads reads =
      prefetch_thread_main({ArchivePage{shared, 0}, ArchivePage{shared, 1}}, sink());
  EXPECT_EQ(reads.prefix_passes + reads.whole_entries, 0u);
  EXPECT_EQ(counts->opens + counts->walked, 0);
  EXPECT_EQ(log.count(), 0u);
  // One post with nothing waiting: unlike a stopped probe, a walk that found no sizes still
  // announces its end.
  EXPECT_EQ(log.waiting, std::vector<size_t>{0}) << "the final post still comes";
}

TEST_F(PageSizeProbe, ASinglePictureInAGzipStreamIsProbedFromMemory) {
  // The path leads through the zip to the gzip file inside it, whose single picture becomes the
  // only page.
  auto loaded = load_archive_book(neighbour_fixture("gz.zip/single.png.gz"));
  ASSERT_TRUE(loaded) << loaded.error().message;
  auto book = std::make_shared<const ArchiveBook>(std::move(loaded).value());
  ASSERT_EQ(book->page_count(), 1u);
  const ProbeReads reads = prefetch_thread_main({ArchivePage{book, 0}}, sink());
  EXPECT_EQ(reads.prefix_passes, 0u);
  EXPECT_EQ(reads.whole_entries, 1u);
  log.count();
  ASSERT_EQ(log.drained.size(), 1u);
  EXPECT_EQ(log.drained[0].second, (PageSize{11, 5}));
}

// A memory page yields no size and no read, even though its name ends in .png.
TEST_F(PageSizeProbe, MemoryPagesAreNeverProbed) {
  auto page = std::make_shared<MemoryPage>();
  page->name = "pasted.png";
  const ProbeReads reads = prefetch_thread_main({MemorySource{page}}, sink());
  EXPECT_EQ(reads.file_heads + reads.prefix_passes + reads.whole_entries, 0u);
  EXPECT_EQ(log.count(), 0u);
}

}  // namespace page_size_probe_test
}  // namespace velk::app
