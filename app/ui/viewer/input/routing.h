// The viewer window's one path into its embedded trees, the overlay and the
// docked console: every keyboard, pointer, popup-closing and news message
// is offered here (`route_ui_message` decides which tree gets it), before
// the viewer's own handling. The overlay's step is portable; the console's
// goes through the host (`ViewerHost::docked_console_step`). UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "app/ui/viewer/input/ui_routing.h"
#include "kit/core/ui_types.h"

namespace velk::app {

class ViewerCore;

// One message to the trees; handled when a tree took it. Key-ups are never
// handled (the viewer keeps its held keys), and a key the docked console
// held the keyboard for runs the viewer's command only as
// `docked_console_unanswered_key` says.
RouteAnswer viewer_route_ui_message(ViewerCore& viewer, uint32_t message, uint64_t wparam, int64_t lparam);
// The popup closers (activation, focus loss, cancel mode, capture change):
// routed to both trees, then a redraw.
void viewer_forward_ui_message(ViewerCore& viewer, uint32_t message, uint64_t wparam, int64_t lparam);
// A right click released at a client point on a control of either tree
// goes to it as its context menu; false lets the Right gesture run.
bool viewer_route_context_click(ViewerCore& viewer, int32_t x, int32_t y);
// Whether a client point is over a control of either tree.
bool viewer_ui_hover_at(const ViewerCore& viewer, int32_t x, int32_t y);
// The cursor the tree under a client point asks for (the overlay's captured
// node first, then the docked console); None when neither has one.
kit::CursorKind viewer_ui_cursor_at(const ViewerCore& viewer, int32_t x, int32_t y);

}  // namespace velk::app
