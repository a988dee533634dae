/*
 * Builds small widget trees by hand, paints them through paint_window and compares the recorded
 * drawing lines with the exact text expected. A Scene owns the window, and its Swatch nodes each
 * fill in a colour of their own, so a line tells which node drew it and when. What the lines
 * cannot show is caught elsewhere: a Swatch can log the PaintState it was handed, and a PopupHost
 * keeps the display lists it receives. Flags, layers and window fields are set first, then paint
 * is called, and a scene may be changed and painted again.
 */
#include "kit/ui/paint_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/core/tests/ui_test_widgets.h"
#include "kit/ui/display_list.h"
#include "kit/ui/tests/support.h"

namespace velk::kit {
namespace paint_tree_test {

using Lines = std::vector<std::string>;

// Fills its rectangle in its own colour and remembers the state it was given.
class Swatch final : public WidgetOf<Swatch> {
 public:
  // The state log is borrowed, so the vector must outlive each paint of the tree; null logs
  // nothing.
  Swatch(uint32_t color, std::vector<PaintState>* states = nullptr) : color_(color), states_(states) {}
  std::optional<Tooltip> tip;

  void paint(DrawContext& c, const Rect& r, const PaintState& s) override {
    // One entry is added per paint call, so the log's order is the paint order and tests can index
    // it by node.
    if (states_) states_->push_back(s);
    draw_fill(c, r, 0, color_, 1);
  }
  std::optional<Tooltip> tooltip() const override { return tip; }

 private:
  uint32_t color_;
  std::vector<PaintState>* states_;
};

// Keeps the popups it is asked to show.
class PopupHost final : public test::NullHost {
 public:
  std::vector<std::pair<uint32_t, DisplayList>> shown;
  // 1 means active, while 2 means the host cannot tell and the window's own flag decides, as the
  // end of PaintStateFlags checks.
  uint8_t active = 2;

