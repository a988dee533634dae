/*
 * Drives the slow-read check with hand-made read lists and clock values, so no test has to sleep.
 * A fake viewer records what the check asks of it: the notice, the timer and the refreshes. Most
 * cases begin with a spread in which the archive page alone is still undecoded, then call
 * check_slow_page_reads and look at the recorded state. Two cases take their reads from live
 * registrations instead. The last test covers ellipsize_middle, which shares nothing with the
 * rest.
 */
#include "app/core/loading/slow_read.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/base/ellipsize_middle.h"
#include "app/core/book/archive_book.h"
#include "app/core/loading/page_cache.h"
#include "app/core/tests/fake_book_viewer.h"
#include "kit/core/os.h"

namespace velk::app {
namespace slow_read_test {

// Stands in for both viewer interfaces and keeps each request in a public field, so a test can set
// the state before a check and read it afterwards.
class SlowViewer : public testing::FakeBookViewer, public SlowReadViewer {
 public:
  bool flag = false;
  bool timer = false;
  int timer_arms = 0;
  std::optional<uint8_t> kind;
  std::vector<std::string> notice;
  int refreshes = 0;

  bool& slow_read_timer_flag() override { return flag; }
  void set_slow_read_timer(bool armed) override {
    timer = armed;
    // Adds 1 for an arm and 0 for a disarm, so the count shows repeated arming even though timer
    // would look the same.
    timer_arms += armed;
  }
  std::optional<uint8_t> notice_kind() const override { return kind; }
  void set_notice(std::vector<std::string> lines, uint8_t k) override {
    notice = std::move(lines);
    kind = k;
  }
  void refresh_view() override { ++refreshes; }
};

// A two-page spread: a decoded folder page and a page of an archive.
SlowViewer two_page_spread() {
  SlowViewer viewer;
  auto book = std::make_shared<ArchiveBook>();
  book->path = "/books/v.cbz";
  book->entries.push_back(BookEntry{BookEntryKind::ArchiveEntry, 0, "2.png", 0});
  // Page 0 of the book maps to entry 0, which is the page the ArchivePage below names.
  book->page_entries.push_back(0);
  viewer.book = {FilePage{"/books/1.png"}, ArchivePage{book, 0}};
  viewer.spreads = {{0, 2}};
  // Only the folder page is put in the cache; the archive page stays missing, which keeps the
  // check going.
  viewer.cache.decoded_pages.emplace(viewer.book[0], std::string("decoded"));
  return viewer;
}

// Large enough that subtracting the elapsed times used here cannot wrap below zero.
constexpr uint64_t kNow = 10'000'000'000;

TEST(SlowRead, AnArchiveReadOf500MsShowsTheNotice) {
  SlowViewer viewer = two_page_spread();
  const PageReadInProgress reads[] = {{viewer.book[1], kNow - 500'000'000}};
  check_slow_page_reads(viewer, reads, kNow);
  EXPECT_EQ(viewer.notice, std::vector<std::string>{"Extracting the archive…"});
  EXPECT_EQ(viewer.kind, kNoticeSticky);
  EXPECT_EQ(viewer.refreshes, 1);
  EXPECT_TRUE(viewer.flag);
  EXPECT_TRUE(viewer.timer);

  // Shown once: the sticky notice is not set again.
  viewer.notice.clear();
  // The read is now 600 ms old and kind still holds kNoticeSticky, since only the text was
  // cleared; a second set_notice would fill it again.
  check_slow_page_reads(viewer, reads, kNow + 100'000'000);
  EXPECT_TRUE(viewer.notice.empty());
  EXPECT_TRUE(viewer.timer);
}

TEST(SlowRead, ThresholdIs400Ms) {
  // The limit is inclusive: one nanosecond less than 400 ms shows nothing, exactly 400 ms shows
  // the notice.
  for (const auto& [elapsed, shown] : {std::pair{399'999'999ull, false}, std::pair{400'000'000ull, true}}) {
    SlowViewer viewer = two_page_spread();
    const PageReadInProgress reads[] = {{viewer.book[1], kNow - elapsed}};
    check_slow_page_reads(viewer, reads, kNow);
    EXPECT_EQ(!viewer.notice.empty(), shown) << elapsed;
    EXPECT_TRUE(viewer.timer) << "the check goes on while the page is missing";
  }
}

TEST(SlowRead, AFolderPageNeverShowsIt) {
  SlowViewer viewer;
  viewer.book = {FilePage{"/books/1.png"}};
  // Must stay in scope while the list is taken, as the list holds reads in progress.
  const PageReadRegistration reading(viewer.book[0]);
  const std::vector<PageReadInProgress> reads = page_reads_in_progress();
  // Even with the clock moved a minute ahead a folder page gives no notice, yet the timer stays
  // armed because the page is not decoded.
  check_slow_page_reads(viewer, reads, os::monotonic_ns() + 60'000'000'000);
  EXPECT_TRUE(viewer.notice.empty());
  EXPECT_TRUE(viewer.timer);
}

TEST(SlowRead, ALiveRegistrationIsSeen) {
  SlowViewer viewer = two_page_spread();
  const PageReadRegistration reading(viewer.book[1]);
  const std::vector<PageReadInProgress> reads = page_reads_in_progress();
  check_slow_page_reads(viewer, reads, os::monotonic_ns() + 500'000'000);
  EXPECT_FALSE(viewer.notice.empty());
}

TEST(SlowRead, TimerStopsOnceAllAreDecoded) {
  SlowViewer viewer = two_page_spread();
  const PageReadInProgress reads[] = {{viewer.book[1], kNow - 500'000'000}};
  arm_slow_read_check(viewer);
  arm_slow_read_check(viewer);
  // The second call finds a check already armed and does not arm another.
  EXPECT_EQ(viewer.timer_arms, 1);
  viewer.cache.decoded_pages.emplace(viewer.book[1], std::string("decoded"));
  check_slow_page_reads(viewer, reads, kNow);
  EXPECT_FALSE(viewer.timer);
  EXPECT_FALSE(viewer.flag);
  EXPECT_TRUE(viewer.notice.empty());
  // With both pages of the spread decoded there is nothing to wait for, so arming leaves the timer
  // off.
  arm_slow_read_check(viewer);
  EXPECT_FALSE(viewer.timer);
}

TEST(SlowRead, EmptyBookAndStripStopTheCheck) {
  SlowViewer empty;
  // Set by hand as if a check were armed, to show that the check itself clears it.
  empty.flag = true;
  check_slow_page_reads(empty, {}, kNow);
  EXPECT_FALSE(empty.timer);
  EXPECT_FALSE(empty.flag);

  SlowViewer strip = two_page_spread();
  // The same 500 ms archive read that shows the notice in a spread is ignored in the strip.
  strip.strip = true;
  const PageReadInProgress reads[] = {{strip.book[1], kNow - 500'000'000}};
  check_slow_page_reads(strip, reads, kNow);
  EXPECT_FALSE(strip.timer);
  EXPECT_TRUE(strip.notice.empty());
}

// The limit counts characters, not bytes, and the mark takes one of them; each end gets (limit -
// 1) / 2, rounded down. For 11 letters and a limit of 10 that is 4 + 4, for 7 Hangul syllables and
// 5 it is 2 + 2, and a limit of 2 leaves the mark alone.
TEST(EllipsizeMiddle, KeepsBothEnds) {
  EXPECT_EQ(ellipsize_middle("short", 90), "short");
  EXPECT_EQ(ellipsize_middle("abcdefghij", 10), "abcdefghij");
  EXPECT_EQ(ellipsize_middle("abcdefghijk", 10), "abcd…hijk");
  EXPECT_EQ(ellipsize_middle("가나다라마바사", 5), "가나…바사");
  EXPECT_EQ(ellipsize_middle("abc", 2), "…");
  EXPECT_EQ(ellipsize_middle("abc", 0), "");
  EXPECT_EQ(ellipsize_middle(std::string(200, 'x'), 90).size(), 88u + std::string("…").size());
}

}  // namespace slow_read_test
}  // namespace velk::app
