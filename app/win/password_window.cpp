/*
 * Builds the password dialog's tree, measures it, and only then makes a window of the right size
 * and gives it to a DialogWindow handler. Submitting stores the text in the handler and closes;
 * cancelling just closes; either way the completion passes on the result. The window is recorded
 * as the open password dialog, which is how close_password_window finds it.
 */
#include "app/win/password_window.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "app/core/base/app_messages.h"
#include "app/core/book/password_prompt.h"
#include "app/ui/confirm.h"
#include "app/ui/password.h"
#include "app/win/dialog_window_win.h"
#include "kit/core/ui_update.h"
#include "kit/ui/widgets/frames.h"
#include "kit/win/dialog_window.h"
#include "kit/win/modal.h"
#include "kit/win/window_host.h"

namespace velk::app {

namespace {

// Picks the point to centre on: the anchor, else the middle of the owner, else that of the primary
// screen. An owner reaching from x = 100 to 900 gives 500.
POINT prompt_centre(const PasswordWindowRequest& request) {
  if (request.anchor) return *request.anchor;
  RECT r{};
  if (request.owner && GetWindowRect(*request.owner, &r)) return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  return POINT{GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2};
}

}  // namespace

HWND open_password_window(PasswordWindowRequest request) {
  // A smaller or missing dpi counts as 96, so the layout is not shrunk below its normal size.
  const uint32_t dpi = std::max<uint32_t>(request.dpi, 96);
  auto made = kit::create_graphics_factories();
  if (!made) return nullptr;
  std::shared_ptr<kit::DrawCache> cache = std::move(*made);
  kit::NewUiTree tree = kit::new_dialog_tree(dpi);
  const PasswordPromptNodes nodes = password_prompt_view(tree, request.name, request.wrong);
  const float height = lay_out_dialog(tree, *cache);
  const DialogPixels size = dialog_pixels(420, height, dpi);
  const POINT centre = prompt_centre(request);
  const PromptRect at = place_dialog(centre.x, centre.y, work_area_near(centre), size.width, size.height);

  // Without an owner the prompt has no other window to stand for it, hence its own taskbar button
  // and the topmost style.
  const HWND window = make_popup_window(request.owner.value_or(nullptr), L"VelkView.Password",
                                       std::string(app_msg_text(AppMsg::PasswordPasswordVelkview)), at,
                                       request.owner ? 0 : WS_EX_APPWINDOW | WS_EX_TOPMOST);
  if (!window) return nullptr;

  tree.window.clock_ns = request.clock_ns;
  // The field takes the focus now, so the first character typed reaches it.
  tree.window.text_measure = cache.get();
  kit::update_ui_window(tree.window);
  auto handler = std::make_unique<kit::DialogWindow>(kit::DialogKind::Password, std::move(tree.window), cache);
  // Refers to the object, not to the pointer, so it stays good when the handler is moved into the
  // window below.
  kit::DialogWindow& dialog = *handler;
  dialog.self = window;
  kit::DialogWindow* self = &dialog;  // the tree's closures live no longer than the handler
  bind_password_prompt(
      dialog.window, nodes,
      [self](Secret text) {
        self->entered_text = std::move(text);
        self->close();
      },
      [self] { self->close(); });
  if (request.answer) {
    // Takes the callback out of the request, so that it lives with the dialog and not with this
    // call.
    dialog.completion = [answer = std::move(request.answer)](kit::DialogResult result) {
      answer(std::move(result.text));
    };
  }
  if (request.wrong) dialog.start_shake(nodes.field);
  (void)kit::attach_window_handler(window, std::move(handler));
  if (request.owner) {
    kit::open_modal_dialog(window, *request.owner, dialog.owner, centre);
  } else {
    kit::show_dialog(window);
  }
  // Without this entry close_password_window would find nothing to close.
  kit::set_open_dialog(kit::DialogKind::Password, window);
  return window;
}

void close_password_window() {
  HWND open = kit::open_dialog(kit::DialogKind::Password);
  if (!open) return;
  (void)kit::with_window_handler<kit::DialogWindow>(open, [](kit::DialogWindow& dialog) {
    // The kind is checked again on the handler itself before it is closed; nothing was entered
    // through this path, so the dialog ends without a password.
    if (dialog.kind == kit::DialogKind::Password) dialog.close();
  });
  kit::run_deferred_work();
}

}  // namespace velk::app
