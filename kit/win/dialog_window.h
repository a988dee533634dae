// The program's small dialog windows: UI windows whose handler takes the
// close command, Esc and Enter itself around the common message step,
// reports its outcome once, and on destruction gives its owner back before
// anything else of it goes. The password prompt also shakes a node. UI thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "kit/core/secret.h"
#include "kit/win/logic/dialog_rules.h"
#include "kit/win/modal.h"
#include "kit/win/ui_window_step.h"

namespace velk::kit {

// What a dialog's completion gets: the answer byte (folders window,
// unapplied-settings prompt) and the password prompt's entered text, none
// when nothing was entered.
struct DialogResult {
  uint8_t answer = 0;
  std::optional<Secret> text;
};

// Target chooser events given to its sink.
inline constexpr uint8_t kChooserCloseEvent = 2;
inline constexpr uint8_t kChooserKeyEvent = 4;

class DialogWindow final : public UiWindowHandler {
 public:
  DialogWindow(DialogKind kind, UiWindow window, std::shared_ptr<DrawCache> cache);
  ~DialogWindow() override;

  TypeId type_id() const override;
  void update() override;
  std::optional<LRESULT> handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

  // Confirm: the answer once, then close.
  void finish(bool yes);
  // Owner back (un-dimmed, enabled), then the window destroyed.
  void close();
  // The password prompt's shake of `node`, from now on the window's clock.
  void start_shake(NodeId node);

  const DialogKind kind;
  HWND self = nullptr;
  DialogOwner owner;
  // Target chooser: (event kind, value).
  std::function<void(uint8_t, uint32_t)> chooser_sink;
  // Confirm dialog: the answer and whether "Don't ask me again" takes
  // effect (from `confirm_options`), at most once.
  std::function<void(bool yes, bool dont_ask_again)> confirm_result;
  ConfirmOptions confirm_options;
  bool done = false;
  // Folders window and unapplied-settings prompt: read by the opener after
  // the window has closed; 0 and 2 to start with.
  std::shared_ptr<uint8_t> answer;
  // Password prompt: the entered text, stored by the prompt's own code.
  Secret entered_text;
  // Called once with the current result when the window state goes, if not
  // called before.
  std::function<void(DialogResult)> completion;

 private:
  void run(DialogAction action, WPARAM wparam);
  void shake_step();

  std::optional<uint64_t> shake_start_;
  NodeId shaken_{};
};

// The thread's open dialog of a kind (null when none).
HWND open_dialog(DialogKind kind);
void set_open_dialog(DialogKind kind, HWND dialog);

}  // namespace velk::kit
