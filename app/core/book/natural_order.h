// The one order of names in the program: runs of ASCII digits compare as
// numbers (without converting them, so any length works) and letters by their
// full Unicode lower-case forms, read as one stream, so Img10 and img10 (and
// any two texts with the same lower-case form) are equal. Sorts that use it
// are stable: equal names keep the order they came in.
#pragma once

#include <compare>
#include <string>
#include <string_view>

namespace velk::app {

std::strong_ordering compare_natural(std::string_view a, std::string_view b);

// The full Unicode lower-case form of a text (ICU's root locale); malformed
// UTF-8 becomes U+FFFD first.
std::string lower_case_text(std::string_view text);

}  // namespace velk::app
