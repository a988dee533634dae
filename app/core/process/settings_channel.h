// The settings channel: what the settings window and the viewer post each
// other. The window posts WM_APP+12 to the viewer, the wParam naming the
// message and the lParam a payload id of the process's boxed payloads
// (never a pointer); the receiver takes (frees) the box, and a post that
// fails takes it back at once. The viewer posts WM_APP+1 with a record box
// to the window when it changes a setting itself. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/core/base/posted_payloads.h"
#include "app/core/base/ui_notifier.h"
#include "app/core/store/settings.h"

namespace velk::app {

// To the viewer.
inline constexpr uint32_t kSettingsChannel = kWmApp + 12;
// To the settings window: a fresh record from the viewer, then the window's
// own posts (folders window, file dialog, unapplied-changes window).
inline constexpr uint32_t kSettingsRecordMessage = kWmApp + 1;
inline constexpr uint32_t kSettingsFoldersMessage = kWmApp + 2;
inline constexpr uint32_t kSettingsDialogMessage = kWmApp + 3;
inline constexpr uint32_t kSettingsUnappliedMessage = kWmApp + 4;
// The layout rules try-out's worker has an answer (no payload).
inline constexpr uint32_t kSettingsRulesTryMessage = kWmApp + 5;

// The channel's wParam codes.
enum class SettingsCode : uint64_t {
  WindowOpened = 1,  // lParam: the window's handle
  WindowClosed = 2,
  Changed = 3,
  ClearHistory = 4,
  KeysChanged = 5,
  PathSet = 6,
  WindowPlacement = 7,
  ImageExtensionsChanged = 8,
  Preview = 9,
  LayoutRulesChanged = 10,
  ClearRememberedLayouts = 11,
  MouseChanged = 12,
  PathCleared = 13,
};

// The boxes. A record travels with its reading direction, as settings.json
// stores them together.
struct SettingsRecordBox {
  SettingsRecord record;
  uint8_t rtl = 1;
};
// The settings keys of the five path slots.
inline constexpr std::array<std::string_view, 5> kPathSlotKeys{"favorites_dir", "favorites2_dir", "editor",
                                                               "bookmarks_dir", "temp_dir"};

struct PathSetBox {
  uint8_t slot = 0;  // 0 favorites_dir, 1 favorites2_dir, 2 editor, 3 bookmarks_dir, 4 temp_dir
  std::string path;
};
struct PathClearedBox {
  uint8_t slot = 0;
};
struct ImageExtensionsBox {
  std::vector<std::string> hidden;
  std::vector<std::string> extra;
};
struct SettingsPlacementBox {
  int32_t x = 0, y = 0, width = 0, height = 0;
  uint8_t maximized = 0;
  friend bool operator==(const SettingsPlacementBox&, const SettingsPlacementBox&) = default;
};

// The ten messages of the window's pages, in this order.
struct SettingsChanged {
  SettingsRecordBox box;
};
struct ClearHistory {};
struct KeysChanged {};
struct MouseChanged {};
struct PathSet {
  PathSetBox box;
};
struct PathCleared {
  PathClearedBox box;
};
struct ImageExtensionsChanged {
  ImageExtensionsBox box;
};
// 0 indicator, 1 confirmations, 2 frame numbers, 3 resume hint, 4 click
// zones, 5 the control bar, 6 the control bar's area.
struct Preview {
  uint8_t kind = 0;
};
struct LayoutRulesChanged {};
struct ClearRememberedLayouts {};

using SettingsMessage = std::variant<SettingsChanged, ClearHistory, KeysChanged, MouseChanged, PathSet, PathCleared,
                                     ImageExtensionsChanged, Preview, LayoutRulesChanged, ClearRememberedLayouts>;

// The wParam of a message (not its variant position).
SettingsCode settings_message_code(const SettingsMessage& message);

// Posts the message on the channel: a box's id, or the preview kind, or 0
// in lParam. A refused post takes its box back. True when posted.
bool post_settings_message(PostParamsFn post, uintptr_t viewer, const SettingsMessage& message);

// The receiver's side: the message a wParam and lParam stand for, its box
// taken out of the table; none for an unknown code, a window code (1, 2, 7)
// or a box that is missing or of another type.
std::optional<SettingsMessage> take_settings_message(uint64_t wparam, int64_t lparam);

// The window's own codes.
bool post_settings_opened(PostParamsFn post, uintptr_t viewer, uintptr_t settings_window);
bool post_settings_closed(PostParamsFn post, uintptr_t viewer);
bool post_settings_placement(PostParamsFn post, uintptr_t viewer, const SettingsPlacementBox& placement);
std::optional<SettingsPlacementBox> take_settings_placement(int64_t lparam);

// The viewer's fresh record to the window (WM_APP+1), and its taking.
bool post_viewer_record(PostParamsFn post, uintptr_t settings_window, const SettingsRecordBox& box);
std::optional<SettingsRecordBox> take_viewer_record(int64_t lparam);

}  // namespace velk::app
