// The one form a typed search text is matched in: trimmed of Unicode white
// space at both ends, then lower-cased with the full mapping (ICU's root
// locale, final sigma included). The palette and the console filter use it.
#pragma once

#include <string>
#include <string_view>

namespace velk::app {

bool is_white_space(char32_t c);
std::string trim_white_space(std::string_view text);
// The whole text lower-cased (ICU root locale, final sigma included).
std::string lower_case_full(std::string_view text);
std::string normalize_query(std::string_view text);

}  // namespace velk::app
