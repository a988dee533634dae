// Stand-ins for the viewer operations the executor calls whose own feature
// has not landed: each names itself in pending_viewer_ops() and does nothing
// else.
#include "app/ui/viewer/viewer_commands.h"

#include "app/ui/viewer/viewer_core.h"
#include "app/ui/viewer/viewer_files.h"
#include "app/ui/viewer/viewer_ops.h"

namespace velk::app {

namespace {
void note(std::string_view name) { pending_viewer_ops().push_back(name); }
}  // namespace

void paste_from_clipboard(ViewerCore&) { note("paste_from_clipboard"); }

}  // namespace velk::app
