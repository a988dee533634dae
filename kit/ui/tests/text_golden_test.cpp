// Recorded frames of text fields and an opened select, compared with the
// golden records (VELK_WRITE_GOLDEN=1 writes them instead).
#include <gtest/gtest.h>

#include <string>

#include "kit/core/os.h"
#include "kit/ui/paint_tree.h"
#include "kit/ui/tests/text_harness.h"
#include "kit/ui/theme.h"
#include "kit/ui/widgets/search_field.h"
#include "kit/ui/widgets/select.h"

namespace velk::kit {
namespace text_golden_test {

// Draws the frame under a record name, then compares the whole file byte for byte with the golden
// one, final LF included; the lines recorded() returns are not needed. A failed ASSERT leaves only
// this function, so the calling test carries on after it.
void expect_golden(const std::string& name, const std::function<void(DrawContext&)>& frame, TextMeasure& measure) {
  test::recorded(name, measure, frame);
  std::string raw;
  ASSERT_TRUE(test::read_record(name, &raw));
  const auto root = os::environment_variable("VELK_SOURCE_DIR");
  ASSERT_TRUE(root) << "VELK_SOURCE_DIR is not set";
  const std::string path = *root + "/kit/ui/tests/golden/" + name + ".txt";
  // The variable only has to be set; its value is not looked at. In this mode nothing is compared.
  if (os::environment_variable("VELK_WRITE_GOLDEN")) {
    ASSERT_TRUE(os::write_file(path, std::span(reinterpret_cast<const uint8_t*>(raw.data()), raw.size())));
    return;
  }
  auto bytes = os::read_file(path);
  ASSERT_TRUE(bytes) << "missing golden " << name;
  EXPECT_EQ(raw, std::string(bytes->begin(), bytes->end())) << name;
}

struct Golden : ::testing::Test {
  // Resets the theme before each test, so the colours don't depend on what an earlier test left
  // behind.
  void SetUp() override { set_theme_flag(0); }
  test::TextHarness h;
  // A focused field in an active window, painted at its node's rectangle.
  void field_frame(const std::string& name, NodeId id) {
    const Rect r = node_layer_rect(h.window.tree, id);
    expect_golden(name, [&](DrawContext& c) { h.widget<Widget>(id).paint(c, r, PaintState{.focused_active = 1}); },
                  h.measure);
  }
};

TEST_F(Golden, PlaceholderAndCaret) {
  const NodeId id = h.add_field(text_input_new("Search pages"));
  h.click(20, 20);
  field_frame("text-placeholder", id);
}

TEST_F(Golden, LongTextScrolledWithTheCaretTwoInside) {
  const NodeId id = h.add_field(text_input_new(""));
  h.click(20, 20);
  h.chars("The quick brown fox jumps over the lazy dog");
  field_frame("text-scrolled", id);
  const TextInput& f = h.field(id);
  const float caret = h.measure.text_width(f.box.text.view(), f.font());
  // At size 12 the 35 letters and 8 blanks take 269, more than the 174 this sum allows, so the
  // field has to scroll. Typing leaves the caret at the end, which is why the full text width is
  // its position.
  EXPECT_EQ(caret - f.box.scroll, 200 - 24 - 2);
}

TEST_F(Golden, DotsWithAComposition) {
  const NodeId id = h.add_field(password_input_new("Password"));
  h.click(20, 20);
  h.chars("abc");
  // Caret and anchor move together, which leaves no selection, and the composition goes in after
  // the first character.
  h.field(id).box.caret = h.field(id).box.anchor = 1;
  textbox_set_composition(h.field(id).box, "xy");
  field_frame("text-password-composing", id);
}

TEST_F(Golden, ASyllableAndAnUnderlinedComposition) {
  const NodeId id = h.add_field(text_input_new(""));
  h.click(20, 20);
  h.compose("가", "한");
  field_frame("text-composition", id);
}

TEST_F(Golden, ASelectionUnderTheText) {
  const NodeId id = h.add_field(text_input_new(""));
  h.click(20, 20);
  h.chars("select me");
  h.key(37, Modifiers{.ctrl = 1, .shift = 1});
  field_frame("text-selection", id);
}

TEST_F(Golden, ASearchFieldWithItsIconAndClearButton) {
  SearchField field = search_field_new("Filter");
  field.input.clock_ns = test::fake_clock;
  const NodeId id = h.add(std::move(field), {10, 10, 240, 32});
  h.click(60, 20);
  h.chars("zoom");
  // Paints the whole window because the clear button is a node of its own, which painting just the
  // field's widget would not reach.
  expect_golden("search-field", [&](DrawContext& c) { paint_window(h.window, c); }, h.measure);
}

TEST_F(Golden, TwentyFiveOptionsOpenedAbove) {
  Select s;
  for (int i = 0; i < 25; ++i) s.model->options.push_back({.label = "Option " + std::to_string(i)});
  s.model->chosen = 20;
  s.clock_ns = test::fake_clock;
  const NodeId id = h.add(std::move(s), {10, 380, 200, 32});
  // The root is resized before the click, so the list opens against a height of 420. Below the
  // field, which ends at 412, only 8 are left; above it the full 348 fit, from 28 to 376.
  node_at(h.window.tree, h.window.tree.root).rect = {0, 0, 400, 420};
  h.click(50, 390);
  const Rect panel = node_at(h.window.tree, h.widget<Select>(id).panel).rect;
  EXPECT_EQ(panel.height, 348);
  EXPECT_EQ(panel.y + panel.height, 376);
  h.window.window_active = 1;
  expect_golden("select-open-above", [&](DrawContext& c) { paint_window(h.window, c); }, h.measure);
}

}  // namespace text_golden_test
}  // namespace velk::kit
