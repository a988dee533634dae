// The colour transforms of the pages given at start-up: worked out on a
// thread each, off the start-up path, and taken when WM_APP+10 arrives.
// UI thread only.
#pragma once

#include "app/core/book/page_source.h"
#include "app/core/process/first_images.h"

namespace velk::app {

class ViewerCore;

// Starts the colour job of `page` from its file bytes, with the loader's
// monitor-profile settings. False (logged) when no thread could be started:
// the page is then drawn without a transform until it is decoded again.
bool start_colour_job(ViewerCore& viewer, const PageSource& page, PageBytesRef bytes);

// WM_APP+10 is viewer_on_colour_converted (viewer_ops.h): every answered job
// goes; a transform is kept only for a page the cache holds decoded, and the
// view refreshes only when one was kept.

}  // namespace velk::app