  TypeId type_id() const override { return type_id_of<PopupHost>(); }
  uint8_t is_window_active() override { return active; }
  // Takes the commands over by move, so they can still be examined after painting has ended.
  void show_popup(uint32_t id, DisplayList&& commands) override { shown.emplace_back(id, std::move(commands)); }
};

struct Scene {
  UiWindow window;
  test::TableMeasure measure;
  // No layout pass runs in these tests, so each rectangle is set by hand. A child's rectangle is
  // relative to its parent.
  Scene() { set_node_rect(window.tree, window.tree.root, Rect{0, 0, 200, 100}); }
  NodeId swatch(NodeId parent, Rect rect, uint32_t color, std::vector<PaintState>* states = nullptr) {
    return add_widget_with_rect(window.tree, parent, rect, Swatch(color, states));
  }
  NodeId root() const { return window.tree.root; }
  UiNode& node(NodeId id) { return node_at(window.tree, id); }
  Lines paint(const std::string& name) {
    return test::recorded(name, measure, [&](DrawContext& c) { paint_window(window, c); });
  }
};

std::string fill(float x, float y, float w, float h, const char* color) {
  char text[128];
  std::snprintf(text, sizeof text, "fill [%.3f,%.3f %.3fx%.3f] r0.000 #%s@1.000", x, y, w, h, color);
  return text;
}

TEST(PaintTree, ConcealedAndHiddenSubtreesPaintNothing) {
  Scene s;
  // A plain sibling that must still appear, so the test cannot pass merely because nothing was
  // painted.
  s.swatch(s.root(), {0, 0, 10, 10}, 0x000001);
  const NodeId concealed = s.swatch(s.root(), {20, 0, 10, 10}, 0x000002);
  s.swatch(concealed, {0, 0, 5, 5}, 0x000003);
  const NodeId hidden = s.swatch(s.root(), {40, 0, 10, 10}, 0x000004);
  s.swatch(hidden, {0, 0, 5, 5}, 0x000005);
  // Only the two parents are flagged; their children keep default flags and must vanish through
  // the parent alone.
  s.node(concealed).concealed = 1;
  s.node(hidden).shown = 0;
  EXPECT_EQ(s.paint("paint-concealed"), (Lines{fill(0, 0, 10, 10, "000001")}));
}

TEST(PaintTree, RaisedChildrenPaintLastAndChildrenFollowTheirParentsContent) {
  Scene s;
  // Added first, so in plain tree order it would be painted first; only the raised flag moves it
  // to the end.
  const NodeId raised = s.swatch(s.root(), {0, 0, 10, 10}, 0x000001);
  const NodeId parent = s.swatch(s.root(), {50, 20, 40, 40}, 0x000002);
  // At (5,5) inside a parent at (50,20), so its line reads (55,25).
  s.swatch(parent, {5, 5, 10, 10}, 0x000003);
  s.node(raised).raised = 1;
  EXPECT_EQ(s.paint("paint-raised"),
            (Lines{fill(50, 20, 40, 40, "000002"), fill(55, 25, 10, 10, "000003"), fill(0, 0, 10, 10, "000001")}));
}

TEST(PaintTree, LayersPaintAfterTheTreeAtTheirLayerRectangle) {
  Scene s;
  const NodeId scroller = add_empty_child(s.window.tree, s.root());
  set_node_rect(s.window.tree, scroller, Rect{0, 0, 100, 50});
  s.node(scroller).content_size = Size{100, 500};
  // If the layer moved with its scrolled parent it would be painted at y 30 instead of 60; the
  // layer rectangle counts in window coordinates. The layer is also added before the second
  // swatch, yet must come after it.
  s.node(scroller).scroll_y = 30;
  const NodeId layer = s.swatch(scroller, {}, 0x000009);
  s.swatch(s.root(), {150, 0, 10, 10}, 0x000002);
  open_layer(s.window.tree, layer, Rect{120, 60, 30, 20}, std::nullopt);
  EXPECT_EQ(s.paint("paint-layers"), (Lines{fill(150, 0, 10, 10, "000002"), fill(120, 60, 30, 20, "000009")}));
}

TEST(PaintTree, AWidgetPaintsWhileItsMarginReachesTheClip) {
  Scene s;
  const NodeId clipper = add_empty_child(s.window.tree, s.root());
  set_node_rect(s.window.tree, clipper, Rect{0, 0, 100, 100});
  s.node(clipper).clips = 1;
  // The clip ends at x 100. 105 - 8 = 97 still reaches it, while 109 - 8 = 101 does not. The fill
  // that is kept lies wholly outside the clip, so this checks culling and not what ends up
  // visible.
  s.swatch(clipper, {105, 0, 10, 10}, 0x000005);  // 5 outside: its 8 px margin overlaps
  s.swatch(clipper, {109, 0, 10, 10}, 0x000009);  // 9 outside: culled
  EXPECT_EQ(s.paint("paint-clip"),
            (Lines{"clip [0.000,0.000 100.000x100.000]", fill(105, 0, 10, 10, "000005"), "unclip"}));

  // A scrolling container outside the incoming clip paints none of its children.
  Scene t;
  const NodeId outer = add_empty_child(t.window.tree, t.root());
  set_node_rect(t.window.tree, outer, Rect{0, 0, 50, 50});
  t.node(outer).clips = 1;
  const NodeId list = add_empty_child(t.window.tree, outer);
  set_node_rect(t.window.tree, list, Rect{60, 0, 40, 40});
  t.node(list).content_size = Size{40, 400};
  // The child spans 60 - 30 = 30 to 50, inside the outer clip's 0 to 50, so testing it against
  // that clip alone would let it through. The list itself starts at 60 and must stop it. The empty
  // result also means that no clip and unclip pair is recorded.
  t.swatch(list, {-30, 0, 20, 20}, 0x000001);  // would lie inside the outer clip
  EXPECT_EQ(t.paint("paint-scrolled-outside"), Lines{});
}

TEST(PaintTree, OpacityOpensAFadedGroup) {
  Scene s;
  const NodeId faded = s.swatch(s.root(), {0, 0, 10, 10}, 0x000001);
  // The fill's own line keeps @1.000, because the fade belongs to the group around it.
  s.node(faded).opacity = 0.5f;
  // The group's end writes no line; the saved transform is set back.
  EXPECT_EQ(s.paint("paint-faded"),
            (Lines{"faded 0.500", fill(0, 0, 10, 10, "000001"), "transform s1.000 (0.000,0.000)"}));
}

TEST(PaintTree, AScaledNodeKeepsItsCorner) {
  Scene s;
  const NodeId scaled = s.swatch(s.root(), {10, 10, 20, 20}, 0x000001);
  s.swatch(scaled, {5, 5, 4, 4}, 0x000002);
  // The offset is corner * (1 - scale) = 10 * (1 - 2) = -10 on both axes. Fill lines hold
  // coordinates from before the transform, so the child is listed at 15 although it lands at 2 *
  // 15 - 10 = 20.
  s.node(scaled).scale = 2;
  // Local x maps to 2x - 10: the corner stays at 10, the child lands at 20.
  EXPECT_EQ(s.paint("paint-scaled"),
            (Lines{"transform s2.000 (-10.000,-10.000)", fill(10, 10, 20, 20, "000001"), fill(15, 15, 4, 4, "000002"),
                   "transform s1.000 (0.000,0.000)"}));
}

TEST(PaintTree, APopupLayerIsRecordedForTheHostAtEightEight) {
  Scene s;
  auto host = std::make_shared<PopupHost>();
  s.window.host = host;
  const NodeId layer = s.swatch(s.root(), {}, 0x000009);
  open_layer(s.window.tree, layer, Rect{50, 60, 30, 20}, std::nullopt);
  // The 7 is the id that show_popup must be called with. Entry and open layer use the same
  // rectangle.
  s.window.popups.push_back(PopupEntry{host, layer, Rect{50, 60, 30, 20}, 7});
  const NodeId later = s.swatch(s.root(), {0, 0, 10, 10}, 0x000001);
  static_cast<Swatch&>(*s.node(later).widget).tip = Tooltip{.text = "Tip", .offset = 4};
  s.window.tooltip_candidate = TooltipCandidate{later, TooltipCandidate::State::Due, {}};

  // The capture writes into the window's open frame record and leaves it
  // open: the tooltip drawn afterwards still reaches it.
  const Lines lines = s.paint("paint-popup");
  // Guards the fixed indexes below and the search that starts at the fourth line.
  ASSERT_GT(lines.size(), 3u);
  EXPECT_EQ(lines[0], fill(0, 0, 10, 10, "000001"));
  // The move takes the layer's corner to (8,8): 8 - 50 = -42 and 8 - 60 = -52.
  EXPECT_EQ(lines[1], "transform s1.000 (-42.000,-52.000)");
  EXPECT_EQ(lines[2], fill(50, 60, 30, 20, "000009"));
  EXPECT_NE(std::find_if(lines.begin() + 3, lines.end(),
                         [](const std::string& l) { return l.find("\"Tip\"") != std::string::npos; }),
            lines.end());

  ASSERT_EQ(host->shown.size(), 1u);
  EXPECT_EQ(host->shown[0].first, 7u);
  const std::vector<DrawCommand>& commands = host->shown[0].second.commands();
  // Just the move and the layer's fill: neither the tree's swatch nor the tooltip may leak into
  // the popup's list.
  ASSERT_EQ(commands.size(), 2u);
  const auto* move = std::get_if<cmd::Transform>(&commands[0]);
  ASSERT_TRUE(move);
  EXPECT_EQ(move->scale, 1);
  EXPECT_EQ(move->dx, -42);
  EXPECT_EQ(move->dy, -52);
  const auto* filled = std::get_if<cmd::Fill>(&commands[1]);
  ASSERT_TRUE(filled);
  EXPECT_EQ(filled->rect, (Rect{50, 60, 30, 20}));
}

TEST(PaintTree, TheTooltipBubbleComesAfterEveryLayerUnlessTheHostShowsIt) {
  Scene s;
  const NodeId owner = s.swatch(s.root(), {80, 50, 40, 20}, 0x000001);
  static_cast<Swatch&>(*s.node(owner).widget).tip = Tooltip{.text = "Open", .offset = 6};
  const NodeId layer = s.swatch(s.root(), {}, 0x000009);
  open_layer(s.window.tree, layer, Rect{0, 0, 30, 20}, std::nullopt);
  s.window.tooltip_candidate = TooltipCandidate{owner, TooltipCandidate::State::Due, {}};

  const Lines lines = s.paint("paint-tooltip");
  const auto layer_at = std::find(lines.begin(), lines.end(), fill(0, 0, 30, 20, "000009"));
  ASSERT_NE(layer_at, lines.end());
  const auto text_at = std::find_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.find("\"Open\"") != std::string::npos; });
  ASSERT_NE(text_at, lines.end());
  // Both iterators point into the same vector, so the greater one is the later line.
  EXPECT_GT(text_at, layer_at);

