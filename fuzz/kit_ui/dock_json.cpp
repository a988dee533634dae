// Any JSONC text restored as a dock layout: the layout lays out with finite
// rectangles in areas of several sizes, and saving it reads back the same.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto doc = jsonc_parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!doc.ok() || !doc.value().root) return 0;
  const JsonValue value = clone_json_value(*doc.value().root);
  const auto known = [](std::string_view id) { return id == "console" || id == "info"; };
  const DockLayout layout = restore_dock_layout(value, known);
  if (!dock_central_path(layout.tree)) std::abort();
  for (const DockPlace& place : layout.places) {
    if (!(place.size >= 0 && place.size <= kDockMaxReadSize)) std::abort();
  }
  check_layout(layout.tree, {0, 0, 1000, 800});
  check_layout(layout.tree, {0, 0, 1000, 300});
  check_layout(layout.tree, {0, 0, 0, 0});
  if (restore_dock_layout(save_dock_layout(layout), known) != layout) std::abort();
  return 0;
}
