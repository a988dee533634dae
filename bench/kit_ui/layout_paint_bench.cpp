// Layout and paint of a scrolling list of 10,000 nodes (rows of a caption,
// a value and two icons): a pass with nothing changed and a pass after one
// leaf changed, each against the full pass of the same tree (every container
// placed and measured again, every visual bound recomputed).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/common/compare.h"
#include "kit/core/tests/ui_test_widgets.h"
#include "kit/core/ui_layout.h"
#include "kit/ui/display_list.h"
#include "kit/ui/paint_tree.h"

namespace {

using namespace velk::kit;

// A cheap widget, so that the passes mostly time the tree: it has a fixed height of 18 and paints
// a single fill.
class Leaf final : public WidgetOf<Leaf> {
 public:
  explicit Leaf(float width) : width_(width) {}
  // A width given by the layout wins over the leaf's own, which answers only when none is given.
  Size measure(bool has_width, float width, TextMeasure&) override { return {has_width ? width : width_, 18}; }
  void paint(DrawContext& c, const Rect& r, const PaintState&) override { draw_fill(c, r, 2, 0x202020, 1); }

 private:
  float width_;
};

// A row node and its four leaves: 2000 rows make 10,000 nodes and 200 rows 1,000, plus the root
// and the list.
int rows() { return velk::bench::smoke() ? 200 : 2000; }  // five nodes a row

struct List {
  UiWindow window;
  velk::kit::test::NoText text;
  // Second leaf of the middle row, the one the one-leaf benchmarks mark as changed; set while the
  // list is built.
  NodeId some_leaf;

  List() {
    UiTree& tree = window.tree;
    node_at(tree, tree.root).layout = ContainerLayout{.align_items = Align::Stretch, .direction = Direction::Column};
    set_node_rect(tree, tree.root, Rect{0, 0, 480, 640});
    const NodeId list = add_empty_child(tree, tree.root);
    node_at(tree, list).style = NodeStyle{.width = {SizeKind::Fill, 1}, .height = {SizeKind::Fill, 1}};
    // The rows are far taller than the 640 of the root, hence the scrolling: 2000 * 18, 1999 gaps
    // of 2 and 16 of padding come to 40,014.
    node_at(tree, list).layout = ContainerLayout{.padding = {8, 8, 8, 8}, .gap = 2, .direction = Direction::Column,
                                                 .scroll = true};
    for (int r = 0; r < rows(); ++r) {
      const NodeId row = add_empty_child(tree, list);
      node_at(tree, row).style = NodeStyle{.width = {SizeKind::Fill, 1}, .height = {SizeKind::Fit, 0}};
      node_at(tree, row).layout = ContainerLayout{.gap = 6, .align_items = Align::Center, .direction = Direction::Row};
      const float widths[] = {float(60 + r % 90), 40, 16, 16};
      for (int k = 0; k < 4; ++k) {
        const NodeId leaf = add_child_node(tree, row, std::make_unique<Leaf>(widths[k]));
        // The first leaf takes the space the others leave. With a row 464 wide, less 72 for the
        // other leaves and three gaps of 6, that is 374.
        node_at(tree, leaf).style = NodeStyle{.width = {k == 0 ? SizeKind::Fill : SizeKind::Fit, 1}};
        if (r == rows() / 2 && k == 1) some_leaf = leaf;
      }
    }
    // Lays out once here, so the benchmarks for unchanged and one-leaf passes start from a
    // finished layout.
    layout_ui_window(window, text);
  }

  // Drops what earlier passes stored in each node, so that the layout has nothing to reuse.
  void layout_full() {
    for (UiTree::Slot& slot : window.tree.arena) {
      // The arena can hold slots without a node, which have nothing to reset.
      if (!slot.node) continue;
      slot.node->layout_stamp.reset();
      slot.node->measure_cache.entries.clear();
    }
    window.tree.needs_layout = 1;
    layout_ui_window(window, text);
  }
  void paint() {
    // Declared before the context, and so destroyed after it, because the context's painter is
    // given this list. A fresh list for each paint keeps commands from piling up.
    DisplayList commands;
    DrawContext context = new_draw_context(std::make_unique<DisplayListPainter>(commands, 1), text);
    paint_tree(window, context);
    benchmark::DoNotOptimize(commands.commands().size());
  }
};

// Built on first use and then shared by all benchmarks, so each one has to set the flags it
// depends on itself.
List& list() {
  static List instance;
  return instance;
}

void layout_full(benchmark::State& state) {
  for (auto _ : state) list().layout_full();
}
void layout_unchanged(benchmark::State& state) {
  for (auto _ : state) {
    // Asks for a pass but leaves stamps and measured sizes in place; clearing them is what
    // layout_full does in addition.
    list().window.tree.needs_layout = 1;
    layout_ui_window(list().window, list().text);
  }
}
void layout_one_leaf(benchmark::State& state) {
  for (auto _ : state) {
    // Marked again in every pass, since the layout that follows deals with the mark. The leaf
    // keeps its size, so the resulting layout stays the same.
    mark_node_dirty(list().window.tree, list().some_leaf);
    layout_ui_window(list().window, list().text);
  }
}
void paint_full(benchmark::State& state) {
  for (auto _ : state) {
    // Set before each paint, so that every pass recomputes the bounds instead of just the first.
    list().window.tree.bounds_stale = 1;
    list().paint();
  }
}
void paint_unchanged(benchmark::State& state) {
  for (auto _ : state) list().paint();
}
void paint_one_leaf(benchmark::State& state) {
  for (auto _ : state) {
    mark_node_dirty(list().window.tree, list().some_leaf);
    // The layout has to come between the mark and the paint, so this figure includes the work of
    // layout_one_leaf.
    layout_ui_window(list().window, list().text);
    list().paint();
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Gives all six the same unit and wall-clock timing, so that the ratios compare like with like.
  auto add = [](const char* name, void (*fn)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMicrosecond)->UseRealTime();
  };
  add("layout/full", layout_full);
  add("layout/unchanged", layout_unchanged);
  add("layout/one_leaf", layout_one_leaf);
  add("paint/full", paint_full);
  add("paint/unchanged", paint_unchanged);
  add("paint/one_leaf", paint_one_leaf);
  // Each incremental pass over the full pass it saves.
  return velk::bench::run_compared(argc, argv,
                                   {{"layout/unchanged", "layout/full"},
                                    {"layout/one_leaf", "layout/full"},
                                    {"paint/unchanged", "paint/full"},
                                    {"paint/one_leaf", "paint/full"}});
}
