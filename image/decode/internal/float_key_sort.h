// Sorting short lists by a float key in its total order: insertion up to 20
// items (the common case of curve points and scan-line crossings), a stable
// sort beyond; equal keys keep their order either way.
#pragma once

#include <algorithm>
#include <compare>
#include <span>

namespace velk::image::detail {

template <class T, class Key>
void sort_by_float_key(std::span<T> items, Key key) {
  const auto less = [&](const T& a, const T& b) { return std::strong_order(key(a), key(b)) < 0; };
  if (items.size() > 20) {
    std::stable_sort(items.begin(), items.end(), less);
    return;
  }
  for (size_t i = 1; i < items.size(); ++i) {
    const T item = items[i];
    size_t j = i;
    for (; j > 0 && less(item, items[j - 1]); --j) items[j] = items[j - 1];
    items[j] = item;
  }
}

}  // namespace velk::image::detail
