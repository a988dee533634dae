/*
 * Exercises window-level helpers on small hand-built trees: drag areas and cursors by position,
 * text input mode, style steps, message handlers, the text measure cache and the system metrics.
 * Rects are assigned directly, so the hit tests need no layout pass. Style steps are checked by
 * reading the node back, and the cache by counting the questions that get past it. The metrics
 * differ from the rest in being shared by the whole process.
 */
#include "kit/core/ui_window.h"

#include <gtest/gtest.h>

#include <map>

#include "kit/core/dialog_frame.h"
#include "kit/core/tests/ui_test_widgets.h"

namespace velk::kit {
namespace ui_window_test {

using test::add_probe;
using test::probe;
using test::TestButton;

using test::FakeHost;

// Counts the questions that reach the real measurer.
class CountingMeasure final : public TextMeasure {
 public:
  int widths = 0;
  int lines = 0;
  // Width is characters times font size, so "abc" at size 14 measures 42.
  float text_width(std::string_view text, FontSpec font) override {
    ++widths;
    return static_cast<float>(text.size()) * font.size;
  }
  // Whole widths that fit, plus one: six characters at width 3 give 6 / 3 + 1 = 3. Raising the
  // width to at least 1 avoids a division by zero.
  uint64_t line_count(std::string_view text, FontSpec, float width) override {
    ++lines;
    return static_cast<uint64_t>(text.size() / std::max(width, 1.0f)) + 1;
  }
  LineMetrics line_metrics(FontSpec font) override { return {font.size, font.size}; }
  std::string fit_lines(std::string_view text, FontSpec, float, uint64_t) override { return std::string(text); }
  float baseline_nudge() override { return 0; }
};

// Rects are relative to the parent: the button at 300, 10 in a row starting at y 240 covers 300 to
// 380 by 250 to 290. So 310, 260 hits it, while 100, 260 falls on the row behind.
TEST(UiWindow, ADialogsBackgroundDragsAButtonDoesNot) {
  NewUiTree made = new_ui_tree(96);
  UiTree& tree = made.window.tree;
  node_at(tree, made.frame).rect = {0, 0, 420, 300};
  node_at(tree, made.body).rect = {0, 0, 420, 240};
  node_at(tree, made.buttons).rect = {0, 240, 420, 60};
  const NodeId button = add_widget_with_rect(tree, made.buttons, Rect{300, 10, 80, 40}, TestButton{});
  EXPECT_EQ(node_at(tree, button).interactive, 1);
  EXPECT_TRUE(is_window_drag_area(tree, 50, 50));    // the body
  EXPECT_TRUE(is_window_drag_area(tree, 100, 260));  // the button row's background
  EXPECT_FALSE(is_window_drag_area(tree, 310, 260));
  EXPECT_FALSE(is_window_drag_area(tree, 50, 5000));  // the root answers no opinion
}

// Pointer positions are mapped back to content coordinates before the node under them is looked
// up; a capture overrides whatever that lookup would find.
TEST(UiWindow, CursorComesFromTheCaptureOrTheNodeUnderThePointer) {
  UiWindow window;
  UiTree& tree = window.tree;
  node_at(tree, tree.root).rect = {0, 0, 400, 400};
  const NodeId panel = add_probe(tree, tree.root, "panel", nullptr, {0, 0, 200, 200});
  const NodeId label = add_probe(tree, panel, "label", nullptr, {0, 0, 50, 50});
  const NodeId edge = add_probe(tree, tree.root, "edge", nullptr, {300, 0, 10, 400});
  probe(tree, panel).cursor_kind = CursorKind::Hand;
  probe(tree, edge).cursor_kind = CursorKind::SizeWestEast;
  EXPECT_EQ(cursor_at_point(window, 10, 10), CursorKind::Hand);  // from the ancestor
  EXPECT_EQ(cursor_at_point(window, 305, 10), CursorKind::SizeWestEast);
  EXPECT_EQ(cursor_at_point(window, 250, 10), CursorKind::None);
  EXPECT_EQ(cursor_at_point(window, 900, 10), CursorKind::None);
  window.content_zoom = 2.0f;
  // Zoom is divided out: 610, 20 becomes 305, 10, which is inside edge.
  EXPECT_EQ(cursor_at_point(window, 610, 20), CursorKind::SizeWestEast);
  window.content_zoom = 1.0f;
  window.embedding_origin = std::pair{100.0f, 0.0f};
  // The embedding origin is subtracted: 405 - 100 = 305, again on edge.
  EXPECT_EQ(cursor_at_point(window, 405, 10), CursorKind::SizeWestEast);
  tree.captured = edge;  // during a drag, wherever the pointer is
  // Without the capture, 110 - 100 = 10 would land on label and give panel's Hand.
  EXPECT_EQ(cursor_at_point(window, 110, 10), CursorKind::SizeWestEast);
  (void)label;
}

// The mode sent to the host depends on the node passed in, while focused_text_input reads
// tree.focused, so the three calls do not affect it. Passing no node sends Keep, not Off.
TEST(UiWindow, TextInputFollowsTheFocusedWidget) {
  UiWindow window;
  UiTree& tree = window.tree;
  const NodeId field = add_probe(tree, tree.root, "field", nullptr);
  const NodeId plain = add_probe(tree, tree.root, "plain", nullptr);
  probe(tree, field).text_input = true;

  update_ime_for_focus(window, field);  // no host: nothing to tell
  auto host = std::make_shared<FakeHost>();
  window.host = host;
  update_ime_for_focus(window, field);
  update_ime_for_focus(window, plain);
  update_ime_for_focus(window, std::nullopt);
  EXPECT_EQ(host->modes, (std::vector<TextInputMode>{TextInputMode::On, TextInputMode::Off, TextInputMode::Keep}));

  EXPECT_FALSE(focused_text_input(window));
  tree.focused = plain;
  EXPECT_FALSE(focused_text_input(window));
  tree.focused = field;
  ASSERT_TRUE(focused_text_input(window));
  EXPECT_EQ(focused_text_input(window)->text, "field");
}

// Mutable access may change what the widget measures, so cached sizes below it and up to the root
// are dropped and a repaint is wanted. Asking for the wrong type returns nullptr but still has
// these effects.
TEST(UiWindow, WidgetAccessMarksTheSubtreeEvenForTheWrongType) {
  UiWindow window;
  UiTree& tree = window.tree;
  const NodeId button = add_widget_with_rect(tree, tree.root, Rect{}, TestButton{});
  const NodeId child = add_empty_child(tree, button);
  const NodeId sibling = add_empty_child(tree, tree.root);
  for (const NodeId id : {tree.root, button, child, sibling}) node_at(tree, id).measure_cache.entries.assign(1, {});
  EXPECT_EQ(node_widget_mut<DialogFrame>(window, button), nullptr);
  EXPECT_EQ(window.repaint_wanted, 1);
  EXPECT_TRUE(node_at(tree, child).measure_cache.entries.empty());
  EXPECT_TRUE(node_at(tree, tree.root).measure_cache.entries.empty());
  EXPECT_EQ(node_at(tree, sibling).measure_cache.entries.size(), 1u);
  EXPECT_NE(node_widget_mut<TestButton>(window, button), nullptr);
}

TEST(UiWindow, StyleSteps) {
  UiWindow window;
  const NodeRef ref = add_fit_child(window, window.tree.root);
  const NodeStyle& s = *node_at(window.tree, ref.id).style;
  EXPECT_EQ(s.width.kind, SizeKind::Fit);
  EXPECT_EQ(s.min_size, (Size{0, 0}));
  EXPECT_EQ(s.max_size, (Size{kUnbounded, kUnbounded}));
  EXPECT_EQ(s.align_self, kAlignUnset);

  // A step returns the node reference, so steps can be nested, and the margins set here survive
  // the later size steps.
  node_set_margins(node_style_size(ref, {SizeKind::Fixed, 96}, {SizeKind::Fit, 7}), {1, 2, 3, 4});
  const NodeStyle& t = *node_at(window.tree, ref.id).style;
  EXPECT_EQ(t.width, (SizeSpec{SizeKind::Fixed, 96}));
  EXPECT_EQ(t.height, (SizeSpec{SizeKind::Fit, 7}));  // the value is stored as passed
  EXPECT_EQ(t.margin, (std::array<float, 4>{1, 2, 3, 4}));
  node_fill_width(ref);
  EXPECT_EQ(node_at(window.tree, ref.id).style->width, (SizeSpec{SizeKind::Fill, 1}));
  EXPECT_EQ(node_at(window.tree, ref.id).style->height, (SizeSpec{SizeKind::Fit, 7}));  // value slot kept
  EXPECT_EQ(node_at(window.tree, ref.id).style->margin, (std::array<float, 4>{1, 2, 3, 4}));
  // Unlike node_fill_width, this one rewrites the height's value too: {Fit, 7} becomes {Fixed, 1}.
  node_fill_width_weight(ref, 3, SizeKind::Fixed);
  EXPECT_EQ(node_at(window.tree, ref.id).style->height, (SizeSpec{SizeKind::Fixed, 1}));
  node_style_fill_fixed(ref);
  EXPECT_EQ(node_at(window.tree, ref.id).style->height, (SizeSpec{SizeKind::Fixed, 1}));
  node_size_fill(ref);
  EXPECT_EQ(node_at(window.tree, ref.id).style->height, (SizeSpec{SizeKind::Fill, 1}));

  // A step on a node without a style starts from the defaults.
  const NodeId bare = add_empty_child(window.tree, window.tree.root);
  node_fixed_size(NodeRef{window, bare}, 10, 20);
  const NodeStyle& u = *node_at(window.tree, bare).style;
  EXPECT_EQ(u.width, (SizeSpec{SizeKind::Fixed, 10}));
  EXPECT_EQ(u.height, (SizeSpec{SizeKind::Fixed, 20}));
  EXPECT_EQ(u.max_size.height, kUnbounded);
  EXPECT_FALSE(u.collapsible);
}

// The fit style is written after mount has run, so the Fill width and the margins of 5 are lost. A
// widget added this way has to be styled by the caller afterwards.
TEST(UiWindow, AddWidgetChildReplacesTheStyleMountSet) {
  struct SelfStyled final : WidgetOf<SelfStyled> {
    void mount(UiTree& tree, NodeId self) override {
      node_at(tree, self).style = NodeStyle{.width = {SizeKind::Fill, 2}, .margin = {5, 5, 5, 5}};
    }
  };
  UiWindow window;
  const NodeRef ref = add_widget_child(window, window.tree.root, SelfStyled{});
  const NodeStyle& s = *node_at(window.tree, ref.id).style;
  EXPECT_EQ(s.width.kind, SizeKind::Fit);
  EXPECT_EQ(s.margin, (std::array<float, 4>{0, 0, 0, 0}));
}

// Handlers are keyed by node and payload type. The second int handler overwrites the first, so
// three registrations leave two entries, and a payload of 4 gives 40.
TEST(UiWindow, HandlersAreReplacedAndReleased) {
  UiWindow window;
  const NodeId n = add_empty_child(window.tree, window.tree.root);
  int seen = 0;
  on_message<int>(window, n, [&](UiWindow&, NodeId, int& v) { seen = v; });
  on_message<int>(window, n, [&](UiWindow&, NodeId, int& v) { seen = v * 10; });
  on_message<std::string>(window, n, [](UiWindow&, NodeId, std::string&) {});
  EXPECT_EQ(window.message_handlers.size(), 2u);
  Payload p = Payload::of(4);
  (*message_handler(window, n, type_id_of<int>()))(window, n, p);
  EXPECT_EQ(seen, 40);
  EXPECT_FALSE(message_handler(window, n, type_id_of<float>()));
}

// A width key covers the text and the font with its size and weight; a line count key also
// includes the wrap width. The four width questions have three distinct keys, so three reach the
// real measurer.
TEST(UiWindow, TextMeasureCacheAsksOncePerKeyAndEmptiesWhenFull) {
  CountingMeasure real;
  TextMeasureCache cache;
  CachedTextMeasure measure(real, cache);
  const FontSpec body{.size = 14};
  const FontSpec bold{.size = 14, .weight = 1};
  EXPECT_EQ(measure.text_width("abc", body), 42);
  EXPECT_EQ(measure.text_width("abc", body), 42);
  measure.text_width("abc", bold);
  measure.text_width("abc", FontSpec{.size = 12});
  EXPECT_EQ(real.widths, 3);
  EXPECT_EQ(measure.line_count("abcdef", body, 3), 3u);
  EXPECT_EQ(measure.line_count("abcdef", body, 3), 3u);
  measure.line_count("abcdef", body, 2);
  EXPECT_EQ(real.lines, 2);

  TextMeasureCache full;
  CachedTextMeasure filling(real, full);
  // The inclusive bound adds one entry more than kMaxEntries, which is allowed because the limit
  // is tested before an insertion. The next question then empties the table first, so even "0",
  // stored earlier, is measured again and stands alone.
  for (size_t i = 0; i <= TextMeasureCache::kMaxEntries; ++i) filling.text_width(std::to_string(i), body);
  EXPECT_EQ(full.width_entries(), TextMeasureCache::kMaxEntries + 1);
  filling.text_width("0", body);  // the overfull table is emptied first
  EXPECT_EQ(full.width_entries(), 1u);
  EXPECT_EQ(full.wrap_entries(), 0u);
}

TEST(UiWindow, SystemMetricsAreSetOnce) {
  class Fixed final : public SystemMetrics {
   public:
    explicit Fixed(int ms) : ms_(ms) {}
    std::optional<std::chrono::milliseconds> caret_blink_time() override { return std::nullopt; }
    Size drag_threshold() override { return {4, 4}; }
    std::chrono::milliseconds double_click_time() override { return std::chrono::milliseconds(ms_); }
    bool clipboard_has_text() override { return false; }

   private:
    int ms_;
  };
  // The first installation wins, and another test in the process may already have made it. So 500
  // is expected only when this call was accepted.
  const bool first = install_system_metrics(std::make_unique<Fixed>(500));
  EXPECT_FALSE(install_system_metrics(std::make_unique<Fixed>(900)));
  ASSERT_NE(system_metrics(), nullptr);
  if (first) {
    EXPECT_EQ(system_metrics()->double_click_time().count(), 500);
  }
}

}  // namespace ui_window_test
}  // namespace velk::kit
