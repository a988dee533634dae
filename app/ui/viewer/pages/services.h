// Small viewer services: the shell hand-off, the view orientation, the
// current spread's known sizes, the deferred console save and the plain
// collections other code reads (thumbnails of a range, the bottom bar's
// commands, page entries by index). UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/core/base/commands.h"
#include "app/core/book/page_source.h"
#include "app/core/book/turning.h"
#include "app/core/command/command_executor.h"
#include "app/ui/viewer/core/model.h"

namespace velk::app {

class ViewerCore;


// Stores the view orientation (1..8), in the renderer too, and re-lays out.
void viewer_set_orientation(ViewerCore& viewer, Orientation orientation);

// The current spread's page sizes in page order; none without pages or
// while a size is unknown.
std::optional<std::vector<PageSize>> current_spread_sizes(const ViewerCore& viewer);

// Queues the console text's save behind the tasks queued before it.
void defer_console_save(ViewerCore& viewer, std::string text, uintptr_t owner_window);

// Thumbnails of [first, end) in order, up to the first page without one,
// which sets `missing`.
std::vector<std::shared_ptr<const image::DecodedImage>> cached_page_images(const BookPages& book, uint64_t first,
                                                                           uint64_t end, bool& missing);

// The bottom bar's nine command items, in bar order.
enum class BarItem : uint8_t { View0, View1, View2, ZoomOut, Zoom, ZoomIn, Rotate, FullScreen, Palette };
inline constexpr BarItem kBarItems[] = {BarItem::View0,   BarItem::View1, BarItem::View2,
                                        BarItem::ZoomOut, BarItem::Zoom,  BarItem::ZoomIn,
                                        BarItem::Rotate,  BarItem::FullScreen, BarItem::Palette};
CommandId bar_item_command(BarItem item, uint8_t layout, FitMode fit);
struct BarButtonCommand {
  BarItem item = BarItem::View0;
  CommandId command = CommandId::Single;
  std::string label;
  std::optional<ShortcutText> shortcut;  // the first
};
std::vector<BarButtonCommand> bar_button_commands(const ViewerCore& viewer);

// Copies of the page entries at the indices, those past the end skipped;
// archive and memory pages share their objects.
std::vector<PageSource> collect_pages_at(const ViewerCore& viewer, std::span<const uint64_t> indices);

// The shown pages' rectangles in page-area pixels, in spread order (none in
// the webtoon layout until the strip gives its own).
std::vector<ShownPageRect> viewer_page_rects(const ViewerCore& viewer);

}  // namespace velk::app
