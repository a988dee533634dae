// The page layout codes of the settings.
#pragma once

#include <cstdint>

namespace velk::app {

// 0 and 1 pair pages (left to right, right to left), 2 is a single page, 4
// the webtoon strip; anything above 1 shows one page per spread.
inline constexpr uint8_t kLayoutDoubleLtr = 0, kLayoutDoubleRtl = 1, kLayoutSingle = 2, kLayoutWebtoon = 4;
constexpr bool layout_pairs_pages(uint8_t layout) { return layout <= 1; }

}  // namespace velk::app
