// The drawing model with VELKKIT_RECORD unset: no record is ever made.
#include <gtest/gtest.h>

#include <cstdlib>

#include "kit/ui/draw_context.h"
#include "kit/ui/draw_record.h"
#include "kit/ui/tests/support.h"
#include "kit/ui/text.h"

namespace velk::kit {
namespace unrecorded_test {

TEST(Unrecorded, NamedContextMakesNoRecord) {
  // With the variable set, a named context may record, and the checks below would not apply.
  if (std::getenv("VELKKIT_RECORD")) GTEST_SKIP() << "VELKKIT_RECORD is set in this environment";
  EXPECT_FALSE(draw_record_folder().has_value());
  test::TableMeasure m;
  auto calls = std::make_shared<std::vector<std::string>>();
  {
    // The context is named and lives in its own block, so it is gone before the final checks. The
    // log is shared and outlives it.
    DrawContext c = new_draw_context(std::make_unique<test::PainterLog>(calls), m, "VelkView.Viewer.0");
    EXPECT_FALSE(draw_record_active());
    draw_fill(c, {0, 0, 1, 1}, 0, 0, 1);
    TextBlock b;
    b.text = "shown";
    draw_text(b, c, {0, 0, 100, 16}, 0, 1);
    record_faded(0.5f);
  }
  // The fill and the text reach the painter, and record_faded adds no call.
  EXPECT_EQ(calls->size(), 2u);
  EXPECT_FALSE(draw_record_active());
}

}  // namespace unrecorded_test
}  // namespace velk::kit
