// The command palette: the list widget that draws and hit-tests the rows a
// provider gives, the root panel that turns navigation keys into messages,
// and the window's reactions (re-query, resize to the rows, move the
// highlight, run or dismiss exactly once). UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/ui_window.h"
#include "kit/core/widget.h"
#include "kit/ui/widgets/chips.h"

namespace velk::kit {

enum class PaletteRowKind : uint8_t { Item = 0, Command = 1, Header = 2, Inactive = 3, Note = 4 };

struct PaletteChip {
  uint8_t kind = 1;  // 0 key chord, 1 plain text, 2 and above pill
  ChordCaps chord;
  std::string text;
  uint8_t style = 0;  // pill: 1 amber, 0 tag colours
};

struct PaletteRow {
  uint8_t kind = 0;  // a `PaletteRowKind`; 4 and above are notes
  uint64_t item_id = 0;
  std::string title;  // the text of a header or a note
  std::vector<PaletteChip> chips;
  std::optional<std::string> leading;
  uint8_t color_role = 0;  // 0 text, 1 muted, 2 accent, 3 warning, 4 error
  bool dimmed = false;
};

bool palette_row_hoverable(const PaletteRow& row);
float palette_row_height(const std::vector<PaletteRow>& rows, size_t index);

// The program's row source.
class PaletteProvider {
 public:
  virtual ~PaletteProvider() = default;
  virtual std::vector<PaletteRow> rows(const std::string& query) = 0;
  virtual void run(uint64_t item_id) = 0;
  virtual void dismiss() = 0;
  virtual std::optional<std::string> empty_text(const std::string& query) = 0;
};

struct PaletteModel {
  std::vector<PaletteRow> rows;
  std::optional<size_t> hovered;
  std::string empty_text;
};

struct PaletteRowChosen {
  uint64_t index = 0;
};
struct PaletteNav {
  uint8_t kind = 0;  // 0 move, 1 page, 2 dismiss
  int32_t count = 0;
};

class PaletteList final : public WidgetOf<PaletteList> {
 public:
  std::optional<size_t> press_snapshot;
  std::shared_ptr<PaletteModel> model;

  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  bool event(const WidgetEvent& event, NodeContext& context) override;
  Size measure(bool has_width, float width, TextMeasure& measure) override;
};

class PaletteRoot final : public WidgetOf<PaletteRoot> {
 public:
  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  bool event(const WidgetEvent& event, NodeContext& context) override;
};

// What the palette needs of its platform window.
class PaletteWindowHost {
 public:
  virtual ~PaletteWindowHost() = default;
  // Device pixels; the window keeps its place, order and activation.
  virtual void resize(int32_t width, int32_t height) = 0;
  virtual void invalidate() = 0;
  virtual void destroy() = 0;
  // Runs the task after the current window message.
  virtual void post_deferred_task(std::function<void()> task) = 0;
};

inline constexpr float kPaletteWidth = 640;
inline constexpr float kPaletteChrome = 98;  // header, two rules and footer around the list

// What the palette's reactions use of its window: the platform window, the
// tree, the provider and the rows shared with the list. The window's own
// handler state holds one.
struct PaletteSession {
  std::shared_ptr<PaletteWindowHost> host;
  UiWindow* window = nullptr;  // the palette's tree; outlives the handlers
  std::string default_empty_text;
  std::shared_ptr<PaletteProvider> provider;
  std::shared_ptr<PaletteModel> model = std::make_shared<PaletteModel>();
  NodeId scroll_view;
  NodeId viewport;
  NodeId list;
  NodeId query;
  NodeId escape_hint;
  bool closing = false;
  bool destroy_posted = false;
};

// The list area's height for the rows: 64 without rows, else up to 452 + 28.
float palette_list_height(const std::vector<PaletteRow>& rows);
void palette_query_changed(PaletteSession& palette, const std::string& query);
void palette_navigate(PaletteSession& palette, const PaletteNav& nav);
void palette_row_chosen(PaletteSession& palette, uint64_t index);
void palette_submit(PaletteSession& palette);
void palette_dismiss(PaletteSession& palette);
// Registers the window's listeners: `PaletteNav` and `TextChanged` and
// `TextSubmitted` on the root and query nodes, `PaletteRowChosen` on the
// list, `Clicked` on the Esc hint.
void attach_palette_handlers(std::shared_ptr<PaletteSession> palette, NodeId root, NodeId query);

}  // namespace velk::kit
