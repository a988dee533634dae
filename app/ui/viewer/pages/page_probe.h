// The viewer's end of the page-size probe: one probe per viewer, started
// for every installed page list, its sizes taken in at WM_APP+25. UI thread.
#pragma once

namespace velk::app {

class ViewerCore;

// Stops a running probe, then starts one over the pages of unknown size.
void start_prefetch(ViewerCore& viewer);

}  // namespace velk::app
