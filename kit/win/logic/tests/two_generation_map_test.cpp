/*
 * Checks when the two maps swap and what survives it, with inserts counted exactly against the
 * limit of 2048 entries. Lookups change the map too, as a hit in the previous map moves the entry,
 * so the order of finds and size checks matters.
 */
#include "kit/win/logic/two_generation_map.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace velk::kit {
namespace two_generation_map_test {

using Map = TwoGenerationMap<int, int>;

TEST(TwoGenerationMap, The2049thInsertRotatesAndKeepsTheFirst2048Reachable) {
  Map map;
  for (int i = 0; i < 2048; ++i) map.insert(i, i * 10);
  EXPECT_EQ(map.current_size(), 2048u);
  EXPECT_EQ(map.previous_size(), 0u);
  map.insert(2048, 20480);
  EXPECT_EQ(map.current_size(), 1u);
  EXPECT_EQ(map.previous_size(), 2048u);
  for (int i = 0; i < 2048; i += 97) {
    ASSERT_NE(map.find(i), nullptr) << i;
    EXPECT_EQ(*map.find(i), i * 10);
  }
  ASSERT_NE(map.find(2048), nullptr);
}

TEST(TwoGenerationMap, AnEntryNotLookedUpBetweenTwoRotationsIsDropped) {
  Map map;
  for (int i = 0; i < 2049; ++i) map.insert(i, i);  // 0..2047 previous, 2048 current
  ASSERT_NE(map.find(7), nullptr);                   // promoted
  // Key 2048 and the promoted 7 make two, so 2046 more fill the current map without rotating.
  for (int i = 10000; i < 10000 + 2046; ++i) map.insert(i, i);
  EXPECT_EQ(map.current_size(), 2048u);
  map.insert(99999, 1);  // second rotation
  EXPECT_NE(map.find(7), nullptr) << "in use: kept";
  EXPECT_EQ(map.find(8), nullptr) << "unused: gone";
}

TEST(TwoGenerationMap, InsertReplacesAnEqualKeyAndMissAnswersNull) {
  Map map;
  map.insert(1, 1);
  map.insert(1, 2);
  EXPECT_EQ(*map.find(1), 2);
  EXPECT_EQ(map.current_size(), 1u);
  EXPECT_EQ(map.find(3), nullptr);
}

TEST(TwoGenerationMap, RotationReleasesTheOldValues) {
  TwoGenerationMap<int, std::shared_ptr<int>> map;
  auto watched = std::make_shared<int>(5);
  std::weak_ptr<int> weak = watched;
  map.insert(-1, std::move(watched));
  // Key -1 and 0 to 2046 fill the first map; 2047 rotates it out, and the last key, 4095, rotates
  // again and drops it. The map is the sole owner after the move, so weak sees the release.
  for (int i = 0; i < 2 * 2048; ++i) map.insert(i, nullptr);
  EXPECT_TRUE(weak.expired());
}

TEST(TwoGenerationMap, PromotionIntoAFullCurrentMapRotatesFirst) {
  Map map;
  for (int i = 0; i < 2049; ++i) map.insert(i, i);
  for (int i = 5000; i < 5000 + 2047; ++i) map.insert(i, i);
  ASSERT_EQ(map.current_size(), 2048u);
  // The entry leaves the previous map before rotation discards that map, so it survives.
  ASSERT_NE(map.find(3), nullptr);  // from previous into a full current map
  EXPECT_EQ(map.current_size(), 1u);
  EXPECT_EQ(*map.find(3), 3);
  EXPECT_NE(map.find(5000), nullptr);
}

}  // namespace two_generation_map_test
}  // namespace velk::kit
