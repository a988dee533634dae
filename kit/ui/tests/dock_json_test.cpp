/*
 * Checks the step between a DockLayout and its JSON value in both directions. Text goes through
 * parse into an owned JsonValue, then into a reader for a node, a place, a window or a whole
 * layout, each given a predicate that decides which panel ids are kept. An unusable version or
 * tree discards the whole layout, while a bad entry in a list is skipped and the rest kept. Sizes,
 * indices and window coordinates are clamped to ranges the dock code can work with.
 */
#include "kit/ui/dock/dock_json.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velk::kit {
namespace dock_json_test {

bool console_only(std::string_view id) { return id == kConsolePanel; }

// Returns a clone because the parsed document is local and its root would go away with it.
JsonValue parse(std::string_view text) {
  auto doc = jsonc_parse(text);
  EXPECT_TRUE(doc.ok()) << text;
  return clone_json_value(*doc.value().root);
}

std::optional<DockNode> node_of(std::string_view text) { return dock_node_from_json(parse(text), console_only); }

DockLayout restore(std::string_view text) { return restore_dock_layout(parse(text), console_only); }

const DockLayout kNewLayout{};

TEST(DockJson, ALayoutRoundTripsThroughItsValue) {
  DockLayout layout;
  dock_insert_panel(layout, "console", DockSide::Bottom, 280);
  layout.places.push_back({"console", DockSide::Right, 310.5f});
  layout.windows.push_back({"console", {10, -5, 800, 600}});
  layout.hidden.push_back("console");
  // floating is left empty here because restoring drops a floating panel that is also docked in
  // the tree, and the round trip would then not come out equal.
  layout.standalone.push_back("console");
  const JsonValue saved = save_dock_layout(layout);

  const JsonObject& object = *saved.as_object();
  const char* keys[] = {"version", "tree", "places", "windows", "floating", "hidden", "standalone"};
  ASSERT_EQ(object.size(), 7u);
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(object[i].key, keys[i]);
  EXPECT_TRUE(json_values_equal(
      *jsonc_object_get(saved, "tree"),
      parse(R"({"axis": "column", "children": [{"size": 0, "node": {"central": true}},
                {"size": 280, "node": {"panels": ["console"], "shown": 0}}]})")));

  EXPECT_EQ(restore_dock_layout(saved, console_only), layout);
}

TEST(DockJson, AnUnusableVersionOrTreeGivesTheNewLayout) {
  // Another version, a version given as text, a tree without a central node, no tree, and a value
  // that is no object. The hidden lists in two of them must be lost too, since the result has to
  // equal a new layout.
  const char* cases[] = {
      R"({"version": 2, "tree": {"central": true}, "hidden": ["console"]})",
      R"({"version": "1", "tree": {"central": true}})",
      R"({"version": 1, "tree": {"panels": ["console"], "shown": 0}, "hidden": ["console"]})",
      R"({"version": 1})",
      R"([1])",
  };
  for (const char* text : cases) EXPECT_EQ(restore(text), kNewLayout) << text;
}

TEST(DockJson, NodeShapes) {
  EXPECT_EQ(node_of(R"({"central": false, "panels": ["console"]})"), DockNode::group({"console"}));
  EXPECT_EQ(node_of(R"({"central": "yes"})"), std::nullopt);
  // The panels key settles the kind before axis counts, so a panels value of the wrong type gives
  // nothing even though the rest would make a valid split.
  EXPECT_EQ(node_of(R"({"panels": "console", "axis": "row", "children": []})"), std::nullopt);
  EXPECT_EQ(node_of(R"({"axis": "Row", "children": []})"), std::nullopt);
  EXPECT_EQ(node_of(R"({"axis": "row"})"), std::nullopt);
  // With a repeated key the last one counts.
  EXPECT_EQ(node_of(R"({"axis": "row", "axis": "column", "children": []})"), DockNode::split(DockAxis::Column, {}));
  // One child has no size and the other no node; both are dropped and the split itself stays, with
  // no children.
  EXPECT_EQ(node_of(R"({"axis": "row", "children": [{"node": {"central": true}}, {"size": 3}]})"),
            DockNode::split(DockAxis::Row, {}));
  EXPECT_EQ(node_of(R"({"panels": ["info", 3, "console"]})"), DockNode::group({"console"}));
  EXPECT_EQ(node_of(R"({"panels": ["info"], "shown": 4})"), DockNode::group({}));
}

// shown is an index into the kept panels: 7 with one panel becomes 0, -1 becomes 0, 1.9 is cut to
// 1, 1e30 stops at the last index of two panels, and a string counts as 0.
TEST(DockJson, ShownIsClampedToTheKeptPanels) {
  const auto accept_all = [](std::string_view) { return true; };
  struct Case {
    const char* text;
    uint64_t shown;
  } cases[] = {
      {R"({"panels": ["console"], "shown": 7})", 0},
      {R"({"panels": ["console"], "shown": -1})", 0},
      {R"({"panels": ["console", "info"], "shown": 1.9})", 1},
      {R"({"panels": ["console", "info"], "shown": 1e30})", 1},
      {R"({"panels": ["console", "info"], "shown": "1"})", 0},
  };
  for (const Case& c : cases) {
    const auto node = dock_node_from_json(parse(c.text), accept_all);
    ASSERT_TRUE(node) << c.text;
    EXPECT_EQ(node->shown, c.shown) << c.text;
  }
}

// Fractions are cut toward zero, so -5.2 gives -5 and not -6, and values past the 32-bit range
// stop at its ends. An array without exactly four entries, or with a non-number in it, rejects the
// whole window.
TEST(DockJson, WindowRectanglesBecomeSigned32BitIntegers) {
  struct Case {
    const char* rect;
    std::optional<std::array<int32_t, 4>> want;
  } cases[] = {
      {"[10.7, -5.2, 800, 600]", std::array<int32_t, 4>{10, -5, 800, 600}},
      {"[1e12, 0, 0, 0]", std::array<int32_t, 4>{2147483647, 0, 0, 0}},
      {"[-1e12, 0, 0, -2147483648.5]", std::array<int32_t, 4>{-2147483647 - 1, 0, 0, -2147483647 - 1}},
      {"[1, 2, 3]", std::nullopt},
      {"[1, 2, 3, 4, 5]", std::nullopt},
      {"[1, 2, \"3\", 4]", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string text = std::string(R"({"panel": "console", "rect": )") + c.rect + "}";
    const auto window = parse_dock_panel(parse(text), console_only);
    EXPECT_EQ(window ? std::optional(window->rect) : std::nullopt, c.want) << c.rect;
  }
  EXPECT_EQ(parse_dock_panel(parse(R"({"panel": "info", "rect": [0, 0, 1, 1]})"), console_only), std::nullopt);
}

// Side words are matched exactly, so "Left" fails where "left" is accepted. A place lacking its
// panel or size is rejected rather than filled with a default.
TEST(DockJson, PlacesNeedAKnownPanelAnEdgeWordAndANumber) {
  EXPECT_EQ(parse_dock_place(parse(R"({"panel": "console", "side": "left", "size": 200})"), console_only),
            (DockPlace{"console", DockSide::Left, 200}));
  const char* rejected[] = {
      R"({"panel": "console", "side": "center", "size": 200})",
      R"({"panel": "console", "side": "Left", "size": 200})",
      R"({"panel": "info", "side": "left", "size": 200})",
      R"({"panel": "console", "side": "left"})",
      R"({"side": "left", "size": 200})",
  };
  for (const char* text : rejected) EXPECT_EQ(parse_dock_place(parse(text), console_only), std::nullopt) << text;
}

// A hand-edited file must not give negative, infinite or NaN lengths.
TEST(DockJson, ReadSizesAreClampedToFiniteLengths) {
  // 1e39 is beyond the largest float, about 3.4e38, so it can't be stored as a finite size as it
  // is. It stops at kDockMaxReadSize in places and in tree children alike, and -500 becomes 0.
  const DockLayout layout = restore(R"({"version": 1,
      "tree": {"axis": "column", "children": [{"size": 0, "node": {"central": true}},
                                              {"size": -500, "node": {"panels": ["console"]}}]},
      "places": [{"panel": "console", "side": "top", "size": 1e39}]})");
  ASSERT_EQ(layout.tree.children.size(), 2u);
  EXPECT_EQ(layout.tree.children[1].size, 0);
  ASSERT_EQ(layout.places.size(), 1u);
  EXPECT_EQ(layout.places[0].size, kDockMaxReadSize);

  const auto big = node_of(R"({"axis": "row", "children": [{"size": 1e39, "node": {"panels": ["console"]}},
                                                            {"size": 0, "node": {"central": true}}]})");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->children[0].size, kDockMaxReadSize);
  DockPlacement placement;
  layout_dock(*big, {0, 0, 1000, 300}, {}, placement);
  for (const DockPathRect& node : placement.nodes) {
    EXPECT_TRUE(std::isfinite(node.rect.width) && node.rect.width >= 0);
  }
}

