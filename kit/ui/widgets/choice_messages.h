// The messages every choosing widget reports, shared by the choice widgets,
// the drop-down select and the breadcrumb.
#pragma once

#include <cstdint>

namespace velk::kit {

// Posted by an item (a segment, a swatch, a row of an open select) to itself;
// its owner sees it.
struct ItemChosen {
  uint64_t index = 0;
};
// Another option was chosen: posted or passed on for the owners.
struct SelectChanged {
  uint64_t index = 0;
};

}  // namespace velk::kit
