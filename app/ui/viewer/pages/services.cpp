/*
 * Carries out small requests against the viewer's model and gathers read-only lists from it. A
 * hand-off raises the window first, then either installs a book opened from the path list or
 * passes one path on to the viewer. The gathering functions share the book's page list and its
 * caches: current_spread_sizes supplies viewer_page_rects, and bar_item_command supplies
 * bar_button_commands. They report data not yet loaded as an empty or shortened result and do not
 * start loading it.
 */
#include "app/ui/viewer/pages/services.h"

#include <algorithm>

#include "app/core/base/app_messages.h"
#include "app/core/book/book_open.h"
#include "app/core/book/spread_layout.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/pages/flow.h"
#include "app/ui/viewer/pages/open.h"
#include "app/ui/viewer/pages/strip.h"

namespace velk::app {

void viewer_on_handoff(ViewerCore& viewer, HandoffRequest request) {
  // A sender's --bench-out, taken only by a viewer run for benchmarking: the
  // marks count from the sender's creation, or from 0 for an Explorer open
  // without --bench-start.
  if (request.bench_out && handoff_bench_honoured()) {
    // The record is stored before the window is raised so that the "front" mark below has a
    // timeline to go into.
    StartupTimeline timeline;
    timeline.origin = request.sender_start.value_or(0);
    record_timeline_mark(timeline, "received");
    viewer.model().saved.handoff_bench = BenchRecord{std::move(timeline), *request.bench_out};
  }
  // Every hand-off brings the window forward, one without a path too.
  WindowFrame& f = viewer.model().frame;
  const bool front = viewer.host().bring_to_front();
  if (auto& bench = viewer.model().saved.handoff_bench) record_timeline_mark(bench->timeline, "front");
  // The title bar is painted again only when the active state really changed.
  if (f.active != front) {
    f.active = front;
    viewer.host().paint_title_bar(false);
  }
  // A path list that opens as a book is finished here; what follows handles a single path.
  if (std::optional<OpenedBook> book = open_path_list(request.paths)) {
    viewer_install_opened_book(viewer, std::move(*book));
    return;
  }
  if (request.paths.empty() || request.paths.front().empty()) return;
  std::string first = viewer.host().full_path(request.paths.front());
  // When no full path can be had, the path is used as it was sent.
  if (first.empty()) first = std::move(request.paths.front());
  // Only the first path goes on; the others are dropped once the list has failed to open as a
  // book.
  request.paths = {std::move(first)};
  viewer.accept_handoff(std::move(request));
}

void viewer_set_orientation(ViewerCore& viewer, Orientation orientation) {
  ViewerModel& m = viewer.model();
  m.book.orientation = orientation;
  // The renderer gets the new orientation before the relayout, and may be absent, in which case
  // the model alone carries it.
  if (auto& r = m.workers.renderer) r->set_view(viewer.view_fit(), orientation);
  viewer.viewer_after_page_change();
  viewer.relayout();
  viewer_refresh_cursor(viewer);
}

std::optional<std::vector<PageSize>> current_spread_sizes(const ViewerCore& viewer) {
  const auto& pages = viewer.model().book.pages;
  if (pages.empty()) return std::nullopt;
  const Spread s = viewer.visible_page_range();
  const auto& known = viewer.model().book.cache.known_page_sizes;
  std::vector<PageSize> sizes;
  for (uint64_t i = s.first; i < s.end && i < pages.size(); ++i) {
    const auto it = known.find(pages[i]);
    // One unknown size voids the whole result, so a caller never lays out part of a spread as if
    // it were complete.
    if (it == known.end()) return std::nullopt;
    sizes.push_back(it->second);
  }
  return sizes;
}

void defer_console_save(ViewerCore& viewer, std::string text, uintptr_t owner_window) {
  // The task owns the text but holds the viewer by reference, so the viewer must still exist when
  // the queue runs it.
  viewer_task_queue().push([&viewer, text = std::move(text), owner_window] {
    save_console_task(viewer, text, owner_window);
  });
}

// `missing` is only ever set, so the caller has to start it at false. With thumbnails for pages 0,
// 1 and 3, the range [0, 4) returns two images and sets it; page 3 is left out so that the result
// has no gaps.
std::vector<std::shared_ptr<const image::DecodedImage>> cached_page_images(const BookPages& book, uint64_t first,
                                                                           uint64_t end, bool& missing) {
  std::vector<std::shared_ptr<const image::DecodedImage>> images;
  for (uint64_t i = first; i < end; ++i) {
    // An index past the last page is treated like a page without a thumbnail.
    const auto it = i < book.pages.size() ? book.thumbnails.find(book.pages[i]) : book.thumbnails.end();
    if (it == book.thumbnails.end() || !it->second) {
      missing = true;
      break;
    }
    images.push_back(it->second);
  }
  return images;
}

CommandId bar_item_command(BarItem item, uint8_t layout, FitMode fit) {
  switch (item) {
    case BarItem::View0: return CommandId::Single;
    case BarItem::View1:
      // In either two-page layout the button gives the reading-direction command; from other
      // layouts it gives Double.
      return layout == kLayoutLeftToRight || layout == kLayoutRightToLeft ? CommandId::RightToLeft : CommandId::Double;
    case BarItem::View2: return CommandId::Webtoon;
    case BarItem::ZoomOut: return CommandId::ZoomOut;
    // The button offers the other state: Original while the page is fitted to the window,
    // FitWindow otherwise.
    case BarItem::Zoom: return fit == FitMode::Window ? CommandId::Original : CommandId::FitWindow;
    case BarItem::ZoomIn: return CommandId::ZoomIn;
    case BarItem::Rotate: return CommandId::RotateCw;
    case BarItem::FullScreen: return CommandId::Fullscreen;
    case BarItem::Palette: return CommandId::Palette;
  }
  return CommandId::Palette;
}

std::vector<BarButtonCommand> bar_button_commands(const ViewerCore& viewer) {
  std::vector<BarButtonCommand> out;
  const ViewerModel& m = viewer.model();
  for (const BarItem item : kBarItems) {
    BarButtonCommand b;
    b.item = item;
    // The command, and with it the label and shortcut, depends on the current layout and fit, so a
    // list kept across a change of either goes stale.
    b.command = bar_item_command(item, m.book.view.layout, m.book.fit.fit);
    b.label = std::string(app_msg_text(command_info(b.command).label));
    std::vector<ShortcutText> texts = command_shortcut_texts(b.command);
    if (!texts.empty()) b.shortcut = std::move(texts.front());
    out.push_back(std::move(b));
  }
  return out;
}

// The result follows the order of the indices and keeps repeats, so after a skipped index its
// positions no longer match the input's.
std::vector<PageSource> collect_pages_at(const ViewerCore& viewer, std::span<const uint64_t> indices) {
  std::vector<PageSource> out;
  const auto& pages = viewer.model().book.pages;
  for (const uint64_t i : indices)
    if (i < pages.size()) out.push_back(pages[i]);
  return out;
}

std::vector<ShownPageRect> viewer_page_rects(const ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  if (m.book.pages.empty()) return {};
  // The strip has its own positions, so the spread layout below is used only outside it.
  if (viewer.strip_layout()) {
    std::vector<ShownPageRect> out;
    for (const StripPage& p : strip_visible(viewer)) out.push_back({p.page, p.x, p.y, p.width, p.height});
    return out;
  }
  const std::optional<std::vector<PageSize>> sizes = current_spread_sizes(viewer);
  // Without every size of the spread there are no rectangles at all.
  if (!sizes || sizes->empty()) return {};
  const PageSize area = viewer.viewer_view_size();
  const std::vector<PageRect> rects = layout_spread(*sizes, area.width, area.height, m.book.view.layout == 1,
                                                    viewer.view_fit(), m.book.orientation);
  // Sizes were collected from this page on without gaps, so rectangle k belongs to page first + k.
  const uint64_t first = viewer.visible_page_range().first;
  std::vector<ShownPageRect> out;
  for (size_t k = 0; k < rects.size(); ++k)
    out.push_back({first + k, rects[k].x, rects[k].y, rects[k].width, rects[k].height});
  return out;
}

}  // namespace velk::app
