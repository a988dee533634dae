/*
 * Decides at each timer tick whether the reader has waited long enough to be told about unpacking.
 * The timer works as a one-shot: a check disarms it first and arms it again only while a page of
 * the spread is still undecoded. The flag and the window timer change together, in arm and at the
 * top of the check.
 */
#include "app/core/loading/slow_read.h"

#include <algorithm>

#include "app/core/base/app_messages.h"
#include "app/core/base/ellipsize_middle.h"
#include "app/core/loading/page_cache.h"
#include "kit/core/os.h"

namespace velk::app {

namespace {

// The pages of the current spread that are not decoded yet.
std::vector<PageSource> undecoded_spread_pages(SlowReadViewer& viewer) {
  std::vector<PageSource> out;
  const auto& pages = viewer.pages();
  const ViewerSpreads spreads = viewer.viewer_spreads();
  if (pages.empty() || spreads.current >= spreads.spreads.size()) return out;
  const Spread spread = spreads.spreads[spreads.current];
  const auto& decoded = viewer.page_cache().decoded_pages;
  for (uint64_t i = spread.first; i < spread.end && i < pages.size(); ++i)
    if (!decoded.contains(pages[i])) out.push_back(pages[i]);
  return out;
}

void arm(SlowReadViewer& viewer) {
  viewer.slow_read_timer_flag() = true;
  viewer.set_slow_read_timer(true);
}

}  // namespace

void check_slow_page_reads(SlowReadViewer& viewer, std::span<const PageReadInProgress> reads, uint64_t now_ns) {
  // Disarming first means that the early returns below leave the timer off.
  viewer.set_slow_read_timer(false);
  viewer.slow_read_timer_flag() = false;
  if (viewer.pages().empty() || viewer.strip_layout()) return;
  const std::vector<PageSource> waiting = undecoded_spread_pages(viewer);
  if (waiting.empty()) return;

  // Only extraction from an archive is worth a notice; a file is read at once.
  const bool slow = std::any_of(reads.begin(), reads.end(), [&](const PageReadInProgress& read) {
    if (!std::holds_alternative<ArchivePage>(read.page)) return false;
    const bool ours = std::any_of(waiting.begin(), waiting.end(),
                                  [&](const PageSource& page) { return page_source_eq(page, read.page); });
    // The first comparison guards the unsigned subtraction: a start later than now_ns would wrap
    // to a huge age.
    return ours && now_ns >= read.started_ns && now_ns - read.started_ns >= kSlowReadNs;
  });
  // A sticky notice already on screen is left alone, but the checks go on while pages are waiting.
  if (!slow || viewer.notice_kind() == kNoticeSticky) {
    arm(viewer);
    return;
  }
  viewer.set_notice({ellipsize_middle(app_msg_text(AppMsg::NoticeUnpacking), kSlowReadNoticeChars)},
                    kNoticeSticky);
  viewer.refresh_view();
  // Refreshing may already have armed the timer through arm_slow_read_check, so the flag is read
  // again.
  if (!viewer.slow_read_timer_flag()) arm(viewer);
}

void check_slow_page_reads(SlowReadViewer& viewer) {
  // The lock of the list is held only while it is copied.
  const std::vector<PageReadInProgress> reads = page_reads_in_progress();
  check_slow_page_reads(viewer, reads, os::monotonic_ns());
}

void arm_slow_read_check(SlowReadViewer& viewer) {
  if (viewer.slow_read_timer_flag() || undecoded_spread_pages(viewer).empty()) return;
  arm(viewer);
}

}  // namespace velk::app
