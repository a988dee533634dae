/*
 * Builds a small dock area in a UiTree and checks how a dock layout becomes nodes, sizes, drop
 * targets and focus requests. A test edits the layout model, dock_area_sync turns it into
 * container and divider nodes around the fixture's own nodes, and layout_tree then computes the
 * rectangles that the assertions read. Panel nodes survive a rebuild, while the nodes listed in
 * area.created are replaced.
 */
#include "kit/ui/dock/area.h"

#include <gtest/gtest.h>

#include "kit/core/tests/ui_test_widgets.h"
#include "kit/core/ui_layout.h"
#include "kit/core/ui_tree.h"
#include "kit/core/ui_update.h"
#include "kit/ui/tests/support.h"
#include "kit/ui/widgets/frames.h"

namespace velk::kit {
namespace dock_area_test {

// A focusable stand-in for the console's widgets.
class Focusable final : public WidgetOf<Focusable> {
 public:
  bool interactive() const override { return true; }
};

struct AreaFixture {
  UiWindow window;
  std::shared_ptr<test::FakeHost> host = std::make_shared<test::FakeHost>();
  test::TableMeasure measure;
  DockArea area;
  NodeId field;

  explicit AreaFixture(Size size) {
    window.host = host;
    UiTree& tree = window.tree;
    // The root has no parent to size it, so its rectangle is written directly. The same size goes
    // to area.size below, and the two must agree for drop points and laid-out rectangles to match.
    node_at(tree, tree.root).rect = {0, 0, size.width, size.height};
    node_at(tree, tree.root).layout = ContainerLayout{.align_items = Align::Stretch};
    area.area = add_empty_child(tree, tree.root);
    node_at(tree, area.area).style = NodeStyle{.width = {SizeKind::Fill, 1}, .height = {SizeKind::Fill, 1}};
    node_at(tree, area.area).layout = ContainerLayout{.align_items = Align::Stretch};
    area.central = add_empty_child(tree, area.area);
    const NodeId console = add_empty_child(tree, area.area);
    node_at(tree, console).layout = ContainerLayout{.align_items = Align::Stretch};
    field = add_widget_with_rect(tree, console, Rect{}, Focusable{});
    area.preview = add_empty_child(tree, area.area);
    node_at(tree, area.preview).style = NodeStyle{.width = {SizeKind::Fixed, 0}, .height = {SizeKind::Fixed, 0}};
    area.panels.push_back(DockPanel{.id = "console", .title = "Console", .min_size = 140, .default_size = 280,
                                    .flags = {1, 1, 1}, .allowed_sides = 2, .node = console, .content = field});
    area.size = size;
  }
  NodeId console() const { return area.panels[0].node; }
  // Sync must come first, because it creates the nodes and sets the styles that layout_tree works
  // from. After a change to the layout model, rect_of is out of date until both have run.
  void sync_and_lay_out() {
    dock_area_sync(area, window);
    layout_tree(window.tree, measure);
  }
  Rect rect_of(NodeId id) { return node_layer_rect(window.tree, id); }
};

TEST(DockArea, TheCentralAreaAlone) {
  AreaFixture f({1000, 800});
  f.sync_and_lay_out();
  const UiNode& area = node_at(f.window.tree, f.area.area);
  // The panels first (hidden), the central node placed by the tree walk, the preview on top.
  EXPECT_EQ(area.children, (std::vector<NodeId>{f.console(), f.area.central, f.area.preview}));
  EXPECT_TRUE(f.area.created.empty());
  EXPECT_FALSE(node_at(f.window.tree, f.console()).shown);
  EXPECT_EQ(node_at(f.window.tree, f.area.central).style->width, (SizeSpec{SizeKind::Fill, 1}));
}

TEST(DockArea, AConsoleBelowTheCentralArea) {
  struct Case {
    float height;
    float central;
    float console;
  } cases[] = {{800, 519, 280}, {300, 120, 179}};
  for (const Case& c : cases) {
    AreaFixture f({1000, c.height});
    dock_insert_panel(f.area.layout, "console", DockSide::Bottom, 280);
    f.sync_and_lay_out();
    ASSERT_EQ(f.area.created.size(), 2u);  // the container and one divider
    const NodeId container = f.area.created[0];
    const NodeId divider = f.area.created[1];
    EXPECT_EQ(node_at(f.window.tree, container).children, (std::vector<NodeId>{f.area.central, divider, f.console()}));
    const SizeSpec console_height = node_at(f.window.tree, f.console()).style->height;
    EXPECT_EQ(console_height.kind, SizeKind::Fixed);
    EXPECT_NEAR(console_height.value, c.console, 1e-3);
    const NodeStyle& d = *node_at(f.window.tree, divider).style;
    // A 7 high divider with margins of -3 above and below takes 7 - 6 = 1 in the layout. It
    // overlaps its neighbours by 3 on each side, which is why it is also raised.
    EXPECT_EQ(d.height, (SizeSpec{SizeKind::Fixed, 7}));
    EXPECT_EQ(d.margin, (std::array<float, 4>{0, -3, 0, -3}));
    EXPECT_TRUE(node_at(f.window.tree, divider).raised);
    EXPECT_NEAR(f.rect_of(f.area.central).height, c.central, 1e-3) << c.height;
    EXPECT_NEAR(f.rect_of(f.console()).height, c.console, 1e-3) << c.height;
    EXPECT_NEAR(f.rect_of(f.console()).y, c.central + 1, 1e-3) << c.height;
    EXPECT_TRUE(node_at(f.window.tree, f.console()).shown);
    // The preview stays the area's last child.
    EXPECT_EQ(node_at(f.window.tree, f.area.area).children.back(), f.area.preview);
  }
}

TEST(DockArea, RebuildingKeepsThePanelNodes) {
  AreaFixture f({1000, 800});
  dock_insert_panel(f.area.layout, "console", DockSide::Bottom, 280);
  f.sync_and_lay_out();
  const std::vector<NodeId> old = f.area.created;
  // Child 1 of the root column is the console's group. Changing its size makes the next sync
  // rebuild, which ends the old container and divider but reuses the console node and its field.
  f.area.layout.tree.children[1].size = 200;
  f.sync_and_lay_out();
  for (NodeId id : old) EXPECT_FALSE(node_live(f.window.tree, id));
  EXPECT_TRUE(node_live(f.window.tree, f.console()));
  EXPECT_TRUE(node_live(f.window.tree, f.field));
  EXPECT_NEAR(f.rect_of(f.console()).height, 200, 1e-3);
}

TEST(DockArea, DropTargets) {
  AreaFixture f({1000, 800});
  f.sync_and_lay_out();
  // 780 lies in the bottom band of the 800 high area. An empty target means the edge of the whole
  // area, and the preview is as high as the console's default size, so its top is 800 - 280 = 520.
  const auto bottom = dock_drop_target(f.area, f.window, "console", std::pair{500.0f, 780.0f});
  ASSERT_TRUE(bottom);
  EXPECT_EQ(bottom->target, std::nullopt);
  EXPECT_EQ(bottom->side, DockSide::Bottom);
  EXPECT_EQ(bottom->extent, 800);
  EXPECT_EQ(bottom->preview, (Rect{0, 520, 1000, 280}));
  EXPECT_TRUE(node_at(f.window.tree, f.area.preview).shown);
  // The top side is not allowed and the central area is no group.
  EXPECT_EQ(dock_drop_target(f.area, f.window, "console", std::pair{500.0f, 10.0f}), std::nullopt);
  EXPECT_FALSE(node_at(f.window.tree, f.area.preview).shown);
  EXPECT_EQ(dock_drop_target(f.area, f.window, "console", std::nullopt), std::nullopt);
  EXPECT_EQ(dock_drop_target(f.area, f.window, "info", std::pair{500.0f, 780.0f}), std::nullopt);
  // The far edge is exclusive: y = 800 is already outside an area 800 high.
  EXPECT_EQ(dock_drop_target(f.area, f.window, "console", std::pair{500.0f, 800.0f}), std::nullopt);

  // Already docked alone at the bottom: nothing would change.
  dock_panel_beside(f.area.layout, "console", *bottom, 280);
  f.sync_and_lay_out();
  EXPECT_EQ(dock_drop_target(f.area, f.window, "console", std::pair{500.0f, 790.0f}), std::nullopt);
  EXPECT_FALSE(node_at(f.window.tree, f.area.preview).shown);
}

TEST(DockArea, HidingTheFocusedConsoleDropsTheFocus) {
  AreaFixture f({1000, 800});
  dock_insert_panel(f.area.layout, "console", DockSide::Bottom, 280);
  f.sync_and_lay_out();
  f.window.tree.focused = f.field;
  dock_hide_console(f.area.layout);
  f.sync_and_lay_out();
  ASSERT_TRUE(f.window.focus_request);
  // A request with an empty node asks for the focus to be cleared, which differs from having no
  // request at all. The focus itself changes later, in update_ui_window.
  EXPECT_EQ(f.window.focus_request->node, std::nullopt);
  update_ui_window(f.window);
  EXPECT_EQ(f.window.tree.focused, std::nullopt);

  // Focus elsewhere is left alone.
  AreaFixture g({1000, 800});
  dock_insert_panel(g.area.layout, "console", DockSide::Bottom, 280);
  g.sync_and_lay_out();
  g.window.tree.focused = g.field;
  // The resize changes the layout, yet the console stays docked, so its field keeps the focus and
  // no request is made.
  g.area.layout.tree.children[1].size = 100;
  g.sync_and_lay_out();
  EXPECT_FALSE(g.window.focus_request);
}

}  // namespace dock_area_test
}  // namespace velk::kit
