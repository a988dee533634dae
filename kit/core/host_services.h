// What a widget tree needs from the window it lives in, and the platform's
// input timings. The tree reaches the platform only through these; the
// Windows backend implements them, tests use fakes.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/core/ui_types.h"

namespace velk::kit {

class DisplayList;  // the drawing model's recorded painter calls

enum class TextInputMode : uint8_t { Off = 0, On = 1, Keep = 2 };

// One object per window, shared by reference count between the window and
// the code running for the current message. UI thread only.
class HostServices {
 public:
  virtual ~HostServices() = default;

  virtual TypeId type_id() const = 0;
  virtual void invalidate() = 0;
  // None kills the widget timer; an instant arms it to fire then.
  virtual void set_timer(std::optional<MonoInstant> deadline) = 0;
  virtual void set_capture(bool capture) = 0;
  virtual void set_text_input(TextInputMode mode) = 0;
  virtual void cancel_composition() = 0;
  virtual void set_composition_position(Rect caret, float scale) = 0;
  virtual void text_input_report(uint32_t window_id, const std::optional<TextInputState>& state) = 0;
  virtual bool set_clipboard_text(std::string_view text) = 0;
  virtual std::optional<std::string> get_clipboard_text() = 0;
  virtual void show_menu(MenuRequest request, float origin_x, float origin_y, float scale, uint32_t serial) = 0;
  virtual bool show_tooltip(const Tooltip& tooltip, Rect anchor, float scale, uint32_t id) = 0;
  virtual void hide_tooltip(uint32_t id) = 0;
  // 1 active, 0 not, 2 unknown.
  virtual uint8_t is_window_active() = 0;
  // The work area of the window's monitor, relative to the client area, DIP.
  virtual std::optional<Rect> monitor_work_area(float scale) = 0;
  virtual bool open_popup(uint32_t popup_id, Rect rect, float scale) = 0;
  virtual void show_popup(uint32_t popup_id, DisplayList&& commands) = 0;
  virtual void close_popup(uint32_t popup_id) = 0;
};

// Input timings as the platform answers them.
class SystemMetrics {
 public:
  virtual ~SystemMetrics() = default;

  // None: the caret does not blink.
  virtual std::optional<std::chrono::milliseconds> caret_blink_time() = 0;
  // DIP on each axis.
  virtual Size drag_threshold() = 0;
  virtual std::chrono::milliseconds double_click_time() = 0;
  virtual bool clipboard_has_text() = 0;
};

// The process-wide metrics, set once; false when already set (the argument
// is then dropped).
bool install_system_metrics(std::unique_ptr<SystemMetrics> metrics);
// Null until installed; widget code then uses its own defaults.
SystemMetrics* system_metrics();

}  // namespace velk::kit
