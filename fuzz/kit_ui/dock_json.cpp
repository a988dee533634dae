// Any JSONC text restored as a dock layout: the layout lays out with finite
// rectangles in areas of several sizes, the dock area rebuilt from it gives
// every node of the tree a finite rectangle, and saving it reads back the same.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kit/core/ui_layout.h"
#include "kit/core/ui_tree.h"
#include "kit/ui/dock/area.h"
#include "kit/ui/dock/dock_json.h"

namespace {

using namespace velk::kit;

bool finite(const Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

void check_layout(const DockNode& tree, Rect area) {
  DockPlacement placement;
  layout_dock(tree, area, {}, placement);
  for (const auto& g : placement.groups) if (!finite(g.rect)) std::abort();
  for (const auto& n : placement.nodes) if (!finite(n.rect)) std::abort();
  for (const auto& s : placement.splitters) if (!finite(s.rect)) std::abort();
  if (!finite(placement.central)) std::abort();
}

// Stands in for a font engine, so results depend only on the input. Each byte is 7 wide, so "info"
// measures 28, and any text counts as one line.
class FixedMeasure final : public TextMeasure {
 public:
  float text_width(std::string_view text, FontSpec) override { return 7.0f * static_cast<float>(text.size()); }
  uint64_t line_count(std::string_view, FontSpec, float) override { return 1; }
  LineMetrics line_metrics(FontSpec font) override { return {font.size * 1.25f, font.size}; }
  std::string fit_lines(std::string_view text, FontSpec, float, uint64_t) override { return std::string(text); }
  float baseline_nudge() override { return 0; }
};

// Builds by hand the nodes a dock area works on, gives the area the restored layout, then runs
// sync, layout and a second sync in that order.
void check_area(const DockLayout& layout, Size size) {
  UiWindow window;
  UiTree& tree = window.tree;
  node_at(tree, tree.root).rect = {0, 0, size.width, size.height};
  node_at(tree, tree.root).layout = ContainerLayout{.align_items = Align::Stretch};
  DockArea area;
  area.layout = layout;
  area.area = add_empty_child(tree, tree.root);
  node_at(tree, area.area).style = NodeStyle{.width = {SizeKind::Fill, 1}, .height = {SizeKind::Fill, 1}};
  node_at(tree, area.area).layout = ContainerLayout{.align_items = Align::Stretch};
  area.central = add_empty_child(tree, area.area);
  for (const char* id : {"console", "info"}) {
    const NodeId node = add_empty_child(tree, area.area);
    area.panels.push_back(DockPanel{.id = id, .default_size = 280, .allowed_sides = 2, .node = node, .content = node});
  }
  area.preview = add_empty_child(tree, area.area);
  area.size = size;
  // Must come before layout_tree, so that the rectangles checked below belong to the tree as the
  // sync left it.
  dock_area_sync(area, window);
  FixedMeasure measure;
  layout_tree(tree, measure);
  // Goes through the arena's slots rather than from parent to child; a slot may hold no node,
  // hence the null test.
  for (size_t i = 0; i < tree.arena.size(); ++i) {
    if (tree.arena[i].node && !finite(tree.arena[i].node->rect)) std::abort();
  }
  // Syncs again over a tree that already has rectangles. Nothing is compared afterwards; the call
  // only has to return.
  dock_area_sync(area, window);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto doc = jsonc_parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!doc.ok() || !doc.value().root) return 0;
  const JsonValue value = clone_json_value(*doc.value().root);
  const auto known = [](std::string_view id) { return id == "console" || id == "info"; };
  const DockLayout layout = restore_dock_layout(value, known);
  if (!dock_central_path(layout.tree)) std::abort();
  for (const DockPlace& place : layout.places) {
    // Negated as a whole so that NaN aborts too: NaN >= 0 is false, while a plain `place.size < 0`
    // would let it through.
    if (!(place.size >= 0 && place.size <= kDockMaxReadSize)) std::abort();
  }
  check_layout(layout.tree, {0, 0, 1000, 800});
  check_layout(layout.tree, {0, 0, 1000, 300});
  // An area of no size, where a share taken of the total could divide by zero.
  check_layout(layout.tree, {0, 0, 0, 0});
  check_area(layout, {1000, 800});
  check_area(layout, {1000, 300});
  // Compares layouts, not JSON text: whatever the first restore dropped or corrected is no
  // failure, as long as saving its result and restoring that gives an equal layout.
  if (restore_dock_layout(save_dock_layout(layout), known) != layout) std::abort();
  return 0;
}
