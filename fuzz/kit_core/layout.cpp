// Random style trees laid out, then laid out again with every rectangle
// moved behind the tree's back: nothing is measured or placed again. A pass
// with every stamp cleared then gives the placed children their first
// rectangles back (layout is a fixed point).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "fuzz/kit_core/fuzz_input.h"
#include "kit/core/tests/ui_test_widgets.h"
#include "kit/core/ui_layout.h"

namespace {

using namespace velk::kit;

constexpr size_t kMaxNodes = 40;
constexpr int kMaxDepth = 8;

using velk::fuzz::check;
using velk::fuzz::Input;

// Lengths a style may hold, the awkward ones included.
float length(Input& in) {
  static constexpr float kValues[] = {0,    1,     2.5f, 5,    10,     12.3f, 20,   33.3f,
                                      50,   64,    100,  180,  250.5f, 400,   -10,  0.01f,
                                      1e6f, -1e6f, std::numeric_limits<float>::quiet_NaN(),
                                      std::numeric_limits<float>::infinity()};
  return kValues[in.byte() % std::size(kValues)];
}

SizeSpec size_spec(Input& in) {
  const uint8_t kind = in.byte() % 3;
  return SizeSpec{static_cast<SizeKind>(kind), kind == 2 ? float(in.byte() % 4) : length(in)};
}

NodeStyle style(Input& in) {
  NodeStyle s;
  s.width = size_spec(in);
  s.height = size_spec(in);
  const uint8_t bounds = in.byte();
  if (bounds & 1) s.min_size = {length(in), length(in)};
  if (bounds & 2) s.max_size = {length(in), length(in)};
  if (bounds & 4) s.margin = {length(in), length(in), length(in), length(in)};
  s.collapsible = bounds & 8;
  s.collapse_rank = in.byte() % 4;
  const uint8_t align = in.byte() % 5;
  s.align_self = align == 4 ? kAlignUnset : align;
  return s;
}

ContainerLayout container(Input& in) {
  ContainerLayout l;
  const uint8_t flags = in.byte();
  l.direction = static_cast<Direction>(flags % 3);
  l.wrap = flags & 4;
  l.scroll = flags & 8;
  l.align_items = static_cast<Align>((flags >> 4) & 3);
  l.justify = static_cast<Align>((flags >> 6) & 3);
  if (in.byte() & 1) l.padding = {length(in), length(in), length(in), length(in)};
  l.gap = length(in);
  l.line_gap = length(in);
  return l;
}

// Equal values (0 and -0 alike), or both NaN.
bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

std::vector<Rect> rectangles(const UiTree& tree) {
  std::vector<Rect> out;
  for (const UiTree::Slot& slot : tree.arena) out.push_back(slot.node ? slot.node->rect : Rect{});
  return out;
}

void check_same(const std::vector<Rect>& a, const std::vector<Rect>& b) {
  check(a.size() == b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    check(same(a[i].x, b[i].x) && same(a[i].y, b[i].y) && same(a[i].width, b[i].width) &&
          same(a[i].height, b[i].height));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  UiWindow window;
  UiTree& tree = window.tree;
  test::NoText text;
  int calls = 0;
  static constexpr float kScales[] = {1, 1.25f, 1.5f, 2, 0.75f, 0, -1, 3};
  window.ui_scale = kScales[in.byte() % std::size(kScales)];
  node_at(tree, tree.root).layout = container(in);
  set_node_rect(tree, tree.root, Rect{0, 0, length(in), length(in)});

  std::vector<std::pair<NodeId, int>> nodes{{tree.root, 0}};
  while (in.more() && nodes.size() < kMaxNodes) {
    const auto [parent, depth] = nodes[in.byte() % nodes.size()];
    if (depth >= kMaxDepth) continue;
    const uint8_t flags = in.byte();
    const Size preferred{length(in), length(in)};
    const float area = flags & 1 ? length(in) : 0;
    const NodeId id = add_child_node(tree, parent, std::make_unique<test::Box>(preferred, &calls, area));
    if (flags & 2) node_at(tree, id).layout = container(in);
    if (flags & 4) {
      node_at(tree, id).style = style(in);
    } else {
      set_node_rect(tree, id, Rect{length(in), length(in), length(in), length(in)});
    }
    if (flags & 8) node_at(tree, id).insets = {length(in), 0, length(in), 0};
    if (flags & 16) set_node_visible(tree, id, false);
    if (flags & 32) open_layer(tree, id, Rect{length(in), length(in), length(in), length(in)}, std::nullopt);
    nodes.push_back({id, depth + 1});
  }

  layout_ui_window(window, text);
  const std::vector<Rect> first = rectangles(tree);

  // Every rectangle moved behind the tree's back: a pass that finds nothing
  // changed must leave them there and measure nothing.
  for (UiTree::Slot& slot : tree.arena) {
    if (slot.node && slot.node->parent) slot.node->rect.x += 1000;
  }
  const std::vector<Rect> moved = rectangles(tree);
  tree.needs_layout = 1;
  tree.needs_paint = 0;
  const int measured = calls;
  layout_ui_window(window, text);
  check_same(moved, rectangles(tree));
  check(calls == measured && tree.needs_paint == 0);

  // With every stamp cleared the placed children get their first rectangles
  // back; the others (no style, hidden, concealed, layer roots) keep theirs.
  for (UiTree::Slot& slot : tree.arena) {
    if (slot.node) slot.node->layout_stamp.reset();
  }
  tree.needs_layout = 1;
  layout_ui_window(window, text);
  const std::vector<Rect> again = rectangles(tree);
  for (uint32_t i = 0; i < tree.arena.size(); ++i) {
    const std::optional<UiNode>& node = tree.arena[i].node;
    if (!node || !node->parent) continue;
    const NodeId id{i, tree.arena[i].generation};
    const bool placed = node_at(tree, *node->parent).layout && node->style && node->shown && !node->concealed &&
                        !is_layer_root(tree, id);
    check_same({placed ? first[i] : moved[i]}, {again[i]});
  }
  return 0;
}
