// The palette window's tree: a search row (magnifier, query input, "Esc"
// key cap), a rule, the scrolling list, a rule and a footer of key hints,
// all inside the panel that turns navigation keys into messages. The
// platform window reaches it only through `PaletteWindowHost`. UI thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/ui/palette/palette.h"

namespace velk::kit {

struct PaletteKeyHint {
  std::vector<std::string> keys;  // each drawn as one key cap
  std::string label;
};

struct PaletteSpec {
  std::string placeholder;
  std::string initial_query;
  std::string empty_text;  // when the provider gives no empty text of its own
  std::vector<PaletteKeyHint> hints;
  std::string footer;
};

// The magnifier before the query input, in the accent colour.
class PaletteSearchGlyph final : public WidgetOf<PaletteSearchGlyph> {
 public:
  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
};

// Builds the palette in `window`'s bare tree, registers its reactions, asks
// for the query input's focus and sizes the list and the window for the
// initial query. `window` stays where it is while the palette lives (the
// session points at it).
std::shared_ptr<PaletteSession> build_palette(UiWindow& window, const PaletteSpec& spec,
                                              std::shared_ptr<PaletteProvider> provider,
                                              std::shared_ptr<PaletteWindowHost> host);

}  // namespace velk::kit
