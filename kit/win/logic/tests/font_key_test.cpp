/*
 * Checks the key under which fonts are cached. Sizes are reduced to whole hundredths so that
 * nearly equal sizes share an entry, while the other font properties must keep entries apart.
 */
#include "kit/win/logic/font_key.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velk::kit {
namespace font_key_test {

TEST(FontKey, SizeRoundsToHundredthsAndSaturates) {
  struct Case {
    float size;
    uint32_t key;
  } cases[] = {{12.0f, 1200},
               {12.004f, 1200},
               {12.005f, 1201},
               {0.0f, 0},
               {-3.0f, 0},
               {std::nanf(""), 0},
               {1e30f, 4294967295u},
               {std::numeric_limits<float>::infinity(), 4294967295u}};
  // Negative and NaN sizes become 0, and sizes too large for 32 bits stop at the maximum instead
  // of wrapping.
  for (const Case& c : cases) EXPECT_EQ(font_key_size(c.size), c.key) << c.size;
}

TEST(FontKey, TwelveAndTwelvePointZeroZeroFourShareOneKey) {
  FontSpec a{12.0f, FontRole::Interface, 1, 0, 0};
  FontSpec b{12.004f, FontRole::Interface, 1, 0, 0};
  EXPECT_EQ(font_cache_key(a, false), font_cache_key(b, false));
  // Equal keys must hash equally, or a hash table could miss an entry it already holds.
  EXPECT_EQ(hash_font_key(font_cache_key(a, false)), hash_font_key(font_cache_key(b, false)));
}

TEST(FontKey, LanguageFamilyWeightAndFiguresAreKeyParts) {
  const FontSpec base{14.0f, FontRole::Interface, 0, 0, 0};
  const FontKey k = font_cache_key(base, false);
  EXPECT_NE(k, font_cache_key(base, true));
  FontSpec other = base;
  other.role = FontRole::Monospace;
  EXPECT_NE(k, font_cache_key(other, false));
  // Resetting to the base before each change leaves exactly one field different, so an inequality
  // can be blamed on that field.
  other = base;
  other.weight = 1;
  EXPECT_NE(k, font_cache_key(other, false));
  other = base;
  other.style = 1;
  EXPECT_NE(k, font_cache_key(other, false));
  EXPECT_TRUE(tabular_figures(other));
}

}  // namespace font_key_test
}  // namespace velk::kit
