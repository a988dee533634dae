// The command palette as a UI window of its own: a search row, the list of
// the provider's rows and a footer of key hints. The palette's widgets sit
// behind `PaletteWidgets`; the toolkit's thin stand-ins serve until the
// real palette widgets fill it. UI thread.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/win/ui_window_step.h"

namespace velk::kit {

struct PaletteRow {
  enum class Kind : uint8_t { Item, Section };
  Kind kind = Kind::Item;
  std::string label;
  std::string detail;  // shown at the row's end (a shortcut, a path)
};

// The program's content behind the palette.
class PaletteProvider {
 public:
  virtual ~PaletteProvider() = default;
  virtual std::vector<PaletteRow> view(std::string_view query) = 0;
  virtual void run_item(size_t row) = 0;
  // Once, when the palette closes.
  virtual void dismiss() = 0;
  // None: the palette's default empty-list text.
  virtual std::optional<std::string> empty_state_text() = 0;
};

struct PaletteKeyHint {
  std::vector<std::string> keys;
  std::string label;
};

struct PaletteSpec {
  std::string placeholder;
  std::string initial_query;
  std::string empty_text;
  std::vector<PaletteKeyHint> hints;
  std::string footer;
};

// Shared by the window and its list widget.
struct PaletteState {
  std::vector<PaletteRow> rows;
  std::string empty_text;
  std::optional<size_t> selected;  // the first row that can be chosen
};

// The palette's own widgets; each adds its node under `parent`.
class PaletteWidgets {
 public:
  virtual ~PaletteWidgets() = default;
  virtual NodeId add_panel(UiWindow& window, NodeId parent) = 0;
  virtual NodeId add_list(UiWindow& window, NodeId parent, std::shared_ptr<PaletteState> state) = 0;
  virtual NodeId add_key_hint(UiWindow& window, NodeId parent, const PaletteKeyHint& hint) = 0;
  virtual NodeId add_keycap(UiWindow& window, NodeId parent, std::string_view key) = 0;
};
// The stand-ins: a bordered panel, a plain row list, keycaps drawn by the kit.
PaletteWidgets& stand_in_palette_widgets();

// The list area's height for the rows: 40 per item, 30 per section (22 as
// the first row), at most 452, plus 28; 64 without rows.
float palette_list_height(const std::vector<PaletteRow>& rows);
inline constexpr float kPaletteWidth = 640;
inline constexpr float kPaletteChrome = 98;  // search row, two rules, footer

class PaletteWindow final : public UiWindowHandler {
 public:
  PaletteWindow(UiWindow window, std::shared_ptr<DrawCache> cache, HWND hwnd, std::unique_ptr<PaletteProvider> provider,
                std::shared_ptr<PaletteState> state, std::string default_empty_text);

  HWND hwnd;
  std::unique_ptr<PaletteProvider> provider;
  std::shared_ptr<PaletteState> state;
  NodeId list_area;
  NodeId search_box;
  std::string default_empty_text;
  bool closing = false;
};

// Builds the palette's tree for the already created window, places it for
// the initial query and returns the handler to attach.
std::unique_ptr<PaletteWindow> build_ui_window(const PaletteSpec& spec, std::unique_ptr<PaletteProvider> provider,
                                               float ui_scale, HWND hwnd, std::shared_ptr<DrawCache> cache,
                                               PaletteWidgets& widgets = stand_in_palette_widgets());

// Asks the provider for the query's rows and sizes the list and the window.
void position_palette_window(PaletteWindow& palette, std::string_view query);

}  // namespace velk::kit
