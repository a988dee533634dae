// The frame's and the spread update's own state: what the last update found
// (failures, problem lines, the sound's page, the tall-image hint), the
// start screen's model, the file-name caption and the dock that shares the
// page area. Part of ViewerModel; UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/base/commands.h"
#include "app/core/book/spread_layout.h"
#include "app/core/book/webtoon_strip.h"
#include "kit/ui/dock/dock.h"

namespace velk::app {

struct StartScreenButton {
  CommandId command = CommandId::OpenFile;
  std::vector<ShortcutText> shortcuts;
  uint8_t flags = 0;
  std::string label;
  friend bool operator==(const StartScreenButton&, const StartScreenButton&) = default;
};

struct StartScreenModel {
  std::vector<StartScreenButton> buttons;
  bool light_theme = false;
  uint32_t scale = 96;  // dpi
  float width = 0, height = 0;
  // The labels take the light theme's roles: they stand on the page
  // background, which has its own colour.
  bool light_roles = false;
};

struct SpreadViewState {
  bool all_pages_failed = false;
  bool tall_image_hint = false;  // set when a book was just opened
  std::optional<uint64_t> last_sound_page;
  // The webtoon strip's drawn pages while the last refresh was the strip's.
  std::optional<std::vector<PageRect>> strip_rects;
  // The strip's layout while its refresh runs, made once for all its parts.
  std::optional<StripLayout> strip_layout_held;
  std::string file_name_caption;
  // The GDI path's scaled copies are stale; its painter drops them.
  bool gdi_copies_stale = false;
  std::optional<StartScreenModel> start_screen;
  bool light_theme = false;  // the light-theme flag as the overlay draws it
  // The overlay UI's dock tree; none while the overlay has no UI tree.
  std::optional<kit::DockNode> dock;
};

}  // namespace velk::app
