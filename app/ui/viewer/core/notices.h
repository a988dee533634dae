// The viewer's one current notice: showing (and logging) it, clearing it,
// the resume suggestion's text and the click zones' flash. UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velk::app {

class ViewerCore;

// Logs the lines at level notice and shows them as a kind-0 notice, each
// line at most 90 characters; the view is brought up to date in a batch.
void viewer_show_notice(ViewerCore& viewer, std::vector<std::string> lines);
// A command's confirmation: shown with `notice_done` on, else only logged.
void viewer_show_confirmation(ViewerCore& viewer, std::vector<std::string> lines);
// The resume suggestion for a book last read at a page (index + 1): with
// `notice_hint` on it is logged and shown as a kind-2 notice; off, nothing.
void viewer_show_last_read_hint(ViewerCore& viewer, std::string_view path, std::string_view book_key,
                                uint64_t page_number);
// Seconds since the viewer's start instant (the clock of the zone flash
// and the wheel tilts).
double viewer_seconds(ViewerCore& viewer);
// Starts (or restarts) the flash of the click zones, or of the bottom bar's
// zone in the strip.
void start_zone_flash(ViewerCore& viewer, bool strip);
// One step of the flash (the redraw tick while it runs).
void step_zone_flash(ViewerCore& viewer);

// A confirmation: logged, and shown when `notice_done` is on.
void viewer_confirm(ViewerCore& viewer, std::string text);

}  // namespace velk::app
