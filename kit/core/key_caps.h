// A key chord as shown on keycaps: the names of its keys and whether it is
// pressed twice. The tree's tooltip record carries one; the drawing model
// draws it.
#pragma once

#include <string>
#include <vector>

namespace velk::kit {

struct KeyCaps {
  // One entry a key: a name as key_chord_parts spells it, or "mouse:"
  // followed by a mouse button's name.
  std::vector<std::string> parts;
  bool twice = false;

  friend bool operator==(const KeyCaps&, const KeyCaps&) = default;
};

}  // namespace velk::kit