TEST(DockJson, RestoreKeepsKnownPanelsInTheLists) {
  const DockLayout layout = restore(R"({"version": 1,
      "tree": {"axis": "column", "children": [{"size": 0, "node": {"central": true}},
                                              {"size": 280, "node": {"panels": ["console", "info"]}}]},
      "places": [{"panel": "console", "side": "top", "size": 1}, {"panel": "console", "side": "left", "size": 2}],
      "windows": "none",
      "floating": ["console", 1], "hidden": ["info", "console"], "standalone": ["console", "info"]})");
  EXPECT_EQ(layout.tree, DockNode::split(DockAxis::Column, {DockNode::central(), DockNode::group({"console"}, 280)}));
  // Two places name the console, and the later one, left with size 2, replaces the earlier.
  EXPECT_EQ(layout.places, (std::vector<DockPlace>{{"console", DockSide::Left, 2}}));
  // windows is a string and not an array, which empties that list without spoiling the others.
  EXPECT_TRUE(layout.windows.empty());
  EXPECT_TRUE(layout.floating.empty());  // docked in the tree
  EXPECT_EQ(layout.hidden, std::vector<std::string>{"console"});
  EXPECT_EQ(layout.standalone, std::vector<std::string>{"console"});
}

}  // namespace dock_json_test
}  // namespace velk::kit
