/*
 * Checks the helpers that windows are assembled from: the text panel, the box that lets the
 * pointer through, the dialog answer buttons and the expansion of extension groups. The layout
 * cases add nodes to the 800 by 600 root of sized_window, which aligns its children to the start
 * so that they keep their own size, then call layout_tree and read rectangles. The answer cases
 * post messages straight to a node and look at the shared DialogAnswerState, so they need no
 * layout.
 */
#include "app/ui/window_builders.h"

#include <gtest/gtest.h>

#include "app/ui/tests/closure_support.h"
#include "kit/core/ui_layout.h"
#include "kit/ui/label.h"
#include "kit/ui/tests/support.h"
#include "kit/ui/widgets/boxes.h"
#include "kit/ui/widgets/choices.h"

namespace velk::app {
namespace window_builders_test {

using kit::Rect;

// Meaningful only after layout_tree has run on the window.
Rect rect_of(kit::UiWindow& w, kit::NodeId id) { return kit::node_layer_rect(w.tree, id); }

TEST(WindowBuilders, TextPanelWithoutLinesIsPaddingOnly) {
  kit::UiWindow window = test::sized_window();
  kit::test::TableMeasure measure;
  // The last four numbers are the text size, the side padding, the top and bottom padding and the
  // line height. Without lines only the padding is left: 2 * 12 = 24 wide and 2 * 6 = 12 high.
  const kit::NodeId panel = add_text_panel(window, window.tree.root, 8, 0.6f, {}, 14, 12, 6, 20);
  kit::layout_tree(window.tree, measure);
  const Rect r = rect_of(window, panel);
  EXPECT_EQ(r.width, 24);
  EXPECT_EQ(r.height, 12);
  EXPECT_TRUE(kit::node_at(window.tree, panel).children.empty());
  ASSERT_NE(kit::node_widget_mut<kit::Scrim>(window, panel), nullptr);
  EXPECT_FLOAT_EQ(kit::node_widget_mut<kit::Scrim>(window, panel)->alpha, 0.6f);
}

TEST(WindowBuilders, TextPanelStacksEnglishAndKoreanLinesCentred) {
  kit::UiWindow window = test::sized_window();
  kit::test::TableMeasure measure;
  // At 12 px: "Page 3" is 7*5 + 3 = 38 DIP, "쪽 수" is 12 + 3 + 12 = 27.
  const std::vector<std::string> lines = {"Page 3", "쪽 수"};
  // The wider line sets the width: 38 + 2 * 10 = 58. The height is two lines and the padding: 2 *
  // 18 + 2 * 4 = 44.
  const kit::NodeId panel = add_text_panel(window, window.tree.root, 8, 0.6f, lines, 12, 10, 4, 18);
  kit::layout_tree(window.tree, measure);
  const Rect p = rect_of(window, panel);
  EXPECT_EQ(p.width, 58);
  EXPECT_EQ(p.height, 44);
  const auto& children = kit::node_at(window.tree, panel).children;
  ASSERT_EQ(children.size(), 2u);
  const Rect a = rect_of(window, children[0]), b = rect_of(window, children[1]);
  EXPECT_EQ(a.y, p.y + 4);
  // The second line starts below the top padding and one full line: 4 + 18 = 22.
  EXPECT_EQ(b.y, p.y + 22);
  EXPECT_EQ(a.height, 18);
  // Centres are compared with a small tolerance, since halving the widths and offsets is done in
  // floats.
  EXPECT_NEAR(a.x + a.width / 2, p.x + p.width / 2, 1e-3);
  EXPECT_NEAR(b.x + b.width / 2, p.x + p.width / 2, 1e-3);
  // The label keeps its own text width instead of filling the panel, which is why its position has
  // to be centred.
  EXPECT_EQ(b.width, 27);
  auto* label = kit::node_widget_mut<kit::Label>(window, children[1]);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text, "쪽 수");
  EXPECT_EQ(label->color, static_cast<uint8_t>(kit::LabelColor::OnImage));
}

TEST(WindowBuilders, PointerTransparentBoxLetsHitsThrough) {
  kit::UiWindow window = test::sized_window();
  kit::test::TableMeasure measure;
  const kit::NodeId box =
      add_pointer_transparent_box(window, window.tree.root, kit::ContainerLayout{.padding = {5, 5, 5, 5}, .gap = 3});
  EXPECT_EQ(kit::node_at(window.tree, box).layout->gap, 3);
  EXPECT_TRUE(kit::node_at(window.tree, box).pointer_transparent);
  kit::layout_tree(window.tree, measure);
  // The padding alone makes the empty box 10 by 10 at the root's corner, so (2, 2) lies inside it
  // and a box that took the pointer would be the target.
  EXPECT_NE(kit::press_at(window.tree, 2, 2).target, std::optional<kit::NodeId>(box));
}

TEST(WindowBuilders, ShortAnswerButtonIs96Wide) {
  kit::UiWindow window = test::sized_window();
  kit::test::TableMeasure measure;
  auto state = std::make_shared<DialogAnswerState>();
  const kit::NodeId ok = add_dialog_answer_button(window, window.tree.root, "OK", kit::ButtonStyle::Accent, 1, state);
  const kit::NodeId wide = add_dialog_answer_button(window, window.tree.root, "Keep the changes and close the window",
                                                    kit::ButtonStyle::Standard, 0, state);
  kit::layout_tree(window.tree, measure);
  // 96 is a minimum: "OK" is widened to it, while the long caption below grows past it.
  EXPECT_EQ(rect_of(window, ok).width, 96);
  EXPECT_GT(rect_of(window, wide).width, 96);
}

TEST(WindowBuilders, AnswerButtonStoresTheAnswerAndClosesOnce) {
  kit::UiWindow window = test::sized_window();
  auto closer = std::make_shared<test::CountingCloser>();
  // Starting at 2 makes both outcomes visible: the ignored message leaves 2, and the click writes
  // 1.
  auto state =
      std::make_shared<DialogAnswerState>(DialogAnswerState{.answer = std::make_shared<uint8_t>(2), .closer = closer});
  const kit::NodeId yes = add_dialog_answer_button(window, window.tree.root, "Yes", kit::ButtonStyle::Accent, 1, state);
  test::post(window, yes, kit::ToggleChanged{true});  // another type: ignored
  EXPECT_EQ(*state->answer, 2);
  EXPECT_EQ(closer->closes, 0);
  test::post(window, yes, kit::Clicked{});
  EXPECT_EQ(*state->answer, 1);
  EXPECT_EQ(closer->closes, 1);
}

TEST(WindowBuilders, RebindingReplacesTheEarlierHandler) {
  kit::UiWindow window = test::sized_window();
  auto state = std::make_shared<DialogAnswerState>();
  const kit::NodeId button =
      add_dialog_answer_button(window, window.tree.root, "A", kit::ButtonStyle::Standard, 1, state);
  // This copy keeps the earlier handler alive, so the check below can compare it with the one
  // bound later.
  const auto first = kit::message_handler(window, button, kit::type_id_of<kit::Clicked>());
  std::weak_ptr<kit::MessageHandler> weak = first;
  bind_dialog_answer(window, button, 7, state);
  // Still one entry: binding the same node and message type again replaces the handler instead of
  // adding a second, so a press answers 7 and not 1.
  EXPECT_EQ(window.message_handlers.size(), 1u);
  EXPECT_TRUE(weak.expired() || weak.lock() != kit::message_handler(window, button, kit::type_id_of<kit::Clicked>()));
  test::post(window, button, kit::Clicked{});
  EXPECT_EQ(*state->answer, 7);
}

TEST(WindowBuilders, ExpandExtensionGroups) {
  const std::vector<std::vector<std::string>> groups = {{"A", "B"}, {"C"}, {"B", "D"}};
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string_view> want;
  };
  // A name brings in the whole first group that contains it, in group order; a name in no group
  // stands for itself, and repeats are dropped. For {"B", "X"}, B gives A and B, then X follows.
  // For {"A", "B"}, the second name adds nothing new.
  const Case cases[] = {
      {{"B", "X"}, {"A", "B", "X"}},
      {{"A", "B"}, {"A", "B"}},
      {{"D"}, {"B", "D"}},  // D's only group
      {{"X", "C", "X"}, {"X", "C"}},
      {{}, {}},
      {{"a"}, {"a"}},  // exact bytes
  };
  // The result holds string_views, so the groups and names stay in named variables until the
  // comparison is done.
  for (const Case& k : cases) EXPECT_EQ(expand_extension_groups(groups, k.names), k.want);
  // B is in two groups: the first is taken, D is not pulled in.
  const std::vector<std::string> b = {"B"};
  EXPECT_EQ(expand_extension_groups(groups, b), (std::vector<std::string_view>{"A", "B"}));
}

}  // namespace window_builders_test
}  // namespace velk::app
