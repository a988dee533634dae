// Drops and pastes into the viewer, portable half: the feedback a drag
// shows (the overlay dimmed, the drop-feedback mode), its end, and the
// paste's order of tries (files, an image, a path as text, the notice) over
// a clipboard seam. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/book/drop_kind.h"
#include "app/core/command/command_executor.h"
#include "app/ui/viewer/core/paste_clipboard.h"

namespace velk::app {

class ViewerCore;

// A drag entered: shows the feedback when the viewer is free for it (no
// pending choice or delete confirmation, no overlay but help). True when
// the drop would be accepted (copy), false for none.
bool viewer_show_drop_feedback(ViewerCore& viewer, const std::optional<DropFeedback>& feedback,
                               std::vector<std::string> paths);

// The drag left or dropped: the feedback goes and the overlay fades back.
void finish_drop(ViewerCore& viewer);

// The Paste command, over the window's clipboard or the one given.
void paste_from_clipboard(ViewerCore& viewer);
void paste_from_clipboard(ViewerCore& viewer, PasteClipboard& clipboard);

// Opens dropped or pasted paths: nothing while a choice is pending or the
// page chooser is open; several images as one book, else the first path.
void viewer_open_dropped(ViewerCore& viewer, std::vector<std::string> paths);

}  // namespace velk::app
