// The toolkit's built-in line icons: SVG path data on a 24 x 24 grid (origin
// top left; a drawer scales by size / 24), all icons back to back in one text,
// and the number reader that walks it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velk::kit {

enum class Icon : uint8_t {
  ChevronLeft,
  ChevronRight,
  ChevronUp,
  ChevronDown,
  Minus,
  Plus,
  RotateClockwise,
  RotateCounterClockwise,
  Enlarge,
  Reduce,
  Console,
  Check,
  Search,
  Lock,
  Trash,
  Close,
  More,
  OpenExternal,
  Panel,
  Filter,
  // A window's caption buttons, 10 units across the middle of the grid.
  WindowFullScreen,
  WindowMinimize,
  WindowMaximize,
  WindowRestore,
  WindowClose,
};

inline constexpr size_t kIconCount = 25;

// Every icon's path data, concatenated in icon order.
extern const std::string_view kIconPathData;
// Per icon: the length and the offset of its slice of kIconPathData.
extern const std::array<uint16_t, kIconCount> kIconPathLengths;
extern const std::array<uint16_t, kIconCount> kIconPathOffsets;

// One icon's path data (commands M L H V l h v a c z; arc flags are numbers).
std::string_view icon_path(Icon icon);

// Reads the next number at `cursor` and moves past it: separators (blanks,
// tabs, line ends, commas) are skipped; a second decimal point starts the next
// number ("0.5.5" is 0.5 then .5). Nothing, with the cursor at the next
// command letter or the end, when no number follows.
std::optional<float> next_path_number(std::string_view path, size_t& cursor);

}  // namespace velk::kit
