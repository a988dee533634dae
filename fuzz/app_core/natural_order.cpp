// compare_natural on two arbitrary texts (split at the first zero byte): an
// order is antisymmetric and reflexive, and texts with the same lower-case
// form are equal.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/core/book/natural_order.h"

using velk::app::compare_natural;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const size_t cut = all.find('\0');
  const std::string_view a = all.substr(0, cut);
  const std::string_view b = cut == std::string_view::npos ? std::string_view() : all.substr(cut + 1);
  const auto ab = compare_natural(a, b), ba = compare_natural(b, a);
  if ((ab < 0) != (ba > 0) || (ab == 0) != (ba == 0)) __builtin_trap();
  if (compare_natural(a, a) != 0) __builtin_trap();
  if (velk::app::lower_case_text(a) == velk::app::lower_case_text(b) && ab != 0) __builtin_trap();
  return 0;
}
