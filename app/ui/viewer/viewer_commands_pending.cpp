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

void send_animation_control(ViewerCore&, AnimationControl) { note("send_animation_control"); }
void paste_from_clipboard(ViewerCore&) { note("paste_from_clipboard"); }
void viewer_random_page(ViewerCore&) { note("viewer_random_page"); }
// The trash and delete flow's own commands.
void update_target_highlights(ViewerCore&) { note("update_target_highlights"); }
bool viewer_light_help_rows(ViewerCore&, const HeldChord&) {
  note("viewer_light_help_rows");
  return false;
}
// The chooser's own keys come with the chooser; until then it swallows
// every key while a choice is pending.
bool target_chooser_key(ViewerCore& viewer, uint16_t) {
  return viewer.model().overlay.page_choice.has_value();
}

}  // namespace velk::app
