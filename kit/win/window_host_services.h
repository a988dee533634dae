// `WindowHostServices`: what a widget tree gets from its Windows window:
// repaint, the one widget timer, capture, the IME, the clipboard and the
// monitor's work area. Menus, tooltips and popups go through hooks that
// their own modules fill; until then they answer "not shown". UI thread.
#pragma once

#include <windows.h>

#include <memory>

#include "kit/core/host_services.h"

namespace velk::kit {

// Filled by the menu, tooltip and popup modules; a null entry means the
// feature is not there yet (nothing shown, false answered).
struct HostMenuHooks {
  void (*show_menu)(HWND owner, MenuRequest request, float origin_x, float origin_y, float scale, uint32_t serial) = nullptr;
  bool (*show_tooltip)(HWND owner, const Tooltip& tooltip, Rect anchor, float scale, uint32_t id) = nullptr;
  void (*hide_tooltip)(HWND owner, uint32_t id) = nullptr;
  bool (*open_popup)(HWND owner, uint32_t popup_id, Rect rect, float scale) = nullptr;
  void (*show_popup)(HWND owner, uint32_t popup_id, DisplayList&& commands) = nullptr;
  void (*close_popup)(HWND owner, uint32_t popup_id) = nullptr;
};
void set_host_menu_hooks(const HostMenuHooks& hooks);

// The IME calls the host makes, a seam so tests can count them.
class ImeContext {
 public:
  virtual ~ImeContext() = default;
  virtual void detach(HWND window) = 0;   // ImmAssociateContext(window, null)
  virtual void restore(HWND window) = 0;  // ImmAssociateContextEx(window, null, IACE_DEFAULT)
};
ImeContext& system_ime_context();

class WindowHostServices final : public HostServices {
 public:
  explicit WindowHostServices(HWND window, ImeContext* ime = nullptr);

  TypeId type_id() const override;
  void invalidate() override;
  void set_timer(std::optional<MonoInstant> deadline) override;
  void set_capture(bool capture) override;
  void set_text_input(TextInputMode mode) override;
  void cancel_composition() override;
  void set_composition_position(Rect caret, float scale) override;
  void text_input_report(uint32_t window_id, const std::optional<TextInputState>& state) override;
  bool set_clipboard_text(std::string_view text) override;
  std::optional<std::string> get_clipboard_text() override;
  void show_menu(MenuRequest request, float origin_x, float origin_y, float scale, uint32_t serial) override;
  bool show_tooltip(const Tooltip& tooltip, Rect anchor, float scale, uint32_t id) override;
  void hide_tooltip(uint32_t id) override;
  uint8_t is_window_active() override;
  std::optional<Rect> monitor_work_area(float scale) override;
  bool open_popup(uint32_t popup_id, Rect rect, float scale) override;
  void show_popup(uint32_t popup_id, DisplayList&& commands) override;
  void close_popup(uint32_t popup_id) override;

  HWND window() const { return window_; }
  bool ime_detached() const { return ime_detached_; }
  // Set once WM_MOUSELEAVE has been asked for; cleared when it arrives.
  bool tracking = false;

 private:
  HWND window_;
  ImeContext* ime_;
  bool ime_detached_ = false;
};

// The type identity every UI window compares to know its own host.
TypeId window_host_services_type();

}  // namespace velk::kit