  // The candidate is still due; the window's record that this owner's tooltip is already shown is
  // what must keep the bubble from being drawn.
  s.window.shown_tooltip = ShownTooltip{Tooltip{.text = "Open"}, owner, 1};
  EXPECT_EQ(s.paint("paint-tooltip-host"), (Lines{fill(80, 50, 40, 20, "000001"), fill(0, 0, 30, 20, "000009")}));

  // Cleared so that only the concealed owner can explain the missing bubble in the next paint.
  s.window.shown_tooltip.reset();
  s.node(owner).concealed = 1;  // a candidate that is not shown draws nothing
  EXPECT_EQ(s.paint("paint-tooltip-concealed"), (Lines{fill(0, 0, 30, 20, "000009")}));
}

TEST(PaintTree, PaintStateFlags) {
  Scene s;
  std::vector<PaintState> states;
  auto host = std::make_shared<PopupHost>();
  host->active = 1;
  s.window.host = host;
  const NodeId button = s.swatch(s.root(), {0, 0, 50, 50}, 0x000001, &states);
  const NodeId label = s.swatch(button, {0, 0, 20, 20}, 0x000002, &states);
  const NodeId off = s.swatch(s.root(), {60, 0, 20, 20}, 0x000003, &states);
  s.swatch(off, {0, 0, 5, 5}, 0x000004, &states);
  s.node(off).enabled = 0;
  // The pointer is over the label, so the button counts as hovered too, with hovered_descendant
  // telling the two cases apart. Capture is not shared that way: only the button is pressed.
  s.window.tree.hovered = label;
  s.window.tree.captured = button;
  s.window.tree.focused = button;
  s.window.focus_ring_visible = 1;
  s.window.menu_mode = 1;
  s.paint("paint-states");
  // The order is button, label, off, then off's child, each parent before its child.
  ASSERT_EQ(states.size(), 4u);
  EXPECT_EQ(states[0].hovered, 1);
  EXPECT_EQ(states[0].hovered_descendant, 1);
  EXPECT_EQ(states[0].pressed, 1);
  EXPECT_EQ(states[0].focus_ring, 1);
  EXPECT_EQ(states[0].focused_active, 1);
  EXPECT_EQ(states[0].access_keys, 1);
  EXPECT_EQ(states[1].hovered, 1);
  EXPECT_EQ(states[1].hovered_descendant, 0);
  EXPECT_EQ(states[1].pressed, 0);
  EXPECT_EQ(states[2].disabled, 1);
  EXPECT_EQ(states[3].disabled, 1);  // through its ancestor

  host->active = 2;  // the host cannot tell: the window's own flag
  s.window.window_active = 0;
  // Without this, states[0] would still be the button's entry from the first paint.
  states.clear();
  s.paint("paint-states-unknown");
  EXPECT_EQ(states[0].focused_active, 0);
}

TEST(PaintTree, ContentZoomScalesATopLevelWindowOnly) {
  Scene s;
  s.swatch(s.root(), {0, 0, 10, 10}, 0x000001);
  s.window.content_zoom = 1.5f;
  EXPECT_EQ(s.paint("paint-zoom"), (Lines{"transform s1.500 (0.000,0.000)", fill(0, 0, 10, 10, "000001"),
                                          "transform s1.000 (0.000,0.000)"}));
  // With an embedding origin set, the zoom of 1.5 must be left out, and the origin itself must not
  // move the recorded fill.
  s.window.embedding_origin = std::pair{5.0f, 5.0f};
  EXPECT_EQ(s.paint("paint-zoom-embedded"), (Lines{fill(0, 0, 10, 10, "000001")}));
}

}  // namespace paint_tree_test
}  // namespace velk::kit
