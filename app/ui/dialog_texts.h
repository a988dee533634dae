// The text lines of the settings window's small dialogs. UI thread.
#pragma once

#include <array>
#include <string>

#include "kit/core/ui_window.h"

namespace velk::app {

// A label filling the width: one line of `line_height`, or wrapped when
// `wrap` is set; margins left, top, right, bottom.
kit::NodeId add_dialog_text(kit::UiWindow& w, kit::NodeId parent, std::string text, float size, float line_height,
                            bool wrap, std::array<float, 4> margins, bool semibold = false, bool secondary = false);

}  // namespace velk::app
