// The mouse buttons page of the settings window: one command for each of
// seven gestures, chosen in a searchable list, a drawing of a mouse that
// shows the gesture pointed at, Restore defaults, and mouse.json import
// and export. Every change is installed as the process-wide mouse
// bindings at once and the viewer is sent MouseChanged. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/base/commands.h"
#include "kit/core/ui_window.h"
#include "kit/ui/widgets/select.h"

namespace velk::app {

struct SettingsWindow;

// The drawing: a mouse with the highlighted gesture's part in the accent.
class MousePicture final : public kit::WidgetOf<MousePicture> {
 public:
  std::optional<uint8_t> highlighted;  // a `MouseGesture` index

  void paint(kit::DrawContext& context, const kit::Rect& rect, const kit::PaintState& state) override;
  kit::Size measure(bool, float, kit::TextMeasure&) override { return {220, 300}; }
};

struct MousePageState {
  std::array<std::pair<kit::NodeId, kit::NodeId>, kMouseGestureCount> gestures;  // labelled row, chooser
  std::vector<uint8_t> options;  // the command of each chooser option, "Do nothing" (255) first
  kit::NodeId picture;
  kit::NodeId caption;
  kit::NodeId actions;
  std::optional<kit::NodeId> status;
  kit::NodeId restore;
  MouseBindings commands{};
};

// "Do nothing", then every command but Escape in table order: 76 options.
std::vector<uint8_t> mouse_command_choices();
// The option of a command: its label, and its label, group and search words
// in both languages, lower-cased, as what a search matches.
kit::SelectOption mouse_command_option(uint8_t command);

// The drawing is shown while the page column leaves the rows 558 DIP beside
// it: a column at least 870 DIP wide.
bool mouse_picture_fits(float column_width);

void open_mouse_page(SettingsWindow& window);
void refresh_mouse_page(SettingsWindow& window);
void set_gesture_command(SettingsWindow& window, size_t gesture, size_t option);
void reset_gesture_command(SettingsWindow& window, size_t gesture);
void restore_default_mouse(SettingsWindow& window);
// Seven commands made the page's and installed; `disarm` drops a pending
// Restore defaults.
void install_mouse_commands(SettingsWindow& window, const MouseBindings& commands, bool disarm);
// After every message: the gesture of the open chooser, else the one under
// the pointer, highlighted with its label as the caption.
void update_mouse_hover(SettingsWindow& window);
// The status line of the action row: shown, or removed with none.
void show_mouse_status(SettingsWindow& window, std::optional<std::string> text);
// After every update: the drawing only in a wide enough column.
void fit_mouse_page(SettingsWindow& window);

}  // namespace velk::app
