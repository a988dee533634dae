// The paint traversal: a window's tree from the root, then its layers from
// the bottom up, each shown widget drawing itself through the window's
// drawing context. The traversal adds node scale and opacity, clipping to
// scrolling and clipping ancestors, culling by visual bounds, the paint order
// (raised children last), the state flags of each widget, the recording of
// layers that host popup windows show, and the in-window tooltip. UI thread
// only; the tree is not changed while it is painted.
#pragma once

#include "kit/core/ui_window.h"
#include "kit/ui/draw_context.h"

namespace velk::kit {

// The window's paint: a top-level window with a content zoom other than 1
// paints at zoom times the context's scale; an embedded one ignores it.
void paint_window(UiWindow& window, DrawContext& context);
void paint_tree(UiWindow& window, DrawContext& context);

}  // namespace velk::kit
