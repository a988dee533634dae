/*
 * Fills a prepared dialog that asks what to do with unapplied settings: a title, two lines of text
 * and three buttons. The answers are bound to the shared state once the buttons exist, and the
 * node ids are returned to the caller.
 */
#include "app/ui/unapplied.h"

#include <string>
#include <utility>

#include "app/core/base/app_messages.h"
#include "app/ui/dialog_texts.h"
#include "app/ui/window_closures.h"

namespace velk::app {

UnappliedViewNodes unapplied_view(kit::NewUiTree& dialog, uint64_t count, std::shared_ptr<DialogAnswerState> state) {
  kit::UiWindow& w = dialog.window;
  UnappliedViewNodes n;
  n.title = add_dialog_text(w, dialog.body, std::string(app_msg_text(AppMsg::UnappliedTitle)), 18, 24, false,
                            {0, 0, 0, 0}, true);
  n.changes = add_dialog_text(w, dialog.body,
                              app_text_with_args(AppMsg::UnappliedChanges, {{"count", double(count)}}), 14, 20,
                              true, {0, 8, 0, 0}, false, true);
  n.lost = add_dialog_text(w, dialog.body, std::string(app_msg_text(AppMsg::UnappliedLost)), 14, 20, true,
                           {0, 4, 0, 0}, false, true);
  const auto button = [&](AppMsg label, kit::ButtonStyle look) {
    return add_dialog_button(w, dialog.buttons, app_msg_text(label), look);
  };
  n.cancel = button(AppMsg::UnappliedCancel, kit::ButtonStyle::Outline);
  n.discard = button(AppMsg::UnappliedDiscard, kit::ButtonStyle::Outline);
  n.apply = button(AppMsg::UnappliedApply, kit::ButtonStyle::Accent);
  // Needs the ids of all three buttons, so it comes after they are added. The state is moved away
  // here and must not be used below.
  bind_unapplied_settings_answers(w, n.apply, n.discard, n.cancel, std::move(state));
  // Asks for keyboard focus to start on the apply button, not on cancel or discard.
  w.focus_request = kit::EventContext::FocusRequest{n.apply};
  return n;
}

}  // namespace velk::app
