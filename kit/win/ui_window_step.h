// A widget tree in a window: each window message becomes one input event
// for the tree or a direct answer, the host object is attached on the first
// message, and the handler runs the update step and paints. UI thread.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kit/core/ui_input.h"
#include "kit/win/draw_cache.h"
#include "kit/win/logic/ime_rules.h"
#include "kit/win/window_host.h"

namespace velk::kit {

// What a message turns into: an event for the tree, a direct answer, both
// (a confirmed reconversion), or neither.
struct MessageTranslation {
  std::optional<InputEvent> event;
  std::optional<LRESULT> answer;
  bool always_true = false;  // answered TRUE whether handled or not
};

// What the translation keeps between messages of one window.
struct UiWindowInput {
  SurrogatePairer typed;
};

// The translation of one message for `window` (shown in `hwnd`);
// `own_window` is false for a tree embedded in another window.
MessageTranslation translate_ui_message(UiWindow& window, UiWindowInput& input, HWND hwnd, UINT message,
                                        WPARAM wparam, LPARAM lparam, bool own_window = true);

// The whole message step: host, translation, dispatch and callbacks.
std::optional<LRESULT> ui_handle_window_message(UiWindow& window, UiWindowInput& input, TextMeasure* measure,
                                                HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// The embedded form, for a tree kept by a window with a handler of its own:
// the callbacks the widgets emitted come back to the caller, not run.
struct EmbeddedStep {
  std::optional<LRESULT> answer;
  std::vector<EmittedCallback> callbacks;
};
EmbeddedStep ui_handle_embedded_message(UiWindow& window, UiWindowInput& input, TextMeasure* measure, HWND hwnd,
                                        UINT message, WPARAM wparam, LPARAM lparam);

// The answers to an IME's reconversion requests for the focused text.
LRESULT ime_reconvert_string(const UiWindow& window, RECONVERTSTRING* block);
std::optional<TextInputState::Range> ime_confirm_reconvert(const UiWindow& window, const RECONVERTSTRING* block);
// GCS_COMPSTR or GCS_RESULTSTR of the context.
std::string ime_composition_string(HIMC context, DWORD which);

// Ctrl, Shift and Alt held now.
Modifiers modifier_key_state();

// The window handler of a widget tree in a window of its own. `pre_step`
// sees each message first and may answer it.
class UiWindowHandler : public WindowHandler {
 public:
  using PreStep = std::function<std::optional<LRESULT>(UiWindowHandler&, HWND, UINT, WPARAM, LPARAM)>;
  UiWindowHandler(UiWindow window, std::shared_ptr<DrawCache> cache, PreStep pre_step = nullptr);

  TypeId type_id() const override;
  DrawCache& draw_cache() override { return *cache_; }
  uint32_t dpi() override;
  void update() override;
  void paint(DrawContext& context) override;
  std::optional<LRESULT> handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

  UiWindow window;
  UiWindowInput input;

 private:
  std::shared_ptr<DrawCache> cache_;
  PreStep pre_step_;
};

}  // namespace velk::kit
