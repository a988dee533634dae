// Random sequences of dock operations on one layout: every operation keeps
// the tree tidy (no empty group, no split inside a split of its axis, no
// split of one child), keeps the central area, lists a panel in one group
// at most and remembers at most one place and one window per panel.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "kit/ui/dock/dock.h"

namespace {

using namespace velk::kit;

const char* const kPanels[] = {"console", "info", "pages", "log"};

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool more() const { return at < size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
  float number() {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits = bits << 8 | byte();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
};

void check_tidy(const DockNode& node, bool root) {
  if (node.kind != DockNodeKind::Split) return;
  if (!root && node.children.size() < 2) std::abort();
  for (const DockNode& child : node.children) {
    if (child.kind == DockNodeKind::Group && child.panels.empty()) std::abort();
    if (child.kind == DockNodeKind::Split && child.axis == node.axis) std::abort();
    check_tidy(child, false);
  }
}

template <class List, class Key>
void check_unique(const List& list, Key key) {
  std::set<std::string> seen;
  for (const auto& item : list) {
    if (!seen.insert(std::string(key(item))).second) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  DockLayout layout;
  int steps = 0;
  while (in.more() && steps++ < 64) {
    const uint8_t op = in.byte();
    const char* panel = kPanels[in.byte() % 4];
    const auto side = static_cast<DockSide>(in.byte() % 4);
    switch (op % 6) {
      case 0: dock_insert_panel(layout, panel, side, in.number()); break;
      case 1: dock_remove_panel(layout, panel); break;
      case 2: {
        DockDropTarget target{.extent = in.number(), .side = side};
        if (in.byte() & 1) target.target = kPanels[in.byte() % 4];
        dock_panel_beside(layout, panel, target, in.number());
        break;
      }
      case 3: dock_hide_console(layout); break;
      case 4: dock_float_console(layout, std::array<int32_t, 4>{in.byte(), in.byte(), in.byte(), in.byte()}); break;
      case 5: dock_forget_panel(layout, panel); break;
    }
    // The root may keep one child only while it is the last thing left.
    check_tidy(layout.tree, true);
    if (!dock_central_path(layout.tree)) std::abort();
    check_unique(dock_panel_names(layout.tree), [](const std::string& s) -> const std::string& { return s; });
    check_unique(layout.places, [](const DockPlace& p) -> const std::string& { return p.panel; });
    check_unique(layout.windows, [](const DockWindowRect& w) -> const std::string& { return w.panel; });
    DockPlacement placement;
    layout_dock(layout.tree, {0, 0, 800, 600}, {}, placement);
    if (placement.groups.size() != dock_panel_path(layout.tree, "console").size() +
                                        dock_panel_path(layout.tree, "info").size() +
                                        dock_panel_path(layout.tree, "pages").size() +
                                        dock_panel_path(layout.tree, "log").size())
      std::abort();
  }
  return 0;
}
