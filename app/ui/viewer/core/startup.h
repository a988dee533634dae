// The viewer's record as the start-up hands it over: the configuration, the
// history and remembered books, the bench record, and the start book
// installed in its own view (the layout and cover its record or the view
// rules gave, the first spread the window was sized for). UI thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "app/core/process/run_app.h"
#include "app/ui/viewer/core/model.h"

namespace velk::app {

// `window_dpi` gives the page gap in pixels, `light_theme` the overlay's
// colours. The book's pages move into the record; its decoded pages and
// their bytes stay in `book` for the colour jobs.
ViewerModel startup_viewer_model(StartupConfig config, HistoryMap history, BooksMap books,
                                 std::optional<BenchRecord> bench, StartupBookPages* book, uint32_t window_dpi,
                                 bool light_theme);

}  // namespace velk::app
