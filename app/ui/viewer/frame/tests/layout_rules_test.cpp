// Code 10 of the settings channel: the rules written member by member.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/core/store/view_rules.h"

namespace velk::app {
namespace testing {
std::string layout_rules_written();
}
namespace layout_rules_test {

// The plain rule writes three members and the full one six, so nine keys are expected in order.
TEST(SettingsAppliedRules, EachRulesMembersAreWrittenInOrder) {
  ViewRule plain;
  plain.text = "manga";
  ViewRule full;
  full.text = "/books";
  full.kind = ViewRule::Under;
  full.on = false;
  full.view = ViewRule::kViewDouble;
  full.direction = ViewRule::kDirectionRtl;
  full.cover = ViewRule::kCoverOff;
  // The rules are process-wide. They are put back before the first assertion, since a failing
  // ASSERT leaves the test at once.
  const std::vector<ViewRule> before = current_view_rules();
  set_view_rules({plain, full});
  const std::string t = testing::layout_rules_written();
  set_view_rules(before);
  const size_t rules = t.find("\"layout_rules\"");
  ASSERT_NE(rules, std::string::npos) << t;
  std::vector<size_t> at;
  // Each search starts one past the previous match, so the second "on", "kind" and "text" are
  // those of the second rule.
  for (const char* key : {"\"on\"", "\"kind\"", "\"text\"", "\"on\"", "\"kind\"", "\"text\"", "\"view\"",
                          "\"direction\"", "\"cover\""})
    at.push_back(t.find(key, at.empty() ? rules : at.back() + 1));
  EXPECT_EQ(std::find(at.begin(), at.end(), std::string::npos), at.end()) << t;
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << t;
  // Index 6 is the full rule's view; an earlier match would mean the plain rule wrote one.
  EXPECT_EQ(t.find("\"view\"", rules), at[6]) << "the plain rule sets no view: " << t;
  EXPECT_NE(t.find("\"under\""), std::string::npos) << t;
  EXPECT_NE(t.find("\"rtl\""), std::string::npos) << t;
}

}  // namespace layout_rules_test
}  // namespace velk::app
