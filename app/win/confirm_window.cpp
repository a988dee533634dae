/*
 * Builds the delete confirmation over the viewer and sends its answer back as a posted message,
 * not as a return value. Any open confirmation is dropped first. The content is then laid out to
 * learn its height, the window is made at that size, and buttons and keys are bound to one shared
 * finish function. The viewer is made modal last, so the early null returns leave it untouched.
 */
#include "app/win/confirm_window.h"

#include <dwmapi.h>

#include <memory>
#include <utility>

#include "app/core/base/app_messages.h"
#include "app/core/book/password_prompt.h"
#include "app/core/process/viewer_messages.h"
#include "app/core/process/worker_wakeups.h"
#include "app/ui/confirm.h"
#include "app/win/dialog_closer_win32.h"
#include "app/win/dialog_window_win.h"
#include "kit/ui/widgets/frames.h"
#include "kit/win/dialog_window.h"
#include "kit/win/modal.h"
#include "kit/win/window_host.h"

namespace velk::app {

namespace {

// A replaced confirmation goes without its answer.
void close_open_confirmation() {
  HWND open = kit::open_dialog(kit::DialogKind::Confirm);
  // Emptied before the close, so nothing that runs meanwhile takes the old window for the open
  // one.
  kit::set_open_dialog(kit::DialogKind::Confirm, nullptr);
  if (!open) return;
  (void)kit::with_window_handler<kit::DialogWindow>(open, [](kit::DialogWindow& dialog) {
    if (dialog.kind != kit::DialogKind::Confirm) return;
    dialog.done = true;
    dialog.close();
  });
  // Runs what the close may have queued now, before the new dialog is built.
  kit::run_deferred_work();
}

}  // namespace

HWND run_confirm_dialog(HWND viewer, const DeleteConfirmRequest& request) {
  close_open_confirmation();
  const uint32_t dpi = std::max<uint32_t>(request.dpi, 96);
  POINT anchor{request.anchor_x, request.anchor_y};
  // The request gives the anchor in client pixels, while the placement works in screen pixels.
  ClientToScreen(viewer, &anchor);

  auto made = kit::create_graphics_factories();
  if (!made) return nullptr;
  std::shared_ptr<kit::DrawCache> cache = std::move(*made);
  kit::NewUiTree tree = kit::new_dialog_tree(dpi);
  const DeleteConfirmationNodes nodes = delete_confirmation_view(tree, request);
  // The width is fixed at 420 and only the height follows from the content, so the layout has to
  // precede the window.
  const float height = lay_out_dialog(tree, *cache);
  const DialogPixels size = dialog_pixels(420, height, dpi);
  const PromptRect at = place_dialog(anchor.x, anchor.y, work_area_near(anchor), size.width, size.height);

  const HWND window =
      make_popup_window(viewer, L"VelkView.Confirm", std::string(app_msg_text(delete_confirmation_title(request))), at);
  if (!window) return nullptr;

  auto handler = std::make_unique<kit::DialogWindow>(kit::DialogKind::Confirm, std::move(tree.window), cache);
  // Handing over the unique_ptr later moves ownership, not the object, so this reference goes on
  // naming the same dialog.
  kit::DialogWindow& dialog = *handler;
  dialog.self = window;
  // A lost answer is dropped.
  const PostCallback to{reinterpret_cast<uintptr_t>(viewer), kMsgDeleteConfirmed,
                        [](uintptr_t window, uint32_t message, uint64_t wparam, int64_t lparam) {
                          return PostMessageW(HWND(window), message, WPARAM(wparam), LPARAM(lparam)) != FALSE;
                        }};
  // Copies the target, because the answer comes after this function has returned.
  const auto post_answer = [to](bool yes, bool dont_ask) { post_confirm_answer(to, yes ? 1 : 0, dont_ask); };
  std::function<void(bool)> finish = bind_delete_confirmation_view(
      dialog.window, nodes, request, post_answer, std::make_shared<DialogWindowCloser>(dialog));
  // Enter, Esc and the close command: the same one answer as the buttons.
  dialog.confirm_result = [finish = std::move(finish)](bool yes, bool) { finish(yes); };
  (void)kit::attach_window_handler(window, std::move(handler));
  // Comes after the handler is attached, so the dialog can already take its answer when the viewer
  // is blocked.
  kit::open_modal_dialog(window, viewer, dialog.owner, anchor);
  kit::set_open_dialog(kit::DialogKind::Confirm, window);
  return window;
}

}  // namespace velk::app
