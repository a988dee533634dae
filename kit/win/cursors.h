// The toolkit's cursors: the system's, and two hand cursors drawn from the
// kit's designs, kept per thread and dpi.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "kit/core/ui_types.h"
#include "kit/win/logic/icon_rules.h"

namespace velk::kit {

// None when a system cursor cannot be loaded.
std::optional<HCURSOR> load_cursor(CursorKind kind, uint32_t dpi);

// A hand cursor of the layout; null when it cannot be made.
HCURSOR make_hand_cursor(bool closed, const CursorLayout& layout);

}  // namespace velk::kit
