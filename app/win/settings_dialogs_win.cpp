/*
 * Opens the dialogs that belong to the settings window. The system file pickers block and return a
 * path, while the two popups return their window at once and report an answer byte later. Both
 * popups go through open_settings_dialog, which builds the UI tree, measures it, makes a window of
 * that size, attaches the handler and then goes modal. The answer finds its way back by the
 * settings window's handle, looked up when the answer comes.
 */
#include "app/win/settings_dialogs_win.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

#include "app/core/base/app_messages.h"
#include "app/core/book/password_prompt.h"
#include "app/core/win/system_paths_win32.h"
#include "app/ui/confirm.h"
#include "app/ui/folders.h"
#include "app/ui/settings/settings_actions.h"
#include "app/ui/unapplied.h"
#include "app/win/dialog_closer_win32.h"
#include "app/win/dialog_window_win.h"
#include "app/win/settings_window.h"
#include "kit/core/ui_update.h"
#include "kit/core/utf.h"
#include "kit/ui/widgets/frames.h"
#include "kit/win/dialog_window.h"
#include "kit/win/dialogs.h"
#include "kit/win/modal.h"
#include "kit/win/window_host.h"

namespace velk::app {
namespace {

std::optional<std::string> windows_folder(const std::optional<std::string>& portable) {
  if (!portable) return std::nullopt;
  const std::u16string wide = windows_path_of(*portable);
  // An empty conversion means no start folder, so the picker isn't given an empty path.
  return wide.empty() ? std::nullopt : std::optional<std::string>(utf16_to_utf8(wide));
}

// Hands the answer to the settings window when it is still there, then the
// work the answer queued runs.
void answer_settings_window(HWND settings, const std::function<void(SettingsWindowHandler&)>& answer) {
  (void)kit::with_window_handler<SettingsWindowHandler>(settings, answer);
  // Runs after the handler has returned, and also when the settings window was already gone.
  kit::run_deferred_work();
}

using BuildTree = std::function<void(kit::NewUiTree&, std::shared_ptr<DialogAnswerState>)>;

// Builds, places and shows one of the two dialogs, modal over the settings
// window; `completion` gets the answer once when the window goes.
HWND open_settings_dialog(HWND settings, kit::DialogKind kind, const wchar_t* class_name, AppMsg title,
                          const BuildTree& build, std::function<void(uint8_t)> completion) {
  const uint32_t dpi = settings_dialog_dpi(settings);
  auto made = kit::create_graphics_factories();
  if (!made) return nullptr;
  std::shared_ptr<kit::DrawCache> cache = std::move(*made);
  kit::NewUiTree tree = kit::new_dialog_tree(dpi);
  // Made before the window because the view's buttons are built around it; it is connected to the
  // window's own state further down.
  auto state = std::make_shared<DialogAnswerState>();
  build(tree, state);
  // The height comes from laying out the text, so the tree has to be complete before the window's
  // size is known.
  const float height = lay_out_dialog(tree, *cache);
  const DialogPixels size = dialog_pixels(420, height, dpi);
  RECT owner{};
  if (!GetWindowRect(settings, &owner)) return nullptr;
  // The middle of the settings window: edges 100, 50, 900 and 650 give (500, 350).
  const POINT centre{(owner.left + owner.right) / 2, (owner.top + owner.bottom) / 2};
  const PromptRect at = place_dialog(centre.x, centre.y, work_area_near(centre), size.width, size.height);

  kit::WindowSpec spec;
  spec.class_name = class_name;
  spec.parent = settings;
  spec.title = std::string(app_msg_text(title));
  spec.class_style = CS_DROPSHADOW | CS_DBLCLKS;
  spec.style = WS_POPUP;
  spec.x = at.x;
  spec.y = at.y;
  spec.width = at.width;
  spec.height = at.height;
  HWND window = kit::register_window_class(spec).window;
  // Up to this point a failure returns null and `completion` is never called.
  if (!window) return nullptr;
  set_dialog_dwm_attributes(window);

  // A raw pointer, so the cache must live as long as the tree; the handler below receives a shared
  // reference to it.
  tree.window.text_measure = cache.get();
  kit::update_ui_window(tree.window);
  auto handler = std::make_unique<kit::DialogWindow>(kind, std::move(tree.window), cache);
  // Stays valid after the unique_ptr is moved, because the move hands over ownership and leaves
  // the object at its address.
  kit::DialogWindow& dialog = *handler;
  dialog.self = window;
  // The buttons write the window's own answer byte and close it.
  const std::shared_ptr<DialogAnswerState> own = dialog_answer_state(dialog);
  // The buttons already hold `state`, so changing its members here points them to this window. It
  // has to happen before the dialog can be used.
  state->answer = own->answer;
  state->closer = own->closer;
  dialog.completion = [completion = std::move(completion)](kit::DialogResult result) { completion(result.answer); };
  (void)kit::attach_window_handler(window, std::move(handler));
  // Goes modal only after the completion and the handler are in place, so no answer can come too
  // early.
  kit::open_modal_dialog(window, settings, dialog.owner, centre);
  kit::set_open_dialog(kind, window);
  return window;
}

}  // namespace

uint32_t settings_dialog_dpi(HWND settings) {
  const UINT dpi = settings ? GetDpiForWindow(settings) : 0;
  // Falls back to the system's DPI when there is no window or its DPI reads 0, and never goes
  // below 96: no window on a 144 DPI system gives 144.
  return std::max<uint32_t>(dpi ? dpi : GetDpiForSystem(), 96);
}

// No value when the user cancels, and also when the chosen path has no portable form.
std::optional<std::string> run_settings_file_dialog(HWND owner, const DialogRequest& r) {
  std::optional<std::string> chosen;
  switch (r.kind) {
    case DialogRequest::Kind::Folder:
      chosen = kit::file_open_dialog(owner, r.title, std::nullopt, windows_folder(r.start_folder));
      break;
    case DialogRequest::Kind::Program:
    case DialogRequest::Kind::OpenFile: {
      const std::vector<kit::FileTypeFilter> filters{{r.filter_name, dialog_filter_pattern(r)}};
      chosen = kit::file_open_dialog(owner, r.title, filters, windows_folder(r.start_folder));
      break;
    }
    case DialogRequest::Kind::SaveFile:
      // Saving offers a default name and doesn't use the request's start folder.
      chosen = kit::file_save_dialog(owner, r.title, kit::SaveFileType{r.filter_name, r.extension}, r.default_name);
      break;
  }
  if (!chosen) return std::nullopt;
  return portable_path_of(*chosen);
}

HWND open_unapplied_prompt(HWND settings, uint64_t count) {
  // The settings handle and the count are captured by value; the answer lambda runs long after
  // this call has returned.
  return open_settings_dialog(
      settings, kit::DialogKind::Unapplied, L"VelkView.Unapplied", AppMsg::UnappliedVelkview,
      [count](kit::NewUiTree& tree, std::shared_ptr<DialogAnswerState> state) {
        unapplied_view(tree, count, std::move(state));
      },
      [settings](uint8_t answer) {
        answer_settings_window(settings, [answer](SettingsWindowHandler& h) { h.on_unapplied_answer(answer); });
      });
}

HWND open_folders_window(HWND settings, const std::vector<MissingFolder>& folders) {
  // The folder list may be captured by reference because the build step runs before this call
  // returns. The answer comes later, so its lambda keeps only the window handle.
  return open_settings_dialog(
      settings, kit::DialogKind::Folders, L"VelkView.Folders", AppMsg::FoldersVelkview,
      [&folders](kit::NewUiTree& tree, std::shared_ptr<DialogAnswerState> state) {
        folders_view(tree, folders, std::move(state));
      },
      [settings](uint8_t answer) {
        answer_settings_window(settings, [answer](SettingsWindowHandler& h) {
          // Any answer other than Create is passed on as false.
          apply_picked_path_setting(h.state(), answer == static_cast<uint8_t>(FoldersChoice::Create));
        });
      });
}

}  // namespace velk::app
