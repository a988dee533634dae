// The console's category chooser, built where the drop-down's own header is
// the only one naming its messages (the option groups' header names the
// same `SelectChanged`). UI thread only.
#pragma once

#include <string>
#include <vector>

#include "kit/core/ui_tree.h"

namespace velk::app {

// A compact drop-down of the labels, the first chosen, 140 DIP wide.
kit::NodeId add_console_category_chooser(kit::UiTree& tree, kit::NodeId parent, std::vector<std::string> labels);

}  // namespace velk::app
