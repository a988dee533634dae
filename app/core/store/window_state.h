// state.json: what the windows and the viewer look like at the next start
// (placements, the zoom and position locks, the information panel's width,
// the palette's recent commands, the dock layout). Each key is written by
// its owner when its value changes; the document belongs to the viewer
// window on the UI thread, and one that did not parse is never written back.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/core/base/commands.h"
#include "app/core/store/stored_files.h"
#include "kit/core/jsonc.h"
#include "kit/win/logic/placement.h"

namespace velk::app {

struct ZoomLock {
  enum class Kind : uint8_t { None, Fit, Width, Height, Factor };
  Kind kind = Kind::None;
  float factor = 1.0f;  // Factor only, 0.1 to 16
  bool operator==(const ZoomLock& other) const {
    return kind == other.kind && (kind != Kind::Factor || factor == other.factor);
  }
};

inline constexpr float kZoomLockMin = 0.1f;
inline constexpr float kZoomLockMax = 16.0f;
inline constexpr float kInfoWidthMin = 280.0f;
inline constexpr float kInfoWidthMax = 400.0f;
inline constexpr float kInfoWidthDefault = 320.0f;
inline constexpr size_t kRecentCommandLimit = 5;

// A window's normal rectangle and state, and its state-file form
// { "frame": [x, y, width, height], "maximized": bool }: the toolkit's own.
using WindowPlacement = kit::WindowPlacement;
using kit::window_placement_from_json;
using kit::window_placement_to_json;

// Reads the folder's state.json; one that cannot be read or parsed is an
// empty, broken document (logged) that windows treat as a first start.
ConfigDocument load_state_file(std::string_view config_dir);
// Queues the whole text as the folder's state.json unless it is broken.
void save_state_file(ConfigDocument& doc, SaveChannel* sender, std::string_view config_dir);

ZoomLock read_state_zoom_lock(const kit::JsoncDocument& doc);
// Writes "zoom_lock" only when the lock differs from the one read back;
// whether it wrote (the caller then saves).
bool state_set_zoom_lock(kit::JsoncDocument& doc, const ZoomLock& lock);

bool read_state_lock_position(const kit::JsoncDocument& doc);
// Clamped to 280..400; 320 when absent or not a finite number.
float read_state_info_width(const kit::JsoncDocument& doc);
// The palette's commands named by "recent_commands", in order.
std::vector<CommandId> read_state_recent_commands(const kit::JsoncDocument& doc);
// Puts the command first, without repeats, at most five; whether it wrote.
bool state_push_recent_command(kit::JsoncDocument& doc, CommandId command);

std::optional<WindowPlacement> read_state_window_placement(const kit::JsoncDocument& doc);
// Sets "window" when the placement differs from the stored one; whether it wrote.
bool state_set_window_placement(kit::JsoncDocument& doc, const WindowPlacement& placement);
std::optional<WindowPlacement> read_state_settings_window_placement(const kit::JsoncDocument& doc);
// Sets "settings_window" when the placement differs from the stored one;
// whether it wrote.
bool state_set_settings_window_placement(kit::JsoncDocument& doc, const WindowPlacement& placement);

}  // namespace velk::app
