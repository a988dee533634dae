/*
 * Checks the undo card at three levels: set_undo_bar_node on a bare tree, place_undo_bar with a
 * predictable text measure, and the whole overlay pass on a viewer with a recording host. The
 * viewer tests write the undo record straight into the model, run layout_viewer_overlay and then
 * read the card back through the overlay tree. Expected texts go through the same app message as
 * the card, so no test depends on the wording of a language.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/core/base/app_messages.h"
#include "app/core/process/viewer_messages.h"
#include "app/ui/tests/closure_support.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/input/input.h"
#include "app/ui/viewer/input/motion.h"
#include "app/ui/viewer/overlay/overlay.h"
#include "app/ui/viewer/overlay/undo_bar.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"
#include "kit/core/i18n.h"
#include "kit/core/ui_layout.h"
#include "kit/ui/label.h"
#include "kit/ui/widgets/buttons.h"

namespace velk::app {
namespace undo_bar_test {

// Every byte 0.5 em wide.
class HalfEm final : public kit::TextMeasure {
 public:
  // Width depends on bytes alone, so limits can be worked out by hand: at size 14 a byte is 7 wide
  // and ten bytes are 70. The ellipsis takes three bytes in UTF-8 and so counts as 21.
  float text_width(std::string_view text, kit::FontSpec font) override { return float(text.size()) * font.size / 2; }
  uint64_t line_count(std::string_view, kit::FontSpec, float) override { return 1; }
  kit::LineMetrics line_metrics(kit::FontSpec font) override { return {font.size * 1.25f, font.size}; }
  std::string fit_lines(std::string_view text, kit::FontSpec, float, uint64_t) override { return std::string(text); }
  float baseline_nudge() override { return 0; }
};

// The whole sentence the card shows for a name, since the card's text is compared and measured
// with the message around the name.
std::string bar(std::string_view name) {
  return app_text_with_args(AppMsg::FilesMovedRecycleBin, {{"name", std::string(name)}});
}

// Walks one slot through the outcomes of set_undo_bar_node: create, move, replace, remove, and
// remove when there is nothing. Node identity tells a move from a replacement.
TEST(UndoBar, TheSameTextMovesTheCardAndANewTextReplacesIt) {
  kit::UiTree tree;
  UndoBarSlot slot;
  set_undo_bar_node(tree, slot, UndoBarRequest{"a.jpg", {10, 20, 300, 44}});
  ASSERT_TRUE(slot.card && slot.button);
  const kit::NodeId first = *slot.card;
  EXPECT_EQ(kit::node_at(tree, *slot.button).interactive, 0) << "the button takes no focus";
  // Freed arena slots stay in the arena and are listed in free_stack, so the difference is the
  // number of live nodes.
  const size_t live = tree.arena.size() - tree.free_stack.size();

  set_undo_bar_node(tree, slot, UndoBarRequest{"a.jpg", {40, 20, 300, 44}});
  EXPECT_EQ(*slot.card, first);
  EXPECT_EQ(tree.arena.size() - tree.free_stack.size(), live) << "no new nodes";
  EXPECT_EQ(kit::node_at(tree, first).rect.x, 40);

  set_undo_bar_node(tree, slot, UndoBarRequest{"b.jpg", {40, 20, 300, 44}});
  EXPECT_NE(*slot.card, first);
  EXPECT_FALSE(kit::node_live(tree, first));

  set_undo_bar_node(tree, slot, std::nullopt);
  EXPECT_FALSE(slot.card);
  // Cleared by hand so that the check below can only pass if the call with nothing to remove sets
  // the flag itself.
  tree.needs_layout = 0;
  set_undo_bar_node(tree, slot, std::nullopt);
  EXPECT_EQ(tree.needs_layout, 1) << "only the layout flags change";
}

// Compares the placement with a real card laid out separately, then covers a window too narrow for
// any name, a doubled scale and a name too short to be shortened.
TEST(UndoBar, PlacementFitsTheNameAndKeepsTheCardAboveTheBottom) {
  HalfEm measure;
  const std::string longest(200, 'n');
  struct Case {
    const char* what;
    std::string name;
    UndoBarWindow window;
  };
  // The measured size of the real card for a text, at scale 1.
  const auto card_width = [&](const std::string& text) {
    kit::UiTree tree;
    // A root far larger than any card, so the card's fitted width is not cut by its parent.
    kit::node_at(tree, tree.root).rect = {0, 0, 1e6f, 1e6f};
    kit::node_at(tree, tree.root).layout = kit::ContainerLayout{};
    const UndoBarNodes nodes = add_undo_bar_card(tree, tree.root, text, std::nullopt);
    tree.needs_layout = 1;
    kit::layout_tree(tree, measure);
    return kit::node_layout_rect(tree, nodes.card).width;
  };

  // At scale 1 the card is 44 high, so y is 800 - 44 - 28 + 40 = 768 and the bottom edge is at
  // 812.
  const UndoBarRequest wide = place_undo_bar("a.jpg", {96, 100, 40, 1000, 800}, measure);
  EXPECT_EQ(wide.text, bar("a.jpg"));
  EXPECT_FLOAT_EQ(wide.rect.width, card_width(wide.text)) << "the throw-away copy measures as the card";
  EXPECT_FLOAT_EQ(wide.rect.height, 44);
  EXPECT_FLOAT_EQ(wide.rect.y + wide.rect.height, 800 - 28 + 40) << "28 DIP above the page bottom, below the title";
  EXPECT_FLOAT_EQ(wide.rect.x, std::floor((1000 - std::ceil(wide.rect.width)) / 2));

  // Only 300 - 152 = 148 DIP are left for the text, 21 bytes of this measure, so the loop runs
  // until it stops at the four-character limit. The card is then wider than the window and x stays
  // 0.
  const UndoBarRequest narrow = place_undo_bar(longest, {96, 100, 0, 300, 800}, measure);
  EXPECT_EQ(narrow.text, bar("n\u2026n")) << "down to four characters, unmeasured";
  EXPECT_FLOAT_EQ(narrow.rect.x, 0) << "never left of the window";

  // The text limit is 700 - 152 = 548 DIP at 100 percent, but 350 - 152 = 198 DIP at 200 percent.
  // With 7 per byte that is 78 bytes against 28, message included.
  const UndoBarRequest at100 = place_undo_bar(std::string(60, 'x'), {96, 100, 0, 700, 800}, measure);
  const UndoBarRequest at200 = place_undo_bar(std::string(60, 'x'), {96, 200, 0, 700, 800}, measure);
  EXPECT_LT(at200.text.size(), at100.text.size()) << "the width is counted in DIP";
  EXPECT_FLOAT_EQ(at200.rect.y + at200.rect.height, 800.0f / 2 - 28);

  // The text limit is negative here, 10 - 152, yet a name of four characters never enters the
  // shortening loop.
  const UndoBarRequest short_name = place_undo_bar("abcd", {96, 100, 0, 10, 800}, measure);
  EXPECT_EQ(short_name.text, bar("abcd")) << "four characters are never shortened";
}

}  // namespace undo_bar_test
}  // namespace velk::app

namespace velk::app {
namespace undo_bar_test {

// Goes over the arena rather than the root's children, so a card left behind anywhere in the tree
// would be counted too. Slots without a node are skipped.
size_t cards_in(const kit::UiTree& tree) {
  size_t n = 0;
  for (const kit::UiTree::Slot& slot : tree.arena)
    if (slot.node && slot.node->widget && slot.node->widget->type_id() == kit::type_id_of<UndoBarCard>()) ++n;
  return n;
}

// Follows one record through its life: the first pass creates the card, a second pass with the
// same record must leave it alone, a click yields one event, and clearing the record removes the
// card.
TEST(UndoBar, TheOverlayPassShowsTheCardWhileTheRecordLastsAndItsButtonAsksForTheUndo) {
  testing::RecordingHost host;
  ViewerCore core(host, ViewerModel{});
  core.model().trash.undo = TrashUndo{.text = "a.jpg, b.jpg"};
  layout_viewer_overlay(core);
  ASSERT_TRUE(core.model().overlay_tree && core.model().overlay_tree->window);
  ViewerOverlay& o = *core.model().overlay_tree;
  kit::UiWindow& w = *o.window;
  ASSERT_TRUE(viewer_undo_bar_shown(core));
  const kit::NodeId card = o.undo_bar->node;
  EXPECT_EQ(w.undo_bar, card) << "the window knows it for the hover";
  EXPECT_EQ(o.undo_bar->text, bar("a.jpg, b.jpg"));
  EXPECT_EQ(cards_in(w.tree), 1u);
  const kit::Rect r = kit::node_at(w.tree, card).rect;
  EXPECT_GT(r.width, 0);
  EXPECT_EQ(r.height, 44);

  layout_viewer_overlay(core);
  EXPECT_EQ(o.undo_bar->node, card) << "the same record keeps its card";
  EXPECT_EQ(cards_in(w.tree), 1u);

  // add_undo_bar_card adds the label first and the button second, so the button is the last child.
  const kit::NodeId button = kit::node_at(w.tree, card).children.back();
  // Emptied first, so the single event expected below can only come from this click.
  o.events->clear();
  test::post(w, button, kit::Clicked{});
  ASSERT_EQ(o.events->size(), 1u);
  EXPECT_TRUE(std::holds_alternative<OverlayUndoEvent>(o.events->front()));

  core.model().trash.undo.reset();
  layout_viewer_overlay(core);
  EXPECT_FALSE(viewer_undo_bar_shown(core));
  EXPECT_FALSE(w.undo_bar);
  EXPECT_EQ(cards_in(w.tree), 0u);
}

// The card's text is formatted when it is placed, so a language switch must lead to a new text
// and, as the text differs, to a new card.
TEST(UndoBar, RebuildingTheOverlayTextsRewritesTheCardInTheNewLanguage) {
  testing::RecordingHost host;
  ViewerCore core(host, ViewerModel{});
  rebuild_viewer_overlay_ui(core);
  EXPECT_FALSE(core.model().overlay_tree) << "no overlay yet: nothing is built";
  kit::set_ui_language(2);
  core.model().trash.undo = TrashUndo{.text = "a.jpg"};
  layout_viewer_overlay(core);
  ASSERT_TRUE(viewer_undo_bar_shown(core));
  const std::string english = core.model().overlay_tree->undo_bar->text;
  kit::set_ui_language(1);
  rebuild_viewer_overlay_ui(core);
  ASSERT_TRUE(viewer_undo_bar_shown(core));
  EXPECT_EQ(core.model().overlay_tree->undo_bar->text, bar("a.jpg"));
  EXPECT_NE(core.model().overlay_tree->undo_bar->text, english);
  // The language is set for the whole process, not per viewer, so later tests get this value back.
  kit::set_ui_language(2);
}

// No layout call follows the resize here: on_resize itself has to bring the card to its new place.
TEST(UndoBar, AResizeMovesTheCardIntoTheNewPageArea) {
  testing::RecordingHost host;
  ViewerCore core(host, ViewerModel{});
  core.model().trash.undo = TrashUndo{.text = "a.jpg"};
  layout_viewer_overlay(core);
  ASSERT_TRUE(viewer_undo_bar_shown(core));
  kit::UiTree& tree = core.model().overlay_tree->window->tree;
  const kit::Rect before = kit::node_at(tree, core.model().overlay_tree->undo_bar->node).rect;
  // 200 more pixels of width move the centre by 100, and 100 fewer of height move the card up by
  // 100. The tolerances below leave room for rounding to whole pixels.
  host.width += 200;
  host.height -= 100;
  core.on_resize(host.width, host.height);
  ASSERT_TRUE(viewer_undo_bar_shown(core));
  const kit::Rect after = kit::node_at(tree, core.model().overlay_tree->undo_bar->node).rect;
  EXPECT_NEAR(after.y, before.y - 100, 0.5f) << "its bottom stays 28 DIP above the page area's";
  EXPECT_NEAR(after.x + after.width / 2, before.x + before.width / 2 + 100, 1.0f) << "centred again";
}

// The timer is set by hand because the test stores the record directly. Hovering must remove it,
// and leaving the card or the window must set it again with 2000 ms instead of the first 6000.
TEST(UndoBar, ThePointerOverTheCardKeepsTheRecordAndLeavingGivesTwoMoreSeconds) {
  testing::RecordingHost host;
  ViewerCore core(host, ViewerModel{});
  core.model().trash.undo = TrashUndo{.text = "a.jpg"};
  host.set_timer(kUndoBarTimer, 6000);
  layout_viewer_overlay(core);
  ASSERT_TRUE(viewer_undo_bar_shown(core));
  ViewerOverlay& o = *core.model().overlay_tree;
  const kit::Rect r = kit::node_layer_rect(o.window->tree, o.undo_bar->node);
  // Packs a point as a Windows mouse message does: x in the low word, y in the high word, both
  // signed 16-bit. The cast through uint16_t keeps a negative x from filling the high word: (5,
  // -3) gives 0xFFFD0005.
  const auto at = [](float x, float y) {
    return int64_t(uint32_t(uint16_t(int16_t(std::lround(x)))) | (uint32_t(uint16_t(int16_t(std::lround(y)))) << 16));
  };

  viewer_on_mouse_move(core, kWmMouseMove, 0, at(r.x + 8, r.y + r.height / 2));
  EXPECT_TRUE(core.model().trash.undo->hovered);
  EXPECT_FALSE(host.timers.contains(kUndoBarTimer)) << "kept while the pointer is over the card";
  // A second point near the opposite corner: a move within the card must not start the timer
  // again.
  viewer_on_mouse_move(core, kWmMouseMove, 0, at(r.x + r.width - 4, r.y + 4));
  EXPECT_FALSE(host.timers.contains(kUndoBarTimer)) << "still over it";

  viewer_on_mouse_move(core, kWmMouseMove, 0, at(r.x + r.width / 2, r.y - 60));
  EXPECT_FALSE(core.model().trash.undo->hovered);
  EXPECT_EQ(host.timers.at(kUndoBarTimer), 2000u) << "off the card: two more seconds";

  // Back over the card first, so that the timer is gone and its return can only be due to the
  // pointer leaving the window.
  viewer_on_mouse_move(core, kWmMouseMove, 0, at(r.x + 8, r.y + r.height / 2));
  ASSERT_FALSE(host.timers.contains(kUndoBarTimer));
  viewer_on_mouse_leave(core);
  EXPECT_EQ(host.timers.at(kUndoBarTimer), 2000u) << "leaving the window leaves the card";
}

}  // namespace undo_bar_test
}  // namespace velk::app
