// Shortening a text in its middle, keeping both ends readable.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velk::app {

// At most `max_chars` characters (code points): the first and last
// (max_chars - 1) / 2 joined by "…"; a text that fits comes back unchanged.
std::string ellipsize_middle(std::string_view text, size_t max_chars);

}  // namespace velk::app
